#pragma once

// The format of a file read as headerless sample data, remembered for the
// next such import as one packed word: bits 0-13 the sample format, bit 14
// RAM storage, bit 15 stereo; the bits above are carried unchanged.

#include <cstdint>

inline constexpr int32_t kRawFormatMask = 0x3FFF;
inline constexpr int32_t kRawRamBit = 0x4000;
inline constexpr int32_t kRawStereoBit = 0x8000;

// Sample formats of the low bits.
inline constexpr int32_t kRaw16Little = 0;
inline constexpr int32_t kRaw16Big = 1;
inline constexpr int32_t kRaw8Unsigned = 2;
inline constexpr int32_t kRaw8Signed = 3;

// What the format dialog shows and gives back: the radio index of each group.
struct RawFormatChoice {
    int32_t format = 0; // 0 16-bit LE, 1 16-bit BE, 2 8-bit unsigned, 3 8-bit signed
    int32_t stereo = 0;
    int32_t ram = 0;
};

// The last confirmed word; 0 (16-bit little endian, mono, HD) at start and
// never saved.
extern int32_t RawFormatWord;

// Asks for the format, proposing the last one. Returns the new word, or -1
// when cancelled (the remembered word stays).
int32_t RunRawFormatDlg();
