#pragma once

// The drawing layer under the project windows: an off-screen canvas, line,
// rectangle, inversion and text primitives that swap the axes of a rotated
// project, clipped labels, view and track buttons, the sections' scroll
// bars, the arrangement's top strip, and the inverting feedback of the mouse
// logic (drawn twice, each restores the picture).

#include <cstdint>
#include <memory>
#include <string_view>

#include "libs/dib/dib.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/window.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;
struct ViewButton;
struct MarkedRange;
struct PlayListEntry;
struct ScrollBarRect;

// Bit of a project's display flags (pi_VideoFlags): the video strip shown.
inline constexpr uint32_t kVideoStripShown = 0x20;

// Drawing settings the view's commands change (0x00BBGGRR).
uint32_t& SectionBackgroundColour(); // ArrangeColor
uint32_t& WaveformColour();
uint32_t& RulerTickColour();
uint32_t& RulerBackgroundColour();
extern int32_t RulerPenStyle;     // 0 to 4
extern int32_t ScreenColourDepth; // bits per pixel, read at start
extern int32_t VideoStripHeight;  // pixels of the video strip, 50 at start
extern int32_t RulerHeight;       // pixels of the ruler band, 22 at start

// The view style word a project selects; bit 0x80 rotated, 0x40 track
// buttons.
uint32_t ViewStyleWord(const ProjektInfo* projekt);
bool IsRotated(const ProjektInfo* projekt);

// A skin image by its file name without folder and extension ("EdgeLeftTop"),
// null without a main frame or when the skin has no such image. The name is
// a text that lives as long as the program (a literal).
const CDIB* SkinNamed(const char* name);

struct OffscreenImage {
    platform::Image offscreen;
};

// An off-screen canvas over its own 32-bit image, released with it.
class COffscreenDC : private OffscreenImage, public platform::Canvas {
public:
    COffscreenDC(int width, int height);
    platform::Image& Image() { return offscreen; }
};

// A canvas on the client area of the project's arrangement view, null when
// the project has no window. What is drawn shows when it is released.
std::unique_ptr<platform::WindowDC> ProjectWindowDC(const ProjektInfo* projekt);

// Primitives; a null project never swaps.
void RotMoveTo(platform::Canvas& dc, int x, int y, const ProjektInfo* projekt);
void RotLineTo(platform::Canvas& dc, int x, int y, const ProjektInfo* projekt);
// Lines down neighbouring columns from x in one pass (see Canvas::lineRuns).
void RotLineRuns(platform::Canvas& dc, int x, const platform::Canvas::Run* runs, int count,
                 const ProjektInfo* projekt);
void RotRectangle(platform::Canvas& dc, const platform::Rect& r, const ProjektInfo* projekt);
void RotInvertRect(platform::Canvas& dc, const platform::Rect& r, const ProjektInfo* projekt);
// Darkens the pixels of a rectangle by a third: an arrangement's marked
// range over its objects.
void ShadeArrangementSpan(platform::Canvas& dc, const ProjektInfo* projekt,
                          const platform::Rect& r);
void RotTextOut(platform::Canvas& dc, int x, int y, std::string_view text,
                const ProjektInfo* projekt);
// A line that includes its end point; equal points set one pixel.
void DrawLineInclusive(platform::Canvas& dc, int x0, int y0, int x1, int y1,
                       const ProjektInfo* projekt);
// Pen and brush of one colour, then the rectangle.
void FillRectColor(platform::Canvas& dc, const ProjektInfo* projekt, int left, int top, int right,
                   int bottom, uint32_t colour);
// The font texts of the views are drawn in: the program font, else the
// default one.
const platform::Font& ProgramFontOrDefault();
// The text shortened from its end until it is narrower than width, in the
// program font and colour on a transparent background. Returns the extent
// of the last text measured.
int DrawClippedTextInDC(platform::Canvas& dc, const ProjektInfo* projekt, int x, int y,
                        std::string_view text, int width, uint32_t colour);
int DrawClippedText(const ProjektInfo* projekt, int x, int y, std::string_view text, int width,
                    uint32_t colour);
// The parts of the top strip (EdgeLeftTop, arrangertop, EdgeRightTop) that
// meet the rectangle.
void DrawArrangementTopStrip(const ProjektInfo* projekt, platform::Canvas& dc,
                             const platform::Rect& r);

// View and track buttons.
void DrawViewButton(platform::Canvas& dc, const ProjektInfo* projekt, const ViewButton& b);
void DrawViewButtonPressed(platform::Canvas& dc, const ProjektInfo* projekt, const ViewButton& b);
void PaintViewButton(platform::Canvas& dc, const ProjektInfo* projekt, const ViewButton& b);
int RedrawViewButtonOnWindow(const ProjektInfo* projekt, const ViewButton& b);
void CopyTrackLabel(SampleInfo* track);
// The same with the first five characters of the track's owner name.
void CopyOwnerLabel(SampleInfo* track);
void DrawTrackNumber(platform::Canvas& dc, const ProjektInfo* projekt, const ViewButton& area,
                     int number);
void DrawTrackButtons(platform::Canvas& dc, const ProjektInfo* projekt, SampleInfo* track, int row);

// Scroll bars of the sections (need the view maps of the data model).
void DrawSectionScrollBar(platform::Canvas& dc, const ProjektInfo* projekt, const ViewRect& view,
                          const ScrollBarRect& bar, int vertical);
void DrawSectionScrollBars(platform::Canvas& dc, ProjektInfo* projekt);

// Inverting feedback; without a canvas through the project's window.
void XorSelectionSpan(platform::Canvas* dc, ProjektInfo* projekt, const ViewRect& view,
                      const MarkedRange& range);
void XorPlayCursor(platform::Canvas* dc, ProjektInfo* projekt, const ViewRect& view,
                   const MarkedRange& range);
void XorRangeSpan(platform::Canvas* dc, ProjektInfo* projekt, int32_t a, int32_t b);
void XorMarkerArrow(platform::Canvas* dc, ProjektInfo* projekt, int x, int y);
void XorRowRange(platform::Canvas* dc, ProjektInfo* projekt, int32_t a, int32_t b);
// The lasso's frame between two pixel corners, a one-pixel solid line.
void XorLassoRect(platform::Canvas* dc, ProjektInfo* projekt, int x0, int y0, int x1, int y1);
void XorEntryEnvelope(platform::Canvas* dc, ProjektInfo* projekt, SampleInfo* track,
                      const ViewRect& view, const PlayListEntry& entry);
void XorEntrySpan(platform::Canvas* dc, ProjektInfo* projekt, SampleInfo* track,
                  const ViewRect& view, const PlayListEntry& entry);
