#include <algorithm>
#include <new>

#include "arranger/video/pictures/picture_readers.h"

namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr int64_t kPackOffset = 8192;
constexpr int64_t kAttributeOffset = 194635;
constexpr int kPairBytes = 2 * kWidth + kWidth;

uint8_t Clamp(double v) {
    const int i = int(v); // toward zero
    return uint8_t(std::clamp(i, 0, 255));
}

// Chroma of one pair brought to full width: even columns are the samples,
// odd ones the average of their neighbours (the last repeats its own).
void Widen(const uint8_t* half, int out[kWidth]) {
    for (int k = 0; k < kWidth / 2; ++k) {
        const int next = k + 1 < kWidth / 2 ? half[k + 1] : half[k];
        out[2 * k] = half[k] * 2;
        out[2 * k + 1] = half[k] + next;
    }
}

int ReadPhotoCd(platform::MmioFile* file, DecodedPicture& picture) {
    uint8_t attribute = 0;
    // A file too short for its attribute byte is a pack cut short too.
    if (platform::MmioReadAt(file, kAttributeOffset, &attribute, 1) != 1)
        return ReportGraphicError(79);
    const int orientation = attribute & 3;
    const bool turned = (orientation & 1) != 0;
    const int outW = turned ? kHeight : kWidth;
    const int outH = turned ? kWidth : kHeight;
    std::vector<uint8_t> pack;
    try {
        pack.resize(size_t(kPairBytes) * (kHeight / 2));
        picture.bits.assign(size_t(DibStride(outW, 24) * outH), 0);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(79);
    }
    // The whole pack or no picture: an early end is no partial image.
    if (platform::MmioReadAt(file, kPackOffset, pack.data(), int32_t(pack.size())) !=
        int32_t(pack.size()))
        return ReportGraphicError(79);
    const int64_t stride = DibStride(outW, 24);
    const auto put = [&](int d, int i, uint8_t r, uint8_t g, uint8_t b) {
        int row, col;
        if (!turned) {
            row = (orientation & 2) ? kHeight - 1 - d : d;
            col = i;
        } else {
            col = d;
            row = (orientation & 2) ? i : kWidth - 1 - i;
        }
        uint8_t* p = picture.bits.data() + (outH - 1 - row) * stride + 3 * col;
        p[0] = b, p[1] = g, p[2] = r;
    };
    int c1[kWidth], c2[kWidth], n1[kWidth], n2[kWidth];
    for (int pair = 0; pair < kHeight / 2; ++pair) {
        const uint8_t* base = pack.data() + size_t(pair) * kPairBytes;
        const uint8_t* next =
            pack.data() + size_t(std::min(pair + 1, kHeight / 2 - 1)) * kPairBytes;
        Widen(base + 2 * kWidth, c1);
        Widen(base + 2 * kWidth + kWidth / 2, c2);
        Widen(next + 2 * kWidth, n1);
        Widen(next + 2 * kWidth + kWidth / 2, n2);
        for (int line = 0; line < 2; ++line) {
            const uint8_t* luma = base + line * kWidth;
            for (int i = 0; i < kWidth; ++i) {
                // Twice (or four times) the average kept in integers until here.
                const int a1 = line == 0 ? c1[i] / 2 : (c1[i] + n1[i]) / 4;
                const int a2 = line == 0 ? c2[i] / 2 : (c2[i] + n2[i]) / 4;
                const double l = 1.3584 * luma[i];
                const double r = l + 1.8215 * (a2 - 137);
                const double g = l - 0.4302726 * (a1 - 156) - 0.9271435 * (a2 - 137);
                const double b = l + 2.2179 * (a1 - 156);
                put(2 * pair + line, i, Clamp(r), Clamp(g), Clamp(b));
            }
        }
    }
    SetDecodedHeader(picture, outW, outH, 24);
    return 1;
}

} // namespace

int ReadPhotoCdPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadPhotoCd(file, picture), picture);
}
