/*
 * Places the skinned controls, reports their commands to the parent window and does their basic
 * drawing. The functions keep no state: the caller owns the control, canvas, buffer and font
 * passed in or returned. A control would typically call EnsureBuffer first, then draw its face and
 * its text over that.
 */
#include "studio/skin/skin_control.h"

#include "libs/dib/dib.h"
#include "platform/ui/drawing/font.h"

namespace studio {

void MoveControlToSkinRect(platform::Window* control, const platform::Rect& r, int dx, int dy,
                           bool repaint) {
    control->moveWindow(r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, repaint);
}

namespace {
platform::WParam CommandWParam(int id, int code) {
    return platform::MakeCommandWParam(id, code);
}
} // namespace

void SendCommandToParent(platform::Window* control, int id, int code) {
    // A control without a parent drops the notification silently.
    if (platform::Window* p = control->parent())
        p->sendMessage(platform::WM_COMMAND, CommandWParam(id, code),
                       reinterpret_cast<platform::LParam>(control));
}

void PostCommandToParent(platform::Window* control, int id, int code) {
    if (platform::Window* p = control->parent())
        p->postMessage(platform::WM_COMMAND, CommandWParam(id, code),
                       reinterpret_cast<platform::LParam>(control));
}

void DrawFace(platform::Canvas& dc, const CDIB& face, int x, int y) {
    if (face.HasPicture())
        dc.bitBlt(x, y, face.Width(), face.Height(), face.Image(), 0, 0);
}

bool EnsureBuffer(platform::Image& buffer, int w, int h) {
    // A width or height below 1 is compared as 1. An image that already fits is kept with its old
    // pixels, and the false result tells the caller so.
    if (!buffer.isNull() && buffer.width() == std::max(w, 1) && buffer.height() == std::max(h, 1))
        return false;
    buffer = platform::MakeImage(w, h);
    return true;
}

void DrawCentredText(platform::Canvas& dc, const platform::Rect& r, std::string_view text,
                     platform::ColorRef colour, int dx, int dy, bool shadow, int sx, int sy) {
    platform::Size t = dc.textExtent(text);
    // The two halves are cut separately: a width of 14 and a text of 9 give 7 - 4 = 3, where
    // halving the difference would give 2. Text wider than the rectangle starts left of it and
    // sticks out on both sides.
    const int x = r.left + (r.width() / 2 - t.cx / 2);
    const int y = r.top + (r.height() / 2 - t.cy / 2);
    dc.setBkMode(platform::TRANSPARENT);
    if (shadow) {
        dc.setTextColor(platform::Rgb(255, 255, 255));
        dc.textOut(x + sx, y + sy, text);
    }
    dc.setTextColor(colour);
    dc.textOut(x + dx, y + dy, text);
}

std::unique_ptr<platform::Font> MakeSkinFont(int cellHeight, int weight) {
    platform::LogFont lf;
    lf.height = cellHeight;
    lf.weight = weight;
    lf.pitchAndFamily = 0x20;
    return std::make_unique<platform::Font>(lf);
}

} // namespace studio
