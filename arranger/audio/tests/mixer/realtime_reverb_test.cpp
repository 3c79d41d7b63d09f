// The reverb's vector path against its scalar path: the same wet signal and
// the same lines, filter states and positions after every run.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "libs/equaliser/simd_path.h"

#include <gtest/gtest.h>

namespace {

struct Room {
    float sizeMs;
    float decayMs;
    float damping;
    float dry;
};

// What a run leaves: the block it mixed into and the reverb's state, as
// bits.
struct Outcome {
    std::vector<int16_t> block;
    std::vector<uint32_t> lines;
    std::vector<uint32_t> lowpass;
    std::vector<int32_t> positions;
};

std::vector<uint32_t> Bits(const float* values, size_t count) {
    std::vector<uint32_t> bits(count);
    std::memcpy(bits.data(), values, count * sizeof(float));
    return bits;
}

// Loud noise with quiet stretches and full-scale bursts, so that the mix
// saturates in places.
std::vector<int16_t> Noise(int32_t frames) {
    std::vector<int16_t> block(static_cast<size_t>(frames) * 2);
    uint32_t x = 12345;
    for (size_t i = 0; i < block.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const auto v = static_cast<int16_t>(x >> 16);
        const size_t part = i / 1500 % 4;
        block[i] = part == 0   ? static_cast<int16_t>(v / 64)
                   : part == 3 ? (v < 0 ? -32768 : 32767)
                               : v;
    }
    return block;
}

// Passes of these sizes in turn, so that the lines' ends fall anywhere in a
// pass: the shortest lines end several times in one, the longest outlast
// many. Odd passes go through the job form the mixer uses.
constexpr int32_t kPasses[] = {4096, 8192, 300, 7, 513, 1000, 20000, 64, 1, 2999, 8192, 511};

Outcome Reverberate(const Room& room, SimdPath path) {
    EXPECT_TRUE(ForceSimdPath(path));
    ReverbState reverb;
    reverb.rv_RoomSize = room.sizeMs;
    reverb.rv_DecayMs = room.decayMs;
    reverb.rv_Damping = room.damping;
    reverb.rv_Dry = room.dry;
    SetRealtimeEchoParams(&reverb);
    EXPECT_NE(reverb.rv_Buffer, nullptr);
    int32_t total = 0;
    for (const int32_t n : kPasses) {
        total += n;
    }
    Outcome o;
    o.block = Noise(2 * total);
    int32_t at = 0;
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (size_t p = 0; p < std::size(kPasses); ++p) {
            const int32_t n = kPasses[p];
            int16_t* part = o.block.data() + static_cast<size_t>(at) * 2;
            if (p % 2 == 1 && BeginRealtimeEcho(&reverb, part, 2 * n)) {
                RunRealtimeEchoChannel(1);
                RunRealtimeEchoChannel(0);
                EndRealtimeEcho();
            } else {
                ProcessRealtimeEcho(&reverb, part, 2 * n, 2);
            }
            at += n;
        }
    }
    o.lines = Bits(reverb.rv_Buffer, static_cast<size_t>(reverb.rv_BufferLength));
    o.lowpass = Bits(reverb.rv_Lowpass, std::size(reverb.rv_Lowpass));
    o.positions.assign(std::begin(reverb.rv_Positions), std::end(reverb.rv_Positions));
    FreeRealtimeEcho(&reverb);
    ForceSimdPath(BestSimdPath());
    return o;
}

template <class T>
void ExpectSameBits(const std::vector<T>& scalar, const std::vector<T>& vector, const char* what) {
    ASSERT_EQ(scalar.size(), vector.size()) << what;
    size_t differ = 0;
    size_t first = scalar.size();
    for (size_t i = 0; i < scalar.size(); ++i) {
        if (scalar[i] != vector[i]) {
            first = std::min(first, i);
            ++differ;
        }
    }
    EXPECT_EQ(differ, 0u) << what << " differ in " << differ << " of " << scalar.size()
                          << " values, the first at " << first;
}

TEST(RealtimeReverbVectorTest, GivesTheScalarPathsBitsInEveryRoom) {
    if (BestSimdPath() != SimdPath::Avx2) {
        GTEST_SKIP() << "the processor has no AVX2";
    }
    // Lines from 2 frames (every stretch shorter than the vector's 8) to
    // 5,800 (longer than most passes).
    const Room rooms[] = {
        {0.1f, 300.0f, 0.75f, 0.0f},   {0.4f, 800.0f, 0.2f, 0.5f},
        {3.0f, 1500.0f, 0.75f, 0.3f},  {20.0f, 1500.0f, 0.75f, 0.0f},
        {33.3f, 9000.0f, 0.05f, 0.9f}, {50.0f, 10000.0f, 0.99f, 0.3f},
    };
    for (const Room& room : rooms) {
        SCOPED_TRACE(::testing::Message() << "room " << room.sizeMs << " ms, damping "
                                          << room.damping << ", dry " << room.dry);
        const Outcome scalar = Reverberate(room, SimdPath::Sse2);
        const Outcome vector = Reverberate(room, SimdPath::Avx2);
        ExpectSameBits(scalar.block, vector.block, "the mixed blocks");
        ExpectSameBits(scalar.lines, vector.lines, "the lines");
        ExpectSameBits(scalar.lowpass, vector.lowpass, "the filter states");
        ExpectSameBits(scalar.positions, vector.positions, "the positions");
        // The mix saturates somewhere, so the clamp is compared too.
        const auto clamped = std::count_if(vector.block.begin(), vector.block.end(),
                                           [](int16_t v) { return v == 32767 || v == -32768; });
        EXPECT_GT(clamped, 0);
    }
}

} // namespace
