#pragma once

// What the FTP connect dialogs of both programs share: the URL list (622)
// with its remembered sites, the user (620) and password (621) fields and
// their exchange, choosing the URL from the list or the typed text,
// remembering a site and showing its account. Each program adds its own
// connection, messages and end.

#include <string>

#include "libs/ftp_dialog/ftp_sites.h"
#include "platform/ui/dialogs/dialog.h"

inline constexpr int IDC_FTP_USER = 620;
inline constexpr int IDC_FTP_PASSWORD = 621;
inline constexpr int IDC_FTP_URL_LIST = 622;
inline constexpr int IDC_FTP_CONNECT = 33486;

class CFtpSiteDlg : public platform::Dialog {
public:
    CFtpSiteDlg(int templateId, platform::Window* parent);

    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;
    // Enter presses the default button, Connect.
    bool preTranslateMessage(uint32_t msg, platform::WParam wparam,
                             platform::LParam lparam) override;

    // The URL list gets the URL of every non-empty site, shows the first
    // and its account.
    void FillUrlList();
    // The URL from the selected item or the typed text (a known address
    // without "ftp://" or a final '/' means its item); a new valid one is
    // put at position 1. A listed site shows its account, unless the user
    // changed the fields before connecting: that account then replaces the
    // site's. False after the invalid-address message.
    bool TakeUrl(bool connecting = false);
    void RememberSite(bool add);
    void ShowAccount();
    // The selected item's text, or the edit text.
    std::string CurrentUrl() const;

    FtpSiteHistory history;
    std::string user = "anonymous";
    std::string password;
    // The password of a site record without an account.
    std::string anonymousPassword;

protected:
    // Whether choosing a new URL already remembers it (the studio's way),
    // or only the OK end does (the arranger's).
    virtual bool remembersOnTakeUrl() const = 0;
    virtual void showInvalidUrl() = 0;
    virtual void onConnect() = 0;
    platform::ComboBoxControl* urlList() const;

private:
    int selectedItem() const;
    // The account the fields showed last, to tell the user's changes.
    std::string shownUser_, shownPassword_;
};
