#pragma once

#include <QImage>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/geometry/colour.h"
#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/core/messages/messages.h"

namespace platform {

class Font;

// Pen styles and widths as the drawing code selects them.
enum PenStyle : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
};

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    ColorRef color = 0;
};

struct Brush {
    bool null = false;
    ColorRef color = Rgb(255, 255, 255);
};

// Mix modes of lines and pixels.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_WHITE = 16;

// Raster operations of block copies.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Text layout flags.
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// The transparent key colour of skin bitmaps.
inline constexpr ColorRef kMagentaKey = Rgb(255, 0, 255);

// A drawing surface over a 32-bit image with the pixel rules the window code
// is written against: rectangles are half-open, a line leaves out its end
// pixel, NOT and XOR mixes restore what they cover when drawn twice. The
// origin shifts every coordinate (a window's client area inside its image);
// drawing is clipped to the clip rectangle, in device pixels.
class Canvas {
public:
    Canvas() = default;
    explicit Canvas(QImage* image, Point origin = {});
    Canvas(QImage* image, Point origin, const Rect& clip);

    QImage* image() const { return image_; }
    // A window's image can be replaced by a smaller one while a canvas on it
    // is alive (a paint that resizes its window): every check holds the clip
    // to the image's present size, so no draw lands outside it.
    bool valid() const {
        if (!image_ || image_->isNull())
            return false;
        clip_ = clip_.intersect({0, 0, image_->width(), image_->height()});
        return true;
    }
    Point origin() const { return origin_; }
    // Size of the drawable area (the clip) in logical units.
    int width() const { return clip_.width(); }
    int height() const { return clip_.height(); }

    // Clip in logical coordinates, intersected with the current clip.
    void intersectClip(const Rect& r);
    Rect clipBox() const { return clip_.offset(-origin_.x, -origin_.y); }

    Pen selectPen(const Pen& p);
    Brush selectBrush(const Brush& b);
    const Font* selectFont(const Font* f);
    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    int setRop2(int mode);
    int rop2() const { return rop2_; }
    ColorRef setTextColor(ColorRef c);
    ColorRef setBkColor(ColorRef c);
    int setBkMode(int mode);
    ColorRef textColor() const { return textColor_; }

    Point moveTo(int x, int y);
    Point currentPosition() const { return pos_; }
    // Draws from the current position to (x, y), leaving out (x, y), and
    // makes (x, y) the current position.
    void lineTo(int x, int y);
    // Lines of the pen across count neighbouring columns from x (or rows
    // from y when across rows): the line of column i covers [from, to) of
    // its column, none where to <= from. Draws what moveTo(x + i, from),
    // lineTo(x + i, to) column by column would, in one pass.
    struct Run {
        int from, to;
    };
    void lineRuns(int first, const Run* runs, int count, bool acrossRows = false);

    void setPixel(int x, int y, ColorRef c);
    ColorRef getPixel(int x, int y) const;

    void fillRect(const Rect& r, ColorRef c);
    // Outline with the pen (inside the rectangle) and filling with the brush.
    void rectangle(const Rect& r);
    void frameRect(const Rect& r, ColorRef c);
    void invertRect(const Rect& r);
    // A one-pixel sunken edge: shadow at the top and left, light below.
    void drawSunkenEdge(const Rect& r);

    // Copies from another image (top-down, as stored in memory).
    void bitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy,
                uint32_t rop = SRCCOPY);
    void bitBlt(int x, int y, int w, int h, const Canvas& src, int sx, int sy,
                uint32_t rop = SRCCOPY);
    // Stretches the source rectangle into the destination (nearest pixel,
    // as the plain stretch mode of the window code does). A negative source
    // height counts the rows upward, for bottom-up sources.
    void stretchBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy, int sw, int sh,
                    uint32_t rop = SRCCOPY);
    // Draws the image leaving out the pixels of the key colour.
    void drawTransparent(int x, int y, const QImage& src, ColorRef key = kMagentaKey);
    // Draws the image in grey: each pixel the average of its components.
    void drawGrey(int x, int y, const QImage& src);

    // Text in Windows-1252.
    void textOut(int x, int y, std::string_view text);
    int drawText(std::string_view text, Rect r, uint32_t format);
    Size textExtent(std::string_view text) const;

private:
    bool inClip(int dx, int dy) const { return valid() && clip_.contains({dx, dy}); }
    void plot(int dx, int dy, ColorRef c, int rop2);
    void plotPen(int dx, int dy);
    // A solid one-pixel line along a row or a column, in device pixels.
    void straightLine(int x0, int y0, int x1, int y1);

    QImage* image_ = nullptr;
    Point origin_;
    mutable Rect clip_;
    Pen pen_;
    Brush brush_;
    const Font* font_ = nullptr;
    int rop2_ = R2_COPYPEN;
    ColorRef textColor_ = 0;
    ColorRef bkColor_ = Rgb(255, 255, 255);
    int bkMode_ = OPAQUE;
    Point pos_;
    int styleStep_ = 0;
};

// Selects a pen, brush or font into a canvas for a scope and selects the one
// it replaced again when the scope ends, whatever the scope selected in
// between: `ScopedFont font(dc, &titleFont);`. The canvas must outlive it.
template <typename Value, typename Arg, Value (Canvas::*Select)(Arg)> class ScopedSelection {
public:
    ScopedSelection(Canvas& canvas, Arg value) : canvas_(canvas), old_((canvas.*Select)(value)) {}
    ~ScopedSelection() { (canvas_.*Select)(old_); }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

private:
    Canvas& canvas_;
    Value old_;
};
using ScopedPen = ScopedSelection<Pen, const Pen&, &Canvas::selectPen>;
using ScopedBrush = ScopedSelection<Brush, const Brush&, &Canvas::selectBrush>;
using ScopedFont = ScopedSelection<const Font*, const Font*, &Canvas::selectFont>;

// The picture type windows, bitmaps and canvases share: 32 bits a pixel,
// 0xFFRRGGBB, rows top-down. An empty one (`isNull`) draws nothing.
using Image = QImage;

// Pixel conversions between the image's 0xAARRGGBB and 0x00BBGGRR.
inline ColorRef ColorRefFromPixel(QRgb p) {
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}
inline QRgb PixelFromColorRef(ColorRef c) {
    return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

// A 32-bit image of a size, filled with black.
QImage MakeImage(int w, int h);
// A copy of an image in the 32-bit form windows draw (0xFFRRGGBB).
Image OpaqueCopy(const Image& image);
// The picture of an image file (BMP, PNG ...); a null image when it cannot
// be read.
Image LoadImageFile(const std::string& path);
// Writes an image as a PNG file; false when it cannot be written.
[[nodiscard]] bool SaveImagePng(const Image& image, const std::string& path);
// The pixels of one row of an image made by MakeImage, 0xFFRRGGBB each.
inline uint32_t* ImageRow(Image& image, int y) {
    return reinterpret_cast<uint32_t*>(image.scanLine(y));
}
// The colour of one pixel.
inline ColorRef PixelAt(const Image& image, int x, int y) {
    return ColorRefFromPixel(image.pixel(x, y));
}

// The drawing font of windows that select none: Liberation Sans, 8 point.
const Font& DefaultGuiFont();

// The lines `drawText` draws of a text at a width with a format (null font:
// the default one), and the height of one line.
std::vector<std::string> WrapText(const Font* font, std::string_view text, int width,
                                  uint32_t format = DT_WORDBREAK);
int TextLineHeight(const Font* font);

// The canvas of a paint message: WM_PAINT, WM_NCPAINT and the layer's own
// paint requests carry it in lParam, WM_ERASEBKGND in wParam. Null when the
// sender gave none.
inline Canvas* CanvasFromParam(LParam lp) {
    return reinterpret_cast<Canvas*>(lp);
}
inline Canvas* CanvasFromParam(WParam wp) {
    return reinterpret_cast<Canvas*>(wp);
}
// The parameters that carry a canvas in a paint message.
inline LParam CanvasLParam(Canvas& dc) {
    return reinterpret_cast<LParam>(&dc);
}
inline WParam CanvasWParam(Canvas& dc) {
    return reinterpret_cast<WParam>(&dc);
}

} // namespace platform
