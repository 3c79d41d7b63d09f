#include "studio/lists/net_ftp_session.h"

namespace studio {

using platform::net::FtpStatus;

namespace {

void Fill(const platform::net::FtpEntry& e, FtpFindData* found) {
    found->name = e.name;
    found->attributes = e.folder ? 0x10u : 0u;
}

} // namespace

CNetFtpSession::CNetFtpSession(std::unique_ptr<platform::net::FtpConnection> connection)
    : connection_(std::move(connection)) {}

bool CNetFtpSession::Reconnect() {
    return connection_ && connection_->Reconnect() == FtpStatus::Ok;
}

bool CNetFtpSession::FindFirstFile(const std::string&, FtpFindData* found) {
    listing_.clear();
    next_ = 0;
    if (!connection_ || connection_->List(&listing_) != FtpStatus::Ok || listing_.empty())
        return false;
    Fill(listing_[next_++], found);
    return true;
}

bool CNetFtpSession::FindNextFile(FtpFindData* found) {
    if (next_ >= listing_.size())
        return false;
    Fill(listing_[next_++], found);
    return true;
}

void CNetFtpSession::Disconnect() {
    listing_.clear();
    if (connection_)
        connection_->Close();
}

std::string CNetFtpSession::GetUrl() {
    return connection_ ? connection_->Url() : std::string();
}

bool CNetFtpSession::DownloadFile(const std::string& remote, const std::string& local) {
    if (!connection_ || !connection_->IsOpen())
        return false;
    const size_t slash = remote.rfind('/');
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : remote.substr(0, slash + 1);
    if (folder.compare(0, 6, "ftp://") == 0) {
        const size_t path = folder.find('/', 6);
        folder = path == std::string::npos ? "/" : folder.substr(path);
    }
    if (!folder.empty() && connection_->ChangeFolder(folder) != FtpStatus::Ok)
        return false;
    return connection_->Download(name, local) == FtpStatus::Ok;
}

} // namespace studio
