#pragma once

// The encoder settings dialog (template 690), the WMA codec options
// (template 476) and the modeless render progress window (template 1041),
// with the render host of an encode run that reads Esc and Stop.

#include "platform/ui/dialogs/dialog.h"
#include "studio/engine/pads/offline_render.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace studio {

class CEncoderDlg : public platform::Dialog {
public:
    explicit CEncoderDlg(platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void UpdateControls();
    void OnBrowse();
    void OnWmaOptions();

    // The settings block.
    int32_t m_nEncoder = 2;
    int32_t m_nMp3Bitrate = 128;
    int32_t m_nMp2BitrateIndex = 9;
    std::string m_szOutputFolder;
    std::string m_szPresetName = "Default";
    int32_t m_nWmaFormat = 42;

    // The studio's My Music folder, taken when the output folder is missing.
    std::string myMusicFolder;

    // The block as the offline render's encoded renders read it.
    EncoderSettings Settings() const;
};

class CWmaOptionsDlg : public platform::Dialog {
public:
    // now: the local date of the copyright default.
    CWmaOptionsDlg(int32_t formatRow, platform::Window* parent,
                   std::time_t now = std::time(nullptr));

    bool onInitDialog() override;
    void onOK() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void OnFormatCloseUp();
    void GetFormat(int32_t* row) const;

    std::string title, author, description, copyright, album, track, genre, coverUrl, promotionUrl;
    int32_t bitRate = 0, rate = 0, channels = 0;

private:
    void TakeRow(int32_t row);
    int32_t format_;
};

class CRenderProgressDlg : public platform::Dialog {
public:
    explicit CRenderProgressDlg(platform::Window* parent);

    bool Create();
    bool onInitDialog() override;
    void onCancel() override;

    void SetText(int stringId);
    bool IsStopped() const { return stopped_; }
    bool CloseIfStopped();
    void DisableStop();

private:
    std::string text_;
    bool stopped_ = false;
};

// The host of an encode run in the program: events dispatched between
// blocks, Esc by its key state, and the progress window's Stop.
class EncodeRunHost : public RenderHost {
public:
    explicit EncodeRunHost(CRenderProgressDlg* progress) : progress_(progress) {}
    void PumpEvents() override;
    bool StopRequested() override { return EscDown() || StopPressed(); }
    bool EscDown() override;
    bool StopPressed() override;

private:
    CRenderProgressDlg* progress_;
};

// The settings dialog of an encoded render run without settings: the
// encoder preset by the format, false when it was cancelled.
bool AskEncoderSettings(EncodedFormat format, EncoderSettings* settings);

class CSetupBank;
// One song of an encode run without stored settings: the settings dialog,
// then the render loop of the chosen encoder to path (its extension
// replaced) with the progress window over main. The loop's result; false
// too when the dialog was cancelled.
bool EncodeSongWithDialog(CSetupBank* bank, const char* path, platform::Window* main,
                          const std::string& progressText = {});

} // namespace studio
