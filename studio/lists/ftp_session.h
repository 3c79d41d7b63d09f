#pragma once

#include <cstdint>
#include <string>

namespace studio {

// One entry of an FTP folder listing.
struct FtpFindData {
    std::string name;
    uint32_t attributes = 0; // 0x10 folder
};

// What the lists use of the main window's FTP connection.
class CFtpSession {
public:
    virtual ~CFtpSession() = default;
    // Connects again and changes to the stored folder; false when refused.
    virtual bool Reconnect() = 0;
    // False when no listing handle was obtained.
    virtual bool FindFirstFile(const std::string& pattern, FtpFindData* found) = 0;
    virtual bool FindNextFile(FtpFindData* found) = 0;
    // Closes the listing handle and the connection.
    virtual void Disconnect() = 0;
    // The scheme, server and current folder ("ftp://host/pub/").
    virtual std::string GetUrl() { return {}; }
    // Connects to the server and folder of an FTP address with this
    // account; 1, or 0 after the message.
    virtual int OpenUrl(const std::string& url, const std::string& user,
                        const std::string& password) {
        (void)url;
        (void)user;
        (void)password;
        return 0;
    }
    // Downloads a remote file to a local one (a path of this system's
    // folders): 1 downloaded, 0 the local file exists already or the user
    // cancelled, -1 failed. Only a complete copy ever appears at local.
    virtual int DownloadFile(const std::string& remote, const std::string& local) {
        (void)remote;
        (void)local;
        return -1;
    }
};

} // namespace studio
