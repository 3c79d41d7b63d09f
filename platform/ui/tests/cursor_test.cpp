/*
 * Builds a small cursor file byte by byte, loads it and checks picture, transparency and hot spot,
 * then spoils single parts and expects a null cursor. Further tests show the loaded picture in a
 * window, switch the wait cursor on and off, and compare the pointer's position with where it was
 * moved.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"
#include "test_app.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Appends the low bytes of v, lowest first, as cursor files store numbers: 22 in four bytes
// becomes 22, 0, 0, 0.
void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 2 x 2 cursor, 24 bits a pixel, hot spot (1, 0): top row red and clear,
// bottom row green and blue.
std::vector<uint8_t> TwoByTwo() {
    std::vector<uint8_t> b;
    Put(b, 0, 2);
    Put(b, 2, 2);
    Put(b, 1, 2);
    b.insert(b.end(), {2, 2, 0, 0});
    // In a cursor's directory entry these two fields hold the hot spot, x = 1 and y = 0.
    Put(b, 1, 2);
    Put(b, 0, 2);
    // The header, two colour rows of 6 bytes padded to 8, and two mask rows padded to 4: 64 bytes.
    const uint32_t size = 40 + 2 * 8 + 2 * 4;
    Put(b, size, 4);
    // The picture starts after the 6-byte file header and one 16-byte entry.
    Put(b, 22, 4);
    // The height is 4 for a picture of 2 rows because it counts the mask's rows as well.
    for (uint32_t v : {40u, 2u, 4u})
        Put(b, v, 4);
    Put(b, 1, 2);
    Put(b, 24, 2);
    for (int i = 0; i < 6; ++i)
        Put(b, 0, 4);
    // Rows bottom-up, blue, green, red a pixel, padded to 4 bytes.
    b.insert(b.end(), {0, 255, 0, 255, 0, 0, 0, 0});
    // The top row: red, then a pixel of 9s that the mask hides.
    b.insert(b.end(), {0, 0, 255, 9, 9, 9, 0, 0});
    b.insert(b.end(), {0x00, 0, 0, 0});
    // Mask bits run from the left, highest first, so 0x40 clears pixel 1 of the top row.
    b.insert(b.end(), {0x40, 0, 0, 0});
    return b;
}

class CursorFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time from sharing a file.
        path = fs::temp_directory_path() / ("cursor_test_" + std::to_string(getpid()) + ".cur");
    }
    void TearDown() override { fs::remove(path); }
    void Write(const std::vector<uint8_t>& b) {
        // The stream is a temporary, so the file is closed before a test loads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    fs::path path;
};

TEST_F(CursorFileTest, ReadsThePictureItsMaskAndItsHotSpot) {
    Write(TwoByTwo());
    const CursorPicture c = LoadCursorFile(path.string());
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(c.image.size(), QSize(2, 2));
    EXPECT_EQ(c.hotSpot, (Point{1, 0}));
    EXPECT_EQ(c.image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(c.image.pixel(1, 0)), 0);
    EXPECT_EQ(c.image.pixel(0, 1), qRgb(0, 255, 0));
    EXPECT_EQ(c.image.pixel(1, 1), qRgb(0, 0, 255));
}

TEST_F(CursorFileTest, ADamagedOrMissingFileGivesNoCursor) {
    std::vector<uint8_t> cut = TwoByTwo();
    // The cut falls in the last mask row, with all the colours still there.
    cut.resize(cut.size() - 3);
    std::vector<uint8_t> icon = TwoByTwo();
    // Byte 2 holds the file type: 2 is a cursor, 1 an icon.
    icon[2] = 1;
    std::vector<uint8_t> far = TwoByTwo();
    // Byte 18 is the low byte of the picture's offset, and 200 lies beyond the 86 bytes of the
    // file.
    far[18] = 200;
    for (const auto& b : {cut, icon, far}) {
        Write(b);
        EXPECT_TRUE(LoadCursorFile(path.string()).isNull());
    }
    EXPECT_TRUE(LoadCursorFile((path.string() + ".none")).isNull());
}

TEST_F(CursorFileTest, AWindowShowsThePictureUntilAShapeReplacesIt) {
    EnsureTestApp();
    Write(TwoByTwo());
    const CursorPicture c = LoadCursorFile(path.string());
    Window w;
    ASSERT_TRUE(w.create("cursor", WS_OVERLAPPED, Rect::fromSize(0, 0, 50, 40), nullptr));
    SetWindowCursor(&w, c);
    const CursorPicture shown = WindowCursorPicture(&w);
    EXPECT_EQ(shown.hotSpot, c.hotSpot);
    // Both sides are brought to one format, since images of different formats do not compare
    // equal.
    EXPECT_EQ(shown.image.convertToFormat(QImage::Format_ARGB32),
              c.image.convertToFormat(QImage::Format_ARGB32));
    // While a picture is shown the shape reads as Arrow.
    EXPECT_EQ(WindowCursorShape(&w), CursorShape::Arrow);
    SetWindowCursor(&w, CursorShape::SizeWE);
    EXPECT_TRUE(WindowCursorPicture(&w).isNull());
    EXPECT_EQ(WindowCursorShape(&w), CursorShape::SizeWE);
    SetWindowCursor(&w, CursorShape::SplitH);
    EXPECT_EQ(WindowCursorShape(&w), CursorShape::SplitH);
}

TEST(WaitCursorTest, OneCallShowsItAndOneTakesItAwayHoweverOftenEachComes) {
    EnsureTestApp();
    ShowWaitCursor(true);
    // Qt stacks override cursors, so a second one pushed here would survive the single call that
    // takes it away.
    ShowWaitCursor(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ShowWaitCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ShowWaitCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(CursorPosition, ThePointerIsReadWhereItWasMovedAndMapsIntoAWindow) {
    EnsureTestApp();
    Window w;
    ASSERT_TRUE(w.create("w", WS_POPUP, Rect::fromSize(200, 100, 300, 200), nullptr));
    // The second point lies outside the window and maps to negative client coordinates, (-195,
    // -93).
    for (const Point p : {Point{250, 130}, Point{5, 7}}) {
        MovePointer(p);
        EXPECT_EQ(CursorScreenPosition(), p);
        EXPECT_EQ(w.screenToClient(CursorScreenPosition()), (Point{p.x - 200, p.y - 100}));
    }
    w.destroy();
}

} // namespace
} // namespace platform
