// A take recorded while the arrangement plays in ring mode: the device's
// buffers are stored through the page cache on the GUI thread while the
// output timer's renderer reads the same record track for the object of an
// earlier take.

#include <atomic>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/record_fixture.h"

namespace {

TEST_F(RecordTest, ATakeWhilePlayingRacesWithNoRefillOfTheRecordTrack) {
    ProjektInfo* song = Arrangement(1, 2, 200000);
    OptionFlags |= OPT_RECORD_VIRTUAL;
    dialog.m_pProjekt = song;
    dialog.m_nStorage = 0;
    Recording().TheRecordUnit.ru_Arrangement = song;
    services.AnswerNext(1);
    ASSERT_EQ(dialog.StartRecording(), 1);
    for (int b = 0; b < 3; ++b) {
        Buffer(8192);
    }
    dialog.StopRecording();
    mainFrame.pump();
    ASSERT_NE(dialog.m_pTakeEntry1, nullptr) << "the first take is an object of the song";
    ProjektInfo* take = Recording().TheRecordUnit.ru_PPI;

    PlayWholeOnce(song);
    Ring ring;
    InstallPlaybackEnvironment({&ring.backend, &mainFrame, &ring.clock, &ring.timer});
    ring.backend.setInputGenerator(
        [this](void* dst, uint32_t frames, const platform::WaveFormat& f) {
            auto* v = static_cast<int16_t*>(dst);
            for (uint32_t i = 0; i < frames * f.channels; ++i) {
                v[i] = RecordedValue(fed++);
            }
        });
    ASSERT_EQ(EnableDirectSoundOutput(), 1);
    OptionFlags2 |= OPT2_RING_OUTPUT;
    StudioBufferDirectSound = 2 * kRingBlock;
    ASSERT_EQ(PlayDocument(song, 0, 0), 1);

    OptionFlags |= OPT_RECORD_WHILE_PLAYING;
    services.AnswerNext(1);
    ASSERT_EQ(dialog.StartRecording(), 1);
    ASSERT_EQ(Recording().RecordActive, 1);
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done.load()) {
            ring.TickAgainstEditor();
        }
    });
    const int32_t wanted = take->pi_Size + 3 * 8192;
    for (int i = 0; i < 200000 && Recording().TheRecordUnit.ru_Position < wanted; ++i) {
        mainFrame.pump();
        std::this_thread::yield();
    }
    // The take ends after the renderer's ticks: halting the play stops the
    // test's timer, which is not made for a second thread.
    done.store(true);
    renderer.join();
    dialog.StopRecording();
    mainFrame.pump();
    EXPECT_GE(take->pi_Size, wanted);
    EXPECT_EQ(FirstTrack(take)->si_Length, take->pi_Size);
    std::vector<std::string> names;
    for (PlayListEntry* r : Ranges(take)) {
        names.push_back(r->ple_Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Take1", "Take2"}));
}

} // namespace
