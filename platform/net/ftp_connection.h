#pragma once

// One FTP control connection, as the browser panels and the studio's lists
// use it: connect, change folder, list, download, keep-alive, reconnect,
// close. Every call has a time limit, including on a server that stops
// answering or trickles; a listing also has a size limit. The calls block:
// a GUI runs them on a worker thread and ends one at once with Cancel from
// its own. Names pass in and out as UTF-8, whatever the server speaks. The
// password stays in memory only: it is handed to the transport as an
// option, never put in a URL or logged.

#include "platform/timer/clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {

enum class FtpStatus {
    Ok,
    NotConnected,
    ConnectFailed, // refused, unknown server, wrong user or password
    NotFound,      // no such folder or file on the server
    UnsafeName,    // a remote name that could leave the target folder
    LocalFailed,   // the local file could not be written or renamed
    TransferFailed,
    TimedOut,
    Cancelled,
    TooLarge, // a listing beyond the size limit
    Refused,  // the server refused a folder, delete or rename command
    Busy,     // another call of this connection is running
};

// What one call may take. A listing beyond the lines or bytes ends with
// TooLarge; any call but a download ends with TimedOut after callSeconds,
// even while data still trickles in.
struct FtpLimits {
    size_t listLines = 100000;
    size_t listBytes = 16u << 20;
    long callSeconds = 60;
};

struct FtpLogin {
    std::string server;
    std::string user;
    std::string password;
    uint16_t port = 21;
    bool active = false; // active mode: the server connects back
};

struct FtpEntry {
    std::string name;
    bool folder = false;
    uint64_t size = 0;
};

// Called between blocks with bytes done and the total (0 when unknown);
// false cancels the transfer.
using FtpProgress = std::function<bool(uint64_t done, uint64_t total)>;

// True for a plain base name that stays inside the folder it is written to:
// not empty, not "." or "..", no separator, no drive letter, no control
// character or NUL. Dots elsewhere ("take..wav") are fine.
bool IsSafeDownloadName(const std::string& name);
// A name for a log line: control characters, NUL and '\' as \xNN.
std::string PrintableName(const std::string& name);

class FtpConnection {
public:
    // The clock stamps the last activity for the keep-alive.
    explicit FtpConnection(const Clock& clock = SystemClock());
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Logs in; the current folder becomes the login folder ("/"). A server
    // that offers UTF-8 names is asked to use them; names of any other are
    // taken as Windows-1252.
    FtpStatus Connect(const FtpLogin& login);
    // A new control connection with the same login, back in the current
    // folder; used after an interrupted transfer or a Close.
    FtpStatus Reconnect();
    // Ends the control connection; the login stays for Reconnect until the
    // object goes.
    void Close();
    bool IsOpen() const { return open_; }

    // "..", a name of the current folder, or a path from the login folder
    // ("/pub/waves"). The folder stays as it was when the server refuses.
    FtpStatus ChangeFolder(const std::string& folder);
    // The current folder from the login folder: "/" or "/pub/waves".
    std::string CurrentFolder() const;
    // "ftp://server:port/folder/", without the user or password; also
    // while closed, for the login kept for Reconnect (empty without one).
    std::string Url() const;

    // The current folder's entries from the server; names that are not safe
    // base names are left out (into refused, when given), and so are "."
    // and "..".
    FtpStatus List(std::vector<FtpEntry>* entries, std::vector<std::string>* refused = nullptr);

    // Fetches a file of the current folder to localPath. The data goes to a
    // temporary file beside the target, renamed over it only after a
    // complete transfer; on any failure only that temporary is removed.
    FtpStatus Download(const std::string& remoteName, const std::string& localPath,
                       const FtpProgress& progress = {});

    // Sends a local file to a name of the current folder, block by block;
    // the progress counts bytes sent. An empty or unreadable local file is
    // LocalFailed before anything reaches the server.
    FtpStatus Upload(const std::string& localPath, const std::string& remoteName,
                     const FtpProgress& progress = {});
    // Commands on a plain name of the current folder.
    FtpStatus MakeFolder(const std::string& name);
    FtpStatus RemoveFolder(const std::string& name);
    FtpStatus Delete(const std::string& name);
    FtpStatus Rename(const std::string& from, const std::string& to);
    // The size of a file of the current folder, as the server gives it.
    FtpStatus Size(const std::string& name, uint64_t* size);
    // Whether a call of this connection is running now (on any thread).
    bool Busy() const { return busy_; }

    // Asks the server for its folder when more than idleMs have passed since
    // the last activity, so that it does not drop an idle connection. Errors
    // are ignored. True when the request was sent.
    bool KeepAlive(int64_t idleMs = 600000);
    // Whether KeepAlive would send its request now: never while busy.
    bool KeepAliveDue(int64_t idleMs = 600000) const {
        return open_ && !busy_ && clock_.nowMs() - lastActivity_ > idleMs;
    }

    // Seconds allowed for connecting, and for a server sending nothing.
    void SetTimeouts(long connectSeconds, long silentSeconds);
    void SetLimits(const FtpLimits& limits) { limits_ = limits; }
    // Whether the server speaks UTF-8 names on this connection.
    bool Utf8Names() const { return utf8_; }

    // Safe from any thread: the running call, and every later one until
    // ClearCancel, ends with Cancelled within a tenth of a second.
    void Cancel() { cancel_ = true; }
    void ClearCancel() { cancel_ = false; }

private:
    struct Handle;
    class Call;
    // Commands sent once the current folder is entered; Refused when the
    // server says no to one.
    FtpStatus commands(const std::vector<std::string>& lines);
    // One command of a verb and a plain name, as a call of its own.
    FtpStatus nameCommand(const char* verb, const std::string& name);
    FtpStatus connect(const FtpLogin& login);
    std::string urlFor(const std::vector<std::string>& folder, const std::string& file) const;
    FtpStatus listAt(const std::vector<std::string>& folder, std::vector<FtpEntry>* entries,
                     std::vector<std::string>* refused = nullptr);
    // One request; a limited one ends after the call limit.
    FtpStatus perform(bool limited = true);
    bool askForUtf8();
    void stamp() { lastActivity_ = clock_.nowMs(); }

    const Clock& clock_;
    std::unique_ptr<Handle> handle_;
    FtpLogin login_;
    std::vector<std::string> folder_;
    bool open_ = false;
    bool utf8_ = false;
    std::atomic<bool> cancel_ = false;
    std::atomic<bool> busy_ = false;
    FtpLimits limits_;
    long connectSeconds_ = 15;
    long silentSeconds_ = 30;
    int64_t lastActivity_ = 0;
};

} // namespace platform::net
