#pragma once

#include <vector>

#include "platform/ui/windows/window.h"

namespace platform {

// The area of a frame that holds the project windows: child windows that
// can be activated, tiled, minimised to a row of captions at the bottom and
// maximised into the whole area.
class MdiArea : public Window {
public:
    void addChild(Window* child);
    void removeChild(Window* child);
    const std::vector<Window*>& mdiChildren() const { return mdiChildren_; }

    Window* active() const { return active_; }
    void activate(Window* child);
    void minimize(Window* child);
    void maximize(Window* child);
    void restore(Window* child);
    // One child above the other, each the full width (minimised children
    // keep their row at the bottom).
    void tileHorizontally();
    void cascade();

    // Width and height of a minimised child's caption.
    static constexpr int kIconWidth = 160;

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    void arrangeIcons();
    std::vector<Window*> mdiChildren_;
    Window* active_ = nullptr;
};

} // namespace platform
