/*
 * Drives the video monitor as a user would, with window sizes, mouse messages, commands and a test
 * clock, then compares the placements, pixels and texts that result. The fixture opens an
 * arrangement, has ffmpeg write small clips, and puts them on tracks as entries whose rectangle
 * the monitor edits. The window and its picture size, pick flag and object preview are globals
 * shared by the tests, so a test opens the monitor and sets its size before it relies on picture
 * coordinates. Resizes and redraws are followed by Settle() where their pending messages matter to
 * the check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "arranger/audio/import/stream_import.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/dialogs/video/video_performance_dlg.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/host/video_object_preview.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_monitor.h"
#include "libs/lists/lists.h"
#include "resources/arranger/resource.h"

// Declared by hand so a test can choose the picture size of the next opening: set to 300 and 200
// before OpenVideoPreview(0), they give a picture of 300 x 200.
extern int32_t VideoMonitorWidth, VideoMonitorHeight;

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Puts the pieces of a monitor test together: Clip() makes a video, Place() lays it on a track,
// Drag() and ClientSize() act on the open window. The last two use VideoPreviewDlg directly, so
// the monitor must be open before they are called.
class VideoMonitorTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        // The current project is a global, so it has to point at this test's arrangement and not
        // at whatever was current before.
        CurrentProjekt = song;
        for (SampleInfo* t : Tracks(song))
            t->si_Volume = 32768; // the level leaves the pixels alone
    }
    void TearDown() override {
        // Other tests begin by expecting a closed monitor, and a pick mode left armed would turn
        // their next band into a colour pick. Both globals are put back while the application of
        // the base fixture still exists.
        OpenVideoPreview(1);
        VideoPickMode = 0;
        ArrangeWindowTest::TearDown();
    }
    // A one-colour clip, or ffmpeg's test picture, of 320 x 240.
    ProjektInfo* Clip(const char* name, const char* source) {
        // The clip lies in the test's own HDDirectory, and -y lets a second call with the same
        // name overwrite it. Raw bgr24 frames avoid lossy compression, so a colour can be checked
        // within a few levels.
        const fs::path out = fs::path(HDDirectory) / name;
        // The path is quoted for the shell but the source is not, so a source has to be a single
        // plain shell word.
        const std::string cmd = std::string("ffmpeg -nostdin -loglevel fatal -y -f lavfi -i ") +
                                source + " -c:v rawvideo -pix_fmt bgr24 '" + out.string() + "'";
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns a pointer. Callers therefore test the returned project themselves.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return CreateVideoProject(out.c_str(), song);
    }
    // Builds an entry by hand, from 0 to 44100 at full volume and unstretched. Its video rectangle
    // is left as created, which the tests read back as -1 in all four fields, the mark of an
    // object that was not placed yet.
    PlayListEntry* Place(int track, ProjektInfo* video, bool selected) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Projekt = video;
        // The entry refers to the video's first track and takes a lock on that sample for as long
        // as it uses it.
        e->ple_Sample = LockSample(FirstTrack(video));
        e->ple_Start = 0;
        e->ple_End = 44100;
        e->ple_SourceEnd = 44100;
        e->ple_Volume = 65535;
        e->ple_Stretch = 1.0f;
        if (selected)
            e->ple_Flags |= PLE_SELECTED;
        SampleInfo* t = TrackAt(song, track);
        // The list and its count are separate, so a node added by hand needs the count raised with
        // it; otherwise code that trusts si_EntryCount would miss the entry.
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        return e;
    }
    // The four fields are left, top, width and height, not two corners: 10, 20, 100, 50 ends at
    // 110, 70.
    static void SetPlace(PlayListEntry* e, int x, int y, int w, int h) {
        e->ple_VideoRect[0] = x;
        e->ple_VideoRect[1] = y;
        e->ple_VideoRect[2] = w;
        e->ple_VideoRect[3] = h;
    }
    // Gives the rectangle as one text such as "10,20 100x50", so a failed comparison shows all
    // four values at once.
    static std::string Place(const PlayListEntry* e) {
        const int32_t* r = e->ple_VideoRect;
        return std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) +
               "x" + std::to_string(r[3]);
    }
    // Coordinates are those of the client area, margins included. The message is sent and not
    // posted, so it has been handled when this returns.
    static void Mouse(uint32_t msg, int x, int y, uint32_t keys = 0) {
        VideoPreviewDlg->sendMessage(msg, keys, MakeLParam(x, y));
    }
    // A drag in the picture, in picture coordinates.
    static void Drag(int x0, int y0, int x1, int y1, uint32_t keys = 0) {
        // The picture starts at the margins inside the client area; adding them here lets tests
        // speak of picture pixels, with 0, 0 as the top left one.
        const int l = kMonitorLeftMargin, t = kMonitorTopMargin;
        Mouse(WM_LBUTTONDOWN, l + x0, t + y0, MK_LBUTTON | keys);
        Mouse(WM_MOUSEMOVE, l + x1, t + y1, MK_LBUTTON | keys);
        // On release the button is no longer down, so MK_LBUTTON is missing from the key state,
        // while a modifier such as MK_CONTROL is still reported.
        Mouse(WM_LBUTTONUP, l + x1, t + y1, keys);
    }
    static void ClientSize(int w, int h) {
        // moveWindow takes the outer rectangle, so frame and caption are added to the wanted
        // client size. The top left corner stays where it was.
        const Rect m = VideoPreviewDlg->nonClientMargins();
        const Rect r = VideoPreviewDlg->screenRect();
        VideoPreviewDlg->moveWindow(
            Rect::fromSize(r.left, r.top, w + m.left + m.right, h + m.top + m.bottom));
        Settle();
    }
    ProjektInfo* song = nullptr;
};

// One monitor through its size messages and its mouse, step by step.
TEST_F(VideoMonitorTest, SizesAndMousePlaceTheSelectedObjects) {
    ProjektInfo* blue = Clip("blue.avi", "color=c=0x204060:size=320x240:rate=25:duration=2");
    ASSERT_NE(blue, nullptr);
    // Three roles: the selected object is the one the mouse moves, the second shows that a resize
    // scales unselected objects too, and the third has no placement and must stay at -1.
    PlayListEntry* selected = Place(0, blue, true);
    PlayListEntry* other = Place(1, blue, false);
    PlayListEntry* unset = Place(1, blue, false);
    unset->ple_Start = 88200; // not under the marked start
    unset->ple_End = 132300;
    SetPlace(selected, 10, 20, 100, 50);
    SetPlace(other, 0, 0, 320, 240);

    // Opened at another size than the one the table starts from: the
    // opening's size messages move nothing.
    VideoMonitorWidth = 300;
    VideoMonitorHeight = 200;
    OpenVideoPreview(0);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    EXPECT_EQ(VideoPreviewSizeMessages, 3);
    // Reads the globals at the time of the call, so the same lambda serves after each resize.
    const auto picture = [] {
        return std::to_string(VideoPreviewWidth) + "x" + std::to_string(VideoPreviewHeight);
    };
    EXPECT_EQ(picture(), "300x200");
    EXPECT_EQ(Place(selected), "10,20 100x50") << "the opening's size messages";
    EXPECT_EQ(Place(other), "0,0 320x240");
    // The next one is the user's: 300 x 200 to 320 x 240.
    ClientSize(320 + kMonitorLeftMargin + kMonitorRightMargin,
               240 + kMonitorTopMargin + kMonitorBottomMargin);
    EXPECT_EQ(picture(), "320x240");
    // The scaled values are cut to whole numbers: 10 * 320 / 300 is 10.67 and gives 10, 100 * 320
    // / 300 is 106.67 and gives 106, while 20 * 240 / 200 and 50 * 240 / 200 are exactly 24 and
    // 60.
    EXPECT_EQ(Place(selected), "10,24 106x60");
    // Back to round numbers that double and halve without a remainder, so the steps below do not
    // depend on the cut above.
    SetPlace(selected, 10, 20, 100, 50);
    SetPlace(other, 0, 0, 320, 240);
    const auto caption = [] { return VideoPreviewDlg->text(); };

    // The steps build on one another: each starts from the picture size and placements the one
    // before left, so reordering or removing one changes what the later ones should expect. The 3
    // x 3 band is refused and the 3 x 10 one accepted, so one long side is enough. That band is
    // dragged from 33, 40 up to 30, 30, which also shows that the corners are sorted. The band
    // from 300, 200 is cut at 320, 240 and leaves 20 x 40. At a picture of 0 x 0 the placements
    // are left alone, because scaling them to nothing could not be undone.
    const struct {
        const char* what;
        std::function<void()> act;
        std::string picture, selected, other, unset;
    } steps[] = {
        {"320 x 240 to 640 x 480 doubles the set placements", [] { ResizeVideoPreview(640, 480); },
         "640x480", "20,40 200x100", "0,0 640x480", "-1,-1 -1x-1"},
        {"and back halves them", [] { ResizeVideoPreview(320, 240); }, "320x240", "10,20 100x50",
         "0,0 320x240", "-1,-1 -1x-1"},
        {"a rubber band of 3 x 3 changes nothing", [] { Drag(30, 30, 33, 33); }, "320x240",
         "10,20 100x50", "0,0 320x240", "-1,-1 -1x-1"},
        {"one of 3 x 10 places the selected object", [] { Drag(33, 40, 30, 30); }, "320x240",
         "30,30 3x10", "0,0 320x240", "-1,-1 -1x-1"},
        {"a band past the picture stops at its edge", [] { Drag(300, 200, 400, 400); }, "320x240",
         "300,200 20x40", "0,0 320x240", "-1,-1 -1x-1"},
        {"a double click places the whole picture",
         [] { Mouse(WM_LBUTTONDBLCLK, 50, 50, MK_LBUTTON); }, "320x240", "0,0 320x240",
         "0,0 320x240", "-1,-1 -1x-1"},
        {"which then scales as any placement", [] { ResizeVideoPreview(160, 120); }, "160x120",
         "0,0 160x120", "0,0 160x120", "-1,-1 -1x-1"},
        {"a window under its margins has no picture", [] { ClientSize(30, 30); }, "0x0",
         "0,0 160x120", "0,0 160x120", "-1,-1 -1x-1"},
        {"and the placements come back unharmed", [] { ResizeVideoPreview(160, 120); }, "160x120",
         "0,0 160x120", "0,0 160x120", "-1,-1 -1x-1"},
    };
    for (const auto& s : steps) {
        s.act();
        // Lets the messages of the step run out before the picture size, the rectangles and the
        // caption are read.
        Settle();
        EXPECT_EQ(picture(), s.picture) << s.what;
        EXPECT_EQ(Place(selected), s.selected) << s.what;
        EXPECT_EQ(Place(other), s.other) << s.what;
        EXPECT_EQ(Place(unset), s.unset) << s.what;
        EXPECT_EQ(caption(), "Video (" + std::to_string(VideoPreviewWidth) + " x " +
                                 std::to_string(VideoPreviewHeight) + ")")
            << s.what;
    }
}

// The colour pick reads the picture as the window shows it: a plain box
// of the clip's one colour, or with Ctrl the object's box widened by it.
TEST_F(VideoMonitorTest, PickModeMeasuresTheColourKeyOfTheShownPicture) {
    ProjektInfo* blue = Clip("blue.avi", "color=c=0x204060:size=320x240:rate=25:duration=2");
    ASSERT_NE(blue, nullptr);
    PlayListEntry* e = Place(0, blue, true);
    // Shows the colour key as three low-high ranges in the order red, green, blue, in the form the
    // expected texts use.
    const auto box = [e] {
        const uint32_t* k = e->ple_VideoParams;
        return std::to_string(k[kColourKeyRedLow]) + "-" + std::to_string(k[kColourKeyRedHigh]) +
               " " + std::to_string(k[kColourKeyGreenLow]) + "-" +
               std::to_string(k[kColourKeyGreenHigh]) + " " + std::to_string(k[kColourKeyBlueLow]) +
               "-" + std::to_string(k[kColourKeyBlueHigh]);
    };
    const auto setBox = [e](uint32_t rl, uint32_t rh, uint32_t gl, uint32_t gh, uint32_t bl,
                            uint32_t bh) {
        uint32_t* k = e->ple_VideoParams;
        k[kColourKeyRedLow] = rl;
        k[kColourKeyRedHigh] = rh;
        k[kColourKeyGreenLow] = gl;
        k[kColourKeyGreenHigh] = gh;
        k[kColourKeyBlueLow] = bl;
        k[kColourKeyBlueHigh] = bh;
    };
    OpenVideoPreview(0);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    ResizeVideoPreview(320, 240);
    // The pick measures what the window shows, so a frame of the clip must be in the picture
    // before a band is drawn.
    ASSERT_NE(DrawVideoPreview(song, 0), nullptr);
    Settle();
    // The clip's colour as the monitor shows it (the codec's rounding).
    const Point at = VideoPreviewDlg->clientToWindow({kMonitorLeftMargin, kMonitorTopMargin});
    // The image covers the whole window, frame and caption included, hence the step from client to
    // window coordinates. Five pixels further in lies inside the picture.
    const ColorRef shown = PixelAt(VideoPreviewDlg->image(), at.x + 5, at.y + 5);
    EXPECT_NEAR(RedOf(shown), 0x20, 2);
    EXPECT_NEAR(GreenOf(shown), 0x40, 2);
    EXPECT_NEAR(BlueOf(shown), 0x60, 2);
    // The expected boxes are made from the measured colour and not from 0x204060, so the codec's
    // rounding of up to 2 cannot fail an exact comparison.
    const std::string r = std::to_string(RedOf(shown)), g = std::to_string(GreenOf(shown)),
                      b = std::to_string(BlueOf(shown));

    // With the old box 100-110, 0-5, 200-210 and a colour near 32, 64, 96, Ctrl lowers red's lower
    // end to 32, raises green's upper end to 64 and lowers blue's lower end to 96. The ends
    // already outside the colour stay: 110, 0 and 210.
    const struct {
        const char* what;
        uint32_t keys;
        std::string expected;
    } cases[] = {
        {"a new box holds the one colour", 0, r + "-" + r + " " + g + "-" + g + " " + b + "-" + b},
        {"Ctrl widens the box the object had", MK_CONTROL, r + "-110 0-" + g + " " + b + "-210"},
    };
    ASSERT_TRUE(services.OffersVideoWindowCommand(ID_PICK_KEY_COLOUR));
    for (const auto& c : cases) {
        // Set again for each case, or the second would widen the result of the first.
        setBox(100, 110, 0, 5, 200, 210);
        services.RunVideoWindowCommand(ID_PICK_KEY_COLOUR, song, 0);
        EXPECT_EQ(VideoPickMode, 1);
        // The same gesture that places an object when the mode is off; here it must fill the box
        // and leave the rectangle at -1.
        Drag(10, 10, 60, 40, c.keys);
        EXPECT_EQ(box(), c.expected) << c.what;
        EXPECT_EQ(VideoPickMode, 0) << "disarmed after each use";
        EXPECT_EQ(Place(e), "-1,-1 -1x-1") << "a pick moves nothing";
    }
    // Disarmed by its command, the band places again.
    services.RunVideoWindowCommand(ID_PICK_KEY_COLOUR, song, 0);
    services.RunVideoWindowCommand(ID_PLACE_SECTION, song, 0);
    Drag(10, 10, 60, 40);
    // Width and height are the differences of the two corners: 60 - 10 is 50 and 40 - 10 is 30.
    EXPECT_EQ(Place(e), "10,10 50x30");
}

// Where a resize puts the monitor, and the question for a picture larger
// than the work area.
TEST_F(VideoMonitorTest, ResizeKeepsTheMonitorInsideTheWorkArea) {
    const SystemMetrics& m = Metrics();
    // The placement is computed apart from any window, so it can be checked against a fixed work
    // area of 1024 x 738 whatever the real screen is.
    const MonitorPlacement p =
        PlaceResizedMonitor(320, 240, 1024, 738, m.cxFrame, m.cyCaption, true);
    ASSERT_TRUE(p.fits);
    // A picture of 320 needs 39 more for the margins, plus a frame on both sides. The window is
    // then set 58 from the right edge and 88 from the bottom.
    EXPECT_EQ(p.width, 359 + 2 * m.cxFrame);
    EXPECT_EQ(p.x, 1024 - p.width - 58);
    EXPECT_EQ(p.y, 738 - p.height - 88);
    // The last argument changes the distance to the bottom alone: without it the window sits 21
    // lower, at 67 instead of 88.
    EXPECT_EQ(PlaceResizedMonitor(320, 240, 1024, 738, m.cxFrame, m.cyCaption, false).y,
              738 - p.height - 67);
    EXPECT_FALSE(PlaceResizedMonitor(1280, 1024, 1024, 738, m.cxFrame, m.cyCaption, true).fits);

    // The real window: too large asks 2075; "Annuler" keeps its place, "Oui"
    // fills the work area.
    OpenVideoPreview(0);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    ResizeVideoPreview(320, 240);
    const Rect before = VideoPreviewDlg->screenRect();
    const Rect work = WorkArea();
    std::string asked;
    // The question is modal and runs inside ResizeVideoPreview, so its answer has to be queued
    // before the call. The text of item 291 is copied in inspect, while the dialog is still there.
    ScriptedModalDriver::Answer no;
    no.templateId = IDD_MESSAGE;
    no.endCode = 2;
    no.inspect = [&asked](ModalRequest& r) { asked = r.value(291); };
    driver.expect(no);
    // One pixel wider than the work area before margins and frame are even added, so it cannot fit
    // on any screen.
    ResizeVideoPreview(work.right + 1, 240);
    EXPECT_EQ(asked, LoadResString(IDS_MONITOR_TOO_LARGE));
    EXPECT_EQ(VideoPreviewDlg->screenRect(), before);
    driver.expectDialog(IDD_MESSAGE, 1);
    ResizeVideoPreview(work.right + 1, 240);
    EXPECT_EQ(VideoPreviewDlg->screenRect(), Rect(0, 0, work.right, work.bottom));
    EXPECT_TRUE(VideoPreviewDlg->isVisible());
}

// Command 59399 opens and closes the monitor with its check mark; closing
// keeps the window's place and picture size for the next opening.
TEST_F(VideoMonitorTest, WindowMenuOpensAndClosesTheMonitor) {
    // Asks through the main frame's update routing, as a menu does when it opens, so the check
    // mark is tested together with its handler.
    const auto checked = [] {
        CmdUI ui(ID_VIDEO_MONITOR);
        EXPECT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui));
        return ui.checked() == 1;
    };
    EXPECT_FALSE(checked());
    EXPECT_TRUE(g_pMainFrame->onCommand(ID_VIDEO_MONITOR));
    ASSERT_NE(VideoPreviewDlg, nullptr);
    EXPECT_TRUE(checked());
    // The drawing code finds the window through this surface; it has to follow the monitor, and is
    // null again once it closes.
    EXPECT_EQ(CurrentVideoPreviewSurface(), &VideoPreviewDlg->Surface());
    ResizeVideoPreview(160, 120);
    const Rect r = VideoPreviewDlg->screenRect();
    EXPECT_TRUE(g_pMainFrame->onCommand(ID_VIDEO_MONITOR));
    EXPECT_EQ(VideoPreviewDlg, nullptr);
    EXPECT_FALSE(checked());
    EXPECT_EQ(CurrentVideoPreviewSurface(), nullptr);
    EXPECT_EQ(DrawVideoPreview(song, 0), nullptr) << "nothing to draw into";
    OpenVideoPreview(0);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    // The window is a new one, so its place and the width of 160 must have been kept outside the
    // closed window.
    EXPECT_EQ(VideoPreviewDlg->screenRect(), r);
    EXPECT_EQ(VideoPreviewWidth, 160);
    // The popup's close item closes it too.
    VideoPreviewDlg->sendMessage(WM_COMMAND, ID_MONITOR_CLOSE, 0);
    EXPECT_EQ(VideoPreviewDlg, nullptr);
}

// The import's seams open the monitor at the video's size and draw its
// frames into the picture.
TEST_F(VideoMonitorTest, ImportPreviewsDrawTheirFramesInTheMonitor) {
    // The import reaches the monitor through these function pointers alone, so all five have to be
    // set before any of them is called.
    const VideoImportSeams& s = CurrentVideoImportSeams();
    ASSERT_NE(s.openVideoPreview, nullptr);
    ASSERT_NE(s.isVideoPreviewOpen, nullptr);
    ASSERT_NE(s.setVideoSize, nullptr);
    ASSERT_NE(s.getVideoRect, nullptr);
    ASSERT_NE(s.drawFrame, nullptr);
    EXPECT_FALSE(s.isVideoPreviewOpen());
    s.openVideoPreview(0);
    // The size applies to the picture, not to the window, and follows the opening because it needs
    // a window to act on.
    s.setVideoSize(0, 0, 160, 120);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    EXPECT_EQ(VideoPreviewWidth, 160);
    EXPECT_EQ(VideoPreviewHeight, 120);
    int32_t window[4], margins[4];
    s.getVideoRect(window, margins);
    const Rect r = VideoPreviewDlg->screenRect();
    EXPECT_EQ(window[0], r.left);
    EXPECT_EQ(window[3], r.bottom);
    // The picture lies at the insets inside the window rectangle.
    EXPECT_EQ(window[2] - window[0] - margins[1] - margins[3], 160);
    EXPECT_EQ(window[3] - window[1] - margins[0] - margins[2], 120);
    // A frame of 80 x 60: left half red, right half green, stretched over
    // the picture.
    std::vector<uint32_t> frame(80 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            frame[std::size_t(y) * 80 + x] = x < 40 ? 0xFF0000u : 0x00FF00u;
    s.drawFrame(frame.data(), 80, 60);
    const Image shown = VideoPreviewDlg->image();
    const Point at = VideoPreviewDlg->clientToWindow({kMonitorLeftMargin, kMonitorTopMargin});
    // The frame is doubled, so picture column 10 comes from frame column 5, which is red, and
    // column 150 from 75, which is green. Both keep well away from the border at column 80, where
    // stretching might mix the colours.
    EXPECT_EQ(PixelAt(shown, at.x + 10, at.y + 60), Rgb(255, 0, 0));
    EXPECT_EQ(PixelAt(shown, at.x + 150, at.y + 60), Rgb(0, 255, 0));
}

// 33321 previews the selected object on its own (2063 without one), the
// browser timer steps it, and a second 33321 stops it.
TEST_F(VideoMonitorTest, ObjectPreviewShowsTheSelectedObjectAlone) {
    ASSERT_TRUE(services.OffersVideoWindowCommand(ID_OBJECT_PREVIEW));
    // Queued first, as the message box opens and is answered inside the command.
    driver.expectMessageBox(IDOK);
    services.RunVideoWindowCommand(ID_OBJECT_PREVIEW, song, 0);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(IDS_NO_VIDEO_SELECTED));
    EXPECT_NE(VideoPreviewDlg, nullptr) << "the monitor opens anyway";

    ProjektInfo* clip = Clip("red.avi", "color=c=0xFF0000:size=320x240:rate=25:duration=2");
    ASSERT_NE(clip, nullptr);
    PlayListEntry* e = Place(0, clip, true);
    // Inverting turns pure red into cyan, so the check can tell the treated picture from the
    // untreated clip.
    e->ple_VideoEffects = video_mask::kInvert;
    ResizeVideoPreview(320, 240);
    services.RunVideoWindowCommand(ID_OBJECT_PREVIEW, song, 0);
    // The preview runs on the object's own video and not on the arrangement; a null project means
    // that no preview is running.
    EXPECT_EQ(CurrentVideoObjectPreview.project, clip);
    Settle();
    const Point at = VideoPreviewDlg->clientToWindow({kMonitorLeftMargin, kMonitorTopMargin});
    // Red inverted by the object's own effects, within the codec's rounding.
    const ColorRef c = PixelAt(VideoPreviewDlg->image(), at.x + 100, at.y + 100);
    EXPECT_LE(RedOf(c), 3);
    EXPECT_GE(GreenOf(c), 252);
    EXPECT_GE(BlueOf(c), 252);
    // The monitor steps it to the end of the two-second clip on its own.
    clock.advance(1000);
    EXPECT_EQ(CurrentVideoObjectPreview.project, clip);
    clock.advance(1500);
    // 1000 and 1500 ms make 2.5 s on the test clock, past the clip's 2 s, so the preview has ended
    // without a command. That is why the next command starts a new one instead of stopping it.
    EXPECT_EQ(CurrentVideoObjectPreview.project, nullptr) << "past the end of the video";
    services.RunVideoWindowCommand(ID_OBJECT_PREVIEW, song, 0);
    EXPECT_EQ(CurrentVideoObjectPreview.project, clip) << "a new preview";
    services.RunVideoWindowCommand(ID_OBJECT_PREVIEW, song, 0);
    EXPECT_EQ(CurrentVideoObjectPreview.project, nullptr) << "the second toggle stops it";
}

// The statistics reach the window from its first opening on: average,
// minimum and maximum of every five passes, the frame rate of every ten
// frames.
TEST_F(VideoMonitorTest, PerformanceWindowShowsTheStatistics) {
    // The context outlives a single test, so sums and counts gathered by earlier drawing are
    // cleared first.
    ResetVideoContext();
    VideoContext& ctx = TheVideoContext();
    double now = 0;
    // The clock reads a local variable by reference, which makes the times exact but ties it to
    // this function; it is taken out again at the end, before that variable goes.
    ctx.clockMs = [&now] { return now; };
    const auto drawFrames = [&](int n, double stepMs) {
        for (int i = 0; i < n; ++i) {
            CountPreviewFrame(ctx);
            now += stepMs;
        }
    };
    for (double t : {2.0, 3.0, 4.0, 5.0, 6.0})
        AddEffectTime(ctx, t);
    // Eleven calls at 0, 50, up to 500 ms enclose ten intervals, one whole frame rate period.
    drawFrames(11, 50);
    EXPECT_FALSE(VideoPerformanceDlg().exists()) << "nothing shown before the first opening";
    EXPECT_EQ(ctx.effectTimes.count, 0u) << "gathered and reset all the same";

    ASSERT_TRUE(services.OffersVideoWindowCommand(ID_VIDEO_PERFORMANCE));
    services.RunVideoWindowCommand(ID_VIDEO_PERFORMANCE, song, 0);
    CVideoPerformanceDlg& dlg = VideoPerformanceDlg();
    ASSERT_TRUE(dlg.exists());
    EXPECT_TRUE(dlg.isVisible());
    // The period completed before the window existed is not shown afterwards; the field holds its
    // initial text until the next five passes.
    EXPECT_EQ(dlg.getItemText(IDC_PERF_EFFECT), "0");
    for (double t : {2.0, 3.0, 4.0, 5.0, 6.0})
        AddEffectTime(ctx, t);
    // 2 + 3 + 4 + 5 + 6 is 20, over five passes 4.0, with 2 and 6 as the extremes. The texts are
    // compared with their padding, so a changed number format fails here.
    EXPECT_EQ(dlg.getItemText(IDC_PERF_EFFECT), "  4.0000  (  2.0000 ,  6.0000  )");
    for (double t : {1.0, 1.0, 1.0, 1.0})
        AddMixTime(ctx, t);
    EXPECT_EQ(dlg.getItemText(IDC_PERF_MIX), "0") << "four are no period";
    AddMixTime(ctx, 1.5);
    // Four times 1.0 and one 1.5 make 5.5, so the average is 1.1.
    EXPECT_EQ(dlg.getItemText(IDC_PERF_MIX), "  1.1000  (  1.0000 ,  1.5000  )");
    // Ten frames over 0.5 s (the eleventh ends the measurement).
    ctx.frameRate = {};
    drawFrames(11, 50);
    EXPECT_EQ(dlg.getItemText(IDC_PERF_FRAME_RATE), "20.0               ");
    // Closing hides it; the texts keep coming and the command shows it again.
    dlg.sendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(dlg.isVisible());
    // The reference stays usable because WM_CLOSE hides the window without destroying it; five new
    // times must still replace the text.
    for (double t : {1.0, 1.0, 1.0, 1.0, 1.0})
        AddEffectTime(ctx, t);
    EXPECT_EQ(dlg.getItemText(IDC_PERF_EFFECT), "  1.0000  (  1.0000 ,  1.0000  )");
    services.RunVideoWindowCommand(ID_VIDEO_PERFORMANCE, song, 0);
    EXPECT_TRUE(dlg.isVisible());
    services.RunVideoWindowCommand(ID_VIDEO_PERFORMANCE, song, 0);
    EXPECT_FALSE(dlg.isVisible());
    ctx.clockMs = nullptr;
    DestroyVideoPerformanceDlg();
    // Destroying the window also empties the context's callback, which would otherwise lead the
    // next statistic to a window that is gone.
    EXPECT_FALSE(static_cast<bool>(ctx.showStatistic));
}

// The key levels stay grey until their dialog comes; the window items of
// the video object menu are offered.
TEST_F(VideoMonitorTest, VideoObjectMenuOffersTheMonitorsWindows) {
    for (uint32_t id : {33256u, 33257u, 33258u, 33358u, 33260u, 33261u, 33321u, 33504u})
        EXPECT_TRUE(services.OffersVideoWindowCommand(id)) << id;
    // The tool-tip command reaches the open monitor.
    OpenVideoPreview(0);
    ASSERT_NE(VideoPreviewDlg, nullptr);
    // The option flags are global; they are saved here and restored at the end so that other tests
    // see them unchanged.
    const uint32_t saved = OptionFlags2;
    OptionFlags2 &= ~0x8u;
    // Turned off directly first, so the true result below can come from nothing but the service
    // call.
    EnableVideoPreviewToolTips(0);
    services.EnableVideoPreviewToolTips(1);
    EXPECT_TRUE(VideoPreviewDlg->toolTipsEnabled());
    OptionFlags2 = saved;
}

} // namespace
