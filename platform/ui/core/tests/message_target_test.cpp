/*
 * Checks MessageQueue with several posting threads and one pumping owner, then its rules for posts
 * made by a handler and for closing. The handler given to the constructor runs inside the pump
 * calls, so its counters and lists are used by the test's own thread and need no lock.
 */
#include "platform/ui/core/messages/message_target.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using platform::Message;
using platform::MessageQueue;

TEST(MessageQueue, FourThreadsPostingAtOnceArriveInPerThreadOrderNoneLost) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<int> next(kThreads, 0);
    int outOfOrder = 0;
    int received = 0;
    MessageQueue queue([&](const Message& m) {
        const int thread = static_cast<int>(m.wparam);
        // wparam carries the thread and lparam its running number. After a mismatch the expected
        // number restarts from the one received: if 5 is due and 7 arrives, that counts once and 8
        // is due next.
        if (m.lparam != next[thread]) {
            ++outOfOrder;
        }
        next[thread] = static_cast<int>(m.lparam) + 1;
        ++received;
    });

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(queue.postMessage(0x400, t, i));
            }
        });
    }
    // The owner pumps while the posters run.
    while (received < kThreads * kPerThread) {
        // The timeout lets the loop test the count again even when no message comes.
        if (queue.waitForMessage(std::chrono::milliseconds(50))) {
            queue.pump();
        }
    }
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(received, kThreads * kPerThread);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(MessageQueue, PostsFromAHandlerWaitForTheNextPumpAndCloseRefusesPosts) {
    std::vector<uint32_t> seen;
    // The handler is built before the queue exists, so it reaches the queue through this pointer,
    // set before the first post.
    MessageQueue* self = nullptr;
    MessageQueue queue([&](const Message& m) {
        seen.push_back(m.msg);
        if (m.msg == 1) {
            self->postMessage(2, 0, 0);
        }
    });
    self = &queue;
    queue.postMessage(1, 0, 0);
    // Message 2 is posted while 1 is being handled, yet this pump counts one; a handler that keeps
    // posting therefore cannot hold one pump forever.
    EXPECT_EQ(queue.pump(), 1u);
    EXPECT_EQ(seen, std::vector<uint32_t>{1});
    EXPECT_EQ(queue.pump(), 1u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));

    queue.postMessage(3, 0, 0);
    // Closing refuses message 4 but keeps message 3, which was queued earlier and is still
    // delivered.
    queue.close();
    EXPECT_FALSE(queue.postMessage(4, 0, 0));
    EXPECT_TRUE(queue.pumpOne());
    EXPECT_FALSE(queue.pumpOne());
    EXPECT_EQ(seen.back(), 3u);
}

} // namespace
