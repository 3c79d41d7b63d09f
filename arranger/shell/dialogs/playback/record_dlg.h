#pragma once

// The recording window (template 102): input device, storage, channel
// layout and rate of the takes, two needle meters, the recording time left
// and the length recorded, the record project drawn in its wave area, and
// the buttons that start and stop takes and monitoring. The capabilities
// of the input device are shown by template 145.

#include <array>
#include <cstdint>
#include <string>

#include "arranger/audio/record/record_engine.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

// One analog meter's needle: 128 tip positions around a pivot below them.
struct MeterNeedle {
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t pivotX = 0, pivotY = 0;
    int32_t current = -1; // -1: no needle drawn
    int16_t hold = 0;     // overload lamp counter
    int16_t tipX[128] = {};
    int16_t tipY[128] = {};
};

void InitMeterNeedle(MeterNeedle& needle, int x, int y, int width, int height);
// Draws the needle at level (inverting, so a second draw erases it); it
// rises at once and falls by fall per call. The overload lamp lights above
// position 110 and goes out 19 calls later.
void DrawMeterNeedle(platform::Canvas& dc, MeterNeedle& needle, int32_t level, int32_t fall);

// "C: hh:mm:ss" of 16-bit values for the free bytes at a rate; halved
// again for stereo (channel mode above 0).
std::string FreeRecordTimeText(char letter, int64_t freeBytes, int32_t channelMode, int32_t rate);

// Kept from one run of the window to the next: the channel mode and the
// storage (0 HD, 1 RAM).
extern int32_t RecordChannelMode;
extern int32_t RecordStorage;

// Rates of the rate buttons 110..115.
inline constexpr int32_t kRecordRates[6] = {48000, 44100, 32000, 22050, 16000, 11025};

class CMeterCtrl : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    MeterNeedle* needle = nullptr;
};

class CRecordDlg : public CBackgroundDlg, public RecordSession {
public:
    explicit CRecordDlg(platform::Window* parent);
    ~CRecordDlg() override;

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void DrawNeedles(int32_t left, int32_t right, int32_t fall) override;
    void ShowRecordedTime(ProjektInfo* projekt, int32_t position) override;
    void ShowFreeRecordTime() override;
    int ReportFormatChange(ProjektInfo* projekt, uint32_t flags) override;
    std::string RecordOffsetText() override;
    void ShowRecordProject(ProjektInfo* projekt) override;
    int32_t FindFreeTrackPair(ProjektInfo* arrangement, int32_t* position, int32_t* track,
                              int32_t length) override;
    bool RestoreMinimisedWindow(ProjektInfo* projekt) override;

    void SetRateButtons(ProjektInfo* projekt);
    void SetChannelButtons(ProjektInfo* arrangement);
    void EnableRateButtons(bool on);
    void EnableFormatButtons(bool on);
    void EnableChannelButtons(bool on);
    void EnableArrangementControls(bool on);
    void ChooseRecordFile();

    int32_t m_nRateIndex = 3;
    int32_t m_bGraphicFile = 0;
    int32_t m_bRecordWhilePlay = 0;
    int32_t m_bPreload = 0;

private:
    void OnShowWindow();
    // The dialog's buttons and lists, bound by id.
    void BindCommands();
    void OnDeviceChosen();
    void OnLinkVideo();
    void OnRecord();
    void OnStop();
    void OnMonitor();
    void OnPlay();
    // Whether the sound system offers a device to record from.
    bool HasInputDevice() const;
    void OnPlayAll();
    void OnZoom(bool in);
    void OnNormal();
    void OnWaveExport();
    void OnMarkCursor();
    void OnChooseArrangement();
    void OnCapabilities();
    void OnPaintWaves(platform::Canvas& dc);
    void SetStorageExtension();
    void ShowRecordPath();
    void StopEverything();
    // Stops playback; a running take is stopped instead of closing (true).
    bool StopTakeBeforeClosing();
    void RememberPosition();
    void SetupNeedles();

    std::array<CRepeatButton, 16> buttons_;
    std::array<CMeterCtrl, 2> meters_;
    int timerTicked_ = 0;
    int metersReady_ = 0;
    platform::CommandMap commands_;
    // The notification code of the command being carried out.
    int commandCode_ = 0;
};

// The device's name, driver version, ids and standard formats.
class CRecordCapsDlg : public CBackgroundDlg {
public:
    explicit CRecordCapsDlg(platform::Window* parent);
    bool onInitDialog() override;

private:
    CRepeatButton ok_;
};

// Command 32903 of the document: runs the recording window for a project.
void RunRecordDlg(ProjektInfo* projekt);

// The needles of the two meters and where the window was, for the program
// run.
MeterNeedle& RecordMeterNeedle(int which);
