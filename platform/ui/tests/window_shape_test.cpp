/*
 * Checks what a window's shape, its children and its paint messages do to pixels and clicks. The
 * shape tests share a popup with a notch, placed at (300, 200), so a screen point is a client
 * point plus that offset. They inject Qt mouse events straight into a widget and read colours back
 * from grabbed images. Two tests stand apart from that fixture: one for registered message
 * numbers, one for the canvas carried by each paint message.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <functional>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/registered_message.h"
#include "platform/ui/windows/window.h"
#include "platform/ui/windows/window_services.h"
#include "test_app.h"

using namespace platform;

namespace {

// A window that paints its client in one colour and counts its clicks.
class Painted : public Window {
public:
    ColorRef colour = Rgb(200, 40, 40);
    int clicks = 0;
    std::vector<WParam> commands;
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_ERASEBKGND) {
            // The canvas arrives in wparam for this message. Returning 1 reports the background as
            // erased, and the base class does not see the message.
            CanvasFromParam(wp)->fillRect(clientRect(), colour);
            return 1;
        }
        if (msg == WM_LBUTTONDOWN)
            ++clicks;
        if (msg == WM_COMMAND)
            commands.push_back(wp);
        return Window::onMessage(msg, wp, lp);
    }
};

void Press(Window* w, Point p, QEvent::Type type = QEvent::MouseButtonPress) {
    const QPointF local(p.x, p.y);
    // The event goes directly to this widget, so the window itself has to refuse a point outside
    // its shape; no outer hit test does it first.
    QMouseEvent e(type, local, w->widget()->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w->widget(), &e);
}

// A 100 x 80 window with a notch of 20 x 20 cut out of its bottom middle.
const std::vector<Point> kNotched = {{0, 0},   {0, 80},  {40, 80},  {40, 60},
                                     {60, 60}, {60, 80}, {100, 80}, {100, 0}};

class WindowShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        // The shape is set before the window exists, so create has to apply a region stored
        // earlier.
        w.setWindowRegion(kNotched, false);
        ASSERT_TRUE(w.create("shaped", WS_POPUP, Rect::fromSize(300, 200, 100, 80), nullptr));
        w.showWindow(SW_SHOW);
    }
    Painted w;
};

TEST_F(WindowShapeTest, TheNotchShowsNothingAndTakesNoClicks) {
    EXPECT_TRUE(w.regionContains({10, 70}));
    EXPECT_FALSE(w.regionContains({50, 70}));
    const QImage img = w.grab();
    EXPECT_EQ(ColorRefFromPixel(img.pixel(10, 70)), w.colour);
    EXPECT_EQ(ColorRefFromPixel(img.pixel(50, 70)), Rgb(0, 0, 0));
    // WM_NCHITTEST takes screen coordinates: (350, 270) is client point (50, 70), inside the
    // notch, and (310, 270) is (10, 70), beside it.
    EXPECT_EQ(w.sendMessage(WM_NCHITTEST, 0, MakeLParam(350, 270)), HTNOWHERE);
    EXPECT_EQ(w.sendMessage(WM_NCHITTEST, 0, MakeLParam(310, 270)), HTCLIENT);
    Press(&w, {50, 70});
    EXPECT_EQ(w.clicks, 0);
    Press(&w, {10, 70});
    EXPECT_EQ(w.clicks, 1);
    // Without a shape the whole rectangle is the window's again.
    w.setWindowRegion({});
    EXPECT_EQ(ColorRefFromPixel(w.grab().pixel(50, 70)), w.colour);
    EXPECT_EQ(w.sendMessage(WM_NCHITTEST, 0, MakeLParam(350, 270)), HTCLIENT);
}

TEST_F(WindowShapeTest, TheWindowUnderAPointIsTheDeepestChildThere) {
    Painted child, grandchild;
    ASSERT_TRUE(child.create("", WS_CHILD | WS_VISIBLE, {10, 10, 60, 50}, &w, 5));
    // The braces give edges, not sizes, relative to the parent's client: the grandchild covers 15
    // to 25 in the top window, so (17, 17) hits it while (12, 12) hits only the child.
    ASSERT_TRUE(grandchild.create("", WS_CHILD | WS_VISIBLE, {5, 5, 15, 15}, &child, 6));
    EXPECT_EQ(WindowFromPoint({300 + 80, 200 + 5}), &w);
    EXPECT_EQ(WindowFromPoint({300 + 12, 200 + 12}), &child);
    EXPECT_EQ(WindowFromPoint({300 + 17, 200 + 17}), &grandchild);
    EXPECT_EQ(WindowFromPoint({300 + 50, 200 + 70}), nullptr); // the notch
    EXPECT_EQ(WindowFromPoint({10, 10}), nullptr);
    child.showWindow(SW_HIDE);
    // Hiding the child takes its visible grandchild out of the search as well, so the point falls
    // through to the top window.
    EXPECT_EQ(WindowFromPoint({300 + 17, 200 + 17}), &w);
}

TEST_F(WindowShapeTest, AChildReadsItsParentsPixelsUnderIt) {
    w.setWindowRegion({});
    w.colour = Rgb(10, 200, 30);
    Painted child;
    // The child has a colour of its own, so a capture that included the child's painting would
    // fail the comparison below.
    child.colour = Rgb(1, 2, 3);
    ASSERT_TRUE(child.create("", WS_CHILD | WS_VISIBLE, {10, 10, 30, 25}, &w, 5));
    const QImage under = CaptureParentPixels(&child);
    // Edges 10 to 30 and 10 to 25 make 20 by 15 pixels; (0, 0) and (19, 14) are the opposite
    // corners.
    ASSERT_EQ(under.size(), QSize(20, 15));
    EXPECT_EQ(ColorRefFromPixel(under.pixel(0, 0)), w.colour);
    EXPECT_EQ(ColorRefFromPixel(under.pixel(19, 14)), w.colour);
    // A top-level window has no parent to read from, which gives a null image.
    EXPECT_TRUE(CaptureParentPixels(&w).isNull());
}

TEST_F(WindowShapeTest, NotifyingStaticsReportDoubleClicks) {
    StaticControl quiet, notifying;
    ASSERT_TRUE(quiet.create("", WS_CHILD | WS_VISIBLE, {0, 0, 20, 20}, &w, 7));
    ASSERT_TRUE(notifying.create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {30, 0, 50, 20}, &w, 8));
    Press(&quiet, {5, 5}, QEvent::MouseButtonDblClick);
    Press(&notifying, {5, 5}, QEvent::MouseButtonDblClick);
    // Comparing the whole list also proves that the static without SS_NOTIFY, number 7, sent
    // nothing.
    EXPECT_EQ(w.commands, std::vector<WParam>{MakeCommandWParam(8, STN_DBLCLK)});
}

TEST(RegisteredMessages, OneNumberPerNameWhateverItsCase) {
    const uint32_t drop = RegisterWindowMessage("MyListBox.DoDrop");
    EXPECT_GE(drop, kFirstRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("mylistbox.dodrop"), drop);
    const uint32_t query = RegisterWindowMessage("MyListBox.QueryDrop");
    EXPECT_NE(query, drop);
    EXPECT_GE(query, kFirstRegisteredMessage);
    // An empty name gets no number; zero lies below the registered range and so cannot be taken
    // for a message.
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

} // namespace

namespace {

// Each paint message carries its canvas where the window's handlers take it
// from: the whole window's in WM_NCPAINT, the client's in WM_ERASEBKGND and
// WM_PAINT. A handler paints a square of its own colour through it.
TEST(PaintMessages, EachCarriesTheCanvasItsHandlerDrawsWith) {
    EnsureTestApp();
    const struct {
        uint32_t msg;
        Point at;
        ColorRef colour;
    } cases[] = {
        {WM_NCPAINT, {4, 4}, Rgb(250, 0, 0)},
        {WM_ERASEBKGND, {20, 4}, Rgb(0, 250, 0)},
        {WM_PAINT, {36, 4}, Rgb(0, 0, 250)},
    };
    class Squares : public Window {
    public:
        std::function<void(uint32_t, Canvas&)> paint;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            // The erase message has its canvas in wparam, the other two in lparam. Other messages
            // give null here and go on to the base class.
            Canvas* dc = msg == WM_ERASEBKGND                   ? CanvasFromParam(wp)
                         : msg == WM_NCPAINT || msg == WM_PAINT ? CanvasFromParam(lp)
                                                                : nullptr;
            if (dc == nullptr)
                return Window::onMessage(msg, wp, lp);
            paint(msg, *dc);
            return msg == WM_ERASEBKGND ? 1 : 0;
        }
    } w;
    // The squares are 8 wide and start at x 4, 20 and 36, so none covers another and each colour
    // shows that its own message was handled. They are sampled at their centres.
    w.paint = [&](uint32_t msg, Canvas& dc) {
        for (const auto& c : cases)
            if (c.msg == msg)
                dc.fillRect(Rect::fromSize(c.at.x, c.at.y, 8, 8), c.colour);
    };
    ASSERT_TRUE(w.create("squares", WS_POPUP, Rect::fromSize(300, 200, 60, 20), nullptr));
    w.showWindow(SW_SHOW);
    w.invalidate(true);
    const QImage image = w.image();
    for (const auto& c : cases)
        EXPECT_EQ(PixelAt(image, c.at.x + 4, c.at.y + 4), c.colour) << c.msg;
}

} // namespace
