#include "platform/drives/folder_watcher.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The kernel's notices take a real moment: only a generous bound is asserted.
constexpr auto kGenerous = std::chrono::seconds(10);

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("folder-watcher-" + std::to_string(::getpid()) + "-" +
                                            platform::testing::TestFileName());
        fs::remove_all(root);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
    }
    void TearDown() override { fs::remove_all(root); }

    // Waits for a notice after what the test did; false when none came.
    bool Notified(std::chrono::milliseconds wait = kGenerous) {
        std::unique_lock<std::mutex> lock(mutex);
        const bool got = cv.wait_for(lock, wait, [this] { return notices > seen; });
        seen = notices;
        return got;
    }
    // Waits until the kernel's notices of what was done so far have stopped:
    // one change may come in more than one read.
    void Quiet() {
        while (Notified(std::chrono::milliseconds(300))) {
        }
    }
    void Notice() {
        std::lock_guard<std::mutex> lock(mutex);
        ++notices;
        cv.notify_all();
    }

    fs::path root;
    std::mutex mutex;
    std::condition_variable cv;
    int notices = 0, seen = 0;
};

// Each change of the folder's entries gives a notice.
TEST_F(FolderWatcherTest, EntriesThatComeAndGoAreNoticed) {
    FolderWatcher watcher([this] { Notice(); });
    ASSERT_TRUE(watcher.running());
    ASSERT_TRUE(watcher.watch((root / "a").string()));
    EXPECT_EQ(watcher.folder(), (root / "a").string());
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"created", [&] { std::ofstream(root / "a/new.wav") << "x"; }},
        {"renamed", [&] { fs::rename(root / "a/new.wav", root / "a/old.wav"); }},
        {"moved in",
         [&] {
             std::ofstream(root / "b/in.wav") << "x";
             fs::rename(root / "b/in.wav", root / "a/in.wav");
         }},
        {"deleted", [&] { fs::remove(root / "a/old.wav"); }},
        {"folder made", [&] { fs::create_directory(root / "a/sub"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(Notified());
    }
}

// Only the folder last given is watched; an empty path or a missing folder
// watches nothing.
TEST_F(FolderWatcherTest, OnlyTheLastFolderIsWatched) {
    FolderWatcher watcher([this] { Notice(); });
    ASSERT_TRUE(watcher.watch((root / "a").string()));
    ASSERT_TRUE(watcher.watch((root / "b").string()));
    std::ofstream(root / "a/quiet.wav") << "x";
    std::ofstream(root / "b/heard.wav") << "x";
    EXPECT_TRUE(Notified());
    Quiet();
    // A change in a reports nothing.
    std::ofstream(root / "a/quiet2.wav") << "x";
    EXPECT_FALSE(Notified(std::chrono::milliseconds(300)));

    EXPECT_FALSE(watcher.watch((root / "missing").string()));
    EXPECT_EQ(watcher.folder(), "");
    std::ofstream(root / "b/unheard.wav") << "x";
    EXPECT_FALSE(Notified(std::chrono::milliseconds(300)));
    EXPECT_FALSE(watcher.watch(""));
    // A file is no folder.
    EXPECT_FALSE(watcher.watch((root / "b/heard.wav").string()));
}

} // namespace
} // namespace platform
