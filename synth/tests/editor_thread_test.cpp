// Grid edits on the GUI thread while message 7 renders on another thread:
// every block plays a pattern the editor left whole.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"
#include "synth/editor/pattern_edit.h"
#include "synth/editor/ravlin_form.h"
#include "synth/synth_library.h"

namespace {

using namespace platform;

// Takes the raw bytes of the whole struct, so two patterns match only if every byte agrees,
// including steps past the ones in use.
std::string Bytes(const ravlin::TSynthPattern& p) {
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

TEST(EditorThreads, GridEditsNeverReachARenderHalfDone) {
    EnsureUiApplication();
    Window host;
    ASSERT_TRUE(host.create("host", WS_POPUP, Rect::fromSize(0, 0, 800, 600), nullptr));
    ravlin::SynthLibrary library;
    TSynthHostRecord record{};
    record.sh_Size = kSynthHostRecordSize;
    record.sh_MainWindow = &host;
    record.sh_Format = {1, 1, 44100, 88200, 2, 16};
    library.Dispatch(kSynthMsgOpen, &record);
    ravlin::TFormRavlinSynth* editor = library.Editor();
    ASSERT_NE(editor, nullptr);
    library.Dispatch(kSynthMsgShowEditor, &record);
    auto* instance = static_cast<ravlin::TSynthInstance*>(record.sh_Instance);
    ravlin::TSynthEngine& engine = instance->engine;

    // The starting pattern goes in first, because blocks rendered before the first edit play it.
    std::unordered_set<std::string> published{Bytes(ravlin::ReadSettings(engine).pattern)};
    std::atomic<bool> stop{false};
    // Only the audio thread touches this until the join, so it needs no lock.
    std::vector<std::string> played;
    std::atomic<int> rendered{0};
    std::thread audio([&] {
        // The thread has its own record, so moving its position and buffer never disturbs the one
        // the GUI calls use.
        TSynthHostRecord r{};
        r.sh_Size = kSynthHostRecordSize;
        r.sh_Instance = record.sh_Instance;
        r.sh_Format = record.sh_Format;
        r.sh_Tempo = 120;
        int16_t out[128];
        r.sh_Buffer = out;
        r.sh_Count = 128;
        while (!stop.load()) {
            library.Dispatch(kSynthMsgRender, &r);
            r.sh_Position += 128;
            // The cap bounds the memory; rendering goes on past it so that later edits still race.
            if (played.size() < 20000) {
                played.push_back(Bytes(engine.snapshot.pattern));
            }
            rendered.fetch_add(1);
        }
    });
    // A loaded machine may start the audio thread late: the edits race only
    // once it renders beside them.
    while (rendered.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 3000; ++i) {
        // Walks a row before moving down: i = 17 gives column 2, row 2. All 224 cells are visited
        // in 224 edits, then again.
        const int column = i % 16 + 1;
        const int row = (i / 16) % 14 + 1;
        const Point at{ravlin::kGridColumnX[column - 1] - ravlin::kGridLeft + 3,
                       ravlin::kGridRowY[row - 1] - ravlin::kGridTop + 3};
        editor->GridPress(i % 5 == 4 ? MK_RBUTTON : MK_LBUTTON, false, at);
        // Recorded after the press and again after the release, since a block may fall between the
        // two and either may change the pattern.
        published.insert(Bytes(ravlin::ReadSettings(engine).pattern));
        editor->GridRelease();
        published.insert(Bytes(ravlin::ReadSettings(engine).pattern));
    }
    stop.store(true);
    audio.join();
    ASSERT_FALSE(played.empty());
    size_t whole = 0;
    for (const std::string& p : played) {
        // Counting in a set gives 0 or 1, so the sum equals the number of blocks recorded only if
        // each one played a published pattern.
        whole += published.count(p);
    }
    EXPECT_EQ(whole, played.size());
    library.Dispatch(kSynthMsgHideEditor, &record);
    library.Dispatch(kSynthMsgClose, &record);
    EXPECT_EQ(library.Editor(), nullptr);
}

} // namespace
