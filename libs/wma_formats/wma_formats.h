#pragma once

// The WMA format table of the codec dialogs of both programs, and the line
// each row shows.

#include <cstdint>
#include <cstdio>
#include <string>

// One row of the WMA format table.
struct WmaFormatRow {
    int32_t bitRate; // bits per second
    int32_t rate;
    int32_t channels;
};
inline constexpr int kWmaFormatRows = 49;
// Rows 34 and 37 are the same format.
inline constexpr WmaFormatRow kWmaFormatTable[kWmaFormatRows] = {
    {5000, 8000, 1},    {6000, 8000, 1},    {8000, 8000, 1},    {8000, 11025, 1},
    {8000, 16000, 1},   {10000, 11025, 1},  {10000, 16000, 1},  {10000, 22050, 1},
    {12000, 8000, 2},   {12000, 16000, 1},  {12000, 22050, 1},  {16000, 8000, 2},
    {16000, 11025, 2},  {16000, 16000, 1},  {16000, 16000, 2},  {16000, 22050, 1},
    {16000, 44100, 1},  {20000, 11025, 2},  {20000, 16000, 2},  {20000, 22050, 1},
    {20000, 22050, 2},  {20000, 44100, 1},  {22000, 22050, 2},  {22000, 44100, 1},
    {22000, 44100, 2},  {32000, 22050, 2},  {32000, 32000, 1},  {32000, 32000, 2},
    {32000, 44100, 1},  {32000, 44100, 2},  {36000, 22050, 2},  {36000, 44100, 1},
    {36000, 44100, 2},  {40000, 22050, 2},  {40000, 44100, 1},  {40000, 44100, 2},
    {44000, 22050, 2},  {40000, 44100, 1},  {44000, 44100, 2},  {48000, 44100, 1},
    {48000, 44100, 2},  {64000, 44100, 1},  {64000, 44100, 2},  {80000, 44100, 2},
    {96000, 44100, 2},  {128000, 44100, 2}, {128000, 48000, 2}, {160000, 44100, 2},
    {160000, 48000, 2},
};

// "64 kbps, 44100 Hz, 2 chan"; empty for a row outside the table.
inline std::string WmaFormatLine(int row) {
    if (row < 0 || row >= kWmaFormatRows)
        return {};
    const WmaFormatRow& r = kWmaFormatTable[row];
    char text[64];
    std::snprintf(text, sizeof text, "%ld kbps, %ld Hz, %ld chan",
                  static_cast<long>(r.bitRate / 1000), static_cast<long>(r.rate),
                  static_cast<long>(r.channels));
    return text;
}
