/*
 * Cuts and paints the skinned frame of one arrangement object. BuildObjectFramePieces tints shared
 * skin pictures with the object's colour and stores cut-outs in its bitmap slots, where they stay
 * until the row height or a redraw flag makes them stale. DrawObjectFrame refreshes those pieces
 * first, then blits them and records in the entry where each handle landed, ending with the label.
 * DrawObjectOutline uses none of the pieces and draws the fades as inverted lines. Positions go
 * through the view's sample and value mapping, with timing and flags read from the snapshot.
 */
#include "arranger/shell/view/arrange_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_view.h"
#include "libs/dib/dib.h"

using namespace platform;

namespace {
// The handle rectangles and selection pieces use a literal 12 for the same width, so the two must
// agree.
constexpr int kCorner = 12;

// Rows counted from the top of the picture: [from, to) tinted.
void TintRows(CDIB& target, const CDIB& source, uint32_t colour, bool edgesOnly) {
    target.EditHeader() = source.Header();
    target.EditColors() = source.Colors();
    target.EditBits() = source.Bits();
    const DibHeader& h = source.Header();
    if (h.biBitCount == 24) {
        const int w = h.biWidth, rows = std::abs(h.biHeight);
        // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy 16.
        const int stride = (w * 3 + 3) & ~3;
        // Pixel bytes run blue, green, red while the colour keeps red in its low byte, so the
        // channels are taken from the high end down.
        const uint32_t ch[3] = {colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF};
        std::vector<uint8_t>& bits = target.EditBits();
        for (int row = 0; row < rows; ++row) {
            // Of 30 rows this skips 8 to 17, leaving 0 to 7 and 18 to 29 tinted.
            if (edgesOnly && row >= 8 && row < rows - 12)
                continue;
            // A positive height means the bottom row is stored first, so the top of a 30-row
            // picture is stored row 29.
            const int stored = h.biHeight > 0 ? rows - 1 - row : row;
            const size_t base = static_cast<size_t>(stored) * stride;
            // Stops before writing past a short buffer.
            if (base + w * 3 > bits.size())
                break;
            for (int x = 0; x < w * 3; ++x)
                bits[base + x] = TintByte(bits[base + x], ch[x % 3]);
        }
    }
    target.EndEdit();
}

struct TintedSkin {
    CDIB object, light, dark;
};

// One static set serves all objects and is overwritten by the next rebuild, so cuts must be stored
// before another object is built.
TintedSkin& Working() {
    static TintedSkin skin;
    return skin;
}

const void* Piece(const EntrySnapshot& s, int i) {
    return s.entry->ple_Bitmaps[i];
}

// A negative width draws the whole piece; an empty slot draws nothing.
void DrawPiece(Canvas& dc, const void* piece, int x, int y, int w = -1) {
    if (piece == nullptr)
        return;
    const Image img = ObjectBitmapPixels(piece);
    dc.bitBlt(x, y, w < 0 ? img.width() : w, img.height(), img, 0, 0);
}

// Null when there is no project, view or piece; callers then fall back to the object's own piece.
// The cast relies on pi_View pointing to a CQav4View.
const Image* SelectionPiece(const ProjektInfo* p, int i) {
    auto* view = p ? static_cast<CQav4View*>(p->pi_View) : nullptr;
    if (view == nullptr || !view->m_SelectionPieces[i])
        return nullptr;
    return &view->m_SelectionPieces[i]->Image();
}

// A handle piece: the project's selection piece on a selected object.
void DrawHandle(Canvas& dc, const ProjektInfo* p, const EntrySnapshot& s, int own, int sel, int x,
                int y) {
    // The two indices address different arrays: sel the view's selection pieces, own the entry's
    // bitmap slots.
    const Image* selected = (s.flags & PLE_SELECTED) ? SelectionPiece(p, sel) : nullptr;
    if (selected != nullptr)
        dc.bitBlt(x, y, selected->width(), selected->height(), *selected, 0, 0);
    else
        DrawPiece(dc, Piece(s, own), x, y);
}

// The slot is written even when there is nothing to cut, so it does not go on describing an
// earlier skin.
void StoreCut(void** slot, const CDIB& from, int x, int y, int w, int h) {
    if (from.Image().isNull() || w <= 0 || h <= 0) {
        StoreBitmapBits(slot, Image());
        return;
    }
    StoreBitmapBits(slot, from.Image().copy(x, y, w, h));
}
} // namespace

void TintBitmap(CDIB& target, const CDIB& source, uint32_t colour) {
    TintRows(target, source, colour, false);
}

void TintBitmapEdges(CDIB& target, const CDIB& source, uint32_t colour) {
    TintRows(target, source, colour, true);
}

// Four times -1 stands for a handle that was not drawn.
void ClearRect(EntryRect& r) {
    r = {-1, -1, -1, -1};
}

void BuildObjectFramePieces(const ProjektInfo*, const ViewRect& view, const EntrySnapshot& s) {
    PlayListEntry* e = s.entry;
    const auto* side = static_cast<const ObjectBitmap*>(e->ple_Bitmaps[kSideStripPiece]);
    // The side strip is the one piece whose size depends on the row, so its height vouches for the
    // whole set: a view height of 50 needs a strip of 51. A change that leaves the height alone,
    // such as a new colour, has to arrive through PLE_REDRAW.
    if (side && !(s.flags & PLE_REDRAW) && e->ple_Bitmaps[kTopLeftPiece] &&
        side->ob_Height == view.vr_Height + 1)
        return;
    const CDIB* object = SkinNamed("object");
    const CDIB* light = SkinNamed("GrayLightLED");
    const CDIB* dark = SkinNamed("GrayDarkLED");
    TintedSkin& w = Working();
    if (object)
        TintBitmapEdges(w.object, *object, e->ple_Colour2);
    if (light)
        TintBitmap(w.light, *light, e->ple_Colour2);
    if (dark)
        TintBitmap(w.dark, *dark, e->ple_Colour2);
    const int ow = object ? w.object.Width() : 0, oh = object ? w.object.Height() : 0;
    // The cuts use the 8 top and 12 bottom rows that were tinted. From a 40 by 30 picture the
    // bottom strip is 16 wide, starting at column 12 and row 18.
    StoreCut(&e->ple_Bitmaps[kTopLeftPiece], w.object, 0, 0, kCorner, 8);
    StoreCut(&e->ple_Bitmaps[kTopRightPiece], w.object, ow - kCorner, 0, kCorner, 8);
    StoreCut(&e->ple_Bitmaps[kBottomLeftPiece], w.object, 0, oh - 12, kCorner, 12);
    StoreCut(&e->ple_Bitmaps[kBottomRightPiece], w.object, ow - kCorner, oh - 12, kCorner, 12);
    StoreCut(&e->ple_Bitmaps[kBottomStripPiece], w.object, kCorner, oh - 12, ow - 2 * kCorner, 12);
    const int h = view.vr_Height + 1;
    if (light && !w.light.Image().isNull()) {
        COffscreenDC strip(kCorner, h);
        const int lh = w.light.Height();
        // The light picture is aligned to the bottom: for a strip of 51, a 40-row picture starts
        // at row 11, while an 80-row one loses its first 29 rows.
        strip.bitBlt(0, std::max(0, h - lh), kCorner, std::min(h, lh), w.light.Image(), 0,
                     std::max(0, lh - h));
        if (dark && !w.dark.Image().isNull()) {
            // The dark part is drawn over the light and covers the upper two fifths plus one row:
            // height 48 gives 21 rows, taken from the bottom of the dark picture.
            const int rows = static_cast<int>(std::ceil(0.4 * view.vr_Height)) + 1;
            const int dh = w.dark.Height();
            strip.bitBlt(0, 0, kCorner, std::min(rows, dh), w.dark.Image(), 0,
                         std::max(0, dh - rows));
        }
        StoreBitmapBits(&e->ple_Bitmaps[kSideStripPiece], strip.Image());
    } else {
        StoreBitmapBits(&e->ple_Bitmaps[kSideStripPiece], Image());
    }
    // Clearing a bit reads and rewrites the whole flag word, so it is done under the engine lock,
    // and only after the pieces are stored.
    EngineEditLock lock;
    e->ple_Flags &= ~PLE_REDRAW;
}

void DrawObjectFrame(Canvas& dc, ProjektInfo* p, const ViewRect& v, const EntrySnapshot& s,
                     const ViewRect&) {
    PlayListEntry* e = s.entry;
    // All five rectangles are reset before the first return, so an object too narrow for a frame
    // keeps no old handles.
    ClearRect(e->ple_FadeInRect);
    ClearRect(e->ple_FadeOutRect);
    ClearRect(e->ple_VolumeRect);
    ClearRect(e->ple_LeftEdgeRect);
    ClearRect(e->ple_RightEdgeRect);
    const int x0 = SampleToPixelX(&v, s.start);
    const int x1 = SampleToPixelX(&v, s.playEnd);
    // Two 12-pixel corners need 24 pixels; at that width or below neither frame nor label is
    // drawn.
    if (x1 - x0 <= 24)
        return;
    BuildObjectFramePieces(p, v, s);
    // The value axis is signed, so a stored volume of 32768 lands on 0.
    const int yt = ValueToPixelY(&v, e->ple_Volume - 32768);
    const int yb = ValueToPixelY(&v, v.vr_BottomValue);
    // A negative nextStart means there is no next object. One that starts exactly at playEnd
    // counts here and suppresses the right side strip, but not the bottom right corner further
    // down.
    const bool nextCuts = s.nextStart >= 0 && s.nextStart <= s.playEnd;
    if (ViewStyleWord(p) & 0x2000) {
        const Image* sel = (s.flags & PLE_SELECTED) ? SelectionPiece(p, 2) : nullptr;
        auto strip = [&](int x) {
            if (sel)
                dc.bitBlt(x, yt, kCorner, yb - yt, *sel, 0, 0);
            else
                DrawPiece(dc, Piece(s, kSideStripPiece), x, yt);
        };
        if (!nextCuts && s.playEnd <= v.vr_End)
            strip(x1 - kCorner);
        if (s.start + s.fadeIn >= v.vr_Start)
            strip(x0);
    }
    if (const void* mid = Piece(s, kBottomStripPiece)) {
        const int w = static_cast<const ObjectBitmap*>(mid)->ob_Width;
        // The last tile is cut to fit: from 100 to 170 with 32-pixel tiles, the third is 6 wide.
        // An empty piece has no width and would never advance x. The corners are drawn afterwards,
        // over the strip's ends.
        for (int x = x0; w > 0 && x < x1; x += w)
            DrawPiece(dc, mid, x, yb - 12, std::min(w, x1 - x));
    }
    const int right = v.vr_Left + v.vr_Width;
    if (s.start >= v.vr_Start) {
        DrawPiece(dc, Piece(s, kBottomLeftPiece), x0, yb - 12);
        e->ple_LeftEdgeRect = {v.vr_Left, -12, v.vr_Left + 12, 0};
    }
    if (s.playEnd <= v.vr_End && !(s.nextStart >= 0 && s.nextStart < s.playEnd)) {
        DrawPiece(dc, Piece(s, kBottomRightPiece), x1 - kCorner, yb - 12);
        e->ple_RightEdgeRect = {right - 12, -12, right, 0};
    }
    // Near the bottom the handles stay inside the row: with yb at 50 and yt at 45 they move to 42
    // and end at 50.
    const int y = yt > yb - 12 ? yb - 8 : yt;
    // Vertical positions are recorded less the row height: y of 10 in a row of 50 becomes -40 to
    // -32.
    auto handle = [&](int x) { return EntryRect{x, y - v.vr_Height, x + 12, y - v.vr_Height + 8}; };
    const int32_t fadeOutAt = s.playEnd - s.fadeOut;
    // The handle ends where the fade-out begins, but a long fade cannot push it left of the
    // object.
    int xo = SampleToPixelX(&v, fadeOutAt) - 12;
    if (s.fadeOut > 0 && xo < x0)
        xo = x0;
    // The stored fade-out: the audible one never reaches under the next object.
    const bool nextEarlier = s.nextStart >= 0 && s.nextStart < s.end - e->ple_FadeOut;
    if (!nextEarlier && fadeOutAt <= v.vr_End) {
        DrawHandle(dc, p, s, kTopRightPiece, 1, xo, y);
        e->ple_FadeOutRect = handle(xo);
    }
    // The level handle sits midway between the fades, counting only the visible part. Halving the
    // difference avoids overflowing a sum of two large positions.
    const int32_t a = std::max(v.vr_Start, s.start + s.fadeIn);
    const int32_t b = std::min(fadeOutAt, v.vr_End);
    int pl = SampleToPixelX(&v, a + (b - a) / 2);
    if (pl < x0)
        pl -= 6;
    // The level handle gives way unless it starts left of the fade-out handle.
    if (pl + 12 < xo + 12) {
        DrawHandle(dc, p, s, kTopLeftPiece, 0, pl, y);
        e->ple_VolumeRect = handle(pl);
    }
    int xi = SampleToPixelX(&v, s.start + s.fadeIn);
    // A fade-in that ends less than 12 pixels before the object's end puts its handle just left of
    // the fade-out handle.
    if (x1 - xi < 12)
        xi = xo - 12;
    if (s.start + s.fadeIn >= v.vr_Start && s.start + s.fadeIn <= v.vr_End) {
        DrawHandle(dc, p, s, kTopLeftPiece, 0, xi, y);
        e->ple_FadeInRect = handle(xi);
    }
    DrawObjectLabel(dc, p, v, s);
}

void DrawObjectLabel(Canvas& dc, const ProjektInfo* p, const ViewRect& v, const EntrySnapshot& s) {
    const PlayListEntry* e = s.entry;
    const uint32_t style = ViewStyleWord(p);
    std::string text;
    if ((style & 0x4) && e->ple_Projekt)
        text += e->ple_Projekt->pi_Name;
    if (style & 0x2)
        text += e->ple_Name;
    if ((style & 0x400) && e->ple_Projekt) {
        char tempo[64];
        std::snprintf(tempo, sizeof tempo, "%ld BPM %s ",
                      static_cast<long>(e->ple_Projekt->pi_Tempo), "");
        text += tempo;
    }
    // The closing space keeps the text from being empty when no style bit adds a part.
    text += ' ';
    const int x0 = SampleToPixelX(&v, s.start), x1 = SampleToPixelX(&v, s.playEnd);
    DrawClippedTextInDC(dc, p, x0 + 5, v.vr_Top + v.vr_Height - 13, text, x1 - x0 - 6, 0xFFFFFF);
}

void DrawObjectOutline(Canvas& dc, const ProjektInfo* p, SampleInfo* track, const ViewRect& v,
                       const EntrySnapshot& s, int continuation) {
    if (!(track->si_TrackFlags & 0x1000))
        return;
    const PlayListEntry* e = s.entry;
    const int yb = ValueToPixelY(&v, -32768) + 1;
    // The track flag chooses whether fades rise to the object's own level or to the top of the
    // value range.
    const int yl =
        ValueToPixelY(&v, (track->si_TrackFlags & 0x2000) ? e->ple_Volume - 32768 : 32767);
    // A slope from (a, ya) to (b, yb2) over positions, cut at the view's
    // edges where it runs vertically to its height there.
    auto slope = [&](int32_t pa, int ya, int32_t pb, int yz) {
        // Linear height at a position: from 100 at 0 to 0 at 1000, position 250 gives 75. The
        // products are 64-bit because positions alone can fill 32 bits, and equal ends would
        // divide by zero.
        auto yAt = [&](int32_t pos) {
            if (pb == pa)
                return yz;
            return static_cast<int>(ya +
                                    (int64_t{yz} - ya) * (int64_t{pos} - pa) / (int64_t{pb} - pa));
        };
        int32_t ca = std::clamp(pa, v.vr_Start, v.vr_End);
        int32_t cb = std::clamp(pb, v.vr_Start, v.vr_End);
        int xa = SampleToPixelX(&v, ca), xb = SampleToPixelX(&v, cb);
        int ay = yAt(ca), by = yAt(cb);
        if (ca != pa) {
            RotMoveTo(dc, xa, ya, p);
            RotLineTo(dc, xa, ay, p);
        } else {
            RotMoveTo(dc, xa, ay, p);
        }
        RotLineTo(dc, xb, by, p);
        if (cb != pb)
            RotLineTo(dc, xb, yz, p);
    };
    // Inverting means that drawing the same outline a second time restores the pixels beneath it.
    const int old = dc.setRop2(R2_NOT);
    const bool nextSelected = s.nextFlags & PLE_SELECTED;
    // The fade-out is left out only when the next object is selected and starts before this one
    // ends. A continuation ignores that test, and in turn draws no fade-in.
    if (s.fadeOut > 0 && (continuation || s.nextStart < 0 || !nextSelected || s.nextStart >= s.end))
        slope(s.playEnd, yb, s.playEnd - s.fadeOut, yl);
    if (s.fadeIn > 0 && !continuation)
        slope(s.start + s.fadeIn, yl, s.start, yb);
    dc.setRop2(old);
}
