/*
 * Lets code draw on a window's backing image between paints. A window still marked dirty is
 * painted first, since its pending paint would otherwise cover the new drawing; the end of the DC
 * schedules the widget's update.
 */
#include "platform/ui/windows/window_internal.h"

namespace platform {

WindowDC::WindowDC(Window* w, bool client) : window_(w) {
    if (!w || !w->widget_)
        return;
    if (w->dirty_)
        w->paintNow();
    Rect m = w->nonClientMargins();
    Rect c = w->clientRect();
    if (client)
        static_cast<Canvas&>(*this) = Canvas(&w->backing_, {m.left, m.top},
                                             Rect::fromSize(m.left, m.top, c.width(), c.height()));
    else
        static_cast<Canvas&>(*this) = Canvas(&w->backing_);
}

WindowDC::~WindowDC() {
    if (window_ && window_->widget_)
        window_->widget_->update();
}

} // namespace platform
