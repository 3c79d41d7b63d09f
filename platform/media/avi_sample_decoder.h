#pragma once

// The pictures of one video stream of an AVI file as packed 24-bit bitmaps:
// a 40-byte info header, then the rows bottom first (blue, green, red, each
// row padded to 4 bytes). Frame n is the stream's sample n, so a dropped
// (empty) sample shows the picture before it. Uncompressed 8-, 16-, 24- and
// 32-bit streams are converted as stored; compressed ones are decoded from
// the key frame at or before the wanted one.
//
// Everything a frame needs is allocated when the decoder opens: fetching a
// frame allocates nothing. One decoder is used by one thread at a time.

#include "platform/media/avi_file.h"

#include <cstdint>
#include <memory>

namespace platform {

class AviSampleDecoder {
public:
    // Null when the stream is not a video stream or cannot be decoded.
    static std::unique_ptr<AviSampleDecoder> Open(std::shared_ptr<const AviStream> stream);
    ~AviSampleDecoder();
    AviSampleDecoder(const AviSampleDecoder&) = delete;
    AviSampleDecoder& operator=(const AviSampleDecoder&) = delete;

    int Width() const;
    int Height() const;
    // Frame n counted from the stream's first sample; null when there is
    // none. The frame stays valid until the next call.
    const uint8_t* Frame(int64_t n);

private:
    AviSampleDecoder();
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
