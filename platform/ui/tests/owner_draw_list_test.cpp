/*
 * Checks which items an owner-drawn list asks to have drawn, how it maps points to items and how
 * clicks change its selection; further tests cover pattern fills, smooth stretching and starting
 * an external opener. RecordingList stores the draw requests instead of painting, and Make fills
 * it with twelve items. Requests pile up across calls, so a test clears them just before the step
 * it wants to measure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/ui/controls/owner_draw_list.h"
#include "platform/ui/drawing/canvas_extras.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/windows/shell_open.h"

namespace platform {
namespace {

class RecordingList : public OwnerDrawListBox {
public:
    // The last member is stored as null instead of being copied, so a kept request can be compared
    // but not drawn with.
    void drawItem(DrawItemRequest& r) override {
        requests.push_back({r.index, r.action, r.state, r.rect, nullptr});
    }
    std::vector<DrawItemRequest> requests;
};

class OwnerDrawListTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(top.create("top", WS_POPUP, Rect::fromSize(0, 0, 300, 200), nullptr));
    }
    // Rows 20 high in a list 100 high give five visible rows, the number the index and point
    // checks build on.
    void Make(RecordingList& list, uint32_t style) {
        ASSERT_TRUE(list.create({}, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | style,
                                Rect::fromSize(0, 0, 200, 100), &top, 5));
        list.setItemHeight(20);
        for (int i = 0; i < 12; ++i)
            list.addString("item " + std::to_string(i));
    }
    Window top;
};

TEST_F(OwnerDrawListTest, DrawsTheVisibleItemsFromTheTopIndex) {
    RecordingList list;
    Make(list, 0);
    list.setTopIndex(3);
    list.setCurSel(4);
    // Drops whatever the setup calls drew, so that only the full redraw made by image() is
    // counted: items 3 to 7.
    list.requests.clear();
    list.invalidate();
    list.image();
    ASSERT_EQ(list.requests.size(), 5u);
    EXPECT_EQ(list.requests[0].index, 3);
    EXPECT_EQ(list.requests[1].state, ODS_SELECTED);
    EXPECT_EQ(list.requests[1].rect, Rect::fromSize(0, 20, 200, 20));
    // 45 / 20 is row 2, and the top index 3 makes it item 5.
    EXPECT_EQ(list.itemFromPoint({10, 45}), 5);

    list.setRedraw(false);
    list.addString("late");
    list.requests.clear();
    list.setCurSel(5);
    EXPECT_TRUE(list.requests.empty()) << "no drawing while redraw is off";
    list.setRedraw(true);
    list.image();
    EXPECT_FALSE(list.requests.empty());

    list.requests.clear();
    // Item 5 is drawn first without its selection, then item 6 with it, and no image() call is
    // needed.
    list.setCurSel(6);
    ASSERT_EQ(list.requests.size(), 2u) << "a selection change draws the two items at once";
    EXPECT_EQ(list.requests[0].action, ODA_SELECT);
    EXPECT_EQ(list.requests[0].state, 0u);
    EXPECT_EQ(list.requests[1].state, ODS_SELECTED);
}

TEST_F(OwnerDrawListTest, ColumnsAndExtendedSelection) {
    RecordingList list;
    Make(list, LBS_MULTICOLUMN | LBS_EXTENDEDSEL);
    list.setColumnWidth(50);
    EXPECT_EQ(list.itemsPerColumn(), 5);
    // With five items to a column, item 7 sits in column 1, row 2, so at x = 50 and y = 40. The
    // point (120, 5) is column 2, row 0, which is item 10.
    EXPECT_EQ(list.getItemRect(7), Rect::fromSize(50, 40, 50, 20));
    EXPECT_EQ(list.itemFromPoint({120, 5}), 10);
    list.setSel(2, true);
    list.setSel(9, true);
    EXPECT_EQ(list.getSelItems(), (std::vector<int>{2, 9}));
    // (60, 5) is item 5; Ctrl adds it and keeps 2 and 9. It also becomes the start of the Shift
    // range that follows, where (60, 45) is item 7 and the range 5 to 7 replaces the old
    // selection.
    list.sendMessage(WM_LBUTTONDOWN, MK_CONTROL, MakeLParam(60, 5));
    EXPECT_EQ(list.getSelItems(), (std::vector<int>{2, 5, 9}));
    list.sendMessage(WM_LBUTTONDOWN, MK_SHIFT, MakeLParam(60, 45));
    EXPECT_EQ(list.getSelItems(), (std::vector<int>{5, 6, 7}));
    // Index -1 addresses all the items at once.
    list.setSel(-1, false);
    EXPECT_EQ(list.getSelCount(), 0);
    list.setCurSel(3);
    EXPECT_EQ(list.getSelItems(), (std::vector<int>{3}));
}

TEST(CanvasExtras, PatternsAndSmoothStretching) {
    QImage pattern(2, 2, QImage::Format_RGB32);
    pattern.setPixel(0, 0, qRgb(255, 0, 0));
    pattern.setPixel(1, 0, qRgb(0, 255, 0));
    pattern.setPixel(0, 1, qRgb(0, 0, 255));
    pattern.setPixel(1, 1, qRgb(255, 255, 255));
    QImage image = MakeImage(10, 10);
    // The origin moves logical (0, 0) to device pixel (1, 0), so the fill covers device x from 1
    // to 4 and leaves pixel (0, 0) black.
    Canvas dc(&image, {1, 0});
    FillRectPattern(dc, Rect{0, 0, 4, 2}, pattern);
    // The pattern starts at the device origin, one pixel left of (0, 0).
    EXPECT_EQ(ColorRefFromPixel(image.pixel(1, 0)), Rgb(0, 255, 0));
    EXPECT_EQ(ColorRefFromPixel(image.pixel(2, 0)), Rgb(255, 0, 0));
    EXPECT_EQ(ColorRefFromPixel(image.pixel(2, 1)), Rgb(0, 0, 255));
    EXPECT_EQ(ColorRefFromPixel(image.pixel(0, 0)), Rgb(0, 0, 0));

    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(255, 255, 255));
    QImage out = MakeImage(8, 1);
    Canvas wide(&out);
    StretchSmooth(wide, Rect{0, 0, 8, 1}, two, Rect{0, 0, 2, 1});
    // Each source pixel covers four of the eight. Pixel 4 is the first of the white half, where
    // plain copying would give 255.
    const int mid = qRed(out.pixel(4, 0));
    EXPECT_GT(mid, 20);
    EXPECT_LT(mid, 235) << "smoothing mixes the two pixels";
}

TEST(ShellOpenTest, StartsTheOpenerWithOneArgument) {
    const std::string folder = ::testing::TempDir() + "shell_open_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    // The target holds characters a shell would act on. If one parsed it, the touch would create
    // the file pwned, which is checked for below.
    const std::string target = "https://example.org/?a=1&b=$(touch " + folder + "/pwned); x";
    EXPECT_EQ(ShellOpenCommand(target), (std::vector<std::string>{"xdg-open", target}));
    const std::string recorder = folder + "/recorder";
    // The script writes the argument count and then each argument, each followed by a bar. It
    // renames the finished file into place, so once args exists it is complete.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << folder
                            << "/args.tmp\"\nmv \"" << folder << "/args.tmp\" \"" << folder
                            << "/args\"\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    SetShellOpenProgram(recorder);
    ASSERT_TRUE(ShellOpen(target));
    // ShellOpen does not wait for the program to finish, so the result is polled for up to 500
    // times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(folder + "/args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder + "/args");
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "1|" + target + "|");
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
    SetShellOpenProgram(folder + "/missing");
    EXPECT_FALSE(ShellOpen("x"));
    SetShellOpenProgram({});
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace platform
