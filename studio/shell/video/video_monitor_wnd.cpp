/*
 * Runs the skinned video monitor, a dialog cut to a polygon that shows a video picture and steps
 * through the preset sequence. Create stores the links, then onInitDialog sizes the window to the
 * background picture and places its controls. The position is read through pointers in the links,
 * and Exit and DestroyMonitor write it back, so the monitor can reopen where it was. Exit only
 * hides the window, while DestroyMonitor ends it; both call links_.hidden under gVideoListLock.
 * Drops go on to the parent and keys to the key target.
 */
#include "studio/shell/video/video_monitor_wnd.h"

#include "libs/dib/dib.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/cursor.h"
#include "resources/studio/resource.h"
#include "studio/engine/effects/visual_preset_effects.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/video/video_slots.h"
#include "studio/skin/key_forward.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"

#include <mutex>

namespace studio {

using namespace platform;

namespace {

constexpr char kSection[] = "VIDEOMONITOR";
// Items of the dialog that onInitDialog hides if they exist. IDC_MONITOR_VIDEO1 also names the
// target of a drop in onMessage, hidden or not.
constexpr int kHiddenItems[] = {IDC_MONITOR_VIDEO1, IDC_MONITOR_VIDEO2, IDC_MONITOR_VIDEO3,
                                IDC_MONITOR_VIDEO4, IDC_MONITOR_INFO_BUTTON};
constexpr int kPresetFontHeight = 14;
// The skin's own frame: the picture's 3-pixel border.
constexpr int kSkinFrame = 3;

bool HasPicture(const CDIB* dib) {
    return dib && dib->HasPicture();
}

} // namespace

const std::vector<Point>& CVideoMonitorWnd::Shape() {
    // Window coordinates: a body 399 wide and 282 high, with a lower part from x 20 to 382 that
    // reaches down to 309.
    static const std::vector<Point> shape = {{0, 0},     {0, 282},   {20, 282},  {20, 309},
                                             {382, 309}, {382, 282}, {399, 282}, {399, 0}};
    return shape;
}

CVideoMonitorWnd::CVideoMonitorWnd(Window* parent)
    : Dialog(IDD_VIDEO_MONITOR, parent), parent_(parent) {}

CVideoMonitorWnd::~CVideoMonitorWnd() {
    // Ends the window without storing its position or calling links_.hidden; DestroyMonitor does
    // both and has to be called before if they are wanted.
    if (exists())
        destroy();
}

bool CVideoMonitorWnd::Create(const VideoMonitorLinks& links) {
    links_ = links;
    // Without a picture the size stays as it was, and onInitDialog falls back to the dialog's own
    // size where it is not above 0.
    if (HasPicture(links_.background)) {
        width_ = links_.background->Width();
        height_ = links_.background->Height();
    }
    return createModeless();
}

bool CVideoMonitorWnd::onInitDialog() {
    dragging_ = false;
    const CDIB* bg = links_.background;
    if (!HasPicture(bg)) {
        MessageBoxId(IDS_MONITOR_NO_BACKGROUND);
        bg = nullptr;
    }
    if (width_ > 0 && height_ > 0)
        setWindowRegion(Shape(), true);
    const int left = links_.left ? *links_.left : 0, top = links_.top ? *links_.top : 0;
    const Rect outer = windowRect();
    moveWindow(Rect::fromSize(left, top, width_ > 0 ? width_ : outer.width(),
                              height_ > 0 ? height_ : outer.height()),
               true);
    rect_ = windowRect();

    const struct {
        const char* key;
        int id;
        CSkinButton* button;
    } buttons[] = {{"Zoom", IDC_MONITOR_ZOOM, &zoom_},
                   {"Exit", IDC_MONITOR_EXIT, &exit_},
                   {"PresetUp", IDC_MONITOR_PRESET_UP, &presetUp_},
                   {"PresetDown", IDC_MONITOR_PRESET_DOWN, &presetDown_}};
    for (const auto& b : buttons) {
        Rect r;
        ReadSkinRect(kSection, b.key, &r);
        if (!subclassItem(b.id, *b.button))
            (void)b.button->create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {}, this, b.id);
        b.button->MoveToSkinRect(r, false, false);
        b.button->Setup(b.id, bg, links_.pressed, "", 0, nullptr, nullptr, nullptr, r);
    }
    Rect colour, r;
    ReadSkinRect(kSection, "PresetInfoColor", &colour);
    ReadSkinRect(kSection, "PresetInfo", &r);
    if (!subclassItem(IDC_MONITOR_PRESET_INFO, presetText_))
        (void)presetText_.create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {}, this,
                                 IDC_MONITOR_PRESET_INFO);
    presetText_.MoveToSkinRect(r, false, false);
    presetText_.Setup(IDC_MONITOR_PRESET_INFO, "", kPresetFontHeight, SkinRectColor(colour),
                      SKT_WINDOW_TEXT, bg, r);
    for (int id : kHiddenItems)
        if (Window* w = getItem(id))
            w->showWindow(SW_HIDE);

    if (!subclassItem(IDC_MONITOR_VIDEO, video_))
        (void)video_.create("", WS_CHILD | WS_VISIBLE, {}, this, IDC_MONITOR_VIDEO);
    // The picture's place is fixed at 320 by 240 pixels and, unlike the buttons, not read from the
    // skin.
    video_.moveWindow(Rect::fromSize(36, 19, 320, 240));
    video_.Attach(this, 1, nullptr);
    video_.keyTarget = links_.keyTarget;
    video_.emptyHint = LoadResString(IDS_VIDEO_MONITOR_HINT);
    const CursorPicture cursor = LoadResourceCursor(646);
    if (!cursor.isNull())
        SetWindowCursor(&video_, cursor);
    ShowPresetText();
    return false;
}

void CVideoMonitorWnd::ShowPresetText() {
    if (CPresetSequenceEffect* sequence = GetPresetSequence())
        presetText_.SetText(sequence->GetDisplayText());
}

void CVideoMonitorWnd::NextEffect() {
    if (CPresetSequenceEffect* sequence = GetPresetSequence()) {
        sequence->RequestNext();
        ShowPresetText();
    }
}

void CVideoMonitorWnd::PreviousEffect() {
    if (CPresetSequenceEffect* sequence = GetPresetSequence()) {
        sequence->RequestPrevious();
        ShowPresetText();
    }
}

void CVideoMonitorWnd::StorePosition() {
    rect_ = windowRect();
    if (links_.left)
        *links_.left = rect_.left;
    if (links_.top)
        *links_.top = rect_.top;
}

void CVideoMonitorWnd::Exit() {
    {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        // Runs under the lock and before the window is hidden; the mutex is recursive, so the
        // callback may take it again on this thread.
        if (links_.hidden)
            links_.hidden();
        showWindow(SW_HIDE);
    }
    StorePosition();
}

void CVideoMonitorWnd::DestroyMonitor() {
    // A second close finds no window and returns without calling links_.hidden again.
    if (!exists())
        return;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    if (links_.hidden)
        links_.hidden();
    // Has to come before destroy, since the rectangle is read from the living window.
    StorePosition();
    destroy();
}

// The frame shows the picture's own border where it lies, so that the
// client's part of the picture joins it without a seam.
void CVideoMonitorWnd::PaintFrame(Canvas& dc) const {
    const CDIB* bg = links_.background;
    if (!HasPicture(bg))
        return;
    const Rect m = nonClientMargins();
    const int W = windowRect().width(), H = windowRect().height();
    const int h = bg->Height();
    // Source rectangles from the picture's top; the bitmap counts its rows
    // from the bottom.
    auto strip = [&](int x, int y, int cw, int ch) {
        // h - y - ch turns a distance from the top into one from the bottom: with picture and
        // window 309 high, a top strip of 3 rows starts at row 306 and the bottom one at 309 - 306
        // - 3 = 0.
        if (cw > 0 && ch > 0)
            bg->Draw(dc, x, y, cw, ch, x, h - y - ch, cw, ch);
    };
    strip(0, 0, W, m.top);
    strip(0, H - m.bottom, W, m.bottom);
    strip(0, m.top, m.left, H - m.top - m.bottom);
    strip(W - m.right, m.top, m.right, H - m.top - m.bottom);
}

LResult CVideoMonitorWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // A list's drag over the monitor or its picture (which hands it up) aims
    // at the first video pad, slot 16.
    if (msg == QueryDropMessage())
        return parent_ ? parent_->sendMessage(WM_SKIN_QUERY_DROP, IDC_MONITOR_VIDEO1, lp) : 0;
    if (msg == DoDropMessage()) {
        // The parent's answer is dropped: a drop counts as handled even without a parent.
        if (parent_)
            parent_->sendMessage(WM_SKIN_DO_DROP, IDC_MONITOR_VIDEO1, lp);
        return 1;
    }
    switch (msg) {
    case WM_SKIN_QUERY_DROP:
    case WM_SKIN_DO_DROP:
        return parent_ ? parent_->sendMessage(msg, wp, lp) : 0;
    case WM_ERASEBKGND:
        if (const CDIB* bg = links_.background; HasPicture(bg)) {
            const Rect c = clientRect();
            // The client begins 3 pixels inside the picture, so its origin shows the pixel at (3,
            // 3). Counted from the bottom, 3 also fits the rows as long as the client is 6 rows
            // shorter than the picture: 303 of 309 rows are rows 3 to 305.
            bg->Draw(*CanvasFromParam(wp), 0, 0, c.width(), c.height(), kSkinFrame, kSkinFrame,
                     c.width(), c.height());
        }
        return 0;
    case WM_NCPAINT:
        PaintFrame(*CanvasFromParam(lp));
        return 0;
    case WM_LBUTTONDOWN:
        // The capture keeps the move messages coming when the pointer leaves the window during a
        // fast drag.
        setCapture();
        dragStart_ = PointFromLParam(lp);
        dragging_ = true;
        return 0;
    case WM_MOUSEMOVE:
        if (!dragging_)
            return Dialog::onMessage(msg, wp, lp);
        {
            const Point at = PointFromLParam(lp);
            // The offset is in client coordinates and dragStart_ stays: from (50, 20) to (53, 20)
            // the window moves 3 to the right, which puts the pointer back at (50, 20) in the
            // client.
            moveWindow(windowRect().offset(at.x - dragStart_.x, at.y - dragStart_.y), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (!dragging_)
            return Dialog::onMessage(msg, wp, lp);
        releaseCapture();
        dragging_ = false;
        return 0;
    case WM_CLOSE:
        DestroyMonitor();
        return 0;
    case WM_KEYDOWN:
        ForwardKeyDown(wp, lp, links_.keyTarget);
        return 0;
    case WM_KEYUP:
        ForwardKeyUp(wp, lp, links_.keyTarget);
        return 0;
    case WM_COMMAND:
        if (HiWord(static_cast<uint32_t>(wp)) != SKN_CLICKED)
            return 0;
        switch (LoWord(static_cast<uint32_t>(wp))) {
        case IDC_MONITOR_EXIT:
            Exit();
            break;
        case IDC_MONITOR_PRESET_UP:
            NextEffect();
            break;
        case IDC_MONITOR_PRESET_DOWN:
            PreviousEffect();
            break;
        default:
            // "zoom" does nothing.
            break;
        }
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

} // namespace studio
