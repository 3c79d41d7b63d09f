/*
 * Runs the sample edits on freshly created projects and compares the resulting values, marks, undo
 * state and progress display with expected ones. Short inputs are checked against a golden table,
 * longer noise against reference versions of the reverb and filter written out here, and wave
 * files with the help of the sox tool. The golden and noise rows run twice, once with the samples
 * in RAM and once on disk. A typical test creates the project, writes values through a VPointer,
 * calls the edit and reads the track back; wave files are flushed before anything else reads them.
 */
#include "arranger/model/edit/sample_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/testing/wave_data.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

using Values = std::vector<int32_t>;

struct EditCase {
    const char* name;
    int32_t bits;
    // A stereo track holds left and right values in turn, while the marks count frames.
    bool stereo;
    std::vector<Values> in; // per track
    // The end is excluded: InvertEightBits marks 0 to 2 and leaves its third value alone.
    // DistortFully and NormaliseDoubles mark 0 to 0 and still expect the change across the whole
    // sample.
    int32_t markStart;
    int32_t markEnd;
    std::function<void(ProjektInfo*)> edit;
    std::vector<Values> out; // the first values of each track afterwards
    // Rate changes move the marks along with the sound: HalveTheRate takes 3 and 7 to 1 and 3,
    // DoubleTheRate takes 1 to 2.
    int32_t wantStart = -1;  // the marked range afterwards, when not -1
    int32_t wantEnd = -1;
    // Whether the edit must leave an undo clip. Normalising silence and moving the marks change no
    // samples and expect none.
    bool undoClip = true;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

Values Echoed() {
    Values v(400, 0);
    v[0] = 1000;
    return v;
}

// Most results can be worked out by hand. Full distortion takes 16384, half of full scale, to the
// root of one half, 23170; at 10 percent it goes a tenth of the way, to 17062. Normalising brings
// the largest magnitude to 32512 or, with 8 bits, 127, so -64 becomes -127 and 32 becomes 63.
// Halving the volume rounds down, so -1 stays -1. Halving the rate averages pairs, 5 and 8 giving
// 6. Doubling it puts before each frame the mean with its predecessor, so -6 after 4 becomes -1,
// -6.
const EditCase kCases[] = {
    {"DistortFully",
     16,
     false,
     {{16384, -32768, 0}},
     0,
     0,
     [](ProjektInfo* p) { DistortSample(p, 100); },
     {{23170, -32768, 0}}},
    {"DistortLightly",
     16,
     false,
     {{16384}},
     0,
     0,
     [](ProjektInfo* p) { DistortSample(p, 10); },
     {{17062}}},
    {"DistortEightBits",
     8,
     false,
     {{64, -128}},
     0,
     0,
     [](ProjektInfo* p) { DistortSample(p, 100); },
     {{90, -128}}},
    {"NormaliseDoubles", 16, false, {{16256, -100, 7}}, 0, 0, NormalizeSample, {{32512, -200, 14}}},
    {"NormaliseEightBits", 8, false, {{-64, 32}}, 0, 0, NormalizeSample, {{-127, 63}}},
    {"NormaliseLeavesSilence",
     16,
     false,
     {{0, 0, 0}},
     0,
     0,
     NormalizeSample,
     {{0, 0, 0}},
     -1,
     -1,
     false},
    {"HalveTheVolume",
     16,
     false,
     {{-1, 3, -32768}},
     0,
     0,
     [](ProjektInfo* p) { ScaleVolume(p, -1); },
     {{-1, 1, -16384}}},
    {"DoubleTheVolume",
     16,
     false,
     {{20000, -20000, 5}},
     0,
     0,
     [](ProjektInfo* p) { ScaleVolume(p, 1); },
     {{32767, -32768, 10}}},
    {"Surround",
     16,
     false,
     {{100, -32768}, {301, -32768}},
     0,
     0,
     SurroundSample,
     {{200, -32768}, {-200, 32767}}},
    {"InvertEightBits", 8, false, {{-128, 5, 9}}, 0, 2, InvertSample, {{127, -5, 9}}},
    {"ReverseStereoFrames",
     16,
     true,
     {{1, 2, 3, 4, 5, 6}},
     0,
     3,
     ReverseSample,
     {{5, 6, 3, 4, 1, 2}}},
    {"HalveTheRate",
     16,
     false,
     {{1, 3, 5, 8, 0, 0, 0, 0}},
     3,
     7,
     HalveSampleRate,
     {{2, 6, 0, 0}},
     1,
     3},
    {"DoubleTheRate",
     16,
     false,
     {{2, 4, -6}},
     0,
     1,
     DoubleSampleRate,
     {{2, 2, 3, 4, -1, -6}},
     0,
     2},
    {"DoubleStereo",
     16,
     true,
     {{2, -2, 4, -4}},
     0,
     0,
     DoubleSampleRate,
     {{2, -2, 2, -2, 3, -3, 4, -4}}},
    {"Echo", 16, false, {Echoed()}, 0, 0, [](ProjektInfo* p) { EchoSample(p, 4, 70); }, {[] {
         // A single impulse makes the echoes visible: each comes 100 values after the last at 70
         // percent of it, 1000, 700, 490, 343.
         Values v = Echoed();
         v[100] = 700;
         v[200] = 490;
         v[300] = 343;
         return v;
     }()}},
    {"SnapEndRightStopsAtTheFirstNegative",
     16,
     false,
     {{5, 3, 0, 2, -4, 1}},
     0,
     0,
     [](ProjektInfo* p) { SnapRangeToZeroCrossing(p, 0); },
     {{5, 3, 0, 2, -4, 1}},
     0,
     4,
     false},
    {"SnapStartRightFromZero",
     16,
     false,
     {{0, 0, 7, 1, -1}},
     0,
     4,
     [](ProjektInfo* p) { SnapRangeToZeroCrossing(p, 1); },
     {{0, 0, 7, 1, -1}},
     2,
     4,
     false},
    {"SnapEndLeft",
     16,
     false,
     {{-3, -2, 4, 5, 6, 7}},
     0,
     5,
     [](ProjektInfo* p) { SnapRangeToZeroCrossing(p, 2); },
     {{-3, -2, 4, 5, 6, 7}},
     0,
     2,
     false},
};

class SampleEdits : public ProjectFileTest,
                    public ::testing::WithParamInterface<std::tuple<EditCase, bool>> {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // With both switches on, the RAM and the disk variant of a row can share one undoClip
        // expectation.
        UndoSwitches = UNDO_RAM_SAMPLES | UNDO_DISK_SAMPLES;
    }

    ProjektInfo* Project(const EditCase& c, bool disk) {
        NewProjektParams r = PhysicalRecord(
            "Edit", (disk ? MEM_DISK : MEM_RAM) | (c.stereo ? SI_STEREO : 0u),
            static_cast<int32_t>(c.in[0].size()), static_cast<int32_t>(c.in.size()), HDDirectory);
        r.np_Bits = c.bits;
        ProjektInfo* p = CreateProjekt(&r);
        if (p == nullptr)
            return nullptr;
        for (size_t t = 0; t < c.in.size(); ++t)
            Write(TrackAt(p, static_cast<int32_t>(t)), c.in[t]);
        p->pi_MarkedRange.mr_Start = c.markStart;
        p->pi_MarkedRange.mr_End = c.markEnd;
        return p;
    }

public:
    // Static and public because the noise and progress tests use it from other fixtures. The loop
    // runs through all of v whatever the track's length, so the track must be created large
    // enough.
    static void Write(SampleInfo* t, const Values& v) {
        VPointer* w = CreateVPointer(t, 0, VP_WRITE, t->si_BytesPerValue, __FILE__, __LINE__);
        for (int32_t x : v) {
            if (t->si_BytesPerValue == 1)
                SetCurrentByte(w, static_cast<int8_t>(x));
            else
                SetCurrentShort(w, static_cast<int16_t>(x));
            StepOn(w);
        }
        FreeVPointer(w, __FILE__, __LINE__);
    }

    // A track shorter than n yields a shorter vector, which then fails the comparison instead of
    // being read past its end.
    static Values Read(SampleInfo* t, size_t n) {
        Values out;
        VPointer* w = CreateVPointer(t, 0, VP_READ, t->si_BytesPerValue, __FILE__, __LINE__);
        for (size_t i = 0; i < n && i < static_cast<size_t>(t->si_Length); ++i) {
            out.push_back(t->si_BytesPerValue == 1 ? CurrentByte(w) : CurrentShort(w));
            StepOn(w);
        }
        FreeVPointer(w, __FILE__, __LINE__);
        return out;
    }
};

TEST_P(SampleEdits, GiveTheirGoldenValues) {
    const auto& [c, disk] = GetParam();
    ProjektInfo* p = Project(c, disk);
    ASSERT_NE(p, nullptr);
    const int32_t changes = p->pi_Changes;
    c.edit(p);
    for (size_t t = 0; t < c.out.size(); ++t)
        EXPECT_EQ(Read(TrackAt(p, static_cast<int32_t>(t)), c.out[t].size()), c.out[t])
            << "track " << t;
    if (c.wantStart >= 0) {
        EXPECT_EQ(p->pi_MarkedRange.mr_Start, c.wantStart);
        EXPECT_EQ(p->pi_MarkedRange.mr_End, c.wantEnd);
    }
    EXPECT_EQ(FindUndoClipProjekt() != nullptr, c.undoClip);
    if (c.undoClip) {
        // In RAM the change counter must rise. On disk the added 1 also accepts an unchanged
        // counter, as 5 + 1 > 5, but not one that fell.
        EXPECT_GT(p->pi_Changes + (disk ? 1 : 0), changes) << "the edit counts";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SampleEdits,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             // googletest wants these names unique and made of letters, digits or
                             // underscores, so EchoRam and EchoHd work but a row name with a space
                             // would not.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Hd" : "Ram");
                         });

using WaveEdits = SampleEdits;

// An HD project whose one track is a WAVE file of a decaying sine with one
// peak of 16256, which the normaliser's gain maps exactly.
ProjektInfo* WaveProject(const char* folder, int32_t frames) {
    NewProjektParams r = PhysicalRecord("Wave", MEM_DISK | SI_WAVE, frames, 1, folder);
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr)
        return nullptr;
    VPointer* w = CreateShortPointer(FirstTrack(p), 0, VP_WRITE, __FILE__, __LINE__);
    for (int32_t f = 0; f < frames; ++f) {
        // One period is 100 frames and the sine stays within 16000, so frame 10 alone sets the
        // peak, and doubling it gives 32512 without rounding.
        SetCurrentShort(w, f == 10
                               ? 16256
                               : static_cast<int16_t>(16000.0 * std::exp(-f / 20000.0) *
                                                      std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
        StepOn(w);
    }
    FreeVPointer(w, __FILE__, __LINE__);
    // The caller may copy the file next, so the samples have to be on disk by now.
    FlushPhysicalProject(p);
    return p;
}

TEST_F(WaveEdits, ReversingAProjectEqualsTheToolsReverse) {
    ProjektInfo* p = WaveProject(HDDirectory, 70001);
    ASSERT_NE(p, nullptr);
    const std::string track = FirstTrack(p)->si_Extension->sx_FileName;
    const std::string in = Path("in.wav"), out = Path("out.wav");
    std::filesystem::copy_file(track, in);
    CommandOutput("sox '" + in + "' '" + out + "' reverse");
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = p->pi_Size;
    ReverseSample(p);
    ASSERT_EQ(FlushPhysicalProject(p), 1);
    const std::vector<int16_t> want = ReadWaveData(out);
    ASSERT_EQ(want.size(), 70001u);
    EXPECT_TRUE(ReadWaveData(track) == want);
}

TEST_F(WaveEdits, NormalisingBringsThePeakJustBelowFullScale) {
    ProjektInfo* p = WaveProject(HDDirectory, 50000);
    ASSERT_NE(p, nullptr);
    NormalizeSample(p);
    ASSERT_EQ(FlushPhysicalProject(p), 1);
    const std::string stats = CommandOutput(
        "sox '" + std::string(FirstTrack(p)->si_Extension->sx_FileName) + "' -n stats");
    // 32512 / 32768 is 0.992, or -0.068 dB, which the tool prints with two decimals.
    EXPECT_DOUBLE_EQ(LabelledNumber(stats, "Pk lev dB"), -0.07) << stats;
}

TEST(ReverbTaps, ShortPresetAtCdRate) {
    // At 44100 Hz the first delay is 50 ms, 2205 values. The next is half of that times 1.5,
    // 1653.75 cut to 1653, and the gains are 60 percent of 30000, -25000 and so on.
    const ReverbTaps taps = ComputeReverbTaps(44100, 1, 0);
    EXPECT_EQ(std::vector<int32_t>(taps.delay, taps.delay + 5),
              (std::vector<int32_t>{2205, 1653, 2094, 2646, 3638}));
    EXPECT_EQ(std::vector<int32_t>(taps.gain, taps.gain + 5),
              (std::vector<int32_t>{18000, -15000, 9600, -5400, 4200}));
}

TEST(ReverbTaps, LieAsLateInTimeOnStereoAsOnMono) {
    for (int32_t preset = 0; preset < 3; ++preset) {
        const ReverbTaps mono = ComputeReverbTaps(44100, 1, preset);
        const ReverbTaps stereo = ComputeReverbTaps(44100, 2, preset);
        for (int k = 0; k < 5; ++k) {
            // Stereo delays count interleaved values, so twice the number is the same time and a
            // left value feeds only left ones. The cut to whole numbers comes before doubling:
            // 3306, not 3307.
            EXPECT_EQ(stereo.delay[k], 2 * mono.delay[k]) << "preset " << preset << " tap " << k;
            EXPECT_EQ(stereo.gain[k], mono.gain[k]);
        }
    }
}

// Reverb and filter output against a value-by-value computation written
// straight from their formulas, on tracks long enough for several runs.
struct Processing {
    const char* name;
    int32_t bits;
    bool stereo;
    int32_t amplitude; // of the noise the track holds
    bool reverb;       // else the filter
    int32_t preset;
};

void PrintTo(const Processing& c, std::ostream* os) {
    *os << c.name;
}

constexpr int32_t kRate = 8000;
// Even, so stereo gets 15000 whole frames, and long enough for the latest reverb tap, about 15840
// values on in stereo with preset 2.
constexpr int32_t kValues = 30000;

Values Noise(int32_t amplitude, int32_t bits) {
    Values v(kValues);
    uint32_t x = 12345;
    const int32_t limit = bits == 8 ? 127 : 32767;
    for (int32_t& s : v) {
        x = x * 1103515245u + 12345u;
        // The remainder lies from 0 to twice the amplitude, so subtracting the amplitude centres
        // it on 0. The fixed seed gives the same noise on every run.
        s = std::clamp(static_cast<int32_t>((x >> 8) % (2 * amplitude + 1)) - amplitude, -limit - 1,
                       limit);
    }
    return v;
}

Values ReferenceReverb(Values v, int32_t channels, int32_t preset) {
    const int32_t decay[3] = {60, 70, 80}, preDelay[3] = {50, 100, 150}, spread[3] = {50, 150, 200};
    const double spacing[4] = {1.5, 1.9, 2.4, 3.3};
    const int32_t gains[5] = {30000, -25000, 16000, -9000, 7000};
    const int64_t a = int64_t{kRate} * preDelay[preset] / 1000;
    int64_t delay[5] = {a * channels};
    for (int k = 0; k < 4; ++k)
        delay[k + 1] = channels * static_cast<int64_t>(a * spread[preset] * spacing[k] / 100);
    // The last 10 values neither send nor receive an echo.
    const int64_t end = static_cast<int64_t>(v.size()) - 10;
    // Works in place, so a value that already received echoes sends them on. Each tap is clamped
    // as it is added, hence once something clips, the order of both loops shapes the result.
    for (int64_t n = 0; n < end; ++n)
        for (int k = 0; k < 5; ++k)
            if (n + delay[k] < end) {
                int32_t& y = v[static_cast<size_t>(n + delay[k])];
                // With preset 0 the first gain is 18000, so 2000 adds 549 and, because the shift
                // rounds down, -2000 adds -550.
                y = static_cast<int32_t>(std::clamp<int64_t>(
                    y + ((int64_t{v[static_cast<size_t>(n)]} * (gains[k] * decay[preset] / 100)) >>
                         16),
                    -32768, 32767));
            }
    return v;
}

Values ReferenceFilter(Values v, int32_t channels, int32_t bits, int32_t preset) {
    const double centre[3] = {300, 1500, 10000}, bandwidth[3] = {300, 500, 2000},
                 gain[3] = {0.2, 0.5, 1.7};
    const double pi = 3.141592654;
    const double c3 = std::exp(-2 * pi * bandwidth[preset] / kRate);
    const double c2 = std::cos(2 * pi * centre[preset] / kRate) * (-4 * c3) / (c3 + 1);
    const double c1 = std::sqrt(((c3 + 1) * (c3 + 1) - c2 * c2) * (1 - c3) / (c3 + 1));
    double y1[2] = {}, y2[2] = {};
    const double lo = bits == 8 ? -128 : -32768, hi = bits == 8 ? 127 : 32767;
    for (size_t i = 0; i < v.size(); ++i) {
        // Interleaved channels each keep their own history; sharing it would mix left into right.
        const size_t c = channels == 2 ? i % 2 : 0;
        double y = c1 * v[i] - c2 * y1[c] - c3 * y2[c];
        // Stops a fading tail at zero before it reaches the tiny numbers that a double holds only
        // with reduced precision.
        if (std::fabs(y) < 1e-200)
            y = 0;
        y2[c] = y1[c];
        // The history keeps the value before gain and clamping, so clipping the output does not
        // feed back.
        y1[c] = y;
        v[i] = static_cast<int32_t>(std::clamp(std::trunc(y * gain[preset]), lo, hi));
    }
    return v;
}

// The test demands that 16-bit rows reach full scale exactly when the amplitude is 30000 or more,
// so a new row has to keep to that.
const Processing kProcessing[] = {
    {"ReverbMonoQuiet", 16, false, 2000, true, 0},
    {"ReverbMonoClipping", 16, false, 30000, true, 2},
    {"ReverbStereoQuiet", 16, true, 2000, true, 1},
    {"ReverbStereoClipping", 16, true, 30000, true, 2},
    {"ReverbLeavesEightBits", 8, false, 100, true, 0},
    {"FilterMonoLow", 16, false, 20000, false, 0},
    {"FilterStereoMid", 16, true, 20000, false, 1},
    {"FilterEightBitsHigh", 8, false, 120, false, 2},
    {"FilterClippingHigh", 16, true, 32767, false, 2},
};

class ProcessedOutput : public ProjectFileTest,
                        public ::testing::WithParamInterface<std::tuple<Processing, bool>> {};

TEST_P(ProcessedOutput, MatchesTheFormulas) {
    const auto& [c, disk] = GetParam();
    const int32_t channels = c.stereo ? 2 : 1;
    NewProjektParams r =
        PhysicalRecord("Kernel", (disk ? MEM_DISK : MEM_RAM) | (c.stereo ? SI_STEREO : 0u),
                       kValues / channels, 1, HDDirectory, kRate);
    r.np_Bits = c.bits;
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    const Values in = Noise(c.amplitude, c.bits);
    SampleEdits::Write(FirstTrack(p), in);
    Values want;
    if (c.reverb) {
        ReverbSample(p, c.preset);
        want = c.bits == 8 ? in : ReferenceReverb(in, channels, c.preset);
    } else {
        FilterSample(p, c.preset);
        want = ReferenceFilter(in, channels, c.bits, c.preset);
    }
    // Without these checks a row could pass although nothing was changed or clipped.
    if (c.bits == 16) {
        ASSERT_NE(want, in) << "the case processes something";
        const bool clips = std::any_of(want.begin(), want.end(),
                                       [](int32_t v) { return v == 32767 || v == -32768; });
        ASSERT_EQ(clips, c.amplitude >= 30000) << "the case clips as its name says";
    }
    const Values got = SampleEdits::Read(FirstTrack(p), in.size());
    ASSERT_EQ(got.size(), want.size());
    size_t firstDiff = 0;
    while (firstDiff < got.size() && got[firstDiff] == want[firstDiff])
        ++firstDiff;
    EXPECT_EQ(firstDiff, got.size()) << "first difference at value " << firstDiff;
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessedOutput,
                         ::testing::Combine(::testing::ValuesIn(kProcessing), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Hd" : "Ram");
                         });

TEST(Resonator, LowPresetCoefficients) {
    FilterState s{};
    // A value left in the history shows that the reset further down really clears it.
    s.fs_Y1 = 3.0;
    InitResonatorCoeffs(&s, 44100, 300, 300);
    // Uses the same shortened pi as the reference filter. EXPECT_DOUBLE_EQ allows a difference of
    // only 4 units in the last place, so M_PI would not match.
    const double c3 = std::exp(-2.0 * 3.141592654 * 300 / 44100);
    EXPECT_DOUBLE_EQ(s.fs_B2, c3);
    EXPECT_DOUBLE_EQ(s.fs_B1, std::cos(2.0 * 3.141592654 * 300 / 44100) * (-4.0 * c3) / (c3 + 1));
    EXPECT_DOUBLE_EQ(s.fs_A0,
                     std::sqrt(((c3 + 1) * (c3 + 1) - s.fs_B1 * s.fs_B1) * (1 - c3) / (c3 + 1)));
    ResetFilterState(&s);
    EXPECT_EQ(s.fs_Y1, 0.0);
}

} // namespace

// Each kernel shows its text with the track among the tracks and moves its
// bar; the display is cleared when the edit ends.
struct ProgressCase {
    const char* name;
    std::function<void(ProjektInfo*)> edit;
    std::vector<uint32_t> texts; // shown for each of the two tracks
    bool overviews = false;      // rebuilt afterwards, with their own text
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

const ProgressCase kProgressCases[] = {
    {"Distort", [](ProjektInfo* p) { DistortSample(p, 30); }, {1904}},
    {"Normalise", NormalizeSample, {1905, 1906}},
    {"Volume", [](ProjektInfo* p) { ScaleVolume(p, -1); }, {1907}},
    {"Invert", InvertSample, {1908}},
    {"Reverse", ReverseSample, {1909}},
    {"HalveRate", HalveSampleRate, {1910}},
    {"DoubleRate", DoubleSampleRate, {1911}},
    {"Echo", [](ProjektInfo* p) { EchoSample(p, 4, 70); }, {1912}, true},
    {"Reverb", [](ProjektInfo* p) { ReverbSample(p, 0); }, {1892}, true},
    {"Filter", [](ProjektInfo* p) { FilterSample(p, 1); }, {1893}, true},
};

class EditProgress : public ProjectFileTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(EditProgress, ShowsEachTrackAmongTheTracks) {
    const ProgressCase& c = GetParam();
    NewProjektParams r = PhysicalRecord("Busy", MEM_DISK, kValues, 2, HDDirectory, kRate);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    // Noise rather than silence, on which normalising changes nothing.
    for (int32_t t = 0; t < 2; ++t)
        SampleEdits::Write(TrackAt(p, t), Noise(8000, 16));
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = kValues;
    // Created only now, so the calls made while building the project are not among the recorded
    // ones.
    RecordingServices services;
    c.edit(p);
    std::vector<std::vector<int64_t>> begun;
    int steps = 0;
    std::string last;
    for (const auto& call : services.Calls()) {
        if (call.what == "BeginStatusProgress")
            begun.push_back(call.args);
        steps += call.what == "StepStatusProgress" || call.what == "DrawStatusProgress";
        if (call.what.find("StatusProgress") != std::string::npos)
            last = call.what;
    }
    // The arguments are the text, the track counted from 0, and the number of tracks; Normalise
    // has to show both its texts for both tracks.
    for (uint32_t text : c.texts)
        for (int64_t part = 0; part < 2; ++part)
            EXPECT_NE(std::find(begun.begin(), begun.end(), std::vector<int64_t>{text, part, 2}),
                      begun.end())
                << "text " << text << " for track " << part;
    // Compared with the flag, so that edits without rebuilt overviews must not show this text
    // either.
    EXPECT_EQ(std::find(begun.begin(), begun.end(), std::vector<int64_t>{1894, 0, 1}) !=
                  begun.end(),
              c.overviews);
    EXPECT_GT(steps, 0) << "the bar moves";
    EXPECT_EQ(last, "ClearStatusProgress");
}

INSTANTIATE_TEST_SUITE_P(Table, EditProgress, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });
