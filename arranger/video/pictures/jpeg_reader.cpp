/*
 * Reads a JPEG file by handing its bytes to the platform's decoder, which calls back into
 * PictureSink. The sink judges the dimensions, prepares header, palette and memory in Begin, and
 * then gives out the address of each line for the decoder to fill. Line relies on the height and
 * stride that Begin has stored, so Begin must have succeeded first. ReadJpeg turns the decoder's
 * final result into an error number or success.
 */
#include <algorithm>
#include <new>

#include "arranger/model/core/error_report.h"
#include "arranger/video/pictures/picture_file.h"
#include "arranger/video/pictures/picture_readers.h"
#include "platform/image/jpeg_decoder.h"

namespace {

// Fills the picture line by line, top line last in the bottom-up rows.
class PictureSink : public platform::JpegSink {
public:
    explicit PictureSink(DecodedPicture& picture) : picture_(picture) {}

    void Message(const char* text) override { MessageBoxStr(text); }

    bool Accept(const platform::JpegInfo& info) override {
        return info.width > 0 && info.height > 0 && info.width <= kMaxPictureSide &&
               info.height <= kMaxPictureSide && (info.components == 1 || info.components == 3);
    }

    bool Begin(const platform::JpegInfo& info) override {
        // Tested again here, so the sizes below are bounded even if Accept was not asked
        // beforehand.
        if (!Accept(info))
            return false;
        SetDecodedHeader(picture_, info.width, info.height, info.components == 3 ? 24 : 8);
        DibHeader& h = picture_.header;
        // Unit 1 is dots per inch and unit 2 dots per centimetre. An inch is 2.54 cm, so 72 dots
        // per inch give 720000 / 254 = 2834 per metre; without a unit the density is 0.
        const auto perMeter = [&](int density) {
            return info.densityUnit == 1   ? density * 10000 / 254
                   : info.densityUnit == 2 ? density * 100
                                           : 0;
        };
        h.biXPelsPerMeter = perMeter(info.xDensity);
        h.biYPelsPerMeter = perMeter(info.yDensity);
        stride_ = DibStride(info.width, h.biBitCount);
        try {
            // Room in front for the block's header, which takes these rows.
            picture_.bits.reserve(size_t(stride_ * info.height) + 40);
            picture_.bits.assign(size_t(stride_ * info.height), 0);
            // One component means grey levels, and an 8-bit bitmap needs a palette that maps each
            // index to its own grey.
            if (info.components == 1) {
                picture_.colors.resize(256);
                for (int i = 0; i < 256; ++i)
                    picture_.colors[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
                h.biClrUsed = 256;
            }
        } catch (const std::bad_alloc&) {
            // Header and rows may be half set up at this point, so the whole picture goes back to
            // empty.
            picture_ = DecodedPicture{};
            return false;
        }
        return true;
    }

    uint8_t* Line(int y) override {
        return picture_.bits.data() + (picture_.header.biHeight - 1 - y) * stride_;
    }

private:
    DecodedPicture& picture_;
    int64_t stride_ = 0;
};

int ReadJpeg(platform::MmioFile* file, const char* name, DecodedPicture& picture) {
    if (name == nullptr)
        return ReportGraphicError(68);
    std::vector<uint8_t> data;
    try {
        if (!ReadWholePictureFile(file, data))
            return ReportGraphicError(70);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(71);
    }
    PictureSink sink(picture);
    const platform::JpegResult result = platform::DecodeJpeg(data.data(), data.size(), sink);
    // Any result other than the two tested here counts as success, and the picture is kept as the
    // sink filled it.
    if (result == platform::JpegResult::kFatal)
        return ReportGraphicError(69);
    if (result == platform::JpegResult::kNoMemory)
        return ReportGraphicError(71);
    return 1;
}

} // namespace

int ReadJpegPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture) {
    return ReaderResult(ReadJpeg(file, name, picture), picture);
}
