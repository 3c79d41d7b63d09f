/*
 * Runs the engine's record path on a manual device fed with known values, so that stored tracks,
 * overview peaks and needle levels can be recomputed and compared. Stepping the device fills its
 * buffers, but the engine handles them when the main frame is pumped; the helper that does both is
 * used except where the delay itself is tested. The record unit is shared by the tests, and the
 * fixture resets it before and after each one. Texts of message boxes are collected by the
 * services and read back. The last tests cover failing devices, refused formats and the free-space
 * lookup.
 */
#include <csignal>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/record_fixture.h"

namespace {

// One way of storing a take. The frame count is given per layout because the byte size of a buffer
// follows from it: RAM mono has 16384 * 2 * 1 = 32768 bytes, RAM stereo in one track 8192 * 2 * 2,
// the same size.
struct Layout {
    const char* name;
    int32_t storage; // 0 HD, 1 RAM
    int32_t mode;    // 0 mono, 1 two tracks, 2 stereo in one track
    int32_t frames;  // of one record buffer
};

TEST_F(RecordTest, EveryLayoutStoresWhatWasFedWithItsOverviewsAndLevels) {
    const Layout layouts[] = {
        {"HD one track", 0, 0, 8192},           {"HD two tracks", 0, 1, 8192},
        {"HD stereo in one track", 0, 2, 8192}, {"RAM mono", 1, 0, 16384},
        {"RAM two tracks", 1, 1, 16384},        {"RAM stereo in one track", 1, 2, 8192},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // The counts before the take are the baseline for the leak checks at the end of the round.
        const int32_t headers = GetMemTypeCounter(MemWaveHeader);
        const int32_t blocks = GetMemTypeCounter(MemAudioBuffer);
        // The project of the round before is already in the fixture's list; without this the unit
        // would still point to it when the new take starts.
        Recording().TheRecordUnit.ru_PPI = nullptr;
        std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "L%d%d.HDP",
                      l.storage, l.mode);
        dialog.m_nStorage = l.storage;
        dialog.m_nChannelMode = l.mode;
        dialog.levels.clear();
        // Restarting the input at value 0 lets the expectations of each round count from 0 as
        // well.
        fed = 0;
        ASSERT_EQ(dialog.StartRecording(), 1);
        ASSERT_EQ(Recording().RecordActive, 1);
        RecordUnit& u = Recording().TheRecordUnit;
        const int32_t channels = l.mode == 0 ? 1 : 2;
        ASSERT_EQ(u.ru_BufferBytes, l.frames * 2 * channels);
        for (int b = 0; b < 3; ++b) {
            Buffer(static_cast<uint32_t>(l.frames));
        }
        const int64_t values = int64_t{3} * l.frames * channels;
        if (l.storage == 0) {
            // The overview written while recording: one peak per 128 values
            // of each track (per 128 frames of each side in one track).
            SampleInfo* o = u.ru_Overview1;
            // Three HD mono buffers hold 24576 values and give 192 peaks. Both stereo modes give
            // 384, but with two tracks half of them belong to the second track, so 192 are read
            // here.
            const int32_t count = static_cast<int32_t>(values / 128);
            std::vector<int16_t> written(static_cast<size_t>(count / (l.mode == 1 ? 2 : 1)));
            ASSERT_EQ(ReadPosition(o, written.data(), static_cast<int32_t>(written.size()) * 2, 0),
                      1);
            for (size_t g = 0; g < written.size(); ++g) {
                std::vector<int16_t> group;
                if (l.mode == 0) {
                    // Group g of a mono take is the run of 128 values starting at g * 128.
                    group = Fed(static_cast<int64_t>(g) * 128, 128);
                } else if (l.mode == 1) {
                    // The first track holds the even input values, so 128 of its values span 256
                    // of the input.
                    group = Fed(static_cast<int64_t>(g) * 256, 128, 2);
                } else {
                    // Peaks of the left and right side alternate. Value 3 is the right side of the
                    // second group: it starts at 256 + 1 = 257 and takes every second value.
                    group = Fed(static_cast<int64_t>(g / 2) * 256 + (g & 1), 128, 2);
                }
                ASSERT_EQ(written[g], Peak(group, 0, 1, true)) << "overview value " << g;
            }
        }
        dialog.StopRecording();
        mainFrame.pump();
        ProjektInfo* p = u.ru_PPI;
        ASSERT_NE(p, nullptr);
        // The project size counts frames and not values, so it is the same with one or two
        // channels.
        EXPECT_EQ(p->pi_Size, 3 * l.frames);
        EXPECT_EQ(p->pi_TrackCount, l.mode == 1 ? 2 : 1);
        if (l.storage == 0) {
            EXPECT_TRUE(std::filesystem::exists(folder / Recording().RecordFileName))
                << "an HD take is saved";
        }
        // Two tracks split the input into even and odd values, whereas one stereo track keeps it
        // interleaved as it was fed.
        if (l.mode == 1) {
            EXPECT_EQ(Values(TrackAt(p, 0)), Fed(0, values / 2, 2));
            EXPECT_EQ(Values(TrackAt(p, 1)), Fed(1, values / 2, 2));
        } else {
            EXPECT_EQ(Values(FirstTrack(p)), Fed(0, values));
        }
        ASSERT_EQ(dialog.levels.size(), 3u);
        for (int b = 0; b < 3; ++b) {
            const int64_t per = int64_t{l.frames} * channels;
            const std::vector<int16_t> buffer = Fed(b * per, per);
            // HD levels come from the largest magnitude, RAM levels from the largest signed value,
            // so a deep negative swing moves the needles in HD takes only.
            const bool magnitude = l.storage == 0;
            // A level is the peak shifted down by 8 bits: 10000 becomes 39. Mono shows its one
            // peak on both needles.
            const std::pair<int32_t, int32_t> expected =
                l.mode == 0 ? std::pair{Peak(buffer, 0, 1, magnitude) >> 8,
                                        Peak(buffer, 0, 1, magnitude) >> 8}
                            : std::pair{Peak(buffer, 0, 2, magnitude) >> 8,
                                        Peak(buffer, 1, 2, magnitude) >> 8};
            EXPECT_EQ(dialog.levels[static_cast<size_t>(b)], expected) << "buffer " << b;
        }
        EXPECT_EQ(Recording().RecordActive, 0);
        EXPECT_EQ(u.ru_hWaveIn, nullptr);
        EXPECT_EQ(GetMemTypeCounter(MemWaveHeader), headers) << "every header comes back";
        EXPECT_EQ(GetMemTypeCounter(MemAudioBuffer), blocks);
        projects.push_back(p);
    }
    // The last project is in the fixture's list by now; TearDown would add it a second time if the
    // unit still held it.
    Recording().TheRecordUnit.ru_PPI = nullptr;
}

TEST_F(RecordTest, ATakeOutsidePlaybackStartsTheVideoOfTheTakesAtItsPosition) {
    // Static, because the starter below captures nothing and could not reach a local list.
    static std::vector<std::pair<int32_t, int32_t>> started;
    started.clear();
    Recording().TakeVideoStarter = [](int32_t rate, int32_t position) {
        started.emplace_back(rate, position);
    };
    for (bool whilePlaying : {false, true}) {
        SCOPED_TRACE(whilePlaying);
        if (whilePlaying)
            OptionFlags |= OPT_RECORD_WHILE_PLAYING;
        dialog.m_nStorage = 1;
        ASSERT_EQ(dialog.StartRecording(), 1);
        ASSERT_EQ(Recording().RecordActive, 1);
        services.AnswerNext(0);
        dialog.StopRecording();
        OptionFlags &= ~OPT_RECORD_WHILE_PLAYING;
    }
    // SetUp does not reset this hook, so the test has to take it out itself.
    Recording().TakeVideoStarter = nullptr;
    ASSERT_EQ(started.size(), 1u) << "not during playback";
    EXPECT_EQ(started[0].first, dialog.m_nRate);
    EXPECT_EQ(started[0].second, Recording().TheRecordUnit.ru_InsertPosition);
}

TEST_F(RecordTest, AnOverrunIsMarkedAtTheGapAndCountsOn) {
    dialog.m_nStorage = 0;
    ASSERT_EQ(dialog.StartRecording(), 1);
    for (int round = 0; round < 2; ++round) {
        // Four steps without a pump use up all four record buffers, as none goes back to the
        // device in between.
        for (int b = 0; b < 4; ++b) {
            backend.step(8192);
        }
        mainFrame.pump();
    }
    ProjektInfo* p = Recording().TheRecordUnit.ru_PPI;
    std::vector<std::pair<std::string, int32_t>> cursors;
    for (PlayListEntry* c : Cursors(p)) {
        cursors.emplace_back(c->ple_Name, c->ple_SourceStart);
    }
    // The marks lie at frames 32768 and 65536, that is after four and eight buffers, where the
    // data of each round ends.
    const std::vector<std::pair<std::string, int32_t>> expected = {{"E1", 8192 + 3 * 8192},
                                                                   {"E2", 5 * 8192 + 3 * 8192}};
    EXPECT_EQ(cursors, expected);
    // The counter holds the next number to give out, so it stands at 3 after E1 and E2.
    EXPECT_EQ(Recording().TheRecordUnit.ru_MarkCounter, 3);
}

TEST_F(RecordTest, EscHeldEndsTheTakeAtTheNextBufferAndOffersIt) {
    dialog.m_nStorage = 1;
    ASSERT_EQ(dialog.StartRecording(), 1);
    Buffer(16384);
    // The key goes down between two buffers and takes effect when the next one is handled, so only
    // the first 16384 frames are kept.
    services.SetKeyDown(kKeyEscape, true);
    Buffer(16384);
    services.SetKeyDown(kKeyEscape, false);
    EXPECT_EQ(Recording().RecordActive, 0);
    EXPECT_EQ(services.Texts("MessageDlg"),
              std::vector<std::string>{"Enregistrement OK?|Oui|Effacer"});
    ASSERT_NE(Recording().TheRecordUnit.ru_PPI, nullptr);
    EXPECT_EQ(Recording().TheRecordUnit.ru_PPI->pi_Size, 16384)
        << "the buffer in hand is not stored";
    Buffer(16384);
    EXPECT_EQ(Recording().TheRecordUnit.ru_PPI->pi_Size, 16384);
    EXPECT_EQ(GetMemTypeCounter(MemWaveHeader), 0) << "the buffer in hand is freed too";
}

TEST_F(RecordTest, AFailedWriteEndsTheTakeWhichKeepsWhatWasStored) {
    dialog.m_nStorage = 0;
    ASSERT_EQ(dialog.StartRecording(), 1);
    Buffer(8192);
    Buffer(8192);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write beyond the file size limit raises SIGXFSZ, which ends the process by default.
    // Ignored, it lets the write fail with an error that the engine can handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Two buffers take 2 * 16384 = 32768 bytes; the limit of 37768 lets them through and stops the
    // third, which would end at 49152. Only the soft limit changes, so it can be raised again
    // without privileges.
    small.rlim_cur = 2 * 16384 + 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Buffer(8192);
    // The limit holds for every file the process writes, so it is lifted before anything is
    // checked or reported.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(Recording().RecordActive, 0) << "the take ended";
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().find("TAKES.S0"), std::string::npos) << boxes.front();
    ProjektInfo* p = Recording().TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 2 * 8192);
    EXPECT_EQ(Values(FirstTrack(p)), Fed(0, 2 * 8192));
}

TEST_F(RecordTest, MonitoringFeedsTheLevelsAndStoresNothing) {
    Recording().MonitorWanted = 1;
    dialog.RestartMonitoring();
    ASSERT_EQ(Recording().MonitorActive, 1);
    Buffer(4096);
    // The expected level covers the first 2048 interleaved values, 1024 of each side, although
    // 4096 frames were stepped. The peak is signed, as in RAM takes.
    const std::vector<int16_t> first = Fed(0, 2048);
    ASSERT_EQ(dialog.levels.size(), 1u);
    EXPECT_EQ(dialog.levels[0],
              (std::pair{Peak(first, 0, 2, false) >> 8, Peak(first, 1, 2, false) >> 8}));
    EXPECT_EQ(Recording().TheRecordUnit.ru_PPI, nullptr);
    dialog.StopMonitoring();
    mainFrame.pump();
    EXPECT_EQ(Recording().MonitorActive, 0);
    EXPECT_EQ(Recording().MonitorWanted, 1) << "stopped monitoring stays wanted";
    EXPECT_EQ(GetMemTypeCounter(MemWaveHeader), 0);
}

TEST_F(RecordTest, ADeviceThatWillNotCloseIsGivenUpWithItsBlocks) {
    const int32_t blocks = GetMemTypeCounter(MemAudioBuffer);
    RecordUnit& u = Recording().TheRecordUnit;
    ASSERT_EQ(OpenWaveIn(&u, 44100, 16, MEM_DISK | SI_MONO, 1, 0, &mainFrame, 8192, 4), 1);
    // A device whose closing fails: one that is no longer open.
    (void)u.ru_hWaveIn->close();
    CloseWaveIn(&u);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("pour l'enregistrement ne peut pas"), std::string::npos) << boxes[0];
    EXPECT_EQ(u.ru_hWaveIn, nullptr);
    EXPECT_EQ(GetMemTypeCounter(MemAudioBuffer), blocks);
    EXPECT_EQ(GetMemTypeCounter(MemWaveHeader), 0);
    // Opening again shows that the unit stays usable after the failed close.
    ASSERT_EQ(OpenWaveIn(&u, 44100, 16, MEM_DISK | SI_MONO, 1, 0, &mainFrame, 8192, 4), 1);
    CloseWaveIn(&u);
    EXPECT_EQ(GetMemTypeCounter(MemAudioBuffer), blocks);
}

TEST_F(RecordTest, ARefusedFormatNamesTheDeviceAndStartsNoTake) {
    backend.setFormatFilter([](const platform::WaveFormat& f) { return f.samplesPerSec != 44100; });
    // The return value is 1 even though the device refuses 44100 Hz; only RecordActive tells that
    // no take began.
    ASSERT_EQ(dialog.StartRecording(), 1);
    EXPECT_EQ(Recording().RecordActive, 0);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ne peut pas enregistrer dans ce format"), std::string::npos);
    EXPECT_EQ(Recording().TheRecordUnit.ru_hWaveIn, nullptr);
    EXPECT_EQ(GetMemTypeCounter(MemWaveHeader), 0);
}

TEST_F(RecordTest, FreeSpaceOfADriveWithoutFolderIsUnknown) {
    platform::DriveTable table;
    table.setDrive('C', folder.string());
    platform::DriveTable* previous = platform::InstallDriveTable(&table);
    // Drives are numbered from 1 for A, so 3 is the mapped C, while 4 is D, which has no folder,
    // and 0 is no drive; both give -1.
    EXPECT_GT(GetFreeDiskSpace(3), 0);
    EXPECT_EQ(GetFreeDiskSpace(4), -1);
    EXPECT_EQ(GetFreeDiskSpace(0), -1);
    EXPECT_GT(GetFreeFolderSpace(folder.string().c_str()), 0);
    EXPECT_EQ(DriveLetterOfFolder((folder / "hdp").string().c_str()), 'C');
    // A path with a drive letter yields that letter in upper case, even though E is not in the
    // table.
    EXPECT_EQ(DriveLetterOfFolder("e:\\HDP"), 'E');
    // The table is local to this test, so the previous one must be back before it goes out of
    // scope.
    platform::InstallDriveTable(previous);
}

} // namespace
