#pragma once

// Watches the entries of one folder through inotify: files that appear, go,
// are renamed or are written there. The browser follows the folder it shows
// with it, as the drive table follows the mount table.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class FolderWatcher {
public:
    // notify runs on the watcher's own thread after each batch of changes
    // in the watched folder; the receiver reads the folder again on its own
    // thread.
    explicit FolderWatcher(std::function<void()> notify);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches this folder (a system path, UTF-8) in place of the last one;
    // an empty path stops watching. False when the folder cannot be watched
    // (then nothing is).
    bool watch(const std::string& systemFolder);
    // The folder being watched, empty when none.
    std::string folder() const;
    bool running() const { return running_; }

private:
    void Run();

    std::function<void()> notify_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<int> watch_{-1};
    mutable std::mutex mutex_;
    std::string folder_;
    bool running_ = false;
    std::thread thread_;
};

} // namespace platform
