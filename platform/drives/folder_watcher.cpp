/*
 * Turns inotify events of one folder into calls of notify_ on a thread that the constructor
 * starts. watch() swaps the kernel watch on the caller's thread, while Run() sleeps in poll until
 * inotify or the wake eventfd is ready. The two share the current watch descriptor through an
 * atomic, and the destructor ends the thread before it closes the descriptors.
 */
#include "platform/drives/folder_watcher.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {
// IN_CLOSE_WRITE reports a written file once its writer closes it, not at each write; the two SELF
// events concern the folder itself.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

FolderWatcher::FolderWatcher(std::function<void()> notify) : notify_(std::move(notify)) {
    // Non-blocking, so that the read loop in Run() ends when the queue is empty.
    inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (inotifyFd_ < 0 || wakeFd_ < 0)
        return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        // Wakes the poll; the join must come before the closes, since Run() uses both descriptors.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (inotifyFd_ >= 0)
        ::close(inotifyFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool FolderWatcher::watch(const std::string& systemFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ && systemFolder == folder_ && watch_ >= 0)
        return true;
    // The atomic is cleared first, so events still queued for the old folder no longer match in
    // Run().
    if (const int old = watch_.exchange(-1); old >= 0)
        ::inotify_rm_watch(inotifyFd_, old);
    folder_.clear();
    if (!running_ || systemFolder.empty())
        return false;
    const int wd = ::inotify_add_watch(inotifyFd_, systemFolder.c_str(), kEntryEvents | IN_ONLYDIR);
    if (wd < 0)
        return false;
    folder_ = systemFolder;
    watch_ = wd;
    return true;
}

std::string FolderWatcher::folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
}

void FolderWatcher::Run() {
    alignas(inotify_event) char buffer[8192];
    while (true) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // One notice for everything read at once; events of a folder no
        // longer watched are dropped.
        bool changed = false;
        ssize_t n;
        while ((n = ::read(inotifyFd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->wd == watch_.load() && !(e->mask & IN_IGNORED))
                    changed = true;
                // Records vary in length: len counts the padded name after the header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        // Called without mutex_ held, so the receiver may call watch() or folder().
        if (changed && notify_)
            notify_();
    }
}

} // namespace platform
