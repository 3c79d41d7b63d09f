/*
 * Runs the settings loader and saver against a profile file on disk and compares the global
 * settings, or the keys written, with expected values. A test usually writes a profile text, calls
 * LoadSettings and then reads the globals; the save tests go on to SaveSettings and read the file
 * back. The settings are shared globals, so the fixture deletes the profile and sets the defaults
 * before each test. Folder settings are compared as Windows-1252 text, whereas the platform's
 * folder functions give UTF-8.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/core/documents/codepage.h"

namespace {

class SettingsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Without a profile each test begins as a first start; one that needs stored values writes
        // them itself.
        std::remove(ProfileFile().c_str());
        std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
        // Must come before LoadSettings, which reads over these defaults. FreeAppState in TearDown
        // is its counterpart.
        ASSERT_EQ(InitDefaults(), 1);
    }
    void TearDown() override {
        FreeAppState();
        ShellTest::TearDown();
    }
    void WriteProfile(const char* text) {
        platform::IniFile ini;
        ini.parse(text);
        ASSERT_TRUE(ini.saveAs(ProfileFile()));
    }
    // Loads from disk on each call, so a test sees what was really written and not values held in
    // memory.
    platform::IniFile Profile() {
        platform::IniFile ini;
        EXPECT_TRUE(ini.load(ProfileFile()));
        return ini;
    }
};

// At the first start the file panels show the desktop's music folder, or the
// home folder without one; a panel folder inside the program's own folder
// is never kept.
TEST_F(SettingsTest, TheFilePanelsStartInTheUsersMusicFolder) {
    namespace fs = std::filesystem;
    // A sibling of the configuration folder, so the real home is left alone. XDG_CONFIG_HOME must
    // already be set here.
    const fs::path home = fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "home";
    fs::create_directories(home / "Musik");
    // Kept as a copy, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    const fs::path dirs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    const std::string program = platform::Cp1252FromUtf8(platform::ProgramFolder());
    struct Case {
        const char* name;
        const char* userDirs; // null: no such file
        std::string profile;
        std::string panel;
    };
    // Only "Musik" is created above, so the entry naming "Music" points to a missing folder and
    // falls back to home. In the last case both the program folder and its lib subfolder must give
    // way to the music folder.
    const Case cases[] = {
        {"no desktop folders", nullptr, "", home.string()},
        {"a music folder", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", "",
         (home / "Musik").string()},
        {"a music folder that is not there", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "", home.string()},
        {"the program's folder stored", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         "[Paths]\nImportDirectory1=" + program + "\nImportDirectory2=" + program + "/lib\n",
         (home / "Musik").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so the case with a null userDirs does not see the file of an earlier one.
        fs::remove(dirs);
        if (c.userDirs != nullptr)
            std::ofstream(dirs) << c.userDirs;
        WriteProfile(c.profile.c_str());
        LoadSettings("Font", g_LogFont);
        EXPECT_EQ(std::string(ImportDirectory1), c.panel);
        EXPECT_EQ(std::string(ImportDirectory2), c.panel);
    }
    fs::remove(dirs);
    setenv("HOME", keepHome.c_str(), 1);
}

// An HD folder of the user's own gets no online folder of the program's in
// it; one the user named in the internet settings is kept.
TEST_F(SettingsTest, TheOnlineFolderStaysInTheDataFolderWhereverTheHdFolderLies) {
    const std::filesystem::path songs =
        std::filesystem::path(platform::DataFolder("Brivio")).parent_path() / "my songs";
    const std::filesystem::path online = songs.parent_path() / "online";
    std::filesystem::create_directories(songs);
    // Created beforehand because the named folder has to exist to be kept; the test below shows a
    // missing one being replaced.
    std::filesystem::create_directories(online);
    const std::string data = platform::Cp1252FromUtf8(platform::DataFolder("Brivio"));
    struct Case {
        std::string profile;
        std::string internet;
    };
    // The first case names only the HD folder, so the online folder falls to the data folder with
    // a trailing slash. The second names both, and its path comes back exactly as stored, with no
    // slash added.
    for (const Case& c :
         {Case{"[Paths]\nHDDirectory=" + songs.string() + "\n", data + "/internet/"},
          Case{"[Paths]\nHDDirectory=" + songs.string() + "\nInternetDirectory=" + online.string() +
                   "\n",
               online.string()}}) {
        SCOPED_TRACE(c.profile);
        WriteProfile(c.profile.c_str());
        LoadSettings("Font", g_LogFont);
        EXPECT_EQ(std::string(HDDirectory), songs.string());
        EXPECT_EQ(std::string(InternetDirectory), c.internet);
        // Loading creates folders that are missing, so this shows that none was made in the user's
        // folder along the way.
        EXPECT_FALSE(std::filesystem::exists(songs / "internet"));
    }
}

TEST_F(SettingsTest, TheLoaderReadsOverItsDefaultsAndFixesWhatItAlwaysSets) {
    // StudioBuffer is the stored key behind PlayBufferLength. Flags2=0 checks that a stored zero
    // is taken as a value and not as a missing key.
    WriteProfile("[Factors]\nStudioBuffer=4096\nFlags2=0\nMixThreads=3\n"
                 "[Paths]\nMidiProjectName=*.mid *.wav\nInternetDirectory=/nonexistent/online\n");
    LoadSettings("Font", g_LogFont);

    // The stored "*.mid *.wav" does not survive: the loader sets this pattern whatever the profile
    // says.
    EXPECT_STREQ(MidiProjectName, "*.mid");
    EXPECT_EQ(PlayBufferLength, 4096);
    // The stored folder does not exist, so the default takes its place, and the next check shows
    // that it has been created.
    EXPECT_EQ(std::string(InternetDirectory),
              platform::Cp1252FromUtf8(platform::DataFolder("Brivio")) + "/internet/");
    EXPECT_TRUE(std::filesystem::is_directory(InternetDirectory));
    EXPECT_TRUE(std::filesystem::is_directory(HDDirectory));
    EXPECT_EQ(std::string(VipDirectory), platform::Cp1252FromUtf8(platform::DataFolder("Brivio")))
        << "arrangements are not saved into the program folder";
    // Long long holds the plain numbers and the flag words alike, so one comparison serves them
    // all.
    struct Case {
        const char* what;
        long long value, expected;
    };
    // The values are read here, after the load. Mixer threads and Flags2 come from the profile,
    // while Flags has no key there and shows its default.
    for (const Case& c : {
             Case{"undo depth", UndoDepth, 3},
             Case{"display word 0", ObjectDisplayOptions[0], 0x53},
             Case{"display word 1", ObjectDisplayOptions[1], 0x2055},
             Case{"mode selector", ModeSelector, 2},
             Case{"page limit", gAppState->as_PageLimit, 8},
             Case{"panels", FileManagerPanelCount, 2},
             Case{"Flags", OptionFlags, 0x40200180},
             Case{"Flags2", OptionFlags2, 0},
             Case{"PlayBufferNumber", PlayBufferNumber, 6},
             Case{"TestBuffer2", TestBuffer2, 4096},
             Case{"mixer threads", MixThreads, 3},
             Case{"font height", g_LogFont.height, 14},
         })
        EXPECT_EQ(c.value, c.expected) << c.what;
    // The CD switch is written at once on a first start.
    EXPECT_EQ(Profile().get("Special", "AudioCDFileManager"), "1");
}

TEST_F(SettingsTest, FontKeysAreWrittenOnlyWhenChangedAndNoneButHeightAtHeightZero) {
    struct Case {
        int heightAtStart, height, weight;
        bool heightWritten, weightWritten;
    };
    // With heights 14 to 14 and weight 700 only the weight is written. With 14 to 0 the height is
    // written but the changed weight is not, and with 0 to 0 nothing is. Weight 400 stands for
    // unchanged.
    for (const Case& c : {Case{14, 14, 400, false, false}, Case{14, 14, 700, false, true},
                          Case{14, 0, 700, true, false}, Case{0, 0, 700, false, false},
                          Case{14, 12, 400, true, false}}) {
        // Every round starts without a file, so a key found afterwards was written by that round.
        std::remove(ProfileFile().c_str());
        LoadSettings("Font", g_LogFont);
        // Both fonts start from the loaded one, so they can differ in height and weight alone and
        // the face name counts as unchanged.
        platform::LogFont atStart = g_LogFont;
        atStart.height = c.heightAtStart;
        platform::LogFont now = atStart;
        now.height = c.height;
        now.weight = c.weight;
        SaveSettings("Font", now, atStart);
        platform::IniFile p = Profile();
        EXPECT_EQ(p.get("Font", "Height").has_value(), c.heightWritten) << c.height;
        EXPECT_EQ(p.get("Font", "Weight").has_value(), c.weightWritten) << c.height;
        EXPECT_FALSE(p.get("Font", "FaceName").has_value());
        // Written by every save, whether or not a font key changed.
        EXPECT_EQ(p.get("Special", "NormalAbort"), "1");
    }
}

TEST_F(SettingsTest, AProfileThatCannotBeWrittenIsToldOnceUntilAWriteSucceeds) {
    // A folder in the file's place refuses every write, whoever runs the test.
    auto block = [] {
        // The path may hold a file or a folder at this point, and remove_all clears either.
        std::filesystem::remove_all(ProfileFile());
        std::filesystem::create_directories(ProfileFile());
    };
    block();
    const std::string told =
        "The settings could not be written to " + platform::Cp1252FromUtf8(ProfileFile()) + ".";
    // Gives the save a changed font key to write.
    platform::LogFont changed = g_LogFont;
    changed.weight = 700;
    driver.expectMessageBox(platform::IDOK);
    // The first start writes the CD switch; the exit writes many keys.
    LoadSettings("Font", g_LogFont);
    // A second failure in a row, which must stay silent: only one message box has been queued and
    // one seen.
    SaveSettings("Font", changed, g_LogFont);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, told);

    std::filesystem::remove_all(ProfileFile());
    // This write succeeds and so arms the message again; the next failure is told a second time.
    SaveSettings("Font", changed, g_LogFont);
    EXPECT_EQ(Profile().get("Special", "NormalAbort"), "1");
    block();
    driver.expectMessageBox(platform::IDOK);
    SaveSettings("Font", changed, g_LogFont);
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].text, told);
    std::filesystem::remove_all(ProfileFile());
}

} // namespace
