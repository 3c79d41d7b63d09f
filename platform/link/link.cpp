/*
 * Passes short records between programs of one user over Unix stream sockets, each program
 * listening on a socket file that bears its name. Send writes a record to a peer and waits for its
 * Answer; Poll accepts connections, cuts their bytes into records and hands these to handler_,
 * whose result goes back as the Answer. Send also serves incoming connections while it waits, so
 * handlers can nest. For that reason a connection is looked up again by descriptor after a handler
 * has run, and its busy flag keeps it from being read meanwhile. Poll and Send do nothing until
 * Open has succeeded.
 */
#include "platform/link/link.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform::link {

namespace {

// Lowest byte first whatever the machine: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller makes sure that four bytes are there. The step through unsigned char matters: a
// signed 0xFF would set all the higher bits too.
uint32_t GetU32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The copy below includes the closing zero, so a path as long as sun_path is already too long.
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Writes everything, waiting briefly when the peer's buffer is full.
bool WriteAll(int fd, const std::string& data, int64_t deadline) {
    // On failure part of the data may be out already, which leaves the stream in the middle of a
    // record; both callers close the connection then.
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would end the
        // program by default.
        const ssize_t n =
            ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The deadline counts only while the peer's buffer is full, and is looked at again after
        // at most 20 ms.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && NowMs() < deadline) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
            continue;
        }
        return false;
    }
    return true;
}

// The record at the buffer's start: 1 complete, 0 incomplete, -1 bad.
int Parse(const std::string& buffer, Record* record, size_t* used, std::string* why) {
    if (buffer.size() < kHeaderBytes)
        return 0;
    const uint32_t kind = GetU32(buffer, 0);
    // Bytes 0 to 11 hold kind, wParam and lParam; the text length follows, low byte first, so 2C
    // 01 is 300.
    const size_t length = static_cast<unsigned char>(buffer[12]) |
                          (static_cast<size_t>(static_cast<unsigned char>(buffer[13])) << 8);
    if (kind < 1 || kind > 4) {
        *why = "unknown kind " + std::to_string(kind);
        return -1;
    }
    // Judged from the header alone, so an oversized text is refused before any of it is collected.
    if (length > kMaxText) {
        *why = "text of " + std::to_string(length) + " bytes";
        return -1;
    }
    // Nothing is consumed here; the caller appends more bytes and parses again from the start.
    if (buffer.size() < kHeaderBytes + length)
        return 0;
    record->kind = static_cast<Kind>(kind);
    record->wParam = static_cast<int32_t>(GetU32(buffer, 4));
    record->lParam = static_cast<int32_t>(GetU32(buffer, 8));
    record->text = buffer.substr(kHeaderBytes, length);
    *used = kHeaderBytes + length;
    return 1;
}

} // namespace

std::string Encode(const Record& record) {
    // Cut before the length is written, so the length matches the bytes that follow and Parse
    // accepts it.
    const std::string text = record.text.substr(0, kMaxText);
    std::string out;
    PutU32(out, static_cast<uint32_t>(record.kind));
    PutU32(out, static_cast<uint32_t>(record.wParam));
    PutU32(out, static_cast<uint32_t>(record.lParam));
    out.push_back(static_cast<char>(text.size() & 0xFF));
    out.push_back(static_cast<char>(text.size() >> 8));
    return out + text;
}

std::string LinkFolder(const std::string& dataFolder, std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset.
    std::string folder = runtime && *runtime ? std::string(runtime) : dataFolder;
    if (folder.empty()) {
        if (why)
            *why = "no runtime or data folder";
        return {};
    }
    folder += "/brivio-link";
    // The result is ignored because the folder usually exists already; the checks below decide.
    mkdir(folder.c_str(), 0700);
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the folder's place is refused.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = folder + " is not a folder";
        return {};
    }
    // Any permission for group or others is refused: 0700 passes, 0750 does not.
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        if (why)
            *why = folder + " is not the user's own, mode 0700";
        return {};
    }
    return folder;
}

std::string NewToken() {
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // Eight draws give four hex digits each, 32 characters in all; none can be the \x01 that ends
    // the name in an Open record.
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = device();
        for (int k = 0; k < 4; ++k)
            token.push_back(digits[(v >> (4 * k)) & 0xF]);
    }
    return token;
}

// Without slashes a name cannot lead out of the folder, and refusing a leading dot rules out "."
// and "..".
bool IsLinkName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

Link::~Link() {
    Close();
}

bool Link::Open(const std::string& folder, const std::string& name) {
    Close();
    sockaddr_un address;
    const std::string path = folder + "/" + name;
    if (!IsLinkName(name) || !FillAddress(path, &address)) {
        log("*******\tLINK\t(***Bad socket name***)");
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // bind fails when the path exists, as it does after a program ended without Close.
    unlink(path.c_str());
    // The listener must not block, because accept() loops until nothing is waiting.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || !SetNonBlocking(fd)) {
        log("*******\tLINK\t(***Can't listen on " + name + "***)");
        ::close(fd);
        return false;
    }
    chmod(path.c_str(), 0600);
    // Stored only after every step worked, so a failed Open leaves the link closed.
    folder_ = folder;
    name_ = name;
    path_ = path;
    listen_ = fd;
    return true;
}

void Link::Close() {
    for (Incoming& in : incoming_)
        ::close(in.fd);
    incoming_.clear();
    for (auto& [peer, fd] : outgoing_)
        ::close(fd);
    outgoing_.clear();
    if (listen_ >= 0) {
        ::close(listen_);
        unlink(path_.c_str());
        listen_ = -1;
    }
}

// Lists socket files other than its own; a name does not prove that a program still answers there.
// The sort is needed since readdir has no fixed order.
std::vector<std::string> Link::Programs() const {
    std::vector<std::string> names;
    DIR* dir = opendir(folder_.c_str());
    if (!dir)
        return names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st;
        if (name == name_ || !IsLinkName(name) || lstat((folder_ + "/" + name).c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode))
            continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void Link::accept() {
    for (;;) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ucred cred{};
        socklen_t length = sizeof cred;
        // The user id comes from the kernel and not from anything the program sends.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != getuid()) {
            log("*******\tLINK\t(***Refused a program of uid " + std::to_string(cred.uid) + "***)");
            ::close(fd);
            continue;
        }
        if (incoming_.size() >= 4 * kMaxPeers) {
            log("*******\tLINK\t(***Too many connections***)");
            ::close(fd);
            continue;
        }
        incoming_.push_back({fd, {}, {}});
    }
}

// The name is copied and the entry erased before the handler runs, as the handler may change
// incoming_ itself. It hears of a Close only when the connection had given its name.
void Link::drop(int fd, const std::string& why) {
    auto it = std::find_if(incoming_.begin(), incoming_.end(),
                           [fd](const Incoming& in) { return in.fd == fd; });
    if (it == incoming_.end())
        return;
    const std::string name = it->sender.name;
    if (!why.empty())
        log("*******\tLINK\t(***Dropped " + (name.empty() ? std::string("a program") : name) +
            ": " + why + "***)");
    ::close(fd);
    incoming_.erase(it);
    if (!name.empty() && handler_) {
        Record close{Kind::Close, 0, 0, name};
        handler_(close, {name, false});
    }
}

// Returns false once the connection is gone, and then the caller must not touch in. Descriptor and
// sender are copied first because the handler may remove the entry.
bool Link::dispatch(Incoming& in, const Record& record) {
    const int fd = in.fd;
    Sender sender = in.sender;
    if (record.kind == Kind::Answer) {
        drop(fd, "an answer nobody asked for");
        return false;
    }
    if (record.kind == Kind::Open) {
        // The text is the name, optionally followed by \x01 and a token. Without the mark the
        // whole text is the name and the token is empty.
        const size_t mark = record.text.find('\x01');
        const std::string name = record.text.substr(0, mark);
        const std::string token = mark == std::string::npos ? "" : record.text.substr(mark + 1);
        if (!IsLinkName(name)) {
            drop(fd, "a bad name");
            return false;
        }
        sender.name = name;
        // With no token of our own nobody is trusted; otherwise two empty tokens would match.
        sender.trusted = !token_.empty() && token == token_;
        in.sender = sender;
    }
    Record clean = record;
    // The handler gets the name alone, without the token.
    if (record.kind == Kind::Open)
        clean.text = sender.name;
    // Poll and Send leave a busy connection out, so its next record waits until this one is
    // answered.
    in.busy = true;
    const int32_t result = handler_ ? handler_(clean, sender) : 0;
    // The handler may have re-entered Poll: the connection may be gone.
    auto it = std::find_if(incoming_.begin(), incoming_.end(),
                           [fd](const Incoming& i) { return i.fd == fd; });
    if (it == incoming_.end())
        return false;
    it->busy = false;
    // The result travels in lParam, where Send picks it up.
    if (!WriteAll(fd, Encode({Kind::Answer, 0, result, {}}), NowMs() + answerMs_)) {
        drop(fd, "it stopped reading");
        return false;
    }
    return true;
}

// Takes one chunk and handles every whole record now in the buffer; a partial one stays for the
// next call. False means the connection is gone.
bool Link::readFrom(Incoming& start) {
    const int fd = start.fd;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    auto find = [this, fd]() -> Incoming* {
        for (Incoming& in : incoming_)
            if (in.fd == fd)
                return &in;
        return nullptr;
    };
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        // An end between records is a normal goodbye and is not logged; leftover bytes mean a
        // record was cut short.
        drop(fd, start.buffer.empty() ? "" : "closed inside a record");
        return false;
    }
    start.buffer.append(chunk, static_cast<size_t>(n));
    for (;;) {
        // Looked up anew each round, since the handler of the previous record may have changed
        // incoming_.
        Incoming* in = find();
        if (!in)
            return false;
        Record record;
        size_t used = 0;
        std::string why;
        const int parsed = Parse(in->buffer, &record, &used, &why);
        if (parsed == 0)
            return true;
        if (parsed < 0) {
            drop(fd, why);
            return false;
        }
        // Removed before dispatch, after which in may no longer exist.
        in->buffer.erase(0, used);
        if (!dispatch(*in, record))
            return false;
    }
}

void Link::Poll(int waitMs) {
    if (listen_ < 0)
        return;
    std::vector<pollfd> fds;
    fds.push_back({listen_, POLLIN, 0});
    for (const Incoming& in : incoming_)
        if (!in.busy)
            fds.push_back({in.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), waitMs) <= 0)
        return;
    // Connections accepted here are not in fds yet, so their first bytes are read by a later call.
    if (fds[0].revents)
        accept();
    readReady(fds, 1);
}

void Link::readReady(const std::vector<pollfd>& fds, size_t first) {
    for (size_t i = first; i < fds.size(); ++i) {
        if (!fds[i].revents)
            continue;
        // fds is a snapshot, so a connection dropped since then is simply not found. The loop must
        // end after readFrom, which may have erased entries.
        for (Incoming& in : incoming_)
            if (in.fd == fds[i].fd) {
                if (!in.busy)
                    readFrom(in);
                break;
            }
    }
}

int Link::connectTo(const std::string& peer) {
    auto found = outgoing_.find(peer);
    if (found != outgoing_.end())
        return found->second;
    sockaddr_un address;
    if (!IsLinkName(peer) || !FillAddress(folder_ + "/" + peer, &address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Made non-blocking only after connecting, so that connect reports its outcome directly.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SetNonBlocking(fd)) {
        ::close(fd);
        return -1;
    }
    // A listener of another user is nothing of ours.
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != getuid()) {
        ::close(fd);
        return -1;
    }
    outgoing_[peer] = fd;
    return fd;
}

// Returns the peer's answer, or 0 on failure; reached tells a real 0 from a lost peer.
int32_t Link::Send(const std::string& peer, const Record& record, bool* reached) {
    if (reached)
        *reached = false;
    if (listen_ < 0)
        return 0;
    const int fd = connectTo(peer);
    // One deadline covers both writing the record and waiting for the answer.
    const int64_t deadline = NowMs() + answerMs_;
    auto lost = [&](const std::string& why) {
        auto it = outgoing_.find(peer);
        // A handler run during the wait may have closed or replaced this connection, so only the
        // one used here is closed. Closing after a timeout also keeps a late answer from being
        // taken for the next record's.
        if (it != outgoing_.end() && it->second == fd) {
            ::close(fd);
            outgoing_.erase(it);
        }
        log("*******\tLINK\t(***Dropped " + peer + ": " + why + "***)");
        if (handler_) {
            Record close{Kind::Close, 0, 0, peer};
            handler_(close, {peer, false});
        }
        return 0;
    };
    if (fd < 0)
        return lost("not reachable");
    if (!WriteAll(fd, Encode(record), deadline))
        return lost("it stopped reading");
    std::string answer;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return lost("no answer within " + std::to_string(answerMs_) + " ms");
        std::vector<pollfd> fds;
        fds.push_back({fd, POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        for (const Incoming& in : incoming_)
            if (!in.busy)
                fds.push_back({in.fd, POLLIN, 0});
        // Waits at most 50 ms at a time before checking the deadline again; an interrupted poll
        // just starts another round.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, 50))) < 0 &&
            errno != EINTR)
            return lost("poll failed");
        if (fds[0].revents) {
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return lost("closed before answering");
            if (n > 0)
                answer.append(chunk, static_cast<size_t>(n));
            Record got;
            size_t used = 0;
            std::string why;
            const int parsed = Parse(answer, &got, &used, &why);
            // Anything but an Answer on this connection breaks the exchange, so it is given up.
            if (parsed < 0 || (parsed > 0 && got.kind != Kind::Answer))
                return lost(parsed < 0 ? why : "not an answer");
            if (parsed > 0) {
                if (reached)
                    *reached = true;
                return got.lParam;
            }
        }
        // The peer may send us a record before it answers; if we did not serve it here, both sides
        // would wait until the deadline.
        if (fds[1].revents)
            accept();
        // Entries 0 and 1 are the peer and the listener, so the incoming connections start at 2.
        readReady(fds, 2);
    }
}

} // namespace platform::link
