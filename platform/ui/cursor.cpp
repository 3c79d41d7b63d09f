/*
 * Sets the cursor of a window's Qt widget, either a standard shape or a picture, and reads a
 * picture back. LoadCursorFile passes a file's bytes to ReadCursorFile, which checks the
 * directory, the bitmap header and the total size before it decodes any pixel. Damaged input ends
 * as an empty CursorPicture, which SetWindowCursor turns into the arrow, so callers need no error
 * path of their own.
 */
#include "platform/ui/cursor.h"

#include <QCursor>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/ui/window.h"

namespace platform {

void SetWindowCursor(Window* window, CursorShape shape) {
    if (window == nullptr || window->widget() == nullptr)
        return;
    // The arrow also serves for a value outside the listed cases.
    Qt::CursorShape q = Qt::ArrowCursor;
    switch (shape) {
    case CursorShape::Arrow:
        q = Qt::ArrowCursor;
        break;
    case CursorShape::SizeWE:
        q = Qt::SizeHorCursor;
        break;
    case CursorShape::SizeAll:
        q = Qt::SizeAllCursor;
        break;
    case CursorShape::Cross:
        q = Qt::CrossCursor;
        break;
    case CursorShape::PointingHand:
        q = Qt::PointingHandCursor;
        break;
    case CursorShape::OpenHand:
        q = Qt::OpenHandCursor;
        break;
    case CursorShape::ClosedHand:
        q = Qt::ClosedHandCursor;
        break;
    case CursorShape::IBeam:
        q = Qt::IBeamCursor;
        break;
    case CursorShape::UpArrow:
        q = Qt::UpArrowCursor;
        break;
    case CursorShape::SplitH:
        q = Qt::SplitHCursor;
        break;
    }
    window->widget()->setCursor(QCursor(q));
}

namespace {

// Reads a little-endian number, so the bytes 34 12 give 0x1234. The casts stop bytes from 0x80 up
// from being sign-extended. There is no bounds check: the caller must have made sure that at + 1
// lies inside b.
uint32_t U16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

uint32_t U32(std::string_view b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// Bitmap rows are padded to a multiple of four bytes. A width of 33 at 1 bit gives (33 + 31) / 32
// = 2 words, so 8 bytes.
size_t RowBytes(int64_t width, int bits) {
    return static_cast<size_t>(((width * bits + 31) / 32) * 4);
}

} // namespace

CursorPicture ReadCursorFile(std::string_view b) {
    // The directory: reserved 0, type 2 (cursor), the count, then 16 bytes
    // per picture with its hot spot, size and offset.
    if (b.size() < 22 || U16(b, 0) != 0 || U16(b, 2) != 2 || U16(b, 4) == 0)
        return {};
    const Point hot{static_cast<int>(U16(b, 10)), static_cast<int>(U16(b, 12))};
    const size_t size = U32(b, 14);
    const size_t offset = U32(b, 18);
    // The size is compared with what remains after the offset, so no sum can wrap around. The 40
    // bytes demanded here cover the fixed header reads below.
    if (offset > b.size() || size > b.size() - offset || size < 40)
        return {};
    const std::string_view dib = b.substr(offset, size);
    const size_t header = U32(dib, 0);
    // Width and height are signed in the file; negative ones are refused below, and with them
    // bitmaps stored from the top down.
    const int64_t width = static_cast<int32_t>(U32(dib, 4));
    const int64_t doubled = static_cast<int32_t>(U32(dib, 8));
    const int bits = static_cast<int>(U16(dib, 14));
    const uint32_t compression = U32(dib, 16);
    // The height counts the colour rows and the mask rows.
    const int64_t height = doubled / 2;
    if (header < 40 || header > dib.size() || compression != 0 || width <= 0 || width > 256 ||
        height <= 0 || height > 256 || (bits != 1 && bits != 24 && bits != 32))
        return {};
    size_t palette = 0;
    if (bits == 1) {
        // A two-colour palette may declare fewer entries; 0 means the full two. With used = 1 the
        // palette takes 4 bytes, otherwise 8.
        const uint32_t used = U32(dib, 32);
        palette = 4 * static_cast<size_t>(used == 0 || used > 2 ? 2 : used);
    }
    const size_t colourRow = RowBytes(width, bits);
    const size_t maskRow = RowBytes(width, 1);
    const size_t colours = header + palette;
    const size_t mask = colours + colourRow * static_cast<size_t>(height);
    // One check covers every later pixel read, since the mask comes last. A 32 x 32 picture at 1
    // bit has its colours at 48, its mask at 48 + 4 * 32 = 176 and its end at 304.
    if (mask + maskRow * static_cast<size_t>(height) > dib.size())
        return {};
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // The hot spot was read unsigned, so only the upper bounds need a test.
    if (hot.x >= w || hot.y >= h)
        return {};
    Image img(w, h, QImage::Format_ARGB32);
    // A 32-bit picture may leave its alpha bytes all zero and rely on the mask. One non-zero alpha
    // byte is enough to use alpha for the whole picture instead.
    bool anyAlpha = false;
    if (bits == 32)
        for (int y = 0; y < h && !anyAlpha; ++y)
            for (int x = 0; x < w && !anyAlpha; ++x)
                anyAlpha = dib[colours + colourRow * y + 4 * x + 3] != 0;
    auto paletteColour = [&](int index) {
        const size_t at = header + 4 * static_cast<size_t>(index);
        // With a one-entry palette, index 1 would read into the pixel data: at is 44, colours is
        // 44 and 47 exceeds it, so the result is black.
        if (at + 3 > colours)
            return qRgb(0, 0, 0);
        return qRgb(static_cast<uint8_t>(dib[at + 2]), static_cast<uint8_t>(dib[at + 1]),
                    static_cast<uint8_t>(dib[at]));
    };
    for (int y = 0; y < h; ++y) {
        // Rows are stored from the bottom up.
        const size_t row = colours + colourRow * static_cast<size_t>(h - 1 - y);
        const size_t mrow = mask + maskRow * static_cast<size_t>(h - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is byte 1 shifted by 5. A set mask bit
            // means transparent.
            const bool clear = (static_cast<uint8_t>(dib[mrow + x / 8]) >> (7 - x % 8)) & 1;
            QRgb c;
            if (bits == 1) {
                c = paletteColour((static_cast<uint8_t>(dib[row + x / 8]) >> (7 - x % 8)) & 1);
            } else {
                // Pixels are stored as blue, green, red, and at 32 bits a fourth byte for alpha.
                const size_t at = row + static_cast<size_t>(x) * (bits / 8);
                c = qRgb(static_cast<uint8_t>(dib[at + 2]), static_cast<uint8_t>(dib[at + 1]),
                         static_cast<uint8_t>(dib[at]));
            }
            int alpha = clear ? 0 : 255;
            if (anyAlpha)
                alpha = static_cast<uint8_t>(dib[row + 4 * static_cast<size_t>(x) + 3]);
            out[x] = qRgba(qRed(c), qGreen(c), qBlue(c), alpha);
        }
    }
    return {img, hot};
}

CursorPicture LoadCursorFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadCursorFile(bytes);
}

void SetWindowCursor(Window* window, const CursorPicture& cursor) {
    if (window == nullptr || window->widget() == nullptr)
        return;
    if (!cursor.valid()) {
        SetWindowCursor(window, CursorShape::Arrow);
        return;
    }
    window->widget()->setCursor(
        QCursor(QPixmap::fromImage(cursor.image), cursor.hotSpot.x, cursor.hotSpot.y));
}

CursorPicture WindowCursorPicture(const Window* window) {
    if (window == nullptr || window->widget() == nullptr)
        return {};
    const QCursor c = window->widget()->cursor();
    // Standard shapes carry no picture of their own, so they give the empty result.
    if (c.shape() != Qt::BitmapCursor)
        return {};
    // Converted to the pixel format ReadCursorFile produces, so the two can be compared directly.
    return {c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            {c.hotSpot().x(), c.hotSpot().y()}};
}

} // namespace platform
