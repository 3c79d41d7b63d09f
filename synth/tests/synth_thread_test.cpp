#include "synth/synth_engine.h"
#include "synth/synth_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ravlin::TSynthSettings;

TSynthSettings Filled(const char* note, int32_t flag, double cutoff) {
    TSynthSettings s = ravlin::DefaultSettings();
    for (int i = 0; i < ravlin::kPatternSteps; ++i) {
        std::memcpy(s.pattern.notes[i], note, 3);
        s.pattern.gate[i] = s.pattern.slide[i] = s.pattern.accent[i] = flag;
    }
    s.params.cutoff = cutoff;
    return s;
}

// The GUI thread rewrites the whole pattern while the audio thread renders:
// every block must play one of the two patterns whole, never a mixture.
TEST(SynthEngineThreads, RenderNeverSeesAHalfWrittenPattern) {
    const TSynthSettings a = Filled("c-2", 0, 0.1);
    const TSynthSettings b = Filled("g#3", 1, 0.4);
    ravlin::TSynthEngine engine;
    ravlin::Initialise(engine);
    ravlin::WriteSettings(engine, a);
    int16_t first[64];
    ravlin::Render(engine, first, 64); // the snapshot starts as pattern a

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int16_t out[64];
        while (!stop.load()) {
            ravlin::Render(engine, out, 64);
            const ravlin::TSynthPattern& p = engine.snapshot.pattern;
            const bool isA = std::memcmp(&p, &a.pattern, sizeof p) == 0 &&
                             engine.snapshot.params.cutoff == a.params.cutoff;
            const bool isB = std::memcmp(&p, &b.pattern, sizeof p) == 0 &&
                             engine.snapshot.params.cutoff == b.params.cutoff;
            if (!isA && !isB) {
                mixed.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000 || blocks.load() < 100; ++i) {
        ravlin::WriteSettings(engine, i % 2 ? a : b);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(mixed.load(), 0);
}

// The audio thread renders an instance through its own copy of the record
// while the GUI thread closes the instance: the close waits for a render in
// progress, and every render after it answers 0 without touching the block.
TEST(SynthLibraryThreads, CloseNeverFreesAnInstanceDuringItsRender) {
    ravlin::SynthLibrary library;
    for (int round = 0; round < 20; ++round) {
        auto record = std::make_unique<TSynthHostRecord>();
        std::memset(record.get(), 0, sizeof(TSynthHostRecord));
        record->sh_Size = kSynthHostRecordSize;
        record->sh_Format = {1, 1, 44100, 88200, 2, 16};
        ASSERT_EQ(library.Dispatch(kSynthMsgOpen, record.get()), 1);
        ASSERT_NE(record->sh_Instance, nullptr);

        std::atomic<int> rendered{0};
        std::atomic<bool> refused{false};
        std::thread audio([&, copy = *record]() mutable {
            std::vector<int16_t> out(256);
            copy.sh_Buffer = out.data();
            copy.sh_Count = static_cast<int32_t>(out.size());
            copy.sh_Tempo = 120.0f;
            // Bounded, so that a library that never refuses ends the test.
            for (int32_t at = 0, n = 0; !refused.load() && n < 100000; at += copy.sh_Count, ++n) {
                copy.sh_Position = at;
                if (library.Dispatch(kSynthMsgRender, &copy) == 0) {
                    refused.store(true);
                } else {
                    rendered.fetch_add(1);
                }
            }
        });
        while (rendered.load() < 1 + round % 4) {
            std::this_thread::yield();
        }
        EXPECT_EQ(library.Dispatch(kSynthMsgClose, record.get()), 1);
        audio.join();
        EXPECT_TRUE(refused.load());
        EXPECT_EQ(record->sh_Instance, nullptr);
    }
}

} // namespace
