/*
 * Checks an offscreen picture buffer and a draggable skinned window by drawing small known
 * pictures and reading single pixels back. One helper makes a flat picture with a key-coloured
 * square, so copies with and without the key can be told apart; another writes the coordinates
 * into the colours, so a painted pixel tells its source. The buffer tests run against a surface
 * device whose memory limit and surface loss are set by hand, and the window tests send mouse
 * input through the shared fixture.
 */
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/skin/offscreen_buffer.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_wnd.h"

namespace studio::testing {
namespace {

using namespace platform;

// A 24-bit picture of one colour with a magenta square at (2, 2)-(6, 6).
CDIB Picture(int w, int h, ColorRef colour) {
    CDIB d;
    EXPECT_EQ(d.Create(w, h, 3), 1);
    // Rows are padded to a multiple of 4 bytes: 8 pixels take 24, while 5 would take 15 padded to
    // 16.
    const size_t stride = ((size_t(w) * 3 + 3) / 4) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool key = x >= 2 && x < 6 && y >= 2 && y < 6;
            // Rows are stored bottom up, so in an 8 x 8 picture y = 0 starts at byte 7 x 24 = 168.
            uint8_t* p = d.EditBits().data() + size_t(h - 1 - y) * stride + size_t(x) * 3;
            const ColorRef c = key ? kMagentaKey : colour;
            p[0] = static_cast<uint8_t>(BlueOf(c));
            p[1] = static_cast<uint8_t>(GreenOf(c));
            p[2] = static_cast<uint8_t>(RedOf(c));
        }
    d.EndEdit();
    return d;
}

ColorRef At(const COffscreenBuffer& b, int x, int y) {
    return ColorRefFromPixel(b.pixels()->pixel(x, y));
}

class OffscreenBufferTest : public ControlFixture {
protected:
    CSurfaceDevice device;
    const ColorRef red = Rgb(200, 30, 30), blue = Rgb(20, 40, 220);
};

TEST_F(OffscreenBufferTest, BothKindsBlitTheWholeBufferWithoutPointOrRectangle) {
    const CDIB small = Picture(8, 8, red), big = Picture(20, 12, blue);
    for (bool surfaceSource : {false, true}) {
        for (bool surfaceDest : {false, true}) {
            COffscreenBuffer src, dst;
            ASSERT_EQ(surfaceSource ? src.CreateSurfaceFromBitmap(&device, &small)
                                    : src.AttachBitmap(nullptr, &small),
                      1);
            ASSERT_EQ(surfaceDest ? dst.CreateSurfaceFromBitmap(&device, &big)
                                  : dst.AttachBitmap(nullptr, &big),
                      1);
            // Null arguments mean the whole source at (0, 0) with no key, so the magenta square is
            // copied too. The 8 x 8 source ends at (7, 7); column 8 and row 8 keep the blue.
            EXPECT_EQ(src.BlitTo(&dst, nullptr, nullptr, nullptr), 1);
            EXPECT_EQ(At(dst, 0, 0), red);
            EXPECT_EQ(At(dst, 3, 3), kMagentaKey);
            EXPECT_EQ(At(dst, 7, 7), red);
            EXPECT_EQ(At(dst, 8, 0), blue);
            EXPECT_EQ(At(dst, 0, 8), blue);
        }
    }
    COffscreenBuffer empty, any;
    any.AttachBitmap(nullptr, &small);
    // A buffer that was never given a picture is no target: the blit returns 0 and the width stays
    // 0.
    EXPECT_EQ(any.BlitTo(&empty, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(empty.GetWidth(), 0);
}

TEST_F(OffscreenBufferTest, SurfaceToSurfaceLeavesOutTheKeyColour) {
    const CDIB small = Picture(8, 8, red), big = Picture(20, 12, blue);
    COffscreenBuffer src, dst;
    ASSERT_EQ(src.CreateSurfaceFromBitmap(&device, &small), 1);
    ASSERT_EQ(dst.CreateSurfaceFromBitmap(&device, &big), 1);
    const Point at{10, 2};
    const Rect part{0, 0, 8, 8};
    EXPECT_EQ(src.BlitTo(&dst, &at, &part, &kMagentaKey), 1);
    EXPECT_EQ(At(dst, 10, 2), red);
    // (13, 5) is source pixel (3, 3), inside the key square, and lies outside the target's own
    // square at (2, 2)-(6, 6), so blue here is the kept background.
    EXPECT_EQ(At(dst, 13, 5), blue); // magenta left out
    // A memory-DC source copies the key colour as it is.
    COffscreenBuffer dcSource;
    dcSource.AttachBitmap(nullptr, &small);
    EXPECT_EQ(dcSource.BlitTo(&dst, &at, &part, &kMagentaKey), 1);
    EXPECT_EQ(At(dst, 13, 5), kMagentaKey);
}

TEST_F(OffscreenBufferTest, FillsConvertAColourOnceAndBlackNotAtAll) {
    const CDIB big = Picture(20, 12, blue);
    COffscreenBuffer b;
    ASSERT_EQ(b.CreateSurfaceFromBitmap(&device, &big), 1);
    EXPECT_EQ(b.FillRect({0, 0, 4, 4}, Rgb(0, 0, 0)), 1);
    EXPECT_EQ(b.fillConversions(), 0);
    EXPECT_EQ(At(b, 1, 1), Rgb(0, 0, 0));
    b.FillRect({0, 0, 4, 4}, red);
    // The same colour a second time reuses the converted value: two red fills leave the count at
    // 1, and the change to blue makes it 2.
    b.FillRect({4, 0, 8, 4}, red);
    EXPECT_EQ(b.fillConversions(), 1);
    EXPECT_EQ(At(b, 6, 1), red);
    b.FillRect({0, 0, 4, 4}, blue);
    EXPECT_EQ(b.fillConversions(), 2);
    EXPECT_EQ(At(b, 0, 0), blue); // the conversion's probe pixel is put back
    EXPECT_EQ(At(b, 15, 10), blue);
}

TEST_F(OffscreenBufferTest, OneDcAtATimeAndALostSurfaceIsRestoredEmpty) {
    const CDIB big = Picture(20, 12, blue);
    COffscreenBuffer b;
    ASSERT_EQ(b.CreateSurfaceFromBitmap(&device, &big), 1);
    Canvas* dc = b.GetDC();
    ASSERT_NE(dc, nullptr);
    // While one DC is out a second request gives null; ReleaseDC has to come first, as the next
    // request shows.
    EXPECT_EQ(b.GetDC(), nullptr);
    b.ReleaseDC(dc);
    Canvas* again = b.GetDC();
    EXPECT_NE(again, nullptr);
    b.ReleaseDC(again);
    b.surface()->lost = true;
    // The loss is noticed by the next drawing call: the fill restores the surface once, then
    // draws, and still returns 1.
    EXPECT_EQ(b.FillRect({0, 0, 2, 2}, red), 1);
    EXPECT_EQ(b.surface()->restores, 1);
    EXPECT_FALSE(b.surface()->lost);
    EXPECT_EQ(At(b, 0, 0), red);
    EXPECT_EQ(At(b, 10, 10), Rgb(0, 0, 0)); // the old picture is gone
    EXPECT_EQ(b.DrawFrame({0, 0, 20, 12}, EDGE_SUNKEN, BF_RECT), 1);
    EXPECT_EQ(At(b, 0, 0), Rgb(128, 128, 128));
}

TEST_F(OffscreenBufferTest, SurfacesFallBackToSystemMemoryAndLoadResources) {
    const CDIB big = Picture(20, 12, blue);
    // Room for exactly one 20 x 12 picture at 4 bytes a pixel, 960 bytes: the first surface uses
    // it up and the second goes to system memory.
    device.videoMemory = 20 * 12 * 4;
    COffscreenBuffer first, second;
    ASSERT_EQ(first.CreateSurfaceFromBitmap(&device, &big), 1);
    ASSERT_EQ(second.CreateSurfaceFromBitmap(&device, &big), 1);
    EXPECT_FALSE(first.surface()->systemMemory);
    EXPECT_TRUE(second.surface()->systemMemory);

    ResourceModule resources;
    ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
    SetCurrentResources(&resources);
    COffscreenBuffer fromResource, dcResource;
    EXPECT_EQ(fromResource.CreateSurfaceFromResource(&device, IDB_OFFSCREEN_TEST), 1);
    EXPECT_EQ(fromResource.GetWidth(), 40);
    EXPECT_EQ(dcResource.LoadBitmapResource(nullptr, 0x10000 | IDB_OFFSCREEN_TEST), 1);
    EXPECT_EQ(dcResource.kind(), COffscreenBuffer::kMemoryDC);
    EXPECT_EQ(At(dcResource, 20, 15), Rgb(250, 200, 60));
    // A failed load also drops the 40-pixel-wide picture the buffer held, leaving it empty.
    EXPECT_EQ(fromResource.CreateSurfaceFromResource(&device, 9999), 0);
    EXPECT_EQ(fromResource.kind(), COffscreenBuffer::kEmpty);
    // The module is a local, so it is unset as the current one before it goes out of scope.
    SetCurrentResources(nullptr);
}

// A popup over a picture whose rows and columns tell where they come from:
// red = x, green = y.
CDIB Gradient(int w, int h) {
    CDIB d;
    EXPECT_EQ(d.Create(w, h, 3), 1);
    const size_t stride = ((size_t(w) * 3 + 3) / 4) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = d.EditBits().data() + size_t(h - 1 - y) * stride + size_t(x) * 3;
            p[0] = 50;
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x);
        }
    d.EndEdit();
    return d;
}

class SkinWndTest : public ControlFixture {};

TEST_F(SkinWndTest, PaintsItsBorderStripsAndBodyFromTheBitmap) {
    const CDIB bg = Gradient(100, 60);
    CSkinWnd wnd;
    ASSERT_TRUE(wnd.Create("Master EQ", 200, 100, 300, 160, &parent, SW_SHOW));
    // Window and picture are both 100 x 60, so a window pixel should show the picture pixel with
    // the same coordinates.
    EXPECT_EQ(wnd.SetBackgrounds(&bg, &bg, 1), 1);
    EXPECT_EQ(wnd.windowRect(), (Rect{200, 100, 300, 160}));
    const platform::Image img = wnd.grab();
    auto at = [&](int x, int y) { return ColorRefFromPixel(img.pixel(x, y)); };
    EXPECT_EQ(at(50, 0), Rgb(50, 0, 50));   // top strip: row 0
    EXPECT_EQ(at(0, 10), Rgb(0, 10, 50));   // left beside the caption: column 0, rows 1..19
    EXPECT_EQ(at(99, 30), Rgb(99, 30, 50)); // right below the caption: last column
    EXPECT_EQ(at(40, 59), Rgb(40, 59, 50)); // bottom strip: the last row
    EXPECT_EQ(at(1, 1), Rgb(1, 1, 50));     // the body without the one-pixel border
    EXPECT_EQ(at(50, 30), Rgb(50, 30, 50));
}

TEST_F(SkinWndTest, IsDraggedByItsBodyWhileTheButtonIsHeld) {
    const CDIB bg = Gradient(100, 60);
    CSkinWnd wnd;
    ASSERT_TRUE(wnd.Create("Minimode", 200, 100, 300, 160, &parent, SW_SHOW));
    wnd.SetBackgrounds(&bg, &bg, 1);
    Press(&wnd, {10, 10});
    EXPECT_EQ(Window::capture(), &wnd);
    Move(&wnd, {30, 15});
    // The press was at (10, 10), so the window moves by (20, 5).
    EXPECT_EQ(wnd.windowRect(), (Rect{220, 105, 320, 165}));
    // Far outside the window it still follows.
    Move(&wnd, {-300, -50});
    // Mouse points are relative to the window where it now stands: 220 + (-300 - 10) = -90 and 105
    // + (-50 - 10) = 45.
    EXPECT_EQ(wnd.windowRect(), (Rect{-90, 45, 10, 105}));
    Release(&wnd, {-300, -50});
    EXPECT_FALSE(wnd.Dragging());
    EXPECT_EQ(Window::capture(), nullptr);
    Move(&wnd, {50, 50});
    EXPECT_EQ(wnd.windowRect(), (Rect{-90, 45, 10, 105}));
}

TEST_F(SkinWndTest, ShowsAndHidesEveryDescendant) {
    CSkinWnd wnd;
    ASSERT_TRUE(wnd.Create("Minimode", 0, 0, 100, 60, &parent, SW_SHOW));
    CSkinButton button, inner;
    ASSERT_TRUE(button.create("", WS_CHILD | WS_VISIBLE, {5, 5, 50, 30}, &wnd, 1));
    // A child of the button rather than of the window, so hiding must reach below the direct
    // children; the window itself stays visible.
    ASSERT_TRUE(inner.create("", WS_CHILD | WS_VISIBLE, {1, 1, 10, 10}, &button, 2));
    wnd.ShowChildren(false);
    EXPECT_FALSE(button.isVisible());
    EXPECT_FALSE(inner.isVisible());
    EXPECT_TRUE(wnd.isVisible());
    wnd.ShowChildren(true);
    EXPECT_TRUE(button.isVisible());
    EXPECT_TRUE(inner.isVisible());
}

} // namespace
} // namespace studio::testing
