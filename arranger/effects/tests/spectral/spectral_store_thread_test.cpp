#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/model/core/engine_lock.h"

namespace {

// The audio thread reads the curve store only while it holds the engine
// lock; the GUI thread's resolution changes swap in a new store under the
// lock and free the old one after, so the reader never sees a freed array.
TEST(SpectralStoreThread, ResolutionChangesSwapTheStoreUnderTheEngineLock) {
    SetSpectralFirstUse(true);
    gSpectralParams.Resolution = 256;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread audio([&] {
        while (!stop.load()) {
            auto lock = TryEngineLock();
            if (!lock.owns_lock())
                continue;
            SpectralCurveStore* s = SpectralCurves();
            if (s == nullptr)
                continue;
            float sum = 0.0f;
            for (int32_t i = 0; i < s->size / 2; ++i)
                sum += s->slots[0].FilterCurve[static_cast<size_t>(i)];
            EXPECT_EQ(sum, static_cast<float>(s->size / 2));
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        gSpectralParams.Resolution = round % 2 ? 4096 : 256;
        ASSERT_EQ(PrepareSpectralBuffers(), 1);
    }
    while (reads.load() < 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    FreeSpectralBuffers();
    SetSpectralFirstUse(true);
}

} // namespace
