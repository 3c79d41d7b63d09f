/*
 * Holds the one engine mutex, built thread-safely on first use.
 */
#include "arranger/model/core/engine_lock.h"

std::mutex& EngineLock() {
    static std::mutex lock;
    return lock;
}
