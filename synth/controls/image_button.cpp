/*
 * Draws a button as one slice of a picture strip and turns mouse messages into hover, press and
 * click callbacks. SetImageIndex cuts the slice for a state into shown_, and painting just copies
 * shown_ to the window. Going inside takes the mouse capture, so moves beyond the client area
 * still arrive and leaving can be noticed. While the button is held down, leaving waits for the
 * release.
 */
#include "synth/controls/image_button.h"

namespace ravlin {

using namespace platform;

ImageList MakeImageList(const Image& picture, int width) {
    ImageList list;
    list.picture = OpaqueCopy(picture);
    list.width = width;
    list.height = picture.height();
    return list;
}

bool TImageButton::Create(Window* parent, const Rect& rect, int id) {
    Rect r = rect;
    // Images set before creation decide the size, and rect then gives just the top-left corner.
    if (images_.width > 0) {
        r = Rect::fromSize(rect.left, rect.top, images_.width, images_.height);
    }
    if (!create({}, WS_CHILD | WS_VISIBLE, r, parent, id)) {
        return false;
    }
    // The reset keeps SetImageIndex from returning early on an unchanged index, so the slice is
    // cut afresh.
    imageIndex_ = -2;
    SetImageIndex(StandardIndex);
    return true;
}

void TImageButton::SetImages(const ImageList& list) {
    if (list.picture.cacheKey() == images_.picture.cacheKey() && list.width == images_.width) {
        return;
    }
    images_ = list;
    if (exists()) {
        const Rect r = windowRect();
        moveWindow(r.left, r.top, list.width, list.height);
    }
    imageIndex_ = -2;
    SetImageIndex(-1);
}

void TImageButton::SetImageIndex(int index) {
    if (!enabled_) {
        index = DisabledIndex;
    }
    if (index == imageIndex_) {
        return;
    }
    imageIndex_ = index;
    // With 39-pixel images, index 1 copies the columns from 39 to 77.
    if (!images_.picture.isNull() && index != -1 && index >= 0 && index < images_.Count()) {
        shown_ = images_.picture.copy(index * images_.width, 0, images_.width, images_.height);
    } else {
        shown_ = Image();
    }
    if (exists()) {
        invalidate(false);
    }
}

void TImageButton::SetEnabled(bool on) {
    enabled_ = on;
    imageIndex_ = -2;
    SetImageIndex(on ? StandardIndex : DisabledIndex);
}

void TImageButton::Enter() {
    inside_ = true;
    setCapture();
    SetImageIndex(MouseOverIndex);
    if (OnMouseEnter) {
        OnMouseEnter();
    }
}

void TImageButton::Leave() {
    inside_ = false;
    // Another window may hold the capture by now, and its capture must stay.
    if (capture() == this) {
        releaseCapture();
    }
    SetImageIndex(StandardIndex);
    if (OnMouseLeave) {
        OnMouseLeave();
    }
}

LResult TImageButton::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    const Point at = PointFromLParam(lparam);
    const uint32_t keys = static_cast<uint32_t>(wparam);
    switch (msg) {
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lparam); dc != nullptr && !shown_.isNull()) {
            dc->bitBlt(0, 0, shown_.width(), shown_.height(), shown_, 0, 0);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE: {
        // A move to the outside during a press changes nothing here; the release deals with the
        // leaving.
        const bool over = clientRect().contains(at);
        if (over && !inside_) {
            Enter();
        } else if (!over && inside_ && !pressed_) {
            Leave();
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        pressed_ = true;
        if (OnMouseDown) {
            OnMouseDown(keys, at);
        } else {
            SetImageIndex(MouseDownIndex);
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const bool wasPressed = pressed_;
        pressed_ = false;
        SetImageIndex(MouseOverIndex);
        if (OnMouseUp) {
            OnMouseUp(keys, at);
        }
        // The OnMouseUp handler may have destroyed the window, so the client rectangle is read
        // after this check.
        if (!exists()) {
            return 0;
        }
        const bool over = clientRect().contains(at);
        // A press that began elsewhere or a release outside is no click.
        if (msg == WM_LBUTTONUP && wasPressed && over && OnClick) {
            OnClick();
        }
        // This is the leaving put off during the press; OnClick may have destroyed the window too.
        if (exists() && !over && inside_) {
            Leave();
        }
        return 0;
    }
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

} // namespace ravlin
