#pragma once

// What the mixer window edits and shows, without the window: the laws of
// its faders and knobs (gains, pans, sends, the master bands and the aux
// return written into the track and mixer records), the Shift links, the
// banks of eight strips, the dB labels and the twenty level meters with
// their decay. The window (arranger/shell/dialogs/playback/mixer_dlg.h) draws what this
// holds and hands it every control move.
//
// Threads: GUI thread. Writes to fields the renderer reads take the engine
// lock briefly; meter levels arrive from the play events on the GUI thread.

#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;
struct MixerBlock;

// Control ids of template 1699.
inline constexpr int32_t kMixerStripFaders[8] = {424, 432, 433, 434, 435, 436, 437, 438};
inline constexpr int32_t kMixerMasterLeft = 439;
inline constexpr int32_t kMixerMasterRight = 440;
inline constexpr int32_t kMixerEqFaders[5] = {1011, 1012, 1013, 1014, 1015};
inline constexpr int32_t kMixerSendKnobs[8] = {1008, 1010, 1017, 1019, 1021, 1023, 1025, 1027};
inline constexpr int32_t kMixerPanKnobs[8] = {1029, 1030, 1031, 1032, 1035, 1036, 1037, 1038};
inline constexpr int32_t kMixerReturnKnob = 1007;
inline constexpr int32_t kMixerMasterFx = 371;
inline constexpr int32_t kMixerBankButtons[4] = {377, 375, 381, 376};
inline constexpr int32_t kMixerCloseButton = 689;

// The shown bank in mb_Flags: one of four bits.
inline constexpr uint32_t kMixerBankBits[4] = {0x10000, 0x20000, 0x40000, 0x80000};

inline constexpr int kMixerMeters = 20;
inline constexpr int kMeterSegments = 16;
inline constexpr float kMeterDecay = 0.7f;

inline constexpr uint32_t kRecordTargetTrack = 0x100;

struct LevelMeter {
    int32_t thresholds[kMeterSegments]; // bottom first
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flags = 0; // bit 1: drawn
    int32_t level = 0;
    float decay = kMeterDecay;
};

// The meter thresholds from the bottom: 0, then 50 dB to 1.5 dB below full
// scale, then 32767.
const int32_t* MeterThresholds();
// Segments a level reaches (at least 1) and the lit height of a bar.
int32_t MeterLitSegments(int32_t level);
int32_t MeterLitHeight(int32_t level, int32_t height);

double StripFaderDb(int32_t position);
double MasterFaderDb(int32_t position);
// The label of a fader at dB: "0", the whole dB value, or "off".
std::string FaderLabel(double db);

// A move the window makes on another control because of a Shift link.
struct LinkedMove {
    int32_t id;
    int32_t value;
};

class MixerWindowState {
public:
    MixerWindowState();

    // The project shown (null: the window opens empty of state). Copies the
    // mono output setting that centres the pans.
    void Attach(ProjektInfo* projekt);
    ProjektInfo* Project() const { return projekt_; }

    // Points the eight shown strips at the tracks of the shown bank and
    // makes the project's mixer block the current one.
    void RefreshShownStrips();

    // A fader or knob moved to value; previous is its value before the move
    // while Shift is held (-2 for a Shift double click), else -1. Returns
    // the partner moves; the window sets those controls and reports them
    // again without a previous value.
    std::vector<LinkedMove> OnFaderChange(int32_t id, int32_t value, int32_t previous);

    // The value a control shows from the records (the opening and
    // RefreshMixerControls), and its reset value.
    int32_t ControlValue(int32_t id) const;
    int32_t ResetValue(int32_t id) const;

    // Bank 0..3: true when it became the shown one.
    bool SelectBank(int32_t bank);
    int32_t ShownBank() const;
    // The bank flags repaired: bank 1 when none is set or the first shown
    // track is 0.
    void RepairBankFlags();

    // The label of strip 0..7, master 8 (left) and 9 (right).
    const std::string& Label(int32_t fader) const { return labels_[fader]; }

    // Meters: 0-7 the strips, 8 and 9 the master.
    void SetMeterLevel(int32_t track, int32_t left, int32_t right);
    void DecayMeters();
    void ResetMeters(bool starting);
    const LevelMeter& Meter(int32_t index) const { return meters_[index]; }
    LevelMeter& Meter(int32_t index) { return meters_[index]; }

    bool CentrePans() const { return centrePans_; }

private:
    void ApplyStripFader(int32_t strip, int32_t position);
    void ApplyMasterFader(int32_t side, int32_t position);
    void ApplyPan(int32_t strip, int32_t value);
    void ApplySend(int32_t strip, int32_t value);
    MixerBlock* Block() const;

    ProjektInfo* projekt_ = nullptr;
    bool centrePans_ = false;
    std::string labels_[10];
    LevelMeter meters_[kMixerMeters];
};
