#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace platform {

// One running instance of a program per user: a lock file and a local
// socket in $XDG_RUNTIME_DIR (or the given fallback folder). The first
// start holds the lock and listens; a later start asks it, over the socket,
// to restore and raise itself. GUI thread. The first instance never waits
// on a client: it reads what has arrived, drops a client that sends more
// than a request or is still silent after kClientDeadlineMs (on the window
// clock), and serves at most kMaxClients at once.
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

    static constexpr int64_t kClientDeadlineMs = 2000;
    static constexpr size_t kMaxClients = 8;
    static constexpr size_t kMaxRequestBytes = 64;
    // Closes the clients whose time is up (also every half second by
    // itself); the number still waiting.
    size_t dropLateClients();
    size_t waitingClients() const { return clients_.size(); }

private:
    struct Client;
    void acceptClients();
    void readClient(int fd);
    void closeClient(int fd);

    std::string folder() const;
    std::string socketPath() const;

    std::string name_, fallback_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> deadlineTimer_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::function<void()> raise_;
};

} // namespace platform
