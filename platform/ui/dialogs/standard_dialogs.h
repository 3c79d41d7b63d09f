#pragma once

// The system's colour and font dialogs, and printing of a window's drawing.
// Both dialogs run through the modal driver, so tests answer them: the
// colour dialog's answer is "0x00BBGGRR", the font dialog's a face name,
// optionally followed by "," and the height in pixels (negative: character
// height).

#include <functional>
#include <string>

#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/drawing/canvas.h"

namespace platform {

class Window;

// True when the user chose a colour; colour holds the start and the choice.
bool ChooseColourDialog(Window* owner, ColorRef& colour);
// Screen fonts of at most maxPoints points; true with the choice in font.
bool ChooseFontDialog(Window* owner, LogFont& font, int maxPoints);

// Draws one page of a print: the canvas covers the page's printable area at
// screen resolution.
using PrintPage = std::function<void(Canvas& dc, const Rect& page)>;
// The print dialog, then the page on the chosen printer; true when printed.
bool PrintDocument(Window* owner, const std::string& title, const PrintPage& page);
// The print preview window with the page.
bool PrintPreview(Window* owner, const std::string& title, const PrintPage& page);
// The page drawn into a PDF file (the printer canvas without a dialog).
bool PrintToPdf(const std::string& path, const PrintPage& page);

} // namespace platform
