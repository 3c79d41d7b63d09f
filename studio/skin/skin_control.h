#pragma once

#include <memory>
#include <string_view>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/drawing/canvas.h"

class CDIB;

namespace platform {
class Font;
}

// What the studio's skinned controls share: placement at a Surface.ini
// rectangle, notifications to the parent, the off-screen image they draw in.
namespace studio {

// The system's frame sizes with the values the skin assumes when the
// system reports none.
inline int SkinFrameWidth() {
    return platform::Metrics().cxDlgFrame ? platform::Metrics().cxDlgFrame : 3;
}
inline int SkinCaptionHeight() {
    return platform::Metrics().cyCaption ? platform::Metrics().cyCaption : 19;
}
inline constexpr int kSkinBorderWidth = 1;

// Moves a control to a skin rectangle (window coordinates of its window)
// shifted by (dx, dy) into the parent's client area.
void MoveControlToSkinRect(platform::Window* control, const platform::Rect& r, int dx, int dy,
                           bool repaint);

// WM_COMMAND to the parent: low word the id, high word the code, lParam the
// control. Sent, or posted.
void SendCommandToParent(platform::Window* control, int id, int code);
void PostCommandToParent(platform::Window* control, int id, int code);

// Draws a picture 1:1 at a point of the canvas.
void DrawFace(platform::Canvas& dc, const CDIB& face, int x, int y);

// Makes sure the off-screen image has the size; true when it was (re)made.
bool EnsureBuffer(platform::Image& buffer, int w, int h);

// A line of text centred in the rectangle (halves rounded toward zero) at
// (x + dx, y + dy), with an optional white shadow at (x + sx, y + sy) under
// it; the canvas's font is used.
void DrawCentredText(platform::Canvas& dc, const platform::Rect& r, std::string_view text,
                     platform::ColorRef colour, int dx, int dy, bool shadow, int sx, int sy);

// A font of the skinned controls: cell height, weight, pitch and family
// 0x20, no face name.
std::unique_ptr<platform::Font> MakeSkinFont(int cellHeight, int weight);

// The paint handling the skinned controls share: they draw every pixel, so
// the background is never erased, and WM_PAINT goes to Paint with its
// canvas.
template <class Base> class SkinPainted : public Base {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override {
        if (msg == platform::WM_ERASEBKGND)
            return 1;
        if (msg == platform::WM_PAINT) {
            Paint(*platform::CanvasFromParam(lp));
            return 0;
        }
        return Base::onMessage(msg, wp, lp);
    }

protected:
    virtual void Paint(platform::Canvas& dc) = 0;
};

} // namespace studio
