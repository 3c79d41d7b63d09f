#pragma once

// What the data model's fixtures share: the recording services, the
// arranger's string table and a fresh temporary folder named for the running
// test. The creation records of new projects come along.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "arranger/model/core/error_report.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/core/testing/test_name.h"
#include "platform/rc/resource_script.h"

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
        folder =
            std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(::getpid()) + "-" + platform::testing::TestFileName());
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
