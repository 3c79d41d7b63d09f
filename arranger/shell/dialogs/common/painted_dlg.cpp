/*
 * Draws dialogs and their captions from skin bitmaps and runs the close button by hand. The
 * caption painter hooks a window: on a non-client paint it lets the window draw its frame, then
 * sends the paint message so that the window renders its caption into an image, which is cached
 * per active state and copied to the screen. CPaintedDlg supplies both the frame and the caption
 * drawing. CBackgroundDlg adds its own colours by replacing the shared panel and arrange colours
 * for as long as the object lives.
 */
#include "arranger/shell/dialogs/common/painted_dlg.h"

#include "arranger/model/core/program_settings.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/host/help_page.h"
#include "arranger/shell/host/skin.h"

using namespace platform;

// Returns a reference into the shared colour table, so assigning to the result changes the colour
// for everyone who reads it.
uint32_t& PanelColorRef() {
    return ViewColours[1];
}
uint32_t& ArrangeColorRef() {
    return ViewColours[0];
}

void CCaptionPainter::Install(Window* window, uint32_t paintMessage) {
    // The message number is stored before hooking, so the first hooked message already finds it.
    paintMessage_ = paintMessage;
    HookWindow(window);
}

// In window coordinates, with the origin at the window's outer corner. With a frame of 3, a
// caption height of 18 and a window 300 wide the result is {3, 3, 297, 21}.
Rect CCaptionPainter::CaptionRect() const {
    Window* w = HookedWindow();
    if (!w)
        return {};
    const SystemMetrics& m = Metrics();
    int fx = (w->style() & WS_THICKFRAME) ? m.cxFrame : m.cxDlgFrame;
    int fy = (w->style() & WS_THICKFRAME) ? m.cyFrame : m.cyDlgFrame;
    Rect r = w->windowRect();
    return {fx, fy, r.width() - fx, fy + m.cyCaption};
}

void CCaptionPainter::PaintCaption(Canvas& windowDc) {
    Window* w = HookedWindow();
    if (!w || (skipWhenMinimised() && w->isIconic()))
        return;
    Rect cap = CaptionRect();
    Size size{cap.width(), cap.height()};
    if (size.cx <= 0 || size.cy <= 0)
        return;
    // Both images depend on the size, so a change drops the active and the inactive one together.
    if (!(size == cachedSize_)) {
        cache_[0] = Image();
        cache_[1] = Image();
        cachedSize_ = size;
    }
    Image& img = cache_[active_ ? 1 : 0];
    if (img.isNull()) {
        img = MakeImage(size.cx, size.cy);
        Canvas memory(&img);
        // The info and its canvas live on the stack, so the window must draw during the
        // sendMessage call and must not keep the pointer.
        CaptionPaintInfo info{size.cx, size.cy, &memory};
        ++rebuilds_;
        w->sendMessage(paintMessage_, static_cast<WParam>(active_),
                       reinterpret_cast<LParam>(&info));
    }
    windowDc.bitBlt(cap.left, cap.top, size.cx, size.cy, img, 0, 0);
}

LResult CCaptionPainter::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SETTEXT:
        OnSetText(lp);
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        Invalidate();
        // A paint message with a null lp asks the window to drop its caption fonts; the next real
        // paint builds them again.
        if (HookedWindow())
            HookedWindow()->sendMessage(paintMessage_, 0, 0);
        return 0;
    case WM_NCPAINT:
        OnNcPaint(lp);
        return 0;
    case WM_NCACTIVATE:
        return OnNcActivate(static_cast<int>(wp));
    default:
        return Default();
    }
}

void CCaptionPainter::OnNcPaint(LParam canvas) {
    // The window's own non-client painting first (its frame), then the
    // caption over it.
    Default();
    if (auto* dc = CanvasFromParam(canvas))
        PaintCaption(*dc);
}

int CCaptionPainter::OnNcActivate(int active) {
    Window* w = HookedWindow();
    // A window that is to stay active counts as active whatever the message says; otherwise a
    // disabled one counts as inactive, and the rest follow the message.
    int effective = w && w->stayActive() ? 1 : w && !w->isEnabled() ? 0 : (active ? 1 : 0);
    if (effective == active_)
        return 1;
    ForwardToActiveChild(effective);
    // The stored message is changed so that the default handling sees the effective state and not
    // the one that was sent.
    LastMessage().wparam = static_cast<WParam>(effective);
    Default();
    active_ = effective;
    if (w)
        w->invalidate(false);
    return 1;
}

void CCaptionPainter::ForwardToActiveChild(int effective) {
    Window* w = HookedWindow();
    Window* child = w ? w->activeChildFrame() : nullptr;
    // The comparison with the window itself stops it from sending the activation back to itself
    // without end.
    if (!child || child == w)
        return;
    child->sendMessage(WM_NCACTIVATE, static_cast<WParam>(effective), 0);
    child->invalidate(false);
}

void CCaptionPainter::OnSetText(LParam text) {
    // The window must take the new text before the caption is drawn again; the cached images still
    // show the old one and are invalidated.
    Default();
    Invalidate();
    if (Window* w = HookedWindow())
        w->invalidate(false);
}

CPaintedDlg::CPaintedDlg(int templateId, Window* parent) : Dialog(templateId, parent) {}

CPaintedDlg::~CPaintedDlg() {
    // The window is destroyed while the painter member still exists; after this destructor the
    // hook would be gone before the base class cleans up.
    if (exists())
        destroy();
    painter_.HookWindow(nullptr);
}

int CPaintedDlg::closeImage(bool pressed) const {
    return pressed ? SKIN_DEFAULT_DLG_CLOSE_DN : SKIN_DEFAULT_DLG_CLOSE;
}

int CPaintedDlg::frameWidth() const {
    int f = Metrics().cxDlgFrame;
    return f ? f : 3;
}

// In screen coordinates, as the non-client mouse messages are. For a right edge of 500, a top of
// 100, a frame of 3 and an 18 by 18 picture this is {479, 103, 497, 121}; without a picture it has
// no area.
Rect CPaintedDlg::CloseButtonRect(int skinImage) const {
    const CDIB* img = SkinImageOf(skinImage);
    int w = img ? img->Width() : 0, h = img ? img->Height() : 0;
    Rect s = screenRect();
    int f = frameWidth();
    return {s.right - f - w, s.top + f, s.right - f, s.top + f + h};
}

// Draws the border around the caption area, which is left to the caption painter. The title bitmap
// gives the top edge and the two side pieces beside the caption. For a window of 300 by 200 with
// frame 3 and caption 18, the sides start at y 21 and are 179 high, and the bottom strip lies
// between them at y 197.
void CPaintedDlg::PaintFrame(Canvas& dc) {
    const CDIB* t = SkinImageOf(SKIN_DEFAULT_DLG_TITLE);
    const CDIB* l = SkinImageOf(SKIN_DEFAULT_DLG_L);
    const CDIB* r = SkinImageOf(SKIN_DEFAULT_DLG_R);
    const CDIB* b = SkinImageOf(SKIN_DEFAULT_DLG_B);
    Rect wr = windowRect();
    const int W = wr.width(), H = wr.height();
    const int f = frameWidth();
    const int c = Metrics().cyCaption ? Metrics().cyCaption : 24;
    if (t) {
        DrawDibTopDown(t, dc, 0, 0, W, f, 0, 0, t->Width(), f);
        DrawDibTopDown(t, dc, 0, f, f, c, 0, 3, 3, 19);
        DrawDibTopDown(t, dc, W - f, f, f, c, t->Width() - 3, 3, 3, 19);
    }
    if (l)
        DrawDibTopDown(l, dc, 0, f + c, f, H - f - c, 0, 0, 3, l->Height());
    if (r)
        DrawDibTopDown(r, dc, W - f, f + c, f, H - f - c, r->Width() - 3, 0, 3, r->Height());
    if (b)
        DrawDibTopDown(b, dc, f, H - f, W - 2 * f, f, 0, b->Height() - 3, b->Width(), 3);
}

LResult CPaintedDlg::OnCaptionPaint(WParam, LParam lp) {
    if (!lp) {
        systemCaptionFont_.reset();
        titleFont_.reset();
        return 0;
    }
    auto* info = reinterpret_cast<CaptionPaintInfo*>(lp);
    Canvas& dc = *info->dc;
    const int cx = info->cx, cy = info->cy;
    const CDIB* t = SkinImageOf(SKIN_DEFAULT_DLG_TITLE);
    if (t)
        DrawDibTopDown(t, dc, 0, 0, cx, cy, 3, 3, t->Width() - 3, 19);
    if (const CDIB* close = SkinImageOf(SKIN_DEFAULT_DLG_CLOSE))
        close->Draw(dc, cx - close->Width(), 0);
    if (!systemCaptionFont_) {
        systemCaptionFont_ = std::make_unique<Font>(LogFontFromPoints("MS Sans Serif", 80, 700));
        LogFont title = LogFontFromPoints("Arial", 120);
        // The first font serves just to supply the height that the title font takes over.
        title.height = systemCaptionFont_->description().height;
        titleFont_ = std::make_unique<Font>(title);
    }
    const ScopedFont font(dc, titleFont_.get());
    dc.setTextColor(Rgb(255, 255, 255));
    dc.setBkMode(TRANSPARENT);
    dc.drawText(text(), {5, 0, cx - 25, cy},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // Measured while the title font is selected. With a caption width of 294 and a text 100 wide,
    // the decoration runs from 108 to 269; a title that reaches the 25 pixels kept at the right
    // gets none.
    const int x0 = 5 + dc.textExtent(text()).cx + 3;
    const CDIB* deco = SkinImageOf(SKIN_TITLE_FOREGROUND_OTHER);
    if (deco && x0 < cx - 25)
        DrawDibTopDown(deco, dc, x0, 0, cx - 25 - x0, cy, 0, 3, deco->Width() - 3, 19);
    return 0;
}

namespace {
constexpr unsigned kHelpCommand = 57670;
}

LResult CPaintedDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_CREATE:
        painter_.Install(this, WM_CAPTION_PAINT);
        return Dialog::onMessage(msg, wp, lp);
    case WM_CAPTION_PAINT:
        return OnCaptionPaint(wp, lp);
    case WM_COMMAND:
        // Every dialog's help button opens the help page.
        if (LoWord(wp) == kHelpCommand && HiWord(wp) == BN_CLICKED) {
            OpenHelpPage();
            return 0;
        }
        return Dialog::onMessage(msg, wp, lp);
    case WM_NCPAINT:
        if (auto* dc = CanvasFromParam(lp))
            PaintFrame(*dc);
        return 0;
    case WM_NCLBUTTONDOWN: {
        Point p = PointFromLParam(lp);
        // The picture check sends the press to the base class when the skin has no pressed image,
        // and keeps the pointer used below from being null.
        if (CloseButtonRect(closeImage(true)).containsInclusive(p) &&
            SkinImageOf(closeImage(true))) {
            const CDIB* dn = SkinImageOf(closeImage(true));
            WindowDC dc(this);
            dn->Draw(dc, windowRect().width() - frameWidth() - dn->Width(), frameWidth());
            // With the capture, the following move and release arrive as client mouse messages
            // although the press was a non-client one.
            setCapture();
            closePressed_ = 1;
            return 0;
        }
        return Dialog::onMessage(msg, wp, lp);
    }
    case WM_MOUSEMOVE:
        if (closePressed_) {
            // Client coordinates are converted because the button's rectangle is in screen
            // coordinates. Leaving the button cancels the press for good: coming back with the
            // mouse still down does not press it again.
            Point s = clientToScreen(PointFromLParam(lp));
            if (!CloseButtonRect(closeImage(false)).containsInclusive(s)) {
                releaseCapture();
                if (const CDIB* up = SkinImageOf(closeImage(false))) {
                    WindowDC dc(this);
                    up->Draw(dc, windowRect().width() - frameWidth() - up->Width(), frameWidth());
                }
                closePressed_ = 0;
            }
            return 0;
        }
        return Dialog::onMessage(msg, wp, lp);
    case WM_LBUTTONUP: {
        LResult r = Dialog::onMessage(msg, wp, lp);
        // Leaving the button clears the flag, so a flag still set here means the release belongs
        // to a press that was not cancelled. Capture and flag are reset before WM_CLOSE, since
        // closing may end the dialog.
        if (closePressed_) {
            releaseCapture();
            closePressed_ = 0;
            sendMessage(WM_CLOSE, 0, 0);
        }
        return r;
    }
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

// The colours are saved before the body overwrites them. As they are shared, bars that paint with
// the panel colour use the dark one too while this object exists, so nested dialogs must be
// destroyed in reverse order to restore them properly.
CBackgroundDlg::CBackgroundDlg(int templateId, Window* parent)
    : CPaintedDlg(templateId, parent), savedPanelColor_(PanelColorRef()),
      savedArrangeColor_(ArrangeColorRef()) {
    PanelColorRef() = kDark;
    ArrangeColorRef() = kLight;
}

CBackgroundDlg::~CBackgroundDlg() {
    PanelColorRef() = savedPanelColor_;
    ArrangeColorRef() = savedArrangeColor_;
}

LResult CBackgroundDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp))
            dc->fillRect(clientRect(), kDark);
        return 1;
    case WM_CTLCOLOR: {
        auto* c = reinterpret_cast<CtlColor*>(lp);
        // Edit fields and list boxes get the light background, other controls the dark one.
        bool light = c->kind == CTLCOLOR_EDIT || c->kind == CTLCOLOR_LISTBOX;
        c->textColor = Rgb(0, 0, 0);
        c->bkColor = light ? kLight : kDark;
        c->brush = c->bkColor;
        c->brushSet = true;
        return 1;
    }
    default:
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
}

// Turns a template button into a skinned one that keeps its caption; an id the dialog lacks does
// nothing. The rectangle is read before subclassing and applied after Setup, so the button ends at
// its template position. A wide button is forced to its bitmap's 100 by 18, a narrow one keeps the
// template's size.
void SkinDialogButton(platform::Dialog& dlg, CRepeatButton& button, int id, bool wide) {
    if (!dlg.getItem(id))
        return;
    platform::Rect r = dlg.getItem(id)->windowRect();
    dlg.subclassItem(id, button);
    ButtonSetup s;
    s.id = id;
    s.upBitmap = wide ? "bitmaps\\KXBtn_100_18_u.bmp" : "bitmaps\\KXBtn_75_18_u.bmp";
    s.downBitmap = wide ? "bitmaps\\KXBtn_100_18_d.bmp" : "bitmaps\\KXBtn_75_18_d.bmp";
    s.style = RB_CAPTION_FROM_ITEM;
    s.captionColor = platform::Rgb(255, 255, 255);
    s.pressedCaptionColor = platform::Rgb(255, 255, 255);
    button.Setup(s);
    if (wide) {
        r.right = r.left + 100;
        r.bottom = r.top + 18;
    }
    button.moveWindow(r);
}
