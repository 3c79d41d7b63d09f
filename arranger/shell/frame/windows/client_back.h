#pragma once

// The area behind the project windows in the main frame's skin: the
// background image tiled from the top-left corner, the frame's side strips
// and a double line at the top and bottom edges.

#include "arranger/shell/dialogs/common/painted_dlg.h"

class CClientBackWnd : public CSubclassWnd {
public:
    // The system's button shadow and highlight colours.
    static constexpr platform::ColorRef kShadow = platform::Rgb(128, 128, 128);
    static constexpr platform::ColorRef kHighlight = platform::Rgb(255, 255, 255);

    // Tiles the background over the client area; nothing without an image.
    // Always reports the area as erased.
    static int EraseBackground(platform::Canvas& dc, const platform::Rect& client);
    static void PaintBorders(platform::Canvas& dc, const platform::Rect& client, int width,
                             int height);

protected:
    platform::LResult WindowProc(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
};

// Places the menu and status bar under the main frame's title band, across
// the frame less its borders, and its window buttons at the bar's right end.
// 0 when the bar or the main frame has no window.
int PositionMenuBar();
