/*
 * Keeps one stretch factor, m_Factor, in step with several edit fields. An edit arrives as
 * EN_CHANGE, OnEditChanged turns its text into a factor, and ShowResults rewrites the dependent
 * fields from it; writing_ is raised around the dialog's own text changes so that they don't come
 * back as edits. The constructor loads the factor, mode and segment length from globals and onOK
 * stores them again. RunResampleDlg therefore reads its arguments for ResampleObject from the
 * globals, and only after IDOK.
 */
#include "arranger/shell/dialogs/objects/resample_dlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arranger/effects/stretch/resample_object.h"
#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/host/frame_host.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

constexpr int kFactor = 163, kSemitones = 164, kLength = 165, kNewLength = 166, kRate = 167,
              kNewRate = 168, kDuration = 169, kNewDuration = 170, kFirstMode = 171,
              kLastMode = 174, kTakeRange = 175, kSegment = 176, kSourceTempo = 177,
              kNewTempo = 178;

// The number at the start of a field's text; false when there is none, so
// the factor stays as it was.
bool LeadingNumber(const std::string& text, double* out) {
    // Works on a copy so that a decimal comma can become a point before parsing. Text after the
    // number is ignored: "1,5x" is parsed as "1.5x" and gives 1.5.
    std::string t = text;
    for (char& c : t)
        if (c == ',')
            c = '.';
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also accepts "inf" and "nan" and returns infinity on overflow, none of which may
    // reach the factor.
    if (end == t.c_str() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace

uint32_t DurationMs(int64_t length, int32_t rate) {
    if (rate <= 0)
        return 0;
    // The product is formed in 64 bits: 5,000,000 frames times 1000 is already beyond 32 bits. At
    // 44100 Hz they give 113378 ms, the fraction being dropped.
    return static_cast<uint32_t>(length * 1000 / rate);
}

// Raises the step of one semitone to the number of steps, so 12 gives about 2.0 and -12 about 0.5.
// In the two modes tested here the sign is turned first, and 12 gives about 0.5.
double SemitoneFactor(int semitones, int mode) {
    int n = semitones;
    if (mode == kResamplePitchTempo || mode == kResampleTempoChange)
        n = -n;
    if (n > 0)
        return 1.0 * std::pow(1.0594631, n);
    if (n < 0)
        return 1.0 * std::pow(0.9438743076563968, -n);
    return 1.0;
}

CResampleDlg::CResampleDlg(ProjektInfo* projekt, Window* parent)
    : Dialog(IDD_RESAMPLE, parent), projekt_(projekt) {
    m_Factor = ResampleFactor;
    m_Mode = ResampleMode;
    m_SegmentLength = StretchSpliceFrames;
    if (projekt != nullptr) {
        // Without a project these stay 0, and OnEditChanged then takes no ratio from the length,
        // rate or duration fields.
        m_Length = projekt->pi_Size;
        m_Rate = projekt->pi_Rate;
        m_Duration = DurationMs(m_Length, m_Rate);
    }
    // Tempo runs against the factor: at 120, a factor of 2 gives 60. A stored factor of 0 cannot
    // divide, so the source tempo is shown unchanged.
    m_NewTempo = m_Factor != 0.0 ? m_SourceTempo / m_Factor : m_SourceTempo;
}

void CResampleDlg::doDataExchange(DataExchange& dx) {
    // The limits agree with the 36 semitones below: three octaves up are 2^3 = 8, three down are
    // 1/8 = 0.125.
    ddxDouble(dx, kFactor, m_Factor, 0.125, 8.0);
    ddxInt(dx, kSemitones, m_Semitones, -36, 36);
    // These fields are filled but not read back here. The segment length returns through
    // EN_KILLFOCUS in onMessage instead.
    if (!dx.save) {
        setItemInt(kLength, m_Length);
        setItemInt(kRate, m_Rate);
        setItemText(kDuration, std::to_string(m_Duration));
        setItemInt(kSegment, m_SegmentLength);
        char tempo[32];
        std::snprintf(tempo, sizeof tempo, "%3.3f", m_SourceTempo);
        setItemText(kSourceTempo, tempo);
    }
}

bool CResampleDlg::onInitDialog() {
    writing_ = true;
    Dialog::onInitDialog();
    // The mode buttons have consecutive ids, so mode 2 is button 171 + 2 = 173; onMessage reverses
    // this sum.
    checkButton(kFirstMode + m_Mode, 1);
    writing_ = false;
    // Raised for this one call, because ShowResults treats the pitch mode differently at opening.
    opening_ = true;
    ShowResults(0);
    opening_ = false;
    return true;
}

void CResampleDlg::SetText(int id, const char* text) {
    writing_ = true;
    setItemText(id, text);
    writing_ = false;
}

void CResampleDlg::ShowFactor() {
    char text[64];
    std::snprintf(text, sizeof text, "%f", m_Factor);
    SetText(kFactor, text);
}

// The field whose id is skip keeps its text, so the one being typed in is not rewritten under the
// caret. No field has id 0, which therefore rewrites them all.
void CResampleDlg::ShowResults(int skip) {
    if (m_Factor == 0.0)
        return;
    const double f = m_Factor;
    m_NewLength = static_cast<int32_t>(std::trunc(f * m_Length));
    switch (m_Mode) {
    // Length and rate grow together here, so the duration stays the same.
    case kResampleSameSound:
        m_NewRate = static_cast<int32_t>(std::trunc(f * m_Rate));
        m_NewDuration = m_Duration;
        break;
    case kResamplePitchShift:
        // At opening the pitch mode shows the rate its first copy gets.
        m_NewRate = opening_ ? static_cast<int32_t>(std::trunc(f * m_Rate)) : m_Rate;
        m_NewDuration = m_Duration;
        // Once the dialog is open, this mode shows length, rate and duration all unchanged.
        if (!opening_)
            m_NewLength = m_Length;
        break;
    // The rate is kept, so the duration follows the length: a factor of 1.5 turns 2000 ms into
    // 3000 ms.
    default:
        m_NewRate = m_Rate;
        m_NewDuration = static_cast<uint32_t>(std::trunc(f * m_Duration));
        break;
    }
    m_NewTempo = m_SourceTempo / f;
    char text[64];
    const struct {
        int id;
        long long value;
    } rows[] = {{kNewLength, m_NewLength}, {kNewRate, m_NewRate}, {kNewDuration, m_NewDuration}};
    for (const auto& r : rows) {
        if (r.id == skip)
            continue;
        std::snprintf(text, sizeof text, "%lld", r.value);
        SetText(r.id, text);
    }
    if (skip != kNewTempo) {
        std::snprintf(text, sizeof text, "%3.3f", m_NewTempo);
        SetText(kNewTempo, text);
    }
}

void CResampleDlg::OnEditChanged(int id) {
    double v = 0.0;
    const bool number = LeadingNumber(getItemText(id), &v);
    switch (id) {
    // ShowFactor is not called here, since it would reformat the number while it is being typed.
    case kFactor:
        if (number) {
            m_Factor = v;
            ShowResults(0);
        }
        return;
    case kSemitones:
        if (number) {
            // Only whole semitones count: 2.7 is taken as 2 and -2.7 as -2.
            m_Semitones = static_cast<int>(v);
            m_Factor = SemitoneFactor(m_Semitones, m_Mode);
            ShowFactor();
            ShowResults(0);
        }
        return;
    case kNewLength:
    case kNewRate:
    case kNewDuration: {
        const double base = id == kNewLength ? m_Length
                            : id == kNewRate ? m_Rate
                                             : static_cast<double>(m_Duration);
        // Against a length, rate or duration of 0 there is no ratio.
        if (number && base != 0.0 && v != 0.0) {
            // A new rate of 22050 against 44100 gives 0.5, and the other results then follow from
            // that factor.
            m_Factor = v / base;
            ShowFactor();
            ShowResults(id);
        }
        return;
    }
    case kSourceTempo:
        if (number) {
            m_SourceTempo = v;
            if (m_Factor != 0.0) {
                m_NewTempo = m_SourceTempo / m_Factor;
                char text[32];
                std::snprintf(text, sizeof text, "%3.3f", m_NewTempo);
                SetText(kNewTempo, text);
            }
        }
        return;
    case kNewTempo:
        if (!number)
            return;
        // A new tempo of 0 would divide by zero below, so the source tempo takes its place; from
        // 120 the factor becomes 1.
        if (v == 0.0) {
            char text[32];
            std::snprintf(text, sizeof text, "%3.3f", m_SourceTempo);
            SetText(kNewTempo, text);
            v = m_SourceTempo;
        }
        m_NewTempo = v;
        m_Factor = m_SourceTempo / m_NewTempo;
        ShowFactor();
        ShowResults(kNewTempo);
        return;
    default:
        return;
    }
}

void CResampleDlg::onOK() {
    // When the exchange fails, the dialog stays open and the globals keep their values.
    if (!updateData(true))
        return;
    ResampleFactor = m_Factor;
    StretchSpliceFrames = m_SegmentLength;
    ResampleMode = m_Mode;
    Dialog::onOK();
}

LResult CResampleDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        if (code == EN_CHANGE && !writing_) {
            OnEditChanged(id);
            return 0;
        }
        if (code == EN_KILLFOCUS && id == kSegment) {
            double v = 0.0;
            if (LeadingNumber(getItemText(kSegment), &v))
                m_SegmentLength = static_cast<int32_t>(v);
            return 0;
        }
        if (code == BN_CLICKED && id >= kFirstMode && id <= kLastMode) {
            // The mode is stored at once, not just on OK. The results are recalculated because
            // each mode scales different values.
            m_Mode = id - kFirstMode;
            ResampleMode = m_Mode;
            ShowFactor();
            ShowResults(0);
        } else if (code == BN_CLICKED && id == kTakeRange && projekt_ != nullptr) {
            const int32_t n = projekt_->pi_MarkedRange.mr_End - projekt_->pi_MarkedRange.mr_Start;
            // An empty or reversed marked range leaves the segment length as it is.
            if (n > 0) {
                m_SegmentLength = n;
                char text[32];
                std::snprintf(text, sizeof text, "%d", n);
                SetText(kSegment, text);
            }
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

void RunResampleDlg(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return;
    CResampleDlg dlg(projekt, MainFrameWindow());
    if (dlg.doModal() != IDOK)
        return;
    (void)ResampleObject(projekt, ResampleFactor, "RESAMPLE", ResampleMode);
}
