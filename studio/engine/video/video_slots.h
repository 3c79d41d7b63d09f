#pragma once

#include "platform/media/avi_file.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/studio_messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The video slot engine: a bank's table of AVI streams, the frame step of
// each playing video slot on the 40 ms video tick, and the layer and mix
// rendering for the display windows and the AVI writer.
namespace studio {

inline constexpr int kVideoStreamsPerBank = 30;

// Guards the banks' stream tables and every render of slot frames.
extern std::recursive_mutex gVideoListLock;
// Whole 40 ms periods between the last two video ticks (normally 1),
// written by the video thread before it renders.
extern std::atomic<uint32_t> gFrameAdvance;
// Set while the video pad dialog is open: renders fill the stream record.
extern std::atomic<uint32_t> gVideoPadOpen;
// The deck whose bank the monitor and the graphics window show.
extern std::atomic<uint32_t> gVideoDeck;
CSetupBank* CurrentVideoBank();

// The stream information of the last rendered pad preview.
struct StreamInfoRecord {
    platform::AviStreamInfo info;
    int32_t streamIndex = 0;
    int32_t currentFrame = 0;
    int64_t frameTimeMs = 0;
    uint32_t sampleBytes = 0;
    uint8_t format[40] = {};
    int64_t lengthMs = 0;
};
const StreamInfoRecord& GetStreamInfoRecord();

// Where the stream information goes: the video pad dialog's text 1241 and
// its messages (+211 the stream's range, +204 the position).
class StreamInfoOwner {
public:
    virtual void SetInfoText(const std::string& text) = 0;
    virtual void SendOwner(uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;

protected:
    ~StreamInfoOwner() = default;
};

// 1: the file opens as an AVI file; 0: it does not (its error shown); -1:
// it cannot be opened at all (no message).
int CheckAviFile(const char* path);
// Adds the file's video streams to the bank's table as the slot's range;
// false when none was added.
bool OpenSlotAviFile(const char* path, SlotPlayerPart* part, SetupData* data);
void ReleaseSlotVideoStreams(SlotPlayerPart* part, int32_t first, int32_t end, SetupData* data);
void CloseFrameDecoders(SetupData* data);
// Every stream of the bank released (the bank is cleared or destroyed).
void ReleaseVideoStreamTable(SetupData* data);
// Streams held in the table, for the tests and the release check.
int CountHeldVideoStreams(const SetupData* data);

void AdvanceSlotFrame(int32_t stream, SlotPlayerPart* part, SetupData* data);
bool RenderSlotFrame(SlotPlayerPart* part, int32_t slotCount, int32_t slotIndex, uint8_t* a,
                     uint8_t* b, int32_t width, int32_t height, SetupData* data);
bool RenderSlotExportFrame(SlotPlayerPart* part, int32_t slotCount, int32_t slotIndex, uint8_t* a,
                           uint8_t* b, int32_t width, int32_t height, SetupData* data);
// Mode 1: renders the playing video slots of the bank (the current one when
// null); other modes tell whether part should be drawn.
bool RenderActiveVideoSlots(SlotPlayerPart* part, int32_t width, int32_t height, uint8_t* a,
                            uint8_t* b, int mode, CSetupBank* bank = nullptr);
// The playing video slots of the bank, whose layer rectangles take the size.
int CountPlayingVideoSlots(CSetupBank* bank, int32_t width, int32_t height);
// The AVI writer's frame at its size into its buffers: B when more than one
// slot was rendered, else A; null when nothing was.
const uint8_t* RenderExportFrame(CSetupBank* bank, int32_t width, int32_t height, uint8_t* a,
                                 uint8_t* b);

void ShowStreamInfo(StreamInfoOwner* owner, SetupData* data);

// A video note of the dispatcher (wParam slot << 16 | bank, the MIDI
// message) on its slot: the note limited to 24..96, the velocity and the
// playing bit, or all cleared by a note-off.
void ApplyVideoNote(bool on, uintptr_t slotAndBank, uint32_t message);

// The message of an AVI error (GUI thread).
void ReportAviError(uint32_t code);
// A fault met while rendering: logged, and its message posted to the main
// window once per run.
void NoticeVideoFault(int stringId);
// The string of an AVI error code.
int AviErrorString(uint32_t code);
// Forgets the notices shown (tests).
void ResetVideoNotices();

// A missing AVI file looked for: the stored path through the drive table
// (any case), then the program's folder by its name; the path becomes the
// file found. False when none is.
bool FindAviFile(std::string* path, uint32_t searchFlags);

// The video slot loader of the setup files over this engine.
void InstallVideoSlotLoader();

} // namespace studio
