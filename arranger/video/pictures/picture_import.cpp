/*
 * Tells a picture file's kind from its content and imports it as a picture block. Detection runs
 * signature checks in a fixed order and yields a number that also indexes the tables of readers
 * and error numbers. Import rewinds the file, runs the matching reader and converts what it
 * decoded. The block is filled on success alone.
 */
#include "arranger/video/pictures/picture_import.h"

#include <cstring>
#include <new>
#include <utility>

#include "arranger/model/core/services.h"
#include "arranger/video/pictures/picture_readers.h"

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsBmp(platform::MmioFile* file) {
    uint8_t h[14 + 40];
    const int32_t n = platform::MmioReadAt(file, 0, h, int32_t(sizeof h));
    // A short read is accepted here because a file with the 12-byte info header may end before
    // byte 54; the 40-byte header must be there whole.
    if (n < 14 + 12 || h[0] != 'B' || h[1] != 'M')
        return false;
    const uint32_t size = U32(h + 14);
    return (size == 40 && n == 54) || size == 12;
}

// The signature is a single byte, so version, encoding, depth and plane count must also be in
// range before the file counts as PCX.
bool IsPcx(platform::MmioFile* file) {
    uint8_t h[128];
    return platform::MmioReadAt(file, 0, h, 128) == 128 && (h[0] == 10 || h[0] == 205) &&
           h[1] <= 5 && h[2] <= 1 &&
           (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8 || h[3] == 24) && h[65] >= 1 &&
           h[65] <= 4;
}

// The length may not exceed the 16 bytes of the buffer. A file that ends too early does not match.
bool StartsWith(platform::MmioFile* file, int64_t at, const char* text, int32_t length) {
    uint8_t b[16];
    return platform::MmioReadAt(file, at, b, length) == length &&
           std::memcmp(b, text, size_t(length)) == 0;
}

bool IsGif(platform::MmioFile* file) {
    return StartsWith(file, 0, "GIF87a", 6) || StartsWith(file, 0, "GIF89a", 6);
}

bool IsTiff(platform::MmioFile* file) {
    uint8_t h[8];
    if (platform::MmioReadAt(file, 0, h, 8) != 8)
        return false;
    // The number 42 must be stored in the byte order that the two letters announce.
    return (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
}

bool IsEps(platform::MmioFile* file) {
    return StartsWith(file, 0, "\xC5\xD0\xD3\xC6", 4) || StartsWith(file, 0, "%!", 2);
}

bool IsJpeg(platform::MmioFile* file) {
    uint8_t h[11];
    // Comparing 5 bytes includes the zero that ends "JFIF". Bytes 4 and 5, the segment length, are
    // not looked at.
    return platform::MmioReadAt(file, 0, h, 11) == 11 && h[0] == 0xFF && h[1] == 0xD8 &&
           h[2] == 0xFF && h[3] == 0xE0 && std::memcmp(h + 6, "JFIF", 5) == 0;
}

bool IsPhotoCd(platform::MmioFile* file) {
    return StartsWith(file, 2048, "PCD_IPI", 7);
}

} // namespace

int DetectPictureKind(platform::MmioFile* file, const char* /*name*/) {
    if (file == nullptr)
        return kPictureNone;
    uint8_t start[2];
    // These two letters settle the matter: a file that has them but fails the header test is no
    // picture and is not tried as another kind.
    if (platform::MmioReadAt(file, 0, start, 2) == 2 && start[0] == 'B' && start[1] == 'M')
        return IsBmp(file) ? kPictureBmp : kPictureNone;
    if (IsPcx(file))
        return kPicturePcx;
    if (IsGif(file))
        return kPictureGif;
    if (IsTiff(file))
        return kPictureTiff;
    if (IsEps(file))
        return kPictureEps;
    if (IsJpeg(file))
        return kPictureJpeg;
    if (IsPhotoCd(file))
        return kPicturePhotoCd;
    return kPictureNone;
}

int ImportPicture(platform::MmioFile* file, const char* name, std::vector<uint8_t>& block) {
    block.clear();
    if (file == nullptr)
        return ReportGraphicError(11);
    const int kind = DetectPictureKind(file, name);
    if (platform::MmioSeek(file, 0, platform::kMmioSeekSet) != 0)
        return ReportGraphicError(0);
    using Reader = int (*)(platform::MmioFile*, const char*, DecodedPicture&);
    // Indexed by the kPicture constants, so the order here and in both number tables must follow
    // them.
    static constexpr Reader kReaders[] = {nullptr,         ReadBmpPicture,    ReadPcxPicture,
                                          ReadGifPicture,  ReadTiffPicture,   ReadEpsPicture,
                                          ReadJpegPicture, ReadPhotoCdPicture};
    // The number each reader gives when its conversion fails and when its
    // memory runs out.
    static constexpr int kConvertError[] = {0, 0, 0, 0, 45, 67, 0, 79};
    static constexpr int kMemoryError[] = {0, 16, 1, 17, 26, 66, 71, 79};
    // An unrecognised file gives 0 without a message.
    if (kind <= kPictureNone || kind > kPicturePhotoCd)
        return 0;
    // The wait cursor while the reader decodes, the arrow again however it
    // ends.
    struct WaitCursor {
        WaitCursor() { CurrentServices().ShowWaitCursor(true); }
        // Runs on each way out, including an exception leaving the function.
        ~WaitCursor() { CurrentServices().ShowWaitCursor(false); }
        WaitCursor(const WaitCursor&) = delete;
        WaitCursor& operator=(const WaitCursor&) = delete;
    } waitCursor;
    DecodedPicture picture;
    try {
        // The reader has already reported its own number, so none is shown here.
        if (!kReaders[kind](file, name, picture))
            return 0;
        // Passed as an rvalue so that bottom-up 24-bit rows are taken over, not held twice.
        if (!ConvertToPictureBlock(std::move(picture), block)) {
            block.clear();
            return ReportGraphicError(kConvertError[kind]);
        }
    } catch (const std::bad_alloc&) {
        // Memory can run out in the reader or in the conversion, which may leave the block partly
        // built.
        block.clear();
        return ReportGraphicError(kMemoryError[kind]);
    }
    return 1;
}
