/*
 * Edits the gater pattern for one selected audio object, working directly on the shared pattern
 * behind CurrentGaterPattern() without a working copy. Button commands change the pattern and let
 * ShowPattern bring the controls into line. Both they and the fader moves end in PublishPattern,
 * which hands the pattern and the object's span to the preview. RunGaterDlg frames the whole: it
 * stops playback before the dialog opens and after it closes, then clears the preview source and
 * reports whether OK was chosen.
 */
#include "arranger/shell/dialogs/effects/gater_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/selected_audio.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/dialog_sample_views.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tool_tips.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

constexpr ColorRef kBackground = Rgb(192, 192, 192);
// The four step groups hold sixteen consecutive ids, one per step, so an id minus its group's
// first id is the step index: 539 to 554, 555 to 570, 571 to 586 and 594 to 609.
constexpr int kFirstUp = 539;
constexpr int kFirstNumber = 555;
constexpr int kFirstDown = 571;
constexpr int kFirstFader = 594;
constexpr int kStepsUp = 592;
constexpr int kStepsDown = 593;
constexpr int kStepsText = 307;
constexpr int kArea = 710;
constexpr int kGaterPreviewKind = 13;

// Indexed by the zero-based order, so the sixteen entries must match the 0 to 15 clamp in
// GaterOrderColour.
constexpr ColorRef kOrderColours[16] = {
    Rgb(192, 0, 0),   Rgb(255, 0, 0),   Rgb(255, 64, 0),  Rgb(255, 128, 0),
    Rgb(255, 192, 0), Rgb(192, 192, 0), Rgb(128, 192, 0), Rgb(0, 192, 64),
    Rgb(0, 192, 192), Rgb(0, 160, 255), Rgb(0, 128, 255), Rgb(0, 64, 255),
    Rgb(0, 0, 255),   Rgb(0, 0, 192),   Rgb(128, 0, 192), Rgb(192, 0, 192),
};

struct GaterButton {
    int id;
    int width;
};
// The width also selects the bitmap pair in onInitDialog (11 for spin arrows, 100 for the wide
// button, otherwise 75). The entry count must equal the size of buttons_, as both are walked with
// one index.
constexpr GaterButton kButtons[11] = {{665, 75}, {666, 75},      {667, 75},       {668, 75},
                                      {669, 75}, {670, 100},     {57670, 75},     {2, 75},
                                      {1, 75},   {kStepsUp, 11}, {kStepsDown, 11}};

// rand() as a 15-bit generator, whatever the library's range.
int Rand15() {
    // Keeps the low 15 bits, so the result is 0 to 32767 and the scaling in OnCommand holds even
    // where RAND_MAX is larger.
    return std::rand() & 0x7FFF;
}

void SkinButton(Dialog& dlg, CRepeatButton& b, int id, const char* up, const char* down, int width,
                int height) {
    if (!dlg.subclassItem(id, b))
        return;
    ButtonSetup s;
    s.id = id;
    s.upBitmap = up;
    s.downBitmap = down;
    s.style = RB_CAPTION_FROM_ITEM;
    s.captionColor = Rgb(255, 255, 255);
    s.pressedCaptionColor = Rgb(255, 255, 255);
    b.Setup(s);
    // The top left corner from the template is kept; just the size changes to that of the bitmap.
    const Rect r = b.windowRect();
    b.moveWindow(r.left, r.top, width, height);
}

// The span may not run past the source: with a size of 1000 and an entry end of 1200 the result is
// 1000. The entry and its project must not be null; both callers check that first.
int32_t SpanEnd(const PlayListEntry* e) {
    return std::min(e->ple_Projekt->pi_Size, e->ple_SourceEnd);
}

} // namespace

ColorRef GaterOrderColour(int order) {
    return kOrderColours[std::clamp(order, 0, 15)];
}

CGaterDlg::CGaterDlg(Window* parent, ProjektInfo* a, PlayListEntry* e)
    : CBackgroundDlg(IDD_GATER, parent), arrangement(a), entry(e) {
    // Seeds the program-wide rand() with the time in seconds, so the random levels and orders
    // differ from one opening to a later one.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CGaterDlg::~CGaterDlg() = default;

bool CGaterDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    GaterPattern& p = CurrentGaterPattern();
    // A pattern with neither mode set has not been initialised yet. One that has a mode keeps its
    // earlier values across openings.
    if (!p.volumeMode && !p.filterMode)
        SetGaterDefaults(p);
    checkButton(195, p.volumeMode ? 1 : 0);
    checkButton(196, p.filterMode ? 1 : 0);
    Rect area;
    if (Window* w = getItem(kArea)) {
        area = w->windowRect();
        // The view is drawn where the frame item lies.
        w->showWindow(SW_HIDE);
    }
    // Sixteen equal columns, at least one pixel wide: an area of 400 gives columns of 25, which
    // puts the fader of step 2 at left + 53.
    const int column = std::max(area.width() / 16, 1);
    for (int i = 0; i < 16; ++i) {
        const int x = area.left + i * column + 3;
        CFaderCtrl& f = faders_[static_cast<size_t>(i)];
        if (subclassItem(kFirstFader + i, f)) {
            FaderSetup s;
            s.id = kFirstFader + i;
            s.maximum = 200;
            s.defaultValue = 100;
            s.initialValue = static_cast<int16_t>(p.level[i]);
            s.owner = this;
            s.thumbBitmap = s.thumbAtDefaultBitmap = "Bitmaps\\KXFader_ThumbV.bmp";
            s.trackBitmap = "Bitmaps\\KXFadeBK_18_73.bmp";
            f.Setup(s);
            f.SetRange(0, 200);
            f.moveWindow(x, f.windowRect().top, 18, 73);
        }
        SkinButton(*this, ups_[static_cast<size_t>(i)], kFirstUp + i, "bitmaps\\Spinup_u.bmp",
                   "bitmaps\\Spinup_d.bmp", 11, 10);
        // SkinButton left the arrow at its template position; this moves it into the column. The
        // offset of 3 centres 11 pixels under the 18 of the fader.
        if (Window* w = getItem(kFirstUp + i))
            w->moveWindow(x + 3, w->windowRect().top, 11, 10);
        SkinButton(*this, downs_[static_cast<size_t>(i)], kFirstDown + i, "bitmaps\\SpinDown_U.bmp",
                   "bitmaps\\SpinDown_D.bmp", 11, 10);
        if (Window* w = getItem(kFirstDown + i))
            w->moveWindow(x + 3, w->windowRect().top, 11, 10);
        CTextDisplay& n = numbers_[static_cast<size_t>(i)];
        if (subclassItem(kFirstNumber + i, n)) {
            TextSetup t;
            t.identifier = kFirstNumber + i;
            t.style = TD_OWN_COLOR;
            n.Setup(t);
            // Two pixels wider than the fader, hence one pixel further left to stay centred.
            n.moveWindow(x - 1, n.windowRect().top, 20, 15);
        }
    }
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const GaterButton& b = kButtons[i];
        if (b.width == 11) {
            SkinButton(*this, buttons_[i], b.id,
                       b.id == kStepsUp ? "bitmaps\\Spinup_u.bmp" : "bitmaps\\SpinDown_U.bmp",
                       b.id == kStepsUp ? "bitmaps\\Spinup_d.bmp" : "bitmaps\\SpinDown_D.bmp", 11,
                       10);
        } else if (b.width == 100) {
            SkinButton(*this, buttons_[i], b.id, "bitmaps\\KXBtn_100_18_u.bmp",
                       "bitmaps\\KXBtn_100_18_d.bmp", 100, 18);
        } else {
            SkinButton(*this, buttons_[i], b.id, "bitmaps\\KXBtn_75_18_u.bmp",
                       "bitmaps\\KXBtn_75_18_d.bmp", 75, 18);
        }
    }
    if (subclassItem(kStepsText, steps_)) {
        TextSetup t;
        t.identifier = kStepsText;
        t.textColor = Rgb(255, 255, 255);
        t.style = TD_OWN_COLOR;
        steps_.Setup(t);
    }
    // Runs after the subclassing above, because it writes to the faders and text displays.
    // Publishing next gives the preview a source before the first edit.
    ShowPattern();
    PublishPattern();
    centerWindow(parentWindow());
    return true;
}

void CGaterDlg::ShowPattern() {
    const GaterPattern& p = CurrentGaterPattern();
    char text[16];
    for (int i = 0; i < 16; ++i) {
        faders_[static_cast<size_t>(i)].SetPos(p.level[i]);
        CTextDisplay& n = numbers_[static_cast<size_t>(i)];
        // Orders are stored from 0 and shown from 1, so a stored 0 reads "1"; the colour lookup
        // takes the stored value.
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(p.order[i] + 1));
        n.SetTextColor(GaterOrderColour(p.order[i]));
        n.SetText(text);
    }
    std::snprintf(text, sizeof text, "%d", static_cast<int>(p.steps));
    steps_.SetText(text);
}

// Must follow each change of the pattern for the preview to pick it up. Without an entry or its
// project there is no span, and nothing is published.
void CGaterDlg::PublishPattern() {
    if (entry != nullptr && entry->ple_Projekt != nullptr)
        SetGaterPreviewSource(CurrentGaterPattern(), entry->ple_SourceStart, SpanEnd(entry));
}

void CGaterDlg::OnFader(int id, int value) {
    const int i = id - kFirstFader;
    if (i < 0 || i >= 16)
        return;
    // Levels are percentages from 0 to 200, with 100 as the fader's default.
    const int level = std::clamp(value, 0, 200);
    SetGaterLevel(CurrentGaterPattern(), i, level);
    PublishPattern();
    char text[16];
    std::snprintf(text, sizeof text, "%u %%", static_cast<unsigned>(level));
    ShowToolTipAt(&faders_[static_cast<size_t>(i)], text);
}

void CGaterDlg::OnCommand(int id) {
    GaterPattern& p = CurrentGaterPattern();
    if (id >= kFirstUp && id < kFirstUp + 16) {
        uint16_t& o = p.order[id - kFirstUp];
        // Wraps from 15 to 0. The other steps stay as they are, so two steps may share an order.
        o = static_cast<uint16_t>((o + 1) % 16);
    } else if (id >= kFirstDown && id < kFirstDown + 16) {
        uint16_t& o = p.order[id - kFirstDown];
        // Adding 15 modulo 16 subtracts one without going negative: 0 becomes 15 and 5 becomes 4.
        o = static_cast<uint16_t>((o + 15) % 16);
    } else {
        switch (id) {
        case 195:
            SetGaterVolumeMode(p);
            break;
        case 196:
            SetGaterFilterMode(p);
            break;
        case kStepsUp:
        case kStepsDown: {
            const bool up = id == kStepsUp;
            // The count cycles through 16, 32, 64 and 128 in both directions: up from 128 gives
            // 16, down from 16 gives 128.
            int n = p.steps;
            if (up)
                n = n >= 128 ? 16 : n * 2;
            else
                n = n <= 16 ? 128 : n / 2;
            p.steps = static_cast<uint16_t>(n);
            // The painted view depends on the step count through its number of repeats, so it has
            // to be drawn again.
            invalidate(true);
            break;
        }
        case 665:
            // Dividing by 32767 makes both ends reachable: 0 gives 0, 32767 gives 200.
            for (int i = 0; i < 16; ++i)
                SetGaterLevel(p, i, Rand15() * 200 / 32767);
            break;
        case 666:
            for (int i = 0; i < 16; ++i)
                SetGaterLevel(p, i, 100);
            break;
        case 667:
            // Dividing by 32768 keeps the result within 0 to 15; with 32767 the highest draw would
            // give 16, outside the valid orders. Draws are independent, so orders can repeat.
            for (uint16_t& o : p.order)
                o = static_cast<uint16_t>(Rand15() * 16 / 32768);
            break;
        case 668:
            for (int i = 0; i < 16; ++i)
                p.order[i] = static_cast<uint16_t>(i);
            break;
        case 669:
            // Leaves early because the pattern is unchanged and TogglePreview publishes it itself.
            TogglePreview();
            return;
        case 670: {
            // Read before the defaults are written, so that a pattern in filter mode is still in
            // filter mode after the reset.
            const bool filter = p.filterMode;
            SetGaterDefaults(p);
            if (filter)
                SetGaterFilterMode(p);
            break;
        }
        default:
            return;
        }
    }
    ShowPattern();
    PublishPattern();
}

void CGaterDlg::TogglePreview() {
    // Whatever is playing gets stopped, so the same button or key serves for start and stop.
    if (Playback().PlayingFlag.load() != 0) {
        StopPreviewPlay();
        return;
    }
    ProjektInfo* object = entry != nullptr ? entry->ple_Projekt : nullptr;
    if (object == nullptr)
        return;
    if (arrangement != nullptr)
        arrangement->pi_PlayFlags |= PF_OUTSIDE;
    PublishPattern();
    SampleInfo* track = TrackAt(object, 0);
    // A stereo track holds two channels by itself; otherwise the track count stands for the
    // channels, raised to at least 1 in the call below.
    const int32_t channels = track != nullptr && IsStereo(track) ? 2 : object->pi_TrackCount;
    if (StartPreviewPlay(object, MainFrameWindow(), kGaterPreviewKind, std::max(channels, 1), 16,
                         nullptr, 0, object->pi_Rate, object->pi_Size) == 0)
        StopPreviewPlay();
}

LResult CGaterDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_PAINT: {
        const LResult r = CBackgroundDlg::onMessage(msg, wp, lp);
        ProjektInfo* object = entry != nullptr ? entry->ple_Projekt : nullptr;
        Window* w = getItem(kArea);
        if (lp != 0 && w != nullptr) {
            Canvas& dc = *CanvasFromParam(lp);
            const Rect area = w->windowRect();
            dc.fillRect(area, kBackground);
            if (object != nullptr) {
                // A source without a tempo of its own (0) takes the arrangement's. The result is
                // written into the source object, so painting changes its tempo and grid: 120 at a
                // rate of 44100 gives 22050 samples per beat.
                const int32_t own = SourceTempo(object);
                const double tempo = own != 0 ? own : arrangement->pi_Tempo;
                object->pi_Tempo = tempo;
                object->pi_SamplesPerBeat = object->pi_Rate * 60.0 / std::max(tempo, 1.0);
                // One repeat per sixteen steps, as the pattern has sixteen entries: 64 steps give
                // 4 repeats.
                const int repeats = std::max(GaterStepCount(CurrentGaterPattern()) / 16, 1);
                DrawGaterViewInDC(dc, object, entry->ple_SourceStart, SpanEnd(entry), area,
                                  repeats);
            }
        }
        return r;
    }
    case WM_FADER_VERTICAL:
        OnFader(static_cast<int>(wp), static_cast<int>(lp));
        return 0;
    case WM_COMMAND:
        if (LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL) {
            OnCommand(static_cast<int>(LoWord(wp)));
            return 0;
        }
        break;
    default:
        break;
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

bool CGaterDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // Bit 30 of a key message says the key was down already, which marks a keydown as auto-repeat.
    const bool repeat = (lp & (LParam{1} << 30)) != 0;
    if ((msg == WM_CHAR || (msg == WM_KEYDOWN && !repeat)) && wp == ' ') {
        TogglePreview();
        return true;
    }
    return CBackgroundDlg::preTranslateMessage(msg, wp, lp);
}

int RunGaterDlg(ProjektInfo* arrangement) {
    PlayListEntry* e = FindFirstSelectedAudioEntry(arrangement);
    if (e == nullptr)
        return 0;
    StopPlayback();
    StopPreviewPlay();
    int code = 0;
    {
        // The inner scope destroys the dialog before the playback cleanup below.
        CGaterDlg dlg(MainFrameWindow(), arrangement, e);
        code = dlg.doModal();
    }
    StopPreviewPlay();
    StopPlayback();
    // Comes after the stops, since the preview renders from this source.
    ClearGaterPreviewSource();
    return code == IDOK ? 1 : 0;
}
