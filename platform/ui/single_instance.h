#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace platform {

// One running instance of a program per user: a lock file and a local
// socket in $XDG_RUNTIME_DIR (or the given fallback folder). The first
// start holds the lock and listens; a later start asks it, over the socket,
// to restore and raise itself. GUI thread.
class SingleInstance {
public:
    SingleInstance(std::string name, std::string fallbackFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first: it then holds the lock until it
    // ends.
    bool acquire();
    // The first instance: raise() runs whenever a later start asks.
    bool listen(std::function<void()> raise);
    // A later start: asks the first to raise itself; true when it answered.
    bool askFirstToRaise() const;

private:
    std::string folder() const;
    std::string socketPath() const;

    std::string name_, fallback_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> raise_;
};

} // namespace platform
