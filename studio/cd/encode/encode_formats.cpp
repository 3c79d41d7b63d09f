/*
 * Packs rate, channels, bit-rate index and layer into one settings word and reads them back. Both
 * layers build theirs through SettingsWord, and DecodeSettingsWord relies on the same bit
 * positions, so the two have to change together.
 */
#include "studio/cd/encode/encode_formats.h"

namespace studio {

namespace {

// The rate code of bits 14-15 and whether the rate is a half rate; -1 for a
// rate the codecs do not take.
int RateCode(uint32_t rate, bool* half) {
    *half = rate < 32000;
    switch (rate) {
    case 44100:
    case 22050:
        return 0;
    case 48000:
    case 24000:
        return 1;
    case 32000:
    case 16000:
        return 2;
    default:
        return -1;
    }
}

int64_t SettingsWord(uint32_t rate, uint16_t channels, uint32_t index, uint32_t layerBits) {
    bool half = false;
    const int code = RateCode(rate, &half);
    if (code < 0)
        return -1;
    // Layer III at 44,100 Hz stereo and 128 kbit/s has index 9: 0x09, 0x10 and 0x20 make 0x39, and
    // the full-rate bit makes it 0xB9.
    uint32_t word = (index & 0xF) | 0x10 | layerBits << 5;
    if (!half)
        word |= 0x80;
    if (channels == 1)
        word |= 0x0C00;
    word |= static_cast<uint32_t>(code) << 14;
    return word;
}

} // namespace

int64_t Layer3SettingsWord(uint32_t rate, uint16_t channels, int32_t kbps) {
    if (channels != 1 && channels != 2)
        return -1;
    uint32_t index = 0;
    if (kbps != 0) {
        index = 0;
        // Positions are stored plus one, so 0 can mean not found and also ends the search at the
        // first match.
        for (size_t i = 0; i < kMp3ListKbps.size() && index == 0; ++i)
            if (kMp3ListKbps[i] == kbps)
                index = static_cast<uint32_t>(i + 1);
        if (index == 0)
            return -1;
    }
    return SettingsWord(rate, channels, index, 1);
}

int64_t Layer2SettingsWord(uint32_t rate, uint16_t channels, int32_t index) {
    return SettingsWord(rate, channels == 1 ? 1 : 2, static_cast<uint32_t>(index), 2);
}

std::array<uint8_t, 7> MpegFormatRecord(uint16_t channels) {
    return {1, 0, 0, 0, static_cast<uint8_t>(channels == 1 ? 0x40 : 0x86), 0, 0};
}

uint16_t FormatRecordChannels(const std::array<uint8_t, 7>& record) {
    // The stereo byte 0x86 has this bit set and the mono byte 0x40 does not.
    return (record[4] & 0x80) ? 2 : 1;
}

MpegStreamSettings DecodeSettingsWord(uint32_t word) {
    MpegStreamSettings s;
    const uint32_t layerBits = (word >> 5) & 3;
    s.layer = layerBits == 1 ? 3 : layerBits == 2 ? 2 : 0;
    const uint32_t index = word & 0xF;
    static constexpr uint32_t kRates[] = {44100, 48000, 32000};
    const uint32_t code = (word >> 14) & 3;
    // Must precede the lookups: code 3 would read past kRates, and index 0 or 15 would fall
    // outside the bit-rate lists.
    if (s.layer == 0 || code > 2 || index == 0 || index > 14)
        return {};
    s.rate = kRates[code] / ((word & 0x80) ? 1 : 2);
    s.mono = ((word >> 10) & 3) == 3;
    s.kbps =
        static_cast<uint32_t>(s.layer == 3 ? kMp3ListKbps[index - 1] : kMp2ListKbps[index - 1]);
    return s;
}

} // namespace studio
