/*
 * Computes the monitor's picture size and window position, and writes placements and colour-key
 * bounds straight into an arrangement's visual entries. Sizes and the pixel reader come in as
 * arguments, so nothing here touches a window. The edits made for the selection go through
 * ForEachSelectedVisual, whose track and entry order also decides which entry is the first;
 * scaling instead covers selected and unselected entries alike.
 */
#include "arranger/video/video_monitor.h"

#include <algorithm>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/video/video_effects.h"

int32_t VideoPreviewWidth = 320;
int32_t VideoPreviewHeight = 240;

namespace {

// The monitor's rules take objects whose source word is exactly that of a
// video or a picture.
bool IsVisualObject(const PlayListEntry* e) {
    return IsVideoKind(e->ple_Sample) || IsPictureKind(e->ple_Sample);
}

// A null arrangement visits nothing; the callers rely on this and do not check for themselves.
template <typename F> void ForEachSelectedVisual(ProjektInfo* a, F&& f) {
    if (a == nullptr)
        return;
    for (SampleInfo* t : Tracks(a))
        for (PlayListEntry* e : Entries(t))
            if (IsSelected(e) && IsVisualObject(e))
                f(e);
}

} // namespace

void PreviewSizeOfClient(int clientWidth, int clientHeight, int32_t& width, int32_t& height) {
    // A client of 359 x 283 leaves 320 x 240.
    width = std::max(0, clientWidth - kMonitorLeftMargin - kMonitorRightMargin);
    height = std::max(0, clientHeight - kMonitorTopMargin - kMonitorBottomMargin);
}

void ScaleVideoPlacements(ProjektInfo* a, int oldWidth, int oldHeight, int newWidth,
                          int newHeight) {
    // A picture of no size has no placement to scale to or from.
    if (a == nullptr || oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0)
        return;
    const float fx = float(newWidth) / float(oldWidth);
    const float fy = float(newHeight) / float(oldHeight);
    for (SampleInfo* t : Tracks(a))
        for (PlayListEntry* e : Entries(t)) {
            // A width of -1 marks an unset placement; scaling it could turn it into a number that
            // reads as set.
            if (!IsVisualObject(e) || e->ple_VideoRect[2] == -1)
                continue;
            int32_t* r = e->ple_VideoRect;
            // The casts drop fractions, so scaling there and back can lose a pixel: 101 halved is
            // 50, doubled again 100.
            r[0] = int32_t(fx * float(r[0]));
            r[2] = int32_t(fx * float(r[2]));
            r[1] = int32_t(fy * float(r[1]));
            r[3] = int32_t(fy * float(r[3]));
        }
}

void SetSelectedVideoPlacement(ProjektInfo* a, int x, int y, int width, int height) {
    // One side of 4 is enough: 2 x 10 passes, 3 x 3 does not, and a zero side is refused whatever
    // the other is.
    if ((width < 4 && height < 4) || width <= 0 || height <= 0)
        return;
    ForEachSelectedVisual(a, [&](PlayListEntry* e) {
        e->ple_VideoRect[0] = x;
        e->ple_VideoRect[1] = y;
        e->ple_VideoRect[2] = width;
        e->ple_VideoRect[3] = height;
    });
}

void KeyColourBox::Widen(int red, int green, int blue) {
    // An empty box has its lows at 255 and highs at 0, so the first pixel sets both bounds.
    redLow = std::min(redLow, red);
    redHigh = std::max(redHigh, red);
    greenLow = std::min(greenLow, green);
    greenHigh = std::max(greenHigh, green);
    blueLow = std::min(blueLow, blue);
    blueHigh = std::max(blueHigh, blue);
}

PlayListEntry* FirstSelectedVisualEntry(ProjektInfo* a) {
    PlayListEntry* first = nullptr;
    ForEachSelectedVisual(a, [&](PlayListEntry* e) {
        // The walk goes on after a hit, so this test keeps later entries from replacing the first.
        if (first == nullptr)
            first = e;
    });
    return first;
}

PlayListEntry* FindSelectedEntryInArrangements() {
    if (gAppState == nullptr)
        return nullptr;
    // Takes objects of any kind, not just visual ones.
    for (ProjektInfo* a : Arrangements())
        for (SampleInfo* t : Tracks(a))
            for (PlayListEntry* e : Entries(t))
                if (IsSelected(e))
                    return e;
    return nullptr;
}

KeyColourBox PickKeyColourRange(ProjektInfo* a, int left, int top, int right, int bottom,
                                bool reset, const std::function<uint32_t(int x, int y)>& pixel) {
    // Stays empty on a reset, and also when no visual entry is selected.
    KeyColourBox box;
    if (!reset)
        if (const PlayListEntry* e = FirstSelectedVisualEntry(a)) {
            const uint32_t* k = e->ple_VideoParams;
            box = {int(k[kColourKeyRedLow]),   int(k[kColourKeyRedHigh]),
                   int(k[kColourKeyGreenLow]), int(k[kColourKeyGreenHigh]),
                   int(k[kColourKeyBlueLow]),  int(k[kColourKeyBlueHigh])};
        }
    // Edges 10 and 13 read 11 and 12. If nothing lies inside, the starting box is written back as
    // it is.
    for (int y = top + 1; y < bottom; ++y)
        for (int x = left + 1; x < right; ++x) {
            const uint32_t c = pixel(x, y);
            // Red is the lowest byte: 0x00102030 gives red 0x30, green 0x20, blue 0x10.
            box.Widen(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
    // Every selected entry gets the same box, even though only the first one's bounds went into
    // it.
    ForEachSelectedVisual(a, [&](PlayListEntry* e) {
        uint32_t* k = e->ple_VideoParams;
        k[kColourKeyRedLow] = uint32_t(box.redLow);
        k[kColourKeyRedHigh] = uint32_t(box.redHigh);
        k[kColourKeyGreenLow] = uint32_t(box.greenLow);
        k[kColourKeyGreenHigh] = uint32_t(box.greenHigh);
        k[kColourKeyBlueLow] = uint32_t(box.blueLow);
        k[kColourKeyBlueHigh] = uint32_t(box.blueHigh);
    });
    return box;
}

MonitorPlacement PlaceResizedMonitor(int width, int height, int workRight, int workBottom,
                                     int frame, int caption, bool secondBarShown) {
    MonitorPlacement m;
    // Compares the bare picture, without margins or frame.
    if (workRight < width || workBottom < height)
        return m;
    m.fits = true;
    // A 320 x 240 picture with frame 4 and caption 19 makes a window of 367 x 310.
    m.width = width + kMonitorLeftMargin + kMonitorRightMargin + 2 * frame;
    m.height = height + kMonitorTopMargin + kMonitorBottomMargin + 2 * frame + caption;
    // In a work area of 1024 x 768 that window lands at x 599 and y 391, or y 370 with the second
    // bar. The lower bound of 0 keeps its top left corner in view when the window is larger than
    // the space.
    m.x = std::max(workRight - m.width - 58, 0);
    m.y = std::max(workBottom - m.height - (secondBarShown ? 88 : 67), 0);
    return m;
}
