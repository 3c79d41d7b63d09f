/*
 * Builds a tabbed dialog in code and moves between its pages. buildWindow sizes the window to the
 * largest page, makes the buttons and activates the start page; setActivePage creates a page on
 * its first activation, after the shown page's onKillActive has agreed. The tabs are not controls:
 * the sheet paints them and tests clicks against the same tabRect. The page list holds plain
 * pointers that the destructor still uses, so the pages must outlive the sheet.
 */
#include "platform/ui/dialogs/property_sheet.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/resources.h"

namespace platform {

namespace {
constexpr int kMargin = 7;
constexpr int kTabHeight = 20;
constexpr int kTabPadding = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

// Measures on a throwaway canvas, so tab widths are available outside painting and before the
// sheet has a window.
int TextExtentOf(const std::string& text) {
    QImage scratch(1, 1, QImage::Format_RGB32);
    Canvas dc(&scratch);
    return dc.textExtent(text).cx;
}
} // namespace

PropertyPage::PropertyPage(int templateId) : Dialog(templateId, nullptr) {}

std::string PropertyPage::title() const {
    const ResourceModule* res = CurrentResources();
    const DialogTemplate* t = res ? res->script().dialog(templateId()) : nullptr;
    return t ? t->caption : std::string();
}

bool PropertyPage::createPage(PropertySheet* sheet, const Rect& area) {
    sheet_ = sheet;
    const ResourceModule* res = CurrentResources();
    const DialogTemplate* t = res ? res->script().dialog(templateId()) : nullptr;
    // A missing template, or one without WS_CHILD, fails here, and setActivePage then goes back to
    // the page before.
    if (!t || !(t->style & WS_CHILD))
        return false;
    setParentWindow(sheet);
    // The caption is the tab's: the page itself has no frame.
    setNonClientMargins({0, 0, 0, 0});
    // Built hidden: setActivePage shows the page only once its onSetActive has agreed.
    if (!build(false) || !exists())
        return false;
    moveWindow(area);
    return true;
}

bool PropertyPage::onSetActive() {
    // The first showing has the values from the dialog's start.
    if (activated_)
        updateData(false);
    activated_ = true;
    return true;
}

LResult PropertyPage::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    // Enter and Esc on the page are the sheet's OK and Cancel.
    if (msg == WM_COMMAND && sheet_ && HiWord(wparam) == BN_CLICKED &&
        (LoWord(wparam) == IDOK || LoWord(wparam) == IDCANCEL))
        return sheet_->sendMessage(msg, wparam, lparam);
    return Dialog::onMessage(msg, wparam, lparam);
}

PropertySheet::PropertySheet(std::string caption, Window* parent, int startPage)
    : Dialog(0, parent), caption_(std::move(caption)), start_(startPage) {}

PropertySheet::~PropertySheet() {
    for (PropertyPage* p : pages_)
        if (p->exists())
            p->destroy();
}

void PropertySheet::addPage(PropertyPage* page) {
    if (page)
        pages_.push_back(page);
}

PropertyPage* PropertySheet::page(int index) const {
    return index >= 0 && index < pageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

// Tabs lie side by side, each as wide as its title plus kTabPadding. With titles 30 and 40 pixels
// wide, tab 1 starts at 7 + 42 = 49 and ends at 49 + 52 = 101. An index past the last gives zero
// width at the end of the row.
Rect PropertySheet::tabRect(int index) const {
    int x = kMargin;
    for (int i = 0; i < index && i < pageCount(); ++i)
        x += TextExtentOf(pages_[static_cast<size_t>(i)]->title()) + kTabPadding;
    const int w = index < pageCount()
                      ? TextExtentOf(pages_[static_cast<size_t>(index)]->title()) + kTabPadding
                      : 0;
    return {x, kMargin, x + w, kMargin + kTabHeight};
}

bool PropertySheet::buildWindow(bool visible) {
    const ResourceModule* res = CurrentResources();
    Size pageSize{0, 0};
    for (PropertyPage* p : pages_) {
        // A page without a template adds nothing to the size but keeps its place in the list and
        // its tab; it fails when activated.
        const DialogTemplate* t = res ? res->script().dialog(p->templateId()) : nullptr;
        if (!t)
            continue;
        const Rect r = DialogUnitsToPixels(0, 0, t->width, t->height);
        pageSize.cx = std::max(pageSize.cx, r.width());
        pageSize.cy = std::max(pageSize.cy, r.height());
    }
    if (pages_.empty() || pageSize.cx == 0)
        return false;
    // The sheet was constructed with template id 0, so it borrows its first page's id for the
    // driver.
    setTemplateId(pages_.front()->templateId());
    const uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_DLGFRAME;
    setStyle(style);
    const Rect m = nonClientMargins();
    // The added 2 is the one-pixel frame on both sides of the page. A page of 300 by 200 gives a
    // client width of 300 + 14 + 2 = 316 and a height of 7 + 20 + 200 + 2 + 7 + 23 + 7 = 266.
    const int cw = pageSize.cx + 2 * kMargin + 2;
    const int ch = kMargin + kTabHeight + pageSize.cy + 2 + kMargin + kButtonHeight + kMargin;
    Window* owner =
        parentWindow() && parentWindow()->exists() ? parentWindow()->topLevel() : nullptr;
    if (!create(caption_, style, Rect::fromSize(0, 0, cw + m.left + m.right, ch + m.top + m.bottom),
                owner, 0))
        return false;
    // Must be set before the first activation, which hands it to createPage. It lies one pixel
    // inside the frame that WM_PAINT draws.
    pageArea_ = Rect::fromSize(kMargin + 1, kMargin + kTabHeight + 1, pageSize.cx, pageSize.cy);
    const struct {
        int id;
        const char* text;
        uint32_t style;
    } buttons[] = {{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Annuler", BS_PUSHBUTTON}};
    // Right-aligned with a gap of 6: for a client width of 316 OK starts at 316 - 7 - 150 - 6 =
    // 153, Cancel at 234, ending at 309 on the margin.
    int x = cw - kMargin - 2 * kButtonWidth - 6;
    for (const auto& b : buttons) {
        auto button = MakeControl("Button");
        // The program's own words where it set them, as the message boxes.
        const std::string own = ButtonText(b.id);
        if (button->create(
                own.empty() ? std::string(b.text) : own,
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style,
                Rect::fromSize(x, ch - kMargin - kButtonHeight, kButtonWidth, kButtonHeight), this,
                b.id))
            buttons_.push_back(std::move(button));
        x += kButtonWidth + 6;
    }
    centerWindow(owner);
    // The sheet is active from its first showing.
    sendMessage(WM_ACTIVATE, 1, 0);
    // From here on an early return reports only whether the window is still there, since page code
    // may have ended the sheet or destroyed it.
    if (!onInitDialog())
        return exists();
    // The list is not empty here, so the clamp has a valid range; a start index outside it goes to
    // the nearest page.
    if (!setActivePage(std::clamp(start_, 0, pageCount() - 1)) || ended())
        return exists();
    if (visible)
        showWindow(SW_SHOW);
    return true;
}

bool PropertySheet::setActivePage(int index) {
    PropertyPage* next = page(index);
    if (!next)
        return false;
    if (index == active_)
        return true;
    PropertyPage* current = activePage();
    if (current) {
        // The page takes its values here; a refusal returns before anything is hidden or changed.
        if (!current->onKillActive())
            return false;
        current->showWindow(SW_HIDE);
    }
    // active_ still names the old page during this step, so a failure only has to show that page
    // again. Its onKillActive has already run, and the values it took stay taken.
    if ((!next->exists() && !next->createPage(this, pageArea_)) || !next->onSetActive()) {
        if (next->exists())
            next->showWindow(SW_HIDE);
        if (current && exists())
            current->showWindow(SW_SHOW);
        return false;
    }
    active_ = index;
    if (exists() && next->exists())
        next->showWindow(SW_SHOW);
    invalidate();
    return true;
}

void PropertySheet::endSheet(int code) {
    // A page's own onOK or onCancel may have ended the sheet already; the first end code then
    // stands.
    if (!ended())
        endDialog(code);
}

void PropertySheet::onOK() {
    // A refusal here stops OK before any page's onOK has run.
    if (PropertyPage* current = activePage(); current && !current->onKillActive())
        return;
    // Pages that were never activated have no window and are not told.
    for (PropertyPage* p : pages_)
        if (p->exists())
            p->onOK();
    endSheet(IDOK);
}

void PropertySheet::onCancel() {
    for (PropertyPage* p : pages_)
        if (p->exists())
            p->onCancel();
    endSheet(IDCANCEL);
}

LResult PropertySheet::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_PAINT: {
        auto* dc = CanvasFromParam(lparam);
        if (!dc)
            return 0;
        const Rect frame{pageArea_.left - 1, pageArea_.top - 1, pageArea_.right + 1,
                         pageArea_.bottom + 1};
        dc->frameRect(frame, Rgb(128, 128, 128));
        dc->setBkMode(TRANSPARENT);
        for (int i = 0; i < pageCount(); ++i) {
            Rect r = tabRect(i);
            if (i != active_)
                r.top += 2;
            else
                dc->fillRect({r.left, r.top, r.right, r.bottom + 1}, DialogBackColor());
            dc->frameRect({r.left, r.top, r.right, r.bottom + (i == active_ ? 1 : 0)},
                          Rgb(128, 128, 128));
            // Opens the active tab into the page: its bottom and the page frame's top edge both
            // lie at y = 27, and this fill wipes the line between the tab's side edges.
            if (i == active_)
                dc->fillRect({r.left + 1, r.bottom - 1, r.right - 1, r.bottom + 1},
                             DialogBackColor());
            dc->setTextColor(DialogTextColor());
            dc->drawText(pages_[static_cast<size_t>(i)]->title(), r,
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const Point p = PointFromLParam(lparam);
        // A refused change needs no handling: the old page stays active.
        for (int i = 0; i < pageCount(); ++i)
            if (tabRect(i).contains(p))
                setActivePage(i);
        return 0;
    }
    default:
        return Dialog::onMessage(msg, wparam, lparam);
    }
}

} // namespace platform
