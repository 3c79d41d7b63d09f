/*
 * Runs a popup window whose border and client area are both stretched from one borrowed bitmap.
 * Create makes the window and sets its placement, and SetBackgrounds supplies the bitmap and
 * decides whether the body can be dragged. Painting messages are answered here without the base
 * class, while mouse messages update the drag and then still reach it.
 */
#include "studio/skin/skin_wnd.h"

#include "libs/dib/dib.h"
#include "platform/ui/windows/window_services.h"
#include "resources/studio/resource.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {

void ShowTree(Window* w, bool show) {
    for (Window* c : w->children()) {
        // Windows without WS_CHILD are skipped together with everything below them.
        if (!(c->style() & WS_CHILD))
            continue;
        c->showWindow(show ? SW_SHOW : SW_HIDE);
        ShowTree(c, show);
    }
}

} // namespace

bool CSkinWnd::Create(const std::string& name, int left, int top, int right, int bottom,
                      Window* owner, int showCmd) {
    owner_ = owner;
    const Rect r{left, top, right, bottom};
    if (!create(name, WS_POPUP | WS_BORDER | WS_SYSMENU, r, owner))
        return false;
    SetWindowIcon(this, IDI_STUDIO);
    WindowPlacement wp;
    wp.normalPosition = r;
    wp.showCmd = showCmd;
    wp.minPosition = {0, 0};
    wp.maxPosition = {-kSkinBorderWidth, -kSkinBorderWidth};
    setPlacement(wp);
    // The placement already holds the show command; a hidden window gets no further call.
    if (showCmd != SW_HIDE)
        showWindow(showCmd);
    return true;
}

int CSkinWnd::SetBackgrounds(const CDIB* first, const CDIB* second, int flags) {
    // Only the pointers are kept, so the bitmaps must outlive their use by this window. Bit 0 of
    // flags turns dragging on.
    first_ = first;
    second_ = second;
    draggable_ = (flags & 1) != 0;
    invalidate();
    return 1;
}

void CSkinWnd::ShowChildren(bool show) {
    ShowTree(this, show);
}

void CSkinWnd::PaintFrame(Canvas& dc) {
    if (!first_ || !first_->HasPicture())
        return;
    const Rect s = windowRect();
    const int W = s.width(), H = s.height();
    const int w = first_->Width(), h = first_->Height();
    const int b = kSkinBorderWidth;
    // A caption height of zero falls back to 24.
    const int ch = SkinCaptionHeight() ? SkinCaptionHeight() : 24;
    // Source rows of the bitmap are given from the top here; the bitmap
    // draws with its rows counted from the bottom.
    auto strip = [&](int x, int y, int cw, int chh, int sx, int sy, int sw, int sh) {
        // The row is flipped: in a bitmap 200 high, 19 rows from row 1 start at 200 - 1 - 19 = 180
        // from the bottom.
        first_->Draw(dc, x, y, cw, chh, sx, h - sy - sh, sw, sh);
    };
    strip(0, 0, W, b, 0, 0, w, b);
    // The sides are single pixel columns stretched to the border's width. Source rows 1 to 19 fill
    // the caption's height and the rows from 20 on fill the rest.
    strip(0, b, b, ch, 0, 1, 1, 19);
    strip(W - b, b, b, ch, w - 1, 1, 1, 19);
    strip(b, H - b, W - 2 * b, b, b, h - b, w - 2 * b, b);
    strip(0, b + ch, b, H - b - ch, 0, 20, 1, h - 20);
    strip(W - b, b + ch, b, H - b - ch, w - 1, 20, 1, h - 20);
}

LResult CSkinWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        auto* dc = CanvasFromParam(wp);
        if (dc && first_ && first_->HasPicture()) {
            const int bx = kSkinBorderWidth, by = kSkinBorderWidth;
            const Rect c = clientRect();
            const int w = first_->Width(), h = first_->Height();
            // The client area takes the bitmap's interior, leaving out the border that PaintFrame
            // draws.
            first_->Draw(*dc, 0, 0, c.width(), c.height(), bx, by, w - 2 * bx, h - 2 * by);
        }
        return 0;
    }
    case WM_NCPAINT:
        if (auto* dc = CanvasFromParam(lp))
            PaintFrame(*dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (draggable_) {
            setCapture();
            anchor_ = PointFromLParam(lp);
            dragging_ = true;
        }
        break;
    case WM_MOUSEMOVE:
        if (dragging_) {
            const Point p = PointFromLParam(lp);
            const Rect r = windowRect();
            // The anchor stays fixed because client coordinates move with the window: grabbed at x
            // 10 with the pointer now at 15, the window moves 5 right and the pointer is at 10
            // again.
            moveWindow(r.offset(p.x - anchor_.x, p.y - anchor_.y), true);
        }
        break;
    case WM_LBUTTONUP:
        if (dragging_) {
            releaseCapture();
            dragging_ = false;
        }
        break;
    default:
        break;
    }
    return Window::onMessage(msg, wp, lp);
}

} // namespace studio
