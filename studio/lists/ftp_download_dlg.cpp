/*
 * Runs the connect dialog on a session and a site list that belong to the caller; either pointer
 * may be null. Opening the dialog creates a session if the caller has none, and connecting closes
 * it through onOK only when OpenUrl returns 1. Both endings disconnect, but OK leaves the session
 * object with the caller while Cancel destroys it.
 */
#include "studio/lists/ftp_download_dlg.h"

#include "platform/profile/folders.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/net_ftp_session.h"

namespace studio {

std::string FtpKeyFolder() {
    return platform::ConfigFolder("Tracvel");
}

CFtpDownloadDlg::CFtpDownloadDlg(platform::Window* parent, std::unique_ptr<CFtpSession>* session,
                                 std::array<std::string, 4>* storedSites, std::string anonymous)
    : CFtpSiteDlg(IDD_FTP_DOWNLOAD, parent), session_(session), storedSites_(storedSites) {
    anonymousPassword = std::move(anonymous);
    history.sites[0] = MakeSiteRecord("ftp://", "anonymous", "");
    if (storedSites_)
        history.Load(*storedSites_, FtpKeyFolder());
}

bool CFtpDownloadDlg::onInitDialog() {
    const bool r = CFtpSiteDlg::onInitDialog();
    agentName = LoadResString(2999);
    if (agentName.empty())
        agentName = "AppUnknown";
    // A session the caller already has is kept as it is; the progress parent is set only on one
    // made here.
    if (session_ && !*session_) {
        auto made = std::make_unique<CNetFtpSession>();
        made->SetProgressParent(parentWindow());
        *session_ = std::move(made);
    }
    FillUrlList();
    return r;
}

void CFtpDownloadDlg::showInvalidUrl() {
    MessageBoxId(IDS_FTP_BAD_ADDRESS);
}

void CFtpDownloadDlg::onConnect() {
    if (!TakeUrl(true) || !session_ || !*session_)
        return;
    if ((*session_)->OpenUrl(CurrentUrl(), user, password) == 1)
        onOK();
}

void CFtpDownloadDlg::onOK() {
    if (session_ && *session_)
        (*session_)->Disconnect();
    // The constructor puts the anonymous entry in slot 0, so the site to remember is taken from
    // slot 1.
    if (storedSites_)
        RememberStoredSite(storedSites_, history.sites[1], FtpKeyFolder());
    endDialog(platform::IDOK);
}

void CFtpDownloadDlg::onCancel() {
    if (session_ && *session_) {
        (*session_)->Disconnect();
        session_->reset();
    }
    endDialog(platform::IDCANCEL);
}

} // namespace studio
