/*
 * Shared base of the video tests: VideoEntry builds an object whose remaining fields are zero, so
 * it starts without effects, and VideoTest resets the global video context and supplies the
 * folder.
 */
#pragma once

// Entries with the defaults a new object gets, and a temporary folder per
// test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/video/video_context.h"
#include "platform/core/testing/test_name.h"

inline PlayListEntry VideoEntry() {
    PlayListEntry e{};
    for (int32_t& r : e.ple_VideoRect)
        r = -1;
    const uint32_t params[9] = {5, 200, 200, 255, 0, 255, 0, 255, 0};
    const uint32_t params2[6] = {30, 15, 30, 15, 0, 100};
    std::copy(params, params + 9, e.ple_VideoParams);
    std::copy(params2, params2 + 6, e.ple_VideoParams2);
    e.ple_Volume = 65535;
    e.ple_Stretch = 1.0f;
    e.ple_Tempo = 120.0f;
    return e;
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVideoContext();
        // Process id and test name keep tests running at the same time out of each other's
        // folders, which matters because TearDown deletes the whole folder.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("video_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};
