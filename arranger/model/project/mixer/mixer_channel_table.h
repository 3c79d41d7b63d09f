#pragma once

// The mixer-channel table: the fixed track layouts that new arrangements are
// made from, filled once at start-up.

#include <cstdint>

inline constexpr int kMixerTableRows = 15;
inline constexpr int kMixerGroups = 9; // levels 1 to 3: records 1-2, 3-5, 6-9
inline constexpr int kMixerRowTracks = 64;

// One group: the output channels it feeds and its tracks [mg_First, mg_End).
struct MixerGroup {
    int32_t mg_Channels;
    int32_t mg_Zero[5];
    int32_t mg_First;
    int32_t mg_End;
};

// One row, 152 words in this order.
struct MixerChannelRow {
    int32_t mc_TrackCount;
    int32_t mc_Zero;
    int32_t mc_TrackCount2;
    MixerGroup mc_Groups[kMixerGroups];
    // The tenth group record carries only its channel count; its last two
    // words are the first two level flags.
    int32_t mc_LastGroupChannels;
    int32_t mc_LastGroupZero[5];
    int32_t mc_LevelFlags[4];               // levels 0 to 3 (one to four output channels)
    int32_t mc_TrackFlags[kMixerRowTracks]; // initial si_Flags of each track
    int32_t mc_OutputCount;                 // output files of the bounce
    uint32_t mc_OutputFlags;                // sample flags of those files
    int32_t mc_Zero2;
};

static_assert(sizeof(MixerChannelRow) == 152 * 4);

extern MixerChannelRow MixerChannelTable[kMixerTableRows];

void InitMixerChannelTable();
