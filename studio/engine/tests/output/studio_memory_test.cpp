/*
 * Runs one table of allocations through the counted allocator and checks the block, the type's
 * counter and the text reported to the recording shell, then frees each block and expects the
 * counter back at its start value. The shell is a local, so it is unhooked again before the test
 * returns.
 */
#include "studio/engine/tests/engine_fixture.h"

#include "studio/engine/program/studio_memory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace studio;
using namespace studio::testing;

TEST(StudioMemory, CountsPerTypeAndReportsMisuse) {
    RecordingShell shell;
    SetStudioShell(&shell);
    struct Case {
        int32_t size, type;
        bool block;   // a block comes back
        bool counted; // the type's counter moves
        const char* report;
    };
    // Zero bytes still give a block, and so does type 23, although it is reported and not counted;
    // only the negative size returns null.
    const Case cases[] = {
        {100, 3, true, true, nullptr},        {0, 0, true, true, nullptr},
        {64, 22, true, true, nullptr},        {-1, 2, false, false, "Negative memory allocation!"},
        {16, 23, true, false, "Bad MemType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes of type " << c.type);
        shell.texts.clear();
        const int32_t before = GetMemoryCounter(c.type);
        void* p = MyAllocGlobalPtr(c.size, c.type);
        EXPECT_EQ(p != nullptr, c.block);
        EXPECT_EQ(GetMemoryCounter(c.type) - before, c.counted ? c.size : 0);
        if (c.report != nullptr) {
            ASSERT_EQ(shell.texts.size(), 1u);
            EXPECT_EQ(shell.texts[0], c.report);
        } else {
            EXPECT_TRUE(shell.texts.empty());
        }
        if (p != nullptr) {
            MyFreeGlobalPtr(p, c.size, c.type);
            EXPECT_EQ(GetMemoryCounter(c.type), before);
        }
    }
    // Types 0 to 14 come zero-filled.
    auto* zeroed = static_cast<unsigned char*>(MyAllocGlobalPtr(4096, 14));
    unsigned char none[4096] = {};
    EXPECT_EQ(std::memcmp(zeroed, none, sizeof none), 0);
    MyFreeGlobalPtr(zeroed, 4096, 14);
    SetStudioShell(nullptr);
}
