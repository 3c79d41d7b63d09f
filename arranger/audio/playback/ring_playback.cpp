/*
 * Plays one play unit through a looping device ring that a periodic timer keeps filled. A play is
 * opened, prefilled and started; after that the timer renders the free part of the ring through
 * RenderOutputBlock, which picks the source by pu_SourceKind and leaves the sound in
 * pu_OutBlocks[0]. Three values in gAppState, guarded by PlayListLock, tie this together: frames
 * rendered, frames played and the end position. Once the played frames pass the end, the timer
 * posts a stop command and leaves the stopping and deleting of the ring to others.
 */
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/audio/playback/stream_preview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/playback/engine_links.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/ring_output.h"
#include "platform/timer/periodic_timer.h"
#include "platform/ui/core/messages/message_target.h"
#include "platform/ui/core/messages/messages.h"

namespace {

// This is the timer's tick, not the refill rate: OutputTimerProc refills only after a quarter of
// the ring's play time.
constexpr uint32_t kRefillPeriodMs = 2;

// Held at 1 while a tick refills, so that a tick arriving meanwhile can't render into the same
// block.
std::atomic<int32_t> gRefillGuard{0};
std::atomic<int32_t> gLastRefillMs{0};
std::atomic<bool> gRefilledOnce{false};
std::atomic<bool> gReleaseRequested{false};
// Limits a play to one posted stop command however many ticks see the end; StartDirectSoundPlay
// clears it.
std::atomic<bool> gStopPosted{false};
std::atomic<int64_t> gSkippedRefills{0};

bool GuidIsZero(const uint8_t* guid) {
    return std::all_of(guid, guid + 16, [](uint8_t b) { return b == 0; });
}

// The device index a driver's identity names: 0 (the default device) for
// the all-zero identity, else the index kept in its first byte plus one.
int DeviceIndexOf(const uint8_t* guid) {
    return GuidIsZero(guid) ? 0 : guid[0] - 1;
}

// The ring holds 16-bit values whatever pu_Bits says, so a stereo frame is 4 bytes and a mono one
// 2.
int32_t FrameBytes(const PlayUnit* u) {
    return static_cast<int32_t>(u->pu_Channels) * 2;
}

void PostStop() {
    if (!gStopPosted.exchange(true)) {
        if (platform::MessageTarget* frame = CurrentPlaybackEnvironment().mainFrame) {
            frame->postMessage(platform::WM_COMMAND, kStopCommand, 0);
        }
    }
}

} // namespace

void ReportDirectSoundError(uint32_t code) {
    const char* text = "IDS_ERROR_DSCREATE";
    switch (code) {
    case 0x80004002:
        text = "IDS_ERROR_DS_NOINTERFACE";
        break;
    case 0x80004005:
        text = "IDS_ERROR_DS_GENERIC";
        break;
    case 0x80040110:
        text = "IDS_ERROR_DS_AGGREGATION";
        break;
    case 0x8007000E:
        text = "IDS_ERROR_DS_LOW_MEM";
        break;
    case 0x80070057:
        text = "IDS_ERROR_DS_INVALID_PARAM";
        break;
    case 0x8878000A:
        text = "IDS_ERROR_DS_ALLOC";
        break;
    case 0x8878001E:
        text = "IDS_ERROR_DS_NOCONTROL";
        break;
    case 0x88780032:
        text = "IDS_ERROR_DS_INVALID_CALL";
        break;
    case 0x88780046:
        text = "IDS_ERROR_DS_NO_PRIOLEVEL";
        break;
    case 0x88780078:
        text = "IDS_ERROR_DS_NODRIVER";
        break;
    case 0x88780096:
        text = "IDS_ERROR_DS_BUFFERLOST";
        break;
    default:
        break;
    }
    MessageBoxStr(text);
}

// Refused during a play. Buffer count and mode change only after a device was found, so a failure
// leaves the former mode in place, with the driver table already counted as empty.
int EnableDirectSoundOutput() {
    if (Playback().PlayingFlag.load()) {
        return 0;
    }
    Mixer().RingDriverCount = 0;
    platform::AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    const auto devices = backend != nullptr ? backend->devices(platform::AudioDirection::output)
                                            : std::vector<platform::AudioDeviceCaps>{};
    if (devices.empty()) {
        MessageBoxStr("IDS_ERROR_DS_DETERMING_DRIVER");
        return 0;
    }
    for (size_t i = 0; i < devices.size() && Mixer().RingDriverCount < kMaxRingDrivers; ++i) {
        RingDriver& d = Mixer().RingDriverTable[Mixer().RingDriverCount++];
        std::memset(d.guid, 0, sizeof d.guid);
        // The first device keeps the all-zero identity and so stays the default. The device at i =
        // 1 gets byte 2, which DeviceIndexOf turns back into 1.
        if (i > 0) {
            d.guid[0] = static_cast<uint8_t>(std::min<size_t>(i + 1, 255));
        }
        std::snprintf(d.description, sizeof d.description, "%s", devices[i].name.c_str());
    }
    PlayBufferNumber = 1;
    Playback().PlayUnits[0].pu_DsMode = 1;
    return 1;
}

int EnableWaveOutOutput() {
    if (Playback().PlayingFlag.load()) {
        return 0;
    }
    PlayBufferNumber = 4;
    Playback().PlayUnits[0].pu_DsMode = 0;
    return 1;
}

int InitDirectSoundUnit(PlayUnit* u) {
    u->pu_DsMode = 1;
    std::memset(u->pu_DsDriverGuid, 0, sizeof u->pu_DsDriverGuid);
    u->pu_DsPrimaryDriver = 1;
    u->pu_DsBufferBytes = static_cast<uint32_t>(u->pu_BufferBytes);
    PlayUnit* first = &Playback().PlayUnits[0];
    first->pu_DsIndex = 0;
    return OpenDirectSound(first, &Mixer().SelectedRingDriver);
}

int OpenDirectSound(PlayUnit* u, const RingDriver* driver) {
    u->pu_DsFormat = platform::MakePcmFormat(static_cast<uint32_t>(u->pu_Rate),
                                             static_cast<uint16_t>(u->pu_Channels), 16);
    // A unit that has both backend and ring counts as open, so a repeated call doesn't create a
    // second ring over the first.
    if (u->pu_DirectSound != nullptr && u->pu_DsBuffer != nullptr) {
        return 1;
    }
    std::memcpy(u->pu_DsDriverGuid, driver->guid, sizeof u->pu_DsDriverGuid);
    std::snprintf(u->pu_DsDriverName, sizeof u->pu_DsDriverName, "%s",
                  driver->description[0] != 0 ? driver->description : "primary sound-driver");
    u->pu_DsPrimaryDriver = GuidIsZero(u->pu_DsDriverGuid) ? 1 : 0;
    platform::AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    if (backend == nullptr) {
        ReportDirectSoundError(0x88780078);
        return 0;
    }
    int refused = backend->supports(platform::AudioDirection::output,
                                    DeviceIndexOf(u->pu_DsDriverGuid), u->pu_DsFormat);
    // A named device that refuses the format gives way to the default one: with its identity
    // zeroed, CreateSecondaryBuffer opens index 0.
    if (refused != platform::kAudioOk && !u->pu_DsPrimaryDriver) {
        refused = backend->supports(platform::AudioDirection::output, 0, u->pu_DsFormat);
        if (refused == platform::kAudioOk) {
            std::memset(u->pu_DsDriverGuid, 0, sizeof u->pu_DsDriverGuid);
        }
    }
    if (refused != platform::kAudioOk) {
        ReportDirectSoundError(refused == platform::kAudioErrNoDriver ? 0x88780078 : 0x80004005);
        return 0;
    }
    // The backend is borrowed from the playback environment, whereas the ring made below is owned
    // by the unit.
    u->pu_DirectSound = backend;
    u->pu_DsCapsFreeMemory = 0;
    u->pu_DsCapsFreeBuffers = 0;
    char info[96];
    std::snprintf(info, sizeof info, "free HW-memory: %d KB, free HW-buffer: %d KB",
                  (u->pu_DsCapsFreeMemory + 512) / 1024, u->pu_DsCapsFreeBuffers);
    u->pu_DsInfo = info;
    u->pu_DsSpeakerText = u->pu_Channels == 1 ? "Audioausgabe ist Mono" : "Audioausgabe ist Stereo";
    return CreateSecondaryBuffer(u);
}

int CreateSecondaryBuffer(PlayUnit* u) {
    auto* ring = new platform::RingOutput(*u->pu_DirectSound);
    if (ring->open(DeviceIndexOf(u->pu_DsDriverGuid), u->pu_DsFormat, u->pu_DsBufferBytes) !=
        platform::kAudioOk) {
        delete ring;
        return 0;
    }
    u->pu_DsBuffer = ring;
    u->pu_DsFrequency = static_cast<int32_t>(ring->frequency());
    return 1;
}

// The timer goes first because its refills write through pu_DsBuffer. The cleared pointers let
// OpenDirectSound open anew and a second call find nothing to delete.
void ReleaseDirectSound(PlayUnit* u) {
    StopOutputTimer();
    if (u->pu_DsBuffer != nullptr) {
        u->pu_DsBuffer->stop();
        delete u->pu_DsBuffer;
        u->pu_DsBuffer = nullptr;
    }
    u->pu_DirectSound = nullptr;
}

// Puts the first block into the ring ahead of StartDirectSoundPlay, so the device has sound before
// the first timer tick.
int PrefillDirectSound(PlayUnit* u) {
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        gAppState->as_PlayedFrames = 0;
    }
    platform::RingOutput* ring = u->pu_DsBuffer;
    if (ring == nullptr) {
        return 0;
    }
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0;
    uint32_t b2 = 0;
    if (ring->lock(0, ring->bufferBytes(), &r1, &b1, &r2, &b2) != platform::kAudioOk) {
        return 0;
    }
    // Raw files and streams are rendered here. For the other kinds pu_OutBlocks[0] must already
    // hold the first block, which is copied as it stands.
    if (u->pu_SourceKind == SRC_RAW_FILES || u->pu_SourceKind == SRC_STREAM) {
        RenderOutputBlock(r1, u, u->pu_BufferBytes, 1);
    }
    const uint32_t n = std::min(static_cast<uint32_t>(u->pu_BufferBytes), b1);
    std::memcpy(r1, u->pu_OutBlocks[0], n);
    ring->unlock(r1, b1, r2, b2);
    u->pu_DsWritePos = 0;
    return 1;
}

int StartDirectSoundPlay(PlayUnit* u) {
    platform::RingOutput* ring = u->pu_DsBuffer;
    if (ring == nullptr) {
        return 0;
    }
    const int error = ring->play();
    if (error != platform::kAudioOk) {
        ReportDirectSoundError(0x80004005);
        return 0;
    }
    // These are reset before the timer starts because its ticks read them. With gRefilledOnce
    // false the first tick tries to refill at once, and the zero cursor makes the clock count from
    // the ring's start.
    u->pu_DsLastPlayCursor = 0;
    gStopPosted.store(false);
    gReleaseRequested.store(false);
    gRefilledOnce.store(false);
    return StartOutputTimer();
}

int StopDirectSoundPlay(PlayUnit* u) {
    StopOutputTimer();
    if (u->pu_DsBuffer != nullptr && u->pu_DsBuffer->stop() != platform::kAudioOk) {
        ReportDirectSoundError(0x80004005);
        return 0;
    }
    return 1;
}

int StartOutputTimer() {
    platform::Timer* timer = CurrentPlaybackEnvironment().outputTimer;
    const platform::TimerCaps caps = platform::GetTimerCaps();
    // The period is at least 1 ms and capped at maxPeriodMs. A device minimum of 0 or 1 gives 1
    // and passes; a minimum of 5 gives 5, coarser than the 2 ms tick, and is refused.
    const uint32_t resolution = std::max(caps.minPeriodMs, 1u) < caps.maxPeriodMs
                                    ? std::max(caps.minPeriodMs, 1u)
                                    : caps.maxPeriodMs;
    if (timer == nullptr || resolution > kRefillPeriodMs) {
        CurrentServices().SetOutputTimerError(timer == nullptr ? "No Timer 1" : "No Timer 2");
        return 0;
    }
    if (!timer->isRunning() && !timer->start(kRefillPeriodMs, OutputTimerProc)) {
        CurrentServices().SetOutputTimerError("No Timer 3");
        return 0;
    }
    return 1;
}

void StopOutputTimer() {
    if (platform::Timer* timer = CurrentPlaybackEnvironment().outputTimer) {
        timer->stop();
    }
}

// Turns the movement of the play cursor into played frames and clock time. It measures from the
// cursor seen last, so it has to run at least once per pass of the ring; a whole extra pass would
// go uncounted.
void UpdateDirectSoundClock(PlayUnit* u) {
    platform::RingOutput* ring = u->pu_DsBuffer;
    if (ring == nullptr || !ring->isPlaying()) {
        return;
    }
    uint32_t play = 0;
    uint32_t write = 0;
    ring->getCurrentPosition(&play, &write);
    int64_t d = static_cast<int64_t>(play) - u->pu_DsLastPlayCursor;
    // A negative distance means the cursor wrapped. In a ring of 32768 bytes, 30000 to 2000 gives
    // -28000, and adding 32768 makes 4768 bytes, or 1192 stereo frames.
    if (d < 0) {
        d += ring->bufferBytes();
    }
    u->pu_DsLastPlayCursor = play;
    u->pu_DsPlayCursor = play;
    const int32_t now = PlayTimeMs();
    std::lock_guard<std::mutex> lock(PlayListLock());
    AppState* as = gAppState;
    as->as_ClockRate = u->pu_Rate;
    as->as_PlayedFrames += d / FrameBytes(u);
    as->as_ClockMs =
        u->pu_Rate > 0 ? static_cast<int32_t>(as->as_PlayedFrames * 1000 / u->pu_Rate) : 0;
    as->as_ClockTime = now;
    as->as_LastDevicePos = as->as_PlayedFrames;
    as->as_LastDeviceTime = now;
}

namespace {

// A block of the arrangement's mix: mixed, its frames added to the render
// clock, through the master chain, into the play session and the levels.
void RenderMixBlock(PlayUnit* u, int16_t* block, int32_t bytes, int32_t f) {
    ProjektInfo* p = u->pu_Project;
    int64_t clock = 0;
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        clock = gAppState->as_RenderClock;
    }
    const bool stoppedBefore = Playback().StopRequest.load() != 0;
    if (stoppedBefore) {
        std::memset(block, 0, static_cast<size_t>(bytes));
    } else if (!UpdatePlayBounds(u)) {
        Playback().StopRequest.store(1);
    } else {
        const int32_t from = u->pu_PlayPosition;
        // A stop request found after a successful mix is taken as the range ending in this block.
        // If the position moved from 1000 to 1300 in 512 stereo frames, pu_DsEndFrames becomes 300
        // and the play session gets 1200 bytes instead of 2048.
        if (!MixOneBuffer(u, 1, 0)) {
            Playback().StopRequest.store(1);
        } else if (Playback().StopRequest.load()) {
            // The range played once ends inside this block: what follows
            // its last frame is silence that no one is to hear as sound.
            u->pu_DsEndFrames = std::min(std::abs(u->pu_PlayPosition - from), f);
        }
    }
    {
        // The block advances the render clock by its frames, whatever
        // the position events stamped on the way.
        std::lock_guard<std::mutex> lock(PlayListLock());
        gAppState->as_RenderClock = clock + f;
        if (p != nullptr && p->pi_Rate > 0) {
            gAppState->as_RenderMs = static_cast<int32_t>((clock + f) * 1000 / p->pi_Rate);
        }
    }
    ProcessMasterChain(nullptr, block, f, static_cast<int32_t>(u->pu_Channels));
    // The take ends where the sound does, as the ring's end mark.
    if (!stoppedBefore)
        WritePlaySessionBlock(u, block,
                              u->pu_DsEndFrames >= 0 ? u->pu_DsEndFrames * FrameBytes(u) : bytes);
    if (p != nullptr) {
        // The levels read the block as value pairs: frames of a stereo
        // block, two samples of a mono one.
        p->pi_Mixer.mb_PeaksL[0] = 0;
        p->pi_Mixer.mb_PeaksR[0] = 0;
        QueueTrackLevels(u, block, 0, bytes / 4, &p->pi_Mixer.mb_PeaksL[0],
                         &p->pi_Mixer.mb_PeaksR[0], -1, 0, 2);
    }
    u->pu_FramesRendered += f;
}

// A block of the raw files, widened to the ring's 16 bits; 0 past their end.
int RenderRawFilesBlock(PlayUnit* u, int16_t* block, int32_t bytes) {
    // Past the end of the files the ring gets silence, not the last
    // block once more.
    if (Playback().StopRequest.load()) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        return 0;
    }
    if (u->pu_Bits == 8) {
        // The ring plays 16 bits: the files' values are read into the
        // upper half of the block and widened from its start.
        uint8_t* narrow = u->pu_OutBlocks[0] + bytes / 2;
        FillRawFileBlock(u, narrow, bytes / 2);
        // Going upwards is what makes widening in place work: value i is read at byte bytes / 2 +
        // i, and its two output bytes never reach past that. With 8 bytes, value 3 is read from
        // byte 7 before bytes 6 and 7 are written.
        for (int32_t i = 0; i < bytes / 2; ++i) {
            // The middle value 128 becomes 0, while 0 becomes -32768 and 255 becomes 32512.
            block[i] = static_cast<int16_t>((narrow[i] - 128) * 256);
        }
    } else {
        FillRawFileBlock(u, u->pu_OutBlocks[0], bytes);
    }
    return 1;
}

} // namespace

// The sound goes to pu_OutBlocks[0], not to the region passed in, which is ignored; the caller has
// to copy it before the next call overwrites it. Raw files and streams return 0 once they have
// ended, with a silent block.
int RenderOutputBlock(void*, PlayUnit* u, int32_t bytes, int32_t) {
    // Frames of the ring, which is 16 bits whatever the source.
    const int32_t f = bytes / FrameBytes(u);
    // During the call pu_BufferBytes holds the size of this piece, which may differ from the full
    // buffer. PrefillDirectSound reads the field again right afterwards, so it must be restored.
    const int32_t savedBytes = u->pu_BufferBytes;
    u->pu_BufferBytes = bytes;
    if (u->pu_SourceKind != SRC_RAW_FILES) {
        u->pu_FramesPerBuffer = f;
    }
    auto* block = reinterpret_cast<int16_t*>(u->pu_OutBlocks[0]);
    int result = 1;
    // -1 means that no end lies in this block. Only RenderMixBlock replaces it, and
    // RefillDirectSound turns the count into the ring's end mark.
    u->pu_DsEndFrames = -1;
    switch (u->pu_SourceKind) {
    case SRC_MIX:
        RenderMixBlock(u, block, bytes, f);
        break;
    case SRC_RAW_FILES:
        result = RenderRawFilesBlock(u, block, bytes);
        break;
    case SRC_STREAM:
        // Past the end of the stream the ring gets silence.
        if (Playback().StopRequest.load()) {
            std::memset(block, 0, static_cast<size_t>(bytes));
            result = 0;
        } else {
            result = RefillStreamPreview(u, u->pu_OutBlocks[0], bytes);
        }
        break;
    case SRC_GATER:
        UpdatePlayBounds(u);
        CurrentServices().ProcessGaterPreviewBlock(u);
        break;
    case SRC_PLUGINS:
        UpdatePlayBounds(u);
        CurrentServices().ApplyPlugInsToBlock(u);
        break;
    case SRC_SPECTRAL:
    case SRC_VOCODER:
        UpdatePlayBounds(u);
        CurrentServices().ProcessSpectralPreviewBlock(u);
        break;
    default:
        break;
    }
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        // Only the first block rendered under a stop request sets the end, so later silent blocks
        // can't push it back. For a preview with the clock at 4096 and a block of 512 frames it is
        // 4608, the clock's value after this block.
        if (Playback().StopRequest.load() && gAppState->as_EndPosition == -1) {
            gAppState->as_EndPosition = gAppState->as_RenderClock + f;
        }
        // The render clock counts every frame the ring gets, or the end of a
        // preview would lie in its first block and cut off all behind it; the
        // mixer moved the clock itself.
        if (u->pu_SourceKind != SRC_MIX) {
            gAppState->as_RenderClock += f;
        }
    }
    u->pu_BufferBytes = savedBytes;
    return result;
}

void RefillDirectSound(PlayUnit* u) {
    UpdateDirectSoundClock(u);
    platform::RingOutput* ring = u->pu_DsBuffer;
    if (ring == nullptr || u->pu_State != PU_PLAYING || !ring->isPlaying()) {
        return;
    }
    uint32_t play = 0;
    uint32_t write = 0;
    ring->getCurrentPosition(&play, &write);
    const uint32_t size = ring->bufferBytes();
    uint32_t w = u->pu_DsWritePos;
    if (w >= size) {
        w = 0;
    }
    // Whole 4-byte pieces: whole frames in mono and in stereo.
    const uint32_t n = platform::RingFreeBytes(w, play, size) / 4 * 4;
    if (n > 0) {
        void* r1 = nullptr;
        void* r2 = nullptr;
        uint32_t b1 = 0;
        uint32_t b2 = 0;
        // This lock only learns how the free bytes split at the ring's end and is released before
        // rendering. With w at 7000, a ring of 8192 and 2000 bytes free, b1 is 1192, b2 is 808 and
        // the write position ends at 808.
        if (ring->lock(w, n, &r1, &b1, &r2, &b2) != platform::kAudioOk) {
            return;
        }
        ring->unlock(r1, b1, r2, b2);
        // One piece must be copied before the next is rendered, as both pass through
        // pu_OutBlocks[0]. The end mark is an offset in the ring: a stereo piece at 1192 that ends
        // after 300 frames gives 2392.
        const auto fill = [&](uint32_t offset, uint32_t bytes) {
            RenderOutputBlock(nullptr, u, static_cast<int32_t>(bytes), 1);
            void* a = nullptr;
            void* b = nullptr;
            uint32_t ba = 0;
            uint32_t bb = 0;
            if (ring->lock(offset, bytes, &a, &ba, &b, &bb) == platform::kAudioOk) {
                std::memcpy(a, u->pu_OutBlocks[0], std::min(ba, bytes));
                ring->unlock(a, ba, b, bb);
            }
            if (u->pu_DsEndFrames >= 0)
                ring->endAt(offset + static_cast<uint32_t>(u->pu_DsEndFrames) * FrameBytes(u));
        };
        if (b1 > 0) {
            fill(w, b1);
        }
        if (r2 != nullptr && b2 > 0) {
            fill(0, b2);
        }
        w += n;
        if (w >= size) {
            w -= size;
        }
        u->pu_DsWritePos = w;
    }
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        // The end is compared with the frames played, not rendered, so that sound still waiting in
        // the ring is heard before the stop. An end of -1 means none is set.
        ended = gAppState->as_EndPosition != -1 &&
                gAppState->as_PlayedFrames > gAppState->as_EndPosition;
    }
    if (ended) {
        Playback().PlayState.store(0);
        PostStop();
    }
}

void OutputTimerProc() {
    if (!(OptionFlags2 & OPT2_RING_OUTPUT) || !Playback().PlayingFlag.load()) {
        return;
    }
    PlayUnit* u = &Playback().PlayUnits[0];
    if (gRefillGuard.exchange(1) == 0) {
        const int32_t rate = u->pu_Rate > 0 ? u->pu_Rate : 44100;
        // A stereo ring of 32768 bytes holds 8192 frames; a quarter is 2048, or 46 ms at 44100.
        // The rest of the ring is the reserve for ticks that can't refill.
        const int64_t quarterFrames =
            u->pu_DsBuffer != nullptr ? u->pu_DsBuffer->bufferBytes() / FrameBytes(u) / 4 : 0;
        const auto quarterMs = static_cast<int32_t>(quarterFrames * 1000 / rate);
        const int32_t now = PlayTimeMs();
        if (!gRefilledOnce.load() || now - gLastRefillMs.load() > quarterMs) {
            std::unique_lock<std::mutex> engine = TryEngineLock();
            std::unique_lock<std::recursive_mutex> files(SampleFileLock(), std::defer_lock);
            // The tick tries both locks and waits for neither. On a miss gLastRefillMs keeps its
            // value, so the refill stays due and the next tick tries again.
            if (engine.owns_lock() && files.try_lock()) {
                RefillDirectSound(u);
                gLastRefillMs.store(now);
                gRefilledOnce.store(true);
            } else {
                // Counts a miss on either lock, the sample file lock included.
                gSkippedRefills.fetch_add(1);
            }
        }
        gRefillGuard.store(0);
    }
    Services& services = CurrentServices();
    if (services.IsKeyDown(kKeyEscape)) {
        Playback().StopRequest.store(1);
        Playback().PlayState.store(0);
        gReleaseRequested.store(true);
        PostStop();
    } else if (services.IsKeyDown(kKeySpace) && services.IsAppInForeground() &&
               !Playback().SynthEditorActive.load()) {
        // The latch is set by a tick that finds no stop key in effect. While it is not yet 1, a
        // Space still held down from before does not stop the play.
        if (Playback().SpaceLatch.load() == 1) {
            int32_t started = 1;
            Playback().PlayState.compare_exchange_strong(started, 2);
            Playback().StopRequest.store(1);
            gReleaseRequested.store(true);
            PostStop();
        }
    } else {
        Playback().SpaceLatch.store(1);
    }
}

// Reading also clears the request, so it is handed out once.
bool TakeRingReleaseRequest() {
    return gReleaseRequested.exchange(false);
}

int64_t SkippedRingRefills() {
    return gSkippedRefills.load();
}
