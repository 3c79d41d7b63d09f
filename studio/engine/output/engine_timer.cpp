/*
 * Runs the periodic work of the engine. EngineTimerProc first deals with what may end the tick
 * early, then updates the play clock, lets TickBank serve both banks and mixes, so that a bank's
 * sequence tick comes before the mix of the same call. State shared with other threads sits in
 * atomics, events and mutexes; news for the main window goes out as posted messages.
 */
#include "studio/engine/output/engine_timer.h"

#include "studio/engine/output/perf_counter.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/output/sync_play.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>

namespace studio {

std::atomic<uint32_t> gTimerRunning{0};
std::atomic<uint32_t> gTimerFirstCall{1};
std::atomic<uint32_t> gTickBusy{0};
std::atomic<uint32_t> gEscapeHeld{0};
CEvent gLoaderDone(false);
std::atomic<int32_t> gLoaderBank{-1};
std::atomic<uint32_t> gSetupLoaded{0};
std::mutex gPlayPositionMutex;
std::atomic<uint32_t> gVideoThreadQuit{0};
CEvent gVideoThreadWake(false);

CPerfCounter gTimeFuncCounter("TimeFunc", 100, "SoundEngine");

namespace {

std::atomic<platform::Clock*> gClock{nullptr};

// The deferred start or the sequence end of one bank.
void TickBank(uint32_t b) {
    CSetupBank* bank = gSetupBanks[b].load();
    if (!bank)
        return;
    SetupData* d = bank->GetData();
    if (d->startMode == 1 || d->startMode == 2) {
        const uint32_t now = TimerNowMs();
        // The subtraction wraps in 32 bits and is read as signed, so it holds when the clock rolls
        // over: 100 ms left, stamped 5000, now 5004, gives 96.
        const int32_t remaining = d->startDelayMs + static_cast<int32_t>(d->startStamp - now);
        d->startStamp = now;
        d->startDelayMs = remaining;
        if (remaining <= 0) {
            const uint32_t mode = d->startMode;
            // Cleared here so that the next tick does not send the request again.
            d->startMode = 0;
            PostMainWindow(WM_ENGINE_DECK_REQUEST, mode == 1 ? kDeckPlayPause : kDeckActivate, b);
        } else {
            // Microseconds per sequence tick: 96 ticks a quarter at tempo 120 give 5208.3, so 96
            // ms left are posted as 18 ticks.
            const double tick = 60000000.0 / (d->sequence.ticksPerQuarter * d->tempo);
            PostMainWindow(WM_PLAY_POSITION,
                           static_cast<uintptr_t>(std::trunc(remaining * 1000.0 / tick)), b);
        }
        return;
    }
    if (d->startMode != 0)
        return;
    const uint32_t state = d->sequence.playState;
    if (state == 3) {
        // State 4 keeps the end from being posted again on the next tick.
        d->sequence.playState = 4;
        PostMainWindow(WM_SEQUENCE_END, 0, b);
    } else if (state == 1 || state == 2) {
        // A deck operation holding the position waits for no tick: the
        // events keep for the next one.
        std::unique_lock<std::mutex> position(gPlayPositionMutex, std::try_to_lock);
        if (position.owns_lock()) {
            CSoundEngine* engine = GetMainEngine();
            bank->PlaySequenceTick(engine ? engine->GetOutputChannel(0) : nullptr);
        }
    }
}

} // namespace

void SetTimerClock(platform::Clock* clock) {
    gClock.store(clock);
}

uint32_t TimerNowMs() {
    platform::Clock* c = gClock.load();
    return static_cast<uint32_t>((c ? *c : platform::SystemClock()).nowMs());
}

void CallEngineMix() {
    gTimeFuncCounter.Stop();
    gTimeFuncCounter.Start();
    if (CSoundEngine* engine = GetMainEngine())
        engine->CallFillMasterBuffer();
}

void EngineTimerProc(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (!gTimerRunning.load())
        return;
    // Linux keeps the nice value per thread, so this has to run on the timer's own thread; the
    // exchange lets it happen once.
    if (gTimerFirstCall.exchange(0)) {
        // A priority the system refuses is no error.
        [[maybe_unused]] int r = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    }
    // A busy render drops the whole tick; the loader's event is not tested then and stays for a
    // later one.
    CSoundEngine* engine = GetMainEngine();
    if (engine && engine->IsRenderBusy())
        return;
    // The loader's finish: its event lets one test through and resets.
    if (gLoaderDone.TryWait()) {
        gSetupLoaded = 1;
        PostMainWindow(WM_SETUP_LOADED, 0, static_cast<intptr_t>(gLoaderBank.load()));
    }
    // While Esc is held, each tick halts both decks and skips the clock, the banks and the mix.
    if (gEscapeHeld.load()) {
        PostMainWindow(WM_ENGINE_DECK_REQUEST, kDeckHalt, 0);
        PostMainWindow(WM_ENGINE_DECK_REQUEST, kDeckHalt, 1);
        return;
    }
    gTickBusy = 1;
    // The lock covers the clock update alone and is released before the banks and the mix.
    if (engine) {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        engine->UpdateClock();
    }
    for (uint32_t b = 0; b < 2; ++b)
        TickBank(b);
    CallEngineMix();
    if (CSetupBank* current = CurrentVideoBank()) {
        const SetupData* d = current->GetData();
        if (d->sequence.playState.load() == 0 && d->syncRunning)
            NotifySyncPlayPosition(engine ? engine->GetOutputChannel(0) : nullptr);
    }
    if (!gVideoThreadQuit.load())
        gVideoThreadWake.Set();
    gTickBusy = 0;
}

} // namespace studio
