#pragma once

// The lock between the GUI thread's edits and the renderer in ring mode.
//
// A GUI edit that changes what the renderer walks (track and object lists,
// lengths, sample blocks or pages, mixer records, equaliser coefficients)
// holds EngineEditLock for the few statements of the change. The output
// timer only tries the lock before a refill: when it is taken, that refill
// is skipped and the next tick renders what the ring has room for, so the
// timer never waits for the GUI thread.

#include <mutex>

std::mutex& EngineLock();

class EngineEditLock {
public:
    EngineEditLock() : guard_(EngineLock()) {}

private:
    std::lock_guard<std::mutex> guard_;
};

// The timed event lists, the event reserve and the play clock fields of the
// program state; taken only around those, never while taking another lock.
std::mutex& PlayListLock();
