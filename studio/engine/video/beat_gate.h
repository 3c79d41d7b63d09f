#pragma once

#include "platform/timer/clock.h"

#include <cstdint>

// The strobe effects' beat gates.
namespace studio {

// One of four gates that open on multiples 4, 3, 2 and 1 of an eighth of a
// beat. Each key (a slot index + 200 x bank number) has an entry, created
// open: an open entry answers its saved steps plus the given one and closes;
// a closed one saves the step and answers 0. When a period has passed since
// the gate's start, every entry opens and the period starts again.
class CBeatGate {
public:
    static constexpr int kKeys = 512;

    explicit CBeatGate(int multiple) : multiple_(multiple) {}
    int Check(uint32_t key, int32_t step, double tempo);
    void Reset();

    // The gates of effects 39 to 42 (multiples 4, 3, 2, 1); null past them.
    static CBeatGate* ForEffect(int effect);

private:
    struct Entry {
        bool made = false;
        bool open = false;
        int32_t saved = 0;
    };
    int multiple_;
    bool started_ = false;
    int64_t start_ = 0;
    Entry entries_[kKeys];
};

// The gates' clock: the system's unless a test gives one.
void SetBeatGateClock(platform::Clock* clock);
// Opens every entry and forgets every start (program start, tests).
void ResetBeatGates();

} // namespace studio
