/*
 * Reports Enter from two sources, window messages and the inner Qt line edit.
 */
#include "platform/ui/controls/return_edit.h"

#include <QLineEdit>

namespace platform {

LResult ReturnNotifyEdit::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_KEYDOWN && wparam == VK_RETURN)
        onReturn();
    const LResult result = EditControl::onMessage(msg, wparam, lparam);
    // Done after the base class has handled WM_CREATE, as the inner widget is looked up here.
    if (msg == WM_CREATE)
        if (auto* line = qobject_cast<QLineEdit*>(innerWidget()))
            QObject::connect(line, &QLineEdit::returnPressed, [this] { onReturn(); });
    return result;
}

} // namespace platform
