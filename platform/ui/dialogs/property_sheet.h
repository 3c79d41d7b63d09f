#pragma once

// A property sheet: pages (child dialogs from their templates) under a row
// of tabs named by the pages' captions, and OK and Cancel below. One page
// shows at a time; the others are made when first shown. OK takes the
// shown page's values (its kill-active), then gives every made page its OK
// and ends with IDOK; Cancel gives them their Cancel and ends with IDCANCEL.
// A page that refuses its activation is not shown: the page before stays.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialogs/dialog.h"

namespace platform {

class PropertySheet;

class PropertyPage : public Dialog {
public:
    explicit PropertyPage(int templateId);

    // Showing the page, after it is made: from the second time on its
    // controls are loaded from its values; false keeps it from showing.
    virtual bool onSetActive();
    // Leaving the page (another tab or the sheet's OK): its values are
    // taken; false keeps it shown.
    virtual bool onKillActive() { return updateData(true); }
    // The sheet's OK and Cancel, after the shown page's kill-active.
    void onOK() override {}
    void onCancel() override {}
    PropertySheet* sheet() const { return sheet_; }
    // The tab's text: the template's caption.
    std::string title() const;

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    friend class PropertySheet;
    bool createPage(PropertySheet* sheet, const Rect& area);
    PropertySheet* sheet_ = nullptr;
    bool activated_ = false;
};

class PropertySheet : public Dialog {
public:
    PropertySheet(std::string caption, Window* parent, int startPage = 0);
    ~PropertySheet() override;

    // Pages are the caller's; they stay in the order added.
    void addPage(PropertyPage* page);
    int pageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* page(int index) const;
    PropertyPage* activePage() const { return page(active_); }
    int activeIndex() const { return active_; }
    // Shows a page (made when first shown); false when the shown page
    // refuses to be left or the index is outside.
    bool setActivePage(int index);
    // The tab's rectangle in client coordinates.
    Rect tabRect(int index) const;

    void onOK() override;
    void onCancel() override;
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

protected:
    bool buildWindow(bool visible) override;

private:
    void endSheet(int code);
    std::string caption_;
    std::vector<PropertyPage*> pages_;
    std::vector<std::unique_ptr<Window>> buttons_;
    int start_;
    int active_ = -1;
    Rect pageArea_;
};

} // namespace platform
