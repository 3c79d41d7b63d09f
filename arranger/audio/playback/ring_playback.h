#pragma once

// Ring output: the first play unit plays a looping ring buffer that a
// periodic 2 ms output timer refills behind the play cursor with the same
// mixer as wave-out. Opening, preloading, starting and stopping stay with
// play_unit.h, which calls in here when the unit's ring mode is set.
//
// Threads: everything on the GUI thread except OutputTimerProc and what it
// runs (RefillDirectSound, RenderOutputBlock, UpdateDirectSoundClock) on the
// timer thread. The timer never stops the output or releases the device: on
// Esc, Space or the end of the play it sets the stop request and posts the
// stop command to the main frame, whose handler (OnStopCommand) does that.

#include <cstdint>

#include "arranger/audio/playback/play_unit.h"

inline constexpr int kMaxRingDrivers = 127;

struct RingDriver {
    uint8_t guid[16]; // all zero: the system's default device
    char description[256];
};

int EnableDirectSoundOutput();
int EnableWaveOutOutput();
int InitDirectSoundUnit(PlayUnit* unit);
[[nodiscard]] int OpenDirectSound(PlayUnit* unit, const RingDriver* driver);
[[nodiscard]] int CreateSecondaryBuffer(PlayUnit* unit);
int PrefillDirectSound(PlayUnit* unit);
[[nodiscard]] int StartDirectSoundPlay(PlayUnit* unit);
int StopDirectSoundPlay(PlayUnit* unit);
void ReleaseDirectSound(PlayUnit* unit);
void RefillDirectSound(PlayUnit* unit);
int RenderOutputBlock(void* region, PlayUnit* unit, int32_t bytes, int32_t part);
void UpdateDirectSoundClock(PlayUnit* unit);
int StartOutputTimer();
void StopOutputTimer();
void OutputTimerProc();
void ReportDirectSoundError(uint32_t code);

// Set by the timer when Esc or Space asked for the device to be released;
// taken by the stop command on the GUI thread.
bool TakeRingReleaseRequest();
// Refills the timer skipped because the engine lock was taken.
int64_t SkippedRingRefills();
