/*
 * Turns a play clock reading into a sequence position for sync play and posts it to the main
 * window. The call that finds the taken flag clear stores its own clock as the baseline and so
 * yields 0; later calls measure from there.
 */
#include "studio/engine/output/sync_play.h"

#include "studio/engine/output/dsound_buffer.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"

namespace studio {

std::atomic<uint32_t> gSyncBaselineTaken{0};
std::atomic<uint32_t> gSyncBaseline{0};

bool SyncPlayPosition(const SetupData& data, uint32_t playClock, uint32_t* position) {
    if (!gSyncBaselineTaken.exchange(1))
        gSyncBaseline = playClock;
    const uint32_t divisor = static_cast<uint32_t>(data.sequence.tickDurationUs);
    // Sixteen quarters in ticks. At 96 ticks per quarter the cycle is 1536, so with 5000 us per
    // tick, 10,000 ms make 2000 ticks and a position of 464.
    const uint32_t cycle = 16u * data.sequence.ticksPerQuarter;
    if (divisor == 0 || cycle == 0)
        return false;
    // Unsigned, so a clock that wraps still counts on; 64 bits, so the
    // position does not jump after an hour of milliseconds.
    const uint64_t elapsed = playClock - gSyncBaseline.load();
    *position = static_cast<uint32_t>((elapsed * 1000u / divisor) % cycle);
    return true;
}

void NotifySyncPlayPosition(OutputChannel* channel) {
    CSetupBank* bank = CurrentVideoBank();
    if (!bank)
        return;
    const SetupData* d = bank->GetData();
    const uint32_t clock = channel && channel->playClock
                               ? static_cast<uint32_t>(channel->playClock->GetPosition())
                               : 0;
    uint32_t position = 0;
    if (SyncPlayPosition(*d, clock, &position))
        PostMainWindow(WM_PLAY_POSITION, position, static_cast<intptr_t>(d->bankNumber));
}

} // namespace studio
