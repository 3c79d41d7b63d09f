/*
 * Lets objects see a window's messages before the window does. Hooks form a chain from the
 * window's head pointer, newest first, and a hook passes a message on by calling defaultProc. The
 * message in progress is read from the top of the shared context stack.
 */
#include "platform/ui/windows/window_internal.h"

namespace platform {

using namespace window_internal;

namespace window_internal {

std::vector<MessageContext>& ContextStack() {
    static std::vector<MessageContext> s;
    return s;
}

} // namespace window_internal

Hook::~Hook() {
    if (window_)
        hookWindow(nullptr);
}

bool Hook::hookWindow(Window* window) {
    if (window) {
        if (window_)
            hookWindow(nullptr);
        window_ = window;
        next_ = window->hooks_;
        window->hooks_ = this;
        return true;
    }
    if (!window_)
        return true;
    // Walks the links rather than the hooks, so removing the head needs no special case and hooks
    // can leave in any order.
    Hook** link = &window_->hooks_;
    while (*link && *link != this)
        link = &(*link)->next_;
    if (*link == this)
        *link = next_;
    window_ = nullptr;
    next_ = nullptr;
    return true;
}

MessageContext& Hook::current() {
    static MessageContext none;
    auto& s = ContextStack();
    return s.empty() ? none : s.back();
}

LResult Hook::defaultProc() {
    MessageContext& c = current();
    if (next_)
        return next_->windowProc(c.msg, c.wparam, c.lparam);
    if (window_)
        return window_->onMessage(c.msg, c.wparam, c.lparam);
    return 0;
}

} // namespace platform
