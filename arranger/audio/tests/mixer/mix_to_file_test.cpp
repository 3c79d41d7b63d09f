// The play-session file against what the device played, the bounce against
// an offline render of the same range, and the render that feeds the AVI
// export.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/video_export.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/testing/overview_values.h"
#include "arranger/model/testing/sox_tools.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"

namespace {

// Lengths and positions in these tests are counted in frames at this rate, so 3 * kRate is three
// seconds, or 132300 frames.
constexpr int32_t kRate = 44100;

// The value depends on the frame alone, so every channel of a source gets the same wave. hz is
// captured by value because the returned function outlives this call.
SignalFn Sine(double hz) {
    return [=](int32_t f, int32_t) {
        return static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * hz * f / kRate));
    };
}

// Frames 0 to 19 of each half second are 20000 and the rest are 0: with a period of 22050 the
// second click covers frames 22050 to 22069.
SignalFn Clicks() {
    return
        [](int32_t f, int32_t) { return static_cast<int16_t>(f % (kRate / 2) < 20 ? 20000 : 0); };
}

// Gives the sample values of a wave file as raw bytes, two per value, so that they can be compared
// with the bytes a device backend collected. The bytes are copied out before the value vector
// goes, and an empty file gives an empty result.
std::vector<uint8_t> DataBytes(const std::string& path) {
    const std::vector<int16_t> v = ReadWaveData(path);
    const auto* b = reinterpret_cast<const uint8_t*>(v.data());
    return {b, b + v.size() * 2};
}

class MixToFileTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // Session() looks for the play session file in this same folder, so the two have to agree.
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    }

    void TearDown() override {
        // A test that stops early at an ASSERT may leave a scripted amount of free space behind.
        // Setting it back here keeps a full disk from reaching the next test.
        platform::ScriptFreeSpace(-1);
        PlaybackTest::TearDown();
    }

    // Tracks 0, 1 and 2 of a row hold 440 Hz, 660 Hz and a click every
    // half second over the whole length (tracks the row lacks stay empty).
    ProjektInfo* ThreeSignalSong(int32_t row, int32_t tracks, int32_t length) {
        // The sources first: the fixture deletes the arrangement before them.
        const SignalFn signals[] = {Sine(440), Sine(660), Clicks()};
        std::vector<ProjektInfo*> sources;
        // Only as many sources are made as there are tracks to hold them: one track gets s0 alone,
        // while four tracks get s0 to s2 and leave track 3 empty.
        for (int t = 0; t < std::min(tracks, 3); ++t) {
            sources.push_back(Source(("s" + std::to_string(t)).c_str(), length, 1, signals[t]));
        }
        ProjektInfo* song = Arrangement(row, tracks, length);
        for (size_t t = 0; t < sources.size(); ++t) {
            Place(song, static_cast<int>(t), sources[t], 0, 0, length);
        }
        PlayWholeOnce(song);
        return song;
    }

    // Where a take lies until the question after the play is answered. The tests check that it has
    // gone once the take is saved or erased.
    std::string Session() const { return (folder / kPlaySessionFileName).string(); }

    // Plays the project once on a manual device in wave-out or ring mode
    // and returns what the device played; onBlock runs after each block.
    std::vector<uint8_t> PlayOnManualDevice(ProjektInfo* song, bool ring,
                                            const std::function<void(int)>& onBlock = {}) {
        constexpr uint32_t kBlock = 4096;
        if (ring) {
            Ring r;
            StartRing(r, song, 2 * kRingBlock);
            // The limit of 400 rounds keeps a play that never ends from hanging the test; it then
            // fails at the check of PlayingFlag below.
            for (int i = 0; i < 400 && Playback().PlayingFlag.load(); ++i) {
                r.Tick();
                Pump();
                if (onBlock) {
                    onBlock(i);
                }
            }
            EXPECT_EQ(Playback().PlayingFlag.load(), 0);
            // Copied out here because the backend belongs to the ring, which ends with this block.
            std::vector<uint8_t> played = r.backend.playedData();
            return played;
        }
        platform::ManualAudioBackend backend;
        platform::ManualClock clock;
        platform::ManualTimer timer;
        // The environment holds pointers to the three locals above, so it is replaced by an empty
        // one below before they go out of scope.
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        // The play buffer and each backend step have the same size, so one pass of the loop plays
        // one block and the index given to onBlock counts blocks. Three seconds take 33 blocks
        // (132300 / 4096 = 32.3), far below the limit of 400.
        StudioBuffer = static_cast<int32_t>(kBlock);
        EXPECT_EQ(PlayDocument(song, 0, 0), 1);
        for (int i = 0; i < 400 && Playback().PlayingFlag.load(); ++i) {
            backend.step(kBlock);
            Pump();
            if (onBlock) {
                onBlock(i);
            }
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
        // The play units are closed and the messages pumped while the backend, clock and timer are
        // still installed; only then is the environment taken away.
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        return backend.playedData();
    }
};

// The parameter is handed on as the ring argument of PlayOnManualDevice: true plays through the
// ring, false through wave-out.
class PlaySessionDeviceTest : public MixToFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlaySessionDeviceTest, SavedTakeHoldsTheDeviceBlocksByteForByte) {
    ProjektInfo* song = ThreeSignalSong(2, 4, 3 * kRate);
    song->pi_Flags2 |= PI2_PLAY_SESSION;
    // The answer and the file name are queued before the play starts, because the question comes
    // up inside PlayOnManualDevice when the play has ended. Answer 1 saves the take.
    services.AnswerNext(1);
    const std::string take = (folder / "take").string();
    services.AcceptFileDialog(take);
    const std::vector<uint8_t> played = PlayOnManualDevice(song, GetParam());
    // The dialog returns a name without an extension, and the saved file is expected to have
    // gained .wav.
    const std::string saved = take + ".wav";
    ASSERT_TRUE(std::filesystem::exists(saved))
        << ::testing::PrintToString(services.Texts("MessageBox"));
    EXPECT_FALSE(std::filesystem::exists(Session()));
    EXPECT_EQ(CommandOutput("soxi -r '" + saved + "'"), "44100\n");
    EXPECT_EQ(CommandOutput("soxi -c '" + saved + "'"), "2\n");
    EXPECT_EQ(CommandOutput("soxi -b '" + saved + "'"), "16\n");
    const std::vector<uint8_t> data = DataBytes(saved);
    // A stereo frame of 16-bit values is 4 bytes, so three seconds are at least 529200 bytes. The
    // take may be longer, as the last block need not end with the song.
    ASSERT_GE(data.size(), static_cast<size_t>(3 * kRate) * 4);
    // soxi counts the frames by itself, so this ties the length the file states to the data that
    // was read from it.
    EXPECT_EQ(SoxiSamples(saved), static_cast<long>(data.size() / 4));
    // Wave-out plays every block the take holds; the ring stops before the
    // blocks rendered ahead of its play cursor, at most one ring.
    const size_t common = std::min(data.size(), played.size());
    // On wave-out the allowance is 0, so the device must have played at least as much as the file
    // holds. On the ring the file may be ahead by the ring's 2 * kRingBlock frames of 4 bytes.
    EXPECT_GE(common + (GetParam() ? 2 * kRingBlock * 4 : 0), data.size());
    EXPECT_GE(common, static_cast<size_t>(3 * kRate) * 4);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(common), played.begin()));
    // After the save the global name follows the take to its new place.
    EXPECT_STREQ(PlaySessionFile, saved.c_str());
    const std::vector<std::string> asked = services.Texts("MessageHelpDlg");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("The play session was successfully saved"), 0u);
}

TEST_P(PlaySessionDeviceTest, ARangePlayedOnceEndsOnTheDeviceAtItsLastFrame) {
    // Neither length is a multiple of the 4096-frame wave-out block: 44100 is 10 blocks and 3140
    // frames, 44877 is 10 blocks and 3917. The device must therefore get a shortened end, not a
    // block filled up past the range.
    for (const int32_t length : {kRate, kRate + 777}) {
        SCOPED_TRACE(length);
        ProjektInfo* song = ThreeSignalSong(2, 4, 3 * kRate);
        song->pi_PlayFlags = PF_ONCE;
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = length;
        CurrentProjekt = song;
        const std::vector<uint8_t> played = PlayOnManualDevice(song, GetParam());
        // An exact size, unlike the take above: 44100 frames must give 176400 bytes, with nothing
        // after the range's last frame.
        EXPECT_EQ(played.size(), static_cast<size_t>(length) * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, PlaySessionDeviceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ring" : "WaveOut"; });

TEST_F(MixToFileTest, TheQuestionsAnswersDecideTheTakesFate) {
    struct Case {
        const char* name;
        int32_t answer;     // of the three-button question
        const char* target; // the save dialog's answer, relative to the folder
        bool lowSpace;      // the disk fills after the third block
        bool targetInRemovedFolder;
        bool openAsSample; // a sample project of the target's name is open
        const char* kept;  // the file that holds the take afterwards, "" none
    };
    // In the second case take.wav is already the name of an open project, so the take goes to the
    // next free name, take1.wav. In the last one the target cannot be written and the take stays
    // in the session file.
    const Case cases[] = {
        {"erase", 2, nullptr, false, false, false, ""},
        {"load while open", 5, "take", false, false, true, "take1.wav"},
        {"disk full", 1, "full", true, false, false, "full.wav"},
        {"removed folder", 1, "gone/take", false, true, false, "MixToFile.wv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* song = ThreeSignalSong(2, 4, kRate);
        song->pi_Flags2 |= PI2_PLAY_SESSION;
        // Drops the messages of the case before, so that the counts below belong to this case
        // alone.
        services.Clear();
        services.AnswerNext(c.answer);
        std::string target;
        if (c.target != nullptr) {
            target = (folder / c.target).string();
            services.AcceptFileDialog(target);
        }
        if (c.targetInRemovedFolder) {
            // Making the folder and removing it again leaves a target path whose parent certainly
            // does not exist.
            std::filesystem::create_directories(folder / "gone");
            std::filesystem::remove_all(folder / "gone");
        }
        ProjektInfo* open = nullptr;
        if (c.openAsSample) {
            NewProjektParams r = PhysicalRecord("take.wav", MEM_RAM, 100, 1, folder.c_str());
            open = CreateProjekt(&r);
            ASSERT_NE(open, nullptr);
            // The target was given without an extension, so .wav is added here to match the name
            // under which the take would be saved.
            std::snprintf(open->pi_HeaderText1, sizeof open->pi_HeaderText1, "%s.wav",
                          target.c_str());
            projects.push_back(open);
        }
        const std::vector<uint8_t> played = PlayOnManualDevice(song, false, [&](int block) {
            // onBlock runs after a block has been played, so index 2 is the end of the third. From
            // then on the disk reports room for one more block of 16384 bytes above the reserve.
            if (c.lowSpace && block == 2) {
                platform::ScriptFreeSpace(4096 * 4 + kPlaySessionReserve);
            }
        });
        // The take has been dealt with inside the play, so the disk can be given back its room
        // before the checks and the next case.
        platform::ScriptFreeSpace(-1);
        const std::vector<std::string> asked = services.Texts("MessageHelpDlg");
        ASSERT_EQ(asked.size(), 1u);
        // The question opens with the disk-full text in the low-space case and must not do so in
        // the others.
        EXPECT_EQ(asked[0].find("Le disque est plein") == 0, c.lowSpace) << asked[0];
        if (std::strlen(c.kept) == 0) {
            EXPECT_FALSE(std::filesystem::exists(Session()));
            continue;
        }
        const std::string kept = (folder / c.kept).string();
        ASSERT_TRUE(std::filesystem::exists(kept))
            << ::testing::PrintToString(services.Texts("MessageBox"));
        const std::vector<uint8_t> data = DataBytes(kept);
        ASSERT_FALSE(data.empty());
        // The comparison runs over the length of the take, since a take cut short by the full disk
        // is only the beginning of what was played.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), played.begin()));
        if (c.lowSpace) {
            // The blocks mixed before the disk filled went in, whole; the
            // first that found it full ended the file, though the play went
            // on to its end.
            EXPECT_EQ(data.size() % (4096 * 4), 0u);
            EXPECT_GE(data.size(), 3u * 4096 * 4);
            EXPECT_LT(data.size(), played.size());
        }
        if (c.targetInRemovedFolder) {
            ASSERT_EQ(services.Texts("MessageBox").size(), 1u);
            EXPECT_NE(services.Texts("MessageBox")[0].find("ne peut pas "), std::string::npos);
        }
        if (c.openAsSample) {
            EXPECT_EQ(services.Count("MinimizeActiveChild"), 1);
            ProjektInfo* loaded = gAppState->as_ActivePhysicalProject;
            ASSERT_NE(loaded, nullptr);
            EXPECT_NE(loaded, open);
            // pi_Size counts frames, so the 4 bytes of each stereo frame are divided out.
            EXPECT_EQ(loaded->pi_Size, static_cast<int32_t>(data.size() / 4));
            projects.push_back(loaded);
        }
        // Every case uses the same folder, so its file has to go before the next one looks for
        // names and takes.
        std::filesystem::remove(kept);
    }
}

TEST_F(MixToFileTest, SavingOverAnExistingFileReplacesItInOneStep) {
    ProjektInfo* song = ThreeSignalSong(2, 4, kRate);
    song->pi_Flags2 |= PI2_PLAY_SESSION;
    // The old file is plain text, so the data read back below can only be equal to the played
    // bytes if the whole file was replaced.
    const std::string target = (folder / "old.wav").string();
    { std::ofstream(target) << "an older take"; }
    services.AnswerNext(1);
    services.AcceptFileDialog(target);
    const std::vector<uint8_t> played = PlayOnManualDevice(song, false);
    const std::vector<uint8_t> data = DataBytes(target);
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), played.begin()));
    EXPECT_FALSE(std::filesystem::exists(Session()));
}

TEST_F(MixToFileTest, UniqueProjectNameTakesSixLettersAndTheFirstFreeNumber) {
    char name[kPathChars] = "Arrangement.VIP";
    // The name is rewritten in place: Arrangement.VIP is cut to Arrang, then gets the number 0 and
    // the extension HDP.
    ASSERT_EQ(MakeUniqueProjectName(name, folder.c_str()), 1);
    EXPECT_STREQ(name, "Arrang0.HDP");
    { std::ofstream((folder / "arrang0.hdp").string()) << "x"; }
    // The call above has overwritten the buffer, so the long name is put back before the second
    // try.
    std::snprintf(name, sizeof name, "Arrangement.VIP");
    ASSERT_EQ(MakeUniqueProjectName(name, folder.c_str()), 1);
    EXPECT_STREQ(name, "Arrang1.HDP") << "an existing name is found whatever its case";
}

// The bounce of an arrangement made through the fixture.
class BounceTest : public MixToFileTest {
protected:
    // What one bounce left: its return value, the project that is active afterwards, and the
    // sorted paths of the wave files in the folder. made belongs to the bounce only when done is
    // 1.
    struct Result {
        int32_t done = 0;
        ProjektInfo* made = nullptr;
        std::vector<std::string> files;
    };

    Result Bounce(ProjektInfo* song, int32_t whole, int32_t separate) {
        Result r;
        // The counter gives each bounce of a test a new name (Mix1.HDP, Mix2.HDP), so a later one
        // does not meet a project of the same name from an earlier one.
        services.AcceptFileDialog((folder / ("Mix" + std::to_string(++bounces) + ".HDP")).string());
        r.done = BounceArrangement(song, whole, separate);

        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string ext = e.path().extension().string();
            // A prefix test on the extension that respects case: .WAV passes, while a .wav take
            // does not. It picks up whatever such files the folder holds, so tests that bounce
            // repeatedly delete theirs after each round.
            if (ext.rfind(".WA", 0) == 0) {
                r.files.push_back(e.path().string());
            }
        }
        // A directory is listed in no particular order. Sorting makes file k the one for channel k
        // when a bounce writes separate files.
        std::sort(r.files.begin(), r.files.end());
        r.made = gAppState->as_ActivePhysicalProject;
        if (r.done == 1 && r.made != nullptr) {
            // Put at the front, like the sources that are made before their song, because the
            // fixture deletes the arrangement before the projects it plays from.
            projects.insert(projects.begin(), r.made);
        }
        KeepOpenProjects();
        return r;
    }

    int bounces = 0;

    // The values an offline render of the range puts into the file device.
    std::vector<int16_t> RenderRange(ProjektInfo* song, int32_t from, int32_t to) {
        // The play flags and marks stay changed on the song afterwards. A test that bounces a
        // marked range therefore sets its marks again after rendering.
        song->pi_PlayFlags = PF_ONCE;
        song->pi_MarkedRange.mr_Start = from;
        song->pi_MarkedRange.mr_End = to;
        CurrentProjekt = song;
        return RenderToFile(song, to - from);
    }
};

TEST_F(BounceTest, EachRowWritesItsFilesEqualToTheRenderOfTheRange) {
    struct Case {
        const char* name;
        int32_t row;
        int32_t tracks;
        int32_t separate;
        bool monoOutput;
        int32_t files;
        int32_t channels; // of each file
    };
    const Case cases[] = {
        {"row 0", 0, 1, 0, false, 1, 1},
        {"row 1 separate", 1, 2, 1, false, 2, 1},
        {"row 1 one stereo track", 1, 2, 0, false, 1, 2},
        {"row 4", 4, 1, 0, false, 1, 2},
        {"row 9", 9, 2, 0, false, 1, 2},
        {"mono output", 1, 2, 1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int32_t kLength = kRate;
        ProjektInfo* song = ThreeSignalSong(c.row, c.tracks, kLength);
        OptionFlags = c.monoOutput ? OPT_MONO_OUTPUT : 0;
        // Rendered before the bounce, because the bounce replaces the song's objects with the
        // mix-down.
        const std::vector<int16_t> render = RenderRange(song, 0, kLength);
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = kLength;
        const Result r = Bounce(song, 0, c.separate);
        ASSERT_EQ(r.done, 1) << ::testing::PrintToString(services.Texts("MessageBox"));
        ASSERT_EQ(static_cast<int32_t>(r.files.size()), c.files);
        // Row 0 renders one value per frame and the other rows two. With mono output the render
        // still has two, and the single file is compared with the first of them.
        const int32_t outChannels = c.row == 0 ? 1 : 2;
        for (int32_t k = 0; k < c.files; ++k) {
            const std::string& f = r.files[static_cast<size_t>(k)];
            EXPECT_EQ(CommandOutput("soxi -c '" + f + "'"), std::to_string(c.channels) + "\n");
            EXPECT_EQ(SoxiSamples(f), kLength);
            const std::vector<int16_t> values = ReadWaveData(f);
            ASSERT_EQ(values.size(), static_cast<size_t>(kLength) * c.channels);
            int differences = 0;
            for (int32_t i = 0; i < kLength; ++i) {
                for (int32_t ch = 0; ch < c.channels; ++ch) {
                    // With two mono files, file k holds channel k of the render; with one file,
                    // its channels match those of the render. For frame 10 of the second file,
                    // values[10] is compared with render[21].
                    const int32_t source = c.files == 2 ? k : ch;
                    differences += values[static_cast<size_t>(i * c.channels + ch)] !=
                                   render[static_cast<size_t>(i * outChannels + source)];
                }
            }
            EXPECT_EQ(differences, 0) << f;
        }
        // The mix-down is left, an object per file.
        int32_t objects = 0;
        for (SampleInfo* t : Tracks(song)) {
            objects += t->si_EntryCount;
        }
        EXPECT_EQ(objects, c.files);
        EXPECT_EQ(r.made->pi_Size, kLength);
        // The overviews show the wave, as reading the files back gives them.
        const std::vector<int16_t> overviews = OverviewValues(r.made);
        ASSERT_FALSE(overviews.empty());
        // The signals reach 12000 and more, so a peak above 5000 shows that the overviews hold the
        // wave and not silence.
        EXPECT_GT(*std::max_element(overviews.begin(), overviews.end()), 5000);
        // The overviews are built a second time from the written files and must equal those the
        // bounce left.
        ASSERT_EQ(UpdateProjektOverviews(r.made, 0, r.made->pi_Size), 1);
        EXPECT_EQ(OverviewValues(r.made), overviews);
        if (c.row == 1 && c.separate == 0) {
            // Channel 1 must carry the 440 Hz of track 0 and channel 2 the 660 Hz of track 1,
            // which would show swapped sides. sox only estimates the frequency, hence the 15 Hz of
            // tolerance.
            EXPECT_NEAR(std::stod(CommandOutput(
                            "sox '" + r.files[0] +
                            "' -n remix 1 stat 2>&1 | sed -n 's/Rough   frequency: *//p'")),
                        440, 15);
            EXPECT_NEAR(std::stod(CommandOutput(
                            "sox '" + r.files[0] +
                            "' -n remix 2 stat 2>&1 | sed -n 's/Rough   frequency: *//p'")),
                        660, 15);
        }
        OptionFlags = 0;
        // The next case counts all wave files in the folder, so these must not remain.
        for (const std::string& f : r.files) {
            std::filesystem::remove(f);
        }
    }
}

TEST_F(BounceTest, ARangeBounceReplacesOnlyTheRange) {
    constexpr int32_t kLength = 12 * kRate;
    ProjektInfo* song = ThreeSignalSong(2, 4, kLength);
    const std::vector<int16_t> before = RenderRange(song, 0, kLength);
    song->pi_MarkedRange.mr_Start = 4 * kRate;
    song->pi_MarkedRange.mr_End = 8 * kRate;
    const Result r = Bounce(song, 0, 0);
    ASSERT_EQ(r.done, 1);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(SoxiSamples(r.files[0]), 4 * kRate);
    const std::vector<int16_t> after = RenderRange(song, 0, kLength);
    ASSERT_GE(after.size(), static_cast<size_t>(kLength) * 2);
    // The stretches before and after the bounced four seconds must not change by a single value.
    // Indexes are doubled because the render is stereo.
    for (const auto& [from, to] : {std::pair{0, 4 * kRate}, std::pair{8 * kRate, kLength}}) {
        int differences = 0;
        for (int32_t i = from * 2; i < to * 2; ++i) {
            differences += before[static_cast<size_t>(i)] != after[static_cast<size_t>(i)];
        }
        EXPECT_EQ(differences, 0) << from / kRate << " s to " << to / kRate << " s";
    }
    // The bounced range now sounds from the mix-down: the same mix.
    const std::vector<int16_t> bounced = ReadWaveData(r.files[0]);
    // The offset counts values, not frames: the range begins at 4 s, and 4 * kRate frames of two
    // values are 8 * kRate values.
    EXPECT_TRUE(std::equal(bounced.begin(), bounced.end(), before.begin() + 8 * kRate));
}

TEST_F(BounceTest, TheMixDownSoundsAsTheArrangementDidAndKeepsThePicturesForUndo) {
    constexpr int32_t kLength = 2 * kRate;
    // UndoSwitches is a global, so its old value is kept and put back at the end of the test.
    const uint32_t undoSwitches = UndoSwitches;
    UndoSwitches |= UNDO_ARRANGEMENTS;
    for (const int32_t mixShift : {0, 1, 2}) {
        SCOPED_TRACE(mixShift);
        ProjektInfo* picture = Physical("picture", 10, MEM_RAM);
        picture->pi_Flags |= SI_PICTURE;
        FirstTrack(picture)->si_Flags = SI_PICTURE;
        // Three tones on four stereo tracks, whose stereo mix-down plays on
        // the first. The mix stays below half scale, where an object at its
        // creation level (just below unity) loses at most one step.
        std::vector<ProjektInfo*> tones;
        for (const double hz : {440.0, 660.0, 990.0}) {
            tones.push_back(Source(("tone" + std::to_string(tones.size())).c_str(), kLength, 1,
                                   [hz](int32_t f, int32_t) {
                                       // Three tones of at most 5000 add up to at most 15000,
                                       // which stays below half scale (16384).
                                       return static_cast<int16_t>(
                                           5000.0 * std::sin(2.0 * M_PI * hz * f / kRate));
                                   }));
        }
        ProjektInfo* song = Arrangement(6, 4, kLength);
        for (size_t t = 0; t < tones.size(); ++t) {
            // Each tone starts 1000 frames after the one before and is shorter by as much, so all
            // of them end with the song.
            Place(song, static_cast<int>(t), tones[t], static_cast<int32_t>(t) * 1000, 0,
                  kLength - static_cast<int32_t>(t) * 1000);
        }
        PlayWholeOnce(song);
        song->pi_FormatCode = mixShift;
        // Half volume on the first track, as the first drop leaves it: the
        // mix holds it, and the mix-down lands there.
        TrackAt(song, 0)->si_Volume = 0;
        Place(song, 3, picture, kRate / 2, 0, kRate);
        // Taken when the song is complete, so that the undo further down has this state to return
        // to.
        CreateUndoProjekt(song);
        // Lists the objects by track, start, end and project instead of by address, so that lists
        // taken before the bounce and after the undo can be compared.
        const auto objects = [&] {
            std::vector<std::tuple<int, int32_t, int32_t, const ProjektInfo*>> list;
            for (auto [t, i] : Indexed(Tracks(song))) {
                for (PlayListEntry* e : Entries(t)) {
                    list.emplace_back(i, e->ple_Start, e->ple_End, e->ple_Projekt);
                }
            }
            return list;
        };
        const auto before = objects();
        const std::vector<int16_t> sound = RenderRange(song, 0, kLength);
        const Result r = Bounce(song, 1, 0);
        ASSERT_EQ(r.done, 1) << ::testing::PrintToString(services.Texts("MessageBox"));
        const auto after = objects();
        // The three tones have become one mix-down on track 0, listed first, and the picture on
        // track 3 is the second object.
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(std::get<3>(after[0]), r.made);
        EXPECT_EQ(after[1], std::make_tuple(3, kRate / 2, kRate / 2 + kRate,
                                            static_cast<const ProjektInfo*>(picture)))
            << "the picture stays where it was";
        const std::vector<int16_t> again = RenderRange(song, 0, kLength);
        ASSERT_GE(again.size(), static_cast<size_t>(kLength) * 2);
        ASSERT_GE(sound.size(), static_cast<size_t>(kLength) * 2);
        int worst = 0;
        for (size_t i = 0; i < static_cast<size_t>(kLength) * 2; ++i) {
            worst = std::max(worst, std::abs(int{again[i]} - int{sound[i]}));
        }
        EXPECT_LE(worst, 1);
        UndoProjekt(song);
        EXPECT_EQ(objects(), before);
        const std::vector<int16_t> undone = RenderRange(song, 0, kLength);
        ASSERT_GE(undone.size(), static_cast<size_t>(kLength) * 2);
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + kLength * 2, undone.begin()))
            << "the objects undo brings back sound as before";
        // Removed only after the undone song has been rendered, and before the next round collects
        // its own files.
        for (const std::string& f : r.files) {
            std::filesystem::remove(f);
        }
    }
    UndoSwitches = undoSwitches;
}

TEST_F(BounceTest, RefusalsAndFailuresLeaveTheArrangementAndNoFiles) {
    struct Case {
        const char* name;
        bool midiCancel;
        bool failWrites;
    };
    for (const Case& c :
         {Case{"cancel at the MIDI question", true, false}, Case{"a write failure", false, true}}) {
        SCOPED_TRACE(c.name);
        // Made before the song for the same reason as the other sources: the arrangement that uses
        // it is deleted first.
        ProjektInfo* midi = c.midiCancel ? Source("midi", 1000, 1, Sine(100)) : nullptr;
        ProjektInfo* song = ThreeSignalSong(2, 4, kRate);
        if (c.midiCancel) {
            midi->pi_Flags |= 0x8;
            Place(song, 3, midi, 0, 0, 1000);
            services.AnswerNext(2);
        }
        const std::vector<int16_t> before = RenderRange(song, 0, kRate);
        // RenderRange has left the marks at 0 and kRate. These differ at both ends, so the checks
        // below would notice a failed bounce that moved them.
        song->pi_MarkedRange.mr_Start = 100;
        song->pi_MarkedRange.mr_End = kRate - 100;
        services.Clear();
        services.AcceptFileDialog((folder / "Mix.HDP").string());
        const auto files = [&] {
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                names.push_back(e.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        // Listed after the setup, so any file that a refused or failed bounce leaves behind shows
        // up as a difference.
        const std::vector<std::string> filesBefore = files();
        if (c.failWrites) {
            platform::MmioFailWritesAfter(40000, EFBIG);
        }
        const int32_t done = BounceArrangement(song, 0, 0);
        // Switched off right after the bounce, before any check, so that the failure does not
        // reach later writes.
        platform::MmioFailWritesAfter(-1, 0);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(files(), filesBefore);
        EXPECT_EQ(song->pi_MarkedRange.mr_Start, 100);
        EXPECT_EQ(song->pi_MarkedRange.mr_End, kRate - 100);
        if (c.failWrites) {
            // The write's own report, once, with the file, the counts and
            // the system's reason; the bounce's comes last.
            ExpectOneWriteReportFirst("Mix.WAV", EFBIG);
        }
        const std::vector<int16_t> after = RenderRange(song, 0, kRate);
        EXPECT_EQ(after, before);
    }
}

TEST_F(BounceTest, AnEmptyRangeAtTheEndBouncesTheWholeProject) {
    ProjektInfo* song = ThreeSignalSong(4, 1, kRate / 2);
    // Start and end are both the song's size, an empty range. The file must then hold all 22050
    // frames, not none.
    song->pi_MarkedRange.mr_Start = song->pi_Size;
    song->pi_MarkedRange.mr_End = song->pi_Size;
    const Result r = Bounce(song, 0, 0);
    ASSERT_EQ(r.done, 1);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(SoxiSamples(r.files[0]), song->pi_Size);
}

// A video object and an export that takes frames until it is told to stop.
class FakeVideo : public VideoExport {
public:
    PlayListEntry* FindVideoEntry(ProjektInfo*) override { return entry; }
    int32_t BeginAviExport(ProjektInfo*, const char*) override {
        ++begun;
        return 1;
    }
    int32_t WriteAviExportFrame(const int16_t*, int32_t frames, int32_t position, int32_t channels,
                                const char*) override {
        blockFrames.push_back(frames);
        positions.push_back(position);
        this->channels = channels;
        if (onFrame) {
            // The block has already been recorded, so the callback gets a count that starts at 1.
            onFrame(static_cast<int>(blockFrames.size()));
        }
        return 1;
    }
    void FinishAviExport() override { ++finished; }

    bool RunExportDialog(ProjektInfo*, uint32_t&) override { return true; }

    PlayListEntry* entry = reinterpret_cast<PlayListEntry*>(this);
    std::function<void(int)> onFrame;
    std::vector<int32_t> blockFrames;
    std::vector<int32_t> positions;
    int32_t channels = 0;
    int begun = 0;
    int finished = 0;
};

TEST_F(BounceTest, TheAviRenderGivesOneVideoFramePerBlockAndStopsAtEscape) {
    ProjektInfo* song = ThreeSignalSong(2, 4, kRate);
    FakeVideo video;
    InstallVideoExport(&video);
    // A video frame lasts 1764 sample frames, a 25th of a second, so the 8820 frames of this range
    // give 5 blocks and the last begins at 7056. The final argument 0 asks for stereo; the 1 used
    // below gives one channel.
    const int32_t done = RenderArrangementToAvi(song, "clip.avi", 0, kRate / 5, 0);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(video.blockFrames.size(), 5u);
    EXPECT_EQ(video.blockFrames[0], 1764);
    EXPECT_EQ(video.positions[4], 4 * 1764);
    EXPECT_EQ(video.channels, 2);
    EXPECT_EQ(video.finished, 1);

    // Starts the counts again, so the checks of the second render do not include the first.
    video = FakeVideo{};
    video.onFrame = [&](int n) {
        // Escape goes down during the second block, so the render must end there, although the
        // whole second would give 25 blocks. It returns -1 but still finishes the file.
        if (n == 2) {
            services.SetKeyDown(kKeyEscape, true);
        }
    };
    services.SetForeground(true);
    EXPECT_EQ(RenderArrangementToAvi(song, "clip.avi", 0, kRate, 1), -1);
    EXPECT_EQ(video.blockFrames.size(), 2u);
    EXPECT_EQ(video.channels, 1);
    EXPECT_EQ(video.finished, 1) << "the file is finished";
    services.SetKeyDown(kKeyEscape, false);
    // The installed pointer refers to a local of this test, so it is taken back before the object
    // ends.
    InstallVideoExport(nullptr);
}

TEST_F(BounceTest, AnAviExportWithoutAMarkedRangeTakesTheWholeArrangement) {
    struct Case {
        const char* name;
        int32_t mark;
    };
    // Both marks get the same value, which makes an empty range at frame 0 or at the song's end,
    // 8820.
    for (const Case& c : {Case{"cursor at the start", 0}, Case{"cursor at the end", kRate / 5}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* song = ThreeSignalSong(2, 4, kRate / 5);
        song->pi_MarkedRange.mr_Start = c.mark;
        song->pi_MarkedRange.mr_End = c.mark;
        FakeVideo video;
        InstallVideoExport(&video);
        // With a video object found, answer 1 turns the bounce into an AVI export; begun shows
        // below that this path was taken once.
        services.AnswerNext(1);
        services.AcceptFileDialog((folder / "whole.avi").string());
        EXPECT_EQ(BounceArrangement(song, 0, 0), 1);
        EXPECT_EQ(video.begun, 1);
        // The whole song is expected from either cursor position: 8820 / 1764 makes 5 blocks.
        EXPECT_EQ(video.blockFrames.size(), std::size_t(song->pi_Size / 1764));
        InstallVideoExport(nullptr);
    }
}

} // namespace
