#pragma once

// The lists' FTP session over the network layer's connection: connecting
// to a typed address, the listing the lists fill from, and downloads with
// the progress dialog.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/ftp_connection.h"
#include "studio/lists/ftp_session.h"

namespace platform {
class Window;
}

namespace studio {

// A download's progress in blocks of 1,024 bytes, as the file is read: each
// block gives its position, the bytes so far as a truncated percent of the
// size; the last block is the remainder (possibly empty). A step that
// returns false stops the walk.
class DownloadBlocks {
public:
    static constexpr uint64_t kBlock = 1024;
    using Step = std::function<bool(int position)>;
    explicit DownloadBlocks(uint64_t size) : size_(size) {}
    // The blocks completed by done bytes; false once a step stopped.
    bool Arrived(uint64_t done, const Step& step);
    // The blocks left and the last one, after all data came.
    bool Finish(const Step& step);

private:
    bool one(const Step& step);
    uint64_t size_, counted_ = 0;
};

class CNetFtpSession : public CFtpSession {
public:
    CNetFtpSession();
    // The connection is owned; its login is kept for Reconnect.
    explicit CNetFtpSession(std::unique_ptr<platform::net::FtpConnection> connection);

    // Logs in with the four values; the folder becomes the server's start.
    bool Connect(const std::string& server, const std::string& user, const std::string& password,
                 uint16_t port);
    int OpenUrl(const std::string& url, const std::string& user,
                const std::string& password) override;
    bool Reconnect() override;
    bool FindFirstFile(const std::string& pattern, FtpFindData* found) override;
    bool FindNextFile(FtpFindData* found) override;
    void CloseFind();
    // The low 32 bits of the last found entry's size; 0 without one.
    uint32_t GetFoundSize() const;
    void Disconnect() override;
    bool SetCurrentDir(const std::string& folder);
    std::string GetCurrentDir() const;
    std::string GetUrl() override;
    // remote: a URL or path ending in the name of a file of that folder.
    int DownloadFile(const std::string& remote, const std::string& local) override;

    // The window the progress dialog disables while a download runs.
    void SetProgressParent(platform::Window* parent) { progressParent_ = parent; }

private:
    std::unique_ptr<platform::net::FtpConnection> connection_;
    std::vector<platform::net::FtpEntry> listing_;
    size_t next_ = 0;
    bool found_ = false;
    uint64_t foundSize_ = 0;
    platform::Window* progressParent_ = nullptr;
};

} // namespace studio
