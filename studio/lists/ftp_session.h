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
    // Downloads a remote file to a local one (a path of this system's
    // folders); false when it failed.
    virtual bool DownloadFile(const std::string& remote, const std::string& local) {
        (void)remote;
        (void)local;
        return false;
    }
};

} // namespace studio
