#pragma once

// A program state for the project-file tests: the recording services, the
// arranger's strings, the document template with headless frames, a fixed
// save clock, and the folders of disk projects and arrangements in a fresh
// temporary folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arranger/model/app_state.h"
#include "arranger/model/document_core.h"
#include "arranger/model/error_report.h"
#include "arranger/model/import_folders.h"
#include "arranger/model/program_settings.h"
#include "arranger/model/project_io.h"
#include "arranger/model/project_lists.h"
#include "arranger/model/projekt.h"
#include "arranger/model/projekt_info.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/document_template.h"

inline int32_t FixedClock() {
    return 1700000000;
}

class ProjectFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(script().load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
    }

    void SetUp() override {
        previousStrings = InstallStringResources(&script());
        ASSERT_EQ(InitDefaults(), 1);
        folder = std::filesystem::temp_directory_path() /
                 ("brivio-files-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "hdp");
        std::filesystem::create_directories(folder / "vip");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (folder / "hdp").c_str());
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", (folder / "vip").c_str());
        UndoSwitches = 0;
        OptionFlags = 0;
        ProjectSaveClock = FixedClock;
        drives.setDrive('C', folder.string());
        previousDrives = platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);
    }

    void TearDown() override {
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        CloseAllProjects();
        FreeAppState();
        platform::InstallDriveTable(previousDrives);
        InstallStringResources(previousStrings);
        std::filesystem::remove_all(folder);
    }

    static std::vector<uint8_t> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // Creation records: a physical project of tracks x frames at 16 bits, an
    // arrangement of mixer-table row 2.
    static NewProjektParams PhysicalRecord(const char* name, uint32_t flags, int32_t frames,
                                           int32_t tracks, const char* where,
                                           int32_t rate = 44100) {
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

    static NewProjektParams ArrangementRecord(const char* name, int32_t tracks) {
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
        r.np_MixerRow = 2;
        return r;
    }

    static PlayListEntry* EntryAt(ListHead* list, int index) {
        ListNode* n = list->head;
        for (int i = 0; i < index; ++i)
            n = n->succ;
        return EntryOf(n);
    }

    static platform::ResourceScript& script() {
        static platform::ResourceScript s;
        return s;
    }

    RecordingServices services;
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    platform::DriveTable drives;
    platform::DriveTable* previousDrives = nullptr;
    const platform::ResourceScript* previousStrings = nullptr;
    std::filesystem::path folder;
};
