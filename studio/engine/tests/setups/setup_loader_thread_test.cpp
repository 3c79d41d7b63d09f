// The setup loader on its own thread fills the right deck's bank while the
// engine mixes; its search and boxes are answered on the GUI thread.

#include "platform/audio/null_backend.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/setups/setup_file.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/engine/tests/media_fixture.h"

#include <thread>

namespace studio {
namespace {

using testing::MediaTest;
using testing::RunTool;

// Answers each search with one fixed path and offset and records who asked. The gui member takes
// the id of the thread that creates the object, so the object has to be built on the test's own
// thread. The two results are atomic because Find would run on the loader's thread if a request
// were not handed over.
struct GuiSearch : MissingFileSearch {
    std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> asked{0};
    std::atomic<bool> onGui{true};
    Answer Find(int, bool, std::string* path, int* offset) override {
        ++asked;
        // Once false this stays false, so a single call from another thread is still seen at the
        // end, whatever calls follow it.
        onGui = onGui && std::this_thread::get_id() == gui;
        *path = "C:/here.wav";
        *offset = 3;
        return kFound;
    }
};

TEST_F(MediaTest, TheLoaderFillsABankWhileTheEngineMixesAndAsksTheGuiThread) {
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/here.wav") + " synth 0.3 sine 300");
    CMediaIO io(false);
    SetMediaIO(&io);
    platform::ManualClock clock;
    platform::NullAudioBackend system(clock, false);
    CSoundEngine engine(44100, clock);
    // The backend lives on the test's stack, so the shared pointer gets a deleter that does
    // nothing; a normal one would delete a local object.
    engine.SetDeviceFactory([&] {
        return std::shared_ptr<platform::AudioBackend>(&system, [](platform::AudioBackend*) {});
    });
    ASSERT_TRUE(engine.OpenDevice());
    ASSERT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
    SetMainEngine(&engine);
    CSetupBank left, right;
    left.NewSetup(0);
    right.NewSetup(1);
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    {
        // The saved setup names a sample that has moved.
        CSetupBank saved;
        saved.NewSetup(0);
        FileEntry entry;
        ASSERT_EQ(io.FillFileEntry("C:/here.wav", &entry), 1);
        ASSERT_TRUE(saved.AssignEntryToSlot(2, &entry));
        // The path is changed after the sample was assigned from C:/here.wav, so the saved file
        // describes a filled slot whose file is not in C:/old. That makes the later load search.
        std::snprintf(saved.GetSlot(2)->filePath, 260, "C:/old/here.wav");
        ASSERT_TRUE(saved.SaveSetup("C:/moved.tvs"));
        saved.FreeAllSlots();
    }
    FileEntry playing;
    ASSERT_EQ(io.FillFileEntry("C:/here.wav", &playing), 1);
    ASSERT_TRUE(left.AssignEntryToSlot(0, &playing));
    GuiSearch search;
    SetMissingFileSearch(&search);
    gLoaderDone.TryWait();
    std::thread loader([&] {
        RunAsSetupLoader([&] { EXPECT_TRUE(right.LoadSetup("C:/moved.tvs")); });
        // The bank number is stored before the event is set, so whoever wakes on the event finds
        // it in place.
        gLoaderBank = 1;
        gLoaderDone.Set();
    });
    // The GUI thread: it mixes both decks' tracks and answers the loader.
    std::vector<uint8_t> block(4096);
    OutputChannel* channel = engine.GetOutputChannel(0);
    size_t handled = 0;
    gTimerRunning = 1;
    // Ends at the first loaded message, or after 20000 rounds if none is posted.
    for (int round = 0; round < 20000 && shell_.Posts(WM_SETUP_LOADED).empty(); ++round) {
        {
            std::lock_guard<std::recursive_mutex> lock(gEngineLock);
            engine.FillMasterBuffer(block.data(), channel, static_cast<uint32_t>(block.size()));
        }
        const auto requests = shell_.Posts(WM_LOADER_REQUEST);
        // The request list is read afresh each round and handled remembers how many were answered:
        // with 1 answered and 2 posted, RunLoaderRequests runs once more.
        for (; handled < requests.size(); ++handled)
            RunLoaderRequests();
        clock.advance(4);
        EngineTimerProc();
        std::this_thread::yield();
    }
    loader.join();
    // The timer runs on after the loader has ended, so a second loaded message would show in the
    // count below.
    for (int i = 0; i < 3; ++i)
        EngineTimerProc();
    gTimerRunning = 0;
    EXPECT_EQ(shell_.Posts(WM_SETUP_LOADED).size(), 1u) << "posted once";
    EXPECT_EQ(search.asked.load(), 1);
    EXPECT_TRUE(search.onGui.load());
    EXPECT_EQ(right.GetSlot(2)->sampleLoaded, 1u);
    EXPECT_STREQ(right.GetSlot(2)->filePath, "C:/here.wav");
    EXPECT_EQ(right.GetSlot(2)->wave.engineTrack, 18u);
    SetMissingFileSearch(nullptr);
    // The slots are freed while the engine and the media IO are still installed. The globals are
    // cleared last, since they point at locals of this test.
    left.FreeAllSlots();
    right.FreeAllSlots();
    gSetupBanks[0] = gSetupBanks[1] = nullptr;
    SetMainEngine(nullptr);
    SetMediaIO(nullptr);
}

} // namespace
} // namespace studio
