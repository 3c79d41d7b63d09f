/*
 * Enters each listed window message into a map keyed by its number and fails when a number is
 * already taken.
 */
#include "studio/engine/studio_messages.h"

#include <gtest/gtest.h>

#include <map>

namespace studio {
namespace {

// The main window tells its messages apart by number alone: two of them on
// one number would run one's handler for the other.
TEST(StudioMessages, TheMainWindowsMessagesHaveNumbersOfTheirOwn) {
    // Only messages listed here are compared, so a new one has to be added by hand to be covered.
    // The name stands beside the number because the failure text needs it.
    const std::pair<const char*, uint32_t> messages[] = {
        {"WM_VIDEO_NOTE_ON", WM_VIDEO_NOTE_ON},
        {"WM_VIDEO_NOTE_OFF", WM_VIDEO_NOTE_OFF},
        {"WM_PROGRAM_CHANGE", WM_PROGRAM_CHANGE},
        {"WM_SYNC_LOOPS_CHANGED", WM_SYNC_LOOPS_CHANGED},
        {"WM_GRAPHICS_CLOSED", WM_GRAPHICS_CLOSED},
        {"WM_SKIN_DO_DROP", WM_SKIN_DO_DROP},
        {"WM_SKIN_QUERY_DROP", WM_SKIN_QUERY_DROP},
        {"WM_LIST_DROP", WM_LIST_DROP},
        {"WM_LIST_DELETE_KEY", WM_LIST_DELETE_KEY},
        {"WM_LIST_INSERT_KEY", WM_LIST_INSERT_KEY},
        {"WM_LIST_CHANGED", WM_LIST_CHANGED},
        {"WM_SKIN_KNOB", WM_SKIN_KNOB},
        {"WM_SEQUENCE_END", WM_SEQUENCE_END},
        {"WM_RECORD_POSITION", WM_RECORD_POSITION},
        {"WM_PLAY_POSITION", WM_PLAY_POSITION},
        {"WM_SETUP_ENDED", WM_SETUP_ENDED},
        {"WM_SETUP_LOADED", WM_SETUP_LOADED},
        {"WM_DRIVE_VOLUME_CHANGED", WM_DRIVE_VOLUME_CHANGED},
        {"WM_ENGINE_DSOUND_ERROR", WM_ENGINE_DSOUND_ERROR},
        {"WM_ENGINE_RECORDING_STOPPED", WM_ENGINE_RECORDING_STOPPED},
        {"WM_ENGINE_DECK_REQUEST", WM_ENGINE_DECK_REQUEST},
        {"WM_LOADER_REQUEST", WM_LOADER_REQUEST},
        {"WM_VIDEO_NOTICE", WM_VIDEO_NOTICE},
        {"WM_VIDEO_MONITOR_HIDDEN", WM_VIDEO_MONITOR_HIDDEN},
        {"WM_FOLDER_CHANGED", WM_FOLDER_CHANGED},
    };
    std::map<uint32_t, const char*> seen;
    for (const auto& [name, number] : messages) {
        // When the number is already there, emplace inserts nothing and returns the earlier entry.
        // The failure can therefore name both messages, and since EXPECT does not stop the loop,
        // later clashes are reported in the same run.
        const auto [at, fresh] = seen.emplace(number, name);
        EXPECT_TRUE(fresh) << name << " has the number of " << at->second;
    }
}

} // namespace
} // namespace studio
