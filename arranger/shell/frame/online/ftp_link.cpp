/*
 * Keeps one FTP connection and runs its server calls on a worker thread while the calling GUI
 * thread goes on handling events. Calls start through RunOn, which refuses a second one, polls a
 * tick that can cancel, and carries out a close that was asked for meanwhile. Since events run
 * inside that loop, the connection may be gone when a call returns, and callers have to look it up
 * again. The state shared between calls is gConnection, gRunning and gCloseWhenDone, which the GUI
 * thread changes without a lock.
 */
#include "arranger/shell/frame/online/ftp_link.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/frame/online/ftp_connect_dlg.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "platform/core/codepage.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/application.h"
#include "resources/arranger/resource.h"
#include "resources/arranger/shell_ids.h"

using platform::IDNO;
using platform::MB_OK;
using platform::MB_YESNO;
using platform::net::FtpConnection;
using platform::net::FtpEntry;
using platform::net::FtpStatus;

namespace {

// Owned here; a pointer from FtpLinkConnection is good only until the next reset, which the end of
// a running call can bring.
std::unique_ptr<FtpConnection> gConnection;
// The connection a worker uses now, and whether it goes once that ends.
FtpConnection* gRunning = nullptr;
bool gCloseWhenDone = false;

// A player number of 0 or more counts as online; without an application state the mode is off.
bool OnlineModeOn() {
    return gAppState && gAppState->as_PlayerNumber >= 0;
}

// The foreground test keeps an Esc typed in another program from ending a transfer.
bool EscapeDown() {
    return platform::IsAsyncKeyDown(platform::VK_ESCAPE) && platform::IsAppForeground();
}

// The call on a worker; the GUI thread handles events and asks tick (false
// cancels) every 20 ms until the worker is done.
FtpStatus RunOn(FtpConnection& ftp, const FtpCall& call, const std::function<bool()>& tick) {
    // Events handled in the loop below can lead back here, so a nested call has to be turned away.
    if (gRunning)
        return FtpStatus::Busy;
    gRunning = &ftp;
    ftp.ClearCancel();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    FtpStatus status = FtpStatus::TransferFailed;
    std::thread worker([&] {
        const FtpStatus result = call(ftp);
        std::lock_guard<std::mutex> lock(mutex);
        status = result;
        done = true;
        finished.notify_all();
    });
    for (;;) {
        platform::UiApplication::processEvents();
        // tick runs without the lock, so the worker can finish even while tick waits for the
        // answer to a question.
        if (!tick())
            ftp.Cancel();
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            break;
    }
    worker.join();
    gRunning = nullptr;
    // Carries out the close that CloseFtpConnection put off. It has to follow the join, when the
    // worker no longer uses the connection; afterwards ftp may refer to a freed object.
    if (gCloseWhenDone) {
        gCloseWhenDone = false;
        gConnection.reset();
    }
    return status;
}

// Esc during a transfer: ends it, or asks once a press whether to go on;
// Oui goes on until Esc is pressed again, Non ends.
class EscQuestion {
public:
    bool operator()(bool ask, uint32_t question) {
        if (ended_)
            return false;
        // Letting go of the key arms the question again; while it stays down, held_ keeps the
        // question from coming back at every tick.
        if (!EscapeDown()) {
            held_ = false;
            return true;
        }
        if (held_)
            return true;
        held_ = true;
        ended_ = !ask || MessageBoxId(question, MB_YESNO) == IDNO;
        return !ended_;
    }

private:
    bool ended_ = false;
    bool held_ = false;
};

// True means go on, as RunOn expects of a tick, so this gives false while Esc is down.
bool EscapeCancels() {
    return !EscapeDown();
}

bool FindRemote(const std::string& name, FtpEntry* found) {
    std::vector<FtpEntry> entries;
    if (RunFtpCall([&](FtpConnection& ftp) { return ftp.List(&entries); }) != FtpStatus::Ok)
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

// While a close is pending the connection is hidden, so no new call starts on it.
FtpConnection* FtpLinkConnection() {
    return gConnection && gConnection->IsOpen() && !gCloseWhenDone ? gConnection.get() : nullptr;
}

FtpStatus RunFtpCall(const FtpCall& call) {
    FtpConnection* ftp = FtpLinkConnection();
    if (!ftp)
        return FtpStatus::NotConnected;
    return RunOn(*ftp, call, EscapeCancels);
}

bool FtpCallRunning() {
    return gRunning != nullptr;
}

void CancelFtpCall() {
    if (gRunning)
        gRunning->Cancel();
}

int OpenFtpConnection(const platform::net::FtpLogin& login, const platform::Clock& clock) {
    // With a call running, CloseFtpConnection would only mark the connection, and the assignment
    // below would free it under the worker.
    if (gRunning)
        return 0;
    CloseFtpConnection();
    gConnection = std::make_unique<FtpConnection>(clock);
    platform::net::FtpLimits limits;
    limits.listLines = static_cast<size_t>(std::max(1, GetProfileInt("Ftp", "ListLines", 100000)));
    // The setting counts kilobytes: the default 16384 gives 16,777,216 bytes. Values below 1 are
    // raised to 1.
    limits.listBytes =
        static_cast<size_t>(std::max(1, GetProfileInt("Ftp", "ListKBytes", 16384))) * 1024;
    limits.callSeconds = std::max(1, GetProfileInt("Ftp", "CallSeconds", 60));
    gConnection->SetLimits(limits);
    gConnection->SetTimeouts(std::max(1, GetProfileInt("Ftp", "ConnectSeconds", 15)),
                             std::max(1, GetProfileInt("Ftp", "SilentSeconds", 30)));
    const FtpStatus status = RunOn(
        *gConnection, [&](FtpConnection& ftp) { return ftp.Connect(login); }, EscapeCancels);
    // An event handled during Connect can have closed the connection, so Ok alone is not enough.
    if (status == FtpStatus::Ok && gConnection)
        return 1;
    CloseFtpConnection();
    if (status != FtpStatus::Cancelled)
        MessageBoxId(IDS_FTP_CONNECT_FAILED, MB_OK);
    return 0;
}

int DownloadFtpFile(const std::string& remoteName, const std::string& localPath,
                    bool askToReplace) {
    FtpConnection* ftp = FtpLinkConnection();
    if (!ftp)
        return kFtpFailed;
    FtpEntry remote;
    // An empty remote file counts as a failure, like a missing one.
    if (!FindRemote(remoteName, &remote) || remote.size == 0)
        return kFtpFailed;
    struct stat st;
    if (!OnlineModeOn() && stat(localPath.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) == remote.size)
        return kFtpDone;
    if (askToReplace && stat(localPath.c_str(), &st) == 0) {
        char text[kResStringBufferSize + 1024];
        std::snprintf(text, sizeof text, LoadResString(IDS_FTP_REPLACE_FILE),
                      platform::Cp1252FromUtf8(localPath).c_str());
        if (AskOkCancel(text, IDS_REPLACE, IDS_CANCEL) != 1)
            return kFtpCancelled;
    }
    StartProgress(0, 100, IDS_FTP_DOWNLOADING);
    SetProgress(1);
    const FtpStatus status =
        RunFtpProgressCall(IDS_FTP_DOWNLOAD_STOPPED, OnlineModeOn(),
                           [&](FtpConnection& c, const platform::net::FtpProgress& count) {
                               // The entry's own name is sent, since FindRemote may have matched
                               // remoteName with a different case.
                               return c.Download(remote.name, localPath, count);
                           });
    EndProgress();
    if (status == FtpStatus::Ok)
        return kFtpDone;
    // The result stays cancelled even when the reconnect fails and closes the connection.
    if (status == FtpStatus::Cancelled) {
        ReconnectFtp();
        return kFtpCancelled;
    }
    return kFtpFailed;
}

void ReconnectFtp() {
    // A connection that cannot be made again is closed: the panels then
    // find no connection rather than a dead one.
    if (!gConnection || gCloseWhenDone)
        return;
    const FtpStatus status = RunOn(
        *gConnection, [](FtpConnection& ftp) { return ftp.Reconnect(); }, EscapeCancels);
    if (status != FtpStatus::Ok)
        CloseFtpConnection();
}

void CloseFtpConnection() {
    // A worker still holds it: it is cancelled now and goes when it ends.
    if (gRunning && gRunning == gConnection.get()) {
        gRunning->Cancel();
        gCloseWhenDone = true;
        return;
    }
    gConnection.reset();
}

void FtpKeepAlive() {
    // A call in progress keeps the connection busy enough.
    FtpConnection* ftp = FtpLinkConnection();
    if (gRunning || !ftp || !ftp->KeepAliveDue())
        return;
    (void)RunFtpCall([](FtpConnection& ftp) {
        ftp.KeepAlive();
        return FtpStatus::Ok;
    });
}

// The dots are replaced before the path is added, so dots in the path survive. Server "ftp.a.de"
// with path "/x/y.z" becomes "ftpdadde/x/y.z" and then "ftpdaddesxsy.z".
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
    // The dialog can end with OK although the connection was lost while changing the folder, hence
    // the second test.
    return dlg.doModal() == platform::IDOK && FtpLinkConnection() ? 1 : 0;
}

// Runs a call whose progress the worker counts; the bar and the Esc
// question stay on this thread. Oui goes on, Non ends.
FtpStatus RunFtpProgressCall(uint32_t question, bool ask, const FtpProgressCall& call) {
    FtpConnection* ftp = FtpLinkConnection();
    if (!ftp)
        return FtpStatus::NotConnected;
    // Atomic because the worker writes them while tick reads them on the GUI thread.
    std::atomic<uint64_t> done = 0, total = 0;
    auto count = [&](uint64_t now, uint64_t all) {
        done = now;
        total = all;
        return true;
    };
    EscQuestion esc;
    auto tick = [&] {
        // Until a total is known the bar stays where it is, which also avoids a division by zero;
        // 512 of 2048 gives 25.
        if (total)
            SetProgress(static_cast<int32_t>(done * 100 / total));
        return esc(ask, question);
    };
    return RunOn(
        *ftp, [&](FtpConnection& c) { return call(c, count); }, tick);
}
