/*
 * Hands out two mutexes, each a function static built thread-safely on first use.
 */
#include "arranger/audio/engine_lock.h"

std::mutex& EngineLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& PlayListLock() {
    static std::mutex lock;
    return lock;
}
