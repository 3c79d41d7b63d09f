/*
 * Splits and joins interleaved stereo, changing byte order or sign on the way, and widens values
 * of fewer bits to 16. Nothing is kept between calls, and the caller must supply buffers that are
 * large enough. The 8-bit splits and joins count frames, while the 16-bit ones count the values of
 * both channels together. A count of zero or less does nothing.
 */
#include "arranger/model/samples/pcm_convert.h"

#include "arranger/model/samples/sample_info.h"

#include <cstring>

namespace {

// Goes through unsigned so that the right shift brings in zeros and not copies of the sign: 0x80FF
// becomes 0xFF80.
int16_t SwapBytes(int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    return static_cast<int16_t>(static_cast<uint16_t>((bits << 8) | (bits >> 8)));
}

// Shift on the 16-bit result: -128 of an 8-bit value becomes -32768. A
// resolution outside 1..16 bits is not shifted.
int16_t ShiftTo16(int32_t value, int32_t shift) {
    if (shift <= 0 || shift > 15) {
        return static_cast<int16_t>(value);
    }
    // Shifting as unsigned keeps negative values well defined. A 12-bit -2048 shifted by 4 becomes
    // -32768.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) << shift));
}

} // namespace

void SplitStereo8(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

void SplitStereo8Signed(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<uint8_t>(source[2 * i] ^ 0x80);
        right[i] = static_cast<uint8_t>(source[2 * i + 1] ^ 0x80);
    }
}

// An odd count drops its last value: 7 values make 3 frames.
void SplitStereo16Swap(const int16_t* source, int16_t* left, int16_t* right, int32_t values) {
    for (int32_t i = 0; i < values / 2; ++i) {
        left[i] = SwapBytes(source[2 * i]);
        right[i] = SwapBytes(source[2 * i + 1]);
    }
}

void JoinStereo16Swap(int16_t* out, const int16_t* left, const int16_t* right, int32_t values) {
    for (int32_t i = 0; i < values / 2; ++i) {
        out[2 * i] = SwapBytes(left[i]);
        out[2 * i + 1] = SwapBytes(right[i]);
    }
}

void JoinStereo8(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

void JoinStereo8Unsigned(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<uint8_t>(left[i] ^ 0x80);
        out[2 * i + 1] = static_cast<uint8_t>(right[i] ^ 0x80);
    }
}

void ExpandBytesTo16(const SampleInfo* sample, const int8_t* source, int16_t* out, int32_t values) {
    // The shift follows the sample's resolution and not its storage width, so 8 bits give 8 and a
    // value of 100 becomes 25600.
    const int32_t shift = 16 - sample->si_Bits;
    for (int32_t i = 0; i < values; ++i) {
        out[i] = ShiftTo16(source[i], shift);
    }
}

void ExpandWordsTo16(const SampleInfo* sample, const int16_t* source, int16_t* out,
                     int32_t values) {
    if (sample->si_Bits == 16) {
        // A negative count would turn into a huge size_t. memmove also allows out and source to
        // overlap.
        if (values > 0) {
            std::memmove(out, source, static_cast<size_t>(values) * sizeof(int16_t));
        }
        return;
    }
    const int32_t shift = 16 - sample->si_Bits;
    for (int32_t i = 0; i < values; ++i) {
        out[i] = ShiftTo16(source[i], shift);
    }
}
