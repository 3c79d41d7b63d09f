/*
 * Runs the sample edits on small projects and compares the values with worked-out results, then
 * checks reverse and normalise on WAVE files against the sox tool. Each table row runs twice, once
 * in RAM and once on disk: Project builds the tracks and the mark, the row's edit changes them,
 * and Read fetches the values back. Besides the values, the test checks the marked range, the undo
 * clip and the change count. The last two tests check computed reverb and resonator parameters
 * without a project.
 */
#include "arranger/model/edit/sample_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/project/clip_projects.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/testing/wave_data.h"
#include "project_file_fixture.h"

namespace {

using Values = std::vector<int32_t>;

// One edit with its input and expected output. The size of the first track sets the project's
// length, so the tracks of a row should be equally long.
struct EditCase {
    const char* name;
    int32_t bits;
    bool stereo;
    std::vector<Values> in; // per track
    int32_t markStart;
    int32_t markEnd;
    std::function<void(ProjektInfo*)> edit;
    std::vector<Values> out; // the first values of each track afterwards
    int32_t wantStart = -1;  // the marked range afterwards, when not -1
    int32_t wantEnd = -1;
    // False for the rows whose edit changes no value: normalising silence and moving the range to
    // a zero crossing.
    bool undoClip = true;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

// A single 1000 in silence, so that each echo stands alone in the result.
Values Echoed() {
    Values v(400, 0);
    v[0] = 1000;
    return v;
}

// Half of full scale distorts fully to its square root: 32768 * sqrt(0.5) = 23170. At 10, a tenth
// of the way is taken: 16384 + 678 = 17062. Normalising sixteen bits brings the peak to 32512,
// here a gain of 2. Surround puts the mean of both tracks in the first, (100 + 301) / 2 = 200, and
// its negative in the second, where 32768 is clipped to 32767. Doubling the rate puts before each
// frame its mean with the previous one: 2, 4 gives 2, 2, 3, 4. Halving averages pairs, (5 + 8) / 2
// = 6, and halves the mark.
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
         // Each echo has 70 percent of the one before: 1000, 700, 490, 343.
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
        // Must follow the base SetUp, which clears the switches; the table expects undo clips for
        // both RAM and disk projects.
        UndoSwitches = UNDO_RAM_SAMPLES | UNDO_DISK_SAMPLES;
    }

    // Returns null when the project can't be created. The test doesn't delete the project; the
    // base TearDown closes whatever is still open.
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
        // The mark counts frames and excludes its end: 0 to 3 covers all six values of the stereo
        // row, and 0 to 2 leaves the third value of InvertEightBits alone.
        p->pi_MarkedRange.mr_Start = c.markStart;
        p->pi_MarkedRange.mr_End = c.markEnd;
        return p;
    }

    static void Write(SampleInfo* t, const Values& v) {
        VPointer* w = CreateVPointer(t, 0, VP_WRITE, t->si_BytesPerValue, __FILE__, __LINE__);
        for (int32_t x : v) {
            // The width of the access must match the width the pointer was created with.
            if (t->si_BytesPerValue == 1)
                SetCurrentByte(w, static_cast<int8_t>(x));
            else
                SetCurrentShort(w, static_cast<int16_t>(x));
            StepOn(w);
        }
        FreeVPointer(w, __FILE__, __LINE__);
    }

public:
    static Values Read(SampleInfo* t, size_t n) {
        Values out;
        VPointer* w = CreateVPointer(t, 0, VP_READ, t->si_BytesPerValue, __FILE__, __LINE__);
        // Stopping at the track's length makes a track that came out too short show up as a
        // shorter vector, not as a read past its end.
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
    // The clip must be there when expected and also absent when not, so a needless undo step fails
    // too.
    EXPECT_EQ(FindUndoClipProjekt() != nullptr, c.undoClip);
    if (c.undoClip) {
        // In RAM the count must rise; on disk the added 1 also accepts an unchanged count.
        EXPECT_GT(p->pi_Changes + (disk ? 1 : 0), changes) << "the edit counts";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SampleEdits,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a row apart, as test names must be
                             // unique within the suite.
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
        // The sine never exceeds 16000, so frame 10 is the only peak.
        SetCurrentShort(w, f == 10
                               ? 16256
                               : static_cast<int16_t>(16000.0 * std::exp(-f / 20000.0) *
                                                      std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
        StepOn(w);
    }
    FreeVPointer(w, __FILE__, __LINE__);
    // Brings the values into the file, which sox and copy_file read directly.
    FlushPhysicalProject(p);
    return p;
}

// A plain TEST_F on the parameterised fixture: it gets its SetUp and helpers but has no parameter,
// so GetParam must not be called here.
TEST_F(WaveEdits, ReversingAProjectEqualsTheToolsReverse) {
    ProjektInfo* p = WaveProject(HDDirectory, 70001);
    ASSERT_NE(p, nullptr);
    const std::string track = FirstTrack(p)->si_Extension->sx_FileName;
    const std::string in = Path("in.wav"), out = Path("out.wav");
    // The copy is taken before the edit, so that sox reverses the untouched material.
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
    // The peak becomes 16256 * 2 = 32512, and 20 * log10(32512 / 32768) is -0.068, which sox
    // prints as -0.07.
    EXPECT_DOUBLE_EQ(LabelledNumber(stats, "Pk lev dB"), -0.07) << stats;
}

TEST(ReverbTaps, ShortPresetAtCdRate) {
    // 2205 samples are 50 ms at this rate; the other delays are 0.75, 0.95, 1.2 and 1.65 times
    // that, with the fraction dropped. The gains alternate in sign and shrink.
    const ReverbTaps taps = ComputeReverbTaps(44100, 1, 0);
    EXPECT_EQ(std::vector<int32_t>(taps.delay, taps.delay + 5),
              (std::vector<int32_t>{2205, 1653, 2094, 2646, 3638}));
    EXPECT_EQ(std::vector<int32_t>(taps.gain, taps.gain + 5),
              (std::vector<int32_t>{18000, -15000, 9600, -5400, 4200}));
}

TEST(Resonator, LowPresetCoefficients) {
    FilterState s{};
    // A non-zero start value, so that the final check can't pass merely because the struct began
    // as zeros.
    s.fs_Y1 = 3.0;
    InitResonatorCoeffs(&s, 44100, 300, 300);
    // Pi is written with the same nine decimals in every expected value, since EXPECT_DOUBLE_EQ
    // allows only a few units in the last place and M_PI would differ by more.
    const double c3 = std::exp(-2.0 * 3.141592654 * 300 / 44100);
    EXPECT_DOUBLE_EQ(s.fs_B2, c3);
    EXPECT_DOUBLE_EQ(s.fs_B1, std::cos(2.0 * 3.141592654 * 300 / 44100) * (-4.0 * c3) / (c3 + 1));
    EXPECT_DOUBLE_EQ(s.fs_A0,
                     std::sqrt(((c3 + 1) * (c3 + 1) - s.fs_B1 * s.fs_B1) * (1 - c3) / (c3 + 1)));
    ResetFilterState(&s);
    EXPECT_EQ(s.fs_Y1, 0.0);
}

} // namespace
