#pragma once

// The real-time reverb of the aux returns: six combs with low-passed
// feedback and two allpasses per channel. A redesign is made aside and
// swapped in under the engine lock and EffectLock, which the run holds, so a
// redesign never meets a half-processed block. The run is reached in ring
// mode only under the engine lock, so it never waits for a redesign there.
// The two channels of a block of 512 frames or more run as jobs of the
// mixing pool; each channel's lines are its own, so the bits do not depend
// on which thread ran it.

#include <cstdint>
#include <mutex>

struct ReverbState;

std::mutex& EffectLock();

// Re-designs the delay lines from the parameter fields at the current
// project's rate (44100 Hz without one); the lines start empty. GUI thread.
void SetRealtimeEchoParams(ReverbState* reverb);
// Runs over an interleaved stereo block in place (values = 2 x frames,
// channels 2). Mixing thread; nothing without a buffer.
void ProcessRealtimeEcho(ReverbState* reverb, int16_t* block, int32_t values, int32_t channels);
// The same run over one block of at most 8,192 frames, for a caller that
// runs the two channels as jobs beside work of its own: Begin takes
// EffectLock (false, and nothing held, when the reverb is off or the block
// too long); the channel jobs, each once, on any threads; End mixes the
// block and lets the lock go, on the thread that began.
bool BeginRealtimeEcho(ReverbState* reverb, int16_t* block, int32_t values);
void RunRealtimeEchoChannel(int32_t channel);
void EndRealtimeEcho();
// Frees the delay lines.
void FreeRealtimeEcho(ReverbState* reverb);
