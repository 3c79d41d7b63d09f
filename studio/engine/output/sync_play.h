#pragma once

#include <atomic>
#include <cstdint>

namespace studio {

struct OutputChannel;
struct SetupData;

// The running position of a bank's sync play (sync pads playing without a
// song), in sequence ticks within four bars of sixteen quarters' worth of
// division, counted from the play clock at the first tick of the sync play.
// Cleared when the sync play stops, so that the next one starts at 0.
extern std::atomic<uint32_t> gSyncBaselineTaken;
extern std::atomic<uint32_t> gSyncBaseline;

// False when the bank's tick duration or division is 0 (no position).
bool SyncPlayPosition(const SetupData& data, uint32_t playClock, uint32_t* position);

// Timer thread, at the end of a tick: posts the position of the current
// bank's sync play to the main window (WM_PLAY_POSITION, lParam the bank).
void NotifySyncPlayPosition(OutputChannel* channel);

} // namespace studio
