/*
 * Decides through an exclusive file lock which start of a program is the first, and passes a raise
 * request from later starts to it over a Unix socket. The first start calls acquire() and then
 * listen(), which relies on the held lock to clear away an old socket file. A later start, refused
 * by acquire(), calls askFirstToRaise() and waits for the reply.
 */
#include "platform/ui/single_instance.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr char kRaise[] = "raise\n";

bool FillAddress(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path as long as sun_path is already refused.
    if (path.size() >= sizeof a->sun_path)
        return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

SingleInstance::SingleInstance(std::string name, std::string fallbackFolder)
    : name_(std::move(name)), fallback_(std::move(fallbackFolder)) {}

SingleInstance::~SingleInstance() {
    // The notifier goes first because it watches listenFd_. The lock goes last, so the socket file
    // is removed before another start can acquire the lock and bind its own.
    notifier_.reset();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath().c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::string SingleInstance::folder() const {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    return run && run[0] == '/' ? std::string(run) : fallback_;
}

std::string SingleInstance::socketPath() const {
    return folder() + "/" + name_ + ".socket";
}

bool SingleInstance::acquire() {
    // A second open would be a separate lock holder to flock, and would be refused by our own
    // lock.
    if (lockFd_ >= 0)
        return true;
    const std::string path = folder() + "/" + name_ + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // without a lock file every start runs, as before
    // LOCK_NB makes a held lock fail at once instead of waiting. The kernel drops the lock when
    // its holder ends, so a lock file left on disk blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::listen(std::function<void()> raise) {
    raise_ = std::move(raise);
    const std::string path = socketPath();
    sockaddr_un a;
    if (!FillAddress(path, &a))
        return false;
    // The lock is held: a socket left by an ended instance is stale.
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        ::close(listenFd_);
        // Keeps the destructor from closing the descriptor a second time.
        listenFd_ = -1;
        return false;
    }
    ::chmod(path.c_str(), 0600);
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        char buf[16] = {};
        const ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
        // Only the one request; anything else from the socket is ignored.
        if (n == static_cast<ssize_t>(sizeof kRaise - 1) &&
            std::memcmp(buf, kRaise, sizeof kRaise - 1) == 0) {
            ::send(c, "ok\n", 3, MSG_NOSIGNAL);
            if (raise_)
                raise_();
        }
        ::close(c);
    });
    return true;
}

bool SingleInstance::askFirstToRaise() const {
    sockaddr_un a;
    if (!FillAddress(socketPath(), &a))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(sizeof kRaise - 1);
    if (ok) {
        // A connection can succeed while the first instance is busy, so the wait for its answer
        // ends after two seconds.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4] = {};
        ok = ::recv(fd, buf, 3, 0) == 3;
    }
    ::close(fd);
    return ok;
}

} // namespace platform
