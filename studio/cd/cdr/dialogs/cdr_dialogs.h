#pragma once

// The windows of CD writing: the message bars' dialogs (templates 105 and
// 106), the results window (693) and the four modal dialogs filled from
// the recorder's configuration: write options (107), recorder choice
// (109), disc information (1019) and recorder information (1020).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cd/cd_recorder.h"
#include "platform/ui/dialogs/dialog.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/cdr/results.h"

namespace studio {

// Makes the message bars real dialogs and lets the user choose among
// several recorders with CDriveSelectDlg over `main` (which may be null).
void InstallCdrDialogs(platform::Window* main);

class CResult : public platform::Dialog {
public:
    // Made hidden; the first one alive is the active results window.
    explicit CResult(platform::Window* parent);
    ~CResult() override;

    // The recording layer's callback: the joined text goes to the message
    // sink and into the active results window. Always 0.
    static int32_t MsgCBFunc(const MsgStruct* message);
    static CResult* Active();

    bool Create();
    bool otherExisted() const { return otherExisted_; }
    const ResultPane& pane() const { return pane_; }
    bool clearEnabled() const { return clearEnabled_; }
    void AddResult(int32_t type, const std::string& text);

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void onCancel() override { OnClose(); }

    void OnClose();
    void OnClearResults();

private:
    void OnSize(int width, int height);
    void OnPaint(platform::Canvas& canvas);
    void UpdateBars();

    bool otherExisted_ = false;
    bool clearEnabled_ = false;
    ResultPane pane_;
    std::unique_ptr<platform::ScrollBarControl> hBar_;
    std::unique_ptr<platform::ScrollBarControl> vBar_;
};

class CWriteOptionsDlg : public platform::Dialog {
public:
    CWriteOptionsDlg(platform::Window* parent, uint16_t allowedSpeeds, CCdRecorder* recorder,
                     bool keepOpen);

    bool onInitDialog() override;
    void onOK() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void ShowSpeed();

    int m_simulate = 0;
    int m_copies = 1;
    int m_keepOpen = 0;
    uint16_t m_speed = 0;
    uint16_t m_maxSpeed = 0;
    uint16_t m_mask = 0;

private:
    CCdRecorder* recorder_;
    platform::RecorderConf conf_{};
    bool hasConf_ = false;
    uint16_t allowed_;
};

class CDriveSelectDlg : public platform::Dialog {
public:
    CDriveSelectDlg(const CdrDeviceList& list, platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // One line of the list.
    static std::string Line(const CdrDeviceEntry& entry);

    int m_nSelected = -1;

private:
    CdrDeviceList list_;
};

class CCdInfoDlg : public platform::Dialog {
public:
    CCdInfoDlg(CCdRecorder* recorder, uint32_t tocSectors, platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string m_heading, m_type, m_tracks, m_sessions, m_free, m_state, m_remaining;

private:
    CCdRecorder* recorder_;
    uint32_t tocSectors_;
    bool filled_ = false;
};

class CRecorderInfoDlg : public platform::Dialog {
public:
    CRecorderInfoDlg(CCdRecorder* recorder, platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string m_vendor, m_product, m_version = std::string(28, ' '), m_cache;
    int m_dao = 0, m_indexes = 0, m_generation = 0, m_catalog = 0, m_isrc = 0;

private:
    CCdRecorder* recorder_;
    bool filled_ = false;
};

} // namespace studio
