#pragma once

// The browser's FTP connect dialog: connects the frame's one FTP connection
// to a typed or remembered site, the built-in exchange site first, and
// keeps the user's four most recent sites in the settings.

#include "libs/ftp_dialog/ftp_site_dlg.h"

class CFtpConnectDlg : public CFtpSiteDlg {
public:
    explicit CFtpConnectDlg(platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;

protected:
    bool remembersOnTakeUrl() const override { return false; }
    void showInvalidUrl() override;
    void onConnect() override;
};

// The folder of the per-user key that protects the stored passwords.
std::string FtpKeyFolder();
