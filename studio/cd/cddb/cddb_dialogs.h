#pragma once

// The windows of the CD-title lookup: the status window shown while the
// server is asked, the user's address and the choice among several discs.

#include "platform/ui/dialogs/dialog.h"
#include "studio/cd/cddb/cddb_link.h"

#include <memory>
#include <string>
#include <vector>

namespace studio {

// Template 1552, modeless without parent, its status line 1845.
class CCddbStatusDlg : public platform::Dialog {
public:
    CCddbStatusDlg();
    // Shows the text, creating the window first when needed, and lets it
    // paint.
    void SetStatus(const std::string& text);
    // Cancel (the button, Esc, the close box) ends the lookup, not the
    // window: the link closes it once the server call has ended.
    void onCancel() override { cancelled = true; }
    bool cancelled = false;
};

class CCddbUserDlg : public platform::Dialog {
public:
    explicit CCddbUserDlg(platform::Window* parent);
    void doDataExchange(platform::DataExchange& dx) override;
    std::string email;
};

class CCddbChooseDlg : public platform::Dialog {
public:
    CCddbChooseDlg(const std::vector<platform::cddb::Match>& matches, platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    int selected = 0;

private:
    const std::vector<platform::cddb::Match>& matches_;
};

// The link's windows over the given parent (the main window).
class CCddbDialogUi : public CddbLinkUi {
public:
    explicit CCddbDialogUi(platform::Window* parent) : parent_(parent) {}
    ~CCddbDialogUi() override;
    void SetStatus(const std::string& text) override;
    void CloseStatus() override;
    int ChooseDisc(const std::vector<platform::cddb::Match>& candidates) override;
    bool AskUserInfo(std::string* email) override;
    // Handles the program's events until done or the status window's Cancel.
    bool Wait(const std::function<bool()>& done) override;
    CCddbStatusDlg* status() const { return status_.get(); }

private:
    platform::Window* parent_;
    std::unique_ptr<CCddbStatusDlg> status_;
};

} // namespace studio
