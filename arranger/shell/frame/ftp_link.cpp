/*
 * Keeps the program's single FTP connection and runs downloads over it. Other code reaches it
 * through FtpLinkConnection, which gives null unless it is open; opening a new one closes the old.
 * DownloadFtpFile looks the file up in the server's listing, may accept an existing local copy,
 * and otherwise transfers with a progress callback that handles window events and Esc.
 */
#include "arranger/shell/frame/ftp_link.h"

#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/frame/ftp_connect_dlg.h"
#include "arranger/shell/frame/main_frame.h"
#include "platform/ui/application.h"
#include "platform/ui/core/key_state.h"
#include "platform/ui/core/messages.h"
#include "resources/arranger/shell_ids.h"

using platform::IDNO;
using platform::MB_OK;
using platform::MB_YESNO;
using platform::net::FtpConnection;
using platform::net::FtpEntry;
using platform::net::FtpStatus;

namespace {

std::unique_ptr<FtpConnection> gConnection;

// A missing application state counts as offline.
bool OnlineModeOn() {
    return gAppState && gAppState->as_PlayerNumber >= 0;
}

// Needs an existing connection, which the caller checks. Folders are skipped, and an exact match
// anywhere in the listing wins over one that differs in case.
bool FindRemote(const std::string& name, FtpEntry* found) {
    std::vector<FtpEntry> entries;
    if (gConnection->List(&entries) != FtpStatus::Ok)
        return false;
    // The exact name first; the lists show fetched names lower-cased.
    for (int exact = 1; exact >= 0; --exact)
        for (const FtpEntry& e : entries)
            if (!e.folder &&
                (exact ? e.name == name : strcasecmp(e.name.c_str(), name.c_str()) == 0)) {
                *found = e;
                return true;
            }
    return false;
}

} // namespace

FtpConnection* FtpLinkConnection() {
    return gConnection && gConnection->IsOpen() ? gConnection.get() : nullptr;
}

int OpenFtpConnection(const platform::net::FtpLogin& login, const platform::Clock& clock) {
    CloseFtpConnection();
    gConnection = std::make_unique<FtpConnection>(clock);
    if (gConnection->Connect(login) == FtpStatus::Ok)
        return 1;
    // The failed connection is dropped before the message appears, so FtpLinkConnection already
    // gives null meanwhile.
    CloseFtpConnection();
    MessageBoxId(IDS_FTP_CONNECT_FAILED, MB_OK);
    return 0;
}

int DownloadFtpFile(const std::string& remoteName, const std::string& localPath) {
    FtpConnection* ftp = FtpLinkConnection();
    if (!ftp)
        return kFtpFailed;
    FtpEntry remote;
    // A file listed with size 0 is refused like one that is not found.
    if (!FindRemote(remoteName, &remote) || remote.size == 0)
        return kFtpFailed;
    struct stat st;
    if (!OnlineModeOn() && stat(localPath.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) == remote.size)
        return kFtpDone;
    StartProgress(0, 100, IDS_FTP_DOWNLOADING);
    SetProgress(1);
    auto progress = [](uint64_t done, uint64_t total) {
        if (total)
            SetProgress(static_cast<int32_t>(done * 100 / total));
        platform::UiApplication::processEvents();
        // True lets the transfer continue. Offline, Esc ends it at once; online, the user is asked
        // and No continues.
        if (!platform::IsAsyncKeyDown(platform::VK_ESCAPE) || !platform::IsAppForeground())
            return true;
        return OnlineModeOn() && MessageBoxId(IDS_FTP_DOWNLOAD_STOPPED, MB_YESNO) == IDNO;
    };
    // Uses the name from the listing, since the requested one may differ in case.
    const FtpStatus status = ftp->Download(remote.name, localPath, progress);
    EndProgress();
    if (status == FtpStatus::Ok)
        return kFtpDone;
    if (status == FtpStatus::Cancelled) {
        ReconnectFtp();
        return kFtpCancelled;
    }
    return kFtpFailed;
}

void ReconnectFtp() {
    // A connection that cannot be made again is closed: the panels then
    // find no connection rather than a dead one.
    if (gConnection && gConnection->Reconnect() != FtpStatus::Ok)
        CloseFtpConnection();
}

void CloseFtpConnection() {
    gConnection.reset();
}

void FtpKeepAlive() {
    if (FtpConnection* ftp = FtpLinkConnection())
        ftp->KeepAlive();
}

// Dots are replaced before the path is added, so those in the path stay: "a.b" with "/x/y/" gives
// "adbsxsys".
std::string FolderPictureName(const std::string& server, const std::string& remotePath) {
    std::string name = server;
    for (char& c : name)
        if (c == '.')
            c = 'd';
    name += '/';
    name += remotePath.empty() || remotePath[0] != '/' ? remotePath : remotePath.substr(1);
    for (char& c : name)
        if (c == '/')
            c = 's';
    return name;
}

std::string FtpPathOfUrl(const std::string& url) {
    std::string path = url;
    if (url.compare(0, 6, "ftp://") == 0) {
        const size_t slash = url.find('/', 6);
        path = slash == std::string::npos ? "/" : url.substr(slash);
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

int RunFtpConnectDialog() {
    CFtpConnectDlg dlg(g_pMainFrame);
    return dlg.doModal() == platform::IDOK && FtpLinkConnection() ? 1 : 0;
}
