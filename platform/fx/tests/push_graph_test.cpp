/*
 * Pushes blocks of bytes through a chain of source, test nodes and sink, and checks what comes
 * back. Graph wires the chain and starts the source. Its Push points both ends at the same block,
 * so a processed block overwrites its own input. The first block after a start only primes the
 * chain; results are compared from the second push on. The tests judge a push by the block, by the
 * samples a Spy kept and by the PushStatus that source and sink share.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/fx/push_graph.h"
#include "platform/fx/tests/fake_nodes.h"

namespace {

using namespace platform::fx;
using Result = PushStatus::Result;

using namespace platform::fx::testing;

// The source is built from status and format and the sink from status, so those two have to stay
// declared ahead of them. The nodes remain owned by the test.
struct Graph {
    explicit Graph(int32_t length, std::vector<GraphNode*> nodes = {}) : source(status, format) {
        // Only the length is known at this point; Push supplies the real pointers later.
        source.SetSource(nullptr, length);
        sink.SetTarget(nullptr, length);
        SampleReceiver* next = &sink;
        // Wiring runs from the sink backwards, with next holding the downstream neighbour: {a, b}
        // gives source, a, b, sink. Without nodes the source connects straight to the sink.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            (*it)->ConnectTo(next);
            next = *it;
        }
        MediaType type;
        EXPECT_EQ(source.GetMediaType(0, type), kOk);
        EXPECT_EQ(source.Connect(next, type), kOk);
        source.Run();
    }
    // Both ends are aimed at the block before PushBlock, because the sink writes the result into
    // it during that call.
    int32_t Push(std::vector<uint8_t>& block) {
        const auto n = static_cast<int32_t>(block.size());
        sink.SetTarget(block.data(), n);
        source.SetSource(block.data(), n);
        return source.PushBlock();
    }
    PushStatus status;
    WaveFormat format; // 16-bit stereo at 44100: 176400 bytes a second
    PushSource source;
    PushSink sink{status};
};

// Starts 3, 10, 17 and wraps at 256. Since 7 is odd, no value repeats within 256 bytes, so a block
// shifted by less than that can't compare equal.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Takes a copy, so the caller's block stays as it was. The cast drops the high bits that ~ gains
// from int promotion: 3 becomes 252.
std::vector<uint8_t> Inverted(std::vector<uint8_t> v) {
    for (auto& b : v)
        b = static_cast<uint8_t>(~b);
    return v;
}

TEST(PushGraph, FirstPushPrimesWithSilenceAndLeavesTheTargetAlone) {
    // Lengths below, at and above the 1000 bytes that cap the priming sample: 400 sends 400, while
    // 4096 sends 1000.
    for (int32_t length : {400, 1000, 4096}) {
        Spy spy;
        Graph g(length, {&spy});
        auto block = Ramp(size_t(length));
        // Push may write into block, so the comparison needs its own copy.
        const auto input = block;
        ASSERT_EQ(g.Push(block), kOk);
        EXPECT_EQ(block, input) << length;
        ASSERT_EQ(spy.seen.size(), 1u);
        const Sample& s = spy.seen[0];
        EXPECT_EQ(s.actual, std::min(length, 1000)) << length;
        EXPECT_TRUE(s.timesSet && s.start == 0 && s.end == 0 && s.discontinuity && s.syncPoint);
        for (int32_t i = 0; i < s.actual; ++i)
            ASSERT_EQ(s.buffer[size_t(i)], 0) << length;
        EXPECT_EQ(g.status.TakeReport(), Result::None) << length;
    }
}

TEST(PushGraph, BlocksComeBackProcessedWithWholeMillisecondTimes) {
    struct Case {
        const char* name;
        int32_t length;
        bool invert;
        // In units of 100 ns, cut to whole milliseconds. 17640 bytes at 176400 a second are 100
        // ms, or 1000000; 1000 bytes are 5.67 ms and count as 5, or 50000; 100 bytes are 0.57 ms
        // and count as 0.
        RefTime step; // stream time a block adds
    };
    const Case cases[] = {
        {"empty graph passes unchanged", 17640, false, 1000000},
        {"a node processes in place", 17640, true, 1000000},
        {"under a millisecond still processed", 100, true, 0},
        {"odd length rounds down", 1000, true, 50000},
    };
    for (const Case& c : cases) {
        Invert inv;
        Spy spy;
        std::vector<GraphNode*> nodes{&spy};
        if (c.invert)
            nodes.insert(nodes.begin(), &inv);
        Graph g(c.length, nodes);
        auto prime = Ramp(size_t(c.length));
        // This push primes the chain, so its block is not compared with the processed form.
        ASSERT_EQ(g.Push(prime), kOk) << c.name;
        for (int k = 1; k <= 3; ++k) {
            // A fresh ramp each round: the block just returned is already inverted, and inverting
            // it again would restore the input.
            auto block = Ramp(size_t(c.length));
            ASSERT_EQ(g.Push(block), kOk) << c.name;
            EXPECT_EQ(block, c.invert ? Inverted(Ramp(size_t(c.length))) : Ramp(size_t(c.length)))
                << c.name;
            const Sample& s = spy.seen.back();
            // The priming push has used up the first step, so with a step of 50000 the block for k
            // = 1 runs from 50000 to 100000.
            EXPECT_EQ(s.start, c.step * k) << c.name;
            EXPECT_EQ(s.end, c.step * (k + 1)) << c.name;
            EXPECT_FALSE(s.priming) << c.name;
        }
        EXPECT_EQ(g.status.TakeReport(), Result::None) << c.name;
    }
}

TEST(PushGraph, ABadNodeIsReportedOncePerPlayback) {
    Shorten shorten;
    Hold hold;
    const std::pair<GraphNode*, Result> cases[] = {{&shorten, Result::LengthChanged},
                                                   {&hold, Result::NotSynced}};
    for (const auto& [node, expected] : cases) {
        Graph g(4000, {node});
        auto block = Ramp(4000);
        // The second run shows that a restart allows the same fault to be reported again.
        for (int run = 0; run < 2; ++run) {
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(g.Push(block), kOk);
            EXPECT_EQ(g.status.TakeReport(), expected);
            // The node still misbehaves during these four pushes, yet no second report may appear
            // within one playback.
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(g.Push(block), kOk);
            EXPECT_EQ(g.status.TakeReport(), Result::None);
            g.source.Stop();
            g.source.Run();
        }
    }
    // The shortened block is copied back only as far as it reaches.
    Graph g(8, {&shorten});
    auto block = Ramp(8);
    // Primes the chain, so that the push below is the one that delivers data.
    g.Push(block);
    // A target apart from the source, filled with a value that Ramp(8) doesn't contain, shows
    // which bytes were written.
    std::vector<uint8_t> target(8, 0xee);
    g.sink.SetTarget(target.data(), 8);
    g.source.SetSource(block.data(), 8);
    ASSERT_EQ(g.source.PushBlock(), kOk);
    EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.begin() + 4),
              std::vector<uint8_t>(block.begin(), block.begin() + 4));
    EXPECT_EQ(target[4], 0xee);
}

TEST(PushGraph, PushesOnlyWhileRunningAndPrimesAgainAfterAFailedDelivery) {
    Spy spy;
    Graph g(2000, {&spy});
    auto block = Ramp(2000);
    const auto input = block;
    g.source.Pause();
    // kFalse means nothing was sent, which the empty spy and the unchanged block confirm below.
    EXPECT_EQ(g.Push(block), kFalse);
    g.source.Stop();
    EXPECT_EQ(g.Push(block), kFalse);
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(block, input);

    Refuse refuse;
    Graph f(2000, {&refuse});
    f.Push(block);
    EXPECT_TRUE(f.source.Primed());
    // Refusal starts after the priming push went through, so the failure hits a source that is
    // already primed and must clear both that state and the stream time.
    refuse.refuse = true;
    EXPECT_EQ(f.Push(block), kFail);
    EXPECT_FALSE(f.source.Primed());
    EXPECT_EQ(f.source.StreamTime(), 0);
    EXPECT_EQ(block, input);

    // A restart sends the priming block again.
    g.source.Run();
    ASSERT_EQ(g.Push(block), kOk);
    // A count of one also proves that the pushes made while paused and stopped never reached the
    // spy.
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_TRUE(spy.seen[0].priming);
}

TEST(PushGraph, SinkIgnoresEmptySamplesAndTakesUntimedOnesForPriming) {
    PushStatus status;
    PushSink sink(status);
    std::vector<uint8_t> target(4, 9);
    sink.SetTarget(target.data(), 4);
    // The buffer has 4 bytes but actual is not set here; the untimed sample further down sets it
    // to 4.
    Sample empty;
    empty.buffer.assign(4, 1);
    empty.timesSet = true;
    empty.end = 10000;
    status.ExpectLength(4);
    EXPECT_EQ(sink.Receive(empty), kOk);
    // Receive accepted the sample, yet it doesn't count as the 4 bytes expected.
    EXPECT_EQ(status.CheckPushResult(), Result::NotSynced);

    // A new status keeps the first sink's result out of this check.
    PushStatus status2;
    PushSink sink2(status2);
    sink2.SetTarget(target.data(), 4);
    Sample untimed = empty;
    untimed.actual = 4;
    untimed.timesSet = false;
    status2.ExpectLength(4);
    EXPECT_EQ(sink2.Receive(untimed), kOk);
    EXPECT_EQ(status2.CheckPushResult(), Result::None);
    // Both sinks had the same target, so this covers the empty and the untimed sample together.
    EXPECT_EQ(target, std::vector<uint8_t>(4, 9));
}

TEST(PushGraph, MediaTypesAndAllocator) {
    PushStatus status;
    PushSource source(status, WaveFormat{1, 22050, 16});
    MediaType type;
    EXPECT_EQ(source.GetMediaType(-1, type), kInvalidArg);
    EXPECT_EQ(source.GetMediaType(1, type), kNoMoreItems);
    ASSERT_EQ(source.GetMediaType(0, type), kOk);
    const std::vector<uint8_t> format{1,    0, 1, 0, 0x22, 0x56, 0, 0, 0x44,
                                      0xac, 0, 0, 2, 0,    16,   0, 0, 0};
    EXPECT_EQ(type.format, format);
    EXPECT_EQ(CheckMediaType(type), kOk);
    for (MediaType bad : {MediaType{MajorType::Video, true, false, {}},
                          MediaType{MajorType::Audio, false, false, {}},
                          MediaType{MajorType::Audio, true, true, {}}})
        EXPECT_EQ(CheckMediaType(bad), kInvalidArg);
    source.SetSource(nullptr, 512);
    // The buffer must hold a whole block: 511 bytes are one short of 512.
    EXPECT_EQ(source.DecideBufferSize(511), kFail);
    EXPECT_EQ(source.DecideBufferSize(512), kOk);
    PushSink sink(status);
    EXPECT_EQ(source.Connect(&sink, MediaType{MajorType::Video, true, false, {}}), kInvalidArg);
}

// The GUI thread pauses and restarts the graph while another thread feeds it:
// every block comes back processed whole or stays as it was.
TEST(PushGraph, PausingWhileFeedingLeavesEveryBlockWhole) {
    Invert inv;
    Graph g(256, {&inv});
    std::atomic<bool> done{false};
    std::thread feed([&] {
        const auto input = Ramp(256);
        const auto processed = Inverted(input);
        std::vector<uint8_t> block(256);
        for (int k = 0; k < 5000; ++k) {
            // The previous push may have inverted the block, so it is reset each time.
            block = input;
            const int32_t r = g.Push(block);
            ASSERT_TRUE(r == kOk || r == kFalse);
            // Comparing whole vectors catches a block that is only partly processed.
            ASSERT_TRUE(block == input || block == processed);
        }
        done = true;
    });
    while (!done) {
        g.source.Pause();
        g.source.Run();
        std::this_thread::yield();
    }
    // The thread uses g by reference and has to end before g is destroyed.
    feed.join();
}

} // namespace
