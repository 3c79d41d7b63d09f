/*
 * Draws the objects of an arrangement track, keeping a rendered picture of an object so that an
 * unchanged one is only copied. A pass first copies what it needs of the track's entries under the
 * engine lock and then takes those in view through their pictures: while key and stale flag allow
 * it the stored pixels are copied, otherwise the object is rendered into its record and the key
 * renewed. The stale flag links drawing and data: pending requests of the model are turned into
 * it, and it has to be set before a row is redrawn.
 */
#include "arranger/shell/view/arrange_objects.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_frames.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/video_objects.h"
#include "arranger/shell/view/waveform.h"
#include "arranger/video/pictures/picture_thumbnail.h"

using namespace platform;

namespace {
constexpr uint32_t kUncoloured = 0x1F1F1F;
constexpr uint32_t kAutoContent = 0x6E0000;
// As a colour it makes DrawObjectBox and DrawObjectContents draw nothing; as a saved colour it
// means that none was stored.
constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kBitmapStale = PLE_REDRAW_SECTION; // 0x800
constexpr uint32_t kPiecesStale = PLE_REDRAW;         // 0x1000
constexpr int32_t kOverviewFactor = 128;

std::atomic<int64_t> g_surfaceBytes{0};
int64_t g_renders = 0;

// What a cached object picture was rendered for.
struct PictureKey {
    // No real picture has a size of -1, so a key left at its defaults matches nothing and forces a
    // rendering.
    int32_t width = -1, height = -1;
    int32_t visibleFrom = 0, visibleTo = 0, span = 0;
    int32_t sourceStart = 0, fadeIn = 0, fadeOut = 0;
    uint64_t values = 0; // ValuesStamp of the source
    bool operator==(const PictureKey&) const = default;
};

// Changes whenever the values of a sample or of its overview levels may
// have changed: the stamps are new over the whole run.
uint64_t ValuesStamp(const SampleInfo* s) {
    // Takes the largest stamp of the sample and up to two overviews, as deep as DrawObjectContents
    // goes, so a newer stamp on one level changes the result. No sample gives 0.
    uint64_t stamp = 0;
    for (int level = 0; s != nullptr && level < 3; ++level, s = s->si_Overview)
        stamp = std::max(stamp, SampleDataStamp(s));
    return stamp;
}

// Hangs on ple_DrawObject while the pixels sit apart in ple_Bitmap; DrawThroughPicture has to keep
// the two in step.
class EntryDrawing : public OwnedObject {
public:
    PictureKey key;
};

// The slot owns its object: one of another type is deleted and replaced by a fresh EntryDrawing,
// whose default key forces a rendering.
EntryDrawing& DrawingOf(PlayListEntry* e) {
    auto* d = dynamic_cast<EntryDrawing*>(e->ple_DrawObject);
    if (d == nullptr) {
        delete e->ple_DrawObject;
        e->ple_DrawObject = d = new EntryDrawing;
    }
    return *d;
}

int32_t OwnPlayer() {
    return gAppState ? gAppState->as_PlayerNumber : 0;
}

// Gives an uncoloured object on an own or unowned track its colours; true
// when it did.
bool AutoColour(SampleInfo* track, PlayListEntry* e) {
    if (e->ple_Colour != kUncoloured || (track->si_Owner != 0 && track->si_Owner != OwnPlayer()))
        return false;
    if (e->ple_SavedColour == kUnset && e->ple_SavedColour2 == kUnset) {
        // Projects store no colour pair of their own: the name decides.
        e->ple_Colour2 = ColorFromName(e->ple_Projekt ? e->ple_Projekt->pi_Name : "");
        e->ple_Colour = kAutoContent;
    } else {
        e->ple_Colour = e->ple_SavedColour;
        e->ple_Colour2 = e->ple_SavedColour2;
    }
    return true;
}

// The entries of a track with their audible ranges, brought up to date
// under the engine lock; the flags of the recoloured ones marked there too.
std::vector<EntrySnapshot> TakeSnapshots(ProjektInfo* p, SampleInfo* track) {
    std::vector<EntrySnapshot> out;
    std::vector<char> recoloured;
    for (PlayListEntry* n : Entries(track)) {
        // Colours are chosen before the lock is taken; what was recoloured is remembered by index,
        // so that its flags can be changed under the lock.
        out.push_back({n});
        recoloured.push_back(AutoColour(track, n));
    }
    EngineEditLock lock;
    UpdateEntryAudibleRanges(p, track);
    for (size_t i = 0; i < out.size(); ++i) {
        PlayListEntry* e = out[i].entry;
        // Set before the flags are copied below, so this same pass already sees the picture as
        // stale.
        if (recoloured[i])
            e->ple_Flags |= kBitmapStale | kPiecesStale;
        EntrySnapshot& s = out[i];
        s.start = e->ple_Start;
        s.end = e->ple_End;
        s.playEnd = e->ple_PlayEnd;
        s.fadeIn = e->ple_FadeInLen;
        s.fadeOut = e->ple_FadeOutLen;
        s.flags = e->ple_Flags;
        if (const PlayListEntry* next = Next(e)) {
            s.nextStart = next->ple_Start;
            s.nextFlags = next->ple_Flags;
        }
    }
    return out;
}

// Clearing bits reads and writes back the whole flag word; without the lock a bit set by another
// thread in between would be lost.
void ClearFlags(PlayListEntry* e, uint32_t bits) {
    EngineEditLock lock;
    e->ple_Flags &= ~bits;
}

void SetFlags(PlayListEntry* e, uint32_t bits) {
    EngineEditLock lock;
    e->ple_Flags |= bits;
}

// Shifts the volume onto the scale of sample values, so that ValueToPixelY can place it: 65536
// gives 32768 and 0 gives -32768.
int32_t Level(const PlayListEntry* e) {
    return e->ple_Volume - 32768;
}

// Contents of the source span [from, to) laid over pixels [x0, x1).
void DrawSpan(Canvas& dc, const ViewRect& content, PlayListEntry* e, int x0, int x1, int32_t from,
              int32_t to, uint32_t colour, int quick) {
    ViewRect v = content;
    v.vr_Left = x0;
    v.vr_Width = x1 - x0;
    v.vr_Start = from;
    v.vr_End = to;
    if (v.vr_Width <= 0 || to <= from)
        return;
    if (e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & SI_KIND_VIDEO)) {
        RenderVideoFrame(dc, e->ple_Projekt, v, -1, x0, v.vr_Top, x1, v.vr_Top + v.vr_Height, e);
        return;
    }
    DrawObjectContents(dc, e->ple_Projekt, e->ple_Sample, v, colour, quick, e);
}

// Draws the visible part pass by pass: a pass runs through the source up to passEnd, and the next
// one begins again at loopStart. `at` runs along the arrangement, src is where the current pass
// begins in the source.
void DrawLoopedContents(Canvas& dc, const ProjektInfo* p, const ViewRect& view,
                        const ViewRect& content, const EntrySnapshot& s, int32_t visibleFrom,
                        int32_t visibleTo, uint32_t colour) {
    PlayListEntry* e = s.entry;
    const int32_t loopStart = e->ple_LoopStart, loopEnd = e->ple_LoopEnd;
    const int32_t loopLen = loopEnd - loopStart;
    int32_t at = visibleFrom; // arrangement position drawn up to
    int32_t src = e->ple_SourceStart + (visibleFrom - s.start);
    int32_t passEnd;
    // A source position before the loop plays up to loopStart first; without a valid loop there is
    // a single pass up to the source end.
    if (loopLen <= 0 || src < loopStart) {
        passEnd = loopLen <= 0 ? e->ple_SourceEnd : loopStart;
    } else {
        // Folds a position past the loop's end back into it. With a loop from 1000 to 1400, a
        // source start of 800 and 1500 samples cut off on the left, src is 2300 and becomes 1000 +
        // 1300 % 400 = 1100, so the first pass is 300 long.
        src = loopStart + (src - loopStart) % loopLen;
        passEnd = loopEnd;
    }
    int lastMark = -1000;
    bool quick = false;
    while (at < visibleTo) {
        const int32_t len = std::min(passEnd - src, visibleTo - at);
        // A pass without length would not move `at` on, and the loop would not end.
        if (len <= 0)
            break;
        const int xa = SampleToPixelX(&view, at), xb = SampleToPixelX(&view, at + len);
        DrawSpan(dc, content, e, xa, xb, src, src + len, colour, quick);
        at += len;
        if (loopLen <= 0 || at >= visibleTo)
            break;
        const int mark = xb - 1;
        // Seams less than three pixels after the last one are left out; otherwise very short loops
        // would invert nearly the whole object.
        if (mark - lastMark > 2) {
            RotInvertRect(dc, {mark, content.vr_Top, mark + 1, content.vr_Top + content.vr_Height},
                          p);
            lastMark = mark;
        }
        src = loopStart;
        passEnd = loopEnd;
        quick = true;
    }
}
} // namespace

int64_t TrackSurfaceBytes() {
    return g_surfaceBytes.load();
}

void CountTrackSurface(int64_t bytes) {
    g_surfaceBytes += bytes;
}

int64_t ObjectRenderCount() {
    return g_renders;
}

int StoreBitmapBits(void** slot, const Image& image) {
    // The old record goes first, so image must not be one that ObjectBitmapPixels made from this
    // very slot: its pixels would be gone before the copy. A null image also gives 0 and an empty
    // slot.
    FreeObjectBitmap(*slot);
    *slot = nullptr;
    if (image.isNull())
        return 0;
    const int64_t bytes = int64_t{image.bytesPerLine()} * image.height();
    // The allocator takes a 32-bit size, the 24 bytes of the header included; a larger picture is
    // refused.
    if (bytes + 24 > INT32_MAX)
        return 0;
    auto* record = static_cast<ObjectBitmap*>(
        MyGlobalAllocMemPtr(static_cast<int32_t>(bytes + 24), MemObjectBitmap));
    if (record == nullptr)
        return 0;
    record->ob_Format = static_cast<int32_t>(image.format());
    record->ob_Width = image.width();
    record->ob_Height = image.height();
    record->ob_BytesPerRow = static_cast<int32_t>(image.bytesPerLine());
    record->ob_Planes = 1;
    record->ob_BitsPerPixel = static_cast<int16_t>(image.depth());
    record->ob_Reserved = 0;
    std::memcpy(record + 1, image.constBits(), static_cast<size_t>(bytes));
    *slot = record;
    return 1;
}

void FreeObjectBitmap(void* bitmap) {
    if (bitmap == nullptr)
        return;
    const auto* r = static_cast<const ObjectBitmap*>(bitmap);
    // The size is worked out again from the header, so row length and height must not change while
    // the record lives: 400 bytes by 40 rows give 16024.
    MyGlobalFreeMemPtr(bitmap, r->ob_BytesPerRow * r->ob_Height + 24, MemObjectBitmap);
}

Image ObjectBitmapImage(const void* bitmap) {
    return ObjectBitmapPixels(bitmap).copy();
}

Image ObjectBitmapPixels(const void* bitmap) {
    if (bitmap == nullptr)
        return {};
    const auto* r = static_cast<const ObjectBitmap*>(bitmap);
    return Image(reinterpret_cast<const uchar*>(r + 1), r->ob_Width, r->ob_Height,
                 r->ob_BytesPerRow, static_cast<Image::Format>(r->ob_Format));
}

// Fills the box with a shade that gets lighter from the top and bottom edges to the middle in 16
// steps. With few screen colours, or at 24 pixels of width or less, it is one flat colour.
void DrawObjectBox(Canvas& dc, const ProjektInfo* p, const Rect& r, uint32_t colour) {
    if (colour == kUnset)
        return;
    const ScopedPen pen(dc, {PS_NULL, 1, 0});
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (ScreenColourDepth > 15 && w > 24) {
        int c[3] = {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)};
        int step[3];
        for (int k = 0; k < 3; ++k) {
            // A channel of 100 aims at 164, so its step is 4 and the middle band has 160. No
            // target exceeds 255, so a channel cannot run over into its neighbour.
            const int t = c[k] >= 192 ? 255 : c[k] >= 64 ? c[k] + 64 : 128;
            step[k] = (t - c[k]) / 16;
        }
        const int band = h / 32 + 1;
        for (int i = 0; i < 16; ++i) {
            const uint32_t col = uint32_t(c[0] + i * step[0]) | uint32_t(c[1] + i * step[1]) << 8 |
                                 uint32_t(c[2] + i * step[2]) << 16;
            dc.selectBrush({false, col});
            // A band from the top and its mirror from the bottom share a colour; where bands
            // overlap in the middle, the later and lighter ones paint over the earlier.
            const int a = r.top + i * band, b = r.bottom - (i + 1) * band;
            // A null pen leaves out the right and bottom edges.
            if (i == 15) {
                RotRectangle(dc, {r.left, a, r.right + 2, std::max(a, b + band) + 2}, p);
            } else {
                RotRectangle(dc, {r.left, a, r.right + 2, a + band + 1}, p);
                RotRectangle(dc, {r.left, b + 1, r.right + 2, b + band + 2}, p);
            }
        }
    } else {
        dc.selectBrush({false, colour});
        RotRectangle(dc, {r.left, r.top, r.right + 2, r.bottom + 2}, p);
    }
}

void DrawMidiObject(Canvas& dc, const ProjektInfo* object, const ViewRect& view) {
    // DrawMidiNotes works out the positions and hands them to plot; this adapter puts them on the
    // canvas as single pixels or as blocks of size by size.
    struct Pixels : MidiNotePlotter {
        explicit Pixels(Canvas& c) : canvas(c) {}
        void plot(int x, int y, int size, uint32_t colour) override {
            if (size > 1)
                canvas.fillRect({x, y, x + size, y + size}, colour);
            else
                canvas.setPixel(x, y, colour);
        }
        Canvas& canvas;
    } pixels(dc);
    DrawMidiNotes(object, view, pixels);
}

// The first kind that fits decides: MIDI, synthesizer, picture, video; what is left is drawn as a
// wave.
void DrawObjectContents(Canvas& dc, ProjektInfo* source, SampleInfo* s, const ViewRect& view,
                        uint32_t colour, int, PlayListEntry* entry) {
    if (s == nullptr || colour == kUnset)
        return;
    if (s->si_Flags & SI_MIDI_SOURCE) {
        DrawMidiObject(dc, source, view);
        return;
    }
    if (s->si_Flags & SI_SYNTH) {
        if (entry != nullptr && source != nullptr) {
            // The arrangement that holds the entry comes first; the object's own project stands in
            // when none is found.
            ProjektInfo* arrangement = FindProjectOfEntry(entry);
            DrawSynthObject(&dc, arrangement != nullptr ? arrangement : source, s, &view, entry);
        }
        return;
    }
    if (s->si_Flags & SI_PICTURE) {
        DrawPictureObject(dc, source, s, view, entry);
        return;
    }
    // Video contents come with their objects.
    if (s->si_Flags & SI_KIND_VIDEO)
        return;
    ViewRect v = view;
    SampleInfo* drawn = s;
    uint32_t grid = 0;
    for (int level = 0; level < 2 && drawn->si_Overview != nullptr; ++level) {
        const int64_t span = int64_t{v.vr_End} - v.vr_Start;
        // Goes on to an overview while a pixel would cover more than 128 values. For 1000000
        // values on 800 pixels, 102400 is too few, so the first overview is taken; its 7812 values
        // pass the test and the search stops.
        if (int64_t{kOverviewFactor} * v.vr_Width >= span)
            break;
        drawn = drawn->si_Overview;
        v.vr_Start /= kOverviewFactor;
        v.vr_End /= kOverviewFactor;
        if (level == 0) {
            v.vr_Left -= 1;
            v.vr_Top -= 1;
        }
        grid = kNoColour;
    }
    // An overview keeps the largest magnitude of every 128 values: its wave
    // is drawn symmetric about zero, as the values it stands for lie.
    DrawWaveform(dc, source, drawn, v, colour, grid, drawn != s);
}

namespace {
// The slot's record for a picture of width x height window pixels, kept
// when it has that size already; null without memory.
ObjectBitmap* PictureRecord(void** slot, int width, int height) {
    // Nothing is written to the pixels here, so the caller has to paint the whole area. The format
    // is compared too, as StoreBitmapBits may have left a record of another one in the slot.
    auto* r = static_cast<ObjectBitmap*>(*slot);
    const int64_t row = int64_t{width} * 4;
    if (r && r->ob_Width == width && r->ob_Height == height && r->ob_BytesPerRow == row &&
        r->ob_Format == static_cast<int32_t>(Image::Format_RGB32))
        return r;
    FreeObjectBitmap(*slot);
    *slot = nullptr;
    const int64_t bytes = row * height;
    if (bytes + 24 > INT32_MAX)
        return nullptr;
    r = static_cast<ObjectBitmap*>(
        MyGlobalAllocMemPtr(static_cast<int32_t>(bytes + 24), MemObjectBitmap));
    if (r == nullptr)
        return nullptr;
    r->ob_Format = static_cast<int32_t>(Image::Format_RGB32);
    r->ob_Width = width;
    r->ob_Height = height;
    r->ob_BytesPerRow = static_cast<int32_t>(row);
    r->ob_Planes = 1;
    r->ob_BitsPerPixel = 32;
    r->ob_Reserved = 0;
    *slot = r;
    return r;
}

// Whether the canvas's image holds the whole rectangle, so that a copy of it
// leaves no pixel of the target untouched.
bool Covers(const Canvas& dc, int x, int y, int w, int h) {
    if (!dc.valid())
        return false;
    const int sx = x + dc.origin().x, sy = y + dc.origin().y;
    return sx >= 0 && sy >= 0 && sx + w <= dc.image()->width() && sy + h <= dc.image()->height();
}

void DrawObject(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& view,
                const ViewRect& ownView, const EntrySnapshot& s, int32_t) {
    PlayListEntry* e = s.entry;
    const uint32_t style = ViewStyleWord(p);
    // An object ends on screen where the next one starts, even if its own end lies later.
    const int32_t endAt = s.nextStart >= 0 ? std::min(s.nextStart, s.end) : s.end;
    const int x0 = SampleToPixelX(&view, s.start);
    const int x1 = SampleToPixelX(&view, endAt);
    const int32_t visibleFrom = std::max(s.start, view.vr_Start);
    const int32_t visibleTo = std::min(s.playEnd, view.vr_End);
    SampleInfo* src = e->ple_Sample;
    ViewRect content = view;
    content.vr_Left = x0;
    content.vr_Width = x1 - x0;
    // Without a sample the range is 0 to 32767; style bit 0x20 also sets the lower limit to 0,
    // whatever the sample's minimum.
    content.vr_TopValue = src ? src->si_MaxValue : 32767;
    content.vr_BottomValue = (style & 0x20) || src == nullptr ? 0 : src->si_MinValue;
    const bool levelLine = track->si_TrackFlags & 0x2000;
    // With this track flag the contents start at the volume's height, so a quieter object is also
    // lower; otherwise they have the full height.
    content.vr_Top = ValueToPixelY(&view, levelLine ? Level(e) : 32767);
    const int bottom = view.vr_Top + view.vr_Height;
    const bool framed = x1 - x0 >= 24;
    content.vr_Height = bottom - 10 - content.vr_Top;
    const uint32_t box = (style & 0x10) ? e->ple_Colour2 : kUnset;
    const uint32_t colour = (style & 0x1) ? e->ple_Colour : kUnset;
    if (view.vr_Height > 3) {
        DrawObjectBox(dc, p, {x0, content.vr_Top, x1, framed ? bottom - 10 : bottom + 1}, box);
        // The part hidden on the left is skipped in the source too: an object at 1000 with source
        // start 500, seen from 1200 on, begins at 700.
        const int32_t srcFrom = e->ple_SourceStart + (visibleFrom - s.start);
        const int cx0 = SampleToPixelX(&view, visibleFrom);
        const int cx1 = SampleToPixelX(&view, visibleTo);
        if (s.flags & PLE_LOOPED)
            DrawLoopedContents(dc, p, view, content, s, visibleFrom, visibleTo, colour);
        else
            DrawSpan(dc, content, e, cx0, cx1, srcFrom, srcFrom + (visibleTo - visibleFrom), colour,
                     0);
    }
    DrawObjectFrame(dc, p, view, s, ownView);
    if (s.fadeIn > 0 || s.fadeOut > 0)
        DrawObjectOutline(dc, p, track, view, s, 0);
}

// The object's picture: copied when its key still holds, else rendered.
void DrawThroughPicture(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& view,
                        const EntrySnapshot& s, int32_t flags) {
    PlayListEntry* e = s.entry;
    const int32_t from = std::max(s.start, view.vr_Start);
    const int32_t to = std::min(s.playEnd, view.vr_End);
    const int cx = LengthToPixels(&view, to - from);
    // The picture reaches from the volume's height down to the view's lowest value, so a volume
    // change shows in the key as another height.
    const int y0 = ValueToPixelY(&view, Level(e));
    const int height = ValueToPixelY(&view, view.vr_BottomValue) - y0;
    const int x0 = SampleToPixelX(&view, from);
    if (cx <= 0 || height <= 0)
        return;
    // Positions count from the object's start, so an object fully in view that moves from 1000 to
    // 3000 keeps its key and is copied. Colours, loop points and style are not part of the key:
    // whoever changes them has to set kBitmapStale.
    PictureKey key{cx,
                   height,
                   from - s.start,
                   to - s.start,
                   view.vr_End - view.vr_Start,
                   e->ple_SourceStart,
                   s.fadeIn,
                   s.fadeOut,
                   ValuesStamp(e->ple_Sample)};
    EntryDrawing& drawing = DrawingOf(e);
    const auto* stored = static_cast<const ObjectBitmap*>(e->ple_Bitmap);
    PictureKey have = drawing.key;
    // Bit 0x20 accepts a picture wider than needed, of which the left cx columns are copied. A
    // cleared key still fails by its height of -1.
    if ((flags & 0x20) && stored && stored->ob_Width >= cx)
        have.width = cx;
    if (stored && !(s.flags & kBitmapStale) && have == key) {
        dc.bitBlt(x0, y0, cx, height, ObjectBitmapPixels(stored), 0, 0);
        return;
    }
    // The object is drawn straight into the record that keeps its picture.
    drawing.key = PictureKey{};
    // The key was cleared first: from here on the old pixels may be freed or half overwritten, and
    // a key left standing would vouch for them.
    ObjectBitmap* record = PictureRecord(&e->ple_Bitmap, cx, height);
    COffscreenDC spare(record ? 1 : cx, record ? 1 : height);
    Image own = record ? Image(reinterpret_cast<uchar*>(record + 1), cx, height,
                               record->ob_BytesPerRow, Image::Format_RGB32)
                       : Image();
    Canvas wrapped(&own);
    Canvas& picture = record ? wrapped : spare;
    const Image& pixels = record ? own : spare.Image();
    // The copy of the background below reaches just the part the target holds; the rest would show
    // what the record kept from before.
    if (record && !Covers(dc, x0, y0, cx, height))
        own.fill(0xFF000000u);
    // A view of the picture alone: its pixel 0, 0 is the object's first visible sample at its
    // volume height, so DrawObject works in the picture's positions.
    ViewRect local{};
    local.vr_Width = cx;
    local.vr_Height = height;
    local.vr_TopValue = Level(e);
    local.vr_BottomValue = view.vr_BottomValue;
    local.vr_Start = from;
    local.vr_End = to;
    // The background shows through where the object leaves it.
    picture.bitBlt(0, 0, cx, height, dc, x0, y0);
    DrawObject(picture, p, track, local, view, s, flags);
    ++g_renders;
    ClearFlags(e, kBitmapStale);
    dc.bitBlt(x0, y0, cx, height, pixels, 0, 0);
    // Without a record there is nothing to reuse; the key stays cleared and the next pass renders
    // again.
    if (record)
        drawing.key = key;
}
} // namespace

void DrawSectionObjects(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& view,
                        int32_t flags) {
    if (p == nullptr || track == nullptr)
        return;
    // The snapshots are copies, so this loop draws without holding the engine lock. Entries come
    // in track order, and a later one is painted over an earlier one.
    for (const EntrySnapshot& s : TakeSnapshots(p, track)) {
        if (s.start >= view.vr_End || s.playEnd < view.vr_Start)
            continue;
        DrawThroughPicture(dc, p, track, view, s, flags);
    }
}

namespace {
int RowOf(ProjektInfo* p, SampleInfo* track) {
    for (auto [n, i] : Indexed(Tracks(p)))
        if (n == track)
            return i;
    return -1;
}

int Views(const ProjektInfo* p) {
    return std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
}
} // namespace

void RefreshEntryFrame(ProjektInfo* p, SampleInfo* track, PlayListEntry* e, const ViewRect&) {
    // Marked before the redraw, which could otherwise copy the old picture. If the track is not
    // found nothing is redrawn, but the flag stays for the next drawing.
    SetFlags(e, kBitmapStale);
    const int row = RowOf(p, track);
    if (row >= 0)
        RedrawTrack(p, row);
}

int UpdatePendingEntryBitmaps(ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    int walked = 0;
    for (auto [track, row] : Indexed(Tracks(p))) {
        ++walked;
        const bool visible = row >= p->pi_FirstVisibleTrack && row < p->pi_VisibleTrackEnd;
        for (PlayListEntry* e : Entries(track)) {
            uint32_t requests;
            {
                // Read and cleared under one lock, so a request raised later stays for the next
                // call. The block ends before the drawing, as SetFlags takes the lock itself.
                EngineEditLock lock;
                requests = e->ple_Flags & (PLE_RERENDER | PLE_BOUNDARY);
                e->ple_Flags &= ~(PLE_RERENDER | PLE_BOUNDARY);
            }
            if (requests == 0)
                continue;
            for (int j = 0; j < Views(p); ++j) {
                const ViewRect& v = track->si_Views[j];
                if (e->ple_End < v.vr_Start || e->ple_Start > v.vr_End)
                    continue;
                if (requests & PLE_RERENDER) {
                    // A row out of sight is just marked and gets rendered when it is next drawn.
                    if (visible)
                        RefreshEntryFrame(p, track, e, v);
                    else
                        SetFlags(e, kBitmapStale);
                }
                if (requests & PLE_BOUNDARY)
                    XorEntryDiagonal(nullptr, p, e, v);
            }
        }
    }
    return walked;
}

void RedrawChangedTracks(ProjektInfo* p) {
    if (p == nullptr)
        return;
    for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row) {
        SampleInfo* track = TrackAt(p, row);
        if (track == nullptr)
            break;
        bool stale = false;
        for (const PlayListEntry* e : Entries(track)) {
            stale = e->ple_Flags & kBitmapStale;
            if (stale)
                break;
        }
        if (stale)
            RedrawTrack(p, row);
    }
}

void XorEntryDiagonal(Canvas* dc, ProjektInfo* p, PlayListEntry* e, const ViewRect& v) {
    std::unique_ptr<WindowDC> window;
    if (dc == nullptr) {
        window = ProjectWindowDC(p);
        dc = window.get();
    }
    if (dc == nullptr || e == nullptr)
        return;
    int32_t end = e->ple_End;
    if (const PlayListEntry* next = Next(e))
        end = std::min(end, next->ple_Start);
    // Inverting lets a second call with the same entry and view take the line away again.
    const int old = dc->setRop2(R2_NOT);
    DrawLineInclusive(*dc, SampleToPixelX(&v, e->ple_Start), v.vr_Top, SampleToPixelX(&v, end),
                      v.vr_Top + v.vr_Height, p);
    dc->setRop2(old);
}

int DrawVideoPreviewFrame(ProjektInfo* p, int32_t) {
    // The frame itself is composed by the video engine once it exists.
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT || !(p->pi_VideoFlags & kVideoStripShown))
        return 0;
    return 1;
}

// Looks for the first pair of neighbouring tracks that are both free at the position. With fewer
// than two tracks the loop does not run, and the arrangement's end is the answer.
int32_t FindEntryAtPosition(ProjektInfo* p, int32_t* position, int32_t* trackOut, int32_t length) {
    auto room = [&](SampleInfo* t) {
        int32_t previousEnd = INT32_MIN;
        for (PlayListEntry* e : Entries(t)) {
            // The gap has to be larger than length: between 1000 and 5000, a length of 3999 fits
            // at 1000 and 4000 does not. The sum is 64-bit, so a position near the limit cannot
            // wrap.
            if (*position >= previousEnd && int64_t{*position} + length < e->ple_Start)
                return true;
            // The latest end so far, since a long earlier object may reach past a short later one.
            previousEnd = std::max(previousEnd, e->ple_End);
        }
        // Behind the last object there is no limit, and an empty track has room anywhere.
        return *position >= previousEnd;
    };
    for (int i = 0; i + 1 < p->pi_TrackCount; ++i) {
        SampleInfo* a = TrackAt(p, i);
        SampleInfo* b = TrackAt(p, i + 1);
        if (a == nullptr || b == nullptr)
            break;
        if ((a->si_EntryCount == 0 || room(a)) && room(b)) {
            *trackOut = i;
            return i;
        }
    }
    *trackOut = 0;
    *position = GetArrangementEnd(p);
    return 0;
}
