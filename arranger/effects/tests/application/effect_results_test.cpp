/*
 * Applies five effect commands to a generated sound and measures the saved wave files with sox and
 * aubioonset, so the expected values do not come from the effect code. SetUp makes the sound,
 * Source loads it into a fresh object, and Save writes each result to disk for the tools. Each
 * case then replays the recorded command on a second fresh object and compares the two files byte
 * by byte. The command-line tools must be installed for the tests to pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/testing/wave_data.h"

namespace {

// Each command over an arrangement with three entries of a 2 s stereo
// object made by sox (a 440 Hz tone with a click every 0.5 s), measured by
// the outside tools; each result is made again from the source through the
// loader's replay and must be the same file.
class EffectResults : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        const std::string in = FilePath("in.wav");
        // The -D switch turns off sox's dither, which would add noise to the generated samples.
        CommandOutput("sox -D -n -r 44100 -b 16 -c 2 '" + FilePath("tone.wav") +
                      "' synth 2 sine 440 vol 0.25");
        // A 0.002 s burst padded with 0.498 s of silence makes a 0.5 s block. Three repeats give
        // four blocks, with clicks at 0, 0.5, 1 and 1.5 s.
        CommandOutput("sox -D -n -r 44100 -b 16 -c 2 '" + FilePath("click.wav") +
                      "' synth 0.002 square 1000 vol 0.9 pad 0 0.498 repeat 3");
        CommandOutput("sox -D -m '" + FilePath("tone.wav") + "' '" + FilePath("click.wav") + "' '" +
                      in + "'");
        values = ReadWaveData(in);
        // The values are interleaved: two channels of 88200 frames make 176400.
        ASSERT_EQ(values.size(), 2u * 88200);
        InstallEffects();
    }
    void TearDown() override {
        ObjectEffectReplayer = nullptr;
        ModelTest::TearDown();
    }
    // Makes a new object on each call, so the replay starts from unprocessed data whatever the
    // command did to the first one.
    ProjektInfo* Source() {
        NewProjektParams r = Physical("loop.wav", MEM_RAM | SI_STEREO, 88200);
        ProjektInfo* p = CreateProjekt(&r);
        std::snprintf(p->pi_SourcePath, kPathChars, "%s", FilePath("loop.wav").c_str());
        // The index counts interleaved values, not frames, and so matches the layout of the values
        // read from the file.
        FillTrack(TrackAt(p, 0), [this](int32_t i) { return values[static_cast<size_t>(i)]; });
        return p;
    }
    std::string Save(ProjektInfo* p, const char* name) {
        const std::string path = FilePath(name);
        EXPECT_EQ(SaveWaveFile(path.c_str(), p), 1);
        return path;
    }
    // The rough frequency of the tone between the first two clicks.
    static double ToneFrequency(const std::string& path) {
        // Measures from 0.1 to 0.4 s, clear of the clicks at 0 and 0.5 s, or 0.6 s after the
        // stretch. The label has to match sox's spacing exactly.
        return LabelledNumber(CommandOutput("sox '" + path + "' -n trim 0.1 0.3 stat"),
                              "Rough   frequency");
    }
    // Binary mode keeps the content unchanged, so the comparison covers the header as well as the
    // samples.
    static std::string Bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<int16_t> values;
};

TEST_F(EffectResults, EveryCommandAgainstTheOutsideTools) {
    // Results are compared as ratios to this measurement, so an error of the rough estimate
    // largely cancels out.
    const double inFrequency = ToneFrequency(FilePath("in.wav"));
    const struct {
        int32_t command;
        float parameter;
    } cases[] = {{kEffectReverse, 0.0f},
                 {kEffectResample, 2.0f},
                 {kEffectTimeStretch, 1.2f},
                 {kEffectPitchShift, std::pow(1.0594f, 12.0f)},
                 {kEffectNormalize, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A new arrangement and source for each case let every command start with an empty effect
        // list.
        NewProjektParams a = Arrangement("Song.VIP", 2, 4);
        ProjektInfo* song = CreateProjekt(&a);
        ProjektInfo* loop = Source();
        PlayListEntry* entries[3] = {
            PlaceObject(TrackAt(song, 0), loop, 0, 88200, PLE_SELECTED),
            PlaceObject(TrackAt(song, 0), loop, 88200, 176400, PLE_SELECTED),
            PlaceObject(TrackAt(song, 1), loop, 0, 88200, PLE_SELECTED)};
        EffectRequest r;
        r.object = song;
        r.command = c.command;
        r.parameter = c.parameter;
        ApplyEffectCommand(&r, 1);
        ProjektInfo* result = entries[0]->ple_Projekt;
        ASSERT_NE(result, loop);
        for (PlayListEntry* e : entries)
            EXPECT_EQ(e->ple_Projekt, result);
        // The pitch shift makes an intermediate object in its first pass, which takes number 000,
        // so its final result is number 001.
        EXPECT_STREQ(result->pi_Name,
                     c.command == kEffectPitchShift ? "loop001.wav" : "loop000.wav");
        EXPECT_EQ(result->pi_EffectList[0].el_Command, c.command);
        // One command fills one slot, even when it needs two passes.
        EXPECT_EQ(result->pi_EffectList[1].el_Command, 0);
        const std::string out = Save(result, "out.wav");
        const long frames = SoxiSamples(out);
        switch (c.command) {
        case kEffectReverse:
            CommandOutput("sox '" + FilePath("in.wav") + "' '" + FilePath("rev.wav") + "' reverse");
            // Reversing changes no sample value, so this comparison with sox is exact and needs no
            // tolerance.
            EXPECT_EQ(ReadWaveData(out), ReadWaveData(FilePath("rev.wav")));
            break;
        case kEffectResample:
            EXPECT_EQ(frames, static_cast<long>(88200 * 2.0 + 1));
            // Twice as many frames at the same rate play at half speed, so the frequency falls to
            // half.
            EXPECT_NEAR(RoughFrequency(out) / RoughFrequency(FilePath("in.wav")), 0.5, 0.03);
            break;
        case kEffectTimeStretch: {
            // The float 1.2f is slightly above 1.2, and the cast repeats that rounding: about
            // 105840.004 + 1 gives 105841 frames.
            EXPECT_EQ(frames, static_cast<long>(88200 * static_cast<double>(1.2f) + 1));
            EXPECT_NEAR(ToneFrequency(out) / inFrequency, 1.0, 0.02);
            // The tool prints one time per onset. Clicks 0.5 s apart must now be 0.6 s apart, at
            // 0, 0.6, 1.2 and 1.8 s, each within 15 ms.
            std::istringstream onsets(CommandOutput("aubioonset -i '" + out + "'"));
            std::vector<double> at;
            for (double t; onsets >> t;)
                at.push_back(t);
            ASSERT_EQ(at.size(), 4u) << ::testing::PrintToString(at);
            for (size_t k = 0; k < at.size(); ++k)
                EXPECT_NEAR(at[k], 0.6 * static_cast<double>(k), 0.015) << k;
            break;
        }
        case kEffectPitchShift:
            // The factor is about 1.9986 rather than exactly 2, well within the tolerance.
            EXPECT_NEAR(ToneFrequency(out) / inFrequency, 2.0, 0.04);
            break;
        default:
            // Normalizing must bring the peak to within half a decibel of full scale.
            EXPECT_NEAR(PeakLevelDb(out), 0.0, 0.5);
            break;
        }
        // The loader's rebuild from the source gives the same file.
        ProjektInfo* again = Source();
        ProjektInfo* rebuilt = again;
        int32_t word;
        // Passes on the bits of the float, since the replayer takes the parameter as an integer
        // word.
        std::memcpy(&word, &result->pi_EffectList[0].el_Parameter, 4);
        rebuilt = ObjectEffectReplayer(song, rebuilt, result->pi_EffectList[0].el_Command, word);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(Bytes(Save(rebuilt, "again.wav")), Bytes(out));
        // The arrangement gone, every object of the case is unused.
        DeleteProjekt(song);
        CloseSampleProjects();
        std::remove(out.c_str());
    }
}

} // namespace
