#pragma once

// The fixed tables and words of the encoders: the Layer III and Layer II
// settings word with its format record, what our codec layer reads back from
// them, the MP3 and MP2 bit-rate lists and the WMA format table.

#include "libs/wma_formats/wma_formats.h"

#include <array>
#include <cstdint>
#include <string>

namespace studio {

// Encoder codes of the settings block, one bit each.
enum EncoderCode : int32_t {
    kEncodeWave = 1,
    kEncodeBladeMp3 = 2,
    kEncodeMp3 = 4,
    kEncodeWma = 8,
    kEncodeMp2 = 16,
};

// The bit rates in kbit/s of the MP3 list (Layer III) and the MP2 list
// (Layer II, row r is index r + 1).
inline constexpr std::array<int32_t, 14> kMp3ListKbps = {32,  40,  48,  56,  64,  80,  96,
                                                         112, 128, 160, 192, 224, 256, 320};
inline constexpr std::array<int32_t, 14> kMp2ListKbps = {32,  48,  56,  64,  80,  96,  112,
                                                         128, 160, 192, 224, 256, 320, 384};

// The settings word: Layer III from a bit rate in kbit/s, Layer II from a
// bit-rate index 1 to 14. -1 for a rate or bit rate the codecs do not take.
int64_t Layer3SettingsWord(uint32_t rate, uint16_t channels, int32_t kbps);
int64_t Layer2SettingsWord(uint32_t rate, uint16_t channels, int32_t index);

// The format record: a 32-bit 1, the channel-mode byte and two zeros; and
// the channel count a block descriptor takes from it.
std::array<uint8_t, 7> MpegFormatRecord(uint16_t channels);
uint16_t FormatRecordChannels(const std::array<uint8_t, 7>& record);

// What our codec layer reads from a settings word; rate 0 for a word it
// cannot read.
struct MpegStreamSettings {
    int layer = 0;
    uint32_t rate = 0;
    bool mono = false;
    uint32_t kbps = 0;
};
MpegStreamSettings DecodeSettingsWord(uint32_t word);

// The WMA format table is the arranger's.
using ::kWmaFormatRows;
using ::WmaFormatLine;
using ::WmaFormatRow;
inline constexpr int kDefaultWmaFormat = 42;
inline constexpr const WmaFormatRow (&WmaFormatTable)[kWmaFormatRows] = kWmaFormatTable;

} // namespace studio
