/*
 * Draws the ruler above the tracks, the strip of cursors and ranges over it, and the marks and
 * status text shown while an object is edited. Tick positions come from beats or, where these are
 * too sparse, from rounded time steps; they are kept for the last view asked for and drawn either
 * in one go as full-height lines or one by one with labels. The one-by-one path hands a column
 * from tick to tick so that labels do not run into each other. Ticks and label pictures are cached
 * per thread.
 */
#include "arranger/shell/view/arrange_ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/formatting.h"
#include "libs/dib/dib.h"
#include "platform/ui/drawing/canvas_extras.h"
#include "platform/ui/drawing/font.h"

using namespace platform;

namespace {

// Gives the largest 1, 2 or 5 times a power of ten that is not above v: 3700 becomes 2000 and 999
// becomes 500. Values up to 1, zero and negative ones included, give 1.
int32_t RoundLeading(int64_t v) {
    if (v <= 1)
        return 1;
    int64_t power = 1;
    while (power * 10 <= v)
        power *= 10;
    const int64_t d = v / power;
    const int64_t r = (d <= 1 ? 1 : d < 5 ? 2 : 5) * power;
    return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

int32_t GridStepsPerBar(const ProjektInfo* p) {
    return p->pi_GridDivisions > 0 ? p->pi_GridDivisions : 4;
}

} // namespace

namespace {
// The ruler's labels as drawn over the top strip: the same label over the
// same pixels is copied, whatever it is drawn over is kept apart.
struct LabelPictures {
    platform::LogFont font;
    KeptDrawings kept{256};
    std::unordered_map<std::string, int> extents; // of texts in the font
    int extent(Canvas& dc, const std::string& text) {
        // Bounds the memory, as new positions keep bringing new texts; widths dropped here are
        // simply measured again.
        if (extents.size() > 4096)
            extents.clear();
        auto [it, fresh] = extents.try_emplace(text, 0);
        if (fresh) {
            const ScopedFont selected(dc, &ProgramFontOrDefault());
            it->second = dc.textExtent(text).cx;
        }
        return it->second;
    }
};

LabelPictures& TheLabelPictures() {
    // One set per thread, so no lock is needed. Pictures and widths hold for one font, and both
    // are dropped when it changes.
    thread_local LabelPictures pictures;
    const platform::LogFont& font = ProgramFontOrDefault().description();
    if (!(pictures.font == font)) {
        pictures.kept.clear();
        pictures.extents.clear();
        pictures.font = font;
    }
    return pictures;
}

// The hole and the shadowed text of an arrangement's label at xl; gives the
// text's extent.
int DrawHoleLabel(Canvas& dc, const ProjektInfo* p, int xl, int top, const char* text) {
    const CDIB* hole = SkinNamed("hole");
    const size_t n = std::strlen(text);
    // The text moves left by its number of characters, not by its measured width: 2, 6 or 9
    // pixels, and 12 from four characters on.
    const int xt = xl - (n <= 1 ? 2 : n == 2 ? 6 : n == 3 ? 9 : 12);
    const auto draw = [&] {
        if (hole != nullptr)
            hole->DrawTransparent(dc, xl - 10, top - 30);
        // The black copy, one pixel to the right and one up, goes first, as the white text has to
        // lie over it.
        DrawClippedTextInDC(dc, p, xt + 1, top - 26, text, 200, 0x000000);
        return DrawClippedTextInDC(dc, p, xt, top - 25, text, 200, 0xFFFFFF);
    };
    LabelPictures& pictures = TheLabelPictures();
    const int extent = pictures.extent(dc, text);
    // Rotated views and texts shortened to their room are drawn as they come.
    if (IsRotated(p) || extent >= 200)
        return draw();
    const int height = ProgramFontOrDefault().cellHeight();
    // Room for glyphs that reach past their advance or their cell.
    const int margin = height / 2 + 2;
    // Has to hold everything that draw paints, shadow and hole included, since this is the area
    // kept for copying.
    Rect box{xt - margin, top - 26 - 2, xt + 1 + extent + margin, top - 25 + height + 2};
    if (hole != nullptr)
        box = {std::min(box.left, xl - 10), std::min(box.top, top - 30),
               std::max(box.right, xl - 10 + hole->Width()),
               std::max(box.bottom, top - 30 + hole->Height())};
    // A skin of another hole is another picture.
    const std::string key =
        std::string(text) + '\n' + std::to_string(hole ? hole->Image().cacheKey() : 0);
    return pictures.kept.draw(dc, key, box, draw);
}
} // namespace

// spacing is carried from tick to tick as the first column where another label may start. A label
// at 100 that is 40 wide moves it to 150, so a major tick at 140 has its line but no label.
void DrawRulerTick(Canvas& dc, const ProjektInfo* p, const ViewRect& v, const RulerTick& t,
                   int labelFlag, int32_t flags, int& spacing) {
    // Without labels a minor tick draws nothing.
    if (t.position < v.vr_Start || t.position > v.vr_End || (!t.major && !labelFlag))
        return;
    const int x = SampleToPixelX(&v, t.position);
    const int xl = SampleToPixelX(&v, t.labelPosition);
    if (labelFlag && !(flags & 0x40) && t.major && x >= spacing) {
        char text[64] = "";
        if (t.inMs)
            FormatSampleMs(p, t.position, text);
        else
            FormatPosition(p, t.position, text, 0);
        const int right = v.vr_Left + v.vr_Width;
        if (p->pi_TimeFormat == 3) {
            const int w = DrawClippedTextInDC(dc, p, x, v.vr_Top - 15, text, right - 2 - x,
                                              IsArrangement(p) ? 0xFF8000 : 0x000000);
            spacing = x + w + 10;
        } else if (IsArrangement(p)) {
            // A label too close to either edge of the view is left out whole, yet spacing still
            // moves past it.
            if (xl + 19 < right && xl - 23 > v.vr_Left)
                spacing = xl + DrawHoleLabel(dc, p, xl, v.vr_Top, text) + 19;
            else
                spacing = xl + 19;
        } else {
            const int w = DrawClippedTextInDC(dc, p, x, v.vr_Top - 15, text, 200, 0x000000);
            spacing = x + w + 10;
        }
    }
    if (t.major) {
        if (!(flags & 0x80))
            DrawLineInclusive(dc, x, v.vr_Top, x, v.vr_Top + v.vr_Height + 1, p);
    } else if (labelFlag) {
        DrawLineInclusive(dc, x, v.vr_Top - 2, x, v.vr_Top - 4, p);
    }
}

bool RulerShown(const ProjektInfo* p) {
    return p != nullptr && p->pi_CursorStripRaised != 0;
}

namespace {
// Units 2 to 5 are rounded as milliseconds and turned back into samples: 10000 samples at 44100 Hz
// are 226 ms, rounded to 200 ms, which is 8820 samples. Unit 1 rounds the samples themselves;
// other units, or a rate of 0, leave raw as it is.
int32_t NiceStep(int unit, int32_t rate, int32_t raw) {
    if (unit == 1)
        return RoundLeading(raw);
    if (unit >= 2 && unit <= 5 && rate > 0) {
        const int64_t ms = RoundLeading(int64_t{raw} * 1000 / rate);
        return static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(static_cast<double>(rate) * ms * 0.001), 1, INT32_MAX));
    }
    return raw;
}
} // namespace

int32_t NiceRulerStep(const ProjektInfo* p, int32_t raw) {
    return NiceStep(p->pi_TimeFormat, p->pi_Rate, raw);
}

namespace {
// Ticks by grid steps or beats; empty when the project uses neither.
std::vector<RulerTick> BeatTicks(const ProjektInfo* p, const ViewRect& v) {
    std::vector<RulerTick> ticks;
    const int64_t first = v.vr_Start, last = v.vr_End, span = last - first;
    // Allows one tick per three pixels; the steps below are doubled until that holds.
    const double third = v.vr_Width / 3.0;
    const bool gridTicks = p->pi_SnapOn && p->pi_SnapMode >= 2 && p->pi_SnapMode <= 4;
    if (gridTicks && p->pi_SamplesPerBeat >= 1) {
        double l = p->pi_SamplesPerBeat;
        // With 900 pixels, 22050 samples a beat and 44100000 samples in view, 2000 ticks are too
        // many; three doublings leave 250.
        while (span / l > third)
            l *= 2;
        const double bar = GridStepsPerBar(p) * p->pi_SamplesPerBeat;
        double at = std::trunc(first / l) * l + p->pi_GridOffset;
        if (at < first)
            at += l;
        for (; at <= last; at += l) {
            const int32_t pos = static_cast<int32_t>(at);
            const double lower = std::trunc(pos / bar) * bar;
            // Bars count from 0 without the grid offset, so a tick is major when it lies within
            // half a beat of a bar line: with bars of 88200 and an offset of 100, the tick at
            // 88300 still is one.
            const double nearest = pos - lower < lower + bar - pos ? lower : lower + bar;
            const bool major = std::fabs(pos - nearest) < p->pi_SamplesPerBeat / 2;
            // While the step is one beat the label sits half a bar to the right: 22050 * 4 / 2 =
            // 44100 samples on.
            ticks.push_back(
                {pos, pos + static_cast<int32_t>(std::trunc(l * GridStepsPerBar(p)) / 2), major});
        }
        return ticks;
    }
    if (p->pi_TimeFormat == 6) {
        // Beats come from the tempo here: 44100 Hz at 120 gives 22050 samples.
        const double tempo = p->pi_Tempo > 0 ? p->pi_Tempo : 120.0;
        double t = p->pi_Rate * 60.0 / tempo;
        if (t < 1)
            return ticks;
        while (span / t > third)
            t *= 2;
        const double bar = GridStepsPerBar(p) * p->pi_SamplesPerBeat;
        double at = std::trunc(first / t) * t;
        if (at < first)
            at += t;
        for (; at <= last; at += t) {
            const int32_t pos = static_cast<int32_t>(at);
            // Only an exact multiple of a bar counts here. The test of bar keeps fmod from
            // dividing by 0 and leaves the ticks minor when no beat length is set.
            const bool major = bar >= 1 && std::fmod(static_cast<double>(pos), bar) == 0;
            ticks.push_back(
                {pos, pos + static_cast<int32_t>(std::trunc(t * GridStepsPerBar(p))) / 2, major});
        }
    }
    return ticks;
}
} // namespace

std::vector<RulerTick> RulerTicks(const ProjektInfo* p, const ViewRect& v, int tickFlag) {
    std::vector<RulerTick> ticks;
    const int64_t first = v.vr_Start, last = v.vr_End, span = last - first;
    if (v.vr_Width <= 0 || span <= 0)
        return ticks;
    ticks = BeatTicks(p, v);
    // An arrangement zoomed in below two bars would show no label, any view
    // zoomed in below one step no tick at all: the time ticks stand in.
    const auto majors =
        std::count_if(ticks.begin(), ticks.end(), [](const RulerTick& t) { return t.major; });
    if (majors >= 2 || (!ticks.empty() && !IsArrangement(p)))
        return ticks;
    ticks.clear();
    // In the beat format the time ticks are labelled in milliseconds, which DrawRulerTick learns
    // from the tick itself.
    const bool inMs = p->pi_TimeFormat == 6;
    // Aims at a tick every 150 pixels, which the rounding may shorten: 441000 samples on 1000
    // pixels give 66150, at 44100 Hz 1500 ms, rounded to 1000 ms and so a tick every 100 pixels.
    const int32_t raw =
        static_cast<int32_t>(std::clamp<int64_t>(span * 150 / v.vr_Width, 1, INT32_MAX));
    const int64_t step =
        std::max<int32_t>(1, inMs ? NiceStep(2, p->pi_Rate, raw) : NiceRulerStep(p, raw));
    // Starts at the first multiple past the view's start: from 100000 with steps of 44100 that is
    // 132300. The 64-bit counter can pass the last position without wrapping.
    for (int64_t m = step * (first / step + 1); m <= last; m += step)
        ticks.push_back({static_cast<int32_t>(m),
                         static_cast<int32_t>(std::min<int64_t>(m + step, INT32_MAX)),
                         tickFlag != 0, inMs});
    return ticks;
}

namespace {
// What RulerTicks reads.
struct TickInputs {
    // A project field that RulerTicks or its helpers come to read has to be added here, or old
    // ticks would be kept after it changes. The members stand in the order in which KeptTicks
    // fills them.
    int32_t start, end, width;
    int tickFlag;
    int32_t kind, rate, timeFormat, snapOn, snapMode, gridDivisions, gridOffset;
    double tempo, samplesPerBeat;
    bool operator==(const TickInputs&) const = default;
};

// The ticks of the last view asked for: the rows of an arrangement share
// their view, so a drawing of all rows works them out once.
const std::vector<RulerTick>& KeptTicks(const ProjektInfo* p, const ViewRect& v, int tickFlag) {
    // The returned reference holds until the same thread asks with other inputs.
    thread_local TickInputs kept{};
    thread_local std::vector<RulerTick> ticks;
    thread_local bool known = false;
    const TickInputs now{v.vr_Start,          v.vr_End,
                         v.vr_Width,          tickFlag,
                         p->pi_Kind,          p->pi_Rate,
                         p->pi_TimeFormat,    p->pi_SnapOn,
                         p->pi_SnapMode,      p->pi_GridDivisions,
                         p->pi_GridOffset,    p->pi_Tempo,
                         p->pi_SamplesPerBeat};
    if (!known || !(now == kept)) {
        ticks = RulerTicks(p, v, tickFlag);
        kept = now;
        known = true;
    }
    return ticks;
}
} // namespace

namespace {
// Without labels the ruler draws only the full-height lines of its major
// ticks: they are drawn as the lines of all columns at once, what drawing
// them one by one draws where a column holds at most one line (copied, so
// a line drawn twice is drawn once). False, drawing nothing, where a line
// would fall outside the view's columns.
bool DrawMajorLines(Canvas& dc, const ProjektInfo* p, const ViewRect& v,
                    const std::vector<RulerTick>& ticks) {
    thread_local std::vector<Canvas::Run> runs;
    runs.assign(static_cast<size_t>(std::max(0, v.vr_Width + 1)), Canvas::Run{0, 0});
    int last = -1;
    for (const RulerTick& t : ticks) {
        if (!t.major || t.position < v.vr_Start || t.position > v.vr_End)
            continue;
        const int column = SampleToPixelX(&v, t.position) - v.vr_Left;
        // Nothing has been drawn at this point, so the caller can still draw tick by tick.
        if (column < 0 || column >= static_cast<int>(runs.size()) || column < last)
            return false;
        runs[column] = {v.vr_Top, v.vr_Top + v.vr_Height + 1};
        last = column;
    }
    // Columns past the last line are left off. Without a major tick there is nothing to draw, and
    // true keeps the caller from trying again.
    if (last >= 0)
        RotLineRuns(dc, v.vr_Left, runs.data(), last + 1, p);
    return true;
}
} // namespace

void DrawRuler(Canvas& dc, ProjektInfo* p, const ViewRect& v, int tickFlag, int labelFlag,
               int32_t flags) {
    if (p == nullptr)
        return;
    // The background is laid only when labels are to come, so a call for the lines alone leaves
    // the strip above the view untouched.
    if (labelFlag && !(flags & 0x40)) {
        const bool video = IsArrangement(p) && (p->pi_VideoFlags & kVideoStripShown);
        const int left = v.vr_Left - (video ? 6 : 1);
        const int right = v.vr_Left + v.vr_Width + (IsArrangement(p) ? 0 : 9);
        const int top = v.vr_Top - RulerHeight - (IsArrangement(p) ? 7 : 0);
        if (IsArrangement(p))
            DrawArrangementTopStrip(p, dc, {left, top, right, v.vr_Top});
        else
            FillRectColor(dc, p, left, top, right, v.vr_Top, RulerBackgroundColour());
    }
    // Set with the pen already in use, so that the choices below end with this function.
    const ScopedPen pen(dc, dc.pen());
    if (IsArrangement(p))
        dc.selectPen({RulerPenStyle, 1, RulerTickColour()});
    else if (p->pi_Kind == KIND_PHYSICAL)
        dc.selectPen({RulerPenStyle, 1, 0x0000FF});
    int spacing = v.vr_Left;
    // Without labels and full-height lines no tick draws anything.
    const bool drawsTicks = labelFlag || !(flags & 0x80);
    if (!drawsTicks)
        return;
    const std::vector<RulerTick>& ticks = KeptTicks(p, v, tickFlag);
    // Just for plain copying: in an inverting mode two lines in one column cancel out, which a
    // merged line would not do.
    if (!labelFlag && dc.rop2() == R2_COPYPEN && DrawMajorLines(dc, p, v, ticks))
        return;
    for (const RulerTick& t : ticks)
        DrawRulerTick(dc, p, v, t, labelFlag, flags, spacing);
}

namespace {
// The project whose ruler shows the marks of an object edit.
const ProjektInfo* MarkedRuler = nullptr;
} // namespace

// A position of -1 stands for no mark; with both at -1 the ruler is drawn without marks, which is
// how ClearEditRulerMarks uses it.
void DrawEditRulerMarks(ProjektInfo* p, int32_t a, int32_t b) {
    SampleInfo* track = p ? TrackAt(p, p->pi_FirstVisibleTrack) : nullptr;
    auto window = ProjectWindowDC(p);
    // Without its ruler strip the window has nothing to mark.
    if (track == nullptr || !window || !RulerShown(p))
        return;
    MarkedRuler = a != -1 || b != -1 ? p : nullptr;
    const ViewRect& v = track->si_Views[0];
    // The 17 rows copied below start 18 pixels above the view, so that much room must exist.
    if (v.vr_Top < 18 || v.vr_Left + v.vr_Width <= 0)
        return;
    // Ruler and marks are put together off screen and reach the window in one copy, so the ruler
    // is not seen without its marks in between.
    COffscreenDC strip(v.vr_Left + v.vr_Width, v.vr_Top);
    // What the ruler does not cover (left of the view) stays as it is.
    strip.bitBlt(0, v.vr_Top - 18, v.vr_Left + v.vr_Width, 17, *window, 0, v.vr_Top - 18);
    DrawRuler(strip, p, v, 1, 1, 0);
    strip.selectPen({PS_SOLID, 1, 0x000000});
    for (int32_t at : {a, b}) {
        if (at == -1)
            continue;
        const int x = SampleToPixelX(&v, at);
        RotMoveTo(strip, x, v.vr_Top - 15, p);
        RotLineTo(strip, x, v.vr_Top - 2, p);
    }
    window->bitBlt(0, v.vr_Top - 18, v.vr_Left + v.vr_Width, 17, strip.Image(), 0, v.vr_Top - 18);
}

double VolumeDecibels(int32_t volume) {
    // 65536 is 0 dB and 32768 about -6 dB. Volumes of 0 and below count as 1, which gives about
    // -96 dB and keeps the division valid.
    return -20.0 * std::log10(65536.0 / std::max<int32_t>(volume, 1));
}

void ClearEditRulerMarks(ProjektInfo* p) {
    if (p != nullptr && p == MarkedRuler)
        DrawEditRulerMarks(p, -1, -1);
}

// kind tells what is being edited: 0 volume, 1 start, 2 end, 3 fade-in, 4 fade-out, otherwise the
// whole object. It picks the status text, the source position for the preview and the ruler marks;
// kinds 3 and 4 leave the marks as they were.
void DrawObjectEditInfo(ProjektInfo* p, const PlayListEntry* e, int kind, int flag) {
    if (p == nullptr || e == nullptr)
        return;
    Services& services = CurrentServices();
    char s[64], x[64], t[64], line[256];
    FormatPosition(p, e->ple_Start, s, 0);
    FormatPosition(p, e->ple_End, t, 0);
    switch (kind) {
    case 0:
    case 1:
        if (kind == 0) {
            std::snprintf(x, sizeof x, "%ld dB", std::lround(VolumeDecibels(e->ple_Volume)));
            std::snprintf(line, sizeof line, "V: %s", x);
        } else {
            std::snprintf(line, sizeof line, "S: %s", s);
        }
        services.DrawVideoPreviewEntry(p, e, e->ple_SourceStart);
        DrawEditRulerMarks(p, e->ple_Start, -1);
        break;
    case 2:
        std::snprintf(line, sizeof line, "E: %s", t);
        services.DrawVideoPreviewEntry(p, e, e->ple_SourceEnd);
        DrawEditRulerMarks(p, e->ple_End, -1);
        break;
    case 3:
        // The end of the fade-in, given in the arrangement for the text and in the source for the
        // preview.
        FormatPosition(p, e->ple_Start + e->ple_FadeIn, x, 0);
        std::snprintf(line, sizeof line, "SO: %s", x);
        services.DrawVideoPreviewEntry(p, e, e->ple_SourceStart + e->ple_FadeIn);
        break;
    case 4:
        FormatPosition(p, e->ple_End - e->ple_FadeOut, x, 0);
        std::snprintf(line, sizeof line, "EO: %s", x);
        services.DrawVideoPreviewEntry(p, e, e->ple_SourceEnd - e->ple_FadeOut);
        break;
    default:
        if (e->ple_SnapOffset != 0) {
            FormatPosition(p, e->ple_Start + e->ple_SnapOffset, x, 0);
            std::snprintf(line, sizeof line, "S: %s X: %s E: %s", s, x, t);
        } else {
            std::snprintf(line, sizeof line, "S: %s E: %s", s, t);
        }
        DrawEditRulerMarks(p, e->ple_Start, e->ple_End);
        if (flag)
            services.DrawVideoPreviewEntry(p, e, e->ple_SourceStart);
        break;
    }
    services.ShowStatusText(line);
}

namespace {
// Repaints the strip's background before marks and cursors, so it can be called again without
// erasing first. lift raises the strip above the view; inDC means that the caller supplied the
// canvas.
void CursorStrip(Canvas& dc, ProjektInfo* p, const ViewRect& v, int lift, bool inDC) {
    if (v.vr_Width <= 0 || (p->pi_Kind != KIND_ARRANGEMENT && p->pi_Kind != KIND_PHYSICAL))
        return;
    const int y = v.vr_Top - lift - (RulerShown(p) ? RulerHeight : 2);
    // Rotated views write the names 25 instead of 12 pixels above y, so the background has to
    // reach higher.
    const int raise = IsRotated(p) ? 15 : 0;
    const Rect strip{v.vr_Left - 4, y - 10 - raise, v.vr_Left + v.vr_Width + 8, y + 2};
    if (IsArrangement(p))
        DrawArrangementTopStrip(p, dc, strip);
    else
        FillRectColor(dc, p, strip.left, strip.top, strip.right, strip.bottom,
                      RulerBackgroundColour());
    if (IsArrangement(p))
        DrawRangeMarks(dc, p, v, y);
    for (const PlayListEntry* c : Cursors(p)) {
        if (c->ple_SourceStart < v.vr_Start || c->ple_SourceStart > v.vr_End)
            continue;
        const int x = SampleToPixelX(&v, c->ple_SourceStart);
        // The names S and E stand for the start and end cursors, which have pictures of their own
        // and, unless the view is rotated, no text.
        const bool start = std::strcmp(c->ple_Name, "S") == 0;
        const bool end = std::strcmp(c->ple_Name, "E") == 0;
        if (start || end) {
            if (const CDIB* img = SkinNamed(start ? "StartCursor" : "EndCursor"))
                img->DrawTransparent(dc, x - 4, y - 10);
        } else if (!inDC || IsArrangement(p)) {
            DrawCursorFlag(dc, p, x, y);
        }
        int limit = SampleToPixelX(&v, v.vr_End);
        const PlayListEntry* next = Next(c);
        if (next != nullptr && next->ple_SourceStart <= v.vr_End)
            limit = SampleToPixelX(&v, next->ple_SourceStart);
        const int room = limit - x + (end ? 30 : 0);
        // strnlen stops at the field's size, so a name that fills it without a terminator is read
        // no further.
        std::string name(c->ple_Name, strnlen(c->ple_Name, kEntryNameChars));
        // Eight pixels are reckoned per character: 40 pixels of room leave 5, and room below zero
        // leaves none.
        name.resize(std::min<size_t>(name.size(), std::max(0, room / 8)));
        if (IsRotated(p))
            DrawClippedTextInDC(dc, p, x + 4, y - 25, name, 30, 0x000000);
        else if (!start && !end && (!inDC || IsArrangement(p)))
            DrawClippedTextInDC(dc, p, x + 4, y - 12, name, room, 0x0000FF);
    }
}
} // namespace

void DrawRangeMarks(Canvas& dc, ProjektInfo* p, const ViewRect& v, int y) {
    for (const PlayListEntry* r : Ranges(p)) {
        const ScopedPen pen(dc, {PS_SOLID, 1, r->ple_Colour});
        // ple_SourceEnd lies one past the range, so the right edge is drawn at the sample before
        // it.
        const int xs = SampleToPixelX(&v, r->ple_SourceStart),
                  xe = SampleToPixelX(&v, r->ple_SourceEnd - 1);
        if (r->ple_SourceStart >= v.vr_Start && r->ple_SourceStart <= v.vr_End)
            DrawLineInclusive(dc, xs, y + 1, xs, y - 11, p);
        if (r->ple_SourceEnd - 1 >= v.vr_Start && r->ple_SourceEnd - 1 <= v.vr_End)
            DrawLineInclusive(dc, xe, y + 1, xe, y - 11, p);
        if (r->ple_SourceEnd >= v.vr_Start && r->ple_SourceStart <= v.vr_End) {
            DrawLineInclusive(dc, xs, y + 1, xe, y + 1, p);
            // A name ends at the next range or at the view's end, whichever comes first.
            int32_t limit = v.vr_End;
            if (const PlayListEntry* next = Next(r))
                limit = std::min(limit, next->ple_SourceStart);
            const int chars = std::max(0, (SampleToPixelX(&v, limit) - xs) / 8);
            std::string name(r->ple_Name, strnlen(r->ple_Name, kEntryNameChars));
            name.resize(std::min<size_t>(name.size(), chars));
            DrawClippedTextInDC(dc, p, xs + 8, y - 11, name, 1000, r->ple_Colour);
        }
    }
}

void DrawCursorFlag(Canvas& dc, const ProjektInfo* p, int x, int y) {
    // Nested triangles fill the flag: the first has its tip at y - 1 and corners 3 pixels to
    // either side at y - 10, the last shrinks to a line between y - 4 and y - 7.
    for (int i = 0; i < 4; ++i) {
        RotMoveTo(dc, x, y - i - 1, p);
        RotLineTo(dc, x + i - 3, y + i - 10, p);
        RotLineTo(dc, x - i + 3, y + i - 10, p);
        RotLineTo(dc, x, y - i - 1, p);
    }
}

void DrawCursorMarksRow(ProjektInfo* p, const ViewRect& v, int lift) {
    if (auto window = ProjectWindowDC(p))
        CursorStrip(*window, p, v, lift, false);
}

void DrawCursorMarks(ProjektInfo* p) {
    if (p == nullptr)
        return;
    // The first visible row lends its views, since the strip lies above it.
    SampleInfo* track = TrackAt(p, p->pi_FirstVisibleTrack);
    if (track == nullptr)
        return;
    const int views = std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
    for (int j = 0; j < views; ++j)
        DrawCursorMarksRow(p, track->si_Views[j], IsArrangement(p) ? 15 : 0);
}

void DrawCursorMarksInDC(Canvas& dc, ProjektInfo* p) {
    SampleInfo* track = p ? TrackAt(p, p->pi_FirstVisibleTrack) : nullptr;
    if (track == nullptr)
        return;
    // DrawCursorFlag draws with the current pen, so red is selected for it here.
    const ScopedPen pen(dc, {PS_SOLID, 1, 0x0000FF});
    const int views = std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
    for (int j = 0; j < views; ++j)
        CursorStrip(dc, p, track->si_Views[j], IsArrangement(p) ? 15 : 0, true);
}
