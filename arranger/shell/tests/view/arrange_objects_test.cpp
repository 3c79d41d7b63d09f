/*
 * Draws sample waves, arrangement objects and time rulers into offscreen pictures, or into the
 * project's window, and checks exact pixels, render counts and memory counters against rows worked
 * out from the view's geometry. Three fixtures prepare the documents: one opens a single sample,
 * one adds an arrangement of two tracks, one opens an arrangement with snapping off. The usual
 * path is to fill a sample, describe a view, draw, then scan columns for one ink colour. Several
 * tests change process-wide settings such as display options, pen style or colour depth, and put
 * them back before they end. Most expected rows come from heights of 100 pixels over the 16-bit
 * range, where zero lies in row 49.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include "arranger/audio/midi/synth_host.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "platform/profile/folders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_frames.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/dialog_sample_views.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/shell/view/waveform.h"

namespace {

// The two colours differ so that a scan for one never counts the other: waves are measured in the
// first, grid lines in the second.
constexpr uint32_t kInk = 0x0000FF;
constexpr uint32_t kGrid = 0x00FF00;

// Writes value(i) into every value of a sample.
void Fill(SampleInfo* s, const std::function<int32_t(int32_t)>& value) {
    // The element width picks the pointer type, and the same width picks the setter in the loop
    // below. Both choices must agree, since the pointer moves by whole elements.
    VPointer* w = s->si_Bits == 8 ? CreateBytePointer(s, 0, VP_WRITE, __FILE__, __LINE__)
                                  : CreateShortPointer(s, 0, VP_WRITE, __FILE__, __LINE__);
    // A failed assertion leaves this function but not the test that called it, which then goes on
    // with the sample's earlier values.
    ASSERT_NE(w, nullptr);
    for (int32_t i = 0; i < s->si_Length; ++i) {
        if (s->si_Bits == 8)
            SetCurrentByte(w, static_cast<int8_t>(value(i)));
        else
            SetCurrentShort(w, static_cast<int16_t>(value(i)));
        // The pointer moves between values and not after the last one, so it is never asked to
        // step past the sample's end.
        if (i + 1 < s->si_Length)
            StepOn(w);
    }
    DeleteVPointer(w, __FILE__, __LINE__);
}

// Describes a view of samples first to last over the full signed 16-bit range. Callers assign the
// whole struct and must set vr_Left and vr_Top afterwards, because the assignment replaces them.
// Views of 8-bit samples need their own top and bottom values.
ViewRect WaveView(int32_t first, int32_t last, int width = 200, int height = 100) {
    ViewRect v;
    v.vr_Width = width;
    v.vr_Height = height;
    v.vr_TopValue = 32767;
    v.vr_BottomValue = -32768;
    v.vr_Start = first;
    v.vr_End = last;
    return v;
}

// The rows of column x that carry a colour.
std::vector<int> Rows(COffscreenDC& dc, int x, uint32_t colour) {
    // Rows are collected from the top down, so front() is the highest pixel of the colour and
    // back() the lowest. The list is empty when the colour is absent, so tests check that before
    // they use either end. The match is exact: a blended shade does not count.
    std::vector<int> rows;
    for (int y = 0; y < dc.Image().height(); ++y)
        if (dc.getPixel(x, y) == colour)
            rows.push_back(y);
    return rows;
}

// Counts the pixels that are not black. A count of zero therefore means that nothing visible was
// drawn on a fresh, black picture.
int Painted(COffscreenDC& dc) {
    int n = 0;
    for (int y = 0; y < dc.Image().height(); ++y)
        for (int x = 0; x < dc.Image().width(); ++x)
            n += dc.getPixel(x, y) != 0;
    return n;
}

// Holds one mono sample of 20000 values, so a view of the whole sample on 200 pixels has about 100
// values in a column.
class WaveTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        tone = OpenSample(20000);
        ASSERT_NE(tone, nullptr);
        sample = TrackAt(tone, 0);
        // The sample starts with exact scanning. Tests that also cover quick scanning set this
        // field to 0 themselves.
        tone->pi_ViewMode = 1;
    }
    ProjektInfo* tone = nullptr;
    SampleInfo* sample = nullptr;
};

TEST_F(WaveTest, FewValuesDrawBarsFromTheZeroLineWithGridLinesBetweenThem) {
    Fill(sample, [](int32_t i) { return i % 2 ? 16384 : -16384; });
    COffscreenDC dc(200, 100);
    DrawWaveform(dc, tone, sample, WaveView(0, 50), kInk, kGrid);
    // Rows for a height of 100 over 65535 steps: zero gives 32767 * 100 / 65535 = 49, 16384 gives
    // 16383 * 100 / 65535 = 24, and -16384 gives 49151 * 100 / 65535 = 74.
    const int zero = 49, high = 24, low = 74;
    int gridColumns = 0;
    for (int x = 0; x < 200; ++x) {
        // A column shows value x * 50 / 201: the divisor is the width plus one. Columns 0 to 4
        // show value 0 and column 5 begins value 1, as 5 * 50 / 201 = 1.
        const int32_t value = x * 50 / 201;
        const bool starts = x > 0 && (x - 1) * 50 / 201 != value;
        // Both columns beside a change of value are left out, because one holds the grid line and
        // the other starts the new bar. The columns that remain must hold the plain bar from the
        // zero line to the value.
        if (x + 1 < 200 && ((x + 1) * 50 / 201 != value || starts))
            continue; // the column of a grid line, or one that starts a value
        const std::vector<int> rows = Rows(dc, x, kInk);
        ASSERT_FALSE(rows.empty()) << x;
        EXPECT_EQ(rows.front(), value % 2 ? high : zero) << x;
        EXPECT_EQ(rows.back(), value % 2 ? zero : low) << x;
    }
    for (int x = 0; x < 200; ++x)
        gridColumns += Rows(dc, x, kGrid).size() == 100u;
    EXPECT_EQ(gridColumns, 49) << "a full-height line before every value but the first";

    COffscreenDC plain(200, 100);
    // 150 values on 200 pixels leave 1.33 pixels for a value, too few for grid lines.
    DrawWaveform(plain, tone, sample, WaveView(0, 150), kInk, kGrid);
    EXPECT_TRUE(Rows(plain, 3, kGrid).empty()) << "no grid below two pixels per value";
}

TEST_F(WaveTest, ManyValuesTouchTheZeroLineInEveryColumn) {
    Fill(sample, [](int32_t i) { return 8000 + (i * 37) % 9000; });
    COffscreenDC dc(200, 100);
    DrawWaveform(dc, tone, sample, WaveView(0, 20000), kInk, kGrid);
    for (int x = 0; x < 200; ++x) {
        const std::vector<int> rows = Rows(dc, x, kInk);
        ASSERT_FALSE(rows.empty()) << x;
        EXPECT_EQ(rows.back(), 49) << x;
        // The smallest value, 8000, already reaches row 24767 * 100 / 65535 = 37, so a column
        // passes whichever values fall into it. The lower end must stay at row 49 although no
        // value is near zero.
        EXPECT_LT(rows.front(), 40) << x;
    }
}

TEST_F(WaveTest, QuickScanningReadsAtMostAHundredValuesAndSkipsTheRest) {
    // Values are placed to show what was read: 100 up to index 1099, then 30000, with the marker
    // 777 at index 1500. A quick scan of 500 from index 1000 sees only the hundreds and must end
    // on the marker; a full scan of 1000 meets 30000.
    Fill(sample, [](int32_t i) { return i == 1500 ? 777 : i < 1100 ? 100 : 30000; });
    const struct {
        bool quick;
        int32_t read, largest;
    } cases[] = {{true, 100, 100}, {false, 1000, 30000}};
    for (const auto& c : cases) {
        VPointer* w = CreateShortPointer(sample, 1000, VP_READ, __FILE__, __LINE__);
        ASSERT_NE(w, nullptr);
        // A new state for each case is needed, since the extremes gather over calls. They start at
        // zero, which is why the smallest stays 0 although no value read here is below 100.
        PeakState peaks;
        const int32_t read =
            c.quick ? ScanPeaks16Quick(w, 500, peaks) : ScanPeaks16(w, 1000, peaks);
        EXPECT_EQ(read, c.read) << c.quick;
        EXPECT_EQ(peaks.largest, c.largest) << c.quick;
        EXPECT_EQ(peaks.smallest, 0) << "extremes start at zero";
        if (c.quick) {
            EXPECT_EQ(CurrentShort(w), 777) << "the walker skipped the rest of the count";
        }
        DeleteVPointer(w, __FILE__, __LINE__);
    }
    // Past the last value the scan stops instead of reading it again.
    VPointer* w = CreateShortPointer(sample, 19990, VP_READ, __FILE__, __LINE__);
    PeakState peaks;
    // From index 19990 of 20000 values only ten are left, so a request for 100 returns 10.
    EXPECT_EQ(ScanPeaks16(w, 100, peaks), 10);
    DeleteVPointer(w, __FILE__, __LINE__);
}

TEST_F(WaveTest, StereoSpansCountInterleavedValuesAndAViewPastTheEndStaysEmpty) {
    Fill(sample, [](int32_t i) { return i < 10000 ? 20000 : -20000; });
    // The flag makes the 20000 values count as 10000 frames for this one drawing. It is cleared
    // straight after, because the sample was made as mono.
    sample->si_Flags |= SI_STEREO;
    COffscreenDC dc(200, 100);
    DrawWaveform(dc, tone, sample, WaveView(0, 10000), kInk, kGrid);
    sample->si_Flags &= ~SI_STEREO;
    EXPECT_LT(Rows(dc, 20, kInk).front(), 50) << "first half: the positive values";
    // Column 180 lies near frame 9000, which is value 18000 and negative. Were the view counted in
    // single values, the column would show value 9000, still positive, and nothing would lie below
    // the middle.
    EXPECT_GT(Rows(dc, 180, kInk).back(), 50) << "10000 frames are all 20000 values";

    COffscreenDC past(200, 100);
    DrawWaveform(past, tone, sample, WaveView(20010, 30000), kInk, kGrid);
    EXPECT_EQ(Painted(past), 0);
}

TEST_F(WaveTest, UpperHalfMirroredAndEightBitWaves) {
    Fill(sample, [](int32_t i) { return i % 2 ? 16384 : -16384; });
    ViewRect upper = WaveView(0, 20000);
    // With the bottom at zero the scale has only 32767 steps, so 16384 fills half the height
    // instead of a quarter. The negative values have no room below, and the zero line takes the
    // last row, 99.
    upper.vr_BottomValue = 0;
    COffscreenDC half(200, 100);
    DrawWaveform(half, tone, sample, upper, kInk, kNoColour);
    EXPECT_EQ(Rows(half, 10, kInk).front(), 50);
    EXPECT_EQ(Rows(half, 10, kInk).back(), 99) << "the zero line at the bottom";

    Fill(sample, [](int32_t) { return 16384; });
    COffscreenDC mirrored(200, 100);
    DrawWaveform(mirrored, tone, sample, WaveView(0, 20000), kInk, kNoColour, true);
    EXPECT_EQ(Rows(mirrored, 10, kInk).front(), 24);
    // All values are positive here, so ink down to row 74 can come only from the mirrored half:
    // the same 25 rows below the zero line as above it.
    EXPECT_EQ(Rows(mirrored, 10, kInk).back(), 74);

    NewProjektParams r = PhysicalRecord("Bytes", MEM_RAM, 400, 1, HDDirectory);
    r.np_Bits = 8;
    ProjektInfo* bytes = NewDocumentFromRecord(&r);
    ASSERT_NE(bytes, nullptr);
    SampleInfo* s8 = TrackAt(bytes, 0);
    ASSERT_EQ(s8->si_Bits, 8);
    Fill(s8, [](int32_t) { return -64; });
    ViewRect v = WaveView(0, 400);
    // An 8-bit view spans 127 to -128. The value -64 then lies at 191 * 100 / 255 = row 74, which
    // also shows that the bytes are taken as signed.
    v.vr_TopValue = 127;
    v.vr_BottomValue = -128;
    COffscreenDC dc(200, 100);
    DrawWaveform(dc, bytes, s8, v, kInk, kNoColour);
    const std::vector<int> rows = Rows(dc, 30, kInk);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), 74) << "signed bytes below the zero line";
}

TEST_F(WaveTest, TheColumnsOfASineReachItsPeaksToOnePixel) {
    // 0.8 of full scale at 220 Hz, as sox makes it with "sine 220 vol 0.8".
    const double peak = 0.8 * 32767;
    Fill(sample, [&](int32_t i) {
        return static_cast<int32_t>(std::lround(peak * std::sin(2 * M_PI * 220 * i / 44100.0)));
    });
    for (int exact : {1, 0}) {
        tone->pi_ViewMode = exact;
        COffscreenDC dc(200, 100);
        DrawWaveform(dc, tone, sample, WaveView(0, 20000), kInk, kNoColour);
        // The extremes are gathered over all columns. A column holds about 100 values and a period
        // about 200, so a single column need not contain both peaks.
        int top = 100, bottom = -1;
        for (int x = 0; x < 200; ++x) {
            const std::vector<int> rows = Rows(dc, x, kInk);
            ASSERT_FALSE(rows.empty()) << x;
            top = std::min(top, rows.front());
            bottom = std::max(bottom, rows.back());
        }
        const int zero = 49;
        // 26213.6 * 100 / 65535 is cut to 39, which puts the top near row 10 and the bottom near
        // row 88. The tolerance of one pixel takes up the rounding.
        const int reach = static_cast<int>(peak * 100 / 65535);
        EXPECT_NEAR(top, zero - reach, 1) << exact;
        EXPECT_NEAR(bottom, zero + reach, 1) << exact;
    }
}

// The peaks of a drawing are kept for the next one: values written after
// a drawing show in the next, wherever they were written.
TEST_F(WaveTest, ValuesWrittenAfterADrawingShowInTheNext) {
    const auto write = [&](int32_t from, int32_t to, int32_t value) {
        VPointer* w = CreateShortPointer(sample, from, VP_WRITE, __FILE__, __LINE__);
        ASSERT_NE(w, nullptr);
        for (int32_t i = from; i < to; ++i) {
            SetCurrentShort(w, static_cast<int16_t>(value));
            StepOn(w);
        }
        DeleteVPointer(w, __FILE__, __LINE__);
    };
    const auto top = [](COffscreenDC& dc, int x) {
        const std::vector<int> rows = Rows(dc, x, kInk);
        return rows.empty() ? -1 : rows.front();
    };
    const int quiet = 48, loud = 19, loudest = 4; // rows of 1000, 20000, 30000
    const struct {
        int32_t from, to, value;
        // About 100 values share a column, so column 101 begins near value 10050 and still meets
        // the short write from 10000 to 10099.
        int column, row; // a column the write reaches and its top row
    } cases[] = {
        {0, 20000, 20000, 150, loud},
        {10000, 10100, 30000, 101, loudest},
    };
    for (const auto& c : cases) {
        for (int exact : {1, 0}) {
            tone->pi_ViewMode = exact;
            // Each round starts from quiet values again; otherwise the loud values of the round
            // before would already be in the first drawing.
            write(0, 20000, 1000);
            COffscreenDC before(200, 100);
            DrawWaveform(before, tone, sample, WaveView(0, 20000), kInk, kNoColour);
            ASSERT_EQ(top(before, c.column), quiet);
            write(c.from, c.to, c.value);
            COffscreenDC after(200, 100);
            DrawWaveform(after, tone, sample, WaveView(0, 20000), kInk, kNoColour);
            EXPECT_EQ(top(after, c.column), c.row) << c.from << " exact " << exact;
            // Column 5 lies outside the short write and must stay quiet, so a kept peak is neither
            // left stale nor changed where nothing was written.
            EXPECT_EQ(top(after, 5), c.from == 0 ? loud : quiet) << c.from << " exact " << exact;
        }
    }
}

// FNV-1a over a picture's pixels.
uint64_t PictureHash(COffscreenDC& dc) {
    const platform::Image& image = dc.Image();
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        // Hashing goes row by row over width * 4 bytes, so padding at a row's end has no
        // influence, but the alpha byte does. The recorded hashes depend on both constants and on
        // the byte order of the pixels: a change to any of these changes all expected values.
        const auto* row = image.constScanLine(y);
        for (int i = 0; i < image.width() * 4; ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// Objects of a minute and of an hour at 8 kHz, drawn from every level with
// exact and quick scanning, give the pictures their column-by-column line
// drawing gave.
TEST_F(WaveTest, LongObjectsKeepTheirPicturesAtEveryLevel) {
    constexpr int32_t kMinute = 8000 * 60, kHour = 8000 * 3600;
    // Repeatable noise: the unsigned product wraps by definition, so the same index gives the same
    // value on each run. Its loudness rises in 64 steps of 4000 samples, from at most 512 in the
    // first step to full scale in the last, then starts again. The product stays near two million
    // and fits 32 bits.
    const auto noise = [](int32_t i) {
        const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
        const int32_t swell = (i / 4000) % 64 + 1;
        return (static_cast<int32_t>((h >> 16) & 0xFFFF) - 32768) * swell / 64;
    };
    ProjektInfo* sources[] = {OpenSample(kMinute, "Minute"), OpenSample(kHour, "Hour")};
    for (ProjektInfo* source : sources) {
        ASSERT_NE(source, nullptr);
        SampleInfo* s = TrackAt(source, 0);
        ASSERT_NE(s->si_Overview, nullptr);
        ASSERT_NE(s->si_Overview->si_Overview, nullptr);
        Fill(s, [&](int32_t i) { return std::clamp(noise(i), -32768, 32767); });
        // Filling a sample leaves its overviews to be updated by hand. The first level comes
        // first, because the second is made from it.
        UpdateOverview(s, 0, s->si_Length);
        UpdateOverview(s->si_Overview, 0, s->si_Overview->si_Length);
    }
    // The hashes differ where quick scanning leaves values out. The second case puts 200000 values
    // on 1920 pixels, about 104 each: below the 128 at which the overview takes over, but above
    // the 100 that a quick scan reads.
    const struct {
        int source;
        int32_t first, last;
        int width;
        int64_t top, bottom;
        uint64_t exact, quick; // hashes of the pictures
    } cases[] = {
        {0, 0, kMinute, 1920, 32767, -32768, 8992033124699133180uLL, 8992033124699133180uLL},
        {0, 1000, 201000, 1920, 32767, -32768, 4502927776197417247uLL, 11647455950997146404uLL},
        {0, 12345, 400000, 1000, 16000, -8000, 16838595603711265744uLL, 16838595603711265744uLL},
        {1, 0, kHour, 1920, 32767, -32768, 12090283555526565916uLL, 8305019919770558108uLL},
        {1, 0, kHour, 200, 32767, -32768, 10432110158453397500uLL, 10432110158453397500uLL},
        {1, 1234567, 4234567, 1000, 32767, -32768, 11342213614815600812uLL,
         11342213614815600812uLL},
        {1, 7654321, 27654321, 300, 16000, -8000, 13149389784512410915uLL, 13149389784512410915uLL},
    };
    for (const auto& c : cases) {
        ProjektInfo* source = sources[c.source];
        for (int exact : {1, 0}) {
            source->pi_ViewMode = exact;
            // The picture is larger than the view on all sides, so ink outside the view changes
            // the hash too.
            COffscreenDC dc(c.width + 20, 110);
            ViewRect v = WaveView(c.first, c.last, c.width, 100);
            v.vr_Left = 7;
            v.vr_Top = 3;
            v.vr_TopValue = c.top;
            v.vr_BottomValue = c.bottom;
            // Drawn twice: the second time from the peaks the first kept.
            for (int time = 0; time < 2; ++time) {
                DrawObjectContents(dc, source, TrackAt(source, 0), v, kInk, 0);
                EXPECT_EQ(PictureHash(dc), exact ? c.exact : c.quick)
                    << c.source << " " << c.first << " " << c.width << " exact " << exact
                    << " time " << time;
                // Opaque black is the state of a new picture. Without it the second drawing would
                // go over the first and the hash would compare something else.
                dc.Image().fill(0xFF000000u);
            }
        }
    }
}

// Holds a sample of 44100 values and a two-track arrangement that shows 88200 samples on 400
// pixels, or 220.5 samples a pixel. The tests work out object positions from that scale: 22050
// samples are 100 pixels, 4410 are 20.
class ObjectTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        tone = OpenSample(44100);
        song = OpenArrangement(2);
        ASSERT_NE(tone, nullptr);
        ASSERT_NE(song, nullptr);
        // A sawtooth from -10000 to 9900 with a period of 200 values, shorter than the 220.5
        // values of a pixel, so each column covers a whole period and the wave looks alike along
        // its length.
        Fill(TrackAt(tone, 0), [](int32_t i) { return (i % 200) * 100 - 10000; });
        song->pi_ViewCount = 1;
        song->pi_FirstVisibleTrack = 0;
        // The end is exclusive: 2 shows tracks 0 and 1, and a test that sets it to 1 puts the
        // second track out of sight.
        song->pi_VisibleTrackEnd = 2;
        for (int t = 0; t < 2; ++t) {
            ViewRect& v = TrackAt(song, t)->si_Views[0];
            // The assignment replaces the whole view, so the position follows it. The rows cover
            // 40 to 99 and 110 to 169 and do not touch.
            v = WaveView(0, 88200, 400, 60);
            v.vr_Left = 100;
            v.vr_Top = 40 + 70 * t;
        }
    }
    // Appends an object that plays the tone from its start. It does not sort or check for overlap,
    // so callers add objects of one track in order of start. The track's list owns the entry from
    // here on; a test that takes it out must undo the link, the count and the sample lock itself.
    PlayListEntry* Add(int track, int32_t start, int32_t length) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Sample = LockSample(TrackAt(tone, 0));
        e->ple_Projekt = tone;
        e->ple_Start = start;
        e->ple_End = start + length;
        e->ple_SourceEnd = length;
        SampleInfo* t = TrackAt(song, track);
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        return e;
    }
    ProjektInfo* tone = nullptr;
    ProjektInfo* song = nullptr;
};

TEST_F(ObjectTest, AnUnchangedObjectIsCopiedAndEveryKeyFieldRendersItAgain) {
    PlayListEntry* e = Add(0, 4410, 22050);
    e->ple_Colour = 0x00FFFF;
    // Returns how many objects were rendered by one drawing: 1 when the picture was made anew, 0
    // when the kept one was copied.
    const auto draw = [&] {
        const int64_t before = ObjectRenderCount();
        DrawTrackSection(song, 0, 0, 1, 0);
        return ObjectRenderCount() - before;
    };
    EXPECT_EQ(draw(), 1);
    EXPECT_NE(e->ple_Bitmap, nullptr);
    EXPECT_GT(GetMemTypeCounter(MemObjectBitmap), 0);
    EXPECT_EQ(draw(), 0) << "copied";
    ViewRect& v = TrackAt(song, 0)->si_Views[0];
    // The changes add up, and after each one the second drawing must copy again. The first halves
    // the view's span to 44100, which widens the object from 100 to 200 pixels.
    const std::function<void()> changes[] = {
        [&] { v.vr_End = 44100; },         // width and span
        [&] { v.vr_Height = 50; },         // height
        [&] { e->ple_SourceStart = 100; }, // source start
        [&] { e->ple_FadeIn = 2000; },     // fade-in
        [&] { e->ple_FadeOut = 3000; },    // fade-out
        [&] { MarkAllEntryBitmapsStale(song); },
        [&] { Fill(TrackAt(tone, 0), [](int32_t i) { return i % 50 * 300; }); }, // the values
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        EXPECT_EQ(draw(), 1) << i;
        EXPECT_EQ(draw(), 0) << i;
    }
    // Without contents the picture is the only allocation of a render.
    const uint32_t style = ObjectDisplayOptions[song->pi_ViewMode & 1];
    ObjectDisplayOptions[song->pi_ViewMode & 1] &= ~1u;
    // The failed allocation brings up a message box, so its answer is arranged before the failure
    // is switched on.
    driver.expectMessageBox(platform::IDOK);
    FailAllocationAfter(0);
    // A picture of the same size is drawn again into the memory it has.
    v.vr_Height = 40;
    EXPECT_EQ(draw(), 1);
    EXPECT_EQ(e->ple_Bitmap, nullptr) << "the picture could not be kept";
    FailAllocationAfter(-1);
    EXPECT_EQ(draw(), 1) << "rendered again next time";
    EXPECT_EQ(draw(), 0);
    // The display options are shared by all tests. The checks since the change are of the kind
    // that goes on after a failure, so this line is reached either way.
    ObjectDisplayOptions[song->pi_ViewMode & 1] = style;
}

// A full redraw draws into the picture and the surface the last one left:
// what it shows is what the first drawing showed.
TEST_F(ObjectTest, ARedrawIntoTheKeptPictureShowsTheFirstPicture) {
    PlayListEntry* e = Add(0, 4410, 22050);
    e->ple_Colour = 0x00FFFF;
    Add(0, 40000, 30000)->ple_Colour = 0xFF00FF;
    COffscreenDC first(640, 200);
    DrawTrackSectionCached(first, song, 0, 0, 1);
    const void* kept = e->ple_Bitmap;
    ASSERT_NE(kept, nullptr);
    COffscreenDC again(640, 200);
    // The stale mark asks for new contents and the pending flag for a new surface. The count of 2
    // below is one render for each object on the track.
    MarkAllEntryBitmapsStale(song);
    TrackAt(song, 0)->si_PendingRedraw = 1;
    const int64_t before = ObjectRenderCount();
    DrawTrackSectionCached(again, song, 0, 0, 1);
    EXPECT_EQ(ObjectRenderCount() - before, 2);
    EXPECT_EQ(e->ple_Bitmap, kept) << "drawn into the memory it had";
    EXPECT_TRUE(first.Image() == again.Image());
}

TEST_F(ObjectTest, UncolouredObjectsTakeTheirAutomaticColourOnOwnAndUnownedTracks) {
    gAppState->as_PlayerNumber = 3;
    // The current player is number 3. Objects on an unowned track without saved colours get
    // automatic ones, objects on the player's own track get their saved colours back, and those on
    // another player's track keep what they have.
    const struct {
        int32_t owner;
        uint32_t saved, saved2;
        uint32_t content, box;
    } cases[] = {
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0x6E0000, ColorFromName(tone->pi_Name)},
        {3, 0x123456, 0x654321, 0x123456, 0x654321},
        {5, 0x123456, 0x654321, 0x1F1F1F, 0x7F7F7F},
    };
    for (const auto& c : cases) {
        SampleInfo* track = TrackAt(song, 0);
        track->si_Owner = c.owner;
        PlayListEntry* e = Add(0, 0, 4410);
        e->ple_Colour = 0x1F1F1F;
        e->ple_Colour2 = 0x7F7F7F;
        e->ple_SavedColour = c.saved;
        e->ple_SavedColour2 = c.saved2;
        DrawTrackSection(song, 0, 0, 1, 0);
        EXPECT_EQ(e->ple_Colour, c.content) << c.owner;
        EXPECT_EQ(e->ple_Colour2, c.box) << c.owner;
        // Takes back what adding the object did, so the next case finds an empty track. The lock
        // is released first, because the entry holds the pointer to the sample.
        RemoveNode(&e->ple_Node);
        --track->si_EntryCount;
        UnLockSample(e->ple_Sample);
        FreePlayListEntry(e);
    }
    TrackAt(song, 0)->si_Owner = 0;
    // Each of the first three characters gives one channel, 50 plus its code, from the low byte
    // up. "AB" gives 115 and 116, and the missing third character leaves 50.
    EXPECT_EQ(ColorFromName("AB"), (50u + 'A') | (50u + 'B') << 8 | 50u << 16);
    // 50 + 255 passes a byte and is held at 255. A character read as signed would give 49 instead.
    EXPECT_EQ(ColorFromName("\xff\xff\xff") & 0xFF, 255u) << "clamped";
}

TEST_F(ObjectTest, TheGradientNeedsMoreThanFifteenBitsAndTwentyFourPixels) {
    const int saved = ScreenColourDepth;
    const struct {
        int depth, width;
        // The last two cases sit exactly on the limits: 15 bits and 24 pixels still give a flat
        // box. The first and last rows keep the plain colour in each case, so the middle row is
        // what tells the two apart.
        bool gradient;
    } cases[] = {{32, 100, true}, {15, 100, false}, {32, 24, false}};
    for (const auto& c : cases) {
        ScreenColourDepth = c.depth;
        COffscreenDC dc(120, 80);
        DrawObjectBox(dc, nullptr, {0, 0, c.width, 79}, 0x402010);
        EXPECT_EQ(dc.getPixel(1, 0), 0x402010u) << c.depth;
        EXPECT_EQ(dc.getPixel(1, 79), 0x402010u) << c.depth;
        EXPECT_EQ(dc.getPixel(1, 40) != 0x402010u, c.gradient) << c.depth << " " << c.width;
    }
    ScreenColourDepth = saved;
    COffscreenDC none(50, 50);
    DrawObjectBox(none, nullptr, {0, 0, 40, 40}, 0xFFFFFFFF);
    EXPECT_EQ(Painted(none), 0) << "a box without its fill bit stays unfilled";
}

TEST_F(ObjectTest, TheDiagonalDrawnTwiceRestoresThePicture) {
    PlayListEntry* e = Add(0, 4410, 22050);
    COffscreenDC dc(600, 200);
    DrawObjectBox(dc, nullptr, {0, 0, 600, 200}, 0x336699);
    // A copy of its own is needed, since the drawing below changes the picture it was taken from.
    const platform::Image before = dc.Image().copy();
    const ViewRect& v = TrackAt(song, 0)->si_Views[0];
    XorEntryDiagonal(&dc, song, e, v);
    EXPECT_NE(dc.Image(), before);
    XorEntryDiagonal(&dc, song, e, v);
    EXPECT_EQ(dc.Image(), before);
}

TEST_F(ObjectTest, FramesAndHandlesOnlyOnWideObjectsAndNoFadeOutHandleUnderTheNext) {
    PlayListEntry* wide = Add(0, 0, 22050);
    wide->ple_FadeOut = 4000;
    // It starts at 15000, before the fade-out of the first object begins at 22050 - 4000 = 18050,
    // and so covers the place of that handle. A left edge of -1 means that an object has no such
    // handle.
    PlayListEntry* next = Add(0, 15000, 22050);
    PlayListEntry* narrow = Add(1, 0, 1000); // 4 pixels
    DrawTrackSection(song, 0, 0, 1, 0);
    DrawTrackSection(song, 1, 0, 0, 0);
    EXPECT_EQ(narrow->ple_LeftEdgeRect.left, -1);
    EXPECT_EQ(narrow->ple_VolumeRect.left, -1);
    EXPECT_EQ(next->ple_LeftEdgeRect.left, 0) << "object-local rectangles";
    EXPECT_EQ(next->ple_LeftEdgeRect.top, -12);
    EXPECT_NE(next->ple_FadeOutRect.left, -1);
    EXPECT_EQ(wide->ple_FadeOutRect.left, -1) << "the next object starts before the fade-out";
    next->ple_Start = 30000;
    next->ple_End = 52050;
    // The object was moved by writing its fields directly, so the pictures are marked stale by
    // hand before the handles are looked at again.
    MarkAllEntryBitmapsStale(song);
    DrawTrackSection(song, 0, 0, 1, 0);
    EXPECT_NE(wide->ple_FadeOutRect.left, -1);
    EXPECT_LT(wide->ple_FadeOutRect.top, 0) << "counted from the picture's bottom";
    EXPECT_NE(wide->ple_Bitmaps[kSideStripPiece], nullptr);
}

TEST_F(ObjectTest, TintMathsAndANewTintAfterAColourChange) {
    const struct {
        uint8_t value;
        uint32_t channel;
        uint8_t tinted;
    } cases[] = {{200, 200, 200}, {100, 100, 50}, {255, 255, 255}, {250, 255, 255}, {0, 255, 0}};
    // The cases fit value * channel / 200, held at 255: 100 * 100 / 200 = 50, while 250 * 255 /
    // 200 = 318 becomes 255. A grey of 200 thus takes on the channel unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(TintByte(c.value, c.channel), c.tinted) << int(c.value) << " " << c.channel;
    PlayListEntry* e = Add(0, 0, 22050);
    e->ple_Colour2 = 0x0000C8;
    DrawTrackSection(song, 0, 0, 1, 0);
    ASSERT_NE(e->ple_Bitmaps[kBottomStripPiece], nullptr);
    const platform::Image red = ObjectBitmapImage(e->ple_Bitmaps[kBottomStripPiece]);
    e->ple_Colour2 = 0xC80000;
    // The colour is written directly into the entry, so the flags must ask for the redraw that
    // tints the strips again.
    e->ple_Flags |= PLE_REDRAW | PLE_REDRAW_SECTION;
    DrawTrackSection(song, 0, 0, 1, 0);
    EXPECT_NE(ObjectBitmapImage(e->ple_Bitmaps[kBottomStripPiece]), red);
}

TEST_F(ObjectTest, RowsOutOfSightAreMarkedAndDrawnWhenScrolledIn) {
    PlayListEntry* e = Add(1, 0, 22050);
    DrawTrackSection(song, 1, 0, 0, 0);
    song->pi_VisibleTrackEnd = 1;
    // The request to render meets a row that is not visible. It is turned into a mark on the
    // section, with no rendering, and the picture is made once when the row comes back into sight.
    e->ple_Flags |= PLE_RERENDER;
    const int64_t before = ObjectRenderCount();
    EXPECT_EQ(UpdatePendingEntryBitmaps(song), 2);
    EXPECT_TRUE(e->ple_Flags & PLE_REDRAW_SECTION);
    EXPECT_FALSE(e->ple_Flags & PLE_RERENDER);
    EXPECT_EQ(ObjectRenderCount(), before);
    song->pi_VisibleTrackEnd = 2;
    RedrawChangedTracks(song);
    EXPECT_EQ(ObjectRenderCount(), before + 1);
    EXPECT_FALSE(e->ple_Flags & PLE_REDRAW_SECTION);
}

TEST_F(ObjectTest, TheOverviewIsDrawnAboveAHundredAndTwentyEightValuesPerPixel) {
    SampleInfo* s = TrackAt(tone, 0);
    ASSERT_NE(s->si_Overview, nullptr);
    Fill(s, [](int32_t) { return 0; });
    // The sample and its overview get different values on purpose, so the height of the wave tells
    // which one was drawn. 20000 lies near row 24 and zero near row 54, with 40 between them.
    Fill(s->si_Overview, [](int32_t) { return 20000; });
    const struct {
        int32_t span;
        bool overview;
    } cases[] = {{44100, true}, {20000, false}};
    // 44100 values on 200 pixels are 220 each and take the overview; 20000 are 100 each and take
    // the sample.
    for (const auto& c : cases) {
        COffscreenDC dc(410, 110);
        ViewRect v = WaveView(0, c.span, 200, 100);
        v.vr_Left = 5;
        v.vr_Top = 5;
        DrawObjectContents(dc, tone, s, v, kInk, 0);
        const std::vector<int> rows = Rows(dc, 100, kInk);
        ASSERT_FALSE(rows.empty()) << c.span;
        EXPECT_EQ(rows.front() < 40, c.overview) << c.span;
    }
}

// A synthesizer object's contents are the plug-in's own preview of the
// entry's pattern (the plug-in of the test programs' Synth folder).
TEST_F(ObjectTest, ASynthesizerObjectShowsThePlugInsPreviewOfItsEntry) {
    // The hooks are shared by the process, so the ones in place are kept here and put back at the
    // end.
    const SynthInstanceHooks previous = CurrentSynthInstanceHooks();
    InstallSynthHost();
    const std::string path = platform::ProgramFolder() + "/Synth/Ravlin.syn";
    ProjektInfo* object = CreateSynthObject(path.c_str(), song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
    e->ple_Sample = LockSample(TrackAt(object, 0));
    e->ple_Projekt = object;
    e->ple_End = e->ple_SourceEnd = 88200;
    ASSERT_EQ(OpenSynthInstance(e), 1);
    ASSERT_NE(e->ple_Synth, nullptr);

    ViewRect v = WaveView(0, 88200, 300, 60);
    v.vr_Left = 10;
    v.vr_Top = 20;
    COffscreenDC without(410, 110), with(410, 110);
    const platform::Image blank = without.Image().copy();
    // Without the entry there is no pattern to preview, and the drawing must leave the picture as
    // it was.
    DrawObjectContents(without, object, TrackAt(object, 0), v, kInk, 0);
    EXPECT_EQ(without.Image(), blank);
    DrawObjectContents(with, object, TrackAt(object, 0), v, kInk, 0, e);
    int drawn = 0;
    for (int y = 0; y < 110; ++y) {
        for (int x = 0; x < 410; ++x) {
            if (with.Image().pixel(x, y) != blank.pixel(x, y)) {
                ++drawn;
                // The preview must stay inside the view, columns 10 to 309 and rows 20 to 79.
                EXPECT_TRUE(x >= 10 && x < 310 && y >= 20 && y < 80) << x << "," << y;
            }
        }
    }
    EXPECT_GT(drawn, 0);

    // The entry goes before the project, since it points into the project's track.
    FreePlayListEntry(e);
    DeleteProjekt(object);
    InstallSynthInstanceHooks(previous);
}

TEST_F(ObjectTest, MovedSectionsAloneAreDrawnAgainInTheLookOfTheOpenDialog) {
    // The tone's one row, in a dialog's view.
    tone->pi_FirstVisibleTrack = 0;
    tone->pi_VisibleTrackEnd = 1;
    tone->pi_ViewCount = 1;
    ViewRect& v = TrackAt(tone, 0)->si_Views[0];
    v = WaveView(0, 44100, 300, 60);
    v.vr_Left = 20;
    v.vr_Top = 40;
    // Records the range as drawn. A section counts as moved when its view no longer matches this
    // record, so nothing is drawn until the start changes below.
    RememberDrawnRange(&v);
    // Reads a pixel near the view's top left corner. The tone's wave stays around rows 20 to 40 of
    // the 60, so this place shows the background alone.
    const auto background = [&](COffscreenDC& dc) {
        return dc.getPixel(v.vr_Left + 2, v.vr_Top + 1);
    };
    COffscreenDC untouched(400, 120);
    EXPECT_EQ(RedrawMovedSections(untouched, tone), 0);
    EXPECT_EQ(Painted(untouched), 0);

    const struct {
        void* bpm;
        // A non-null pointer is enough here to stand for an open dialog, and the view's address
        // serves as one.
        uint32_t colour;
    } cases[] = {{nullptr, SectionBackgroundColour()}, {&v, kBpmViewBackground}};
    for (const auto& c : cases) {
        BpmDetectorDialog = c.bpm;
        v.vr_Start += 100; // scrolled
        COffscreenDC dc(400, 120);
        EXPECT_EQ(RedrawMovedSections(dc, tone), 1);
        EXPECT_EQ(background(dc), c.colour);
        COffscreenDC again(400, 120);
        EXPECT_EQ(RedrawMovedSections(again, tone), 0) << "drawn once";
        EXPECT_EQ(Painted(again), 0);
    }
    // The pointer is shared and refers to a view of this test's document, so it must not outlive
    // the test.
    BpmDetectorDialog = nullptr;
}

// A sine made by sox, placed as an object: the picture's columns reach the
// peaks sox's statistics report, to one pixel.
TEST_F(ObjectTest, ASoxSineObjectReachesThePeaksSoxReports) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::string raw = std::string(HDDirectory) + "/sine.raw";
    const std::string format = " -r 44100 -c 1 -b 16 -e signed -t raw ";
    ASSERT_EQ(std::system(("sox -n" + format + raw + " synth 1 sine 220 vol 0.8").c_str()), 0);
    double maxAmp = 0, minAmp = 0;
    {
        // The statistics come on the error stream, hence the redirection into the pipe. The
        // pointer's deleter closes the pipe at the end of the block.
        std::unique_ptr<FILE, int (*)(FILE*)> stat(
            popen(("sox" + format + raw + " -n stat 2>&1").c_str(), "r"), pclose);
        ASSERT_NE(stat, nullptr);
        char line[256];
        while (std::fgets(line, sizeof line, stat.get())) {
            // Both patterns are tried on each line. A line that does not match leaves the
            // amplitudes as they are, and a blank in the pattern accepts any run of spaces.
            std::sscanf(line, "Maximum amplitude: %lf", &maxAmp);
            std::sscanf(line, "Minimum amplitude: %lf", &minAmp);
        }
    }
    ASSERT_GT(maxAmp, 0.5);
    ASSERT_LT(minAmp, -0.5);
    std::vector<int16_t> values(44100);
    {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(raw.c_str(), "rb"), std::fclose);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(values.data(), 2, values.size(), f.get()), values.size());
    }
    Fill(TrackAt(tone, 0), [&](int32_t i) { return values[i]; });
    // The widest case draws from the overview, which still describes the old values until it is
    // updated.
    ASSERT_EQ(UpdateProjektOverviews(tone, 0, 44100), 1);

    PlayListEntry* e = Add(0, 0, 44100);
    e->ple_Volume = 65535; // the level line at the view's top
    // The wave takes the colour that is scanned for and the box a different one, so the frame is
    // not measured as part of the wave.
    e->ple_Colour = kInk;
    e->ple_Colour2 = 0x404040;
    SampleInfo* track = TrackAt(song, 0);
    track->si_TrackFlags &= ~0x2000u;
    ViewRect& v = track->si_Views[0];
    // 110 values a pixel draw the sample, 220 its overview of magnitudes.
    const struct {
        int32_t span;
        int exact;
    } cases[] = {{44100, 1}, {44100, 0}, {88200, 1}};
    for (const auto [span, exact] : cases) {
        v.vr_End = span;
        tone->pi_ViewMode = exact;
        MarkAllEntryBitmapsStale(song);
        COffscreenDC dc(600, 200);
        DrawSectionObjects(dc, song, track, v, 0);
        int top = 200, bottom = -1;
        // The object's edge columns are left out. At a span of 88200 the object ends in the middle
        // of the view, so the limit follows the sample position and not the view's width.
        for (int x = v.vr_Left + 1; x < SampleToPixelX(&v, 44100) - 1; ++x) {
            const std::vector<int> rows = Rows(dc, x, kInk);
            ASSERT_FALSE(rows.empty()) << x << " " << span;
            top = std::min(top, rows.front());
            bottom = std::max(bottom, rows.back());
        }
        // The wave's axis spans the picture less its 10-pixel frame strip;
        // a peak lies in the row that holds its exact height.
        const int height = v.vr_Height - 10;
        // The overview's rectangle lies one pixel higher.
        const double zero = v.vr_Top + 32767.0 * height / 65535 - (span > 44100 ? 1 : 0);
        // An amplitude of 0.8 in 50 rows reaches 20 rows to each side of a zero line near row 65,
        // so the peaks are expected near rows 44 and 84.
        EXPECT_NEAR(top, std::floor(zero - maxAmp * 32768 * height / 65535), 1) << span;
        EXPECT_NEAR(bottom, std::floor(zero - minAmp * 32768 * height / 65535), 1) << span;
    }
}

TEST_F(ObjectTest, ALoopedObjectMarksEachRepetitionWithAnInvertedLine) {
    // Loops of 20 pixels whose wave looks as the plain object's does: only
    // the boundary lines differ.
    PlayListEntry* e = Add(0, 0, 22050);
    e->ple_Colour = kInk;
    e->ple_LoopStart = 0;
    e->ple_LoopEnd = 4410;
    const ViewRect& v = TrackAt(song, 0)->si_Views[0];
    const auto picture = [&](bool looped) {
        e->ple_Flags = (e->ple_Flags & ~PLE_LOOPED) | (looped ? PLE_LOOPED : 0);
        MarkAllEntryBitmapsStale(song);
        COffscreenDC dc(600, 200);
        DrawSectionObjects(dc, song, TrackAt(song, 0), v, 0);
        return dc.Image().copy();
    };
    const platform::Image plain = picture(false), looped = picture(true);
    std::vector<int> marked;
    // Each column is noted once, at its first differing row. The lowest 12 rows are left out so
    // that the frame strip takes no part in the comparison.
    for (int x = v.vr_Left; x < v.vr_Left + 100; ++x)
        for (int y = v.vr_Top; y < v.vr_Top + v.vr_Height - 12; ++y)
            if (plain.pixel(x, y) != looped.pixel(x, y)) {
                marked.push_back(x - v.vr_Left);
                break;
            }
    // Each loop of 4410 samples is 20 pixels wide and its line lies in its last column. The fifth
    // repetition ends with the object itself and gets no line.
    EXPECT_EQ(marked, (std::vector<int>{19, 39, 59, 79}));
}

TEST_F(ObjectTest, FreePlaceForANewObject) {
    Add(0, 0, 10000);
    Add(1, 20000, 10000);
    // An object's end is free: 10000 follows the first object directly. Position 5000 lies inside
    // it and moves to 30000, the end of the last object on either track, not to the gap behind the
    // first object or to the free place on track 1.
    const struct {
        int32_t position, length;
        int32_t track, placed;
    } cases[] = {{10000, 5000, 0, 10000}, {5000, 100, 0, 30000}, {40000, 100, 0, 40000}};
    for (const auto& c : cases) {
        int32_t at = c.position, track = -1;
        FindEntryAtPosition(song, &at, &track, c.length);
        EXPECT_EQ(track, c.track) << c.position;
        EXPECT_EQ(at, c.placed) << c.position;
    }
}

TEST_F(ObjectTest, TheSurfaceAndPictureCountersReturnToZeroAfterClosing) {
    const int32_t pictures = GetMemTypeCounter(MemObjectBitmap);
    PlayListEntry* e = Add(0, 0, 22050);
    DrawTrackSection(song, 0, 0, 1, 0);
    DrawTrackSection(song, 1, 0, 0, 0);
    EXPECT_GT(TrackSurfaceBytes(), 0);
    EXPECT_GT(GetMemTypeCounter(MemObjectBitmap), pictures);
    SampleInfo* track = TrackAt(song, 0);
    // The entry is unlinked and the lock released before it is freed, so that the track's list
    // does not keep a dead node.
    RemoveNode(&e->ple_Node);
    --track->si_EntryCount;
    UnLockSample(e->ple_Sample);
    FreePlayListEntry(e);
    EXPECT_EQ(GetMemTypeCounter(MemObjectBitmap), pictures) << "picture and frame pieces freed";
    // The documents are gone after this, and with them the song and its tracks, so only the global
    // byte counter is read below.
    theApp.DocTemplate()->closeAllDocuments();
    Settle();
    EXPECT_EQ(TrackSurfaceBytes(), 0);
}

class RulerTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        song->pi_SnapOn = 0;
    }
    ProjektInfo* song = nullptr;
};

TEST_F(RulerTest, NiceStepsPerDisplayUnit) {
    const struct {
        int unit;
        // Steps are rounded down to 1, 2 or 5 times a power of ten in the displayed unit. For
        // milliseconds, 15000 samples are 340 ms, which gives 200 ms or 8820 samples. Unit 6
        // leaves the raw step alone. The last case needs more than 32 bits on the way to
        // milliseconds.
        int32_t raw, step;
    } cases[] = {{1, 1, 1},
                 {1, 14999, 10000},
                 {1, 15000, 10000},
                 {1, 20000, 20000},
                 {1, 49999, 20000},
                 {1, 50000, 50000},
                 {1, 99999, 50000},
                 {2, 15000, 8820},
                 {3, 44100, 44100},
                 {5, 30000, 22050},
                 {6, 12345, 12345},
                 {1, 2000000000, 2000000000},
                 {2, 2000000000, 882000000}};
    for (const auto& c : cases) {
        song->pi_TimeFormat = c.unit;
        EXPECT_EQ(NiceRulerStep(song, c.raw), c.step) << c.unit << " " << c.raw;
    }
}

TEST_F(RulerTest, TickPositionsByUnitZoomAndGrid) {
    // At 100 samples a pixel, 150 pixels are 15000 samples, which round down to steps of 10000:
    // ticks at 10000, 20000, 30000 and 40000, none at 0. The label position lies one step further
    // on.
    ViewRect v = WaveView(0, 44100, 441, 50);
    song->pi_TimeFormat = 1;
    std::vector<RulerTick> t = RulerTicks(song, v, 1);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].position, 10000);
    EXPECT_EQ(t[0].labelPosition, 20000);
    EXPECT_TRUE(t[0].major);

    // Milliseconds and time code at 24, 25 and 30 frames: steps of 200 ms.
    for (int unit : {2, 3, 4, 5}) {
        song->pi_TimeFormat = unit;
        t = RulerTicks(song, v, 1);
        ASSERT_GE(t.size(), 2u) << unit;
        EXPECT_EQ(t[0].position, 8820) << unit;
        EXPECT_EQ(t[1].position - t[0].position, 8820) << unit;
    }

    // Hours long: the span times 150 passes 32 bits.
    song->pi_TimeFormat = 1;
    ViewRect hours = WaveView(0, 2000000000, 1000, 50);
    t = RulerTicks(song, hours, 1);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].position, 200000000);
    // The step after the last possible tick would be 2200000000, beyond a signed 32-bit position,
    // so the loop over the ticks must end without computing it in that width.
    EXPECT_LE(t.back().position, 2000000000);

    // Bars: the beat doubles until at most one tick per 3 pixels.
    song->pi_TimeFormat = 6;
    song->pi_Tempo = 120.0;
    song->pi_SamplesPerBeat = 22050;
    song->pi_GridDivisions = 4;
    ViewRect wide = WaveView(0, 44100 * 600, 300, 50);
    t = RulerTicks(song, wide, 1);
    ASSERT_GE(t.size(), 2u);
    EXPECT_LE(t.size(), 101u);
    const int32_t beat = t[1].position - t[0].position;
    // The view has 88200 samples a pixel. Eight beats are 2 pixels and too close, sixteen are 4
    // pixels, so the doubling stops there.
    EXPECT_EQ(beat, 22050 * 16);

    // Grid kinds: grid steps from the offset, majors on the bars.
    for (int kind : {2, 3, 4}) {
        song->pi_SnapOn = 1;
        song->pi_SnapMode = kind;
        song->pi_SamplesPerBeat = 1000;
        song->pi_GridOffset = 100;
        t = RulerTicks(song, WaveView(0, 20000, 400, 50), 1);
        ASSERT_GE(t.size(), 5u) << kind;
        EXPECT_EQ(t[0].position, 100) << kind;
        EXPECT_EQ(t[1].position, 1100) << kind;
        EXPECT_TRUE(t[0].major) << kind;
        EXPECT_FALSE(t[1].major) << kind;
        EXPECT_TRUE(t[4].major) << kind << " bar of 4000 samples";
        // Four steps of 1000 make a bar, so the second bar starts at 4100, counted from the offset
        // of 100. Its label belongs to the middle of the bar, 2000 further on.
        EXPECT_EQ(t[4].labelPosition, 4100 + 2000) << kind;
    }
}

TEST_F(RulerTest, ZoomedInBelowAGridStepTheRulerKeepsLabelledTicksApart) {
    song->pi_SamplesPerBeat = 22050;
    song->pi_GridDivisions = 4;
    const struct {
        const char* what;
        int snap, unit;
    } cases[] = {{"grid steps", 1, 1}, {"bars", 0, 6}};
    for (const auto& c : cases) {
        song->pi_SnapOn = c.snap;
        song->pi_SnapMode = 2;
        song->pi_TimeFormat = c.unit;
        // From a bar and more per view down to a few hundred samples.
        for (int32_t span : {200000, 30000, 5000, 300}) {
            const ViewRect v = WaveView(1000, 1000 + span, 1000, 50);
            std::vector<int> labelled;
            std::set<std::string> labels;
            for (const RulerTick& t : RulerTicks(song, v, 1)) {
                if (!t.major)
                    continue;
                labelled.push_back(SampleToPixelX(&v, t.position));
                char text[64] = "";
                // The tick says which format its label needs. Close ticks would otherwise share
                // one position text, and the set would hold fewer labels than there are ticks.
                if (t.inMs)
                    FormatSampleMs(song, t.position, text);
                else
                    FormatPosition(song, t.position, text, 0);
                labels.insert(text);
            }
            EXPECT_EQ(labels.size(), labelled.size())
                << c.what << " " << span << ": no label twice";
            ASSERT_GE(labelled.size(), 2u) << c.what << " " << span;
            for (size_t i = 1; i < labelled.size(); ++i)
                EXPECT_GE(labelled[i] - labelled[i - 1], 50) << c.what << " " << span;
        }
    }
}

TEST_F(RulerTest, LabelsThatOverlapOrDoNotFitAreLeftOutAndMoveTheSpacing) {
    song->pi_TimeFormat = 1;
    ViewRect v = WaveView(0, 40000, 400, 50);
    v.vr_Left = 100;
    v.vr_Top = 60;
    COffscreenDC dc(600, 140);
    // Whether anything was drawn into the label band above the view.
    const auto bandChanged = [&](const platform::Image& before) {
        // The band ends 4 rows above the view, which keeps the part next to the view out of the
        // comparison.
        for (int y = v.vr_Top - 30; y < v.vr_Top - 4; ++y)
            for (int x = 0; x < 600; ++x)
                if (dc.Image().pixel(x, y) != before.pixel(x, y))
                    return true;
        return false;
    };
    const auto at = [&](int32_t position) { return SampleToPixelX(&v, position); };
    // The cases build on each other: the picture and the spacing carry over from one to the next,
    // so their order matters. At 100 samples a pixel, 1000 and 1500 are 5 pixels apart, well
    // inside the 19 that the first one claims.
    const struct {
        const char* what;
        int32_t position;
        bool labelled;
        int spacingAfter; // -1: past the label's end plus 19
    } cases[] = {
        // Too near the left edge for its hole: no label, but the spacing moves by 19.
        {"hole does not fit", 1000, false, at(1000) + 19},
        {"inside the spacing left by it", 1500, false, at(1000) + 19},
        {"room again", 20000, true, -1},
        {"overlapping the label before", 20500, false, 0},
    };
    int spacing = 0;
    for (const auto& c : cases) {
        const platform::Image before = dc.Image().copy();
        const int previous = spacing;
        DrawRulerTick(dc, song, v, RulerTick{c.position, c.position, true}, 1, 0, spacing);
        EXPECT_EQ(bandChanged(before), c.labelled) << c.what;
        if (c.spacingAfter > 0)
            EXPECT_EQ(spacing, c.spacingAfter) << c.what;
        else if (c.spacingAfter < 0)
            EXPECT_GT(spacing, at(c.position) + 19) << c.what;
        else
            EXPECT_EQ(spacing, previous) << c.what;
    }
}

// A label drawn again over the pixels of an earlier drawing is that
// drawing; over other pixels it is drawn over those.
TEST_F(RulerTest, ALabelDrawnAgainLooksAsItsFirstDrawing) {
    song->pi_TimeFormat = 1;
    ViewRect v = WaveView(0, 40000, 400, 50);
    v.vr_Left = 100;
    v.vr_Top = 60;
    const auto label = [&](uint32_t background) {
        COffscreenDC dc(600, 140);
        dc.Image().fill(background);
        int spacing = 0;
        DrawRulerTick(dc, song, v, RulerTick{20000, 20000, true}, 1, 0x80, spacing);
        return std::pair(dc.Image().copy(), spacing);
    };
    const auto first = label(0xFF336699);
    const auto other = label(0xFF996633);
    // The first background comes back after a different one, so the drawing kept for it must still
    // fit and must not have been replaced by the label over the other colour.
    const auto again = label(0xFF336699);
    EXPECT_FALSE(first.first == other.first);
    EXPECT_TRUE(again.first == first.first);
    EXPECT_EQ(again.second, first.second);
    // Counts pixels of the first background in the second picture. Any found would have been
    // carried over together with a kept label.
    int firstBackground = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 600; ++x)
            firstBackground += other.first.pixel(x, y) == 0xFF336699;
    EXPECT_EQ(firstBackground, 0);
}

// The lines a ruler without labels draws are those its ticks draw one by
// one, by grid, beats or time, whatever the pen.
TEST_F(RulerTest, TheLinesOfARulerWithoutLabelsAreThoseOfItsTicks) {
    const struct {
        int32_t snapOn, snapMode, timeFormat, last;
        int penStyle;
    } cases[] = {
        {0, 0, 6, 10000000, platform::PS_SOLID},
        {1, 3, 6, 400000, platform::PS_SOLID},
        {0, 0, 1, 40000, platform::PS_SOLID},
        {0, 0, 6, 10000000, platform::PS_DOT},
    };
    const int32_t style = RulerPenStyle;
    for (const auto& c : cases) {
        song->pi_SnapOn = c.snapOn;
        song->pi_SnapMode = c.snapMode;
        song->pi_TimeFormat = c.timeFormat;
        RulerPenStyle = c.penStyle;
        ViewRect v = WaveView(0, c.last, 900, 50);
        v.vr_Left = 30;
        v.vr_Top = 20;
        COffscreenDC all(1000, 100), one(1000, 100);
        DrawRuler(all, song, v, 1, 0, 0);
        // Single ticks are drawn with whatever pen is selected, so the ruler's own style and
        // colour are chosen here to make the two pictures comparable.
        one.selectPen({RulerPenStyle, 1, RulerTickColour()});
        int spacing = v.vr_Left;
        for (const RulerTick& t : RulerTicks(song, v, 1))
            DrawRulerTick(one, song, v, t, 0, 0, spacing);
        EXPECT_GT(Painted(all), 0) << c.timeFormat << " " << c.last;
        EXPECT_TRUE(all.Image() == one.Image()) << c.timeFormat << " " << c.last;
    }
    RulerPenStyle = style;
}

TEST_F(RulerTest, ACursorOnTheViewsLastSampleIsDrawnOneSampleLaterIsNot) {
    song->pi_ViewCount = 1;
    song->pi_FirstVisibleTrack = 0;
    ViewRect& v = TrackAt(song, 0)->si_Views[0];
    v = WaveView(0, 22050, 400, 50);
    v.vr_Left = 100;
    v.vr_Top = 80;
    const auto strip = [&] {
        COffscreenDC dc(600, 140);
        DrawCursorMarksInDC(dc, song);
        return dc.Image().copy();
    };
    // The picture without cursors is the base for comparison: a cursor counts as drawn when the
    // strip differs from it.
    const platform::Image empty = strip();
    const struct {
        int32_t position;
        bool drawn;
    } cases[] = {{22050, true}, {22051, false}, {0, true}};
    for (const auto& c : cases) {
        PlayListEntry* cursor = NewCursorEntry(song, {c.position, "3"});
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(strip() != empty, c.drawn) << c.position;
        RemoveNode(&cursor->ple_Node);
        // The count is kept apart from the list and is lowered by hand, so the next case starts
        // without cursors.
        --song->pi_CursorCount;
        FreePlayListEntry(cursor);
    }
}

} // namespace

#include "arranger/model/project/document/object_dialogs.h"
#include "arranger/model/project/document/ranges_cursors.h"

namespace {

// The shade expected inside a marked range: each channel is cut to two thirds by itself, rounded
// down, so 64 becomes 42. The tests compare for equality, so the rounding has to match the
// drawing's.
platform::ColorRef Shaded(platform::ColorRef c) {
    return platform::Rgb(platform::RedOf(c) * 2 / 3, platform::GreenOf(c) * 2 / 3,
                         platform::BlueOf(c) * 2 / 3);
}

// The window's pixels of one row of a view, at the given positions.
std::vector<platform::ColorRef> RowAt(ProjektInfo* p, const ViewRect& v, int y,
                                      std::initializer_list<int32_t> positions) {
    std::vector<platform::ColorRef> out;
    auto dc = ProjectWindowDC(p);
    // The result has one colour for each position in the order given, with 0 in place of a pixel
    // when there is no window to read from.
    for (int32_t at : positions)
        out.push_back(dc ? dc->getPixel(SampleToPixelX(&v, at), y) : 0);
    return out;
}

TEST_F(ObjectTest, TheMarkedRangeIsShadedFromTheFirstDrawingAndFollowsEveryChange) {
    PlayListEntry* e = Add(0, 0, 88200);
    e->ple_Colour = 0x203040;
    e->ple_Colour2 = 0x40A0E0;
    const ViewRect& v = TrackAt(song, 0)->si_Views[0];
    MarkedRange range = song->pi_MarkedRange;
    range.mr_Start = 8820;
    range.mr_End = 17640;
    // The range is set directly in the document before anything is drawn, so the shading must come
    // from the first drawing itself and not from a change of range.
    song->pi_MarkedRange = range;
    RedrawArrangement(song);
    // Above the object's box the row's own colour, one value everywhere.
    const int y = v.vr_Top + 2;
    const auto first = RowAt(song, v, y, {4410, 13230, 22050});
    EXPECT_EQ(first[1], Shaded(first[0])) << "inside the range, from the first drawing";
    EXPECT_EQ(first[2], first[0]);
    EXPECT_NE(first[1], platform::Rgb(255, 255, 255) ^ first[0]) << "not inverted";

    struct Move {
        int32_t start, end;
    };
    // The three moves are a range around 22050, the same one with its ends swapped, and an empty
    // one. The swapped range must shade the same samples, the empty one none. 13230 was inside the
    // first range and must have its plain colour again.
    for (const Move& m : {Move{19845, 24255}, Move{24255, 19845}, Move{15000, 15000}}) {
        MarkedRange next = song->pi_MarkedRange;
        next.mr_Start = m.start;
        next.mr_End = m.end;
        SetMarkedRange(song, &song->pi_MarkedRange, &next);
        const auto now = RowAt(song, v, y, {4410, 13230, 22050});
        EXPECT_EQ(now[1], now[0]) << m.start << " the old range leaves no trace";
        EXPECT_EQ(now[2], m.start == m.end ? now[0] : Shaded(now[0])) << m.start;
    }
}

TEST_F(ObjectTest, RepeatedCopiesShowTheColoursOfTheirSource) {
    PlayListEntry* e = Add(0, 0, 8820);
    e->ple_Colour = 0x203040;
    e->ple_Colour2 = 0x40A0E0;
    // The object must be selected, as the repetition works on selected objects.
    e->ple_Flags |= PLE_SELECTED;
    MarkedRange range = song->pi_MarkedRange;
    range.mr_Start = 0;
    range.mr_End = 8820;
    song->pi_MarkedRange = range;
    RedrawArrangement(song);
    ASSERT_EQ(RepeatSelectedObjects(song, GetRepeatSpan(song), 8820, 2), 1);
    std::vector<PlayListEntry*> copies;
    for (PlayListEntry* c : Entries(TrackAt(song, 0)))
        copies.push_back(c);
    // The source and its two copies.
    ASSERT_EQ(copies.size(), 3u);
    for (PlayListEntry* c : copies) {
        EXPECT_EQ(c->ple_Colour, 0x203040u) << c->ple_Start;
        EXPECT_EQ(c->ple_Colour2, 0x40A0E0u) << c->ple_Start;
    }
    // Drawn with the marked range still over the source: the source is its
    // copies' colour shaded, not another colour.
    const ViewRect& v = TrackAt(song, 0)->si_Views[0];
    // This row lies below the wave and above the frame strip at the bottom, so it shows the
    // object's box alone. The positions are 1000 samples into each object.
    const int y = v.vr_Top + v.vr_Height - 14;
    const auto seen = RowAt(song, v, y, {1000, 8820 + 1000, 17640 + 1000});
    EXPECT_EQ(seen[2], seen[1]);
    EXPECT_EQ(seen[0], Shaded(seen[1]));
}

} // namespace
