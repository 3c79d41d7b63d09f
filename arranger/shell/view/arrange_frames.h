#pragma once

// The skinned frame of an object: corner pieces and a bottom strip cut out
// of the tinted object picture, side strips, the fade and level handles
// (recorded for the mouse logic), the label and the inverted fade outline.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;
struct EntryRect;
struct EntrySnapshot;
class CDIB;

// Frame pieces kept in an entry's bitmap slots.
enum FramePiece : int {
    kTopLeftPiece,
    kTopRightPiece,
    kBottomLeftPiece,
    kBottomRightPiece,
    kBottomStripPiece,
    kSideStripPiece,
};

// One byte of a 24-bit pixel tinted by a colour channel.
inline uint8_t TintByte(uint8_t value, uint32_t channel) {
    const uint32_t v = value * channel / 200;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}
// A copy of a 24-bit picture tinted with a colour (0x00BBGGRR), wholly or
// only over its top 8 and bottom 12 rows. Other depths are copied as they
// are.
void TintBitmap(CDIB& target, const CDIB& source, uint32_t colour);
void TintBitmapEdges(CDIB& target, const CDIB& source, uint32_t colour);

void BuildObjectFramePieces(const ProjektInfo* projekt, const ViewRect& view,
                            const EntrySnapshot& entry);
void DrawObjectFrame(platform::Canvas& dc, ProjektInfo* projekt, const ViewRect& view,
                     const EntrySnapshot& entry, const ViewRect& ownView);
void DrawObjectLabel(platform::Canvas& dc, const ProjektInfo* projekt, const ViewRect& view,
                     const EntrySnapshot& entry);
void DrawObjectOutline(platform::Canvas& dc, const ProjektInfo* projekt, SampleInfo* track,
                       const ViewRect& view, const EntrySnapshot& entry, int continuation);
void ClearRect(EntryRect& r);
