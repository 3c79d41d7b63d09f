#pragma once

// The window of a playing movie: a child of a frame's client or a window of
// its own, showing the pictures a source gives, stretched to its client, and
// asking for a new one at a steady pace while it plays.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/windows/window.h"

namespace platform {

class MovieWindow : public Window {
public:
    // The latest picture: 0x00RRGGBB pixels, rows top first; false when the
    // source has none.
    using FrameSource = std::function<bool(std::vector<uint32_t>& pixels, int& width, int& height)>;
    explicit MovieWindow(FrameSource source);

    // A child of parent (rect in its client) or a window owned by it (rect on
    // the screen).
    bool open(Window* parent, const Rect& rect, bool child, const std::string& title);
    // Asks the source every ms while on; once now either way.
    void follow(bool on, uint32_t ms = 20);
    void refresh();

    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override;

private:
    FrameSource source_;
    QImage picture_;
};

} // namespace platform
