#pragma once

// The studio's FTP connect dialog (ScanFTP): connects the main window's FTP
// session to a typed or remembered site; the session then stays with the
// main window for the file list, the site first among the remembered ones.

#include <array>
#include <memory>
#include <string>

#include "libs/ftp_dialog/ftp_site_dlg.h"

namespace studio {

class CFtpSession;

class CFtpDownloadDlg : public CFtpSiteDlg {
public:
    // session: the main window's field, made here when empty and cleared on
    // Cancel; storedSites: the settings' four sites, in their stored form.
    CFtpDownloadDlg(platform::Window* parent, std::unique_ptr<CFtpSession>* session,
                    std::array<std::string, 4>* storedSites, std::string anonymous);

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;

    std::string agentName;

protected:
    bool remembersOnTakeUrl() const override { return true; }
    void showInvalidUrl() override;
    void onConnect() override;

private:
    std::unique_ptr<CFtpSession>* session_;
    std::array<std::string, 4>* storedSites_;
};

// The folder of the per-user key that protects the stored passwords.
std::string FtpKeyFolder();

} // namespace studio
