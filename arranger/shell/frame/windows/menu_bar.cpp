/*
 * Runs the frame's menu bar as a modeless dialog: five title buttons that drop popup menus, three
 * buttons that act on the active child window, and a status text between the two groups. One
 * instance lives in the global MenuBar; ShowMenuBar creates it on the heap and the object deletes
 * itself once its window is gone. A press on a title arrives as WM_COMMAND and leads to OpenMenu,
 * which stays in a loop while the user moves from title to title. Status text is kept in a buffer,
 * so it can be drawn at once and again on every WM_PAINT.
 */
#include "arranger/shell/frame/windows/menu_bar.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/frame/windows/client_back.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/host/skin.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/menus/popup_menu.h"
#include "platform/ui/windows/resources.h"

using namespace platform;

CMenuBarDlg* MenuBar = nullptr;

namespace {
// Index i means the same title here, in kMenuResources and in buttons_[0] to buttons_[4], so the
// order must change in all of them together.
constexpr int kMenuIds[5] = {367, 368, 369, 370, 371};
constexpr int kMenuResources[5] = {4, 341, 342, 343, 344};
// Entry i belongs to buttons_[5 + i] and to row i of kWindowBitmaps. The WM_COMMAND handler
// repeats these ids as literals, so a changed id must be changed there too.
constexpr int kWindowIds[3] = {483, 114, 115};
const char* const kWindowBitmaps[3][2] = {
    {"bitmaps\\MenuMinimize_u.bmp", "bitmaps\\MenuMinimize_d.bmp"},
    {"bitmaps\\MenuCascade_u.bmp", "bitmaps\\MenuCascade_d.bmp"},
    {"bitmaps\\MenuClose_u.bmp", "bitmaps\\MenuClose_d.bmp"}};
} // namespace

CMenuBarDlg::CMenuBarDlg(Window* owner) : Dialog(338, owner) {
    for (auto& b : buttons_)
        b = std::make_unique<CRepeatButton>();
}

// The global is cleared only if it points at this object, so destroying another instance leaves
// the current bar reachable.
CMenuBarDlg::~CMenuBarDlg() {
    if (MenuBar == this)
        MenuBar = nullptr;
}

bool CMenuBarDlg::Create() {
    return createModeless();
}

// The object frees itself here, so it must have been created with new and no member may be touched
// afterwards.
void CMenuBarDlg::postNcDestroy() {
    if (MenuBar == this)
        MenuBar = nullptr;
    delete this;
}

bool CMenuBarDlg::onInitDialog() {
    status_[0] = 0;
    for (int i = 0; i < 5; ++i) {
        subclassItem(kMenuIds[i], *buttons_[i]);
        ButtonSetup s;
        s.id = kMenuIds[i];
        s.upBitmap = "bitmaps\\PbMenuUp.bmp";
        s.downBitmap = "bitmaps\\PbMenuDown.bmp";
        // The command is sent on the press, so OpenMenu starts while the mouse button is still
        // down.
        s.style = RB_CAPTION_FROM_ITEM | RB_COMMAND_ON_PRESS;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(0, 0, 0);
        buttons_[i]->Setup(s);
        buttons_[i]->moveWindow(kButtonStep * i, 0, kButtonWidth, kHeight);
    }
    for (int i = 0; i < 3; ++i) {
        CRepeatButton& b = *buttons_[5 + i];
        subclassItem(kWindowIds[i], b);
        ButtonSetup s;
        s.id = kWindowIds[i];
        s.upBitmap = kWindowBitmaps[i][0];
        s.downBitmap = kWindowBitmaps[i][1];
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(0, 0, 0);
        b.Setup(s);
    }
    // Needs the title and window buttons to exist, as the rectangle is measured from them.
    PlaceStatusRect();
    return true;
}

// The text area fills the gap between the last title and the first window button. With the title
// ending at x = 350 and the button starting at 600, it runs from 360 to 578. If either button is
// missing, the former rectangle stays.
void CMenuBarDlg::PlaceStatusRect() {
    if (statusEnabled_ && buttons_[4]->exists() && buttons_[5]->exists()) {
        Rect help = buttons_[4]->windowRect();
        Rect minimize = buttons_[5]->windowRect();
        statusRect_ = {help.right + 10, help.top + 1, minimize.left - 22, 15};
    }
}

void CMenuBarDlg::ShowWindowButtons() {
    if (!exists())
        return;
    for (int i = 5; i < 8; ++i)
        if (buttons_[i]->exists())
            buttons_[i]->showWindow(SW_SHOW);
}

void CMenuBarDlg::HideWindowButtons() {
    if (!exists())
        return;
    for (int i = 5; i < 8; ++i)
        if (buttons_[i]->exists())
            buttons_[i]->showWindow(SW_HIDE);
}

// Only the captions of the five titles are taken from the current resources, matched by control
// id. Without a template they keep their text, but the status is emptied in either case.
void CMenuBarDlg::ReloadTexts() {
    const ResourceModule* res = CurrentResources();
    const DialogTemplate* t = res ? res->script().dialog(templateId()) : nullptr;
    if (t)
        for (const DialogControl& c : t->controls)
            for (int i = 0; i < 5; ++i)
                if (c.id == kMenuIds[i] && buttons_[i]->exists())
                    buttons_[i]->setText(c.text);
    ShowStatus("");
}

// Null counts as empty text, and text longer than the buffer is cut off.
void CMenuBarDlg::ShowStatus(const char* text) {
    std::snprintf(status_, sizeof status_, "%s", text ? text : "");
    DrawStatus();
}

void CMenuBarDlg::DrawStatus() {
    if (!exists() || !statusEnabled_)
        return;
    WindowDC dc(this, true);
    PaintStatus(dc);
}

void CMenuBarDlg::PaintStatus(Canvas& dc) {
    const Rect& r = statusRect_;
    // The fill goes 10 pixels past the right edge, which still ends 12 pixels before the first
    // window button; the text itself is clipped at the edge.
    dc.fillRect({r.left + 1, r.top + 1, r.right + 10, r.bottom}, kStatusColor);
    statusBack_ = kStatusColor;
    Font font(g_LogFont.height ? g_LogFont : LogFontFromPoints("Arial", 80));
    const ScopedFont selected(dc, &font);
    dc.setTextColor(kStatusTextColor);
    dc.setBkMode(TRANSPARENT);
    Canvas clip = dc;
    clip.intersectClip({r.left + 10, r.top, r.right, r.bottom - 1});
    clip.textOut(r.left + 10, r.top, status_);
}

// Gives the popup's top left corner in screen coordinates, just under its title. The fallbacks 4
// and 18 equal the frame's initial border and title height.
Point CMenuBarDlg::MenuPosition(int index) const {
    Rect w = g_pMainFrame ? g_pMainFrame->screenRect() : Rect{};
    int border = g_pMainFrame ? g_pMainFrame->FrameBorder() : 4;
    int title = g_pMainFrame ? g_pMainFrame->TitleHeight() : 18;
    return {w.left + border + 4 + kButtonStep * index, w.top + border + title + kHeight - 1};
}

// Searches cyclically from the title following after, comparing the first non-blank letter without
// regard to case. With after = 2 the order is 3, 4, 0, 1, 2, so repeating a letter steps through
// titles that share it; -1 starts at title 0.
int CMenuBarDlg::TitleOfLetter(char letter, int after) const {
    for (int k = 1; k <= 5; ++k) {
        const int i = (after + k + 5) % 5;
        if (!buttons_[i]->exists())
            continue;
        const std::string t = buttons_[i]->text();
        size_t first = t.find_first_not_of(' ');
        if (first != std::string::npos && std::toupper(static_cast<unsigned char>(t[first])) ==
                                              std::toupper(static_cast<unsigned char>(letter)))
            return i;
    }
    return -1;
}

bool CMenuBarDlg::OpenMenuOfLetter(char letter) {
    const int title = TitleOfLetter(letter, -1);
    if (title < 0)
        return false;
    OpenMenu(title, true);
    // The bar may already be deleted when OpenMenu returns, so nothing here may use a member.
    return true;
}

void CMenuBarDlg::OpenMenu(int index, bool fromKeyboard) {
    // The button ends its pressed state when the popup takes the mouse.
    if (!fromKeyboard)
        buttons_[index]->postMessage(WM_LBUTTONUP, 0, MakeLParam(2, 2));
    MenuBarLink link;
    link.titles = 5;
    link.titleAt = [this](Point screen) {
        for (int i = 0; i < 5; ++i)
            if (buttons_[i]->exists() && buttons_[i]->screenRect().contains(screen))
                return i;
        return -1;
    };
    link.titleOfLetter = [this](char letter, int after) { return TitleOfLetter(letter, after); };
    link.keyboard = fromKeyboard;
    // Each pass shows one popup; track leaves the title to open next in link.next, and a negative
    // value ends the loop.
    for (int title = index; title >= 0; title = link.next) {
        CRepeatButton& pressed = *buttons_[title];
        for (int i = 0; i < 5; ++i)
            if (i != title)
                buttons_[i]->Release();
        pressed.Press();
        {
            COwnerDrawMenu menu;
            menu.SetBackColors(Rgb(31, 82, 111), Rgb(120, 154, 181));
            menu.SetTextColors(Rgb(255, 255, 255), Rgb(0, 0, 0));
            menu.LoadOwnerDrawMenu(kMenuResources[title], "bitmaps\\menu.bmp");
            LogFont lf;
            lf.height = -11;
            lf.weight = 400;
            lf.pitchAndFamily = 0x22;
            lf.faceName = "Arial";
            menu.SetFont(lf);
            menu.SetFontHeights(11, 11);
            link.current = title;
            menu.track(MenuPosition(title), g_pMainFrame, TPM_LEFTBUTTON, &link);
        }
        // The chosen command may have ended the program and with it this bar.
        if (MenuBar != this)
            return;
        // The reference leads into this object's buttons, so it may be used only after the check
        // that the bar still exists.
        pressed.Release();
    }
}

LResult CMenuBarDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    // Swallowed, so a close request cannot destroy the bar.
    case WM_CLOSE:
        return 0;
    case WM_COMMAND: {
        int id = static_cast<int>(LoWord(wp));
        for (int i = 0; i < 5; ++i)
            if (id == kMenuIds[i]) {
                OpenMenu(i);
                return 0;
            }
        if (id == 483 || id == 114 || id == 115) {
            if (!g_pMainFrame)
                return 0;
            Window* child = g_pMainFrame->MdiClient().active();
            if (!child)
                return 0;
            if (id == 483)
                g_pMainFrame->MdiClient().minimize(child);
            else if (id == 114)
                g_pMainFrame->MdiClient().restore(child);
            else
                child->sendMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        return Dialog::onMessage(msg, wp, lp);
    }
    case WM_SIZE: {
        LResult r = Dialog::onMessage(msg, wp, lp);
        PositionMenuBar();
        invalidate();
        for (int i = 5; i < 8; ++i)
            if (buttons_[i]->exists())
                buttons_[i]->invalidate();
        PlaceStatusRect();
        return r;
    }
    case WM_ERASEBKGND: {
        auto* dc = CanvasFromParam(wp);
        if (g_pMainFrame && dc)
            if (const CDIB* bg = SkinImageOf(SKIN_MENU_BACKGROUND)) {
                Rect c = clientRect();
                bg->Draw(*dc, 4 * kButtonStep + kButtonWidth, 0, c.width() - 5 * kButtonStep,
                         c.height(), 0, 0);
            }
        return 1;
    }
    case WM_PAINT:
        if (statusEnabled_)
            PaintStatus(*CanvasFromParam(lp));
        return 0;
    case WM_CTLCOLOR:
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

void ShowMenuBar() {
    if (!MenuBar && g_pMainFrame) {
        MenuBar = new CMenuBarDlg(g_pMainFrame);
        MenuBar->Create();
    }
    if (!MenuBar)
        return;
    if (g_pMainFrame) {
        PositionMenuBar();
        MenuBar->HideWindowButtons();
    }
    MenuBar->showWindow(SW_SHOW);
    MenuBar->HideWindowButtons();
}
