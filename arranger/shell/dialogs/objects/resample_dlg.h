#pragma once

// The resample dialog: the factor given as a factor, in semitones, as a new
// length, rate or duration, or as a tempo change, and the mode of the copy.

#include <cstdint>

#include "platform/ui/dialogs/dialog.h"

struct ProjektInfo;

class CResampleDlg : public platform::Dialog {
public:
    CResampleDlg(ProjektInfo* projekt, platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    double m_Factor = 0.0;
    int m_Semitones = 0;
    int32_t m_NewLength = 0;
    int32_t m_SegmentLength = 0;
    int32_t m_NewRate = 0;
    uint32_t m_NewDuration = 0;
    int m_Mode = 0;
    int32_t m_Length = 0;
    int32_t m_Rate = 0;
    uint32_t m_Duration = 0; // ms
    double m_SourceTempo = 120.0;
    double m_NewTempo = 0.0;

private:
    void OnEditChanged(int id);
    // Rewrites the result fields for the factor; nothing for a factor of 0.
    void ShowResults(int skip);
    void ShowFactor();
    void SetText(int id, const char* text);

    ProjektInfo* projekt_;
    bool writing_ = false; // our own text changes are no user edits
    bool opening_ = false;
};

// The new duration of a length at a rate in ms, in 64 bits so that long
// samples do not wrap.
uint32_t DurationMs(int64_t length, int32_t rate);
// The factor of a number of semitones in a mode: up or down by the
// tempered semitone, the direction turned in the pitch and tempo modes.
double SemitoneFactor(int semitones, int mode);

// Command 32918: the dialog for the project, and on OK its resampled copy
// "RESAMPLE" in the stored mode.
void RunResampleDlg(ProjektInfo* projekt);
