#pragma once

#include "platform/timer/clock.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/studio_messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The callback of the studio's 4 ms timer: the loader's finish, Esc, the
// play clock, deferred deck starts, sequence ends and the mix.
namespace studio {

// The requests of WM_ENGINE_DECK_REQUEST.
enum : uint32_t { kDeckHalt = 1, kDeckPlayPause = 2, kDeckActivate = 3 };

// Program-wide words of the timer.
extern std::atomic<uint32_t> gTimerRunning;
extern std::atomic<uint32_t> gTimerFirstCall;
extern std::atomic<uint32_t> gTickBusy;
// Set by the main window from its key handling, only while the studio has
// the focus and Esc is down; tests set it directly.
extern std::atomic<uint32_t> gEscapeHeld;
// The setup loader signals the event when it has finished; its bank number
// (-1 until a load starts) and the loaded flag go with it.
extern CEvent gLoaderDone;
extern std::atomic<int32_t> gLoaderBank;
extern std::atomic<uint32_t> gSetupLoaded;
// Held by the main window's deck operations; the timer only tries it.
extern std::mutex gPlayPositionMutex;
// The message-and-timer thread's quit flag and wake-up event.
extern std::atomic<uint32_t> gVideoThreadQuit;
extern CEvent gVideoThreadWake;

// The clock of the deferred starts (the system's; tests give a manual one),
// and its time in milliseconds.
void SetTimerClock(platform::Clock* clock);
uint32_t TimerNowMs();

// One tick; the arguments of the timer callback are not used.
void EngineTimerProc(uint32_t id = 0, uint32_t message = 0, uintptr_t user = 0, uintptr_t r1 = 0,
                     uintptr_t r2 = 0);
// Restarts the "TimeFunc" counter, so that it measures the tick period, and
// mixes the main engine.
void CallEngineMix();

} // namespace studio
