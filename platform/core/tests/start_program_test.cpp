// Programs named by a stored command line: found along PATH and started.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/core/start_program.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a temporary folder with the subfolders a and b, and a PATH of just these two with
// an empty entry between them.
class StartProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::path(::testing::TempDir()) / ("start_program_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        ::setenv("PATH", ((dir_ / "a").string() + "::" + (dir_ / "b").string()).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_.c_str(), 1);
        fs::remove_all(dir_);
    }
    fs::path Script(const fs::path& at, const std::string& body, bool executable = true) {
        // The temporary stream closes at the end of this statement, so the script is fully written
        // and no longer open for writing when it is run.
        std::ofstream(at) << "#!/bin/sh\n" << body << "\n";
        ::chmod(at.c_str(), executable ? 0755 : 0644);
        return at;
    }

    fs::path dir_;
    std::string saved_;
};

TEST_F(StartProgramTest, FindProgramLooksAlongPathForBareNamesOnly) {
    Script(dir_ / "a" / "shown", "", false);
    const fs::path shown = Script(dir_ / "b" / "shown", "");
    const fs::path first = Script(dir_ / "a" / "first", "");
    Script(dir_ / "b" / "first", "");
    struct Case {
        std::string name, found;
    } cases[] = {
        {"shown", shown.string()}, // the folder where it is not executable is passed
        {"first", first.string()}, // the first folder wins
        {"missing", "missing"},    // not found: as it is
        {"./first", "./first"},    // a folder in the name: no search
        {"/bin/echo", "/bin/echo"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::FindProgram(c.name), c.found) << c.name;
}

TEST_F(StartProgramTest, AFoundProgramStartsWithItsArguments) {
    const fs::path out = dir_ / "out.txt";
    // The script writes to a .part file and renames it, so the waiting loop never sees half an
    // output. mv is named by its full path because PATH holds only the test folders.
    Script(dir_ / "b" / "writer", "printf '%s|' \"$@\" > \"" + out.string() +
                                      ".part\"; /bin/mv \"" + out.string() + ".part\" \"" +
                                      out.string() + "\"");
    // A blank inside an argument and the mark "/$" must both arrive unchanged, as StartProgram
    // neither splits nor replaces.
    ASSERT_TRUE(platform::StartProgram(platform::FindProgram("writer"), {"one two", "/$"}));
    // StartProgram returns without waiting for the child, so the test polls for the output for up
    // to 30 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "one two|/$|");
    // FindProgram gives the bare name back, and no such file is there to start.
    EXPECT_FALSE(platform::StartProgram(platform::FindProgram("missing"), {}));
}

} // namespace
