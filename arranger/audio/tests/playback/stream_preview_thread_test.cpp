// The ring's refill reads the stream preview on the output timer thread
// while the GUI thread closes it: the preview is unlinked under the engine
// lock and deleted after, and a refill that cannot have the lock writes
// silence.

#include <atomic>
#include <cstdlib>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/audio/tests/playback_fixture.h"

namespace {

class StreamPreviewThreadTest : public PlaybackTest {};

TEST_F(StreamPreviewThreadTest, CloseWhileTheRingRefills) {
    const std::string path = (folder / "tone.wav").string();
    ASSERT_EQ(std::system(
                  ("sox -D -n -r 44100 -b 16 -c 2 " + path + " synth 0.3 sine 440 >/dev/null 2>&1")
                      .c_str()),
              0);
    PlayUnit unit{};
    unit.pu_DsMode = 1;
    unit.pu_Channels = 2;
    std::atomic<bool> done{false};
    std::atomic<int> refills{0};
    std::thread timer([&] {
        std::vector<uint8_t> block(4096);
        while (!done.load()) {
            // As the output timer refills: under the engine lock it only
            // tries, silence when the GUI thread has it.
            std::unique_lock<std::mutex> engine = TryEngineLock();
            if (engine.owns_lock())
                RefillStreamPreview(&unit, block.data(), static_cast<int32_t>(block.size()));
            else
                std::fill(block.begin(), block.end(), uint8_t{0});
            refills.fetch_add(1);
        }
    });
    for (int i = 0; i < 60; ++i) {
        auto* reader = new CAudioStreamReader;
        ASSERT_EQ(reader->Open(path.c_str()), 0);
        StreamFormat format{};
        reader->GetFormat(&format);
        auto* preview = new CStreamPreview(reader, nullptr, &format, path.c_str());
        preview->Start();
        {
            EngineEditLock lock;
            Playback().CurrentStreamPreview = preview;
        }
        for (int wait = 0; wait < 1000 && refills.load() < 3 * (i + 1); ++wait)
            std::this_thread::yield();
        CloseStreamPreview();
        EXPECT_EQ(Playback().CurrentStreamPreview, nullptr);
    }
    done.store(true);
    timer.join();
    EXPECT_GT(refills.load(), 60);
}

} // namespace
