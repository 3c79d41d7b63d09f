#include "platform/rc/resource_script.h"

#include <gtest/gtest.h>

#include <filesystem>

// Every deliverable's resource script in the source tree reads without a
// fault, so a mistake in one shows here with its file and line.
TEST(RcShippedScripts, ReadWithoutFaults) {
    const std::string root = std::string(BRIVIO_SOURCE_DIR) + "/resources/";
    int found = 0;
    for (const char* script : {"arranger/Briv40.rc", "studio/Tracvel.rc", "synth/Ravlin.rc"}) {
        if (!std::filesystem::exists(root + script))
            continue;
        ++found;
        platform::ResourceScript rc;
        platform::ResourceError error;
        EXPECT_TRUE(rc.load(root + script, &error)) << error.text();
    }
    EXPECT_GT(found, 0);
}
