/*
 * Holds the range and position itself and mirrors them to a QProgressBar, so they can be set
 * before WM_CREATE makes the bar and are copied to it then.
 */
#include "platform/ui/controls/progress_control.h"

#include <QProgressBar>

#include <algorithm>

#include "platform/ui/core/messages/messages.h"

namespace platform {

void ProgressControl::setRange(int lower, int upper) {
    lower_ = lower;
    // std::clamp needs ordered bounds; setRange(10, 5) becomes 10 to 10 and moves the position to
    // 10.
    upper_ = std::max(lower, upper);
    pos_ = std::clamp(pos_, lower_, upper_);
    if (bar_) {
        bar_->setRange(lower_, upper_);
        bar_->setValue(pos_);
    }
}

int ProgressControl::setPos(int pos) {
    const int old = pos_;
    pos_ = std::clamp(pos, lower_, upper_);
    if (bar_)
        bar_->setValue(pos_);
    return old;
}

LResult ProgressControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_CREATE) {
        bar_ = new QProgressBar();
        bar_->setTextVisible(false);
        bar_->setRange(lower_, upper_);
        bar_->setValue(pos_);
        setInnerWidget(bar_);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return Window::onMessage(msg, wparam, lparam);
}

} // namespace platform
