/*
 * Asks for, shows and reads back tool tips. The text comes from the nearest ancestor with tips
 * enabled, which fills in a request sent as WM_NOTIFY. Program text is in code page 1252, so it is
 * converted to UTF-8 for Qt and back again.
 */
#include "platform/ui/controls/tool_tips.h"

#include <QToolTip>

#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/windows/window_internal.h"

namespace platform {

using namespace window_internal;

void Window::enableToolTips(bool on) {
    toolTips_ = on;
    // Tool windows that are not the active one show their tips too.
    if (on && widget_ && widget_->window())
        widget_->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

std::string RequestToolTip(Window* tool) {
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
    // The request lives on this stack frame, so the answerer must fill it during the call and keep
    // no pointer to it. A zero result means no tip.
    if (answerer->sendMessage(WM_NOTIFY, static_cast<WParam>(tool->id()),
                              reinterpret_cast<LParam>(&r)) == 0)
        return {};
    // Ends the text even if the answerer filled the whole buffer.
    r.text[sizeof r.text - 1] = 0;
    return r.text;
}

void ShowToolTipAt(Window* at, const std::string& text) {
    QWidget* w = at && LiveWindows().count(at) ? at->widget() : nullptr;
    if (!w || text.empty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(w->mapToGlobal(QPoint(w->width(), 0)),
                       QString::fromUtf8(Utf8FromCp1252(text)), w);
}

std::string ShownToolTip() {
    if (!QToolTip::isVisible())
        return {};
    return Cp1252FromUtf8(QToolTip::text().toStdString());
}

} // namespace platform
