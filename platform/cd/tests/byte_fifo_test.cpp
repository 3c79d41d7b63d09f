/*
 * Tests the byte queue between a producer and a consumer thread: that a long stream arrives whole
 * and in order, and that a pusher without a consumer can get away.
 */
#include "platform/cd/byte_fifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Computes the byte from its position alone, so both threads know it without sharing data, and
// lost or repeated bytes show up as mismatches.
uint8_t Pattern(size_t i) {
    return static_cast<uint8_t>((i * 2654435761u) >> 11);
}

TEST(ByteFifo, CarriesThirtyMegabytesInOrder) {
    constexpr size_t kTotal = 30u << 20;
    platform::ByteFifo fifo(3u << 20);
    size_t wrong = 0, got = 0;
    std::thread consumer([&] {
        // libburn reads whole sectors.
        std::vector<uint8_t> sector(2352);
        for (;;) {
            // A short Pop means closed and drained. 30 MB are 13374 sectors and 1632 bytes, so the
            // last Pop returns 1632 and ends the loop.
            const size_t n = fifo.Pop(sector.data(), sector.size());
            for (size_t i = 0; i < n; ++i)
                wrong += sector[i] != Pattern(got + i);
            got += n;
            if (n < sector.size())
                break;
        }
    });
    std::vector<uint8_t> chunk(262144);
    for (size_t at = 0; at < kTotal; at += chunk.size()) {
        const size_t n = std::min(chunk.size(), kTotal - at);
        for (size_t i = 0; i < n; ++i)
            chunk[i] = Pattern(at + i);
        ASSERT_TRUE(fifo.Push(chunk.data(), n));
    }
    // Must come before the join: the consumer leaves only on a short Pop.
    fifo.Close();
    consumer.join();
    EXPECT_EQ(got, kTotal);
    EXPECT_EQ(wrong, 0u);
}

TEST(ByteFifo, AStalledConsumerReleasesThePusher) {
    // The 4096 bytes cannot fit in 1024, so Push has to wait.
    platform::ByteFifo fifo(1024);
    std::vector<uint8_t> bytes(4096, 1);
    int asked = 0;
    // Nobody pops: the pusher waits, asks, and gives up when told.
    EXPECT_FALSE(fifo.Push(bytes.data(), bytes.size(), [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
    fifo.Cancel();
    uint8_t one = 0;
    EXPECT_EQ(fifo.Pop(&one, 1), 0u);
    EXPECT_FALSE(fifo.Push(bytes.data(), 1));
}

} // namespace
