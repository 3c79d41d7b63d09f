#pragma once

// Test support for the skin: a temporary data and settings folder for the
// studio, a copy of the generated default skin in it, a recording shell and
// the string table of the source tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "libs/dib/dib.h"
#include "platform/core/testing/test_name.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/skin/skin_folder.h"

namespace studio::testing {

namespace fs = std::filesystem;

class SkinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        root = fs::temp_directory_path() / ("studio_skin_test_" + std::to_string(getpid()) + "_" +
                                            platform::testing::TestFileName());
        fs::remove_all(root);
        fs::create_directories(root / "data" / "Tracvel");
        fs::create_directories(root / "config");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        SetStudioShell(&shell);
        gIniWritable = 1;
        gSkinPath = kDefaultSkinPath;
    }
    void TearDown() override {
        SetStudioShell(nullptr);
        gIniWritable = 1;
        fs::remove_all(root);
    }

    fs::path DataFolder() const { return root / "data" / "Tracvel"; }

    // A copy of the generated default skin at the folder (relative to the
    // data folder, '/' separated).
    fs::path CopyDefaultSkin(const std::string& folder) {
        const fs::path to = DataFolder() / folder;
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(BRIVIO_BINARY_DIR "/bin/Skins/Default"))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        return to;
    }

    void WriteSurface(const std::string& text) {
        const fs::path to = DataFolder() / "Skins" / "Default";
        fs::create_directories(to);
        std::ofstream(to / "Surface.ini") << text;
    }

    // A skin bitmap of the default skin.
    static const CDIB& Background(const char* name) {
        static std::map<std::string, CDIB> loaded;
        CDIB& d = loaded[name];
        if (!d.HasPicture()) {
            const std::string path = std::string(BRIVIO_BINARY_DIR "/bin/Skins/Default/") + name;
            std::FILE* f = std::fopen(path.c_str(), "rb");
            EXPECT_NE(f, nullptr) << path;
            if (f) {
                EXPECT_EQ(d.Load(f), 1);
                std::fclose(f);
            }
        }
        return d;
    }

    fs::path root;
    RecordingShell shell;
};

} // namespace studio::testing
