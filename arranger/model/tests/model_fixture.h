#pragma once

// A program state for one test: the recording services, the arranger's
// string table, InitDefaults with the folder of disk projects in a fresh
// temporary folder, and FreeAppState at the end.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "arranger/model/app_state.h"
#include "arranger/model/error_report.h"
#include "arranger/model/memory.h"
#include "arranger/model/program_settings.h"
#include "arranger/model/projekt_info.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/rc/resource_script.h"

class ModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(script().load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
    }

    void SetUp() override {
        previousStrings = InstallStringResources(&script());
        for (int t = 0; t < kMemTypeCount; ++t) {
            before[t] = GetMemTypeCounter(t);
        }
        ASSERT_EQ(InitDefaults(), 1);
        folder = std::filesystem::temp_directory_path() /
                 ("brivio-model-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        UndoSwitches = UNDO_ARRANGEMENTS;
    }

    void TearDown() override {
        FreeAppState();
        InstallStringResources(previousStrings);
        std::filesystem::remove_all(folder);
    }

    // A record for a physical project of tracks x frames at 16 bits.
    NewProjektParams Physical(const char* name, uint32_t flags, int32_t frames,
                              int32_t tracks = 1) {
        NewProjektParams r{};
        r.np_Length = frames;
        r.np_Bits = 16;
        r.np_Flags = flags;
        r.np_TrackCount = tracks;
        r.np_Name = name;
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_WindowFlag = 1;
        r.np_Rate = 44100;
        r.np_MaxPlayChannels = tracks;
        return r;
    }

    // A record for an arrangement of a mixer-table row.
    NewProjektParams Arrangement(const char* name, int32_t row, int32_t tracks) {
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

    std::string FilePath(const char* name) const { return (folder / name).string(); }

    static platform::ResourceScript& script() {
        static platform::ResourceScript s;
        return s;
    }

    RecordingServices services;
    const platform::ResourceScript* previousStrings = nullptr;
    std::array<int32_t, kMemTypeCount> before{};
    std::filesystem::path folder;
};
