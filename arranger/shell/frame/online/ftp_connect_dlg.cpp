/*
 * Lets the user pick or type an FTP address, opens the shared connection to it and changes to the
 * folder it names. The constructor fills the site history from the settings, onConnect does the
 * network work, and onOK writes the history back and ends the dialog. onCancel drops the
 * connection, so one is left open only by way of onOK.
 */
#include "arranger/shell/frame/online/ftp_connect_dlg.h"

#include <cstdio>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/host/settings.h"
#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/profile/protected_text.h"
#include "platform/ui/drawing/cursor.h"
#include "resources/arranger/shell_ids.h"

namespace {

// The exchange site's account; the password was built into older versions
// and is now a setting with the same default.
constexpr char kSection[] = "FtpSites";

} // namespace

// Loading, unprotecting and storing must all use this one folder, since text protected with one
// key cannot be read back with another.
std::string FtpKeyFolder() {
    return platform::ConfigFolder("Brivio");
}

CFtpConnectDlg::CFtpConnectDlg(platform::Window* parent) : CFtpSiteDlg(IDD_FTP_CONNECT, parent) {
    anonymousPassword = GetProfileString(kSection, "EMail", "anonymous@localhost");
    // The exchange site's password may stand in the settings protected, as
    // the remembered sites' do, or in clear text.
    const std::string given = GetProfileString(kSection, "DefaultPassword", "Tqx42-Vbn");
    std::string defaultPassword;
    if (!platform::UnprotectText(given, FtpKeyFolder(), &defaultPassword))
        defaultPassword = given;
    // Entry 0 is the exchange site, so settings slot i belongs to entry i + 1, as onOK counts it.
    history.sites[0] =
        MakeSiteRecord(GetProfileString(kSection, "DefaultSite", "ftp://localhost/"),
                       GetProfileString(kSection, "DefaultUser", "anonymous"), defaultPassword);
    std::array<std::string, 4> stored;
    for (int i = 0; i < kFtpSites; ++i)
        stored[i] = FtpSites[i];
    // An empty slot ends the list.
    for (int i = 0; i < kFtpSites; ++i)
        if (stored[i].empty())
            for (int j = i; j < kFtpSites; ++j)
                stored[j].clear();
    history.Load(stored, FtpKeyFolder());
}

bool CFtpConnectDlg::onInitDialog() {
    const bool r = CFtpSiteDlg::onInitDialog();
    // The connect road leaves an open connection first; one that is still
    // there ends the dialog with it.
    if (FtpLinkConnection()) {
        onCancel();
        return r;
    }
    FillUrlList();
    return r;
}

void CFtpConnectDlg::showInvalidUrl() {
    MessageBoxId(IDS_FTP_BAD_ADDRESS, platform::MB_OK);
}

void CFtpConnectDlg::onConnect() {
    if (!TakeUrl(true))
        return;
    updateData(true);
    ParsedUrl url;
    // A bad address leaves the dialog open for correction; a failed connection below ends it.
    if (!ParseUrl(CurrentUrl(), &url) || url.service != UrlService::Ftp || url.server.empty()) {
        showInvalidUrl();
        return;
    }
    platform::ShowWaitCursor(true);
    const int opened = OpenFtpConnection({url.server, user, password, url.port, true});
    platform::ShowWaitCursor(false);
    if (!opened) {
        onCancel();
        return;
    }
    // One leading slash is dropped, so "/a/b" gives "a/b". An empty object works too: its [0]
    // reads the terminating zero and substr(0) stays empty.
    const std::string path = url.object.substr(url.object[0] == '/' ? 1 : 0);
    if (!path.empty()) {
        const std::string folder = platform::Utf8FromCp1252(path);
        const platform::net::FtpStatus status =
            RunFtpCall([&](platform::net::FtpConnection& ftp) { return ftp.ChangeFolder(folder); });
        // A folder that cannot be entered is reported, but the connection stays and the dialog
        // still ends with OK.
        if (status != platform::net::FtpStatus::Ok &&
            status != platform::net::FtpStatus::Cancelled &&
            status != platform::net::FtpStatus::Busy) {
            char text[kResStringBufferSize + 260];
            std::snprintf(text, sizeof text, "%s", LoadResString(IDS_FTP_NO_FOLDER));
            // The folder goes in by string replacement, so a long path is not cut to the size of
            // text.
            std::string message = text;
            const size_t at = message.find("%s");
            if (at != std::string::npos)
                message.replace(at, 2, path);
            MessageBoxStr(message.c_str());
        }
    }
    onOK();
}

void CFtpConnectDlg::onOK() {
    // The site enters the history here and not when the address is taken, so an address that fails
    // to connect is not remembered.
    RememberSite(true);
    const std::string keys = FtpKeyFolder();
    for (int i = 0; i < kFtpSites; ++i) {
        const std::string& site = history.sites[i + 1];
        if (site.empty())
            break;
        const std::string slot = StoredSiteSlot(site, keys);
        std::snprintf(FtpSites[i], sizeof FtpSites[i], "%s", slot.c_str());
    }
    endDialog(platform::IDOK);
}

void CFtpConnectDlg::onCancel() {
    CloseFtpConnection();
    endDialog(platform::IDCANCEL);
}
