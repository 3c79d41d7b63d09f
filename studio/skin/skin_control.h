#pragma once

#include <QImage>
#include <string_view>

#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/core/log_font.h"

class CDIB;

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
bool EnsureBuffer(QImage& buffer, int w, int h);

// A line of text centred in the rectangle (halves rounded toward zero) at
// (x + dx, y + dy), with an optional white shadow at (x + sx, y + sy) under
// it; the canvas's font is used.
void DrawCentredText(platform::Canvas& dc, const platform::Rect& r, std::string_view text,
                     platform::ColorRef colour, int dx, int dy, bool shadow, int sx, int sy);

} // namespace studio
