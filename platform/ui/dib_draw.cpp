/*
 * Turns bitmap bytes and colour tables into QImage objects: a packed 24-bit bitmap is wrapped, set
 * upright and blitted onto a canvas, and a blank image is made to suit a requested bit depth.
 */
#include "platform/ui/dib_draw.h"

#include "platform/ui/canvas.h"

#include <QImage>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
int32_t I32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}
} // namespace

void DrawPackedDib(Canvas& dc, int x, int y, int w, int h, const uint8_t* dib) {
    if (!dib || I32(dib) != 40 || (dib[14] | dib[15] << 8) != 24)
        return;
    const int width = I32(dib + 4), height = std::abs(I32(dib + 8));
    if (width <= 0 || height <= 0)
        return;
    // Rows are padded to 4 bytes: a width of 5 gives (120 + 31) / 32 * 4 = 16 bytes for 15 bytes
    // of colour.
    const int stride = ((24 * width + 31) / 32) * 4;
    // The rows as they lie, then turned upright.
    const QImage rows(dib + 40, width, height, stride, QImage::Format_BGR888);
    // A positive height means the bottom row comes first, so the rows are flipped.
    const QImage upright = I32(dib + 8) > 0 ? rows.mirrored(false, true) : rows.copy();
    dc.bitBlt(x, y, std::min(w, width), std::min(h, height), upright, 0, 0);
}

QImage CreateTopDownDibSection(const uint32_t* colours, int bits, int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    if (bits == 4 || bits == 8) {
        QImage image(width, height, QImage::Format_Indexed8);
        QList<QRgb> table(bits == 4 ? 16 : 256, qRgb(0, 0, 0));
        // A table passed in must hold 16 entries for 4 bits, 256 for 8.
        if (colours != nullptr)
            for (qsizetype i = 0; i < table.size(); ++i)
                table[i] = 0xFF000000u | (colours[i] & 0xFFFFFFu);
        image.setColorTable(table);
        image.fill(0);
        return image;
    }
    if (bits != 16 && bits != 24 && bits != 32)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace platform
