#pragma once

#include "studio/engine/setups/setup_bank.h"

namespace studio {

// The recording of the master output into a pad (the computer keyboard's
// Ctrl with a pad key). GUI thread; the slot changes under the engine lock.

// The voices that still read the slot's old sample stop under the engine
// lock before the block is freed; the new block is one second, zero-filled,
// in the format the engine mixes (44,100 Hz stereo without an engine). False
// when no memory is left: the slot then holds nothing and does not record.
bool StartPadRecording(SetupSlot* slot);

// The recorded bytes become a one-shot sample at the bank's tempo that
// plays once.
void FinishPadRecording(SetupSlot* slot, double bankTempo);

} // namespace studio
