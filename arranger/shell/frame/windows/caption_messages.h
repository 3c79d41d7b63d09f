#pragma once

// The caption messages of the frames that draw their own caption (the main
// frame and the project frames): the non-client paint, the caption-paint
// request of their caption painter and the non-client clicks.

#include <optional>

#include "arranger/shell/messages/arranger_messages.h"
#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/canvas.h"

// The frame's answer to a caption message, or none for any other message.
template <typename Frame>
std::optional<platform::LResult> RouteCaptionMessage(Frame& frame, uint32_t msg,
                                                     platform::WParam wp, platform::LParam lp) {
    switch (msg) {
    case platform::WM_NCPAINT:
        if (auto* dc = platform::CanvasFromParam(lp))
            frame.OnNcPaint(*dc);
        return 0;
    case WM_CAPTION_PAINT:
        return frame.OnCaptionPaint(wp, lp);
    case platform::WM_NCLBUTTONDOWN:
        frame.OnNcLButtonDown(static_cast<int>(wp), platform::PointFromLParam(lp));
        return 0;
    case platform::WM_NCLBUTTONDBLCLK:
        frame.OnNcLButtonDblClk(static_cast<int>(wp));
        return 0;
    default:
        return std::nullopt;
    }
}
