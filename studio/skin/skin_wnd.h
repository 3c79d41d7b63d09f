#pragma once

#include <string>

#include "platform/ui/windows/window.h"

class CDIB;

namespace studio {

// The base of the studio's skinned popup windows: border and client area
// painted from a skin bitmap (lent by the owner), dragged by its body when
// asked. GUI thread.
class CSkinWnd : public platform::Window {
public:
    // A hidden or shown popup with a one-pixel border at the screen
    // rectangle, owned by owner; its placement gets the show command.
    [[nodiscard]] bool Create(const std::string& name, int left, int top, int right, int bottom,
                              platform::Window* owner, int showCmd);
    int SetBackgrounds(const CDIB* first, const CDIB* second, int flags);
    void ShowChildren(bool show);

    bool Dragging() const { return dragging_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

protected:
    platform::Window* owner_ = nullptr;
    const CDIB* first_ = nullptr;
    const CDIB* second_ = nullptr;
    bool draggable_ = false;
    bool dragging_ = false;
    platform::Point anchor_;

private:
    void PaintFrame(platform::Canvas& dc);
};

} // namespace studio
