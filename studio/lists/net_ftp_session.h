#pragma once

// The lists' FTP session over the network layer's connection.

#include <memory>
#include <string>
#include <vector>

#include "platform/net/ftp_connection.h"
#include "studio/lists/ftp_session.h"

namespace studio {

class CNetFtpSession : public CFtpSession {
public:
    // The connection is owned; its login is kept for Reconnect.
    explicit CNetFtpSession(std::unique_ptr<platform::net::FtpConnection> connection);

    bool Reconnect() override;
    bool FindFirstFile(const std::string& pattern, FtpFindData* found) override;
    bool FindNextFile(FtpFindData* found) override;
    void Disconnect() override;
    std::string GetUrl() override;
    // remote: a URL or path ending in the name of a file of that folder.
    bool DownloadFile(const std::string& remote, const std::string& local) override;

private:
    std::unique_ptr<platform::net::FtpConnection> connection_;
    std::vector<platform::net::FtpEntry> listing_;
    size_t next_ = 0;
};

} // namespace studio
