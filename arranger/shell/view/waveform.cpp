#include "arranger/shell/view/waveform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/view/arrange_draw.h"

using namespace platform;

namespace {
constexpr char kModule[] = "Draw";
constexpr int32_t kQuickValues = 100;

template <typename T> int32_t ScanSpans(VPointer* w, int32_t count, PeakState& peaks) {
    int32_t read = 0;
    while (count > 0) {
        const int32_t overruns = w->vp_Overruns;
        const int32_t n = std::min(count, SpanCount(w));
        if (n <= 0)
            break;
        const uint8_t* data = SpanData(w);
        int32_t hi = peaks.largest, lo = peaks.smallest;
        for (int32_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, data + i * sizeof(T), sizeof(T));
            hi = std::max<int32_t>(hi, v);
            lo = std::min<int32_t>(lo, v);
        }
        peaks.largest = hi;
        peaks.smallest = lo;
        read += n;
        count -= n;
        SpanOn(w, n);
        // At the sample's end the walker stays on its last value.
        if (w->vp_Overruns != overruns)
            break;
    }
    return read;
}
} // namespace

int32_t ScanPeaks8(VPointer* w, int32_t count, PeakState& peaks) {
    return ScanSpans<int8_t>(w, count, peaks);
}

int32_t ScanPeaks16(VPointer* w, int32_t count, PeakState& peaks) {
    return ScanSpans<int16_t>(w, count, peaks);
}

int32_t ScanPeaks8Quick(VPointer* w, int32_t count, PeakState& peaks) {
    const int32_t read = ScanSpans<int8_t>(w, std::min(count, kQuickValues), peaks);
    if (count > kQuickValues)
        AdvancePointer(w, count - kQuickValues);
    return read;
}

int32_t ScanPeaks16Quick(VPointer* w, int32_t count, PeakState& peaks) {
    const int32_t read = ScanSpans<int16_t>(w, std::min(count, kQuickValues), peaks);
    if (count > kQuickValues)
        AdvancePointer16(w, count - kQuickValues);
    return read;
}

namespace {
// The column lines of the wave being drawn, kept between drawings so that
// a redraw allocates nothing.
std::vector<Canvas::Run>& ColumnRuns() {
    thread_local std::vector<Canvas::Run> runs;
    return runs;
}

// The value axis of a view: y of a value, clamped to the view.
struct Axis {
    int32_t top, height;
    int64_t topValue, bottomValue;
    int64_t range() const { return topValue - bottomValue; }
    int32_t zero() const { return top + static_cast<int32_t>(topValue * height / range()); }
    int32_t y(int64_t v) const {
        const int64_t y = zero() - v * height / range();
        return static_cast<int32_t>(std::clamp<int64_t>(y, top, top + height));
    }
};

// The axis with its zero line worked out once and the divisions in 32 bits
// where the products fit: the same pixels as Axis::y for peaks of up to
// 16 bits.
struct FastAxis {
    explicit FastAxis(const Axis& a)
        : axis(a), zero(a.zero()),
          narrow(a.height >= 0 && a.height <= 32767 && a.range() > 0 && a.range() <= INT32_MAX) {}
    int32_t y(int32_t v) const {
        if (!narrow || v > 65535 || v < -65535)
            return axis.y(v);
        const int32_t y = zero - v * axis.height / static_cast<int32_t>(axis.range());
        return std::clamp(y, axis.top, axis.top + axis.height);
    }
    Axis axis;
    int32_t zero;
    bool narrow;
};

// Moves position(i + 1) on to position(i + 2); gives the former.
int64_t StepPosition(int64_t& next, int64_t& rest, int64_t step, int64_t stepRest,
                     int64_t columns) {
    const int64_t was = next;
    next += step;
    rest += stepRest;
    if (rest >= columns) {
        ++next;
        rest -= columns;
    }
    return was;
}

// Both ends drawn.
void VerticalLine(Canvas& dc, const ProjektInfo* p, int x, int y0, int y1) {
    RotMoveTo(dc, x, std::min(y0, y1), p);
    RotLineTo(dc, x, std::max(y0, y1) + 1, p);
}
} // namespace

namespace {
// One column's range of values and the extremes its scan found there.
struct ColumnPeaks {
    int64_t position;
    int32_t count;
    PeakState peaks;
};

// The column peaks of a sample's last drawing at one zoom. The scan of a
// column depends only on its range, the values and the scanning mode, so a
// drawing takes every column whose range it finds here (the same view again,
// another object of the same source, a scroll by whole columns) and reads
// the values of the others.
struct PeakRecord {
    const SampleInfo* sample = nullptr;
    int64_t span = 0;
    int32_t width = 0;
    int64_t first = 0;
    uint64_t stamp = 0;
    int32_t length = 0;
    bool exact = false;
    uint64_t used = 0;
    std::vector<ColumnPeaks> columns; // by position
};

constexpr size_t kPeakRecords = 64;
constexpr int32_t kMostKeptColumns = 16384;

// Per thread: the drawings of other threads neither wait nor interfere.
struct PeakCache {
    std::vector<PeakRecord> records;
    uint64_t clock = 0;
    // The record of a drawing: the one of the same view, else one of the
    // same zoom, else the least recently used one, emptied. Records whose
    // sample changed since are emptied.
    // sameView tells whether the record's columns are those of this view.
    PeakRecord& find(const SampleInfo* s, int64_t first, int64_t span, int32_t width, bool exact,
                     bool& sameView) {
        PeakRecord* zoom = nullptr;
        PeakRecord* oldest = nullptr;
        for (PeakRecord& r : records) {
            if (r.sample == s && r.span == span && r.width == width) {
                if (r.first == first) {
                    zoom = &r;
                    break;
                }
                if (zoom == nullptr)
                    zoom = &r;
            }
            if (oldest == nullptr || r.used < oldest->used)
                oldest = &r;
        }
        PeakRecord* r = zoom;
        if (r == nullptr) {
            if (records.size() < kPeakRecords) {
                records.emplace_back();
                r = &records.back();
            } else {
                r = oldest;
            }
            r->sample = s;
            r->span = span;
            r->width = width;
            r->columns.clear();
        }
        const uint64_t stamp = SampleDataStamp(s);
        if (r->stamp != stamp || r->length != s->si_Length || r->exact != exact) {
            r->columns.clear();
            r->stamp = stamp;
            r->length = s->si_Length;
            r->exact = exact;
        }
        sameView = r->first == first && !r->columns.empty();
        r->first = first;
        r->used = ++clock;
        return *r;
    }
};

PeakCache& ThePeakCache() {
    thread_local PeakCache cache;
    return cache;
}

// The column buffers of the wave being drawn, kept between drawings so that
// a redraw allocates nothing.
std::vector<ColumnPeaks>& FreshColumns() {
    thread_local std::vector<ColumnPeaks> columns;
    return columns;
}

// What a wave is drawn from: the sample's values through one walker, onto
// one view's value axis.
struct WaveSource {
    SampleInfo* sample;
    VPointer* walker;
    Axis axis;
    int64_t first, span;
    bool bytes, exact, mirrored;
    int64_t walked; // the walker's position
};

PeakState ScanColumn(WaveSource& w, int64_t pos, int32_t count) {
    if (w.walked != pos)
        MovePointer(w.walker, static_cast<int32_t>(pos));
    PeakState peaks;
    if (w.bytes)
        w.exact ? ScanPeaks8(w.walker, count, peaks) : ScanPeaks8Quick(w.walker, count, peaks);
    else
        w.exact ? ScanPeaks16(w.walker, count, peaks) : ScanPeaks16Quick(w.walker, count, peaks);
    w.walked = pos + count;
    return peaks;
}

// The peaks of every column, taken from the cache where a column's range
// was scanned before; the cache then holds this drawing's columns.
const std::vector<ColumnPeaks>& ColumnPeaksOf(WaveSource& w, int32_t width) {
    const SampleInfo* s = w.sample;
    bool sameView = false;
    PeakRecord& kept = ThePeakCache().find(s, w.first, w.span, width, w.exact, sameView);
    if (sameView)
        return kept.columns;
    std::vector<ColumnPeaks>& fresh = FreshColumns();
    fresh.clear();
    size_t at = 0;
    // position(i + 1) stepped on as a whole part and a remainder of
    // (width + 1), with no division per column.
    const int64_t columns = int64_t{width} + 1;
    const int64_t step = w.span / columns, stepRest = w.span % columns;
    int64_t nextPos = w.first + step, nextRest = stepRest;
    for (int32_t i = 0; i <= width; ++i) {
        const int64_t pos =
            i == 0 ? w.first : StepPosition(nextPos, nextRest, step, stepRest, columns);
        if (pos >= s->si_Length)
            break;
        const int64_t next = std::min<int64_t>(nextPos, s->si_Length);
        const int32_t count = static_cast<int32_t>(std::max<int64_t>(next - pos, 1));
        while (at < kept.columns.size() && kept.columns[at].position < pos)
            ++at;
        const bool known = at < kept.columns.size() && kept.columns[at].position == pos &&
                           kept.columns[at].count == count;
        fresh.push_back({pos, count, known ? kept.columns[at].peaks : ScanColumn(w, pos, count)});
    }
    if (width < kMostKeptColumns)
        kept.columns.assign(fresh.begin(), fresh.end());
    else
        kept.columns.clear();
    return fresh;
}

// Every column has values of its own: their peaks, then the lines of all
// columns at once.
void DrawColumnPeaks(Canvas& dc, const ProjektInfo* p, WaveSource& w, const ViewRect& v) {
    std::vector<Canvas::Run>& runs = ColumnRuns();
    runs.clear();
    const FastAxis fast(w.axis);
    for (const ColumnPeaks& c : ColumnPeaksOf(w, v.vr_Width)) {
        PeakState peaks = c.peaks;
        if (w.mirrored)
            peaks.smallest = -peaks.largest;
        Canvas::Run run{0, 0};
        if (peaks.smallest <= w.axis.topValue && peaks.largest >= w.axis.bottomValue) {
            const int32_t a = fast.y(peaks.largest), b = fast.y(peaks.smallest);
            run = {std::min(a, b), std::max(a, b) + 1};
        }
        runs.push_back(run);
    }
    RotLineRuns(dc, v.vr_Left, runs.data(), static_cast<int>(runs.size()), p);
}

// Fewer values than columns: a bar from the zero line to each value, as
// wide as the columns it covers, with grid lines between the bars.
void DrawValueBars(Canvas& dc, const ProjektInfo* p, WaveSource& w, const ViewRect& v,
                   uint32_t colour, uint32_t grid) {
    const int32_t width = v.vr_Width;
    const int32_t bottomY = v.vr_Top + v.vr_Height;
    const int32_t zeroY = std::clamp(w.axis.zero(), v.vr_Top, bottomY);
    const bool grided = grid != kNoColour && w.span * 2 < width;
    auto position = [&](int64_t i) { return w.first + i * w.span / (width + 1); };
    int32_t lineA = 0, lineB = 0;
    bool hasLine = false;
    for (int32_t i = 0; i <= width; ++i) {
        const int64_t pos = position(i);
        if (pos >= w.sample->si_Length)
            break;
        const int x = v.vr_Left + i;
        if (i == 0 || pos != position(i - 1)) {
            hasLine = false;
            if (w.walked != pos) {
                MovePointer(w.walker, static_cast<int32_t>(pos));
                w.walked = pos;
            }
            const int32_t value = w.bytes ? CurrentByte(w.walker) : CurrentShort(w.walker);
            const bool bothAbove = value > w.axis.topValue && 0 > w.axis.topValue;
            const bool bothBelow = value < w.axis.bottomValue && 0 < w.axis.bottomValue;
            if (!bothAbove && !bothBelow) {
                lineA = w.axis.y(value);
                lineB = w.mirrored ? w.axis.y(-int64_t{value}) : zeroY;
                hasLine = true;
            }
            if (grided && i > 0) {
                dc.selectPen({PS_SOLID, 1, grid});
                VerticalLine(dc, p, x - 1, v.vr_Top, bottomY);
                dc.selectPen({PS_SOLID, 1, colour});
            }
        }
        if (hasLine)
            VerticalLine(dc, p, x, lineA, lineB);
    }
}

// A line at every value where the values lie more than two pixels apart.
void DrawValueGrid(Canvas& dc, const ProjektInfo* p, const Axis& axis, const ViewRect& v,
                   uint32_t grid) {
    if (grid == kNoColour || axis.range() * 2 >= v.vr_Height)
        return;
    dc.selectPen({PS_SOLID, 1, grid});
    for (int64_t value = axis.bottomValue; value <= axis.topValue; ++value) {
        const int32_t y = axis.y(value);
        RotMoveTo(dc, v.vr_Left, y, p);
        RotLineTo(dc, v.vr_Left + v.vr_Width, y, p);
    }
}
} // namespace

void DrawWaveform(Canvas& dc, const ProjektInfo* p, SampleInfo* s, const ViewRect& v,
                  uint32_t colour, uint32_t grid, bool mirrored) {
    if (v.vr_Height <= 2 || v.vr_Width <= 2 || v.vr_TopValue == v.vr_BottomValue || s == nullptr ||
        s->si_Length <= 0 || p == nullptr || p->pi_Size == 0 || colour == kNoColour)
        return;
    const Axis axis{v.vr_Top, v.vr_Height, v.vr_TopValue, v.vr_BottomValue};
    const int64_t channels = (s->si_Flags & SI_STEREO) ? 2 : 1;
    const int64_t first = int64_t{v.vr_Start} * channels;
    const int64_t span = (int64_t{v.vr_End} - v.vr_Start) * channels;
    if (first < 0 || first >= s->si_Length || span <= 0)
        return;
    const bool bytes = s->si_Bits == 8;
    VPointer* walker =
        bytes ? CreateBytePointer(s, static_cast<int32_t>(first), VP_READ, kModule, __LINE__)
              : CreateShortPointer(s, static_cast<int32_t>(first), VP_READ, kModule, __LINE__);
    if (walker == nullptr)
        return;
    WaveSource w{s, walker, axis, first, span, bytes, p->pi_ViewMode == 1, mirrored, first};
    const ScopedPen pen(dc, {PS_SOLID, 1, colour});
    if (span > v.vr_Width)
        DrawColumnPeaks(dc, p, w, v);
    else
        DrawValueBars(dc, p, w, v, colour, grid);
    DeleteVPointer(walker, kModule, __LINE__);
    DrawValueGrid(dc, p, axis, v, grid);
}
