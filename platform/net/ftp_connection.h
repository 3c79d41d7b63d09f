#pragma once

// One FTP control connection, as the browser panels and the studio's lists
// use it: connect, change folder, list, download, keep-alive, reconnect,
// close. Every transfer has a time limit, including on a server that stops
// answering; the caller's progress callback runs between blocks so the GUI
// can let a message through and cancel. The password stays in memory only:
// it is handed to the transport as an option, never put in a URL or logged.

#include "platform/timer/clock.h"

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
// not empty, no separator, no "..", no drive letter, no control character.
bool IsSafeDownloadName(const std::string& name);

class FtpConnection {
public:
    // The clock stamps the last activity for the keep-alive.
    explicit FtpConnection(const Clock& clock = SystemClock());
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Logs in; the current folder becomes the login folder ("/").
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
    // base names are left out, and so are "." and "..".
    FtpStatus List(std::vector<FtpEntry>* entries);

    // Fetches a file of the current folder to localPath. The data goes to a
    // temporary file beside the target, renamed over it only after a
    // complete transfer; on any failure only that temporary is removed.
    FtpStatus Download(const std::string& remoteName, const std::string& localPath,
                       const FtpProgress& progress = {});

    // Asks the server for its folder when more than idleMs have passed since
    // the last activity, so that it does not drop an idle connection. Errors
    // are ignored. True when the request was sent.
    bool KeepAlive(int64_t idleMs = 600000);

    // Seconds allowed for connecting, and for a server sending nothing.
    void SetTimeouts(long connectSeconds, long silentSeconds);

private:
    struct Handle;
    std::string urlFor(const std::vector<std::string>& folder, const std::string& file) const;
    FtpStatus listAt(const std::vector<std::string>& folder, std::vector<FtpEntry>* entries);
    FtpStatus perform();
    void stamp() { lastActivity_ = clock_.nowMs(); }

    const Clock& clock_;
    std::unique_ptr<Handle> handle_;
    FtpLogin login_;
    std::vector<std::string> folder_;
    bool open_ = false;
    long connectSeconds_ = 15;
    long silentSeconds_ = 30;
    int64_t lastActivity_ = 0;
};

} // namespace platform::net
