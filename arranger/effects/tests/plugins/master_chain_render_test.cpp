// What the arrangement sends somewhere other than the sound card goes
// through the master chain as a play does: the play on the file device,
// the bounce and the AVI render, each with the test gain at -6.02 dB
// against the same without a chain; and the chain's blocks against the
// library's own command line tool.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "arranger/audio/import/video_export.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "arranger/effects/tests/chain_services.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/testing/wave_data.h"

namespace {

constexpr int32_t kRate = 44100;

// Keeps the audio of every frame the render hands over.
class CapturingVideo : public VideoExport {
public:
    // This object's own address serves as the entry: it is non-null but has no PlayListEntry
    // behind it, so it must not be dereferenced.
    PlayListEntry* FindVideoEntry(ProjektInfo*) override {
        return reinterpret_cast<PlayListEntry*>(this);
    }
    int32_t BeginAviExport(ProjektInfo*, const char*) override { return 1; }
    int32_t WriteAviExportFrame(const int16_t* block, int32_t frames, int32_t, int32_t channels,
                                const char*) override {
        audio.insert(audio.end(), block, block + size_t(frames) * size_t(channels));
        return 1;
    }
    std::vector<int16_t> audio;
};

class MasterChainRenderTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        StartTestPlugInHost();
        // The services active until now are kept for TearDown to put back, after the base class
        // has finished with chainServices still installed.
        previous = InstallServices(&chainServices);
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        InstallServices(previous);
    }

    // A stereo arrangement of one track holding a sine over its length,
    // with the test gain at -6.02 dB as master chain when asked.
    ProjektInfo* Song(int32_t length, bool withChain) {
        // The counter gives every source its own name: tone1 for the first song, tone2 for the
        // next. It also numbers the bounce's files.
        ProjektInfo* tone =
            Source(("tone" + std::to_string(++songs)).c_str(), length, 1, [](int32_t f, int32_t) {
                return static_cast<int16_t>(std::lround(16000 * std::sin(f * 0.0627)));
            });
        ProjektInfo* song = Arrangement(4, 1, length);
        Place(song, 0, tone, 0, 0, length);
        PlayWholeOnce(song);
        if (withChain) {
            auto** master = reinterpret_cast<PlugInChain**>(&song->pi_Mixer.mb_MasterChain);
            CreatePlugInChain(master, song, 1, 2);
            EXPECT_NE(AppendPlugIn(*master, kTestGain, "gain", -6.0206f), nullptr);
            // The mixer carries a flag beside the chain pointer, and it is set only for a song
            // with a chain, so the plain song differs in both.
            SetFlagBits(song->pi_Mixer.mb_Flags, MB_MASTER_CHAIN);
        }
        return song;
    }

    ChainServices chainServices;
    Services* previous = nullptr;
    int songs = 0;
};

TEST_F(MasterChainRenderTest, EveryRenderThroughTheTestGainHasHalfTheAmplitude) {
    constexpr int32_t kLength = kRate / 2;
    struct Way {
        const char* what;
        std::function<std::vector<int16_t>(ProjektInfo*)> run;
    };
    const Way ways[] = {
        {"play on the file device", [this](ProjektInfo* s) { return RenderToFile(s, kLength); }},
        {"bounce",
         [this](ProjektInfo* s) {
             // songs has already counted the song being bounced, so the plain and the chained one
             // get different files, Mix3 and Mix4 after the two songs of the first way.
             const std::string made = (folder / ("Mix" + std::to_string(songs) + ".HDP")).string();
             chainServices.AcceptFileDialog(made);
             s->pi_MarkedRange.mr_Start = 0;
             s->pi_MarkedRange.mr_End = kLength;
             EXPECT_EQ(BounceArrangement(s, 0, 0), 1)
                 << ::testing::PrintToString(chainServices.Texts("MessageBox"));
             // The wave file is found by name: an extension that begins with .WA and a stem that
             // begins with the Mix name chosen above. out stays empty when none matches, and the
             // size check in the loop below then fails.
             std::vector<int16_t> out;
             for (const auto& e : std::filesystem::directory_iterator(folder))
                 if (e.path().extension().string().rfind(".WA", 0) == 0 &&
                     e.path().stem().string().rfind("Mix" + std::to_string(songs), 0) == 0)
                     out = ReadWaveData(e.path().string());
             // The bounce leaves its new physical project active; it joins the fixture's list,
             // from which projects already closed are then removed.
             projects.insert(projects.begin(), gAppState->as_ActivePhysicalProject);
             // The bounce closed the sources no object uses any more.
             std::erase_if(projects, [](ProjektInfo* p) {
                 // Only addresses are compared, as p may already be freed; a project stays listed
                 // only while it is in one of the two open lists.
                 for (NodeRange<ProjektInfo> list : {Arrangements(), PhysicalProjects()})
                     for (ProjektInfo* q : list)
                         if (q == p)
                             return false;
                 return true;
             });
             return out;
         }},
        {"AVI render",
         [](ProjektInfo* s) {
             // video lives on this stack frame, so the hook is cleared before the return ends its
             // life.
             CapturingVideo video;
             InstallVideoExport(&video);
             EXPECT_EQ(RenderArrangementToAvi(s, "clip.avi", 0, kLength, 0), 1);
             InstallVideoExport(nullptr);
             return video.audio;
         }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        ProjektInfo* plain = Song(kLength, false);
        const std::vector<int16_t> reference = w.run(plain);
        ProjektInfo* song = Song(kLength, true);
        const std::vector<int16_t> halved = w.run(song);
        ClearPlugInChains(song);
        // At least two samples per frame; a render may be longer than asked, but both must then
        // have the same length.
        ASSERT_GE(reference.size(), size_t(kLength) * 2);
        ASSERT_EQ(halved.size(), reference.size());
        int peak = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            // The peak guards against a false pass: two silent renders would satisfy the
            // half-amplitude check. The source peaks at 16000, so a reference above 8000 plainly
            // holds the tone.
            peak = std::max(peak, std::abs(int(reference[i])));
            // One step is allowed for rounding: a reference of 101 gives 50.5, rounded to 51, so
            // 50 to 52 pass.
            ASSERT_LE(std::abs(halved[i] - std::lround(reference[i] * 0.5)), 1) << i;
        }
        EXPECT_GT(peak, 8000);
    }
}

// The master chain fed block by block gives what lv2apply makes of the
// same file with the same setting.
TEST_F(MasterChainRenderTest, TheChainMatchesTheCommandLineToolWithinOneStep) {
    if (std::system("command -v lv2apply >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lv2apply comes with tools/install-deps";
    constexpr int32_t kFrames = 512;
    std::vector<int16_t> in(size_t(kFrames) * 2 * 7);
    // i % 2 shifts the right channel by one radian, so swapped channels would not pass.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(std::lround(30000 * std::sin(double(i) * 0.013 + i % 2)));
    const std::string raw = (folder / "in.raw").string(), wav = (folder / "in.wav").string(),
                      ref = (folder / "ref.wav").string();
    // The temporary stream closes at the end of the statement, so the file is complete before sox
    // reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 2));
    const std::string cmd = "sox -t raw -r 44100 -e signed -b 16 -c 2 '" + raw + "' '" + wav +
                            "' && LV2_PATH=" + FX_TEST_LV2_DIR + " lv2apply -i '" + wav + "' -o '" +
                            ref + "' -c gain -6 " + kTestGain + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<int16_t> expected = ReadWaveData(ref);
    ASSERT_EQ(expected.size(), in.size());

    ProjektInfo* song = Song(kFrames, true);
    PlugInChain* chain = static_cast<PlugInChain*>(song->pi_Mixer.mb_MasterChain);
    PlugInNode* gain = chain->plugIns[0].get();
    // Song sets -6.0206 dB, but the tool is run with -6, a factor of about 0.501 instead of 0.5;
    // both sides need the same value.
    gain->Instance().SetControl(ControlOf(gain, "gain"), -6.0f);
    StartPlugInChains(song);
    std::vector<int16_t> out = in;
    // at counts samples while the feed takes bytes: 1024 samples per step are 512 frames, or 2048
    // bytes.
    for (size_t at = 0; at < out.size(); at += size_t(kFrames) * 2)
        FeedMasterPlugInGraph(&out[at], kFrames * 4, chain);
    StopPlugInChains(song);
    ClearPlugInChains(song);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::abs(out[i] - expected[i]), 1) << i;
}

} // namespace
