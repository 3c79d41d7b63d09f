/*
 * Checks how the studio's settings pass through the profile INI file and back: defaults for
 * missing keys, replacements for numbers out of range, and saves that leave an unchanged file
 * identical. Each test gets a temporary folder that the XDG variables point to, starts with no
 * file or writes INI text, loads it into a settings object and compares fields; several then save
 * and read the file again. The trigger time is not read from that object but from a process-wide
 * global.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/testing/test_name.h"
#include "platform/profile/ini_file.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/shell/studio_settings.h"

namespace studio::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and a recording shell, so that messages meant for the user
// can be counted. The environment variables stay set after a test; the next SetUp points them to
// its own folder.
class StudioSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. The remove_all
        // below clears what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("studio_settings_test_" + std::to_string(getpid()) +
                                            "_" + platform::testing::TestFileName());
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        SetStudioShell(&shell);
    }
    void TearDown() override {
        // The shell is a member of the fixture, so the global pointer to it has to go before the
        // fixture is destroyed.
        SetStudioShell(nullptr);
        fs::remove_all(root);
    }
    // Replaces the whole file, so keys from an earlier call in the same test are gone. The
    // temporary stream closes at the end of its statement, which writes the text out before the
    // next load.
    void WriteIni(const std::string& text) {
        fs::create_directories(fs::path(StudioIniPath()).parent_path());
        std::ofstream(StudioIniPath()) << text;
    }
    // A file that cannot be opened reads as an empty string, and two missing files would compare
    // equal. The tests therefore assert the save before they compare.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root;
    RecordingShell shell;
};

TEST_F(StudioSettingsTest, AFreshProfileGivesTheDefaultsAndOneRunWritesEveryKey) {
    StudioSettings s;
    InitSettings(s);
    EXPECT_TRUE(LoadSettingsFile(s, "/music", "/library"));
    EXPECT_EQ(s.keybVelocity, 127);
    EXPECT_EQ(s.wavePath, "/music");
    EXPECT_EQ(s.libraryPath, "/library");
    EXPECT_EQ(s.setupPath, "C:\\");
    EXPECT_EQ(s.videoMonTop, 22);
    EXPECT_EQ(s.fileFont.name, "Arial");
    EXPECT_EQ(s.fileBufferSize, 262144);
    EXPECT_EQ(s.midiWarning, -1);
    EXPECT_EQ(gTriggerTimeMs.load(), 200);
    // An empty setup name makes the save leave its key out, which is checked below.
    s.currentSetup.clear();
    ASSERT_TRUE(SaveSettingsFile(s));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(StudioIniPath()));
    for (const char* key : {"Mark_Notes", "Loop_Songs"})
        EXPECT_TRUE(ini.get("Options", key)) << key;
    for (const char* key : {"KeybVelocity", "TriggerTime", "PC-Keyboard"})
        EXPECT_TRUE(ini.get("Keyboard", key)) << key;
    EXPECT_EQ(ini.getString("Path", "Wave-Path", ""), "/music");
    EXPECT_FALSE(ini.get("Path", "aktuelles Setup")); // empty: not written
    EXPECT_FALSE(ini.get("Path", "ExternalAVIEncoder-Path"));
    EXPECT_FALSE(ini.get("Developer", "DSMemMode"));
    EXPECT_FALSE(ini.get("FTP", "FtpSite1"));
    EXPECT_TRUE(ini.get("DAC_DRIVE3", "spinDown"));
    EXPECT_TRUE(ini.get("DS-Treiber GUID", "Data4_8"));
    EXPECT_TRUE(ini.get("Setup", "Timebase"));
    // The fallback "x" covers a missing key, so only a key written with an empty value fails here.
    for (const std::string& key : ini.keys("Path"))
        EXPECT_NE(ini.getString("Path", key, "x"), "") << key;
}

TEST_F(StudioSettingsTest, ValuesReadAsTheStudioTakesThem) {
    struct Case {
        const char* value;
        int32_t size;
    };
    // The size is cut down to a multiple of 32768 but is at least one such block: 100000 holds
    // three, which gives 98304, while 1000 and -5 are raised to 32768.
    for (const Case& c :
         {Case{"100000", 98304}, Case{"1000", 32768}, Case{"-5", 32768}, Case{"262144", 262144}}) {
        WriteIni(std::string("[Developer]\nFileBufferSize=") + c.value + "\n");
        StudioSettings s;
        EXPECT_TRUE(LoadSettingsFile(s, "", ""));
        EXPECT_EQ(s.fileBufferSize, c.size) << c.value;
    }
    // The file numbers the GUID bytes and FTP sites from 1 and the arrays from 0, so Data4_3 lands
    // in data4[2] and FtpSite2 in ftpSites[1]. A negative Data1 is taken as the same 32 bits
    // without a sign: 4294967296 - 1234567890 = 3060399406.
    WriteIni("[DS-Treiber GUID]\nData1=-1234567890\nData2=65535\nData4_3=200\n"
             "[Keyboard]\nKeybVelocity=64\n[FTP]\nFtpSite2=ftp.example.org\nFtpSite3=\n");
    StudioSettings s;
    // Set before the load to show that an empty value in the file leaves the field as it was
    // instead of clearing it.
    s.ftpSites[2] = "kept";
    EXPECT_TRUE(LoadSettingsFile(s, "", ""));
    EXPECT_EQ(s.deviceGuid.data1, 3060399406u);
    EXPECT_EQ(s.deviceGuid.data2, 65535);
    EXPECT_EQ(s.deviceGuid.data4[2], 200);
    EXPECT_EQ(s.keybVelocity, 64);
    EXPECT_EQ(s.ftpSites[1], "ftp.example.org");
    EXPECT_EQ(s.ftpSites[2], "kept");
    ASSERT_TRUE(SaveSettingsFile(s));
    StudioSettings again;
    EXPECT_TRUE(LoadSettingsFile(again, "", ""));
    EXPECT_EQ(again.deviceGuid, s.deviceGuid);
}

// Values that once reached the engine as they stood (a buffer of 0 bytes,
// of 4 GB, of 2 GB) take the default, and the log names the key once.
TEST_F(StudioSettingsTest, NumbersOutsideTheirRangeTakeTheDefault) {
    // The member pointer lets one table check different fields. 4294967300 is 2^32 + 4, so a
    // reader that cut it to 32 bits would see a plain 4. DSMemMode refuses 3 but takes 4, so its
    // valid values have a gap.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int32_t StudioSettings::*field;
        int32_t expected;
    } cases[] = {
        {"Developer", "DSBufferSize", "0", &StudioSettings::dsBufferSize, 44100},
        {"Developer", "DSBufferSize", "-4", &StudioSettings::dsBufferSize, 44100},
        {"Developer", "DSBufferSize", "2147483647", &StudioSettings::dsBufferSize, 44100},
        {"Developer", "DSBufferSize", "4294967300", &StudioSettings::dsBufferSize, 44100},
        {"Developer", "DSBufferSize", "70560", &StudioSettings::dsBufferSize, 70560},
        {"Developer", "DSBufferSize", "882", &StudioSettings::dsBufferSize, 882},
        {"Developer", "DSMemMode", "3", &StudioSettings::dsMemMode, 1},
        {"Developer", "DSMemMode", "4", &StudioSettings::dsMemMode, 4},
        {"Developer", "FileBufferSize", "2147483647", &StudioSettings::fileBufferSize, 262144},
        {"Keyboard", "KeybVelocity", "300", &StudioSettings::keybVelocity, 127},
        {"Keyboard", "KeybMIDIInKanal", "16", &StudioSettings::keybMidiInChannel, 0},
        {"Setup", "Timebase", "0", &StudioSettings::timebase, 2},
        {"Setup", "VideoMonLeft", "99999", &StudioSettings::videoMonLeft, 3},
    };
    for (const Case& c : cases) {
        // Otherwise a key logged for an earlier case could be counted for this one.
        fs::remove(StudioLogPath());
        WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        StudioSettings s;
        EXPECT_TRUE(LoadSettingsFile(s, "", ""));
        EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
        // The log is itself readable as INI text; a refused value appears in its Settings section
        // under a key such as Developer/DSBufferSize.
        platform::IniFile log;
        ASSERT_TRUE(log.load(StudioLogPath()));
        const std::string said = std::string(c.section) + "/" + c.key;
        // A result that differs from the text means the default was taken. This holds only while
        // the table has no valid value that gets rounded, such as FileBufferSize=100000.
        const bool outside = c.expected != std::atol(c.value);
        EXPECT_EQ(log.keys("Settings"),
                  outside ? std::vector<std::string>{said} : std::vector<std::string>{})
            << c.key << "=" << c.value;
    }
    // The buffer's range and default follow the output format: at most
    // 400 ms of 22.05 kHz mono, else 250 ms.
    WriteIni("[Developer]\nDSMemMode=4\nDSBufferSize=17640\n");
    // At 16 bits this format takes 44100 bytes a second, so 400 ms are 17640 bytes and 250 ms are
    // 11025. The 44100 that is the default in the table above is therefore too large here.
    StudioSettings s;
    EXPECT_TRUE(LoadSettingsFile(s, "", ""));
    EXPECT_EQ(s.dsBufferSize, 17640);
    WriteIni("[Developer]\nDSMemMode=4\nDSBufferSize=44100\n");
    // The object still holds 17640 from the load before, so 11025 shows that a refused value
    // assigns the default and does not keep the old number.
    EXPECT_TRUE(LoadSettingsFile(s, "", ""));
    EXPECT_EQ(s.dsBufferSize, 11025);
    WriteIni("[Keyboard]\nTriggerTime=-1\n");
    EXPECT_TRUE(LoadSettingsFile(s, "", ""));
    EXPECT_EQ(gTriggerTimeMs.load(), 200);
}

TEST_F(StudioSettingsTest, AnUnchangedRunLeavesTheFileByteForByte) {
    StudioSettings s;
    EXPECT_TRUE(LoadSettingsFile(s, "/music", "/library"));
    ASSERT_TRUE(SaveSettingsFile(s));
    const std::string first = Read(StudioIniPath());
    // A new object, so that what the second save writes comes from the file and not from the first
    // run's memory.
    StudioSettings second;
    EXPECT_TRUE(LoadSettingsFile(second, "/music", "/library"));
    ASSERT_TRUE(SaveSettingsFile(second));
    EXPECT_EQ(Read(StudioIniPath()), first);
}

TEST_F(StudioSettingsTest, TheFrameworksRecentFilesAndPreviewPagesAreKept) {
    // A fresh profile: the framework writes neither section.
    FrameworkProfile fresh;
    EXPECT_TRUE(LoadFrameworkProfileFile(fresh));
    StudioSettings s;
    EXPECT_TRUE(LoadSettingsFile(s, "/music", "/library"));
    ASSERT_TRUE(SaveSettingsFile(s));
    ASSERT_TRUE(SaveFrameworkProfileFile(fresh));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(StudioIniPath()));
    EXPECT_FALSE(ini.hasSection("Recent File List"));
    EXPECT_FALSE(ini.hasSection("Settings"));

    // Entries and the page count come back as they were, the file unchanged.
    WriteIni("[Options]\nMark_Notes=1\n[Recent File List]\nFile1=/songs/a.mpl\n"
             "File3=/songs/c.mpl\n[Settings]\nPreviewPages=2\n");
    const std::string before = Read(StudioIniPath());
    FrameworkProfile p;
    EXPECT_TRUE(LoadFrameworkProfileFile(p));
    EXPECT_EQ(p.recentFiles[0], "/songs/a.mpl");
    // File2 is absent from the list; its place stays empty and File3 does not move up.
    EXPECT_EQ(p.recentFiles[1], "");
    EXPECT_EQ(p.recentFiles[2], "/songs/c.mpl");
    EXPECT_EQ(p.previewPages, 2);
    ASSERT_TRUE(SaveFrameworkProfileFile(p));
    EXPECT_EQ(Read(StudioIniPath()), before);

    // An emptied list leaves no section behind.
    p.recentFiles = {};
    ASSERT_TRUE(SaveFrameworkProfileFile(p));
    ASSERT_TRUE(ini.load(StudioIniPath()));
    EXPECT_FALSE(ini.hasSection("Recent File List"));
    // Dropping the list must not touch the page count or the studio's own options in the same
    // file.
    EXPECT_EQ(ini.getInt("Settings", "PreviewPages", 0), 2);
    EXPECT_EQ(ini.getInt("Options", "Mark_Notes", 0), 1);
}

TEST_F(StudioSettingsTest, AFileThatCannotBeWrittenIsNamedOnce) {
    // A folder where the settings file should be: it can be neither read
    // nor replaced, for any user.
    fs::create_directories(StudioIniPath());
    StudioSettings s;
    EXPECT_FALSE(LoadSettingsFile(s, "", ""));
    EXPECT_FALSE(SaveSettingsFile(s));
    // Load and save both failed, yet they produced one message between them.
    ASSERT_EQ(shell.texts.size(), 1u);
    EXPECT_NE(shell.texts[0].find(StudioIniPath()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(StudioIniPath()));
}

} // namespace
} // namespace studio::testing
