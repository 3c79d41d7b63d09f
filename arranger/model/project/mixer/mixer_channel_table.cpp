/*
 * Fills MixerChannelTable from a compact list of layouts, one RowSpec per row.
 * InitMixerChannelTable first resets the rows and sets the channel counts of their groups, then
 * hands each spec to FillRow, which copies counts and flags and, through FillGroups, the track
 * spans of the three group levels. The reset has to come first, because FillRow writes only what a
 * spec describes and leaves the other fields, mg_Channels among them, as they are.
 */
#include "arranger/model/project/mixer/mixer_channel_table.h"

MixerChannelRow MixerChannelTable[kMixerTableRows];

namespace {

constexpr int32_t L = 0x801;
constexpr int32_t R = 0x1001;
constexpr int32_t M = 0x201;
constexpr int32_t St = 0x81;

// A group's tracks [first, end); an empty span ends a level's list.
struct Span {
    int32_t first;
    int32_t end;
};

struct RowSpec {
    int32_t tracks;
    int32_t pattern[6]; // repeated over the tracks; a zero ends it
    int32_t levels[4];
    Span level1[2];
    Span level2[3];
    Span level3[4];
    int32_t outputs;
    uint32_t outputFlags;
};

// Copies spans into consecutive group records starting at index first. Unused records keep the
// zero range left by the reset.
template <int N> void FillGroups(MixerChannelRow& row, int first, const Span (&spans)[N]) {
    for (int i = 0; i < N && spans[i].end > 0; ++i) {
        row.mc_Groups[first + i].mg_First = spans[i].first;
        row.mc_Groups[first + i].mg_End = spans[i].end;
    }
}

void FillRow(MixerChannelRow& row, const RowSpec& def) {
    row.mc_TrackCount = def.tracks;
    row.mc_TrackCount2 = def.tracks;
    for (int i = 0; i < 4; ++i) {
        row.mc_LevelFlags[i] = def.levels[i];
    }
    // Level 1 owns group records 0 and 1, level 2 records 2 to 4 and level 3 records 5 to 8, hence
    // the start indexes 0, 2 and 5.
    FillGroups(row, 0, def.level1);
    FillGroups(row, 2, def.level2);
    FillGroups(row, 5, def.level3);
    int n = 0;
    while (n < 6 && def.pattern[n] != 0) {
        ++n;
    }
    // With {L, R}, n is 2 and four tracks get L, R, L, R. An empty pattern gives n = 0, and the n
    // > 0 test then keeps t % n from dividing by zero. The track count must not exceed
    // kMixerRowTracks, the size of mc_TrackFlags.
    for (int t = 0; t < def.tracks && n > 0; ++t) {
        row.mc_TrackFlags[t] = def.pattern[t % n];
    }
    row.mc_OutputCount = def.outputs;
    row.mc_OutputFlags = def.outputFlags;
}

} // namespace

void InitMixerChannelTable() {
    for (MixerChannelRow& row : MixerChannelTable) {
        row = MixerChannelRow{};
        for (MixerGroup& g : row.mc_Groups) {
            g.mg_Channels = 2;
        }
        row.mc_LastGroupChannels = 2;
        row.mc_LevelFlags[0] = 1;
    }
    // The first group of the one-track mono layout feeds one output channel.
    MixerChannelTable[0].mc_Groups[0].mg_Channels = 1;

    // The position of a spec in this list is its row index in MixerChannelTable.
    const RowSpec rows[kMixerTableRows] = {
        {1, {M}, {1, 0, 0, 0}, {}, {}, {}, 1, 0x222},
        {2, {L, R}, {1, 0, 0, 0}, {}, {}, {}, 2, 0x22},
        {4, {L, R}, {1, 1, 0, 0}, {{0, 2}, {2, 4}}, {}, {}, 2, 0x22},
        {8,
         {L, R},
         {1, 1, 1, 1},
         {{0, 4}, {4, 8}},
         {{0, 2}, {2, 4}, {4, 8}},
         {{0, 2}, {2, 4}, {4, 6}, {6, 8}},
         2,
         0x22},
        {1, {St}, {1, 0, 0, 0}, {}, {}, {}, 1, 0xA2},
        {2, {St}, {1, 1, 0, 0}, {{0, 1}, {1, 2}}, {}, {}, 1, 0xA2},
        {4,
         {St},
         {1, 1, 1, 1},
         {{0, 2}, {2, 4}},
         {{0, 1}, {1, 2}, {2, 4}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
         1,
         0xA2},
        {8,
         {St},
         {1, 1, 1, 1},
         {{0, 4}, {4, 8}},
         {{0, 1}, {1, 2}, {2, 4}},
         {{0, 2}, {2, 4}, {4, 6}, {6, 8}},
         1,
         0xA2},
        {16,
         {L, R},
         {1, 1, 1, 1},
         {{0, 8}, {8, 16}},
         {{0, 4}, {4, 8}, {8, 16}},
         {{0, 4}, {4, 8}, {8, 12}, {12, 16}},
         2,
         0x22},
        {2, {St, M}, {1, 0, 0, 0}, {}, {}, {}, 0, 0},
        {4, {L, R, M, St}, {1, 0, 0, 0}, {}, {}, {}, 0, 0},
        {6, {L, R, L, R, St, St}, {1, 0, 0, 0}, {}, {}, {}, 0, 0},
        {32,
         {L, R},
         {1, 1, 1, 1},
         {{0, 8}, {8, 16}},
         {{0, 4}, {4, 8}, {8, 16}},
         {{0, 4}, {4, 8}, {8, 12}, {12, 16}},
         2,
         0x22},
        {0, {}, {1, 0, 0, 0}, {}, {}, {}, 0, 0},
        {0, {}, {1, 0, 0, 0}, {}, {}, {}, 0, 0},
    };
    for (int r = 0; r < kMixerTableRows; ++r) {
        FillRow(MixerChannelTable[r], rows[r]);
    }
}
