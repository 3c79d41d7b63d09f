/*
 * Checks the arrangement window's drawing routines by painting onto small offscreen canvases and
 * reading the pixels back. DrawTest opens a two-track arrangement and writes its view rectangles
 * by hand, so the expected positions follow from those numbers. A check begins with a fresh
 * canvas, black or filled with noise, and counts changed pixels or probes single ones. The
 * routines take their settings from the global style word in ObjectDisplayOptions[0], from
 * gAppState and from fields of the project, so tests set these before drawing, and the globals
 * have to be put back afterwards.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include <functional>
#include <random>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/view/arrange_draw.h"

namespace {

using platform::Canvas;
using platform::ColorRef;

// Pixels that differ between two images.
int Changed(const platform::Image& a, const platform::Image& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Fills the canvas with opaque pseudo-random colours. The fixed seed gives the same picture on
// each run, and the varied pixels show up a routine that paints over the picture instead of
// inverting it, which a plain ground could hide.
void Noise(COffscreenDC& dc) {
    std::mt19937 random(7);
    platform::Image& img = dc.Image();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
}

class DrawTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        savedStyle = ObjectDisplayOptions[0];
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        song->pi_ViewMode = 0;
        song->pi_ViewCount = 1;
        song->pi_FirstVisibleTrack = 0;
        song->pi_VisibleTrackEnd = 2;
        for (int t = 0; t < 2; ++t) {
            ViewRect& v = TrackAt(song, t)->si_Views[0];
            // Both views map 2000 samples onto 200 pixels, so sample 1500 lies at x = 100 + 500 /
            // 10 = 150. The rows cover y 30 to 79 and 90 to 139.
            v.vr_Left = 100;
            v.vr_Width = 200;
            v.vr_Top = 30 + 60 * t;
            v.vr_Height = 50;
            v.vr_Start = 1000;
            v.vr_End = 3000;
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
        }
    }
    void TearDown() override {
        // The style word is global. Putting it back here rather than in the tests also covers a
        // test that leaves early on a failed assertion.
        ObjectDisplayOptions[0] = savedStyle;
        ArrangeWindowTest::TearDown();
    }
    ViewRect& View(int t) { return TrackAt(song, t)->si_Views[0]; }

    uint32_t savedStyle = 0;
    ProjektInfo* song = nullptr;
};

TEST_F(DrawTest, LinesRectanglesAndTextSwapTheAxesOfARotatedProject) {
    COffscreenDC dc(64, 64);
    dc.selectPen({platform::PS_SOLID, 1, 0xFFFFFF});
    // With start and end equal one pixel is still set, although a longer line leaves out its end.
    // The project may be null here; the axes then stay as given.
    DrawLineInclusive(dc, 5, 7, 5, 7, nullptr);
    EXPECT_EQ(Changed(dc.Image(), platform::MakeImage(64, 64)), 1) << "a zero-length line";
    EXPECT_EQ(dc.getPixel(5, 7), 0xFFFFFFu);

    const struct {
        bool rotated;
        int x, y;
    } cases[] = {{false, 12, 22}, {true, 22, 12}};
    for (const auto& c : cases) {
        ObjectDisplayOptions[0] = c.rotated ? (savedStyle | 0x80) : (savedStyle & ~0x80u);
        COffscreenDC d(64, 64);
        // The rectangle holds (12, 22) and, with the axes swapped, (22, 12). Probing the mirrored
        // point too shows that the swap moves the drawing and does not add a second one.
        FillRectColor(d, song, 10, 20, 14, 24, 0x00FF00);
        EXPECT_EQ(d.getPixel(c.x, c.y), 0x00FF00u) << c.rotated;
        EXPECT_EQ(d.getPixel(c.y, c.x), 0u) << c.rotated;
        COffscreenDC line(64, 64);
        line.selectPen({platform::PS_SOLID, 1, 0xFFFFFF});
        DrawLineInclusive(line, 10, 20, 15, 20, song);
        EXPECT_EQ(line.getPixel(c.rotated ? 20 : 14, c.rotated ? 14 : 20), 0xFFFFFFu) << c.rotated;
        EXPECT_EQ(line.getPixel(c.rotated ? 20 : 15, c.rotated ? 15 : 20), 0u)
            << "a line of two points leaves out its end";
    }
}

TEST_F(DrawTest, LabelsShortenUntilTheyFit) {
    const struct {
        int width;
        bool drawn;
    } cases[] = {{1000, true}, {30, true}, {0, false}};
    COffscreenDC measure(300, 30);
    const int full = DrawClippedTextInDC(measure, song, 2, 2, "Bassline 2", 1000, 0xFFFFFF);
    for (const auto& c : cases) {
        COffscreenDC dc(200, 30);
        const int extent = DrawClippedTextInDC(dc, song, 2, 2, "Bassline 2", c.width, 0xFFFFFF);
        // With room to spare the full extent comes back; otherwise the shortened text stays
        // strictly below the limit. For width 0 the bound becomes 1, so the extent must be 0 or
        // less.
        if (c.width > full)
            EXPECT_EQ(extent, full);
        else
            EXPECT_LT(extent, std::max(1, c.width));
        EXPECT_EQ(Changed(dc.Image(), platform::MakeImage(200, 30)) > 0, c.drawn) << c.width;
        int right = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (dc.getPixel(x, y) != 0)
                    right = std::max(right, x);
        // The returned extent alone would not show text running over. The text starts at x = 2, so
        // a limit of 30 allows no lit pixel beyond x = 32.
        if (c.drawn) {
            EXPECT_LE(right, 2 + std::min(c.width, full)) << c.width;
        }
    }
}

TEST_F(DrawTest, EveryInvertingFeedbackDrawnTwiceRestoresThePicture) {
    // The entry starts 500 samples before the view, and its fade-in, from 500 to 1500, crosses the
    // view's left edge, so the drawing has to cut both there.
    PlayListEntry entry{};
    entry.ple_Start = 500;
    entry.ple_End = 2500;
    entry.ple_FadeInLen = 1000;
    entry.ple_FadeOutLen = 300;
    entry.ple_Volume = 40000;
    SampleInfo* track = TrackAt(song, 0);
    track->si_TrackFlags |= 0x3000;
    MarkedRange span{1200, 2400, 20000, -20000, {}};
    MarkedRange at{1500, 1500, 0, 0, {}};
    const struct {
        const char* what;
        std::function<void(Canvas&)> draw;
    } cases[] = {
        {"play cursor", [&](Canvas& dc) { XorPlayCursor(&dc, song, View(0), at); }},
        {"range span", [&](Canvas& dc) { XorRangeSpan(&dc, song, 1200, 2400); }},
        {"row range", [&](Canvas& dc) { XorRowRange(&dc, song, 1200, 2400); }},
        {"marker", [&](Canvas& dc) { XorMarkerArrow(&dc, song, 150, 60); }},
        {"envelope", [&](Canvas& dc) { XorEntryEnvelope(&dc, song, track, View(0), entry); }},
        {"entry span", [&](Canvas& dc) { XorEntrySpan(&dc, song, track, View(0), entry); }},
    };
    for (const auto& c : cases) {
        COffscreenDC dc(400, 200);
        Noise(dc);
        const platform::Image before = dc.Image().copy();
        c.draw(dc);
        // Without this check a routine that draws nothing would pass the one after the second
        // call.
        EXPECT_GT(Changed(before, dc.Image()), 0) << c.what << " shows";
        EXPECT_EQ(dc.rop2(), platform::R2_COPYPEN) << c.what << " restores the mix mode";
        c.draw(dc);
        EXPECT_EQ(Changed(before, dc.Image()), 0) << c.what << " drawn twice";
    }
    // An arrangement shows its marked range with its views, shaded: the
    // selection feedback leaves its picture as it is.
    for (const MarkedRange& r : {span, at}) {
        COffscreenDC dc(400, 200);
        Noise(dc);
        const platform::Image before = dc.Image().copy();
        XorSelectionSpan(&dc, song, View(0), r);
        EXPECT_EQ(Changed(before, dc.Image()), 0) << r.mr_Start << "-" << r.mr_End;
    }
}

TEST_F(DrawTest, MarkerTipsAndEnvelopeSlopesAlongTheViewEdge) {
    const struct {
        int kind;
        int tipY;
    } tips[] = {{KIND_ARRANGEMENT, 60 - 14}, {KIND_PHYSICAL, 60 - 1}};
    for (const auto& t : tips) {
        song->pi_Kind = t.kind;
        COffscreenDC dc(300, 100);
        XorMarkerArrow(&dc, song, 150, 60);
        // Both searches start from what a blank canvas would leave, 100 and 0, so a missing arrow
        // fails. For KIND_ARRANGEMENT the tip is at 46 and the top of column 150 at 37, ten rows
        // in all.
        int top = 100;
        for (int y = 0; y < 100; ++y)
            if (dc.getPixel(150, y) != 0)
                top = std::min(top, y);
        int lowest = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x)
                if (dc.getPixel(x, y) != 0)
                    lowest = std::max(lowest, y);
        EXPECT_EQ(lowest, t.tipY) << "the tip is the lowest point";
        EXPECT_EQ(top, t.tipY - 9);
    }
    song->pi_Kind = KIND_ARRANGEMENT;

    // A fade-in from before the view's start: the slope runs up the view's
    // left edge to its height there, half way (10 samples a pixel).
    SampleInfo* track = TrackAt(song, 0);
    track->si_TrackFlags |= 0x3000;
    PlayListEntry entry{};
    entry.ple_Start = 0;
    entry.ple_End = 2800;
    entry.ple_FadeInLen = 2000;
    entry.ple_Volume = 65535;
    COffscreenDC dc(400, 100);
    XorEntryEnvelope(&dc, song, track, View(0), entry);
    const ViewRect& v = View(0);
    // y grows downwards, so halfway + 2 lies just under the height the slope reaches at the edge,
    // and level + 2 just under the full level. The two pixels of margin leave room for rounding.
    const int bottom = ValueToPixelY(&v, -32768) + 1;
    const int level = ValueToPixelY(&v, 32767);
    const int halfway = (bottom + level) / 2;
    EXPECT_NE(dc.getPixel(100, bottom - 2), 0u) << "along the edge";
    EXPECT_NE(dc.getPixel(100, halfway + 2), 0u) << "up to the slope's height";
    EXPECT_EQ(dc.getPixel(100, level + 2), 0u) << "not above it";
}

TEST_F(DrawTest, ButtonsDrawTheirPicturesOrFacesAndLabelsAboveTwelvePixels) {
    ViewButton b{};
    b.vb_Left = 10;
    b.vb_Top = 5;
    b.vb_Width = 40;
    b.vb_Height = 12;
    b.vb_RaisedColor = 0x336699;
    b.vb_PressedColor = 0x996633;
    std::snprintf(b.vb_Label, sizeof b.vb_Label, "%s", "Label");
    COffscreenDC raised(80, 40);
    DrawViewButton(raised, song, b);
    EXPECT_EQ(raised.getPixel(20, 10), 0x336699u) << "no label at 12 pixels";
    EXPECT_EQ(raised.getPixel(48, 10), 0x808080u) << "the shadow line";
    b.vb_State = kButtonPressed;
    COffscreenDC pressed(80, 40);
    PaintViewButton(pressed, song, b);
    EXPECT_EQ(pressed.getPixel(20, 10), 0x996633u);
    b.vb_Height = 20;
    b.vb_State = 0;
    COffscreenDC labelled(80, 40);
    DrawViewButton(labelled, song, b);
    int text = 0;
    // Only a colour that is neither the face, white nor the shadow grey counts as text, so the
    // button's edges cannot pass for a label.
    for (int y = 5; y < 25; ++y)
        for (int x = 16; x < 48; ++x)
            text += labelled.getPixel(x, y) != 0x336699u && labelled.getPixel(x, y) != 0xFFFFFFu &&
                    labelled.getPixel(x, y) != 0x808080u;
    EXPECT_GT(text, 0) << "the label shows";
    b.vb_Label[0] = 0;
    // The picture takes the place of the coloured face. Its pixel (8, 8) is expected at x = 10 + 8
    // = 18 and y = 5 + 8 + 1 = 14.
    b.vb_RaisedImage = SkinNamed("mag-up");
    b.vb_State = kButtonTransparent;
    COffscreenDC picture(80, 40);
    DrawViewButton(picture, song, b);
    // Transparent pictures land one row low, as the DIB drawing places them.
    EXPECT_EQ(picture.Image().pixel(10 + 8, 5 + 8 + 1), b.vb_RaisedImage->Image().pixel(8, 8));
}

// On the room arrangement each track's label button names its owner, pressed
// on the local player's tracks; elsewhere it shows the track's own label.
TEST_F(DrawTest, TheRoomsLabelButtonsNameTheOwnerPressedOnTheLocalPlayersTracks) {
    ObjectDisplayOptions[0] |= 0x40;
    const char* owners[] = {"Annabelle", "Bob"};
    for (int t = 0; t < 2; ++t) {
        SampleInfo* track = TrackAt(song, t);
        track->si_Owner = t == 0 ? 3 : 5;
        std::snprintf(track->si_OwnerName, sizeof track->si_OwnerName, "%s", owners[t]);
        ViewButton& b = track->si_SendButton;
        b = ViewButton{};
        b.vb_Left = 10;
        b.vb_Top = 5;
        b.vb_Width = 40;
        b.vb_Height = 20;
        b.vb_RaisedColor = 0x336699;
        b.vb_PressedColor = 0x996633;
    }
    // An empty string stands for the track's own label. Player 3 owns track 0, so just that button
    // is pressed; player 0 owns neither track, yet the names still show. Offline, or with player
    // -1, no names appear.
    struct Case {
        int32_t online, player;
        const char* labels[2];
        ColorRef faces[2];
    } cases[] = {
        {1, 3, {"Annab", "Bob"}, {0x996633u, 0x336699u}},
        {1, 0, {"Annab", "Bob"}, {0x336699u, 0x336699u}},
        {0, 3, {"", ""}, {0x336699u, 0x336699u}},
        {1, -1, {"", ""}, {0x336699u, 0x336699u}},
    };
    for (const Case& c : cases) {
        song->pi_Online = c.online;
        gAppState->as_PlayerNumber = c.player;
        for (int t = 0; t < 2; ++t) {
            SampleInfo* track = TrackAt(song, t);
            // The buttons are not reset between cases: the second case expects track 0 raised
            // after the first pressed it, so DrawTrackButtons has to set label and state anew on
            // each call.
            COffscreenDC dc(80, 40);
            DrawTrackButtons(dc, song, track, t);
            const std::string label = c.labels[t][0] ? c.labels[t] : track->si_TrackLabel;
            EXPECT_EQ(std::string(track->si_SendButton.vb_Label), label.substr(0, 5))
                << c.online << " " << c.player << " " << t;
            EXPECT_EQ(dc.getPixel(45, 22), c.faces[t]) << c.online << " " << c.player << " " << t;
        }
    }
    // gAppState outlives the test. The loop uses only EXPECT, which carries on after a failure, so
    // these lines are still reached.
    gAppState->as_PlayerNumber = -1;
    song->pi_Online = 0;
}

} // namespace
