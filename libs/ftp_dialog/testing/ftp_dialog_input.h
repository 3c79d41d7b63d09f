#pragma once

// What a user does in an FTP connect dialog, for the tests of both
// programs: typing into the fields, pressing a button, reading the list.

#include <string>
#include <vector>

#include "libs/ftp_dialog/ftp_site_dlg.h"
#include "platform/ui/core/messages/messages.h"

namespace ftp_testing {

inline void TypeSite(CFtpSiteDlg& dlg, const std::string& url, const std::string& user,
                     const std::string& password) {
    dlg.setItemText(IDC_FTP_URL_LIST, url);
    dlg.setItemText(IDC_FTP_USER, user);
    dlg.setItemText(IDC_FTP_PASSWORD, password);
}

inline void Press(platform::Dialog& dlg, int id) {
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::BN_CLICKED), 0);
}

inline std::vector<std::string> UrlItems(CFtpSiteDlg& dlg) {
    auto* list = dynamic_cast<platform::ComboBoxControl*>(dlg.getItem(IDC_FTP_URL_LIST));
    std::vector<std::string> items;
    for (int i = 0; list && i < list->getCount(); ++i)
        items.push_back(list->getLBText(i));
    return items;
}

} // namespace ftp_testing
