/*
 * Copies a rectangle of a bitmap row by row into a new bitmap that is stored bottom-up, whichever
 * way the source is stored. The corners are clipped first, so the later arithmetic works on a
 * rectangle inside the picture; then dest is created, given the source's header and colours, and
 * filled.
 */
#include "studio/skin/cut_skin_bitmap.h"

#include <algorithm>
#include <cstring>

#include "libs/dib/dib.h"

namespace studio {

int CutSkinBitmap(CDIB* dest, const CDIB* source, int left, int top, int right, int bottom) {
    if (!dest || !source)
        return 0;
    const int bits = source->Header().biBitCount;
    const int bytes = bits == 24 ? 3 : 1;
    const int sw = source->HasPicture() ? source->Width() : 0;
    const int sh = source->HasPicture() ? source->Height() : 0;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, sw);
    bottom = std::min(bottom, sh);
    if (right <= left || bottom <= top) {
        *dest = CDIB();
        return 1;
    }
    const int w = right - left, h = bottom - top;
    if (!dest->Create(w, h, bytes))
        return 0;
    if (bits != 8 && bits != 24)
        return 0;
    DibHeader header = source->Header();
    header.biWidth = w;
    header.biHeight = h;
    header.biSizeImage = 0;
    dest->EditHeader() = header;
    std::copy(source->Colors().begin(), source->Colors().end(), dest->EditColors().begin());
    // Bitmap rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, so the stride is 16.
    const size_t srcStride = ((static_cast<size_t>(sw) * bytes + 3) / 4) * 4;
    const size_t dstStride = ((static_cast<size_t>(w) * bytes + 3) / 4) * 4;
    const bool bottomUp = source->Header().biHeight > 0;
    const std::vector<uint8_t>& in = source->Bits();
    std::vector<uint8_t>& out = dest->EditBits();
    for (int r = 0; r < h; ++r) {
        // Row r from the bottom of the face is picture row bottom - 1 - r.
        const int y = bottom - 1 - r;
        // With sh 10 and bottom 6, r 0 is picture row 5, stored as row 4 when bottom-up and as row
        // 5 otherwise.
        const size_t srcRow = static_cast<size_t>(bottomUp ? sh - 1 - y : y);
        const size_t from = srcRow * srcStride + static_cast<size_t>(left) * bytes;
        const size_t n = static_cast<size_t>(w) * bytes;
        // A row that would run past the end of the source's data is not copied.
        if (from + n <= in.size())
            std::memcpy(out.data() + static_cast<size_t>(r) * dstStride, in.data() + from, n);
    }
    dest->EndEdit();
    return 1;
}

} // namespace studio
