/*
 * Shows frames pulled from a callback, stretched to the client area without keeping their
 * proportions. Opening, switching following on or off, and timer ticks lead to refresh, which
 * copies a frame into a kept image and requests a repaint. Painting draws from that image alone,
 * black until a first frame arrives. Following needs an existing window, so open comes first.
 */
#include "platform/ui/controls/movie_window.h"

#include <cstring>

#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/canvas.h"

namespace platform {

namespace {

constexpr uintptr_t kFollowTimer = 1;

} // namespace

MovieWindow::MovieWindow(FrameSource source) : source_(std::move(source)) {}

bool MovieWindow::open(Window* parent, const Rect& rect, bool child, const std::string& title) {
    const uint32_t style = (child ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
    if (!create(title, style, rect, parent))
        return false;
    refresh();
    return true;
}

void MovieWindow::follow(bool on, uint32_t ms) {
    if (!exists())
        return;
    if (on)
        setTimer(kFollowTimer, ms);
    else
        killTimer(kFollowTimer);
    // Runs when stopping too, so the window ends on the current frame.
    refresh();
}

void MovieWindow::refresh() {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // On failure the previous picture stays up.
    if (!source_ || !source_(pixels, w, h) || w <= 0 || h <= 0)
        return;
    if (picture_.width() != w || picture_.height() != h)
        picture_ = QImage(w, h, QImage::Format_RGB32);
    // The source must supply w * h packed pixels: at w = 320, row 2 starts at pixel 640 and copies
    // 1280 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(picture_.scanLine(y), pixels.data() + size_t(y) * w, size_t(w) * 4);
    if (exists())
        invalidate(false);
}

LResult MovieWindow::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        // Non-zero means erased; painting covers the whole client area anyway.
        return 1;
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lp)) {
            const Rect c = clientRect();
            if (picture_.isNull())
                dc->fillRect(c, Rgb(0, 0, 0));
            else
                dc->stretchBlt(0, 0, c.width(), c.height(), picture_, 0, 0, picture_.width(),
                               picture_.height());
        }
        return 0;
    case WM_TIMER:
        if (wp == kFollowTimer) {
            refresh();
            return 0;
        }
        break;
    default:
        break;
    }
    return Window::onMessage(msg, wp, lp);
}

} // namespace platform
