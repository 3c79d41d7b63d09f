/*
 * Checks which mouse cursor ChooseViewCursor picks for a point in an arrangement view, given the
 * mouse mode, the button and the drag state. The fixture writes row rectangles, scroll bar and
 * object handles straight into the records, so the expected pixels follow from arithmetic alone.
 * One test probes rows, objects and handles through At; the other fills in the inputs itself to
 * reach the drag states and the scroll bar. Both change the song or the object as they go, so the
 * order of their steps matters.
 */
#include <gtest/gtest.h>

#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"
#include "arranger/shell/view/view_cursor.h"

namespace {

// An arrangement laid out by hand, no window: track rows of 50 pixels from
// y 40 every 60, one section from x 100 to 900 over the whole length, the
// horizontal bar below them; one object over the first track with its
// handles where the object drawing records them.
class ViewCursorTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        song->pi_ViewCount = 1;
        song->pi_FirstVisibleTrack = 0;
        song->pi_VisibleTrackEnd = 3;
        for (int t = 0; t < 4; ++t) {
            ViewRect& v = TrackAt(song, t)->si_Views[0];
            v = ViewRect{};
            v.vr_Left = 100;
            v.vr_Width = 800;
            v.vr_Start = 0;
            v.vr_End = song->pi_Size;
            v.vr_Top = 40 + 60 * t;
            v.vr_Height = 50;
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
        }
        song->pi_HScrollBars[0] = {100, 300, 800, 12};
        // Spans the whole song, so on screen the object runs from x 100 to 900, as wide as the
        // section.
        object = PlaceObject(TrackAt(song, 0), take, 0, song->pi_Size);
        // Handle rectangles are offsets from the object's left edge and the row's bottom: with the
        // row ending at y 90, the fade-in handle covers x 120 to 131 and y 70 to 77, which the
        // probe at (125, 74) hits.
        object->ple_FadeInRect = {20, -20, 31, -13};
        object->ple_VolumeRect = {60, -20, 71, -13};
        object->ple_FadeOutRect = {100, -20, 111, -13};
        object->ple_LeftEdgeRect = {0, -11, 11, 0};
        object->ple_RightEdgeRect = {788, -11, 800, 0};
    }
    // Inputs not passed here keep their defaults, so no drag or pending clip influences the
    // result.
    int At(int32_t x, int32_t y, uint32_t mode, bool leftDown = false) {
        ViewCursorInputs in;
        in.mouseMode = mode;
        in.leftButtonDown = leftDown;
        return ChooseViewCursor(song, x, y, in);
    }
    PlayListEntry* object = nullptr;
};

constexpr int32_t kBottom = 90; // of the first row
// Centre of the first row, 100 + 800 / 2 and 40 + 50 / 2, clear of the handles, which lie at its
// lower edge.
constexpr int32_t kMiddleX = 500, kMiddleY = 65;

TEST_F(ViewCursorTest, TheModesToolShowsOverAnObjectBeforeItsHandles) {
    const struct {
        uint32_t mode;
        int32_t x, y;
        int cursor;
    } cases[] = {
        {kMouseObjectEdit | kMouseErase, kMiddleX, kMiddleY, 1012},
        {kMouseObjectEdit | kMouseErase, 125, kBottom - 16, 1012},
        {kMouseObjectEdit | kMouseSplit, kMiddleX, kMiddleY, 1013},
        {kMouseObjectEdit | kMouseListen, kMiddleX, kMiddleY, 1014},
        {kMouseObjectEdit | kMouseScrub, kMiddleX, kMiddleY, 1015},
        {kMouseObjectEdit | kMouseRippleSelected, kMiddleX, kMiddleY, 1016},
        {kMouseObjectEdit | kMouseRippleAll, kMiddleX, kMiddleY, 1017},
        {kMouseObjectEdit | kMouseErase | kMouseSplit, kMiddleX, kMiddleY, 1012},
        {kMouseObjectEdit, kMiddleX, kMiddleY, 1008},
        {kMouseObjectEdit, 125, kBottom - 16, 1007},
        {kMouseObjectEdit, 165, kBottom - 16, 1009},
        {kMouseObjectEdit, 205, kBottom - 16, 1009},
        {kMouseObjectEdit, 105, kBottom - 5, 1010},
        {kMouseObjectEdit, 895, kBottom - 5, 1010},
        {kMouseObjectEdit | kMouseVideoStretch, 895, kBottom - 5, 1010}, // an audio source
        {kMouseErase, kMiddleX, kMiddleY, 0},                            // not an object mode
        {kMouseObjectEdit, kMiddleX, 40 + 60 + 25, 0},                   // the empty second row
        {kMouseObjectEdit, kMiddleX, 95, 0},                             // between the rows
    };
    // The table also fixes priorities: erase wins when split is set too, and a tool bit without
    // kMouseObjectEdit gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(At(c.x, c.y, c.mode), c.cursor)
            << std::hex << c.mode << std::dec << " at " << c.x << "," << c.y;
    }
    EXPECT_EQ(At(kMiddleX, kMiddleY, kMouseObjectEdit, true), 1011) << "pressed";
    // The flag changes the right edge's cursor from the 1010 expected in the table to 1018.
    object->ple_Flags = PLE_TEMPO_HANDLE;
    EXPECT_EQ(At(895, kBottom - 5, kMouseObjectEdit), 1018);
    object->ple_Flags = 0;
    object->ple_Volume = 32768 - 1000;
    EXPECT_EQ(At(kMiddleX, 41, kMouseObjectEdit), 0) << "above the object's volume line";
    object->ple_Volume = 65535;
    song->pi_Kind = KIND_PHYSICAL;
    EXPECT_EQ(At(kMiddleX, kMiddleY, kMouseObjectEdit), 0) << "objects only in arrangements";
    song->pi_Kind = KIND_ARRANGEMENT;
}

TEST_F(ViewCursorTest, DragsAndTheThumbsEndsShowTheDoubleArrowAndAPendingClipNone) {
    ViewCursorInputs in;
    in.mouseMode = kMouseObjectEdit;
    in.dragInProgress = true;
    EXPECT_EQ(ChooseViewCursor(song, kMiddleX, kMiddleY, in), kCursorSizeWE);
    in.dragInProgress = false;
    in.clipDragPending = true;
    EXPECT_EQ(ChooseViewCursor(song, kMiddleX, kMiddleY, in), 0);
    // Cleared so that the pending clip does not hide the scroll bar's answers below.
    in.clipDragPending = false;
    // The first visible track shows the first half: the thumb spans 100 to 500.
    TrackAt(song, 0)->si_Views[0].vr_End = song->pi_Size / 2;
    const struct {
        int32_t x;
        int cursor;
    } bar[] = {{100, kCursorSizeWE}, {103, kCursorSizeWE}, {104, 0}, {496, 0},
               {497, kCursorSizeWE}, {501, kCursorSizeWE}, {502, 0}};
    // The left end reacts from 100 to 103 and the right end from 497 to 501; one pixel further, at
    // 104, 496 or 502, the cursor is 0 again.
    for (const auto& b : bar) {
        EXPECT_EQ(ChooseViewCursor(song, b.x, 305, in), b.cursor) << b.x;
    }
    in.scrollBarDrag = 1;
    EXPECT_EQ(ChooseViewCursor(song, 300, 305, in), kCursorSizeWE) << "while the bar drags";
    // scrollBarDrag is still set here, so a null song has to win over a running drag.
    EXPECT_EQ(ChooseViewCursor(nullptr, 300, 305, in), 0);
}

} // namespace
