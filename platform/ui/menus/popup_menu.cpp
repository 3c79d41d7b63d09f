/*
 * Runs popup menus as modal windows and keeps the item lists behind them. track lets the owner
 * update the entries, hands the modal driver a callable that opens a MenuWindow, and pumps events
 * until a level reports an end. A window takes its row rectangles from layout when it opens, so a
 * row index means the same item in both as long as the entries stay put. Submenus open as child
 * windows owned by their parent level, and the levels share one result and one end flag. Sizes and
 * looks go through the virtual measureItem and drawItem.
 */
#include "platform/ui/menus/popup_menu.h"

#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/drawing/font.h"

namespace platform {

namespace {
// Splits at the first tab: "Open\tCtrl+O" becomes "Open" and "Ctrl+O". Without a tab the second
// part is empty.
std::pair<std::string, std::string> SplitTab(const std::string& text) {
    size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// A marker '&' is dropped and the character after it copied as it is, so "&Save && Quit" gives
// "Save & Quit". An '&' at the very end has nothing to mark and stays.
std::string WithoutMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out;
}
} // namespace

// The window of one tracked menu level.
class MenuWindow : public Window {
public:
    // chosen and done point at variables of the running track call and are passed on to child
    // levels, so a choice at any depth ends the whole menu. A child ignores bar and takes its
    // parent's.
    MenuWindow(PopupMenu* menu, MenuWindow* parentLevel, int* chosen, bool* done,
               MenuBarLink* bar = nullptr)
        : menu_(menu), parentLevel_(parentLevel), chosen_(chosen), done_(done),
          bar_(parentLevel ? parentLevel->bar_ : bar) {}

    // Opened from the keyboard: the first item is selected.
    void selectFirst() { step(1); }
    ~MenuWindow() override { closeChild(); }

    bool open(Point screen) {
        rects_ = menu_->layout();
        Size s = menu_->size();
        // A menu that would leave the screen opens above or left of the point.
        const Rect work = WorkArea();
        // Flips only if the menu fits on the other side; otherwise it stays at the point. With a
        // work area from 0 to 600, a menu 100 high asked for at 580 opens at 480.
        if (screen.y + s.cy > work.bottom && screen.y - s.cy >= work.top)
            screen.y -= s.cy;
        if (screen.x + s.cx > work.right && screen.x - s.cx >= work.left)
            screen.x -= s.cx;
        if (!create({}, WS_POPUP, Rect::fromSize(screen.x, screen.y, s.cx, s.cy), nullptr))
            return false;
        widget()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        widget()->setGeometry(screen.x, screen.y, s.cx, s.cy);
        // Changing the window flags of a Qt widget hides it, so show has to come after
        // setWindowFlags.
        widget()->show();
        widget()->setFocus();
        return true;
    }

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_PAINT: {
            auto* dc = CanvasFromParam(lparam);
            paintFrame(*dc);
            for (int i = 0; i < menu_->count(); ++i)
                menu_->paintItem(*dc, rects_[i], i, i == hot_, ODA_DRAWENTIRE);
            return 0;
        }
        case WM_MOUSEMOVE: {
            const Point p = PointFromLParam(lparam);
            // Once the pointer has been inside, the opening press counts as over, and a later
            // release outside can end the menu.
            if (clientRect().contains(p))
                released_ = true;
            else if (bar_ && bar_->titleAt && !anyLevelContains(clientToScreen(p))) {
                // The open menu follows the mouse across the bar's titles.
                const int title = bar_->titleAt(clientToScreen(p));
                if (title >= 0 && title != bar_->current) {
                    moveToTitle(title, false);
                    return 0;
                }
            }
            hover(indexAt(p));
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // A new press: the press that opened the menu is over, and one
            // outside every level ends the menu, so it does not take the
            // click meant for a window under it and then the next one too.
            released_ = true;
            if (!clientRect().contains(PointFromLParam(lparam)) &&
                !anyLevelContains(clientToScreen(PointFromLParam(lparam))))
                finish(0);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            Point p = PointFromLParam(lparam);
            if (!clientRect().contains(p)) {
                // The release of the press that opened the menu leaves it open.
                if (!released_) {
                    released_ = true;
                    return 0;
                }
                if (!anyLevelContains(clientToScreen(p)))
                    finish(0);
                return 0;
            }
            choose(indexAt(p));
            return 0;
        }
        case WM_KEYDOWN:
            key(static_cast<uint32_t>(wparam));
            return 0;
        case WM_CLOSE:
            finish(0);
            return 0;
        default:
            return Window::onMessage(msg, wparam, lparam);
        }
    }

private:
    void paintFrame(Canvas& dc) {
        Rect r = clientRect();
        dc.fillRect(r, Rgb(192, 192, 192));
        dc.fillRect({0, 0, r.right, 1}, Rgb(223, 223, 223));
        dc.fillRect({0, 0, 1, r.bottom}, Rgb(223, 223, 223));
        dc.fillRect({0, r.bottom - 1, r.right, r.bottom}, Rgb(0, 0, 0));
        dc.fillRect({r.right - 1, 0, r.right, r.bottom}, Rgb(0, 0, 0));
        dc.fillRect({1, r.bottom - 2, r.right - 1, r.bottom - 1}, Rgb(128, 128, 128));
        dc.fillRect({r.right - 2, 1, r.right - 1, r.bottom - 1}, Rgb(128, 128, 128));
    }

    int indexAt(Point p) const {
        for (size_t i = 0; i < rects_.size(); ++i)
            if (rects_[i].contains(p))
                return static_cast<int>(i);
        return -1;
    }

    // Looks at this level, its ancestors up to the first level, and the child opened from it.
    bool anyLevelContains(Point screen) const {
        for (const MenuWindow* w = this; w; w = w->parentLevel_)
            if (w->screenRect().contains(screen))
                return true;
        return child_ && child_->screenRect().contains(screen);
    }

    // Moves the highlight by repainting just the row that loses it and the row that gains it. The
    // early return keeps an open submenu from being closed and reopened by every mouse move on its
    // row.
    void hover(int index) {
        if (index == hot_)
            return;
        if (index >= 0 && menu_->entries_[index].separator())
            index = -1;
        int old = hot_;
        hot_ = index;
        {
            WindowDC dc(this, true);
            if (old >= 0)
                menu_->paintItem(dc, rects_[old], old, false, ODA_SELECT);
            if (hot_ >= 0)
                menu_->paintItem(dc, rects_[hot_], hot_, true, ODA_SELECT);
        }
        closeChild();
        if (hot_ >= 0 && menu_->entries_[hot_].submenu && !menu_->entries_[hot_].disabled())
            openChild();
    }

    void openChild() {
        const Rect& r = rects_[hot_];
        // Both offsets make up for the border: from a parent 100 wide with the row at 19, the
        // child goes to 98, 17, and its first row, 2 pixels down, lines up at 19.
        Point at =
            clientToScreen({clientRect().right - PopupMenu::kBorder, r.top - PopupMenu::kBorder});
        child_ = std::make_unique<MenuWindow>(menu_->entries_[hot_].submenu, this, chosen_, done_);
        child_->open(at);
    }

    // Releasing the child runs its destructor, which closes the next level, so a whole cascade
    // closes from here.
    void closeChild() {
        if (child_) {
            child_->destroy();
            child_.reset();
        }
    }

    void choose(int index) {
        if (index < 0)
            return;
        const MenuEntry& e = menu_->entries_[index];
        if (e.separator() || e.disabled())
            return;
        if (e.submenu) {
            hover(index);
            return;
        }
        finish(e.id);
    }

    // Only records the end: the loop in track sees the flag after the current message is handled
    // and takes the windows down. An id of 0 means no command.
    void finish(int id) {
        *chosen_ = id;
        *done_ = true;
    }

    // Wraps around, passes over separators and stops at disabled items too. From no selection a
    // step of 1 gives row 0; a step of -1 from row 0 of 5 gives (0 - 1 + 5) % 5 = 4. If there are
    // only separators, the selection stays as it is.
    void step(int dir) {
        int n = menu_->count();
        if (n == 0)
            return;
        int i = hot_;
        for (int k = 0; k < n; ++k) {
            i = (i + dir + n) % n;
            if (i < 0)
                i = n - 1;
            if (!menu_->entries_[i].separator()) {
                hover(i);
                return;
            }
        }
    }

    void moveToTitle(int title, bool keyboard) {
        bar_->next = title;
        bar_->keyboard = keyboard;
        finish(0);
    }

    // A letter chooses the item it marks (after '&', else the first
    // letter); with several such items it selects the next of them.
    void letter(char c) {
        const int n = menu_->count();
        std::vector<int> matches;
        // Starts with the row after the selected one and comes to the selected one last: with row
        // 2 of 5 selected the order is 3, 4, 0, 1, 2, so matches[0] is the next match.
        for (int k = 1; k <= n; ++k) {
            const int i = ((hot_ < 0 ? -1 : hot_) + k + n) % n;
            const MenuEntry& e = menu_->entries_[i];
            if (e.separator() || e.disabled() || e.text.empty())
                continue;
            size_t amp = e.text.find('&');
            char m =
                amp != std::string::npos && amp + 1 < e.text.size() ? e.text[amp + 1] : e.text[0];
            if (std::toupper(static_cast<unsigned char>(m)) == c)
                matches.push_back(i);
        }
        // A sole match is carried out at once unless it has a submenu, which is only opened.
        // Several matches just move the highlight, so repeated presses go round them.
        if (matches.size() == 1 && !menu_->entries_[matches[0]].submenu)
            choose(matches[0]);
        else if (!matches.empty())
            hover(matches[0]);
    }

    void key(uint32_t vk) {
        const bool alt = IsAsyncKeyDown(VK_MENU);
        if (vk >= 'A' && vk <= 'Z') {
            if (alt && bar_ && bar_->titleOfLetter) {
                const int title = bar_->titleOfLetter(static_cast<char>(vk), bar_->current);
                if (title >= 0 && title != bar_->current)
                    moveToTitle(title, true);
                return;
            }
            if (!alt)
                letter(static_cast<char>(vk));
            return;
        }
        // At least 1, as it is the divisor in the title arithmetic below.
        const int titles = bar_ ? std::max(bar_->titles, 1) : 1;
        switch (vk) {
        case VK_DOWN:
            step(1);
            break;
        case VK_UP:
            // With nothing selected, a step of 0 turns -1 into the last row: (-1 + 0 + 5) % 5 = 4.
            step(hot_ < 0 ? 0 : -1);
            break;
        case VK_RIGHT:
            // The submenu already opened when its row was highlighted; Right moves into it. On a
            // row without one it goes on to the next title, from deeper levels too, as they share
            // the bar.
            if (hot_ >= 0 && menu_->entries_[hot_].submenu && child_)
                child_->step(1), child_->widget()->setFocus();
            else if (bar_)
                moveToTitle((bar_->current + 1) % titles, true);
            break;
        case VK_LEFT:
            if (parentLevel_) {
                // This destroys the level whose code is running, so the return must follow at once
                // with no member touched.
                parentLevel_->closeChild();
                return;
            }
            // Adding titles keeps the sum from going negative: from title 0 of 4, (0 + 4 - 1) % 4
            // = 3.
            if (bar_)
                moveToTitle((bar_->current + titles - 1) % titles, true);
            else
                finish(0);
            break;
        case VK_ESCAPE:
            if (parentLevel_) {
                parentLevel_->closeChild();
                return;
            }
            finish(0);
            break;
        case VK_RETURN:
        case VK_SPACE:
            choose(hot_);
            break;
        default:
            break;
        }
    }

    PopupMenu* menu_;
    MenuWindow* parentLevel_;
    int* chosen_;
    bool* done_;
    std::vector<Rect> rects_;
    int hot_ = -1;
    // True once the press that opened the menu is over; until then a release outside is ignored.
    bool released_ = false;
    std::unique_ptr<MenuWindow> child_;
    MenuBarLink* bar_;
};

void PopupMenu::appendItem(uint32_t flags, int id, const std::string& text, uintptr_t data) {
    entries_.push_back({id, text, flags, nullptr, data});
}

void PopupMenu::appendPopup(uint32_t flags, PopupMenu* submenu, const std::string& text,
                            uintptr_t data) {
    entries_.push_back({0, text, flags | MF_POPUP, submenu, data});
}

// Changes the first match in this menu alone; entries with submenus are passed over and their
// items are not searched.
bool PopupMenu::checkItem(int id, bool checked) {
    for (MenuEntry& e : entries_) {
        if (e.id == id && !e.submenu) {
            e.flags = checked ? (e.flags | MF_CHECKED) : (e.flags & ~MF_CHECKED);
            return true;
        }
    }
    return false;
}

bool PopupMenu::enableItem(int id, bool enabled) {
    for (MenuEntry& e : entries_) {
        if (e.id == id && !e.submenu) {
            e.flags = enabled ? (e.flags & ~(MF_GRAYED | MF_DISABLED)) : (e.flags | MF_GRAYED);
            return true;
        }
    }
    return false;
}

void PopupMenu::measureItem(MeasureItemInfo& mi) {
    for (const MenuEntry& e : entries_) {
        if (e.id != mi.id || e.data != mi.data)
            continue;
        if (e.separator()) {
            mi.width = 0;
            mi.height = 8;
            return;
        }
        Canvas none;
        auto [label, accel] = SplitTab(WithoutMnemonic(e.text));
        Size l = none.textExtent(label), a = none.textExtent(accel);
        // 20 pixels before the label hold the check mark, 16 at the end the submenu arrow, and 16
        // part label and accelerator: texts 60 and 40 wide give 20 + 60 + 16 + 40 + 16 = 152.
        mi.width = 20 + l.cx + (accel.empty() ? 0 : 16 + a.cx) + 16;
        mi.height = std::max(l.cy + 4, 17);
        return;
    }
}

void PopupMenu::drawItem(DrawItemInfo& di) {
    Canvas& dc = *di.dc;
    const MenuEntry* entry = nullptr;
    for (const MenuEntry& e : entries_)
        if (e.id == di.id && e.data == di.data)
            entry = &e;
    if (!entry)
        return;
    if (entry->separator()) {
        dc.fillRect(di.rect, Rgb(192, 192, 192));
        // Two one-pixel lines about the middle: a row from 20 to 28 gets grey at 23 and white at
        // 24.
        int y = di.rect.top + di.rect.height() / 2 - 1;
        dc.fillRect({di.rect.left + 1, y, di.rect.right - 1, y + 1}, Rgb(128, 128, 128));
        dc.fillRect({di.rect.left + 1, y + 1, di.rect.right - 1, y + 2}, Rgb(255, 255, 255));
        return;
    }
    bool sel = (di.state & ODS_SELECTED) != 0;
    dc.fillRect(di.rect, sel ? Rgb(0, 0, 128) : Rgb(192, 192, 192));
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor((di.state & (ODS_DISABLED | ODS_GRAYED)) ? Rgb(128, 128, 128)
                    : sel                                    ? Rgb(255, 255, 255)
                                                             : Rgb(0, 0, 0));
    auto [label, accel] = SplitTab(WithoutMnemonic(entry->text));
    Rect t{di.rect.left + 18, di.rect.top, di.rect.right - 16, di.rect.bottom};
    dc.drawText(label, t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (!accel.empty())
        dc.drawText(accel, t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    if (di.state & ODS_CHECKED)
        dc.drawText("x", {di.rect.left + 4, di.rect.top, di.rect.left + 16, di.rect.bottom},
                    DT_SINGLELINE | DT_VCENTER);
    if (entry->submenu)
        dc.drawText(">", {di.rect.right - 14, di.rect.top, di.rect.right - 2, di.rect.bottom},
                    DT_SINGLELINE | DT_VCENTER);
}

// Measures first and places afterwards, because the rows all take the width of the widest. Items
// of 50 by 17 and 80 by 8 give {2, 2, 82, 19} and {2, 19, 82, 27}.
std::vector<Rect> PopupMenu::layout() {
    std::vector<Rect> rects;
    int width = 0, y = kBorder;
    std::vector<int> heights;
    for (const MenuEntry& e : entries_) {
        MeasureItemInfo mi{e.id, e.data, e.flags, 0, 0};
        measureItem(mi);
        width = std::max(width, mi.width);
        heights.push_back(mi.height);
    }
    for (int h : heights) {
        rects.push_back({kBorder, y, kBorder + width, y + h});
        y += h;
    }
    return rects;
}

Size PopupMenu::size() {
    std::vector<Rect> r = layout();
    int w = r.empty() ? 10 : r.front().width();
    // The last bottom already includes the top border, so it is taken off before both borders are
    // added: a bottom of 27 gives 25 + 4 = 29.
    int h = r.empty() ? 0 : r.back().bottom - kBorder;
    return {w + 2 * kBorder, h + 2 * kBorder};
}

void PopupMenu::paintItem(Canvas& dc, const Rect& r, int index, bool selected, uint32_t action) {
    const MenuEntry& e = entries_[index];
    DrawItemInfo di;
    di.action = action;
    di.state = (selected ? ODS_SELECTED : 0) | ((e.flags & MF_CHECKED) ? ODS_CHECKED : 0) |
               ((e.flags & MF_GRAYED) ? ODS_GRAYED | ODS_DISABLED : 0) |
               ((e.flags & MF_DISABLED) ? ODS_DISABLED : 0);
    di.dc = &dc;
    di.rect = r;
    di.id = e.id;
    di.data = e.data;
    di.flags = e.flags;
    drawItem(di);
}

QImage PopupMenu::render(int highlight) {
    std::vector<Rect> rects = layout();
    Size s = size();
    QImage img = MakeImage(s.cx, s.cy);
    Canvas dc(&img);
    dc.fillRect({0, 0, s.cx, s.cy}, Rgb(192, 192, 192));
    dc.fillRect({0, s.cy - 1, s.cx, s.cy}, Rgb(0, 0, 0));
    dc.fillRect({s.cx - 1, 0, s.cx, s.cy}, Rgb(0, 0, 0));
    for (int i = 0; i < count(); ++i)
        paintItem(dc, rects[i], i, i == highlight, ODA_DRAWENTIRE);
    return img;
}

void PopupMenu::updateItems(Window* owner, int depth) {
    for (MenuEntry& e : entries_) {
        if (e.submenu) {
            // The limit ends the descent even where menus contain each other.
            if (depth < 8)
                e.submenu->updateItems(owner, depth + 1);
            continue;
        }
        if (e.separator() || e.id == 0)
            continue;
        CmdUI ui(e.id);
        const bool answered = owner->routeUpdateCommandUI(ui);
        const bool enabled = answered && ui.enabled();
        e.flags = enabled ? (e.flags & ~(MF_GRAYED | MF_DISABLED)) : (e.flags | MF_GRAYED);
        // The owner's answer replaces the mark either way, so one set by checkItem is lost unless
        // the handler checks the item too.
        e.flags = ui.checked() ? (e.flags | MF_CHECKED) : (e.flags & ~MF_CHECKED);
        if (ui.text())
            e.text = *ui.text();
    }
}

int PopupMenu::track(Point screen, Window* owner, uint32_t flags, MenuBarLink* bar) {
    // Comes before the menu opens, since new texts change the measured sizes.
    if (owner)
        updateItems(owner, 0);
    if (bar)
        bar->next = -1;
    int chosen = 0;
    ModalRequest req;
    req.kind = ModalKind::PopupMenu;
    req.screenX = screen.x;
    req.screenY = screen.y;
    req.run = [&]() -> int {
        bool done = false;
        MenuWindow top(this, nullptr, &chosen, &done, bar);
        if (!top.open(screen))
            return 0;
        // Has to follow open, because selecting paints through the window and the row rectangles.
        if (bar && bar->keyboard)
            top.selectFirst();
        QEventLoop loop;
        // Ends on a choice or cancel, and also when the window is destroyed or hidden without
        // either; chosen is then still 0. exists is asked before the widget is used.
        while (!done && top.exists() && top.widget()->isVisible())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        top.destroy();
        return chosen;
    };
    chosen = CurrentModalDriver().runModal(req);
    // Sent once runModal is back, so the command's handler runs outside the menu's own event loop.
    if (chosen && owner && !(flags & TPM_RETURNCMD))
        owner->sendMessage(WM_COMMAND, MakeCommandWParam(chosen, 0), 0);
    return chosen;
}

} // namespace platform
