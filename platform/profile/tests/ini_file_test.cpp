/*
 * Checks IniFile, the one-key profile functions and the user folder functions against real files
 * in a fresh temporary folder. The parsing tests feed text to parse() and compare text() byte for
 * byte, so a line that changes by accident shows up. The saving tests read the result back from
 * disk, and some ask the crudini command as an independent reader, which must be installed for
 * them to pass.
 */
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::IniFile;

namespace {

// Gives each test its own folder, removed with its contents afterwards, so tests can use the same
// file names without meeting.
class ProfileIni : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/profile_test_XXXXXX";
        // mkdtemp replaces the X's in place, so pattern must be a writable array and holds the
        // real name afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static std::string read(const std::string& path) {
        // Binary mode and a whole-buffer copy keep line ends and blank lines exact for the
        // comparisons.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // What crudini, a reader of our own files from outside, finds.
    static std::string crudiniGet(const std::string& path, const std::string& section,
                                  const std::string& key) {
        // Single quotes keep the shell from splitting the arguments, so none of them may itself
        // contain a single quote.
        std::string command = "crudini --get '" + path + "' '" + section + "' '" + key + "'";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buf[256];
        while (pipe && fgets(buf, sizeof buf, pipe))
            out += buf;
        if (pipe)
            pclose(pipe);
        // Drops the line end crudini prints after the value. If the command fails, the empty
        // result makes the caller's comparison fail.
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    std::string dir_;
};

// Mixes what a rewrite could lose: comments, blank lines, blanks around '=', a quoted value and a
// value with blanks on both sides.
constexpr const char* kOriginal = "; settings\n"
                                  "[Factors]\n"
                                  "StudioBuffer = 8192\n"
                                  "Flags=1075839360\n"
                                  "\n"
                                  "; paths follow\n"
                                  "[Paths]\n"
                                  "HDDirectory=\"/home/u/hdp\"\n"
                                  "ImportDirectory1=  /home/u/in  \n"
                                  "\n";

TEST_F(ProfileIni, KeepsTextOrderAndCaseRules) {
    IniFile ini;
    ini.parse(kOriginal);
    // Parsing alone must change nothing in the text.
    EXPECT_EQ(ini.text(), kOriginal);
    // Names are found in another case, and the three values come back without their outer blanks
    // or quotes, though the lines keep them.
    EXPECT_EQ(ini.getString("factors", "STUDIOBUFFER", "x"), "8192");
    EXPECT_EQ(ini.getString("PATHS", "hddirectory", "x"), "/home/u/hdp");
    EXPECT_EQ(ini.getString("Paths", "ImportDirectory1", "x"), "/home/u/in");
    EXPECT_EQ(ini.getString("Paths", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.getString("Nowhere", "Flags", "dflt"), "dflt");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Factors", "Paths"}));
    EXPECT_EQ(ini.keys("factors"), (std::vector<std::string>{"StudioBuffer", "Flags"}));

    // The three changes cover the three places a value can land: an existing line, the end of a
    // section's keys and a new section.
    EXPECT_TRUE(ini.setInt("FACTORS", "studiobuffer", 4096));
    EXPECT_TRUE(ini.setString("factors", "PlayBufferNumber", "6"));
    EXPECT_TRUE(ini.setString("Special", "NormalAbort", "1"));
    EXPECT_TRUE(ini.modified());
    // StudioBuffer keeps its spelling and the blanks around '='. PlayBufferNumber goes right after
    // Flags, before the blank line and the comment. The text already ended in a blank line, so
    // none is added before [Special].
    EXPECT_EQ(ini.text(), "; settings\n"
                          "[Factors]\n"
                          "StudioBuffer = 4096\n"
                          "Flags=1075839360\n"
                          "PlayBufferNumber=6\n"
                          "\n"
                          "; paths follow\n"
                          "[Paths]\n"
                          "HDDirectory=\"/home/u/hdp\"\n"
                          "ImportDirectory1=  /home/u/in  \n"
                          "\n"
                          "[Special]\n"
                          "NormalAbort=1\n");

    std::string path = dir_ + "/Briv40.ini";
    // Saving clears the modified mark, and loading the file again must give the same text.
    ASSERT_TRUE(ini.saveAs(path)) << ini.error();
    EXPECT_FALSE(ini.modified());
    IniFile back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.text(), ini.text());
    EXPECT_EQ(read(path), ini.text());

    EXPECT_EQ(crudiniGet(path, "Factors", "StudioBuffer"), "4096");
    EXPECT_EQ(crudiniGet(path, "Factors", "PlayBufferNumber"), "6");
    EXPECT_EQ(crudiniGet(path, "Special", "NormalAbort"), "1");
    EXPECT_EQ(crudiniGet(path, "Paths", "ImportDirectory1"), "/home/u/in");
}

TEST_F(ProfileIni, IntegersParseLeadingDigits) {
    // Covers the optional sign, trimmed blanks and quotes, and text without digits, which gives 0.
    // The empty value gives -1 because that is the default passed below. 2147483648 is one past a
    // 32-bit int, so the result must really be a long; 18446744073709551617 is 2^64 + 1 and would
    // come out as 1 if it wrapped.
    struct Case {
        const char* value;
        long expected;
    } cases[] = {
        {"12abc", 12},
        {"-5", -5},
        {"+7", 7},
        {"  42  ", 42},
        {"abc", 0},
        {"", -1},
        {"\"9\"", 9},
        {"2147483648", 2147483648L},
        // Past the range at any length: the nearest end of it, never a
        // wrapped value.
        {"9223372036854775807", LONG_MAX},
        {"9223372036854775808", LONG_MAX},
        {"-9223372036854775808", LONG_MIN},
        {"-9223372036854775809", LONG_MIN},
        {"99999999999999999999", LONG_MAX},
        {"-99999999999999999999", LONG_MIN},
        {"18446744073709551617", LONG_MAX},
        {"123456789012345678901234567890", LONG_MAX},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.parse(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.getInt("s", "k", -1), c.expected) << c.value;
    }
    // An empty profile gives the default; setInt then has to create both the section and the key.
    IniFile ini;
    EXPECT_EQ(ini.getInt("S", "K", 353), 353);
    ini.setInt("S", "K", -130);
    EXPECT_EQ(ini.getInt("S", "K", 0), -130);
}

// Lookups go through an index that every change must keep true: duplicate
// sections and keys, keys added after comments, removals before other keys.
TEST_F(ProfileIni, IndexFollowsEveryChange) {
    IniFile ini;
    // Holds a duplicate key and a duplicate section that differ from the first only in case, with
    // a comment and a blank line after the last key.
    ini.parse("[A]\n"
              "k1=a1\n"
              "K1=dup\n"
              "; note\n"
              "\n"
              "[b]\n"
              "x=1\n"
              "[a]\n"
              "k1=second section\n"
              "k9=hidden\n");
    EXPECT_EQ(ini.getString("a", "K1", ""), "a1");
    // k9 stands only in the second [a], which the first one hides from lookups and from the lists
    // below.
    EXPECT_FALSE(ini.get("A", "k9"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(ini.keys("A"), std::vector<std::string>{"k1"});

    // Two keys are added and then one before them is removed, which moves their lines up: an index
    // still holding the old positions would return the wrong values.
    ASSERT_TRUE(ini.setString("A", "k2", "a2"));
    ASSERT_TRUE(ini.setString("A", "k3", "a3"));
    ASSERT_TRUE(ini.removeKey("a", "k1"));
    // The duplicate now comes first.
    EXPECT_EQ(ini.getString("A", "k1", ""), "dup");
    EXPECT_EQ(ini.getString("A", "k2", ""), "a2");
    EXPECT_EQ(ini.getString("A", "k3", ""), "a3");
    // The key was written as k2, so this must find and change that line instead of adding another.
    ASSERT_TRUE(ini.setString("A", "K2", "changed"));
    ASSERT_TRUE(ini.removeSection("A"));
    // The second [a] takes over, and [b] is still found after the removal.
    EXPECT_EQ(ini.getString("A", "k9", ""), "hidden");
    EXPECT_EQ(ini.getString("B", "X", ""), "1");
    ASSERT_TRUE(ini.setString("C", "new", "c"));
    // The removed section took its comment and blank line with it. The text no longer ends in a
    // blank line, so one is put before the new [C].
    EXPECT_EQ(ini.text(), "[b]\n"
                          "x=1\n"
                          "[a]\n"
                          "k1=second section\n"
                          "k9=hidden\n"
                          "\n"
                          "[C]\n"
                          "new=c\n");
    IniFile back;
    back.parse(ini.text());
    EXPECT_EQ(back.text(), ini.text());
    EXPECT_EQ(back.getString("c", "NEW", ""), "c");
}

TEST_F(ProfileIni, SavingRemovesTemporariesOfEndedSaves) {
    const std::string path = dir_ + "/Tracvel.ini";
    // Makes a process id that is known to have ended: the child exits at once.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    // Without this wait the child would stay as a zombie and its id would still exist.
    waitpid(child, &status, 0);
    const std::string gone = IniFile::TemporaryPrefix(path, child) + "3.tmp";
    // Process 1 always runs: its save may still be under way.
    const std::string running = IniFile::TemporaryPrefix(path, 1) + "0.tmp";
    // Starts with the target's name but has no process id after it, so it is not a save's
    // temporary.
    const std::string other = dir_ + "/Tracvel.ini.notes.tmp";
    // Carries the ended process id but belongs to another settings file, so a save of this one
    // must leave it.
    const std::string otherFile = dir_ + "/Other.ini." + std::to_string(child) + ".0.tmp";
    for (const std::string& f : {gone, running, other, otherFile})
        std::ofstream(f) << "x";

    IniFile ini;
    ini.setString("S", "K", "1");
    ASSERT_TRUE(ini.saveAs(path)) << ini.error();
    // Of the four files only the one with this target and an ended process goes.
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(otherFile));
    EXPECT_EQ(read(path), "[S]\nK=1\n");
}

TEST_F(ProfileIni, FileIsUtf8WhileTextsAreWindows1252) {
    IniFile ini;
    // Utf8 holds an accented letter and the euro sign as UTF-8. Legacy holds the single byte E9,
    // which is not valid UTF-8 there and so is read as Windows-1252. Foreign holds two characters
    // that Windows-1252 does not have.
    ini.parse("[Caf\xC3\xA9]\n"
              "Utf8=Op\xC3\xA9ra \xE2\x82\xAC\n"
              "Legacy=Op\xE9ra\n"
              "Foreign=\xE6\x97\xA5\xE6\x9C\xAC\n");
    // The euro sign becomes the single byte 80. Case is ignored for the ASCII letters of the name,
    // while E9 is given as it is.
    EXPECT_EQ(ini.getString("CAF\xE9", "utf8", ""), "Op\xE9ra \x80");
    EXPECT_EQ(ini.getString("Caf\xE9", "Legacy", ""), "Op\xE9ra");
    // One question mark stands for each character that cannot be expressed, not for each byte.
    EXPECT_EQ(ini.getString("Caf\xE9", "Foreign", ""), "??");
    EXPECT_EQ(ini.sections(), std::vector<std::string>{"Caf\xE9"});
    ini.setString("Caf\xE9", "Quote", "\x93ok\x94");
    // Only the new line is converted, its curly quotes 93 and 94 becoming three bytes each. The
    // Legacy byte and the Foreign characters stay as read, so changing one key cannot damage the
    // others.
    EXPECT_EQ(ini.text(), "[Caf\xC3\xA9]\n"
                          "Utf8=Op\xC3\xA9ra \xE2\x82\xAC\n"
                          "Legacy=Op\xE9ra\n"
                          "Foreign=\xE6\x97\xA5\xE6\x9C\xAC\n"
                          "Quote=\xE2\x80\x9Cok\xE2\x80\x9D\n");
}

TEST_F(ProfileIni, RemovesKeysAndSectionsAndRefusesBrokenLines) {
    IniFile ini;
    ini.parse(kOriginal);
    EXPECT_TRUE(ini.removeKey("factors", "flags"));
    // A second removal finds nothing and says so.
    EXPECT_FALSE(ini.removeKey("factors", "flags"));
    EXPECT_TRUE(ini.removeSection("PATHS"));
    EXPECT_FALSE(ini.removeSection("Paths"));
    // The comment about paths stays although [Paths] is gone: it stands before that header and so
    // belongs to the lines of [Factors].
    EXPECT_EQ(ini.text(), "; settings\n"
                          "[Factors]\n"
                          "StudioBuffer = 8192\n"
                          "\n"
                          "; paths follow\n");

    // Each entry breaks one rule: an empty key, '=' in the key, ']' in the section, and a line
    // break in the value or in the section.
    for (auto [section, key, value] : {std::tuple{"S", "", "v"},
                                       {"S", "a=b", "v"},
                                       {"S]", "k", "v"},
                                       {"S", "k", "two\nlines"},
                                       {"S\n", "k", "v"}}) {
        EXPECT_FALSE(ini.setString(section, key, value)) << section << "/" << key;
    }
    // A refused call must not leave an empty section behind; the first four entries name S or a
    // variant of it.
    EXPECT_FALSE(ini.hasSection("S"));
}

TEST_F(ProfileIni, SavingReplacesTheFileWhole) {
    std::string path = dir_ + "/Tracvel.ini";
    { std::ofstream(path) << "[Old]\nKey=1\n"; }
    // A mode unlike the usual 0644 shows whether the new file takes over the old one's
    // permissions, which a rename alone would not do.
    chmod(path.c_str(), 0640);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setString("Old", "Key", "2");
    ASSERT_TRUE(ini.save()) << ini.error();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(read(path), "[Old]\nKey=2\n");
    // Only the file itself is left: the temporary was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);

    // A folder that does not exist (a file stands in its place): the save
    // fails with a message and nothing is written.
    std::string blocked = path + "/inside.ini";
    EXPECT_FALSE(ini.saveAs(blocked));
    // The message must name the path that failed.
    EXPECT_NE(ini.error().find(blocked), std::string::npos);
    EXPECT_EQ(read(path), "[Old]\nKey=2\n");

    IniFile missing;
    // A missing file loads as an empty profile, whereas a folder exists but cannot be read as a
    // file and so fails.
    EXPECT_TRUE(missing.load(dir_ + "/none.ini"));
    EXPECT_TRUE(missing.sections().empty());
    IniFile folder;
    EXPECT_FALSE(folder.load(dir_));
}

TEST_F(ProfileIni, PathFunctionsReadAndWriteOneKey) {
    std::string path = dir_ + "/preset.ini";
    // The file does not exist yet, so both reads give their defaults; the first write below
    // creates it.
    EXPECT_EQ(platform::ProfileReadString(path, "Volume", "Left", "none"), "none");
    EXPECT_EQ(platform::ProfileReadInt(path, "Volume", "Left", 7), 7);
    ASSERT_TRUE(platform::ProfileWriteInt(path, "Volume", "Left", 100));
    ASSERT_TRUE(platform::ProfileWriteString(path, "Volume", "Name", "Caf\xE9"));
    ASSERT_TRUE(platform::ProfileWriteString(path, "Other", "A", "1"));
    EXPECT_EQ(platform::ProfileReadInt(path, "VOLUME", "left", 0), 100);
    EXPECT_EQ(platform::ProfileReadString(path, "volume", "NAME", ""), "Caf\xE9");
    EXPECT_EQ(crudiniGet(path, "Volume", "Left"), "100");
    // The program passes the byte E9, and an outside reader sees the two UTF-8 bytes C3 A9.
    EXPECT_EQ(crudiniGet(path, "Volume", "Name"), "Caf\xC3\xA9");

    // Writing the value a key already holds leaves the file as it is.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(platform::ProfileWriteInt(path, "volume", "LEFT", 100));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A save renames a new file into place and so changes the inode; the same inode shows that no
    // save took place.
    EXPECT_EQ(before.st_ino, after.st_ino);

    ASSERT_TRUE(platform::ProfileDeleteKey(path, "Volume", "Name"));
    ASSERT_TRUE(platform::ProfileDeleteSection(path, "Other"));
    // The blank line was added when [Other] was created, but it stands before that header, so it
    // stays with [Volume].
    EXPECT_EQ(read(path), "[Volume]\nLeft=100\n\n");
    // The path is a folder, so the load fails and the write reports it.
    EXPECT_FALSE(platform::ProfileWriteInt(dir_, "S", "K", 1));
}

TEST_F(ProfileIni, UserFoldersFollowTheEnvironment) {
    // One variable is absolute and the other relative. The relative one is ignored, so the data
    // folder falls back to .local/share under HOME.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(platform::ConfigFolder("Brivio"), dir_ + "/cfg/Brivio");
    EXPECT_EQ(platform::DataFolder("Tracvel"), dir_ + "/.local/share/Tracvel");
    // Asking for a folder also creates it, with its missing parents.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/cfg/Brivio"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/.local/share/Tracvel"));
    // Without the variable the settings folder falls back to .config under HOME.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::ConfigFolder("Brivio"), dir_ + "/.config/Brivio");

    std::string program = platform::ProgramFolder();
    // The folder is right if the running test program is found in it under its own name.
    EXPECT_TRUE(std::filesystem::exists(program + "/" + program_invocation_short_name));
    EXPECT_EQ(platform::ResourceFolder("arranger"), program + "/resources/arranger");
}

} // namespace
