#pragma once

// What the data model's fixtures share: the recording services, the
// arranger's string table, a fresh temporary folder named for the running
// test, and the creation records of new projects.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "arranger/model/error_report.h"
#include "arranger/model/program_settings.h"
#include "arranger/model/projekt_info.h"
#include "arranger/model/sample_info.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/rc/resource_script.h"

// A physical project of tracks x frames at 16 bits in the folder `where`.
inline NewProjektParams PhysicalRecord(const char* name, uint32_t flags, int32_t frames,
                                       int32_t tracks, const char* where, int32_t rate = 44100) {
    NewProjektParams r{};
    r.np_Length = frames;
    r.np_Bits = 16;
    r.np_Flags = flags;
    r.np_TrackCount = tracks;
    r.np_Name = name;
    r.np_Folder = where;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = rate;
    r.np_MaxPlayChannels = tracks;
    return r;
}

// An arrangement of a mixer-table row in the folder of arrangements.
inline NewProjektParams ArrangementRecord(const char* name, int32_t row, int32_t tracks) {
    NewProjektParams r{};
    r.np_Length = 352800;
    r.np_Bits = 16;
    r.np_Flags = MEM_RAM;
    r.np_TrackCount = tracks;
    r.np_Name = name;
    r.np_Folder = VipDirectory;
    r.np_Kind = KIND_ARRANGEMENT;
    r.np_WindowFlag = 1;
    r.np_Rate = 44100;
    r.np_MaxPlayChannels = tracks;
    r.np_MixerRow = row;
    return r;
}

// Loads the string table once a suite and installs it for each test; a
// derived SetUp calls this one first, a derived TearDown this one last.
class ArrangerStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(script().load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
    }

    void SetUp() override { previousStrings = InstallStringResources(&script()); }

    void TearDown() override {
        InstallStringResources(previousStrings);
        std::filesystem::remove_all(folder);
    }

    // Makes `folder` afresh: <temporary folder>/<prefix>-<process>-<test>.
    void MakeFolder(const std::string& prefix) {
        folder = std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    static platform::ResourceScript& script() {
        static platform::ResourceScript s;
        return s;
    }

    RecordingServices services;
    const platform::ResourceScript* previousStrings = nullptr;
    std::filesystem::path folder;
};
