/*
 * Finds the text of a tool tip by asking the nearest ancestor of the tool that has tips enabled,
 * through a WM_NOTIFY message.
 */
#include "platform/ui/tool_tips.h"
#include "platform/ui/window_internal.h"

namespace platform {

using namespace window_internal;

void Window::enableToolTips(bool on) {
    toolTips_ = on;
    // Tool windows that are not the active one show their tips too.
    if (on && widget_ && widget_->window())
        widget_->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

std::string RequestToolTip(Window* tool) {
    // The pointer is looked up among the live windows before it is followed, so a tool already
    // destroyed gives an empty text.
    if (!tool || !LiveWindows().count(tool))
        return {};
    Window* answerer = tool->parent();
    while (answerer && !answerer->toolTipsEnabled())
        answerer = answerer->parent();
    if (!answerer)
        return {};
    ToolTipRequest r;
    r.hdr.from = tool;
    r.hdr.idFrom = tool->id();
    r.hdr.code = TTN_NEEDTEXT;
    if (answerer->sendMessage(WM_NOTIFY, static_cast<WParam>(tool->id()),
                              reinterpret_cast<LParam>(&r)) == 0)
        return {};
    // The last byte of the fixed array is forced to zero before it is read as a C string.
    r.text[sizeof r.text - 1] = 0;
    return r.text;
}

} // namespace platform
