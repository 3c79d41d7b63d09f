#pragma once

// Tool tips of the window model: a window that enables them for its
// children is asked for a child's text with WM_NOTIFY (code TTN_NEEDTEXT)
// when the mouse rests on that child; the answer shows as the tip.

#include <string>

#include "platform/ui/core/messages/messages.h"

namespace platform {

class Window;

inline constexpr int TTN_NEEDTEXT = -520;
// The request names the tool by its window (the only kind this layer sends).
inline constexpr uint32_t TTF_IDISHWND = 0x0001;

struct NotifyHeader {
    Window* from = nullptr; // the tool's window
    int idFrom = 0;         // its control id
    int code = 0;
};

// The lParam of WM_NOTIFY TTN_NEEDTEXT; the answer goes into text (at most
// 79 characters and the terminator), Windows-1252.
struct ToolTipRequest {
    NotifyHeader hdr;
    uint32_t flags = TTF_IDISHWND;
    char text[80] = {};
};

// The tip for a window: asks the nearest window above it that enabled tool
// tips; empty when there is none or it does not answer.
std::string RequestToolTip(Window* tool);

// Shows text as a tip beside the window's top right corner at once, without
// waiting for the mouse to rest (a control shows the value it is moved to);
// empty text hides the tip. Windows-1252.
void ShowToolTipAt(Window* at, const std::string& text);
// The text of the tip showing now; empty when none shows.
std::string ShownToolTip();

} // namespace platform
