/*
 * Limits the steps of each key to one answer per tempo-timed interval: steps arriving while a key
 * is closed are saved and added to its next answer, so steps of 1, 1 and 1 can come out as 1, 0
 * and then 2.
 */
#include "studio/engine/video/beat_gate.h"

#include <atomic>
#include <cmath>

namespace studio {
namespace {

std::atomic<platform::Clock*> gGateClock{nullptr};

int64_t GateNow() {
    platform::Clock* c = gGateClock.load();
    return (c ? *c : platform::SystemClock()).nowMs();
}

CBeatGate gGates[4] = {CBeatGate(4), CBeatGate(3), CBeatGate(2), CBeatGate(1)};

} // namespace

int CBeatGate::Check(uint32_t key, int32_t step, double tempo) {
    if (multiple_ == 0 || key >= kKeys)
        return 0;
    const int64_t now = GateNow();
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    // An eighth of a beat in whole milliseconds: tempo 120 gives 62, so a multiple_ of 4 waits 248
    // ms. Without a positive tempo it is 0 and every call opens the gate.
    const int64_t eighth = tempo > 0 ? static_cast<int64_t>(std::trunc(7500.0 / tempo)) : 0;
    if (now - start_ >= eighth * multiple_) {
        for (Entry& e : entries_)
            e.open = true;
        start_ = now;
    }
    Entry& e = entries_[key];
    if (!e.made) {
        e.made = true;
        e.open = true;
        e.saved = 0;
    }
    if (e.open) {
        const int32_t answer = e.saved + step;
        e.open = false;
        e.saved = 0;
        return answer;
    }
    e.saved += step;
    return 0;
}

void CBeatGate::Reset() {
    started_ = false;
    for (Entry& e : entries_)
        e = Entry{};
}

CBeatGate* CBeatGate::ForEffect(int effect) {
    return effect >= 39 && effect <= 42 ? &gGates[effect - 39] : nullptr;
}

void SetBeatGateClock(platform::Clock* clock) {
    gGateClock = clock;
}

void ResetBeatGates() {
    for (CBeatGate& g : gGates)
        g.Reset();
}

} // namespace studio
