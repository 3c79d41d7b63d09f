/*
 * Runs one FTP session over an owned connection: logging in from a typed address, walking a
 * folder's listing and fetching a file under a progress dialog. A listing is read whole into
 * memory and then handed out entry by entry, so the find calls share one position and one
 * last-seen size. A download uses that same listing to learn the file's size, which drives the
 * block-wise progress, and it ends by closing the connection. The connection object outlives the
 * close, so a later download can log in again through it.
 */
#include "studio/lists/net_ftp_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include "libs/ftp_dialog/ftp_sites.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/drawing/cursor.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/ftp_progress_dlg.h"

namespace studio {

using platform::net::FtpStatus;

namespace {

void Fill(const platform::net::FtpEntry& e, FtpFindData* found) {
    found->name = e.name;
    found->attributes = e.folder ? 0x10u : 0u;
}

// The wait cursor while the server is asked.
struct WaitCursor {
    WaitCursor() { platform::ShowWaitCursor(true); }
    ~WaitCursor() { platform::ShowWaitCursor(false); }
};

std::string WithText(int id, const std::string& text) {
    std::string message = LoadResString(id);
    const size_t at = message.find("%s");
    if (at != std::string::npos)
        message.replace(at, 2, text);
    return message;
}

} // namespace

// Multiplies after the division in double and truncates: 1,024 of 2,500 bytes gives 40. The size
// must not be 0; DownloadFile turns an empty file away before it builds the blocks.
bool DownloadBlocks::one(const Step& step) {
    return step(static_cast<int>(static_cast<double>(counted_) / size_ * 100.0));
}

// Catches up with whatever amount has arrived, one step per full block, and leaves a partial block
// uncounted. With a size of 2,500, done = 1,500 gives one step at 40 and done = 2,100 the next at
// 81.
bool DownloadBlocks::Arrived(uint64_t done, const Step& step) {
    while (counted_ + kBlock <= std::min(done, size_)) {
        counted_ += kBlock;
        if (!one(step))
            return false;
    }
    return true;
}

// Adds the closing step at 100. For 2,500 bytes it covers the last 452; for 2,048 the remainder is
// empty and 100 is given a second time.
bool DownloadBlocks::Finish(const Step& step) {
    if (!Arrived(size_, step))
        return false;
    counted_ = size_;
    return one(step);
}

CNetFtpSession::CNetFtpSession() : connection_(std::make_unique<platform::net::FtpConnection>()) {}

// A null connection is accepted: Connect then creates one, and the other methods answer with
// failure or an empty result until it does.
CNetFtpSession::CNetFtpSession(std::unique_ptr<platform::net::FtpConnection> connection)
    : connection_(std::move(connection)) {}

bool CNetFtpSession::Connect(const std::string& server, const std::string& user,
                             const std::string& password, uint16_t port) {
    if (!connection_)
        connection_ = std::make_unique<platform::net::FtpConnection>();
    return connection_->Connect({server, user, password, port, true}) == FtpStatus::Ok;
}

// Returns 1 once logged in, even when the folder could not be entered, and 0 for a bad address or
// a refused login.
int CNetFtpSession::OpenUrl(const std::string& url, const std::string& user,
                            const std::string& password) {
    ParsedUrl parsed;
    if (!ParseUrl(url, &parsed) || parsed.service != UrlService::Ftp || parsed.server.empty()) {
        MessageBoxId(IDS_FTP_BAD_ADDRESS);
        return 0;
    }
    WaitCursor wait;
    if (!Connect(parsed.server, user, password, parsed.port)) {
        // The layer reports no text of its own for a refused login.
        MessageBoxId(IDS_FTP_CONNECT_ERROR);
        Disconnect();
        return 0;
    }
    std::string folder = parsed.object;
    // Without its leading slash, "/pub/x" becomes "pub/x" and is taken from the folder the login
    // starts in.
    if (folder.size() > 1 && folder[0] == '/')
        folder.erase(0, 1);
    // If the full path is refused, its first part is tried: "pub/x" falls back to "pub" without a
    // message. The box appears when that fails too or there is no slash to cut at.
    if (folder != "/" && !folder.empty() && !SetCurrentDir(folder)) {
        const size_t slash = folder.find('/');
        if (slash == std::string::npos || !SetCurrentDir(folder.substr(0, slash)))
            MessageBoxStr(WithText(IDS_FTP_NO_FOLDER, folder));
    }
    return 1;
}

bool CNetFtpSession::Reconnect() {
    return connection_ && connection_->Reconnect() == FtpStatus::Ok;
}

// The pattern is ignored and the whole current folder is listed, so a caller must compare names
// itself. An empty folder returns false just like a failed listing.
bool CNetFtpSession::FindFirstFile(const std::string&, FtpFindData* found) {
    CloseFind();
    if (!connection_ || connection_->List(&listing_) != FtpStatus::Ok || listing_.empty())
        return false;
    return FindNextFile(found);
}

bool CNetFtpSession::FindNextFile(FtpFindData* found) {
    if (next_ >= listing_.size())
        return false;
    Fill(listing_[next_], found);
    found_ = true;
    foundSize_ = listing_[next_++].size;
    return true;
}

// Leaves the last found size in place, so GetFoundSize still answers after the listing is gone.
void CNetFtpSession::CloseFind() {
    listing_.clear();
    next_ = 0;
}

uint32_t CNetFtpSession::GetFoundSize() const {
    return found_ ? static_cast<uint32_t>(foundSize_) : 0;
}

void CNetFtpSession::Disconnect() {
    CloseFind();
    if (connection_)
        connection_->Close();
}

bool CNetFtpSession::SetCurrentDir(const std::string& folder) {
    return connection_ && connection_->ChangeFolder(folder) == FtpStatus::Ok;
}

std::string CNetFtpSession::GetCurrentDir() const {
    return connection_ ? connection_->CurrentFolder().substr(0, 2048) : std::string();
}

std::string CNetFtpSession::GetUrl() {
    return connection_ ? connection_->Url() : std::string();
}

// Returns 1 for a finished download, 0 when the local file already exists or the user cancelled,
// and -1 for a failure.
int CNetFtpSession::DownloadFile(const std::string& remote, const std::string& local) {
    if (!connection_)
        return -1;
    const size_t slash = remote.rfind('/');
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    struct stat st;
    // Tested before the server is contacted, so an existing file is not overwritten and costs no
    // login.
    if (stat(local.c_str(), &st) == 0)
        return 0;
    std::string folder = slash == std::string::npos ? std::string() : remote.substr(0, slash + 1);
    ParsedUrl url;
    // For a full URL just the path on the server is kept; a plain path that does not parse as a
    // URL is used as it stands.
    if (ParseUrl(folder, &url))
        folder = url.object;
    WaitCursor wait;
    if (!connection_->IsOpen() && !Reconnect())
        return -1;
    if (!folder.empty() && !SetCurrentDir(folder)) {
        Disconnect();
        return -1;
    }
    uint64_t size = 0;
    bool there = false;
    FtpFindData found;
    for (bool more = FindFirstFile(name, &found); more; more = FindNextFile(&found))
        if (found.name == name && !(found.attributes & 0x10)) {
            size = foundSize_;
            there = true;
            break;
        }
    CloseFind();
    // A size of 0 counts as failure, which also keeps the percent calculation from dividing by
    // zero.
    if (!there || size == 0) {
        Disconnect();
        return -1;
    }

    CFtpProgressDlg progress(" " + name + " " + LoadResString(IDS_FTP_DOWNLOADING));
    (void)progress.Create(progressParent_);
    // The progress moves in blocks of 1,024 bytes, as the file is read; the
    // user may cancel between any two, and the window answers meanwhile.
    DownloadBlocks blocks(size);
    bool cancelled = false;
    const DownloadBlocks::Step step = [&](int position) {
        if (progress.CheckCancel() || platform::IsAsyncKeyDown(platform::VK_ESCAPE)) {
            cancelled = true;
            return false;
        }
        progress.SetPos(position);
        return true;
    };
    // Progress is measured against the size from the listing; the second value passed in is not
    // used.
    const FtpStatus status = connection_->Download(name, local, [&](uint64_t done, uint64_t) {
        if (cancelled || !blocks.Arrived(done, step))
            return false;
        // Between blocks too the dialog answers and a Cancel is seen.
        if (progress.CheckCancel())
            cancelled = true;
        return !cancelled;
    });
    // A cancel on the last blocks still leaves no file.
    if (status == FtpStatus::Ok && !blocks.Finish(step))
        unlink(local.c_str());
    progress.DestroyWindow();
    Disconnect();
    // The flag is tested as well as the status, because a cancel during Finish comes after the
    // transfer has already reported Ok.
    if (cancelled || status == FtpStatus::Cancelled)
        return 0;
    return status == FtpStatus::Ok ? 1 : -1;
}

} // namespace studio
