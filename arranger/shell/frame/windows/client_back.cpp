/*
 * Paints the background behind the project windows and puts the menu bar in its place on the main
 * frame. An erase of the hooked window is answered by tiling alone, while a paint first runs the
 * default handling and then gets the side strips and edge lines on top. The images come from the
 * main frame's skin at each call, so an image that is absent leaves its part undrawn. The placing
 * of the menu bar starts from the frame's screen rectangle and needs both windows to exist.
 */
#include "arranger/shell/frame/windows/client_back.h"

#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/host/skin.h"

using namespace platform;

int CClientBackWnd::EraseBackground(Canvas& dc, const Rect& client) {
    const CDIB* tile = SkinImageOf(SKIN_MAINFRAM);
    // The size test also keeps the loops below finite, since they step by the width and height of
    // the tile.
    if (!tile || !tile->HasPicture() || tile->Width() <= 0 || tile->Height() <= 0)
        return 1;
    const int w = tile->Width(), h = tile->Height();
    for (int y = client.top; y < client.bottom; y += h)
        for (int x = client.left; x < client.right; x += w)
            tile->Draw(dc, x, y);
    return 1;
}

void CClientBackWnd::PaintBorders(Canvas& dc, const Rect& client, int width, int height) {
    if (const CDIB* l = SkinImageOf(SKIN_MAIN_BORDER_L); l && l->HasPicture())
        DrawDibTopDown(l, dc, client.left, client.top + 2, 2, client.bottom, 2, 0, 2, l->Height());
    // The area has no sunken client edge: the right strip lies inside it.
    if (const CDIB* r = SkinImageOf(SKIN_MAIN_BORDER_R); r && r->HasPicture())
        DrawDibTopDown(r, dc, client.right - 2, client.top + 2, 2, client.bottom, 0, 0, 2,
                       r->Height());
    // Drawn after the strips, so the lines cover their ends. At a height of 100 they fill rows 0
    // and 1 and rows 99 and 98.
    dc.fillRect({0, 0, width, 1}, kShadow);
    dc.fillRect({0, 1, width, 2}, kHighlight);
    dc.fillRect({0, height - 1, width, height}, kHighlight);
    dc.fillRect({0, height - 2, width, height - 1}, kShadow);
}

LResult CClientBackWnd::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    Window* w = HookedWindow();
    switch (msg) {
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp); dc && w)
            return EraseBackground(*dc, w->clientRect());
        return 1;
    case WM_PAINT: {
        // The default paint goes first, or it could cover the borders.
        const LResult r = Default();
        if (auto* dc = CanvasFromParam(lp); dc && w) {
            const Rect c = w->clientRect();
            PaintBorders(*dc, c, c.width(), c.height());
        }
        return r;
    }
    default:
        return Default();
    }
}

int PositionMenuBar() {
    if (!MenuBar || !MenuBar->exists() || !g_pMainFrame || !g_pMainFrame->exists())
        return 0;
    const Rect frame = g_pMainFrame->screenRect();
    const int b = g_pMainFrame->FrameBorder(), t = g_pMainFrame->TitleHeight();
    // A frame 800 wide with a border of 4 and a title of 18 gets a bar 792 wide, 4 in and 22 down
    // from its corner.
    Rect bar = Rect::fromSize(frame.left + b, frame.top + b + t, frame.width() - 2 * b,
                              CMenuBarDlg::kHeight);
    // The bar lives in the frame's client area: the same place in the
    // coordinates its window is moved in.
    if ((MenuBar->style() & WS_CHILD) && MenuBar->parent()) {
        const Point at = MenuBar->parent()->screenToClient({bar.left, bar.top});
        bar = Rect::fromSize(at.x, at.y, bar.width(), bar.height());
    }
    MenuBar->moveWindow(bar, true);
    // It overlaps the top of the tool bar, whose buttons start below it.
    if (MenuBar->widget())
        MenuBar->widget()->raise();
    // Button 7 stands for the three window buttons 5 to 7: if it is visible they are hidden for
    // the move and shown again after it.
    CRepeatButton* close = MenuBar->Button(7);
    const bool shown = close && close->isVisible();
    if (shown)
        MenuBar->HideWindowButtons();
    const int cw = MenuBar->clientRect().width();
    for (int i = 0; i < 3; ++i)
        if (CRepeatButton* button = MenuBar->Button(5 + i); button && button->exists())
            button->moveWindow(cw - CMenuBarDlg::kWindowButtonOffsets[i], 1, 15, 15);
    if (shown)
        MenuBar->ShowWindowButtons();
    return 1;
}
