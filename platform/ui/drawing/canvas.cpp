/*
 * Draws GDI-style lines, fills, blits and text into a QImage that is passed in by pointer. Callers
 * give logical coordinates; the drawing calls add origin_ to get device pixels and keep them
 * inside clip_, which is held in device coordinates. Pen, brush, font, colours and modes are state
 * set beforehand, and each setter returns the old value so that a caller can put it back. Lines
 * run from pos_ and advance styleStep_, the place in the dash pattern, so a figure begins with
 * moveTo and goes on with lineTo. Text arrives in code page 1252, is turned into a QString and is
 * painted by QPainter.
 */
#include "platform/ui/drawing/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/drawing/font.h"

namespace platform {

namespace {
QString ToQt(std::string_view text) {
    return QString::fromUtf8(Utf8FromCp1252(text));
}

// On and off runs of the styled cosmetic pens, in pixels.
struct Dashes {
    int n;
    int runs[6];
};
// A style that is not listed gets the one-run entry, which DashOn takes as a solid line.
const Dashes& DashesOf(int style) {
    static const Dashes kDash{2, {18, 6}};
    static const Dashes kDot{2, {3, 3}};
    static const Dashes kDashDot{4, {9, 6, 3, 6}};
    static const Dashes kDashDotDot{6, {9, 3, 3, 3, 3, 3}};
    static const Dashes kSolid{1, {1}};
    switch (style) {
    case PS_DASH:
        return kDash;
    case PS_DOT:
        return kDot;
    case PS_DASHDOT:
        return kDashDot;
    case PS_DASHDOTDOT:
        return kDashDotDot;
    default:
        return kSolid;
    }
}

// Even-numbered runs are ink and odd ones are gaps. For PS_DASH the runs add up to 24: step 20
// passes the first 18 and lands in the gap, and step 24 wraps round to the start of the dash.
bool DashOn(int style, int step) {
    const Dashes& d = DashesOf(style);
    if (d.n == 1)
        return true;
    int total = 0;
    for (int i = 0; i < d.n; ++i)
        total += d.runs[i];
    int s = step % total;
    for (int i = 0; i < d.n; ++i) {
        if (s < d.runs[i])
            return (i % 2) == 0;
        s -= d.runs[i];
    }
    return true;
}

// Combines only the 24 colour bits and then sets the alpha to opaque, so the high bits that the
// inversions turn on are cut off again. A code that is not listed copies the source.
QRgb ApplyRop(uint32_t rop, QRgb dst, QRgb src) {
    uint32_t d = dst & 0xFFFFFF, s = src & 0xFFFFFF, r;
    switch (rop) {
    case SRCAND:
        r = d & s;
        break;
    case SRCPAINT:
        r = d | s;
        break;
    case SRCINVERT:
        r = d ^ s;
        break;
    case NOTSRCCOPY:
        r = ~s;
        break;
    case DSTINVERT:
        r = ~d;
        break;
    case BLACKNESS:
        r = 0;
        break;
    case WHITENESS:
        r = 0xFFFFFF;
        break;
    default:
        r = s;
        break;
    }
    return 0xFF000000u | (r & 0xFFFFFF);
}
} // namespace

// Raises each side to at least 1, because a QImage with a zero or negative side would be null, and
// starts it opaque black.
QImage MakeImage(int w, int h) {
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    img.fill(0xFF000000u);
    return img;
}

// Built on the first call and kept until the program ends, so the reference stays good. The text
// calls fall back on it when no font is selected.
const Font& DefaultGuiFont() {
    static Font f(LogFontFromPoints("MS Sans Serif", 80));
    return f;
}

Canvas::Canvas(QImage* image, Point origin) : image_(image), origin_(origin) {
    if (image_)
        clip_ = {0, 0, image_->width(), image_->height()};
}

// This clip is in device coordinates and is not moved by the origin, unlike the rectangle given to
// intersectClip.
Canvas::Canvas(QImage* image, Point origin, const Rect& clip) : Canvas(image, origin) {
    clip_ = clip_.intersect(clip);
}

// Takes logical coordinates and narrows the clip already in force, so nested calls add up.
void Canvas::intersectClip(const Rect& r) {
    clip_ = clip_.intersect(r.offset(origin_.x, origin_.y));
}

Pen Canvas::selectPen(const Pen& p) {
    Pen old = pen_;
    pen_ = p;
    return old;
}

Brush Canvas::selectBrush(const Brush& b) {
    Brush old = brush_;
    brush_ = b;
    return old;
}

// Only the pointer is kept: the font must outlive its selection. Null goes back to DefaultGuiFont.
const Font* Canvas::selectFont(const Font* f) {
    const Font* old = font_;
    font_ = f;
    return old;
}

int Canvas::setRop2(int mode) {
    int old = rop2_;
    rop2_ = mode;
    return old;
}

ColorRef Canvas::setTextColor(ColorRef c) {
    ColorRef old = textColor_;
    textColor_ = c;
    return old;
}

ColorRef Canvas::setBkColor(ColorRef c) {
    ColorRef old = bkColor_;
    bkColor_ = c;
    return old;
}

int Canvas::setBkMode(int mode) {
    int old = bkMode_;
    bkMode_ = mode;
    return old;
}

// Restarting the pattern here and not in lineTo lets the dashes run on round the corners of a
// connected figure.
Point Canvas::moveTo(int x, int y) {
    Point old = pos_;
    pos_ = {x, y};
    styleStep_ = 0;
    return old;
}

namespace {
// Mixes the pen colour into one pixel. R2_NOT, R2_BLACK and R2_WHITE ignore the colour, and a mode
// that is not listed copies it. The result stays opaque wherever the pixel is written.
void Mix(QRgb& px, ColorRef c, int rop2) {
    switch (rop2) {
    case R2_NOT:
        px = 0xFF000000u | (~px & 0xFFFFFF);
        break;
    case R2_XORPEN:
        px = 0xFF000000u | ((px ^ PixelFromColorRef(c)) & 0xFFFFFF);
        break;
    case R2_NOP:
        break;
    case R2_BLACK:
        px = 0xFF000000u;
        break;
    case R2_WHITE:
        px = 0xFFFFFFFFu;
        break;
    default:
        px = PixelFromColorRef(c);
        break;
    }
}
} // namespace

// Takes device coordinates: callers have added the origin already. The clip is tested for each
// pixel, which is why the straight-line and run paths clip once and write directly.
void Canvas::plot(int dx, int dy, ColorRef c, int rop2) {
    if (!valid() || !inClip(dx, dy))
        return;
    Mix(reinterpret_cast<QRgb*>(image_->scanLine(dy))[dx], c, rop2);
}

void Canvas::plotPen(int dx, int dy) {
    if (pen_.width <= 1) {
        plot(dx, dy, pen_.color, rop2_);
        return;
    }
    // A wide pen covers a square centred on the point (upper-left biased for
    // even widths).
    int a = (pen_.width - 1) / 2;
    // A width of 4 gives a = 1, so the square runs from dy - 1 to dy + 2, and likewise across.
    for (int yy = dy - a; yy < dy - a + pen_.width; ++yy)
        for (int xx = dx - a; xx < dx - a + pen_.width; ++xx)
            plot(xx, yy, pen_.color, rop2_);
}

// The end pixel is left out, so joined lines do not draw their shared point twice. The position
// moves to the end even when the pen is null or nothing is visible.
void Canvas::lineTo(int x, int y) {
    int x0 = pos_.x + origin_.x, y0 = pos_.y + origin_.y;
    int x1 = x + origin_.x, y1 = y + origin_.y;
    pos_ = {x, y};
    if (pen_.style == PS_NULL)
        return;
    if (pen_.width <= 1 && pen_.style == PS_SOLID && (x0 == x1 || y0 == y1)) {
        straightLine(x0, y0, x1, y1);
        return;
    }
    // Bresenham's line, with dy kept negative so that err serves both axes. From (0, 0) to (3, 1)
    // err starts at 3 - 1 = 2, and the pixels drawn are (0, 0), (1, 0) and (2, 1).
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x1 && y0 == y1)) {
        if (pen_.width > 1 || DashOn(pen_.style, styleStep_))
            plotPen(x0, y0);
        // Counts pixels in gaps and outside the clip too, so the pattern does not shift with what
        // is visible.
        ++styleStep_;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Canvas::straightLine(int x0, int y0, int x1, int y1) {
    // The pixels from the start up to the end (left out), clipped once.
    styleStep_ += std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (!valid())
        return;
    int left = std::min(x0, x1), right = std::max(x0, x1);
    int top = std::min(y0, y1), bottom = std::max(y0, y1);
    // The start is kept and the end dropped in either direction: from y0 = 5 to y1 = 2 the rows
    // are 3, 4 and 5. Equal ends give an empty rectangle and draw nothing.
    if (x0 == x1) {
        right = left + 1;
        if (y0 < y1)
            bottom = y1;
        else
            top = y1 + 1, bottom = y0 + 1;
    } else {
        bottom = top + 1;
        if (x0 < x1)
            right = x1;
        else
            left = x1 + 1, right = x0 + 1;
    }
    const Rect r = Rect{left, top, right, bottom}.intersect(clip_);
    if (r.empty())
        return;
    uchar* bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    for (int y = r.top; y < r.bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = r.left; x < r.right; ++x)
            Mix(line[x], pen_.color, rop2_);
    }
}

namespace {

// The origin and the clip in the runs' own axes: a run's column is a device
// column, or a device row when the runs go across rows.
struct RunAxes {
    // dx turns a run's index into its device column, and dy shifts its from and to. When runs go
    // across rows, lineRuns puts origin_.y in dx and origin_.x in dy.
    int dx, dy;
    int lo, hi;   // the columns inside the clip
    int from, to; // the clip along a column
};

// Copied lines down neighbouring columns, written row by row over the band
// they cover (whole rows at a time instead of one pixel of each row per
// column) where they fill much of it. Gives the index of the last run that
// is not empty, -1 when there is none.
int CopyColumnRuns(uchar* bits, qsizetype stride, QRgb pixel, int first, const Canvas::Run* runs,
                   int count, const RunAxes& f) {
    // The buffers keep their storage between calls on a thread. Setting them to zero matters: a
    // skipped run then has length 0, and neither loop below writes it.
    thread_local std::vector<int> tops, bottoms;
    tops.assign(static_cast<size_t>(count), 0);
    bottoms.assign(static_cast<size_t>(count), 0);
    // The bounds start inside out so that the first visible run sets them. With no visible run
    // they stay that way, and both loops end at once.
    int bandTop = f.to, bandBottom = f.from, left = count, right = 0;
    int last = -1;
    int64_t ink = 0;
    for (int i = 0; i < count; ++i) {
        const Canvas::Run& r = runs[i];
        if (r.to <= r.from)
            continue;
        // Noted before the clip test, because a line that is wholly clipped still moves the pen.
        last = i;
        const int column = first + i + f.dx;
        const int a = std::max(r.from + f.dy, f.from), b = std::min(r.to + f.dy, f.to);
        if (column < f.lo || column >= f.hi || a >= b)
            continue;
        tops[i] = a;
        bottoms[i] = b;
        ink += b - a;
        bandTop = std::min(bandTop, a);
        bandBottom = std::max(bandBottom, b);
        left = std::min(left, i);
        right = std::max(right, i + 1);
    }
    const int* __restrict a = tops.data();
    const int* __restrict b = bottoms.data();
    // The area of the box round the visible runs, weighed against the pixels really drawn. Ten
    // runs of 20 in a band 50 high give 500 against 4 * 200, so the rows are swept; runs of 5 give
    // 500 against 4 * 50, so each column is written alone.
    const int64_t band = int64_t{bandBottom - bandTop} * (right - left);
    for (int y = bandTop; y < bandBottom && band <= 4 * ink; ++y) {
        QRgb* __restrict row = reinterpret_cast<QRgb*>(bits + y * stride) + first + f.dx;
        // In the run when y - top is below its length, as one unsigned
        // compare: a mask the loop's lanes can all take at once.
        for (int i = left; i < right; ++i) {
            // For a run from 10 to 15, y = 12 gives 2, which is below 5. y = 9 wraps to a huge
            // number and fails, so one compare covers both ends.
            const uint32_t in =
                static_cast<uint32_t>(y - a[i]) < static_cast<uint32_t>(b[i] - a[i]);
            // All ones inside the run and zero outside it, where the row's old pixel is written
            // back unchanged.
            const uint32_t mask = 0u - in;
            row[i] = (row[i] & ~mask) | (pixel & mask);
        }
    }
    // The sparse case. Its condition is the opposite of the one above, so just one of the two
    // loops draws.
    for (int i = left; i < right && band > 4 * ink; ++i) {
        uchar* at = bits + a[i] * stride + (first + i + f.dx) * qsizetype{sizeof(QRgb)};
        for (int y = a[i]; y < b[i]; ++y, at += stride)
            *reinterpret_cast<QRgb*>(at) = pixel;
    }
    return last;
}

} // namespace

// Draws run i in column first + i, or in that row when acrossRows is set, from its from up to but
// not including its to. The pixels, pos_ and styleStep_ end up as if each run had been a moveTo
// and a lineTo; runs that are empty or go backwards are skipped.
void Canvas::lineRuns(int first, const Run* runs, int count, bool acrossRows) {
    if (count <= 0)
        return;
    const auto line = [&](int i) {
        const int at = first + i;
        acrossRows ? moveTo(runs[i].from, at) : moveTo(at, runs[i].from);
        acrossRows ? lineTo(runs[i].to, at) : lineTo(at, runs[i].to);
    };
    // Wide, dashed and null pens need lineTo's own handling. An invalid canvas takes this way too,
    // so that the position still moves.
    if (pen_.style == PS_NULL || pen_.width > 1 || pen_.style != PS_SOLID || !valid()) {
        for (int i = 0; i < count; ++i)
            if (runs[i].to > runs[i].from)
                line(i);
        return;
    }
    uchar* bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    // Across rows the two axes swap places, so the clipping below can be written once for both
    // directions.
    const int dx = acrossRows ? origin_.y : origin_.x;
    const int dy = acrossRows ? origin_.x : origin_.y;
    const int lo = acrossRows ? clip_.top : clip_.left,
              hi = acrossRows ? clip_.bottom : clip_.right;
    const int from = acrossRows ? clip_.left : clip_.top,
              to = acrossRows ? clip_.right : clip_.bottom;
    const bool copy = rop2_ == R2_COPYPEN;
    const QRgb pixel = PixelFromColorRef(pen_.color);
    int last = -1;
    // The helper stores the pen's pixel without reading the old one, so it suits R2_COPYPEN alone.
    // Runs across rows lie together in memory and are filled directly.
    if (copy && !acrossRows) {
        last = CopyColumnRuns(bits, stride, pixel, first, runs, count, {dx, dy, lo, hi, from, to});
    } else {
        for (int i = 0; i < count; ++i) {
            const Run& r = runs[i];
            if (r.to <= r.from)
                continue;
            last = i;
            const int column = first + i + dx;
            const int a = std::max(r.from + dy, from), b = std::min(r.to + dy, to);
            if (column < lo || column >= hi || a >= b)
                continue;
            if (acrossRows) {
                auto* row = reinterpret_cast<QRgb*>(bits + column * stride);
                if (copy)
                    std::fill(row + a, row + b, pixel);
                else
                    for (int x = a; x < b; ++x)
                        Mix(row[x], pen_.color, rop2_);
            } else {
                uchar* at = bits + a * stride + column * qsizetype{sizeof(QRgb)};
                for (int y = a; y < b; ++y, at += stride)
                    copy ? void(*reinterpret_cast<QRgb*>(at) = pixel)
                         : Mix(*reinterpret_cast<QRgb*>(at), pen_.color, rop2_);
            }
        }
    }
    // When every run was empty, last is still -1 and the pen stays where it was.
    if (last >= 0) {
        // Each line starts from a move, which restarts the pen's pattern.
        pos_ = acrossRows ? Point{runs[last].to, first + last} : Point{first + last, runs[last].to};
        styleStep_ = runs[last].to - runs[last].from;
    }
}

// Copies the colour whatever rop2_ says.
void Canvas::setPixel(int x, int y, ColorRef c) {
    plot(x + origin_.x, y + origin_.y, c, R2_COPYPEN);
}

// A point outside the clip gives 0xFFFFFFFF, the value GDI calls CLR_INVALID, even if the image
// has a pixel there.
ColorRef Canvas::getPixel(int x, int y) const {
    int dx = x + origin_.x, dy = y + origin_.y;
    if (!valid() || !inClip(dx, dy))
        return 0xFFFFFFFFu;
    return ColorRefFromPixel(image_->pixel(dx, dy));
}

// Right and bottom are left out, and rop2_ has no effect. A rectangle wholly outside the clip
// leaves the loops nothing to do.
void Canvas::fillRect(const Rect& r, ColorRef c) {
    if (!valid())
        return;
    Rect d = r.offset(origin_.x, origin_.y).intersect(clip_);
    QRgb px = PixelFromColorRef(c);
    for (int yy = d.top; yy < d.bottom; ++yy) {
        auto* line = reinterpret_cast<QRgb*>(image_->scanLine(yy));
        for (int xx = d.left; xx < d.right; ++xx)
            line[xx] = px;
    }
}

void Canvas::rectangle(const Rect& r) {
    if (r.empty())
        return;
    if (!brush_.null) {
        int inset = pen_.style == PS_NULL ? 0 : pen_.width;
        (void)inset;
        // The brush fills the inside; a null pen leaves the right and bottom
        // line of the rectangle unpainted as the window code expects.
        Rect fill = pen_.style == PS_NULL ? Rect{r.left, r.top, r.right - 1, r.bottom - 1} : r;
        // With a pen, the fill also covers the border, so an outline in a mixing mode such as
        // R2_XORPEN combines with the brush colour and not with the old picture.
        fillRect(fill, brush_.color);
    }
    if (pen_.style == PS_NULL)
        return;
    // The outline must not move the caller's position. styleStep_ is not put back, so a later
    // dashed line needs a moveTo to begin at its first dash.
    Point saved = pos_;
    int savedRop = rop2_;
    // The path runs along right - 1 and bottom - 1, the last pixels inside. Each side leaves out
    // its end, and the next side starts there, so under R2_XORPEN a thin pen does not cancel the
    // corners of a rectangle at least two pixels each way.
    moveTo(r.left, r.top);
    lineTo(r.right - 1, r.top);
    lineTo(r.right - 1, r.bottom - 1);
    lineTo(r.left, r.bottom - 1);
    lineTo(r.left, r.top);
    rop2_ = savedRop;
    pos_ = saved;
}

// Four strips one pixel thick, all inside r. The corners are filled twice, which does no harm
// because fillRect copies.
void Canvas::frameRect(const Rect& r, ColorRef c) {
    fillRect({r.left, r.top, r.right, r.top + 1}, c);
    fillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
    fillRect({r.left, r.top, r.left + 1, r.bottom}, c);
    fillRect({r.right - 1, r.top, r.right, r.bottom}, c);
}

// Calling this again with the same rectangle and clip brings the old colours back.
void Canvas::invertRect(const Rect& r) {
    if (!valid())
        return;
    Rect d = r.offset(origin_.x, origin_.y).intersect(clip_);
    for (int yy = d.top; yy < d.bottom; ++yy) {
        auto* line = reinterpret_cast<QRgb*>(image_->scanLine(yy));
        for (int xx = d.left; xx < d.right; ++xx)
            line[xx] = 0xFF000000u | (~line[xx] & 0xFFFFFF);
    }
}

// The light strips come last, so the top-right and bottom-left corners end up light.
void Canvas::drawSunkenEdge(const Rect& r) {
    const ColorRef shadow = Rgb(128, 128, 128), light = Rgb(255, 255, 255);
    fillRect({r.left, r.top, r.right, r.top + 1}, shadow);
    fillRect({r.left, r.top, r.left + 1, r.bottom}, shadow);
    fillRect({r.left, r.bottom - 1, r.right, r.bottom}, light);
    fillRect({r.right - 1, r.top, r.right, r.bottom}, light);
}

void Canvas::bitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy, uint32_t rop) {
    if (!valid() || src.isNull())
        return;
    // The loops below read four-byte pixels, so other formats are converted first. ARGB32 is taken
    // as it is: its alpha is not blended, and ApplyRop makes the result opaque.
    QImage s = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                   ? src
                   : src.convertToFormat(QImage::Format_RGB32);
    // The columns inside both the source and the clip, found once.
    const int dx0 = x + origin_.x;
    // With dx0 = -5, a clip from 0 to 100, sx = 0, w = 20 and a source 16 wide, i0 is 5 and i1 is
    // 16: eleven pixels are drawn, from source column 5 to device column 0 onwards.
    const int i0 = std::max({0, -sx, clip_.left - dx0});
    const int i1 = std::min({w, s.width() - sx, clip_.right - dx0});
    if (i1 <= i0)
        return;
    // Pixels of an RGB32 image carry a full alpha already: a plain copy.
    const bool copy = rop == SRCCOPY && s.format() == QImage::Format_RGB32;
    for (int j = 0; j < h; ++j) {
        int dy = y + j + origin_.y, syy = sy + j;
        if (syy < 0 || syy >= s.height())
            continue;
        if (dy < clip_.top || dy >= clip_.bottom)
            continue;
        auto* dl = reinterpret_cast<QRgb*>(image_->scanLine(dy)) + (dx0 + i0);
        auto* sl = reinterpret_cast<const QRgb*>(s.constScanLine(syy)) + (sx + i0);
        if (copy) {
            std::memcpy(dl, sl, static_cast<size_t>(i1 - i0) * sizeof(QRgb));
            continue;
        }
        for (int i = 0; i < i1 - i0; ++i)
            dl[i] = ApplyRop(rop, dl[i], sl[i]);
    }
}

// sx and sy are logical coordinates of the source canvas, so its origin is added. Its clip does
// not limit what is read.
void Canvas::bitBlt(int x, int y, int w, int h, const Canvas& src, int sx, int sy, uint32_t rop) {
    if (!src.valid())
        return;
    // Within one image the areas may overlap, as in scrolling. Reading from a copy keeps rows
    // already written from being read as source.
    if (src.image_ == image_) {
        QImage copy = image_->copy();
        bitBlt(x, y, w, h, copy, sx + src.origin_.x, sy + src.origin_.y, rop);
        return;
    }
    bitBlt(x, y, w, h, *src.image_, sx + src.origin_.x, sy + src.origin_.y, rop);
}

// Scales by picking one source pixel for each destination pixel; nothing is averaged, so shrinking
// drops rows and columns.
void Canvas::stretchBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy, int sw,
                        int sh, uint32_t rop) {
    if (!valid() || src.isNull() || w == 0 || h == 0 || sw == 0 || sh == 0)
        return;
    QImage s = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                   ? src
                   : src.convertToFormat(QImage::Format_RGB32);
    // Negative extents mirror; normalise the destination and keep the
    // direction in the source mapping.
    int dx0 = x, dw = w, dy0 = y, dh = h;
    // x = 10 with w = -4 becomes columns 6 to 9, mirrored. A negative source width turns the flag
    // again, so two negative widths cancel out.
    bool flipX = false, flipY = false;
    if (dw < 0) {
        dx0 += dw;
        dw = -dw;
        flipX = true;
    }
    if (dh < 0) {
        dy0 += dh;
        dh = -dh;
        flipY = true;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        flipX = !flipX;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        flipY = !flipY;
    }
    for (int j = 0; j < dh; ++j) {
        int dy = dy0 + j + origin_.y;
        if (dy < clip_.top || dy >= clip_.bottom)
            continue;
        int jj = flipY ? dh - 1 - j : j;
        // Two source rows stretched over five give 0, 0, 0, 1, 1. The product is taken in 64 bits
        // so that large sizes do not overflow.
        int syy = sy + static_cast<int>((static_cast<int64_t>(jj) * sh) / dh);
        if (syy < 0 || syy >= s.height())
            continue;
        auto* dl = reinterpret_cast<QRgb*>(image_->scanLine(dy));
        auto* sl = reinterpret_cast<const QRgb*>(s.constScanLine(syy));
        for (int i = 0; i < dw; ++i) {
            int dx = dx0 + i + origin_.x;
            if (dx < clip_.left || dx >= clip_.right)
                continue;
            int ii = flipX ? dw - 1 - i : i;
            int sxx = sx + static_cast<int>((static_cast<int64_t>(ii) * sw) / dw);
            if (sxx < 0 || sxx >= s.width())
                continue;
            dl[dx] = ApplyRop(rop, dl[dx], sl[sxx]);
        }
    }
}

void Canvas::drawTransparent(int x, int y, const QImage& src, ColorRef key) {
    if (!valid() || src.isNull())
        return;
    // The alpha is masked off on both sides, so the key matches on colour alone.
    const QRgb k = PixelFromColorRef(key) & 0xFFFFFF;
    for (int j = 0; j < src.height(); ++j) {
        int dy = y + j + origin_.y;
        if (dy < clip_.top || dy >= clip_.bottom)
            continue;
        auto* dl = reinterpret_cast<QRgb*>(image_->scanLine(dy));
        for (int i = 0; i < src.width(); ++i) {
            int dx = x + i + origin_.x;
            if (dx < clip_.left || dx >= clip_.right)
                continue;
            // pixel() looks up colour tables and other formats itself, so the source needs no
            // conversion here.
            QRgb p = src.pixel(i, j);
            if ((p & 0xFFFFFF) != k)
                dl[dx] = 0xFF000000u | p;
        }
    }
}

void Canvas::drawGrey(int x, int y, const QImage& src) {
    if (!valid() || src.isNull())
        return;
    for (int j = 0; j < src.height(); ++j) {
        int dy = y + j + origin_.y;
        if (dy < clip_.top || dy >= clip_.bottom)
            continue;
        auto* dl = reinterpret_cast<QRgb*>(image_->scanLine(dy));
        for (int i = 0; i < src.width(); ++i) {
            int dx = x + i + origin_.x;
            if (dx < clip_.left || dx >= clip_.right)
                continue;
            QRgb p = src.pixel(i, j);
            // The plain mean of the three channels: pure red (255, 0, 0) becomes grey 85.
            int g = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            dl[dx] = qRgb(g, g, g);
        }
    }
}

// y is the top of the text. QPainter draws from the baseline, so the ascent is added. The position
// pos_ is neither used nor moved.
void Canvas::textOut(int x, int y, std::string_view text) {
    if (!valid() || text.empty())
        return;
    const Font& f = font_ ? *font_ : DefaultGuiFont();
    QFontMetrics m(f.qfont());
    QString s = ToQt(text);
    QPainter p(image_);
    p.setClipRect(QRect(clip_.left, clip_.top, clip_.width(), clip_.height()));
    p.setFont(f.qfont());
    int dx = x + origin_.x, dy = y + origin_.y;
    // Only an opaque background needs the text's width.
    if (bkMode_ == OPAQUE)
        p.fillRect(dx, dy, m.horizontalAdvance(s), m.ascent() + m.descent(),
                   QColor(PixelFromColorRef(bkColor_)));
    p.setPen(QColor(PixelFromColorRef(textColor_)));
    p.drawText(dx, dy + m.ascent(), s);
}

// Works without an image, as it needs just the font. Empty text has width 0 but still a full
// line's height.
Size Canvas::textExtent(std::string_view text) const {
    const Font& f = font_ ? *font_ : DefaultGuiFont();
    QFontMetrics m(f.qfont());
    return {m.horizontalAdvance(ToQt(text)), m.ascent() + m.descent()};
}

namespace {

// The lines of a text as it is drawn: split at its line breaks and, with
// DT_WORDBREAK, after the last word that fits the width; a word wider than
// the width alone is broken where it no longer fits, so nothing is lost.
QStringList LayoutLines(const QFontMetrics& m, const QString& s, int width, uint32_t format) {
    if (format & DT_SINGLELINE)
        return {s};
    const QStringList paragraphs = s.split('\n');
    if (!(format & DT_WORDBREAK) || width <= 0)
        return paragraphs;
    QStringList lines;
    for (const QString& paragraph : paragraphs) {
        QString line;
        int pos = 0;
        const int n = static_cast<int>(paragraph.size());
        // An empty paragraph keeps its place as a blank line.
        if (n == 0)
            lines << QString();
        while (pos < n) {
            int end = pos;
            while (end < n && paragraph[end] != ' ')
                ++end;
            QString word = paragraph.mid(pos, end - pos);
            // Words are joined again with one space, and the spaces after a word are skipped
            // below, so wrapped text loses repeated spaces.
            QString candidate = line.isEmpty() ? word : line + ' ' + word;
            if (m.horizontalAdvance(candidate) <= width) {
                line = candidate;
            } else {
                if (!line.isEmpty())
                    lines << line;
                line = word;
                // Stops at a single character, which is kept even when it is wider than the width;
                // each pass therefore takes at least one character and the loop ends.
                while (line.size() > 1 && m.horizontalAdvance(line) > width) {
                    int fit = 1;
                    while (fit < line.size() && m.horizontalAdvance(line.left(fit + 1)) <= width)
                        ++fit;
                    lines << line.left(fit);
                    // The rest stays as the current line, so the next word can still join it.
                    line = line.mid(fit);
                }
            }
            pos = end;
            while (pos < n && paragraph[pos] == ' ')
                ++pos;
        }
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

// Uses the same layout as drawText, so for the same font, width and flags it shows where
// unshortened text breaks. The lines go back to code page 1252.
std::vector<std::string> WrapText(const Font* font, std::string_view text, int width,
                                  uint32_t format) {
    QFontMetrics m((font ? *font : DefaultGuiFont()).qfont());
    std::vector<std::string> out;
    for (const QString& line : LayoutLines(m, ToQt(text), width, format))
        out.push_back(Cp1252FromUtf8(line.toUtf8().toStdString()));
    return out;
}

// The same height drawText steps by: ascent plus descent, without the font's extra leading.
int TextLineHeight(const Font* font) {
    QFontMetrics m((font ? *font : DefaultGuiFont()).qfont());
    return m.ascent() + m.descent();
}

// Returns the height of all the lines, at least one, whether or not anything is painted; nothing
// is reported back through r, which is a copy.
int Canvas::drawText(std::string_view text, Rect r, uint32_t format) {
    const Font& f = font_ ? *font_ : DefaultGuiFont();
    QFontMetrics m(f.qfont());
    QString s = ToQt(text);
    if (format & DT_SINGLELINE)
        s.replace('\n', ' ');
    const int lineH = m.ascent() + m.descent();
    // The text is shortened before it is measured, so centring and right alignment work on what is
    // really shown.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE))
        s = m.elidedText(s, Qt::ElideRight, std::max(0, r.width()));
    const QStringList parts = LayoutLines(m, s, r.width(), format);
    const int lines = std::max<int>(1, static_cast<int>(parts.size()));
    if (format & DT_CALCRECT)
        return lines * lineH;
    if (!valid())
        return lines * lineH;
    // This width places single-line text. Several lines are each aligned by their own width in the
    // loop below.
    int textW = m.horizontalAdvance(s);
    int x = r.left, y = r.top;
    if (format & DT_CENTER)
        x = r.left + (r.width() - textW) / 2;
    else if (format & DT_RIGHT)
        x = r.right - textW;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        y = r.top + (r.height() - lineH) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        y = r.bottom - lineH;
    QPainter p(image_);
    // DT_NOCLIP lifts only the limit to r; the canvas clip still holds.
    Rect clip = clip_;
    if (!(format & DT_NOCLIP))
        clip = clip.intersect(r.offset(origin_.x, origin_.y));
    p.setClipRect(QRect(clip.left, clip.top, clip.width(), clip.height()));
    p.setFont(f.qfont());
    for (int i = 0; i < parts.size(); ++i) {
        int lw = m.horizontalAdvance(parts[i]);
        int lx = x;
        if (!(format & DT_SINGLELINE)) {
            if (format & DT_CENTER)
                lx = r.left + (r.width() - lw) / 2;
            else if (format & DT_RIGHT)
                lx = r.right - lw;
        }
        int ly = y + i * lineH;
        // The background covers each line's own width, not the whole of r.
        if (bkMode_ == OPAQUE)
            p.fillRect(lx + origin_.x, ly + origin_.y, lw, lineH,
                       QColor(PixelFromColorRef(bkColor_)));
        p.setPen(QColor(PixelFromColorRef(textColor_)));
        p.drawText(lx + origin_.x, ly + origin_.y + m.ascent(), parts[i]);
    }
    return lines * lineH;
}

} // namespace platform

namespace platform {

// RGB32 is also the format that lets bitBlt copy whole rows with SRCCOPY.
Image OpaqueCopy(const Image& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// A file that cannot be loaded gives a null image, which the canvas's blits skip, so callers that
// need to know should test isNull().
Image LoadImageFile(const std::string& path) {
    Image image;
    image.load(QString::fromStdString(path));
    return image;
}

// Writes PNG whatever the extension of the path, and returns false when saving fails.
bool SaveImagePng(const Image& image, const std::string& path) {
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace platform
