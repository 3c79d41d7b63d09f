/*
 * Plays mouse gestures into a project window and compares pictures of its client area taken
 * before, during and after them. The fixture opens a one-second source, tone, and a two-track
 * arrangement, song, and lays the window out before a test measures positions in it. Feedback
 * drawn by inversion is checked as an exact set of pixels: Changes() lists what differs between
 * two pictures, while Filled(), Either() and Drawn() build the set that should differ. These lists
 * are compared element by element, so they all have to be in row order, top to bottom and left to
 * right. Most expected positions go through the program's own conversions between samples and
 * pixels.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/formatting.h"

namespace {

using platform::ColorRef;
using platform::MakeLParam;
using platform::MK_LBUTTON;
using platform::WM_LBUTTONDOWN;
using platform::WM_LBUTTONUP;
using platform::WM_MOUSEMOVE;

// The client area of a project window, pixel by pixel.
struct Picture {
    // Pixels are stored row by row, so (x, y) is at y * width + x. at() does not check its
    // arguments, so callers have to stay inside the picture.
    int width = 0, height = 0;
    std::vector<ColorRef> pixels;
    ColorRef at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

// Returns an empty picture of 0 x 0 when the window gives no device context. The mask keeps the 24
// colour bits, so a difference in the top byte does not count as a changed pixel.
Picture Snapshot(ProjektInfo* p) {
    Picture out;
    auto dc = ProjectWindowDC(p);
    if (!dc)
        return out;
    out.width = dc->width();
    out.height = dc->height();
    out.pixels.reserve(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels.push_back(dc->getPixel(x, y) & 0xFFFFFF);
    return out;
}

struct Pixel {
    int x, y;
    bool operator==(const Pixel&) const = default;
};

// The pixels that differ between two pictures, each inverted in the second
// when inverted is set (else any change is listed).
std::vector<Pixel> Changes(const Picture& a, const Picture& b, bool* allInverted = nullptr) {
    // Both pictures must have the same size, because the loops follow a and read b at the same
    // places. With no difference at all allInverted stays true, so callers also compare the
    // returned list with the pixels they expect.
    std::vector<Pixel> out;
    if (allInverted)
        *allInverted = true;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                out.push_back({x, y});
                if (allInverted && (a.at(x, y) ^ 0xFFFFFF) != b.at(x, y))
                    *allInverted = false;
            }
    return out;
}

// The pixels a drawing sets on a black canvas of the picture's size.
std::vector<Pixel> Drawn(const Picture& like, const std::function<void(platform::Canvas&)>& draw) {
    // On black, an inverting drawing leaves a non-zero colour wherever it touches a pixel once.
    // Pixels it touches twice, or paints black, are not listed.
    COffscreenDC dc(like.width, like.height);
    draw(dc);
    std::vector<Pixel> out;
    for (int y = 0; y < like.height; ++y)
        for (int x = 0; x < like.width; ++x)
            if ((dc.getPixel(x, y) & 0xFFFFFF) != 0)
                out.push_back({x, y});
    return out;
}

// The pixels of a rectangle, right and bottom edges outside.
std::vector<Pixel> Filled(int left, int top, int right, int bottom) {
    // An empty or reversed rectangle gives an empty list. To include an edge pixel the caller
    // passes its coordinate plus one.
    std::vector<Pixel> out;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            out.push_back({x, y});
    return out;
}

// The pixels in exactly one of two sets listed in row order.
std::vector<Pixel> Either(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    // Rows come before columns in the key, which matches the order in which the other helpers list
    // their pixels. std::pair compares y first and x only on a tie.
    auto key = [](const Pixel& p) { return std::pair(p.y, p.x); };
    std::vector<Pixel> out;
    size_t i = 0, j = 0;
    // A merge of two sorted lists: the smaller key is taken, and a pixel present in both is
    // skipped on both sides. Columns {1, 2} and {2, 3} of one row give {1, 3}. Unsorted input or
    // duplicates would break this.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && key(a[i]) < key(b[j])))
            out.push_back(a[i++]);
        else if (i == a.size() || key(b[j]) < key(a[i]))
            out.push_back(b[j++]);
        else
            ++i, ++j;
    }
    return out;
}

class DragFeedbackTest : public ArrangeWindowTest {
protected:
    // A failed ASSERT here leaves SetUp() at once and the test body is not run, but TearDown()
    // still is. It can cope with that, since resetting an empty window pointer does nothing.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        savedMouseMode = MouseMode;
        tone = OpenSample(44100);
        song = OpenArrangement(2);
        ASSERT_NE(tone, nullptr);
        ASSERT_NE(song, nullptr);
        // The size has to be set before the redraw below, because the paint is what computes the
        // view rectangles that X() and View() read.
        SizeView(song, 700, 300);
        song->pi_SnapOn = 0;
        song->pi_CursorStripRaised = 1; // the ruler strip above the first row
        // The window lays its views out as it paints.
        RedrawProjectWindow(song);
        Settle();
        ASSERT_EQ(song->pi_FirstVisibleTrack, 0);
        // The end is exclusive, so 2 means that both rows are on screen and have a usable layout.
        ASSERT_GE(song->pi_VisibleTrackEnd, 2);
        window = std::make_unique<platform::WindowDC>(ViewOf(song), true);
    }
    void TearDown() override {
        // The device context is given up before the base fixture takes its own things down, and
        // the global mouse mode is put back so that it does not leak into later tests.
        window.reset();
        MouseMode = savedMouseMode;
        ArrangeWindowTest::TearDown();
    }
    // Places the first length samples of tone at start on the given track. The entry is linked
    // into the list by hand, so the count has to be raised with it. The volume 65535 is full
    // scale, which the volume test reads as 0 dB.
    PlayListEntry* Add(int track, int32_t start, int32_t length) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Sample = LockSample(TrackAt(tone, 0));
        e->ple_Projekt = tone;
        e->ple_Start = start;
        e->ple_End = start + length;
        e->ple_SourceEnd = length;
        e->ple_Volume = 65535;
        SampleInfo* t = TrackAt(song, track);
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        return e;
    }
    const ViewRect& View(int t) { return TrackAt(song, t)->si_Views[0]; }
    // Converts with the first row's view, and the tests use the result on the second row too. That
    // holds as long as both rows share the same left edge, width and sample range.
    int X(int32_t pos) { return SampleToPixelX(&View(0), pos); }
    // The arrangement's own window gets the mouse messages; the press in
    // another project's window goes to the mouse logic as that window would
    // hand it on.
    void Press(ProjektInfo* p, int x, int y) {
        if (p == song)
            ViewOf(song)->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
        else
            RangeViewOnLButtonDown(window.get(), p, x, y, 0, nullptr);
    }
    void Move(int x, int y) {
        ViewOf(song)->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(x, y));
    }
    // The button flags are 0 because the button is already up when this message is sent.
    void Release(int x, int y) { ViewOf(song)->sendMessage(WM_LBUTTONUP, 0, MakeLParam(x, y)); }
    std::string Status() const { return MenuBar ? MenuBar->StatusText() : ""; }

    uint32_t savedMouseMode = 0;
    ProjektInfo* tone = nullptr;
    ProjektInfo* song = nullptr;
    std::unique_ptr<platform::WindowDC> window;
};

// The object covers 8820 to 30870, so a press at 13230 lands inside it. Three moves of 20 pixels
// each follow, and after each one the status text, the object's position and the ruler marks have
// to agree.
TEST_F(DragFeedbackTest, AnObjectDragShowsItsValuesAndLeavesOnlyTheObjectsNewPlace) {
    MouseMode = kMouseObjectEdit;
    song->pi_TimeFormat = 1; // positions in samples
    // On a row below the first, which the drag's redraws leave its ruler.
    PlayListEntry* e = Add(1, 8820, 22050);
    RedrawArrangement(song);
    const Picture before = Snapshot(song);
    const int y = View(1).vr_Top + View(1).vr_Height / 2;
    Press(song, X(13230), y);
    ASSERT_NE(e->ple_Flags & PLE_SELECTED, 0u);
    for (int step = 1; step <= 3; ++step) {
        Move(X(13230) + 20 * step, y);
        // The distance is taken between two converted pixels, as the drag sees only pixels.
        // Converting X(13230) back need not give 13230 again, so using that number directly could
        // be off by the rounding.
        const int32_t moved =
            PixelXToSample(&View(1), X(13230) + 20 * step) - PixelXToSample(&View(1), X(13230));
        char s[64], t[64];
        FormatPosition(song, e->ple_Start, s, 0);
        FormatPosition(song, e->ple_End, t, 0);
        EXPECT_EQ(Status(), std::string("S: ") + s + " E: " + t) << step;
        EXPECT_EQ(e->ple_Start, 8820 + moved) << step;
        // The ruler marks the object's two ends while it moves.
        const int markY = View(0).vr_Top - 8;
        EXPECT_EQ(window->getPixel(X(e->ple_Start), markY) & 0xFFFFFF, 0u) << step;
        EXPECT_EQ(window->getPixel(X(e->ple_End), markY) & 0xFFFFFF, 0u) << step;
    }
    Release(X(13230) + 60, y);
    // Taken before the full repaint, so it holds only what the drag's own partial redraws left
    // behind. Any remnant of an old position shows up as a difference from the repainted picture.
    const Picture after = Snapshot(song);
    EXPECT_NE(after, before) << "the object is in its new place";
    // A paint of the whole window from nothing.
    RedrawProjectWindow(song);
    Settle();
    EXPECT_TRUE(after == Snapshot(song)) << "nothing of the drag is left";

    // With a snap offset the info line names the snap point between.
    e->ple_SnapOffset = 4410;
    ShowDragInfo(song, e, 0);
    char s[64], x[64], t[64];
    FormatPosition(song, e->ple_Start, s, 0);
    FormatPosition(song, e->ple_Start + 4410, x, 0);
    FormatPosition(song, e->ple_End, t, 0);
    EXPECT_EQ(Status(), std::string("S: ") + s + " X: " + x + " E: " + t);
}

TEST_F(DragFeedbackTest, TheVolumeLineReadsDecibelsOfFullScale) {
    PlayListEntry* e = Add(0, 8820, 22050);
    // The text follows 20 x log10(volume / 65535), rounded: 32768 is about half, -6.02, and 6554
    // about a tenth, -20. Zero has no logarithm, so the line has to show a fixed floor of -96
    // instead.
    const struct {
        int32_t volume;
        const char* text;
    } cases[] = {
        {65535, "V: 0 dB"},
        {32768, "V: -6 dB"},
        {6554, "V: -20 dB"},
        {0, "V: -96 dB"},
    };
    for (const auto& c : cases) {
        e->ple_Volume = c.volume;
        CurrentServices().DrawObjectEditInfo(song, e, 0, 1);
        EXPECT_EQ(Status(), c.text) << c.volume;
    }
}

TEST_F(DragFeedbackTest, AClipDraggedOverTheArrangementInvertsItsOutlineAtThePointer) {
    // The marked half second, 22050 samples, is the clip that gets dragged, and its length sets
    // the width of the outline.
    MarkedRange range = tone->pi_MarkedRange;
    range.mr_Start = 0;
    range.mr_End = 22050;
    tone->pi_MarkedRange = range;
    RedrawArrangement(song);
    const Picture before = Snapshot(song);
    // The press goes to tone and the moves go to song, so the pending project is the only link
    // between them. The test stops here if the press did not set it.
    Press(tone, -100, -100);
    ASSERT_EQ(PendingDropProjekt, tone);
    const int y = View(1).vr_Top + 10;
    Picture last = before;
    std::vector<Pixel> shown;
    for (int step = 1; step <= 3; ++step) {
        const int x = X(4410) + 37 * step;
        Move(x, y);
        const int32_t at = PixelXToSample(&View(1), x);
        ASSERT_EQ(ClipDragOutline.targetStart, at) << step;
        // The whole block is inverted, not just a border, over the full height of the row. The + 1
        // takes in the pixel column of the clip's end, as Filled() leaves its right edge out.
        const std::vector<Pixel> outline =
            Filled(X(at), View(1).vr_Top, X(at + 22050) + 1, View(1).vr_Top + View(1).vr_Height);
        const Picture now = Snapshot(song);
        bool inverted = false;
        EXPECT_EQ(Changes(before, now, &inverted), outline) << step << " the outline alone";
        EXPECT_TRUE(inverted) << step;
        // From one move to the next only pixels covered by exactly one of the two outlines may
        // change. Where old and new overlap the picture stays inverted. On the first step shown is
        // empty, so the whole outline counts as new.
        EXPECT_EQ(Changes(last, now), Either(shown, outline)) << step;
        last = now;
        shown = outline;
    }
    // 111 is 3 x 37, the place of the last move, so the release itself brings no further movement.
    Release(X(4410) + 111, y);
    ASSERT_EQ(TrackAt(song, 1)->si_EntryCount, 1);
    const Picture after = Snapshot(song);
    RedrawArrangement(song);
    EXPECT_TRUE(after == Snapshot(song)) << "the dropped object, no outline";
}

TEST_F(DragFeedbackTest, ALassoInvertsItsFrameAndErasesItAtTheRelease) {
    MouseMode = kMouseObjectEdit;
    RedrawArrangement(song);
    const Picture before = Snapshot(song);
    // Both rows are empty in this test, so the press hits no object and starts a lasso.
    const int x0 = 150, y0 = View(0).vr_Top + 10;
    Press(song, x0, y0);
    ASSERT_EQ(ObjectDrag.lasso, 2);
    struct Corner {
        int x, y;
    };
    // The corners make the frame first large, then smaller, then flip it to the left of and above
    // the starting point, so both directions of the drag are covered.
    for (const Corner c : {Corner{260, View(1).vr_Top + 20}, Corner{200, View(0).vr_Top + 30},
                           Corner{120, View(0).vr_Top + 2}}) {
        Move(c.x, c.y);
        const Picture now = Snapshot(song);
        // The frame is the full rectangle with its inside taken away, which leaves a border one
        // pixel wide. Dragging from x 150 to 260 gives columns 150 to 260 less 151 to 259, so only
        // 150 and 260 remain between the top and bottom lines.
        const std::vector<Pixel> frame =
            Either(Filled(std::min(x0, c.x), std::min(y0, c.y), std::max(x0, c.x) + 1,
                          std::max(y0, c.y) + 1),
                   Filled(std::min(x0, c.x) + 1, std::min(y0, c.y) + 1, std::max(x0, c.x),
                          std::max(y0, c.y)));
        bool inverted = false;
        // Each picture is compared with the one from before the press, so a frame left over from
        // an earlier corner would appear as extra pixels.
        EXPECT_EQ(Changes(before, now, &inverted), frame) << c.x << "," << c.y;
        EXPECT_TRUE(inverted) << c.x << "," << c.y;
    }
    Release(120, View(0).vr_Top + 2);
    EXPECT_EQ(ObjectDrag.lasso, 0);
    EXPECT_TRUE(before == Snapshot(song)) << "the frame is erased";
}

TEST_F(DragFeedbackTest, AMarkerDragInvertsTheArrowsAtTheOldAndNewPositions) {
    MouseMode = 0;
    // The document may already have its end marker, so one is created only when none is found.
    // Moving it to 44100 then gives both cases the same start, and the marked range is brought
    // into line with the markers.
    PlayListEntry* end = FindCursorEntry(song, "E");
    if (end == nullptr)
        end = NewCursorEntry(song, {44100, "E"});
    ASSERT_NE(end, nullptr);
    MoveCursor(song, end, 44100);
    MarkedRangeFromCursors(song);
    RedrawArrangement(song);
    const int strip = View(0).vr_Top;
    Press(song, X(44100), strip - 5);
    // Taken after the press, so that anything the press itself changes is not counted as part of
    // the move.
    const Picture pressed = Snapshot(song);
    const int32_t from = end->ple_SourceStart;
    Move(X(22050), strip - 5);
    // Both positions are read back from the marker rather than assumed, since the mouse can place
    // it only on whole pixels.
    const int32_t to = end->ple_SourceStart;
    ASSERT_NE(from, to);
    const Picture moved = Snapshot(song);
    // Above the views only the two arrows change.
    const auto above = [&](std::vector<Pixel> all) {
        // Rows from the first view downwards are dropped, because the comparison is about the
        // strip with the arrows only.
        std::erase_if(all, [&](const Pixel& p) { return p.y >= strip; });
        return all;
    };
    const std::vector<Pixel> arrows =
        above(Drawn(moved, [&](platform::Canvas& dc) { XorRowRange(&dc, song, from, to); }));
    // With an empty set the loop below would check nothing, so the test insists that there are
    // arrows to compare.
    ASSERT_FALSE(arrows.empty());
    EXPECT_EQ(above(Changes(pressed, moved)), arrows);
    // Erasing the old arrow and drawing the new one are both inversions, so every pixel of either
    // arrow has to be the exact complement of what it was.
    for (const Pixel& q : arrows)
        ASSERT_EQ(moved.at(q.x, q.y), pressed.at(q.x, q.y) ^ 0xFFFFFF) << q.x << "," << q.y;
    Release(X(22050), strip - 5);
}

TEST_F(DragFeedbackTest, APendingTrackIsDrawnWithItsPartnerOnceAtTheRelease) {
    SampleInfo* a = TrackAt(song, 0);
    SampleInfo* b = TrackAt(song, 1);
    a->si_TrackFlags |= 0x8000;
    b->si_TrackFlags |= 0x8000;
    a->si_Flags |= 0x800;
    b->si_Flags |= 0x1000;
    RedrawArrangement(song);
    const Picture drawn = Snapshot(song);
    // Paint over both rows; only a redraw brings them back.
    {
        // This device context ends with the block, before Snapshot() opens its own.
        auto dc = ProjectWindowDC(song);
        for (int t = 0; t < 2; ++t)
            FillRectColor(*dc, song, View(t).vr_Left, View(t).vr_Top,
                          View(t).vr_Left + View(t).vr_Width, View(t).vr_Top + View(t).vr_Height,
                          0x00FF00);
    }
    const Picture painted = Snapshot(song);
    ASSERT_NE(painted, drawn);
    CurrentServices().RedrawPendingTrack(song);
    EXPECT_TRUE(painted == Snapshot(song)) << "nothing pending";
    // Only the second track is remembered, yet the release has to bring back both rows.
    RememberPendingTrack(song, 1);
    Release(5, 5);
    EXPECT_TRUE(drawn == Snapshot(song)) << "the track and its partner";
    // A small green patch on the first row serves as a probe: if the second release still redrew
    // the track and its partner, the patch would vanish.
    FillRectColor(*ProjectWindowDC(song), song, 100, View(0).vr_Top, 120, View(0).vr_Top + 5,
                  0x00FF00);
    const Picture again = Snapshot(song);
    Release(5, 5);
    EXPECT_TRUE(again == Snapshot(song)) << "the flag is cleared";
}

TEST_F(DragFeedbackTest, TheBusyFlagAndSavingReachTheFrameAndTheProjectCode) {
    ASSERT_NE(g_pMainFrame, nullptr);
    CurrentServices().BeginBusy();
    EXPECT_TRUE(g_pMainFrame->Busy());
    CurrentServices().EndBusy();
    EXPECT_FALSE(g_pMainFrame->Busy());
    // The project is pointed at the test's directory so that the saved file can be looked for
    // there.
    std::snprintf(song->pi_Folder, sizeof song->pi_Folder, "%s", VipDirectory);
    EXPECT_EQ(CurrentServices().SaveProjekt(song, 0), 1);
    bool written = false;
    // Any file with content counts, so the test does not depend on the name the save chooses.
    for (const auto& f : std::filesystem::directory_iterator(VipDirectory))
        written |= f.file_size() > 0;
    EXPECT_TRUE(written);
    // Saving without a project has to report 0, against 1 for the save that worked.
    EXPECT_EQ(CurrentServices().SaveProjekt(nullptr, 0), 0);
}

} // namespace
