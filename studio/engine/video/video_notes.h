#pragma once

#include "studio/engine/setups/setup_bank.h"

#include <atomic>
#include <cstdint>

// What the main window does with the notes of a video slot: the base key
// restarts the video, the other keys take their own ranges and switch their
// effects, and slot 16 is mirrored to slot 17. The window's side (forwarding
// to the window that shows the video, posting to itself, the monitor) goes
// through VideoNoteHost.
namespace studio {

class VideoNoteHost {
public:
    virtual ~VideoNoteHost() = default;
    // WM_GRAPHICS_VIDEO_NOTE_ON or _OFF to the graphics window when open,
    // else WM_VIDEO_SLOT_NOTE_ON or _OFF to the video monitor's video window.
    virtual void ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message) = 0;
    // WM_VIDEO_NOTE_ON or WM_VIDEO_NOTE_OFF posted to the main window itself.
    virtual void PostVideoNote(bool on, uint32_t bank, int slot, uint32_t message) = 0;
    // Shows the video monitor and clears its picture.
    virtual void ShowAndClearMonitor() = 0;
    virtual void ResetPreviewVideoSlot() = 0;
};

// The OR of the effect bits of the current bank's active slots, refreshed
// after every video note; the message-and-timer thread reads it.
extern std::atomic<uint32_t> gActiveEffectBits;

// The key tables: key - base + 11 indexes 24 entries; a key outside them,
// or without an effect slot, has no range and no effect set.
struct VideoKeyEntry {
    bool hasRange = false;
    int32_t start = 0, end = 0;
    CEffectSet effects;
};
bool FindVideoKey(const SetupSlot& slot, int key, VideoKeyEntry* entry);

int VideoSlotNoteOn(SetupData& data, uint32_t bank, int slot, uint32_t message,
                    VideoNoteHost& host);
int VideoSlotNoteOff(SetupData& data, uint32_t bank, int slot, uint32_t message,
                     VideoNoteHost& host);
// The slot's range and position return to its base range; speed 0xFE00.
void ResetSlotVideoRange(SetupSlot& slot);

} // namespace studio
