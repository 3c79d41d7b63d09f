#pragma once

#include "platform/ui/core/messages/messages.h"

#include <cstdint>

// The arranger's private window messages, by number.

// The caption painter asks its window to draw the caption (wParam: active,
// lParam: the CaptionPaintInfo; both 0 after a colour change).
inline constexpr uint32_t WM_CAPTION_PAINT = platform::WM_USER;

// The main frame's progress message: one step of the status progress line to
// the position in wParam.
inline constexpr uint32_t WM_STEP_PROGRESS = platform::WM_USER + 3;
// Answered with 0 by the main frame and otherwise ignored.
inline constexpr uint32_t WM_IGNORED_4 = platform::WM_USER + 4;
inline constexpr uint32_t WM_IGNORED_5 = platform::WM_USER + 5;

// The media browser to an arrangement view (wParam, lParam: the cursor's x
// and y in screen coordinates): its loaded source was dropped there, and the
// drag-over notice while it is dragged. The view answers both with 1, and the
// message between them with 1 and nothing else.
inline constexpr uint32_t WM_DROP_MEDIA = platform::WM_USER + 50;
inline constexpr uint32_t WM_IGNORED_51 = platform::WM_USER + 51;
inline constexpr uint32_t WM_DRAG_MEDIA_OVER = platform::WM_USER + 52;

// A fader's notice to its owner (wParam: the control id, lParam: the new
// value); the main frame's file lists hear of their vertical fader by it.
inline constexpr uint32_t WM_FADER_HORIZONTAL = platform::WM_USER + 53;
inline constexpr uint32_t WM_FADER_VERTICAL = platform::WM_USER + 54;
