/*
 * Tests ResampleObject by resampling a generated sine in a grid of track layouts and modes, then
 * checking the copy's rate, length, views, marks and sound. Sound is judged from outside: projects
 * are saved as wave files and measured with the sox and soxi commands, which the tests need. The
 * source's values are recorded beforehand to show that resampling leaves it unchanged. A second
 * group covers the name a copy gets when files or open projects already use it, and what remains
 * after a failed creation.
 */
#include "arranger/effects/stretch/resample_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/testing/wave_data.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

constexpr int32_t kFrames = 88200; // 2 s at 44.1 kHz

struct Layout {
    const char* name;
    int32_t bits;
    int32_t tracks;
    bool stereo; // interleaved in one track
    uint32_t memory;
};

const Layout kLayouts[] = {
    {"Mono16Ram", 16, 1, false, MEM_RAM},      {"Mono8Ram", 8, 1, false, MEM_RAM},
    {"TwoTracks16Hd", 16, 2, false, MEM_DISK}, {"Stereo16Ram", 16, 1, true, MEM_RAM},
    {"Stereo8Hd", 8, 1, true, MEM_DISK},       {"TwoTracks8Ram", 8, 2, false, MEM_RAM},
};

struct ModeCase {
    int mode;
    double factor;
    int32_t rate;          // of the first copy
    double frequency;      // rough frequency of the first copy
    double pitchFrequency; // of the second copy, 0 when there is none
};

// The factor multiplies the number of frames. Half the frames at 22050 keep 1000 Hz, while twice
// the frames at 44100 halve it to 500. The tempo change adds frames without altering the pitch. In
// the last mode 1.5 times the frames at 66150 still last 2 s, with the pitch raised to 1500, and a
// second copy carries the same sound at 44100.
const ModeCase kModes[] = {
    {kResampleSameSound, 0.5, 22050, 1000.0, 0.0},
    {kResamplePitchTempo, 2.0, 44100, 500.0, 0.0},
    {kResampleTempoChange, 1.5, 44100, 1000.0, 0.0},
    {kResamplePitchShift, 1.5, 66150, 1500.0, 1500.0},
};

struct Row {
    Layout layout;
    ModeCase mode;
};

// GoogleTest finds this overload by its name and uses it to describe the row when a test fails.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.layout.name << " mode " << r.mode.mode << " x" << r.mode.factor;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Layout& l : kLayouts)
        for (const ModeCase& m : kModes)
            rows.push_back({l, m});
    return rows;
}

// Returns an empty vector when no read pointer can be created. Values are widened to 32 bits, so
// 8-bit and 16-bit tracks compare alike.
std::vector<int32_t> TrackValues(SampleInfo* t) {
    std::vector<int32_t> out;
    VPointer* r = CreateSamplePointer(t, 0, VP_READ, "TEST", __LINE__);
    if (r == nullptr)
        return out;
    for (int32_t i = 0; i < t->si_Length; ++i)
        out.push_back(static_cast<int32_t>(ReadSampleValue(r)));
    FreeVPointer(r, "TEST", __LINE__);
    return out;
}

// sox's stat reads the channels of a file as one stream: the first channel
// alone is measured.
std::string FirstChannelStat(const std::string& path) {
    return CommandOutput("sox '" + path + "' -n remix 1 stat");
}

double Frequency(const std::string& path) {
    // The label has to match sox's own spacing, including the run of blanks.
    return LabelledNumber(FirstChannelStat(path), "Rough   frequency");
}

double Rms(const std::string& path) {
    return LabelledNumber(FirstChannelStat(path), "RMS     amplitude");
}

class ResampleObjectTest : public ProjectFileTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        const std::string sine = Path("sine.wav");
        CommandOutput("sox -n -r 44100 -b 16 -c 1 '" + sine + "' synth 2 sine 1000 vol 0.5");
        sineValues = ReadWaveData(sine);
        // 2 s at 44100 make 88200 samples. If sox did not deliver the file, the test stops here
        // and not at a misleading comparison later.
        ASSERT_EQ(sineValues.size(), static_cast<size_t>(kFrames));
    }

    // The sine in every track (both channels of an interleaved track).
    ProjektInfo* MakeSource(const Layout& l) {
        NewProjektParams r = PhysicalRecord("SOURCE", l.memory | (l.stereo ? SI_STEREO : 0),
                                            kFrames, l.tracks, HDDirectory);
        r.np_Bits = l.bits;
        ProjektInfo* p = NewDocumentFromRecord(&r);
        if (p == nullptr)
            return nullptr;
        const int ch = l.stereo ? 2 : 1;
        for (SampleInfo* t : Tracks(p)) {
            VPointer* w = CreateSamplePointer(t, 0, VP_WRITE, "TEST", __LINE__);
            EXPECT_NE(w, nullptr);
            if (w == nullptr)
                return nullptr;
            // An 8-bit track takes the upper byte of each value, for example 16000 >> 8 = 62. The
            // inner loop repeats the value for both channels of an interleaved track.
            for (int16_t v : sineValues)
                for (int c = 0; c < ch; ++c)
                    WriteSampleValue(w, static_cast<float>(l.bits == 16 ? v : v >> 8));
            FreeVPointer(w, "TEST", __LINE__);
            t->si_Views[0].vr_Start = 4410;
            t->si_Views[0].vr_End = 44100;
        }
        // The marks sit at known frames so that the test can look them up by name in the copy and
        // compare the scaled positions.
        EXPECT_NE(NewCursorEntry(p, CursorParams{44100, "C1"}), nullptr);
        EXPECT_NE(NewRangeEntry(p, RangeParams{22050, 44100, 0, 0, "R1"}), nullptr);
        // A recognisable count: the copy must show one more, 8, while the source stays at 7.
        p->pi_Changes = 7;
        return p;
    }

    std::string Written(ProjektInfo* p, const char* name) {
        const std::string path = Path(name);
        EXPECT_EQ(SaveWaveFile(path.c_str(), p), 1);
        return path;
    }

    std::vector<int16_t> sineValues;
};

TEST_P(ResampleObjectTest, TheCopyHasTheModesRateLengthAndSound) {
    const Row& row = GetParam();
    ProjektInfo* source = MakeSource(row.layout);
    ASSERT_NE(source, nullptr);
    std::vector<std::vector<int32_t>> before;
    for (SampleInfo* t : Tracks(source))
        before.push_back(TrackValues(t));
    // Saved before the resampling, as the reference for the loudness comparison.
    const std::string sourceWave = Written(source, "source.wav");

    const double f = row.mode.factor;
    ProjektInfo* copy = ResampleObject(source, f, "RESAMPLE", row.mode.mode);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->pi_Name, "RESAMPLE");
    EXPECT_EQ(copy->pi_Rate, row.mode.rate);
    // Frames scale with the factor in all modes, for example 88200 * 1.5 = 132300.
    EXPECT_EQ(copy->pi_Size, static_cast<int32_t>(kFrames * f));
    EXPECT_EQ(copy->pi_TrackCount, row.layout.tracks);
    EXPECT_EQ(copy->pi_Changes, 8);
    EXPECT_EQ(copy->pi_Saved, 0);

    const std::string out = Written(copy, "copy.wav");
    EXPECT_EQ(SoxiSamples(out), static_cast<long>(kFrames * f));
    EXPECT_EQ(std::lround(std::stod(CommandOutput("soxi -r '" + out + "'"))), row.mode.rate);
    // sox measures at the file's rate: the sound of the same-sound and
    // pitch modes is read at the rate the copy plays at.
    EXPECT_NEAR(Frequency(out), row.mode.frequency, row.mode.frequency * 0.02);
    // The splices crossfade material of unrelated phase, a third of the
    // output at this factor: some energy is lost there.
    if (row.mode.mode == kResampleTempoChange) {
        // 1 dB allows the RMS ratio to lie between about 0.89 and 1.12.
        EXPECT_NEAR(20 * std::log10(Rms(out) / Rms(sourceWave)), 0.0, 1.0);
    }

    for (auto [t, i] : Indexed(Tracks(copy))) {
        // With a factor of 0.5 the view's start moves from 4410 to 2205, so it still begins at the
        // same place in the sound.
        EXPECT_EQ(t->si_Views[0].vr_Start, static_cast<int32_t>(4410 * f)) << i;
        EXPECT_EQ(t->si_Views[0].vr_End, static_cast<int32_t>(44100 * f)) << i;
    }
    PlayListEntry* cursor = FindCursorEntry(copy, "C1");
    PlayListEntry* range = FindRangeEntry(copy, "R1");
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(cursor->ple_SourceStart, static_cast<int32_t>(44100 * f));
    EXPECT_EQ(range->ple_SourceStart, static_cast<int32_t>(22050 * f));
    EXPECT_EQ(range->ple_SourceEnd, static_cast<int32_t>(44100 * f));

    ProjektInfo* pitch = nullptr;
    // ResampleObject returns just the first copy, so the second has to be found among the open
    // projects by the start of its name.
    for (ProjektInfo* p : PhysicalProjects())
        if (std::string(p->pi_Name).rfind("PITCHSHF", 0) == 0)
            pitch = p;
    if (row.mode.pitchFrequency > 0) {
        ASSERT_NE(pitch, nullptr);
        EXPECT_EQ(pitch->pi_Rate, 44100);
        // Stretching by 1.5 and resampling back by the same factor restores the source's length.
        // Two frames are allowed for rounding.
        EXPECT_NEAR(pitch->pi_Size, kFrames, 2);
        const std::string shifted = Written(pitch, "pitch.wav");
        EXPECT_NEAR(Frequency(shifted), row.mode.pitchFrequency, row.mode.pitchFrequency * 0.02);
    } else {
        // The other modes must not leave an extra project behind.
        EXPECT_EQ(pitch, nullptr);
    }

    // Relies on Tracks giving the same order as when the values were recorded.
    auto kept = before.begin();
    for (SampleInfo* t : Tracks(source))
        EXPECT_EQ(TrackValues(t), *kept++) << "the source changed";
    EXPECT_EQ(source->pi_Changes, 7);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResampleObjectTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // GoogleTest needs unique names made of letters and digits, which
                             // layout name plus mode number gives, as each pair occurs once.
                             return std::string(info.param.layout.name) + "Mode" +
                                    std::to_string(info.param.mode.mode);
                         });

class ResampleNamesTest : public ProjectFileTest {};

TEST_F(ResampleNamesTest, ADiskCopyLeavesASavedCopyOfItsNameAlone) {
    NewProjektParams r = PhysicalRecord("SOURCE", MEM_DISK, 4410, 1, HDDirectory);
    ProjektInfo* source = NewDocumentFromRecord(&r);
    ASSERT_NE(source, nullptr);
    ProjektInfo* first = ResampleObject(source, 0.5, "RESAMPLE", kResampleSameSound);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->pi_Name, "RESAMPLE");
    // Saved with an arrangement that uses it: its files outlive its window.
    first->pi_Flags2 |= PI2_KEEP_FILES;
    ASSERT_EQ(SaveProjekt(first, 0), 1);
    // Once closed, the copy is no longer an open project, so just its file on disk can keep the
    // name taken.
    CloseProjekt(first);
    const std::string saved = (folder / "hdp" / "RESAMPLE").string();
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::vector<uint8_t> bytes = ReadBytes(saved);

    ProjektInfo* second = ResampleObject(source, 0.5, "RESAMPLE", kResampleSameSound);
    ASSERT_NE(second, nullptr);
    // The plain name is skipped for the first free number, and the bytes compared next show that
    // the saved file was not overwritten.
    EXPECT_STREQ(second->pi_Name, "RESAMPLE1");
    EXPECT_EQ(ReadBytes(saved), bytes);
    // An open copy takes its name as well.
    ProjektInfo* third = ResampleObject(source, 0.5, "RESAMPLE", kResampleSameSound);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->pi_Name, "RESAMPLE2");
}

TEST_F(ResampleNamesTest, AMemoryCopyKeepsThePlainName) {
    NewProjektParams r = PhysicalRecord("SOURCE", MEM_RAM, 4410, 1, HDDirectory);
    ProjektInfo* source = NewDocumentFromRecord(&r);
    ASSERT_NE(source, nullptr);
    // A file of the same name lies on disk, but a copy held in memory does not have to avoid it.
    WriteBytes((folder / "hdp" / "RESAMPLE.HDP").string(), {1, 2, 3});
    ProjektInfo* copy = ResampleObject(source, 2.0, "RESAMPLE", kResamplePitchTempo);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->pi_Name, "RESAMPLE");
}

TEST_F(ResampleNamesTest, AFailedCreationReportsAndLeavesNoWindow) {
    NewProjektParams r = PhysicalRecord("SOURCE", MEM_DISK, 4410, 1, HDDirectory);
    ProjektInfo* source = NewDocumentFromRecord(&r);
    ASSERT_NE(source, nullptr);
    // Counted beforehand, so that a document left over from the failed attempt would show.
    const size_t documents = docTemplate.documents().size();
    // The copy is created in the source's folder, so pointing that at a directory that does not
    // exist makes the creation fail.
    std::snprintf(source->pi_Folder, sizeof source->pi_Folder, "%s",
                  (folder / "missing" / "folder").c_str());
    EXPECT_EQ(ResampleObject(source, 0.5, "RESAMPLE", kResampleSameSound), nullptr);
    EXPECT_EQ(docTemplate.documents().size(), documents);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_FALSE(boxes.empty());
    // Compared as exact text with the last box shown, so rewording the message breaks this test.
    EXPECT_EQ(boxes.back(), "Impossible d'ouvrir un nouveau projet!");
}

} // namespace
