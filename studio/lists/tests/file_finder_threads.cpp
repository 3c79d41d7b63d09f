/*
 * Searches one small folder tree from two threads at the same time. The tree is built in a
 * temporary folder and mounted as drive C before the threads start. Each thread writes only its
 * own slot of the result arrays, which are read after both joins.
 */
#include "platform/drives/drives.h"
#include "studio/lists/file_finder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;

// Two walks at once, as the setup loader and the missing-file dialog run
// them: each finds its own file and neither moves the current folder.
TEST(FileFinderThreads, TwoWalksFindTheirOwnFiles) {
    char tmpl[] = "/tmp/finder-threads-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    for (const char* sub : {"a/deep/er", "b/x", "b/y"})
        fs::create_directories(root / sub);
    std::ofstream(root / "a/deep/er/one.wav") << "1";
    std::ofstream(root / "b/y/two.wav") << "2";
    // The link leads back to the root, so a walk that followed it would meet the same folders
    // again.
    fs::create_directory_symlink(root, root / "b/x/loop");
    platform::DriveTable table;
    table.setDrive('C', root.string());
    platform::DriveTable* previous = platform::InstallDriveTable(&table);
    const fs::path cwd = fs::current_path();

    std::string found[2];
    int result[2] = {0, 0};
    auto walk = [&](int i, const char* wanted) {
        // Repeating gives the two walks more chance to overlap; the last round's outcome is what
        // gets checked.
        for (int round = 0; round < 20; ++round) {
            CFileFinder finder(wanted, 7, "", nullptr);
            result[i] = finder.SearchFolder("C:\\");
            found[i] = finder.WantedPath();
        }
    };
    std::thread first(walk, 0, "C:\\old\\one.wav");
    std::thread second(walk, 1, "C:\\old\\two.wav");
    first.join();
    second.join();

    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], 1);
    EXPECT_EQ(found[0], "C:\\a\\deep\\er\\one.wav");
    EXPECT_EQ(found[1], "C:\\b\\y\\two.wav");
    EXPECT_EQ(fs::current_path(), cwd);
    // The table is a local, so the previous one goes back in before it is destroyed.
    platform::InstallDriveTable(previous);
    fs::remove_all(root);
}

} // namespace
} // namespace studio
