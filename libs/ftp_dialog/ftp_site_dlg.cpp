/*
 * Lets the user pick or type an FTP address and keeps its account fields in step with the site
 * history. Messages lead to onConnect or TakeUrl; TakeUrl settles the address, rebuilds the list
 * and records the site, and ShowAccount fills in the account stored for it. The members user and
 * password mirror the edit fields only after updateData: true reads the fields, false writes them.
 * shownUser_ and shownPassword_ keep what ShowAccount last saw, so that later edits can be
 * noticed.
 */
#include "libs/ftp_dialog/ftp_site_dlg.h"

#include <vector>

#include "platform/ui/core/messages/messages.h"

using platform::ComboBoxControl;

CFtpSiteDlg::CFtpSiteDlg(int templateId, platform::Window* parent) : Dialog(templateId, parent) {}

// Null when the control is missing or is not a combo box, so callers check before use.
ComboBoxControl* CFtpSiteDlg::urlList() const {
    return dynamic_cast<ComboBoxControl*>(getItem(IDC_FTP_URL_LIST));
}

void CFtpSiteDlg::doDataExchange(platform::DataExchange& dx) {
    ddxText(dx, IDC_FTP_USER, user);
    ddxText(dx, IDC_FTP_PASSWORD, password);
}

platform::LResult CFtpSiteDlg::onMessage(uint32_t msg, platform::WParam wparam,
                                         platform::LParam lparam) {
    if (msg == platform::WM_COMMAND) {
        const int id = static_cast<int>(platform::LoWord(wparam));
        const int code = static_cast<int>(platform::HiWord(wparam));
        if (id == IDC_FTP_CONNECT && code == platform::BN_CLICKED) {
            onConnect();
            return 0;
        }
        if (id == IDC_FTP_URL_LIST && code == platform::CBN_SELCHANGE) {
            TakeUrl();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wparam, lparam);
}

// Return acts as a click on the connect button and goes no further, unless the dialog has already
// ended.
bool CFtpSiteDlg::preTranslateMessage(uint32_t msg, platform::WParam wparam,
                                      platform::LParam lparam) {
    if (msg == platform::WM_KEYDOWN && wparam == platform::VK_RETURN && !ended()) {
        sendMessage(platform::WM_COMMAND,
                    platform::MakeCommandWParam(IDC_FTP_CONNECT, platform::BN_CLICKED), 0);
        return true;
    }
    return Dialog::preTranslateMessage(msg, wparam, lparam);
}

// An item counts as selected while the edit part still shows it: typing
// leaves the list's selection as it was.
int CFtpSiteDlg::selectedItem() const {
    ComboBoxControl* list = urlList();
    if (!list)
        return -1;
    const int sel = list->getCurSel();
    return sel >= 0 && list->getLBText(sel) == getItemText(IDC_FTP_URL_LIST) ? sel : -1;
}

// A selection of 0 or more means selectedItem found the list, so urlList needs no second check
// here.
std::string CFtpSiteDlg::CurrentUrl() const {
    const int sel = selectedItem();
    return sel >= 0 ? urlList()->getLBText(sel) : getItemText(IDC_FTP_URL_LIST);
}

// Empty records are skipped, so list positions need not match those in history.sites: with the
// second of three records empty, the third becomes item 1. Records are therefore looked up by URL.
void CFtpSiteDlg::FillUrlList() {
    ComboBoxControl* list = urlList();
    if (!list)
        return;
    list->resetContent();
    for (const std::string& site : history.sites)
        if (!site.empty())
            list->addString(SiteRecordUrl(site));
    if (list->getCount() > 0) {
        list->setCurSel(0);
        setItemText(IDC_FTP_URL_LIST, list->getLBText(0));
    }
    ShowAccount();
}

bool CFtpSiteDlg::TakeUrl(bool connecting) {
    ComboBoxControl* list = urlList();
    if (!list)
        return false;
    std::vector<std::string> items;
    for (int i = 0; i < list->getCount(); ++i)
        items.push_back(list->getLBText(i));
    std::string url;
    int at = selectedItem();
    if (at < 0)
        at = MatchTypedUrl(items, getItemText(IDC_FTP_URL_LIST));
    const bool fromList = at >= 0;
    if (fromList) {
        url = items[at];
    } else {
        url = UrlWithoutAccount(getItemText(IDC_FTP_URL_LIST));
        ParsedUrl parsed;
        if (!ParseUrl(url, &parsed)) {
            url = "ftp://" + url;
            if (!ParseUrl(url, &parsed)) {
                showInvalidUrl();
                return false;
            }
        }
    }
    const int pos = PlaceUrlInList(&items, url);
    list->resetContent();
    for (const std::string& item : items)
        list->addString(item);
    list->setCurSel(pos);
    setItemText(IDC_FTP_URL_LIST, url);
    // The fields must be read before the comparison, or user and password would still hold the
    // values of the last exchange.
    updateData(true);
    const bool edited = user != shownUser_ || password != shownPassword_;
    RememberSite(remembersOnTakeUrl());
    // A typed address keeps the account now in the fields; only one from the list goes on to the
    // stored account.
    if (!fromList)
        return true;
    const int site = history.Find(url);
    // An account edited before connecting is written into its record instead of being replaced by
    // the stored one. The test site > 0 excludes both a missing record (negative) and the first
    // one, which go to ShowAccount.
    if (connecting && edited && site > 0)
        history.sites[site] = MakeSiteRecord(SiteRecordUrl(history.sites[site]), user, password);
    else
        ShowAccount();
    return true;
}

void CFtpSiteDlg::RememberSite(bool add) {
    if (add)
        updateData(true);
    history.Remember(CurrentUrl(), user, password, add);
}

void CFtpSiteDlg::ShowAccount() {
    ComboBoxControl* list = urlList();
    const int sel = selectedItem();
    const std::string url = list ? list->getLBText(sel >= 0 ? sel : 0) : std::string();
    const int at = history.Find(url);
    // Without a record for the URL, the fields stay as they are and are read into the members.
    if (at < 0) {
        updateData(true);
    } else {
        const SiteAccount account = SplitSiteRecord(history.sites[at], anonymousPassword);
        user = account.user;
        password = account.password;
        updateData(false);
    }
    shownUser_ = user;
    shownPassword_ = password;
}
