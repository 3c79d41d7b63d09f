#pragma once

// The play units: the state of one output stream (format, output buffers,
// play position and loop bounds, the source that fills the buffers and the
// device), the wave-out buffer cycle, the play clock, the stop keys and the
// timer poll that moves the play cursor.
//
// Everything here runs on the GUI thread; in ring mode the refill of
// ring_playback.h renders on the output timer thread with the same unit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/audio/audio_format.h"
#include "platform/mmio/mmio.h"

namespace platform {
class AudioBackend;
class Clock;
class MessageTarget;
class RingOutput;
class Timer;
class WaveOut;
} // namespace platform

struct ProjektInfo;
struct PlayUnit;

inline constexpr int kPlayUnits = 4;
inline constexpr int kMaxPlayBuffers = 10;
// The most tracks a project plays; every per-track table of a unit has this
// many entries and every index into one is checked against it.
inline constexpr int kMaxPlayTracks = 32;
// The blocks an offline render renders ahead of the one being mixed.
inline constexpr int kAheadBlocks = 2;
// Slack behind the payload of every block a unit allocates.
inline constexpr int32_t kPlayBlockSlack = 1000;

// pu_State
inline constexpr uint32_t PU_CLOSED = 0;
inline constexpr uint32_t PU_OPEN = 256;
inline constexpr uint32_t PU_PRELOADED = 512;
inline constexpr uint32_t PU_PLAYING = 768;
inline constexpr uint32_t PU_STOPPED = 1024;

// pu_SourceKind
inline constexpr uint32_t SRC_MIX = 1;
inline constexpr uint32_t SRC_RAW_FILES = 8;
inline constexpr uint32_t SRC_STREAM = 9;
inline constexpr uint32_t SRC_NONE = 11;
inline constexpr uint32_t SRC_GATER = 13;
inline constexpr uint32_t SRC_PLUGINS = 14;
inline constexpr uint32_t SRC_SPECTRAL = 15;
inline constexpr uint32_t SRC_VOCODER = 16;

// pi_PlayFlags
inline constexpr uint32_t PF_WHOLE = 0x1;
inline constexpr uint32_t PF_ONCE = 0x8;
inline constexpr uint32_t PF_REVERSE = 0x10;
inline constexpr uint32_t PF_OUTSIDE = 0x40;
inline constexpr uint32_t PF_PLAYING = 0x80;
inline constexpr uint32_t PF_SYNTH_SPAN = 0x88;
inline constexpr uint32_t PF_SYNTH_ONLY = 0x80000000;

// si_TrackFlags read by the mixer
inline constexpr uint32_t TF_SILENT = 0x10;
inline constexpr uint32_t TF_WRAPPED = 0x800;
inline constexpr uint32_t TF_FADES = 0x1000;
inline constexpr uint32_t TF_FADE_BY_VOLUME = 0x2000;
inline constexpr uint32_t TF_PHASE_INVERT = 0x10000;

// Option bits: OptionFlags 0x1 auto-scroll, 0x2 fast scroll, 0x100000 mono
// output, 0x400000 video preview follows the cursor; OptionFlags2 0x20 ring
// output.
inline constexpr uint32_t OPT_AUTO_SCROLL = 0x1;
inline constexpr uint32_t OPT_FAST_SCROLL = 0x2;
inline constexpr uint32_t OPT_MONO_OUTPUT = 0x100000;
inline constexpr uint32_t OPT_VIDEO_FOLLOWS = 0x400000;
inline constexpr uint32_t OPT2_RING_OUTPUT = 0x20;

// The main frame's stop command.
inline constexpr uint32_t kStopCommand = 32958;

// Keys polled during playback (virtual key codes).
inline constexpr int32_t kKeyEscape = 0x1B;
inline constexpr int32_t kKeySpace = 0x20;

// One output buffer in wave-out mode (memory type 14).
struct WaveInstance {
    platform::WaveBuffer* wi_Header;
    int32_t wi_Reserved;
    int32_t wi_Last; // the stop request was set while the buffer was filled
    platform::WaveOut* wi_WaveOut;
    uint8_t* wi_Data;
    PlayUnit* wi_Unit;
    int16_t wi_Release; // free instance and header when the device returns it
    int16_t wi_Index;
    int32_t wi_Queued; // handed to the device and not yet returned
};

struct PlayUnit {
    WaveInstance* pu_WaveInstances[kMaxPlayBuffers];
    platform::WaveBuffer* pu_WaveHeaders[kMaxPlayBuffers];
    uint8_t* pu_OutBlocks[kMaxPlayBuffers];
    int32_t pu_BufferBytes;
    int16_t* pu_TrackBuffers[kMaxPlayTracks];
    uint8_t* pu_ScratchBlock;
    int32_t pu_TrackBufferBytes[kMaxPlayTracks];
    uint8_t pu_TrackActive[kMaxPlayTracks];
    // A bounced mix-down sounded on the track in this block: it is added
    // without the mix shift it holds already.
    uint8_t pu_TrackFinishedMix[kMaxPlayTracks];
    int32_t pu_ScratchBytes;
    int16_t* pu_MixBlocks[2];
    int32_t pu_MixBytes;
    int32_t pu_BufferCount;
    int32_t pu_FramesPerBuffer;
    int32_t pu_BlockFrames;
    uint32_t pu_State;
    uint32_t pu_Bits;
    uint32_t pu_BytesPerSample;
    uint32_t pu_Channels;
    int32_t pu_Rate;
    int32_t pu_TrackCount;
    uint32_t pu_ProjectFlags;
    platform::WaveOut* pu_WaveOut;
    int32_t pu_DeviceId; // -1: no device (offline render)
    platform::MessageTarget* pu_CallbackWindow;
    ProjektInfo* pu_Project;
    int32_t pu_Queued;
    int32_t pu_FirstTrack;
    int32_t pu_EndTrack;
    int32_t pu_PlayPosition;
    int32_t pu_LoopStart;
    int32_t pu_LoopEnd;
    int32_t pu_BlockOffset;
    int32_t pu_CurrentBuffer;
    int32_t pu_DrawnCursor;
    int32_t pu_Cursor; // -1 when stopped
    uint32_t pu_SourceKind;
    platform::MmioFile* pu_RawFiles[2];
    int32_t pu_RawBytesLeft;
    int32_t pu_RawFileCount;
    // Ring output (ring_playback.h).
    int32_t pu_DsIndex;
    platform::AudioBackend* pu_DirectSound; // the device system the ring plays on
    int32_t pu_DsCapsFreeMemory;
    int32_t pu_DsCapsFreeBuffers;
    std::string pu_DsInfo;
    uint8_t pu_DsDriverGuid[16];
    int32_t pu_DsPrimaryDriver;
    char pu_DsDriverName[256];
    std::string pu_DsSpeakerText;
    platform::RingOutput* pu_DsBuffer;
    uint32_t pu_DsBufferBytes;
    int32_t pu_DsFrequency;
    platform::WaveFormat pu_DsFormat;
    uint32_t pu_DsWritePos;
    int32_t pu_DsMode;
    uint32_t pu_DsPlayCursor;
    uint32_t pu_DsLastPlayCursor;
    // Frames of the block just rendered that sound before a play of the
    // range once ends, -1 while the play goes on.
    int32_t pu_DsEndFrames;
    // Play-session recording (the bounce).
    platform::MmioFile* pu_SessionFile;
    platform::MmioChunk pu_SessionChunks[2];
    int64_t pu_FramesRendered;
    // Sizes the blocks were allocated with, for freeing them.
    int32_t pu_OutBlockAlloc;
    int32_t pu_TrackBufferAlloc[kMaxPlayTracks];
    // An offline render's further track buffers, which the next blocks'
    // tracks are rendered into while the mixing thread finishes a block;
    // null in a play.
    int16_t* pu_AheadBuffers[kAheadBlocks][kMaxPlayTracks];
    int32_t pu_AheadAlloc[kAheadBlocks][kMaxPlayTracks];
    int32_t pu_ScratchAlloc;
    int32_t pu_MixAlloc;
    int32_t pu_AllocatedBuffers;
    // Segments rendered into the current block (a loop wrap makes two).
    int32_t pu_BlockSegments;
    // The level meters' slot of the block being mixed, -1 when not metered.
    int32_t pu_PeakSlot;
};

// What the playback reaches outside the engine: the sound system, the main
// frame (buffer notices, the stop command), the clock of the play clock and
// the timer of the ring refill. The shell installs these at start; tests
// install headless ones. Installing also gives the data model the equaliser
// design for the tracks it reads.
struct PlaybackEnvironment {
    platform::AudioBackend* backend = nullptr;
    platform::MessageTarget* mainFrame = nullptr;
    platform::Clock* clock = nullptr;
    platform::Timer* outputTimer = nullptr;
};
void InstallPlaybackEnvironment(const PlaybackEnvironment& environment);
const PlaybackEnvironment& CurrentPlaybackEnvironment();
// Milliseconds of the installed clock.
int32_t PlayTimeMs();

// The timed event lists, the event reserve and the play clock fields of the
// program state; taken only around those, never while taking another lock.
std::mutex& PlayListLock();

PlayUnit* GetPlayUnitOf(ProjektInfo* projekt);

int32_t PlayDocument(ProjektInfo* projekt, int32_t status, int32_t wait);
void TogglePlayback(ProjektInfo* projekt, int32_t wait);
void StopPlayback();

int InitPlayUnit(PlayUnit* unit, ProjektInfo* projekt, int32_t device,
                 platform::MessageTarget* callbackWindow);
int InitPreviewPlayUnit(PlayUnit* unit, int32_t device, platform::MessageTarget* callbackWindow,
                        int32_t channels, int32_t bufferCount, int32_t framesPerBuffer,
                        int32_t rate, uint32_t sourceKind, ProjektInfo* projekt, int32_t bits,
                        platform::MmioFile** rawFiles, int32_t fileCount, int32_t bytes);
[[nodiscard]] int StartPreviewPlay(ProjektInfo* projekt, platform::MessageTarget* callbackWindow,
                                   uint32_t sourceKind, int32_t channels, int32_t bits,
                                   platform::MmioFile** rawFiles, int32_t fileCount, int32_t rate,
                                   int32_t bytes);
void StopPreviewPlay();
// The preview's raw data from a reader instead of a file (a CD track read as
// it plays): reader(buffer, bytes) gives the bytes it filled, fewer at the
// end. It is called on the thread that fills the output and dropped when
// the preview stops or another starts.
using RawBlockReader = std::function<int32_t(void* buffer, int32_t bytes)>;
[[nodiscard]] int StartPreviewReader(platform::MessageTarget* callbackWindow, int32_t channels,
                                     int32_t bits, int32_t rate, int32_t bytes,
                                     RawBlockReader reader);
// Holds the preview's output where it stands and lets it go on from there.
int PausePreviewPlay();
int ResumePreviewPlay();
[[nodiscard]] int OpenWaveOut(PlayUnit* unit);
int AllocPlayBuffers(PlayUnit* unit);
int PreloadPlayUnit(PlayUnit* unit);
[[nodiscard]] int StartPlay(PlayUnit* unit);
int32_t StartPlayBoth(int32_t count);
void StartLinkedMedia(PlayUnit* unit);
int SendOneBuffer(platform::WaveBuffer* header);
// The main frame's handler of the buffer-done notice.
void OnWaveOutDone(platform::WaveOut* device, platform::WaveBuffer* header);
// The main frame's 20 ms timer.
void PollPlayPosition(PlayUnit* unit);
void UpdatePlayCursor(PlayUnit* unit);
void ResetPlayUnit(PlayUnit* unit);
void HaltPlayUnit(ProjektInfo* projekt);
void ClosePlayUnit(PlayUnit* unit);
void CloseAllPlayUnits();
void CloseIdlePlayUnits();
int32_t GetPlayPosition(ProjektInfo* projekt);
int32_t GetClockPosition();
void FlushPlayPages(ProjektInfo* projekt);
void ShiftRawBlock16(int16_t* block, int32_t count);
void HalveRawBlock8(uint8_t* block, int32_t count);
// One block of a raw-file preview: silence, then one file read straight in
// or two files interleaved through the unit's mix blocks, levels adjusted;
// the end of the files or a short read sets the stop request.
void FillRawFileBlock(PlayUnit* unit, uint8_t* block, int32_t bytes);
// The main frame's stop command (kStopCommand): stops playback and, in ring
// mode, the output timer, and releases the ring device when the timer asked
// for it (Esc or Space).
void OnStopCommand();
