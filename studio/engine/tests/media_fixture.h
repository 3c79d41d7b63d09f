#pragma once

// Test support for the media road: a temporary folder with sound files made
// by sox and ffmpeg, and a drive table of temporary folders installed for the
// test.

#include "platform/drives/drives.h"
#include "studio/engine/tests/engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace studio::testing {

namespace fs = std::filesystem;

inline void RunTool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::string ToolOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
            out.append(chunk, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The data chunk's bytes of a plain WAVE file as sox writes it.
inline std::vector<uint8_t> WaveData(const std::string& path) {
    std::vector<uint8_t> all = FileBytes(path);
    for (size_t at = 12; at + 8 <= all.size();) {
        const uint32_t size = all[at + 4] | (all[at + 5] << 8) | (all[at + 6] << 16) |
                              (static_cast<uint32_t>(all[at + 7]) << 24);
        if (std::equal(all.begin() + at, all.begin() + at + 4, "data"))
            return {all.begin() + at + 8,
                    all.begin() + at + 8 + std::min<size_t>(size, all.size() - at - 8)};
        at += 8 + size + (size & 1);
    }
    return {};
}

// A temporary folder with a drive table of its own installed; letter C is
// the folder "c" below it.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        root_ = settings_.root() / "media";
        fs::create_directories(root_ / "c");
        drives_.setDrive('C', (root_ / "c").string(), platform::DriveType::Fixed, "DISK");
        previous_ = platform::InstallDriveTable(&drives_);
        SetStudioShell(&shell_);
    }
    void TearDown() override {
        SetStudioShell(nullptr);
        platform::InstallDriveTable(previous_);
    }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    // A folder below the temporary folder, made when missing.
    std::string Folder(const std::string& name) const {
        fs::create_directories(root_ / name);
        return (root_ / name).string();
    }

    TempSettings settings_;
    fs::path root_;
    platform::DriveTable drives_;
    platform::DriveTable* previous_ = nullptr;
    RecordingShell shell_;
    uint32_t latencyFrames_ = 0;
};

} // namespace studio::testing
