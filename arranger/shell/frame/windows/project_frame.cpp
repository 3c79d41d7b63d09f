/*
 * Builds, paints and runs the child window that holds one project's arrangement view. Create makes
 * the frame, then the view inside it, and enters the frame in the project area last. onMessage
 * offers each message to the caption routing first and handles the rest itself or through the base
 * class. A press on a caption button sets one pressed flag and captures the mouse; moves shift
 * that flag between the buttons, and the release carries out the action of the flag still set.
 * Closing goes through the document template, and dispose takes the window down at once but
 * deletes the object later.
 */
#include "arranger/shell/frame/windows/project_frame.h"

#include <algorithm>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/shell/frame/windows/caption_messages.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_view.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/windows/application.h"

using namespace platform;

namespace {
// Counted from the right end of the caption. The values index the image table in DrawButton, and
// PressedButton reports them plus one, with 0 for none.
enum Slot { kClose = 0, kMax = 1, kMin = 2 };

// Falls back to 24 pixels when the metrics hold no caption height.
int CaptionHeight() {
    return Metrics().cyCaption ? Metrics().cyCaption : 24;
}

// The caption buttons all have the size of CloseDnOther.
Size ButtonSize() {
    // Drawing a pressed button and finding the one under the mouse both use this size. Without the
    // skin image they still agree on 16 by 16.
    const CDIB* b = SkinNamed("CloseDnOther");
    return b ? Size{b->Width(), b->Height()} : Size{16, 16};
}
} // namespace

// Keeps the references only; there is no window until Create has succeeded.
CQavMDIChildWnd::CQavMDIChildWnd(Document& document, DocumentTemplate& owner, MdiArea& area)
    : document_(document), owner_(owner), area_(area) {}

// The frame leaves the area first, so that the area keeps no pointer to it. The view goes before
// the window it is a child of, and the painter lets go of the window last. After dispose the area
// step is skipped, since inArea_ is already false.
CQavMDIChildWnd::~CQavMDIChildWnd() {
    if (inArea_)
        area_.removeChild(this);
    view_.reset();
    if (exists())
        destroy();
    painter_.HookWindow(nullptr);
}

bool CQavMDIChildWnd::Create(int resourceId) {
    Rect c = area_.clientRect();
    // Half the area in each direction, but not below 360 by 270: an area of 1000 by 500 gives a
    // frame of 500 by 270.
    Rect r = Rect::fromSize(0, 0, std::max(360, c.width() / 2), std::max(270, c.height() / 2));
    if (!create(document_.title(), WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, r,
                &area_, resourceId))
        return false;
    // The view needs the frame's window as its parent, so it comes second. If it fails, inArea_ is
    // still false and the destructor leaves the area alone.
    view_ = std::make_unique<CQav4View>(document_);
    Rect client = clientRect();
    if (!view_->create("", WS_CHILD | WS_VISIBLE, client, this, 0xE900))
        return false;
    LayoutView();
    area_.addChild(this);
    inArea_ = true;
    return true;
}

void CQavMDIChildWnd::LayoutView() {
    // A size message can come while the frame is being created, before there is a view to place.
    if (!view_ || !view_->exists())
        return;
    // The view lies inside a two-pixel edge that the view's backdrop paints
    // with the border strips.
    Rect c = clientRect();
    // Two pixels on either side take four from each dimension: a client area of 300 by 200 gives a
    // view of 296 by 196. The clamp keeps very small frames from asking for a negative size.
    view_->moveWindow(2, 2, std::max(0, c.width() - 4), std::max(0, c.height() - 4));
}

void CQavMDIChildWnd::postClose() {
    // Closing destroys this object: leave the current message first.
    PostToGuiThread([this] { owner_.requestClose(&document_); });
}

// Makes the request within the caller's own call, where postClose leaves it to a later turn of the
// GUI thread.
void CQavMDIChildWnd::closeNow() {
    owner_.requestClose(&document_);
}

void CQavMDIChildWnd::dispose() {
    // The document is deleted already; the view must not reach it.
    if (view_)
        view_->DocumentClosed();
    // The window leaves the project area now; the object goes once the
    // current message is done, as the close may come from its own handler.
    if (inArea_)
        area_.removeChild(this);
    // Keeps the destructor from removing the frame from the area a second time.
    inArea_ = false;
    if (exists())
        destroy();
    // The frame deletes itself, so it must come from the heap and no smart pointer may still own
    // it at this point.
    PostToGuiThread([this] { delete this; });
}

void CQavMDIChildWnd::activate() {
    area_.activate(this);
    if (view_ && view_->exists())
        view_->setFocus();
}

void CQavMDIChildWnd::show(FrameShow how) {
    if (how == FrameShow::Minimised)
        area_.minimize(this);
    else {
        showWindow(SW_SHOW);
        area_.activate(this);
        // A new window is the active one before its project is bound.
        ShowTempoIfActive();
    }
}

// Does nothing while the view has no project yet, as with a window shown before its project is
// bound to it.
void CQavMDIChildWnd::ShowTempoIfActive() {
    // The transport bar follows the active project window also where no
    // window system gives its view the focus.
    if (area_.active() == this && view_)
        if (ProjektInfo* p = view_->Projekt())
            UpdateTempoDisplay(p);
}

void CQavMDIChildWnd::raise() {
    if (widget())
        widget()->raise();
}

// The view is asked first, then the document, then the frame. The first one that handles the id
// ends the search, so the order decides who wins when two know the same command.
bool CQavMDIChildWnd::routeCommand(int id) {
    return (view_ && view_->onCommand(id)) || document_.onCommand(id) || onCommand(id);
}

bool CQavMDIChildWnd::routeUpdateCommandUI(CmdUI& ui) {
    return (view_ && view_->onUpdateCommandUI(ui.id(), ui)) ||
           document_.onUpdateCommandUI(ui.id(), ui) || onUpdateCommandUI(ui.id(), ui);
}

// The cast is unchecked: the document of this frame has to be a CQav4Doc.
bool CQavMDIChildWnd::RouteHasHandler(int id) const {
    return (view_ && view_->HandlesCommand(id)) ||
           static_cast<const CQav4Doc&>(document_).HandlesCommand(id);
}

int CQavMDIChildWnd::PressedButton() const {
    return closePressed_ ? 1 : maxPressed_ ? 2 : minPressed_ ? 3 : 0;
}

void CQavMDIChildWnd::OnNcPaint(Canvas& dc) {
    const Rect w = windowRect();
    const int W = w.width(), H = w.height();
    const int FW = frameWidth_, CH = CaptionHeight();
    // The last four rows of the title image make the top edge and the 19 rows above them the
    // caption's ends. With an image 23 rows high, rows 19 to 22 go to the edge and rows 0 to 18 to
    // the caption. OnCaptionPaint fills the stretch between the ends from the same 19 rows.
    if (const CDIB* t = SkinNamed("arrangerTitle")) {
        const int TW = t->Width(), TH = t->Height();
        DrawDibTopDown(t, dc, 0, 0, W, FW, 0, TH - 4, TW, 4);
        DrawDibTopDown(t, dc, 0, FW, FW, CH, 0, TH - 23, 4, 19);
        DrawDibTopDown(t, dc, W - FW, FW, FW, CH, TW - 4, TH - 23, 4, 19);
    }
    if (const CDIB* b = SkinNamed("ArrangerBorderB"))
        DrawDibTopDown(b, dc, FW, H - FW, W - 2 * FW, FW, 0, 0, b->Width(), 4);
    if (const CDIB* l = SkinNamed("ArrangerBorderL"))
        DrawDibTopDown(l, dc, 0, FW + CH, FW, H - FW, 0, 0, 4, l->Height());
    if (const CDIB* r = SkinNamed("ArrangerBorderR"))
        DrawDibTopDown(r, dc, W - FW, FW + CH, FW, H - FW, r->Width() - 4, 0, 4, r->Height());
}

LResult CQavMDIChildWnd::OnCaptionPaint(WParam active, LParam lp) {
    // The menu bar's window buttons follow the state of the frame whose caption is being painted.
    if (MenuBar) {
        if (isZoomed())
            MenuBar->ShowWindowButtons();
        else
            MenuBar->HideWindowButtons();
    }
    // Without paint data the message only drops the cached fonts; the next paint builds them
    // again.
    if (!lp) {
        captionFont_.reset();
        titleFont_.reset();
        return 0;
    }
    // Refreshed at each caption paint; the border strips, the button drawing and the hit tests all
    // work with the stored value.
    frameWidth_ = Metrics().cxFrame ? Metrics().cxFrame : 4;
    auto* info = reinterpret_cast<CaptionPaintInfo*>(lp);
    Canvas& dc = *info->dc;
    const int w = info->cx, h = info->cy;
    if (const CDIB* t = SkinNamed("arrangerTitle"))
        DrawDibTopDown(t, dc, 0, 0, w, h, 4, t->Height() - 23, t->Width() - 4, 19);
    // Places the buttons from the right with a two-pixel gap left of the close button. With a
    // caption 300 wide and buttons of 16, close starts at 284, maximise at 266 and minimise at
    // 250.
    const CDIB* close = SkinNamed("CloseUpOther");
    const int bw = close ? close->Width() : 0;
    if (close)
        close->Draw(dc, w - bw, 0);
    if (const CDIB* mx = SkinNamed(isZoomed() ? "CascUpOther" : "MaxUpOther"))
        mx->Draw(dc, w - 2 * bw - 2, 0);
    if (const CDIB* mn = SkinNamed(isIconic() ? "CascUpOther" : "MinUpOther"))
        mn->Draw(dc, w - 3 * bw - 2, 0);
    if (!captionFont_) {
        captionFont_ = std::make_unique<Font>(LogFontFromPoints("MS Sans Serif", 80, 700));
        LogFont title = LogFontFromPoints("Arial", 120);
        // The title font takes over the caption font's height, replacing the one worked out from
        // its own point size.
        title.height = captionFont_->description().height;
        titleFont_ = std::make_unique<Font>(title);
    }
    const ScopedFont font(dc, titleFont_.get());
    dc.setTextColor(active ? Rgb(228, 228, 228) : Rgb(176, 176, 176));
    dc.setBkMode(TRANSPARENT);
    const std::string title = document_.title();
    // The right 60 pixels are kept for the buttons; a longer title is cut with an ellipsis.
    Rect tr{5, 0, w - 60, h};
    dc.drawText(title, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // Fills the space between title and buttons. A title 100 wide in a caption of 300 gives x =
    // 108 and a strip of 132 up to 240. A title that reaches the buttons leaves no space, and the
    // test keeps the width from going negative.
    const int x = 5 + dc.textExtent(title).cx + 3;
    if (const CDIB* fg = SkinNamed("TitleForeGroundOther"); fg && x < w - 60)
        DrawDibTopDown(fg, dc, x, 0, w - 60 - x, h - 2, 0, fg->Height() - 21, fg->Width() - 4, 17);
    return 0;
}

// Slot 0 close, 1 maximise or restore, 2 minimise or restore; pressed or up.
void CQavMDIChildWnd::DrawButton(int slot, int pressed) {
    // Built anew on each call because the names depend on the window's state: a maximised or
    // minimised frame shows the restore image in that button's place.
    const char* names[3][2] = {
        {"CloseUpOther", "CloseDnOther"},
        {isZoomed() ? "CascUpOther" : "MaxUpOther", isZoomed() ? "CascDnOther" : "MaxDnOther"},
        {isIconic() ? "CascUpOther" : "MinUpOther", isIconic() ? "CascDnOther" : "MinDnOther"}};
    const CDIB* image = SkinNamed(names[slot][pressed ? 1 : 0]);
    if (image == nullptr || !exists())
        return;
    // The offsets of OnCaptionPaint in window coordinates, which include the frame edge. In a
    // window 308 wide with an edge of 4 and buttons of 16, close is at 288, maximise at 270 and
    // minimise at 254.
    const int W = windowRect().width(), FW = frameWidth_, BW = ButtonSize().cx;
    const int x = slot == kClose ? W - FW - BW
                  : slot == kMax ? W - 2 * BW - FW - 2
                                 : W - 3 * BW - FW - 2;
    // The buttons lie outside the client area, so a context for the whole window is needed.
    WindowDC dc(this);
    image->Draw(dc, x, FW);
}

void CQavMDIChildWnd::DrawButtonsUp() {
    for (int slot = 0; slot < 3; ++slot)
        DrawButton(slot, 0);
}

void CQavMDIChildWnd::OnNcLButtonDown(int hit, Point screen) {
    setFocus();
    const Rect s = screenRect();
    const int FW = frameWidth_;
    const Size b = ButtonSize();
    const int x = screen.x, y = screen.y;
    // The point comes in screen coordinates and is compared with the screen rectangle. Both ends
    // of each range count, so the pixel shared by maximise and minimise goes to maximise, which is
    // tested first.
    const bool row = s.top + FW <= y && y <= s.top + FW + b.cy;
    int* flag = nullptr;
    int slot = 0;
    if (row && s.right - FW - b.cx <= x && x <= s.right - FW) {
        flag = &closePressed_;
        slot = kClose;
    } else if (row && s.right - 2 * b.cx - FW - 2 <= x && x <= s.right - FW - b.cx - 2) {
        flag = &maxPressed_;
        slot = kMax;
    } else if (row && s.right - 3 * b.cx - FW - 2 <= x && x <= s.right - 2 * b.cx - FW - 2) {
        flag = &minPressed_;
        slot = kMin;
    }
    // Off the buttons the base class gets the press, so that the frame can still be handled by its
    // caption and edges.
    if (flag == nullptr) {
        area_.activate(this);
        Window::onMessage(WM_NCLBUTTONDOWN, static_cast<WParam>(hit), LParamFromPoint(screen));
        return;
    }
    area_.activate(this);
    closePressed_ = maxPressed_ = minPressed_ = 0;
    *flag = 1;
    DrawButton(slot, 1);
    // Until the release, this flag makes onMessage send moves and the button-up to the button
    // code. The capture brings them here even when the mouse is outside the window.
    buttonPressed_ = 1;
    setCapture();
}

void CQavMDIChildWnd::OnMouseMove(Point screen) {
    const Rect s = screenRect();
    const int FW = frameWidth_;
    const Size b = ButtonSize();
    const int x = screen.x, y = screen.y;
    const bool inRow = s.top + FW <= y && y <= s.top + FW + b.cy &&
                       s.right - 3 * b.cx - FW - 2 <= x && x <= s.right - FW;
    if (!inRow) {
        // Leaving the row lifts the button but keeps the capture and buttonPressed_. Coming back
        // presses a button again, and a release outside does nothing.
        if (closePressed_ || maxPressed_ || minPressed_) {
            closePressed_ = maxPressed_ = minPressed_ = 0;
            DrawButtonsUp();
        }
        return;
    }
    struct Hit {
        int* flag;
        int slot;
        bool over;
    } hits[3] = {
        {&maxPressed_, kMax, s.right - 2 * b.cx - FW - 2 <= x && x <= s.right - FW - b.cx - 2},
        {&minPressed_, kMin, s.right - 3 * b.cx - FW - 2 <= x && x <= s.right - 2 * b.cx - FW - 2},
        {&closePressed_, kClose, s.right - FW - b.cx <= x && x <= s.right - FW},
    };
    for (const Hit& h : hits) {
        // A button that is already down is skipped, which spares a redraw on each small move.
        if (!h.over || *h.flag)
            continue;
        closePressed_ = maxPressed_ = minPressed_ = 0;
        *h.flag = 1;
        DrawButtonsUp();
        DrawButton(h.slot, 1);
        return;
    }
}

// Capture and flags are cleared and the button is drawn up before the action starts, since the
// action can change the window's state and with it the button images.
void CQavMDIChildWnd::OnLButtonUp() {
    releaseCapture();
    buttonPressed_ = 0;
    if (closePressed_) {
        closePressed_ = 0;
        DrawButton(kClose, 0);
        postClose();
    } else if (maxPressed_) {
        maxPressed_ = 0;
        DrawButton(kMax, 0);
        if (isZoomed())
            Restore();
        else
            Maximise();
    } else if (minPressed_) {
        minPressed_ = 0;
        DrawButton(kMin, 0);
        if (isIconic())
            Restore();
        else
            Minimise();
    }
}

// A minimised frame is restored; in other states a double click on the caption maximises.
void CQavMDIChildWnd::OnNcLButtonDblClk(int hit) {
    if (hit != HTCAPTION)
        return;
    if (isIconic())
        Restore();
    else
        Maximise();
}

LResult CQavMDIChildWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (const auto caption = RouteCaptionMessage(*this, msg, wp, lp))
        return *caption;
    switch (msg) {
    case WM_CREATE:
        // The base class goes first, and its -1 is passed on to stop the creation before the
        // painter is installed.
        if (Window::onMessage(msg, wp, lp) == -1)
            return -1;
        painter_.Install(this, WM_CAPTION_PAINT);
        return 0;
    // Answered here without the base class, so the window stays until the document template has
    // dealt with the request.
    case WM_CLOSE:
        postClose();
        return 0;
    case WM_ACTIVATE:
        if (wp != 0)
            ShowTempoIfActive();
        return Window::onMessage(msg, wp, lp);
    case WM_SETFOCUS:
        // The frame hands the focus on to its view, which takes the keys.
        if (view_ && view_->exists())
            view_->setFocus();
        return 0;
    case WM_MOUSEMOVE:
        if (!buttonPressed_)
            return Window::onMessage(msg, wp, lp);
        // While captured, the mouse position comes relative to the client area, but the button
        // ranges are in screen coordinates.
        OnMouseMove(clientToScreen(PointFromLParam(lp)));
        return 0;
    case WM_LBUTTONUP:
        if (!buttonPressed_)
            return Window::onMessage(msg, wp, lp);
        OnLButtonUp();
        return 0;
    case WM_LBUTTONDOWN:
        area_.activate(this);
        return Window::onMessage(msg, wp, lp);
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MinMaxInfo*>(lp);
        // The same lower limit as Create uses for a new frame.
        mmi->minTrackSize = {360, 270};
        return 0;
    }
    case WM_SIZE: {
        LResult result = Window::onMessage(msg, wp, lp);
        LayoutView();
        return result;
    }
    case WM_SHOWWINDOW: {
        LResult result = Window::onMessage(msg, wp, lp);
        // Hidden on showing and on hiding alike; the next caption paint brings them back if the
        // frame is maximised.
        if (MenuBar)
            MenuBar->HideWindowButtons();
        return result;
    }
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

std::unique_ptr<FrameWindow>
CProjectFrameFactory::createFrame(Document& document, DocumentTemplate& owner, int resourceId) {
    auto frame = std::make_unique<CQavMDIChildWnd>(document, owner, area_);
    // An arrangement's window is loaded with the arrangement frame's id.
    if (GlobalNewProjekt && GlobalNewProjekt->np_Kind == KIND_ARRANGEMENT)
        resourceId = 148;
    // On failure the unique_ptr deletes the half-made frame, and the caller gets null.
    if (!frame->Create(resourceId))
        return nullptr;
    return frame;
}

// A project without a frame, or with one of another class, is left alone. The document takes the
// title in any case, the window only when its text differs.
void SetProjectWindowTitle(ProjektInfo* projekt, const char* title) {
    auto* frame = projekt ? dynamic_cast<CQavMDIChildWnd*>(projekt->pi_FrameWnd) : nullptr;
    if (frame == nullptr)
        return;
    frame->document().setTitle(title);
    if (frame->exists() && frame->text() != title)
        frame->setText(title);
}

// Caption and client area are both marked for redrawing, because the button images change with the
// window's state. Restore and Minimise do the same.
void CQavMDIChildWnd::Maximise() {
    area_.maximize(this);
    painter_.Invalidate();
    invalidate();
}

void CQavMDIChildWnd::Restore() {
    area_.restore(this);
    painter_.Invalidate();
    invalidate();
}

void CQavMDIChildWnd::Minimise() {
    area_.minimize(this);
    painter_.Invalidate();
    invalidate();
}
