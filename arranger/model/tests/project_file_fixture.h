/*
 * Gives project-file tests a complete program state that touches only a temporary folder. SetUp
 * builds on the base state, points the project directories and drive C into that folder, and
 * installs the drive table and document template. TearDown undoes this in an order that matters:
 * documents close while their template is still set, then the projects and the application state
 * go, and the old drive table returns before the base class finishes.
 */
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

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/state_fixture.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"

// A constant time makes saved files come out the same in every run.
inline int32_t FixedClock() {
    return 1700000000;
}

class ProjectFileTest : public ArrangerStateTest {
protected:
    void SetUp() override {
        ArrangerStateTest::SetUp();
        ASSERT_EQ(InitDefaults(), 1);
        MakeFolder("brivio-files");
        std::filesystem::create_directories(folder / "hdp");
        std::filesystem::create_directories(folder / "vip");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (folder / "hdp").c_str());
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", (folder / "vip").c_str());
        UndoSwitches = 0;
        OptionFlags = 0;
        ProjectSaveClock = FixedClock;
        drives.setDrive('C', folder.string());
        // The replaced table is kept so that TearDown can put it back before the member drives is
        // destroyed.
        previousDrives = platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);
    }

    void TearDown() override {
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        CloseAllProjects();
        FreeAppState();
        platform::InstallDriveTable(previousDrives);
        ArrangerStateTest::TearDown();
    }

    // A file that can't be opened gives an empty vector, just as an empty file does.
    static std::vector<uint8_t> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // An existing file is replaced, not appended to.
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // An arrangement of mixer-table row 2.
    static NewProjektParams ArrangementRecord(const char* name, int32_t tracks) {
        // The leading :: reaches the free function of the same name; without it the lookup would
        // stop at this member, which takes two arguments.
        return ::ArrangementRecord(name, 2, tracks);
    }

    static PlayListEntry* EntryAt(ListHead* list, int index) {
        return RecordAt(NodeRange<PlayListEntry>(list), index);
    }

    // Declared before docTemplate, which holds its address: members are built in this order and
    // destroyed in reverse, so the factory outlives the template.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    platform::DriveTable drives;
    platform::DriveTable* previousDrives = nullptr;
};
