/*
 * Checks drawing into images by reading pixels back: lines, fills, copies, packed DIBs, clipping,
 * scoped selections, runs of lines and kept drawings. The fixture's tests share a small picture of
 * one known colour, so a pixel that still has it was not touched. The tests of line runs and kept
 * drawings instead draw the same thing twice, once by the plain route and once by the quicker one,
 * and demand equal images.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include <cstring>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/canvas_extras.h"
#include "platform/ui/drawing/dib_draw.h"
#include "platform/ui/drawing/font.h"
#include "test_app.h"

using namespace platform;

namespace {

class CanvasTest : public ::testing::Test {
protected:
    // Rgb(10, 20, 30) is the background that later checks take to mean "nothing was drawn here".
    // The canvas draws straight into image, so tests may read through either.
    void SetUp() override {
        EnsureTestApp();
        image = MakeImage(20, 20);
        dc = Canvas(&image);
        dc.fillRect({0, 0, 20, 20}, Rgb(10, 20, 30));
    }
    QImage image;
    Canvas dc;
};

TEST(TopDownDibSection, TrueColourPicturesTakeDrawingsRowByRowFromTheTop) {
    EnsureTestApp();
    // The colour has to come back exactly at each depth. A five-bit blue channel could give 48 or
    // 49 but not 50, so the 16-bit picture must answer with finer channels than that.
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        QImage image = CreateTopDownDibSection(nullptr, bits, 8, 6);
        ASSERT_EQ(image.size(), QSize(8, 6));
        Canvas dc(&image);
        dc.setPixel(1, 0, Rgb(200, 100, 50));
        EXPECT_EQ(ColorRefFromPixel(image.pixel(1, 0)), Rgb(200, 100, 50)) << "row 0 is the top";
        EXPECT_EQ(ColorRefFromPixel(image.pixel(1, 5)), Rgb(0, 0, 0));
    }
    // Entries are 0xRRGGBB, with red in the high byte, unlike the order of an Rgb() value. The 254
    // entries not listed are zero.
    const uint32_t table[256] = {0x000000, 0xFF8000};
    const QImage indexed = CreateTopDownDibSection(table, 8, 4, 4);
    ASSERT_EQ(indexed.colorCount(), 256);
    EXPECT_EQ(indexed.color(1), qRgb(0xFF, 0x80, 0x00));
    // The depth sets how much of the table is used: 4 bits take 2^4 = 16 entries of the same 256.
    EXPECT_EQ(CreateTopDownDibSection(table, 4, 4, 4).colorCount(), 16);
    // A depth of 12 bits and a width of zero both give a null image rather than a failure the
    // caller has to catch.
    EXPECT_TRUE(CreateTopDownDibSection(nullptr, 12, 4, 4).isNull());
    EXPECT_TRUE(CreateTopDownDibSection(nullptr, 24, 0, 4).isNull());
}

TEST_F(CanvasTest, ALineLeavesOutItsEndPixel) {
    dc.selectPen({PS_SOLID, 1, Rgb(255, 0, 0)});
    dc.moveTo(2, 5);
    // Covers x = 2 to 7, six pixels, yet the current position becomes the undrawn end point, so a
    // following line starts with that pixel.
    dc.lineTo(8, 5);
    EXPECT_EQ(dc.getPixel(2, 5), Rgb(255, 0, 0));
    EXPECT_EQ(dc.getPixel(7, 5), Rgb(255, 0, 0));
    EXPECT_EQ(dc.getPixel(8, 5), Rgb(10, 20, 30));
    EXPECT_EQ(dc.currentPosition(), (Point{8, 5}));
    // A line to its own start draws nothing.
    dc.moveTo(3, 9);
    dc.lineTo(3, 9);
    EXPECT_EQ(dc.getPixel(3, 9), Rgb(10, 20, 30));
}

TEST_F(CanvasTest, InvertingTwiceRestores) {
    dc.setPixel(4, 4, Rgb(1, 2, 3));
    // A deep copy, needed because the canvas goes on drawing into image.
    QImage before = image.copy();
    // Each channel becomes 255 minus itself, so (1, 2, 3) turns into (254, 253, 252). Right and
    // bottom are exclusive: pixel (9, 9) stays.
    dc.invertRect({2, 2, 9, 9});
    EXPECT_EQ(dc.getPixel(4, 4), Rgb(254, 253, 252));
    EXPECT_EQ(dc.getPixel(9, 9), Rgb(10, 20, 30)); // half-open
    dc.invertRect({2, 2, 9, 9});
    // R2_NOT inverts what lies under the line and ignores the pen's colour. The second pass undoes
    // the first only if both touch exactly the same pixels, each once, which a slanted line puts
    // to the test.
    dc.setRop2(R2_NOT);
    for (int pass = 0; pass < 2; ++pass) {
        dc.moveTo(0, 0);
        dc.lineTo(19, 13);
    }
    EXPECT_EQ(image, before);
}

TEST_F(CanvasTest, TheMagentaKeyIsLeftOut) {
    QImage src = MakeImage(2, 1);
    src.setPixel(0, 0, qRgb(255, 0, 255));
    src.setPixel(1, 0, qRgb(0, 200, 0));
    // Source pixel (0, 0) has the key colour, so the background shows at (5, 5); its green
    // neighbour lands at (6, 5).
    dc.drawTransparent(5, 5, src);
    EXPECT_EQ(dc.getPixel(5, 5), Rgb(10, 20, 30));
    EXPECT_EQ(dc.getPixel(6, 5), Rgb(0, 200, 0));
}

TEST_F(CanvasTest, StretchedCopiesScaleAndFlipBottomUpSources) {
    QImage src = MakeImage(2, 2);
    src.setPixel(0, 0, qRgb(255, 0, 0)); // top row red
    src.setPixel(1, 0, qRgb(255, 0, 0));
    src.setPixel(0, 1, qRgb(0, 0, 255)); // bottom row blue
    src.setPixel(1, 1, qRgb(0, 0, 255));
    // Each source pixel becomes a 2 x 2 block: rows 0 and 1 are red, rows 2 and 3 blue. Checking
    // rows 1 and 2 pins the seam between them.
    dc.stretchBlt(0, 0, 4, 4, src, 0, 0, 2, 2);
    EXPECT_EQ(dc.getPixel(3, 1), Rgb(255, 0, 0));
    EXPECT_EQ(dc.getPixel(3, 2), Rgb(0, 0, 255));
    // A negative source height reads the rows upward.
    dc.stretchBlt(10, 0, 4, 4, src, 0, 2, 2, -2);
    // Reading starts at the edge below the last row, y = 2, and goes up, so source row 1 (blue)
    // comes out on top.
    EXPECT_EQ(dc.getPixel(10, 0), Rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(10, 3), Rgb(255, 0, 0));
}

// A packed 24-bit DIB, bottom-up or top-down, of an odd width (padded
// rows), drawn 1:1: each pixel its bytes, clipped to the picture, the
// requested size and the canvas; nothing else touched.
TEST_F(CanvasTest, PackedDibsDrawUprightAndClipped) {
    // Five pixels of three bytes are 15 bytes, and DIB rows are padded to a multiple of four,
    // hence 16.
    constexpr int kW = 5, kH = 3, kStride = 16;
    const struct {
        const char* what;
        bool bottomUp;
        int x, y, w, h;
    } cases[] = {
        {"bottom-up, whole", true, 1, 1, kW, kH},
        {"top-down, whole", false, 1, 1, kW, kH},
        {"cut on the left and top", true, -2, -1, kW, kH},
        {"cut by the requested size", false, 3, 2, 2, 1},
        {"larger than the picture", true, 0, 0, 50, 50},
        {"past the canvas", false, 7, 5, kW, kH},
    };
    // 40 bytes of header, then 3 rows of 16 bytes. The header starts as zeros, and the fields not
    // written below stay so.
    std::vector<uint8_t> dib(40 + kStride * kH);
    // 37 is odd, so the 48 bytes all differ modulo 256. A swapped channel, a wrong row or a
    // padding byte read as colour therefore shows up.
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = uint8_t(i * 37 + 11);
    for (const auto& c : cases) {
        // Header size, width and height are the first three 32-bit fields. A negative height marks
        // the rows as stored top-down.
        const int32_t header[3] = {40, kW, c.bottomUp ? kH : -kH};
        std::memcpy(dib.data(), header, sizeof header);
        // The bit count is a 16-bit field at offset 14, low byte first.
        dib[14] = 24;
        dib[15] = 0;
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage img(10, 8, format);
            img.fill(0xFF123456u);
            // The canvas draws into the image's lower right 9 x 7.
            Canvas dc(&img, {1, 1}, {1, 1, 10, 8});
            DrawPackedDib(dc, c.x, c.y, c.w, c.h, dib.data());
            for (int py = 0; py < 8; ++py)
                for (int px = 0; px < 10; ++px) {
                    // Steps back from the image pixel to the picture's own column and row: take
                    // off the canvas origin of 1, then the place drawn at. With x = -2, image
                    // column 1 is picture column 2, so columns 0 and 1 are cut off.
                    const int i = px - 1 - c.x, j = py - 1 - c.y;
                    QRgb expected = 0xFF123456u;
                    // The picture shows where all limits agree: the clip, the picture's near
                    // edges, and the smaller of the requested and the real size. A request of 50 x
                    // 50 thus still gives 5 x 3 pixels.
                    if (px >= 1 && py >= 1 && i >= 0 && j >= 0 && i < std::min(c.w, kW) &&
                        j < std::min(c.h, kH)) {
                        // In a bottom-up picture the top row, j = 0, is the last one stored, row
                        // 2, at byte 40 + 2 * 16 = 72.
                        const uint8_t* p =
                            dib.data() + 40 + (c.bottomUp ? kH - 1 - j : j) * kStride + i * 3;
                        // DIB pixels are stored blue, green, red.
                        expected = qRgb(p[2], p[1], p[0]);
                    }
                    // ASSERT stops at the first wrong pixel; one shifted row would otherwise
                    // report dozens.
                    ASSERT_EQ(img.pixel(px, py), expected)
                        << c.what << " format " << int(format) << " at " << px << "," << py;
                }
        }
    }
}

TEST_F(CanvasTest, AndCopyKeepsTheDestinationUnderWhite) {
    QImage src = MakeImage(2, 1);
    src.setPixel(0, 0, qRgb(255, 255, 255));
    src.setPixel(1, 0, qRgb(0, 255, 0));
    // SRCAND combines the bits of source and destination: 255 keeps a channel and 0 clears it, so
    // pure green leaves just the 20 of (10, 20, 30).
    dc.bitBlt(0, 0, 2, 1, src, 0, 0, SRCAND);
    EXPECT_EQ(dc.getPixel(0, 0), Rgb(10, 20, 30));
    EXPECT_EQ(dc.getPixel(1, 0), Rgb(0, 20, 0));
}

TEST_F(CanvasTest, RectangleOutlinesInsideAndClipsToTheOrigin) {
    // The clip is in image coordinates while drawing is relative to the origin, so client (0, 0)
    // is image pixel (5, 5).
    Canvas client(&image, {5, 5}, Rect{5, 5, 15, 15});
    client.selectPen({PS_SOLID, 1, Rgb(0, 0, 0)});
    client.selectBrush({false, Rgb(255, 255, 255)});
    // Covers client pixels 0 to 3, image pixels 5 to 8. The outline takes the outermost of these,
    // which leaves (6, 6) to the brush and (9, 9) untouched.
    client.rectangle({0, 0, 4, 4});
    EXPECT_EQ(dc.getPixel(5, 5), Rgb(0, 0, 0));
    EXPECT_EQ(dc.getPixel(8, 8), Rgb(0, 0, 0));
    EXPECT_EQ(dc.getPixel(6, 6), Rgb(255, 255, 255));
    EXPECT_EQ(dc.getPixel(9, 9), Rgb(10, 20, 30));
    // Reaches image pixels 0 to 34 before clipping; 5 to 14 remain, so the checks sit on both
    // sides of each corner.
    client.fillRect({-5, -5, 30, 30}, Rgb(1, 1, 1));
    EXPECT_EQ(dc.getPixel(4, 4), Rgb(10, 20, 30));
    EXPECT_EQ(dc.getPixel(14, 14), Rgb(1, 1, 1));
    EXPECT_EQ(dc.getPixel(15, 15), Rgb(10, 20, 30));
}

TEST_F(CanvasTest, AScopedSelectionRestoresWhatItReplacedWhateverTheScopeSelected) {
    const Pen before{PS_DOT, 3, Rgb(1, 2, 3)};
    // A null brush that still carries a colour, to show that both fields are put back.
    const Brush brushBefore{true, Rgb(4, 5, 6)};
    const Font title(LogFontFromPoints("Arial", 120));
    const Font other(LogFontFromPoints("Arial", 80));
    dc.selectPen(before);
    dc.selectBrush(brushBefore);
    dc.selectFont(&other);
    {
        const ScopedPen pen(dc, {PS_SOLID, 1, Rgb(255, 0, 0)});
        const ScopedBrush brush(dc, {false, Rgb(0, 255, 0)});
        const ScopedFont font(dc, &title);
        EXPECT_EQ(dc.pen().color, Rgb(255, 0, 0));
        EXPECT_EQ(dc.brush().color, Rgb(0, 255, 0));
        // A scope that selects again on its own is still put back.
        dc.selectPen({PS_SOLID, 2, Rgb(0, 0, 255)});
        dc.selectBrush({false, Rgb(9, 9, 9)});
        dc.selectFont(nullptr);
    }
    EXPECT_EQ(dc.pen().style, before.style);
    EXPECT_EQ(dc.pen().width, before.width);
    EXPECT_EQ(dc.pen().color, before.color);
    EXPECT_EQ(dc.brush().null, brushBefore.null);
    EXPECT_EQ(dc.brush().color, brushBefore.color);
    // selectFont returns the font it replaces, which is how the restored one is read. It also
    // leaves the canvas without a pointer to a font that ends with this test.
    EXPECT_EQ(dc.selectFont(nullptr), &other);
}

} // namespace

namespace {
// Column lines drawn one by one, as the runs stand for them.
void LinesOneByOne(Canvas& dc, int first, const std::vector<Canvas::Run>& runs, bool acrossRows) {
    for (size_t i = 0; i < runs.size(); ++i) {
        const int at = first + static_cast<int>(i);
        // An empty or reversed run is skipped before moveTo, so it neither draws backwards nor
        // changes the current position.
        if (runs[i].to <= runs[i].from)
            continue;
        acrossRows ? dc.moveTo(runs[i].from, at) : dc.moveTo(at, runs[i].from);
        acrossRows ? dc.lineTo(runs[i].to, at) : dc.lineTo(at, runs[i].to);
    }
}
} // namespace

TEST(CanvasLineRuns, DrawWhatTheirLinesDrawOneByOne) {
    EnsureTestApp();
    // Runs past every edge of the clip, empty ones and ones of one pixel.
    const std::vector<Canvas::Run> dense = {{-3, 4},  {2, 2},   {5, 6}, {0, 30},  {7, 3},
                                            {10, 19}, {18, 25}, {1, 9}, {-9, -2}, {3, 17}};
    // Short runs under one tall one: little of the band they span is drawn.
    const std::vector<Canvas::Run> sparse = {{0, 20},  {3, 4},   {5, 6}, {7, 8},   {9, 10},
                                             {11, 12}, {13, 14}, {2, 3}, {16, 17}, {1, 2}};
    // The cases vary what a shortcut for runs could get wrong: direction, raster operation, pen
    // style and width, a shifted origin and a narrower clip. A negative first puts the leading
    // runs outside the image.
    const struct {
        int first;
        bool acrossRows;
        int rop;
        Pen pen;
        Point origin;
        Rect clip;
    } cases[] = {
        {2, false, R2_COPYPEN, {PS_SOLID, 1, Rgb(200, 10, 10)}, {0, 0}, {0, 0, 20, 20}},
        {-2, true, R2_COPYPEN, {PS_SOLID, 1, Rgb(200, 10, 10)}, {0, 0}, {0, 0, 20, 20}},
        // Copied runs moved by the origin and cut by a clip inside the image.
        {3, false, R2_COPYPEN, {PS_SOLID, 1, Rgb(40, 200, 60)}, {2, -3}, {1, 2, 18, 16}},
        {-1, true, R2_COPYPEN, {PS_SOLID, 1, Rgb(40, 200, 60)}, {-2, 3}, {3, 1, 19, 17}},
        {14, false, R2_XORPEN, {PS_SOLID, 1, Rgb(0, 90, 250)}, {3, -2}, {2, 1, 17, 15}},
        {5, true, R2_NOT, {PS_SOLID, 1, Rgb(0, 90, 250)}, {-1, 4}, {4, 0, 20, 12}},
        {1, false, R2_COPYPEN, {PS_DOT, 1, Rgb(9, 9, 9)}, {0, 0}, {0, 0, 20, 20}},
        {1, true, R2_COPYPEN, {PS_SOLID, 2, Rgb(9, 9, 9)}, {0, 0}, {0, 0, 20, 20}},
        {1, false, R2_COPYPEN, {PS_NULL, 1, Rgb(9, 9, 9)}, {0, 0}, {0, 0, 20, 20}},
    };
    for (const auto& c : cases)
        for (const std::vector<Canvas::Run>* set : {&dense, &sparse}) {
            const std::vector<Canvas::Run>& runs = *set;
            SCOPED_TRACE(testing::Message()
                         << c.first << " rows " << c.acrossRows << " rop " << c.rop << " style "
                         << c.pen.style << " sparse " << (set == &sparse));
            // One image for each route, filled alike, so the images can differ through drawing
            // alone.
            QImage one = MakeImage(20, 20), all = MakeImage(20, 20);
            one.fill(0xFF102030);
            all.fill(0xFF102030);
            Canvas a(&one, c.origin, c.clip), b(&all, c.origin, c.clip);
            // Pen and raster operation must match, or the comparison below would say nothing about
            // the runs.
            for (Canvas* dc : {&a, &b}) {
                dc->selectPen(c.pen);
                dc->setRop2(c.rop);
            }
            LinesOneByOne(a, c.first, runs, c.acrossRows);
            b.lineRuns(c.first, runs.data(), static_cast<int>(runs.size()), c.acrossRows);
            EXPECT_TRUE(one == all);
            // The position must end where the last run that is not empty ends. In the first case
            // the dense set's {3, 17} lies in column 2 + 9 = 11, which gives (11, 17).
            EXPECT_EQ(a.currentPosition().x, b.currentPosition().x);
            EXPECT_EQ(a.currentPosition().y, b.currentPosition().y);
            // A dotted line drawn next goes on with the same pattern.
            for (Canvas* dc : {&a, &b}) {
                dc->selectPen({PS_DOT, 1, Rgb(1, 2, 3)});
                dc->lineTo(dc->currentPosition().x, dc->currentPosition().y + 9);
            }
            EXPECT_TRUE(one == all);
        }
}

namespace {
// The pixels of a row of an image.
std::vector<QRgb> RowOf(const QImage& image, int y) {
    // Reads the row as QRgb values, so the image must have 32 bits a pixel. Bytes beyond the width
    // are left out.
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    return {row, row + image.width()};
}
} // namespace

TEST(KeptDrawings, ADrawingOverTheSamePixelsIsCopiedAnyOtherIsDrawn) {
    EnsureTestApp();
    // Room for two pictures, so a third has to displace one.
    KeptDrawings kept(2);
    int drawn = 0;
    const Rect box{2, 2, 30, 18};
    // What a text over the canvas's pixels draws, with and without pictures.
    const auto text = [&](Canvas& dc, const char* s) {
        // The transparent background makes the result depend on the pixels beneath, which is why a
        // kept drawing is good just for the same ones.
        dc.setBkMode(TRANSPARENT);
        dc.setTextColor(Rgb(250, 250, 0));
        dc.textOut(4, 3, s);
        // Counts real drawings; the 7 returned must also come back from draw() when a kept picture
        // is copied instead.
        ++drawn;
        return 7;
    };
    const auto through = [&](QImage& image, const char* key, const Rect& at) {
        Canvas dc(&image);
        return kept.draw(dc, key, at, [&] { return text(dc, key); });
    };
    const auto plain = [&](const QImage& under, const char* s) {
        QImage image = under.copy();
        Canvas dc(&image);
        text(dc, s);
        // Takes back the count made by text(), since this reference drawing does not go through
        // kept.
        --drawn;
        return image;
    };
    QImage under = MakeImage(40, 20);
    under.fill(0xFF204060);
    // The order matters, as each case builds on what earlier ones left in kept and under. When
    // "Ef" comes, "Ab" was last used before "Cd" and gives way, so the last case has to draw
    // again.
    const struct {
        const char* what;
        const char* key;
        Rect box;
        int changedX; // a pixel changed before the drawing, -1 none
        bool drawn;
    } cases[] = {
        {"first", "Ab", box, -1, true},
        {"again over the same pixels", "Ab", box, -1, false},
        {"a pixel under the box changed", "Ab", box, 5, true},
        {"a pixel beside the box changed", "Ab", box, 35, false},
        {"another text", "Cd", box, -1, true},
        {"a box past the image", "Ab", {2, 2, 45, 18}, -1, true},
        {"a third picture puts out the least recently used", "Ef", box, -1, true},
        {"the first again", "Ab", box, -1, true},
    };
    for (const auto& c : cases) {
        // Flips the green bits in under itself, so later cases see the change too. The box ends
        // before x = 30: a change at 5 lies under it, one at 35 beside it.
        if (c.changedX >= 0)
            under.setPixel(c.changedX, 10, under.pixel(c.changedX, 10) ^ 0x00FF00);
        QImage image = under.copy();
        const int before = drawn;
        EXPECT_EQ(through(image, c.key, c.box), 7) << c.what;
        EXPECT_EQ(drawn > before, c.drawn) << c.what;
        const QImage expected = plain(under, c.key);
        // Whole rows are compared, so a copy that spilled out of the box would be found, and the
        // message names the row.
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ(RowOf(image, y), RowOf(expected, y)) << c.what << " row " << y;
    }
}
