/*
 * Moves and reports the mouse pointer, and gives windows a cursor that is either a Qt shape or a
 * picture decoded from a cursor file. A resource id is turned into a path, the file's bytes are
 * checked and decoded, and the picture is then set on the window's widget. The widget holds the
 * current cursor, so the query functions ask it and nothing is stored per window. The one state
 * kept here is whether the wait cursor is on.
 */
#include "platform/ui/drawing/cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"

namespace platform {

namespace {

// Reads a little-endian number by starting at its highest byte: 34 12 gives 0x1234. The caller
// checks that the bytes exist.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

} // namespace

Point CursorScreenPosition() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

void SetCursorScreenPosition(Point p) {
    QCursor::setPos(p.x, p.y);
}

CursorPicture LoadCursorFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // The directory (reserved 0, type 2, count), its first entry, then the
    // picture: an info header with the height doubled for the mask, the
    // colour rows and the mask rows, both bottom-up.
    if (b.size() < 22 || Le(b, 0, 2) != 0 || Le(b, 2, 2) != 2 || Le(b, 4, 2) == 0)
        return {};
    // In a cursor's directory entry these two words are the hot spot.
    const Point hot{static_cast<int>(Le(b, 10, 2)), static_cast<int>(Le(b, 12, 2))};
    const size_t size = Le(b, 14, 4), at = Le(b, 18, 4);
    // The offset is tested first so that the subtraction cannot wrap below zero. At least 40 bytes
    // must follow, which covers the header fields read next.
    if (at > b.size() || size > b.size() - at || size < 40 || Le(b, at, 4) < 40)
        return {};
    const int w = static_cast<int>(Le(b, at + 4, 4));
    // The stored height counts colour and mask rows together, so 64 means a picture 32 high.
    const int h = static_cast<int>(Le(b, at + 8, 4)) / 2;
    const int bits = static_cast<int>(Le(b, at + 14, 2));
    // A negative height ends here too, as does any compressed picture.
    if (w <= 0 || h <= 0 || w > 256 || h > 256 || (bits != 24 && bits != 32) ||
        Le(b, at + 16, 4) != 0)
        return {};
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16. The mask has
    // one bit a pixel, so 33 pixels need two 32-bit words, 8 bytes.
    const size_t stride = (static_cast<size_t>(w) * bits / 8 + 3) & ~size_t{3};
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t colours = at + Le(b, at, 4), mask = colours + stride * static_cast<size_t>(h);
    if (mask + maskStride * static_cast<size_t>(h) > at + size)
        return {};
    Image image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // The top row of the image is the last one stored.
        const size_t row = colours + stride * static_cast<size_t>(h - 1 - y);
        const size_t maskRow = mask + maskStride * static_cast<size_t>(h - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t p = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
            // The highest bit of a mask byte is its leftmost pixel: x = 10 is byte 1, shifted
            // right by 5.
            const bool clear = (b[maskRow + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
            // The mask alone decides transparency; the fourth byte of 32-bit pixels is not used.
            out[x] = clear ? qRgba(0, 0, 0, 0) : qRgb(b[p + 2], b[p + 1], b[p]);
        }
    }
    return {image, hot};
}

CursorPicture LoadResourceCursor(int id) {
    const std::string path = ResourceCursorPath(id);
    return path.empty() ? CursorPicture{} : LoadCursorFile(path);
}

void SetWindowCursor(Window* window, const CursorPicture& cursor) {
    if (window == nullptr || window->widget() == nullptr || cursor.isNull())
        return;
    window->widget()->setCursor(
        QCursor(QPixmap::fromImage(cursor.image), cursor.hotSpot.x, cursor.hotSpot.y));
}

CursorPicture WindowCursorPicture(const Window* window) {
    if (window == nullptr || window->widget() == nullptr)
        return {};
    const QCursor c = window->widget()->cursor();
    if (c.shape() != Qt::BitmapCursor)
        return {};
    return {c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            {c.hotSpot().x(), c.hotSpot().y()}};
}

namespace {

struct ShapeOfQt {
    CursorShape shape;
    Qt::CursorShape qt;
};
// Read in both directions, so a Qt shape must not appear twice. A CursorShape without a row here
// would be shown as the arrow.
constexpr ShapeOfQt kShapes[] = {
    {CursorShape::Arrow, Qt::ArrowCursor},
    {CursorShape::SizeWE, Qt::SizeHorCursor},
    {CursorShape::SizeAll, Qt::SizeAllCursor},
    {CursorShape::Cross, Qt::CrossCursor},
    {CursorShape::PointingHand, Qt::PointingHandCursor},
    {CursorShape::OpenHand, Qt::OpenHandCursor},
    {CursorShape::ClosedHand, Qt::ClosedHandCursor},
    {CursorShape::IBeam, Qt::IBeamCursor},
    {CursorShape::UpArrow, Qt::UpArrowCursor},
    {CursorShape::SplitH, Qt::SplitHCursor},
    {CursorShape::SizeNS, Qt::SizeVerCursor},
};

} // namespace

void SetWindowCursor(Window* window, CursorShape shape) {
    if (window == nullptr || window->widget() == nullptr)
        return;
    Qt::CursorShape q = Qt::ArrowCursor;
    for (const ShapeOfQt& s : kShapes)
        if (s.shape == shape)
            q = s.qt;
    window->widget()->setCursor(QCursor(q));
}

CursorShape WindowCursorShape(const Window* window) {
    if (window == nullptr || window->widget() == nullptr)
        return CursorShape::Arrow;
    const Qt::CursorShape q = window->widget()->cursor().shape();
    for (const ShapeOfQt& s : kShapes)
        if (s.qt == q)
            return s.shape;
    // Pictures and Qt shapes outside the table are reported as the arrow.
    return CursorShape::Arrow;
}

namespace {
bool waitCursorShown = false;
} // namespace

void ShowWaitCursor(bool on) {
    // Qt stacks override cursors, so each one set needs its own restore. The flag keeps at most
    // one from here on the stack, and stays unchanged while there is no application object.
    if (on == waitCursorShown || QGuiApplication::instance() == nullptr)
        return;
    waitCursorShown = on;
    if (on)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace platform
