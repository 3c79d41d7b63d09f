/*
 * Keeps a program to one instance with a file lock and lets a later start signal the first over a
 * Unix-domain socket. acquire comes first: the holder of the lock goes on to listen, and a refused
 * start calls askFirstToRaise. While listening, Qt notifiers drive acceptClients and readClient,
 * and a timer drives dropLateClients; clients leave through closeClient. Two starts meet when they
 * resolve the same folder and name.
 */
#include "platform/ui/windows/single_instance.h"

#include "platform/ui/windows/window.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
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
    // The path and its terminating null must both fit, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof a->sun_path)
        return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

// One accepted connection. Its descriptor is the key by which it is found in clients_, and the
// deadline is an absolute time in milliseconds on UiClock.
struct SingleInstance::Client {
    int fd = -1;
    int64_t deadline = 0;
    std::string received;
    std::unique_ptr<QSocketNotifier> notifier;
};

SingleInstance::SingleInstance(std::string name, std::string fallbackFolder)
    : name_(std::move(name)), fallback_(std::move(fallbackFolder)) {}

SingleInstance::~SingleInstance() {
    notifier_.reset();
    deadlineTimer_.reset();
    // closeClient erases the entry it closes, so the loop ends; it finds the timer already gone
    // and tests for that.
    while (!clients_.empty())
        closeClient(clients_.back()->fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath().c_str());
    }
    // The lock goes last: released before the unlink, it would let a new first instance bind a
    // socket that this one then removes.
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
    if (lockFd_ >= 0)
        return true;
    const std::string path = folder() + "/" + name_ + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock on after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // without a lock file every start runs, as before
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The lock lasts as long as this descriptor stays open. The file itself stays on disk and does
    // not block the next start.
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
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return false;
    // The socket is made with its mode: no other user may connect, not even
    // between bind and a later chmod.
    const mode_t oldMask = ::umask(0177);
    // The mask 0177 leaves owner read and write, 0600. It belongs to the whole process, so it is
    // put back whether or not bind succeeds.
    const bool bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(listenFd_, 4) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { acceptClients(); });
    deadlineTimer_ = std::make_unique<QTimer>();
    deadlineTimer_->setInterval(500);
    QObject::connect(deadlineTimer_.get(), &QTimer::timeout, [this] { dropLateClients(); });
    return true;
}

void SingleInstance::acceptClients() {
    // One signal may stand for several pending connections, so they are taken until the
    // non-blocking accept has no more.
    while (true) {
        const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0)
            break;
        // Expired clients go before the limit is tested, so they cannot keep a new one out.
        dropLateClients();
        if (clients_.size() >= kMaxClients) {
            ::close(c);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = c;
        client->deadline = UiClock().nowMs() + kClientDeadlineMs;
        client->notifier = std::make_unique<QSocketNotifier>(c, QSocketNotifier::Read);
        QObject::connect(client->notifier.get(), &QSocketNotifier::activated,
                         [this, c] { readClient(c); });
        // The client is stored before it is read because readClient looks it up by descriptor.
        // That read may already close it, hence the test for remaining clients before the timer
        // starts.
        clients_.push_back(std::move(client));
        // What has already arrived is read at once.
        readClient(c);
    }
    if (!clients_.empty() && deadlineTimer_ && !deadlineTimer_->isActive())
        deadlineTimer_->start();
}

void SingleInstance::readClient(int fd) {
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [fd](const std::unique_ptr<Client>& c) { return c->fd == fd; });
    if (it == clients_.end())
        return;
    Client& client = **it;
    // One byte above the limit lets a single read reveal an oversized request: 65 bytes arrive, 65
    // > 64, and the client is closed.
    char buf[kMaxRequestBytes + 1];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest comes later, or the deadline ends the wait
        if (n <= 0) {
            closeClient(fd);
            return;
        }
        client.received.append(buf, static_cast<size_t>(n));
        if (client.received.size() > kMaxRequestBytes) {
            closeClient(fd);
            return;
        }
        // A newline ends the reading wherever it stands. "raise\nx" stops here too, but fails the
        // exact comparison below and gets no answer.
        if (client.received.find('\n') != std::string::npos)
            break;
    }
    // Only the one request; anything else from the socket is ignored.
    const bool raise = client.received == kRaise;
    if (raise)
        ::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    closeClient(fd);
    if (raise && raise_)
        raise_();
}

void SingleInstance::closeClient(int fd) {
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [fd](const std::unique_ptr<Client>& c) { return c->fd == fd; });
    if (it == clients_.end())
        return;
    // The notifier goes before its descriptor is closed. A notifier may be
    // the one whose signal runs now: it is deleted once control returns to
    // the event loop.
    (*it)->notifier->setEnabled(false);
    (*it)->notifier.release()->deleteLater();
    ::close(fd);
    clients_.erase(it);
    if (clients_.empty() && deadlineTimer_)
        deadlineTimer_->stop();
}

size_t SingleInstance::dropLateClients() {
    const int64_t now = UiClock().nowMs();
    // The descriptors are gathered first, since closeClient erases from clients_ and would upset
    // the loop over it.
    std::vector<int> late;
    for (const std::unique_ptr<Client>& c : clients_)
        if (now >= c->deadline)
            late.push_back(c->fd);
    for (int fd : late)
        closeClient(fd);
    return clients_.size();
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
        // The wait for an answer is limited to two seconds, so a first instance that hangs does
        // not hold this start.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4] = {};
        // The answer is judged by its three bytes of length; a closed connection gives 0 and a
        // timeout -1, and both count as no answer.
        ok = ::recv(fd, buf, 3, 0) == 3;
    }
    ::close(fd);
    return ok;
}

} // namespace platform
