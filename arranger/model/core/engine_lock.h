#pragma once

// The lock between the GUI thread's edits and the renderer of ring mode.
//
// The GUI thread holds EngineEditLock for the few statements of an edit that
// changes what the renderer walks: the object and envelope lists of tracks,
// the track and project lists, sample lengths and blocks, mixer records and
// their buffers, equaliser coefficients. Records are made before the locked
// statements and freed after them; nothing under the lock reads or writes a
// file or shows a message box, and no function called under it takes it
// again (the lock is not recursive).
//
// The output timer thread only tries the lock, once per refill
// (TryEngineLock). When the GUI thread has it, that refill is skipped and
// the next tick renders what the ring has room for: the renderer never
// waits for the GUI thread.

#include <mutex>

std::mutex& EngineLock();

// GUI thread: held for one edit.
class EngineEditLock {
public:
    EngineEditLock() : guard_(EngineLock()) {}
    EngineEditLock(const EngineEditLock&) = delete;
    EngineEditLock& operator=(const EngineEditLock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

// Renderer: owns the lock when it was free, else nothing.
inline std::unique_lock<std::mutex> TryEngineLock() {
    return std::unique_lock<std::mutex>(EngineLock(), std::try_to_lock);
}
