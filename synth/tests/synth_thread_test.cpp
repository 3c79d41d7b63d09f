#include "synth/synth_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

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

} // namespace
