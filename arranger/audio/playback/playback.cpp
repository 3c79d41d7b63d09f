/*
 * Carries playback from opening a unit to closing it: InitPlayUnit or InitPreviewPlayUnit sets it
 * up, PreloadPlayUnit fills its buffers, StartPlay lets them sound, and OnWaveOutDone refills each
 * header the device hands back until the play halts. Output goes either to a wave-out device,
 * whose returned headers drive the refill loop, or to a ring, and RingMode picks the path. The
 * first unit serves arrangements and previews alike, so each start closes all units before it sets
 * one up. Control passes through the atomics of Playback(), above all StopRequest and PlayingFlag,
 * while the clock fields of gAppState are shared under PlayListLock.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/playback/engine_links.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/mix_pool/mix_pool.h"
#include "platform/audio/ring_output.h"
#include "platform/audio/wave_out.h"
#include "platform/timer/clock.h"

// The local static is built on first use, so the lock exists even for a caller that runs during
// static initialisation. It guards the clock fields of gAppState and the taking and recycling of
// play events. It is not recursive: code that holds it must not call GetClockPosition, which takes
// it again.
std::mutex& PlayListLock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr char kSource[] = "PLAY";
constexpr uint32_t kPreloadText = 1953;
constexpr uint32_t kFormatRefused = 1807;
constexpr uint32_t kOpenFailed = 1939;
constexpr uint32_t kCloseFailed = 1938;
constexpr uint32_t kPrepareFailed = 1811;
constexpr uint32_t kWriteFailed = 1967;

PlaybackEnvironment gEnvironment;

// Where each (track, view) rectangle shows the play line, -1 for none.
int32_t gDrawnCursor[kMaxPlayTracks][kMaxViews];

bool RingMode(const PlayUnit* u) {
    return u->pu_DsMode != 0;
}

// The resource text is itself the printf format, so it may hold at most two %s, filled in the
// order a, b. A longer result is cut to the buffer.
void ShowFormatted(uint32_t id, const char* a, const char* b) {
    char text[kResStringBufferSize];
    std::snprintf(text, sizeof text, LoadResString(id), a, b);
    MessageBoxStr(text);
}

// Allocates kPlayBlockSlack bytes more than the payload and zeroes them all, so a 16-bit block
// starts as silence. *allocated receives the full size including the slack, and is left alone when
// the allocation fails.
void* AllocBlock(int32_t payload, int32_t* allocated) {
    const int32_t bytes = payload + kPlayBlockSlack;
    void* block = MyGlobalAllocMemPtr(bytes, MemAudioBuffer);
    if (block != nullptr) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        *allocated = bytes;
    }
    return block;
}

// Takes the size AllocBlock reported, not the payload size. Null is accepted, so units that were
// only partly set up can be freed with the same code.
void FreeBlock(void* block, int32_t bytes) {
    if (block != nullptr) {
        MyGlobalFreeMemPtr(block, bytes, MemAudioBuffer);
    }
}

void FreeInstance(WaveInstance* instance) {
    platform::WaveBuffer* header = instance->wi_Header;
    if (header != nullptr) {
        // The header was built with placement new in AllocPlayBuffers, so its destructor has to be
        // called by hand before the raw memory goes back.
        header->~WaveBuffer();
        MyGlobalFreeMemPtr(header, sizeof(platform::WaveBuffer), MemWaveHeader);
    }
    MyGlobalFreeMemPtr(instance, sizeof(WaveInstance), MemWaveHeader);
}

// Frees the instances the device does not hold now and marks the others to
// be freed when it returns them; either way the unit forgets them.
void ReleaseInstances(PlayUnit* u) {
    for (int i = 0; i < kMaxPlayBuffers; ++i) {
        WaveInstance* instance = u->pu_WaveInstances[i];
        if (instance != nullptr) {
            if (instance->wi_Queued) {
                // The device still refers to this header. OnWaveOutDone finds the mark when the
                // header comes back and frees the pair then; freeing it here would leave the
                // device with a dangling header.
                instance->wi_Release = 1;
            } else {
                FreeInstance(instance);
            }
        }
        u->pu_WaveInstances[i] = nullptr;
        u->pu_WaveHeaders[i] = nullptr;
    }
}

// Nulls each pointer as it frees it, so a second close finds nothing to free. The render ahead is
// dropped first because its buffers are among those released here. Blocks of one kind share one
// recorded size, except the track and ahead buffers, which differ by channel count.
void FreeUnitBlocks(PlayUnit* u) {
    DropAheadRender(u);
    for (uint8_t*& block : u->pu_OutBlocks) {
        FreeBlock(block, u->pu_OutBlockAlloc);
        block = nullptr;
    }
    for (int i = 0; i < kMaxPlayTracks; ++i) {
        FreeBlock(u->pu_TrackBuffers[i], u->pu_TrackBufferAlloc[i]);
        u->pu_TrackBuffers[i] = nullptr;
        u->pu_TrackBufferBytes[i] = 0;
        for (int k = 0; k < kAheadBlocks; ++k) {
            FreeBlock(u->pu_AheadBuffers[k][i], u->pu_AheadAlloc[k][i]);
            u->pu_AheadBuffers[k][i] = nullptr;
        }
    }
    for (int16_t*& block : u->pu_MixBlocks) {
        FreeBlock(block, u->pu_MixAlloc);
        block = nullptr;
    }
    FreeBlock(u->pu_ScratchBlock, u->pu_ScratchAlloc);
    u->pu_ScratchBlock = nullptr;
    // Mirrors InitPlayUnit, which allocates the aux buses for the first unit alone. Closing
    // another unit must leave them in place.
    if (u == &Playback().PlayUnits[0]) {
        FreeAuxBuses();
    }
}

// The number of bits raw previews are shifted down by, from 0 to 2. Without an arrangement it is 0
// and raw samples keep their level; 2 plays them at a quarter.
int32_t FirstArrangementShift() {
    const ProjektInfo* first = Arrangements().front();
    return first == nullptr ? 0 : std::clamp(first->pi_FormatCode, 0, 2);
}

// An arrangement follows the first group of its mixer row, where anything but 1 means stereo and a
// missing row means stereo too. Other projects are stereo when they have several tracks or carry
// the stereo flag.
int32_t ChannelsOf(ProjektInfo* p) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        const int32_t c = p->pi_MixerRow != nullptr ? p->pi_MixerRow->mc_Groups[0].mg_Channels : 2;
        return c == 1 ? 1 : 2;
    }
    // The conditional binds last, so this reads as (several tracks or stereo flag) ? 2 : 1.
    return p->pi_TrackCount > 1 || (p->pi_Flags & SI_STEREO) ? 2 : 1;
}

// The block length in frames. Arrangements and projects with samples on disk have separate lengths
// for ring and wave-out output; anything else uses PlayBufferLength in both modes.
int32_t FramesFor(PlayUnit* u, ProjektInfo* p) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        return RingMode(u) ? StudioBufferDirectSound : StudioBuffer;
    }
    if (ProjektUsesHdSamples(p)) {
        return RingMode(u) ? TestBuffer2 : TestBuffer1;
    }
    return PlayBufferLength;
}

} // namespace

namespace {

std::mutex gPreviewReaderLock;
RawBlockReader gPreviewReader;

// Returns the number of bytes delivered, which the caller compares with want. For the first unit
// an installed reader takes precedence over the file, so a reader left from an earlier preview
// would hide the files of the next one.
int32_t ReadRawData(PlayUnit* u, uint8_t* block, int32_t want) {
    if (u == &Playback().PlayUnits[0]) {
        // The lock is held through the whole read, so DropPreviewReader waits for a read in
        // progress and the reader is not called once it has returned. A reader must therefore not
        // stop the preview itself, as that would wait for this same lock.
        std::lock_guard<std::mutex> lock(gPreviewReaderLock);
        if (gPreviewReader)
            return gPreviewReader(block, want);
    }
    return ReadMmioFileQuiet(u->pu_RawFiles[0], block, want);
}

void DropPreviewReader() {
    std::lock_guard<std::mutex> lock(gPreviewReaderLock);
    gPreviewReader = nullptr;
}

} // namespace

void FillRawFileBlock(PlayUnit* u, uint8_t* block, int32_t bytes) {
    // The block starts as silence, which is 0x80 for unsigned 8-bit data and 0 for 16-bit, so
    // whatever the source does not cover stays quiet. With a 1000-byte block and 300 bytes left,
    // 300 are read, 700 stay silent, and the stop is requested below.
    std::memset(block, u->pu_Bits == 8 ? 0x80 : 0, static_cast<size_t>(bytes));
    if (u->pu_RawFileCount == 1) {
        const int32_t want = std::min(bytes, u->pu_RawBytesLeft);
        // A short read requests a stop, but the block is still scaled and counted as if it were
        // full, so the remaining count keeps going down.
        if (ReadRawData(u, block, want) != want) {
            Playback().StopRequest.store(1);
        }
        if (u->pu_Bits == 8) {
            HalveRawBlock8(block, want);
        } else {
            ShiftRawBlock16(reinterpret_cast<int16_t*>(block), want / 2);
        }
        u->pu_RawBytesLeft -= want;
    } else if (u->pu_RawFileCount == 2) {
        // With two files pu_RawBytesLeft counts the bytes of one file. A 1000-byte block takes up
        // to 500 bytes from each side, and together they make 500 16-bit samples, which is why
        // want also serves as the sample count for the shift. The first two mix blocks hold the
        // separate sides.
        const int32_t want = std::min(bytes / 2, u->pu_RawBytesLeft);
        auto* left = reinterpret_cast<uint8_t*>(u->pu_MixBlocks[0]);
        auto* right = reinterpret_cast<uint8_t*>(u->pu_MixBlocks[1]);
        if (left == nullptr || right == nullptr ||
            ReadMmioFileQuiet(u->pu_RawFiles[0], left, want) != want ||
            ReadMmioFileQuiet(u->pu_RawFiles[1], right, want) != want) {
            Playback().StopRequest.store(1);
        } else {
            InterleaveStereo16(reinterpret_cast<int16_t*>(left), reinterpret_cast<int16_t*>(right),
                               reinterpret_cast<int16_t*>(block), want);
            ShiftRawBlock16(reinterpret_cast<int16_t*>(block), want);
        }
        u->pu_RawBytesLeft -= want;
    }
    // Requesting the stop does not silence this block: SendOneBuffer sees the request after the
    // fill, marks the block as the last one and still queues it.
    if (u->pu_RawBytesLeft <= 0) {
        u->pu_RawBytesLeft = 0;
        Playback().StopRequest.store(1);
    }
}

// Keeps a copy of the environment and hooks the equaliser loader in. It has to run before a
// wave-out device is opened, because OpenWaveOut reports a missing driver while the backend is
// null.
void InstallPlaybackEnvironment(const PlaybackEnvironment& environment) {
    gEnvironment = environment;
    TrackEqualizerLoader = LoadEqualizerStages;
}

const PlaybackEnvironment& CurrentPlaybackEnvironment() {
    return gEnvironment;
}

// The environment's clock takes precedence over the system clock. as_ClockTime and as_StartTime
// are read from here, so compare them only with values from this function.
int32_t PlayTimeMs() {
    platform::Clock* clock =
        gEnvironment.clock != nullptr ? gEnvironment.clock : &platform::SystemClock();
    return static_cast<int32_t>(clock->nowMs());
}

// The first unit stands for whatever project is passed; the project is tested for null but not
// looked up.
PlayUnit* GetPlayUnitOf(ProjektInfo* projekt) {
    return projekt != nullptr ? &Playback().PlayUnits[0] : nullptr;
}

int32_t GetPlayPosition(ProjektInfo* projekt) {
    return projekt != nullptr ? Playback().PlayUnits[0].pu_Cursor : 0;
}

// Extrapolates from the last known device time: milliseconds passed since as_ClockTime are added
// to as_ClockMs and turned into frames. With as_ClockMs 2000, 50 ms passed and a rate of 44100,
// the result is 2050 * 44100 / 1000 = 90405. The product needs 64 bits, since at that rate it
// outgrows 32 after about 48 seconds.
int32_t GetClockPosition() {
    std::lock_guard<std::mutex> lock(PlayListLock());
    const int64_t ms =
        static_cast<int64_t>(PlayTimeMs()) - gAppState->as_ClockTime + gAppState->as_ClockMs;
    return static_cast<int32_t>(ms * gAppState->as_ClockRate / 1000);
}

void FlushPlayPages(ProjektInfo* p) {
    // A page that cannot be written has been reported and stays changed in
    // memory, where playback reads it.
    if (p->pi_Kind != KIND_ARRANGEMENT) {
        (void)WriteAllPagesForPI(p);
        return;
    }
    // An arrangement reaches its samples through its objects, so a sample used by several objects
    // is visited once for each. Objects without a sample, and samples without MEM_DISK, are passed
    // over.
    for (auto [track, e] : Objects(p)) {
        SampleInfo* s = e->ple_Sample;
        if (s != nullptr && (s->si_Flags & MEM_DISK)) {
            (void)WriteAllPagesForSI(s);
        }
    }
}

// The count is in 16-bit samples, not in bytes or frames. The shift keeps the sign: with a shift
// of 2, 1000 becomes 250 and -1000 becomes -250.
void ShiftRawBlock16(int16_t* block, int32_t count) {
    const int32_t shift = FirstArrangementShift();
    for (int32_t i = 0; i < count; ++i) {
        block[i] = static_cast<int16_t>(block[i] >> shift);
    }
}

void HalveRawBlock8(uint8_t* block, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Unsigned 8-bit audio swings around 128, so the distance from 128 is halved, not the
        // byte. 200 becomes 164, 0 becomes 64, and silence at 128 stays put.
        block[i] = static_cast<uint8_t>((block[i] - 128) / 2 + 128);
    }
}

// Asks the device about the format before opening it, so a refused format gets its own message.
// The new device is stored in pu_WaveOut only on success. Callers check that pu_WaveOut is null
// first, because storing here would lose a device already open.
int OpenWaveOut(PlayUnit* u) {
    platform::AudioBackend* backend = gEnvironment.backend;
    const platform::WaveFormat format = platform::MakePcmFormat(
        static_cast<uint32_t>(u->pu_Rate), static_cast<uint16_t>(u->pu_Channels),
        static_cast<uint16_t>(u->pu_Bits));
    std::string name = "?";
    if (backend != nullptr) {
        const auto devices = platform::WaveOut::Devices(*backend);
        // An id outside the list does not fail here. The name stays "?" for the messages, and the
        // query below decides whether the device can be used.
        if (u->pu_DeviceId >= 0 && u->pu_DeviceId < static_cast<int32_t>(devices.size())) {
            name = devices[static_cast<size_t>(u->pu_DeviceId)].name;
        }
    }
    if (backend == nullptr) {
        ShowFormatted(kOpenFailed, name.c_str(),
                      platform::AudioErrorText(platform::kAudioErrNoDriver).c_str());
        return 0;
    }
    const int refused = platform::WaveOut::QueryFormat(*backend, u->pu_DeviceId, format);
    if (refused != platform::kAudioOk) {
        ShowFormatted(kFormatRefused, name.c_str(), platform::AudioErrorText(refused).c_str());
        return 0;
    }
    auto* device = new platform::WaveOut(*backend);
    const int error = device->open(u->pu_DeviceId, format, u->pu_CallbackWindow);
    if (error != platform::kAudioOk) {
        delete device;
        ShowFormatted(kOpenFailed, name.c_str(), platform::AudioErrorText(error).c_str());
        return 0;
    }
    u->pu_WaveOut = device;
    return 1;
}

namespace {

// A unit whose opening failed part way is closed again: 0, the opening's
// answer.
int CloseFailedUnit(PlayUnit* u) {
    ClosePlayUnit(u);
    return 0;
}

// The unit's track buffers for `frames` frames, and the scratch size the
// widest of them needs.
bool AllocTrackBuffers(PlayUnit* u, ProjektInfo* p, int32_t frames) {
    u->pu_ScratchBytes = 0;
    for (auto [t, i] : Indexed(Tracks(p))) {
        // InitPlayUnit caps pu_EndTrack at kMaxPlayTracks, so this break also keeps i inside the
        // fixed buffer arrays.
        if (i >= u->pu_EndTrack) {
            break;
        }
        // Samples are 16-bit, so a stereo frame takes 4 bytes and a mono frame 2: 1024 stereo
        // frames need 4096 bytes.
        u->pu_TrackBufferBytes[i] = frames * (t->si_Channels == 2 ? 4 : 2);
        u->pu_ScratchBytes = std::max(u->pu_ScratchBytes, u->pu_TrackBufferBytes[i]);
        u->pu_TrackBuffers[i] = static_cast<int16_t*>(
            AllocBlock(u->pu_TrackBufferBytes[i], &u->pu_TrackBufferAlloc[i]));
        // The buffers made so far stay in the unit; InitPlayUnit answers false with
        // CloseFailedUnit, which frees them.
        if (u->pu_TrackBuffers[i] == nullptr) {
            return false;
        }
        // Without its further buffers a track is rendered in its own turn.
        for (int k = 0; k < kAheadBlocks; ++k) {
            // A unit on a device gets none of these. A failed allocation is not reported, because
            // null is an accepted value here.
            u->pu_AheadBuffers[k][i] =
                u->pu_DeviceId == -1 ? static_cast<int16_t*>(AllocBlock(u->pu_TrackBufferBytes[i],
                                                                        &u->pu_AheadAlloc[k][i]))
                                     : nullptr;
        }
        SetFlagBits(t->si_TrackFlags, TF_WRAPPED);
    }
    return true;
}

// The spare mix blocks of a block of stereo frames.
bool AllocMixBlocks(PlayUnit* u, int32_t frames) {
    // Room for 16-bit stereo whatever the unit's own channel count. FillRawFileBlock relies on it
    // when it reads the two sides of a file pair into the first two blocks.
    u->pu_MixBytes = frames * 4;
    for (int16_t*& block : u->pu_MixBlocks) {
        block = static_cast<int16_t*>(AllocBlock(u->pu_MixBytes, &u->pu_MixAlloc));
        if (block == nullptr) {
            return false;
        }
    }
    return true;
}

// The ring of a ring-mode unit on a device, the last step of an opening.
int OpenRing(PlayUnit* u, int32_t device) {
    if (RingMode(u) && device != -1 && !InitDirectSoundUnit(u)) {
        return CloseFailedUnit(u);
    }
    return 1;
}

} // namespace

// Gives each buffer an output block and, with a device, a header and an instance. header->user
// leads to the instance and the instance to the unit, which is how SendOneBuffer and OnWaveOutDone
// find their way from a bare header. With device -1 only the blocks are made. On failure the whole
// unit is already closed, so callers just return 0.
int AllocPlayBuffers(PlayUnit* u) {
    const int32_t count = std::clamp(u->pu_BufferCount, 1, kMaxPlayBuffers);
    u->pu_BufferCount = count;
    for (int32_t i = 0; i < count; ++i) {
        WaveInstance* instance = nullptr;
        platform::WaveBuffer* header = nullptr;
        if (u->pu_DeviceId != -1) {
            void* h = MyGlobalAllocMemPtr(sizeof(platform::WaveBuffer), MemWaveHeader);
            void* w = MyGlobalAllocMemPtr(sizeof(WaveInstance), MemWaveHeader);
            // Neither piece is known to the unit yet, so CloseFailedUnit would not find them and
            // they are freed by hand.
            if (h == nullptr || w == nullptr) {
                if (h != nullptr) {
                    MyGlobalFreeMemPtr(h, sizeof(platform::WaveBuffer), MemWaveHeader);
                }
                if (w != nullptr) {
                    MyGlobalFreeMemPtr(w, sizeof(WaveInstance), MemWaveHeader);
                }
                return CloseFailedUnit(u);
            }
            header = new (h) platform::WaveBuffer();
            instance = static_cast<WaveInstance*>(w);
            *instance = WaveInstance{};
            instance->wi_Header = header;
            instance->wi_Unit = u;
            instance->wi_Index = static_cast<int16_t>(i);
            header->user = reinterpret_cast<uintptr_t>(instance);
            // Entered before the output block is allocated: if that fails, closing the unit finds
            // this pair and frees it.
            u->pu_WaveInstances[i] = instance;
            u->pu_WaveHeaders[i] = header;
        }
        auto* block = static_cast<uint8_t*>(AllocBlock(u->pu_BufferBytes, &u->pu_OutBlockAlloc));
        if (block == nullptr) {
            return CloseFailedUnit(u);
        }
        u->pu_OutBlocks[i] = block;
        if (instance != nullptr) {
            instance->wi_WaveOut = u->pu_WaveOut;
            instance->wi_Data = block;
            header->data = block;
        }
    }
    return 1;
}

// Sets a unit up to mix project p. Device -1 means no output: no device is opened and no headers
// are made. A null or empty project is turned away before anything in the unit changes. When an
// allocation fails the unit is closed before 0 is returned.
int InitPlayUnit(PlayUnit* u, ProjektInfo* p, int32_t device,
                 platform::MessageTarget* callbackWindow) {
    if (p == nullptr || p->pi_Size <= 0) {
        return 0;
    }
    DropAheadRender(u);
    u->pu_Project = p;
    CurrentProjekt = p;
    u->pu_SourceKind = SRC_MIX;
    ResetRealtimeEffects();
    FlushPlayPages(p);
    {
        // The clock restarts at zero, but as_EndPosition is not touched; PlayDocument sets it to
        // -1 before it comes here.
        std::lock_guard<std::mutex> lock(PlayListLock());
        gAppState->as_ClockMs = 0;
        gAppState->as_PlayedFrames = 0;
        gAppState->as_RenderClock = 0;
    }
    u->pu_FramesRendered = 0;
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_Rate = p->pi_Rate;
    u->pu_TrackCount = p->pi_TrackCount;
    u->pu_ProjectFlags = p->pi_Flags;
    u->pu_DeviceId = device;
    u->pu_CallbackWindow = callbackWindow;
    u->pu_BufferCount = std::clamp(PlayBufferNumber, 1, kMaxPlayBuffers);
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = std::min(p->pi_TrackCount, kMaxPlayTracks);
    u->pu_Channels = static_cast<uint32_t>(ChannelsOf(p));
    // The pointers are cleared, not freed, so the unit must have been closed before or its old
    // blocks are lost. PlayDocument sees to that with CloseAllPlayUnits.
    std::fill(std::begin(u->pu_OutBlocks), std::end(u->pu_OutBlocks), nullptr);
    for (auto& row : gDrawnCursor) {
        std::fill(std::begin(row), std::end(row), -1);
    }
    u->pu_DrawnCursor = u->pu_Cursor = -1;
    if (device != -1) {
        // A wave-out device that is already open is kept. A ring is opened at the very end
        // instead, by OpenRing, when the blocks exist.
        if (!RingMode(u) && u->pu_WaveOut == nullptr && !OpenWaveOut(u)) {
            return 0;
        }
        u->pu_State = PU_OPEN;
    }
    const int32_t frames = FramesFor(u, p);
    u->pu_FramesPerBuffer = frames;
    u->pu_BlockFrames = frames;
    Playback().CurrentBufferFrames = frames;
    CurrentServices().MixerPlayState(frames);
    // The mix is 16-bit, hence 2 bytes per sample: 2048 stereo frames make 8192 bytes.
    u->pu_BufferBytes = frames * static_cast<int32_t>(u->pu_Channels) * 2;
    if (!AllocPlayBuffers(u)) {
        return 0;
    }
    if (!AllocTrackBuffers(u, p, frames) || !AllocMixBlocks(u, frames)) {
        return CloseFailedUnit(u);
    }
    // This has to follow AllocTrackBuffers, which works out pu_ScratchBytes from the widest track.
    u->pu_ScratchBlock = static_cast<uint8_t*>(AllocBlock(u->pu_ScratchBytes, &u->pu_ScratchAlloc));
    if (u->pu_ScratchBlock == nullptr ||
        (u == &Playback().PlayUnits[0] && !AllocAuxBuses(frames))) {
        return CloseFailedUnit(u);
    }
    // The mixer's threads and their spare blocks, before the mixing thread
    // needs them.
    StartMixPool(u->pu_MixBytes);
    return OpenRing(u, device);
}

// The counterpart of InitPlayUnit for previews: the format comes from the caller, no track buffers
// are made, and p may be null. The empty track range also keeps UpdatePlayCursor from drawing on
// any track. Bit depths other than 8 are stored as given but sized at 2 bytes per sample.
int InitPreviewPlayUnit(PlayUnit* u, int32_t device, platform::MessageTarget* callbackWindow,
                        int32_t channels, int32_t bufferCount, int32_t framesPerBuffer,
                        int32_t rate, uint32_t sourceKind, ProjektInfo* p, int32_t bits,
                        platform::MmioFile** rawFiles, int32_t fileCount, int32_t bytes) {
    u->pu_Project = p;
    u->pu_SourceKind = sourceKind;
    u->pu_Bits = static_cast<uint32_t>(bits);
    u->pu_BytesPerSample = bits == 8 ? 1 : 2;
    u->pu_Channels = channels == 1 ? 1 : 2;
    u->pu_Rate = rate;
    u->pu_DeviceId = device;
    u->pu_CallbackWindow = callbackWindow;
    u->pu_BufferCount = std::clamp(bufferCount, 1, kMaxPlayBuffers);
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = 0;
    u->pu_RawFileCount = std::clamp(fileCount, 0, 2);
    for (int i = 0; i < 2; ++i) {
        // A count of 1 with no file array is allowed. The count then still leads FillRawFileBlock
        // to its single-source branch, where the reader of StartPreviewReader supplies the data.
        u->pu_RawFiles[i] = i < u->pu_RawFileCount && rawFiles != nullptr ? rawFiles[i] : nullptr;
    }
    u->pu_RawBytesLeft = bytes;
    {
        // A new play: the ring's end of a play before must not end this one.
        std::lock_guard<std::mutex> lock(PlayListLock());
        gAppState->as_ClockMs = 0;
        gAppState->as_PlayedFrames = 0;
        gAppState->as_RenderClock = 0;
        gAppState->as_EndPosition = -1;
    }
    u->pu_FramesRendered = 0;
    std::fill(std::begin(u->pu_OutBlocks), std::end(u->pu_OutBlocks), nullptr);
    u->pu_DrawnCursor = u->pu_Cursor = -1;
    if (device != -1) {
        if (!RingMode(u) && u->pu_WaveOut == nullptr && !OpenWaveOut(u)) {
            return 0;
        }
        u->pu_State = PU_OPEN;
    }
    u->pu_FramesPerBuffer = u->pu_BlockFrames = framesPerBuffer;
    Playback().CurrentBufferFrames = framesPerBuffer;
    u->pu_BufferBytes =
        framesPerBuffer * static_cast<int32_t>(u->pu_Channels * u->pu_BytesPerSample);
    if (!AllocPlayBuffers(u)) {
        return 0;
    }
    if (!AllocMixBlocks(u, framesPerBuffer)) {
        return CloseFailedUnit(u);
    }
    return OpenRing(u, device);
}

// Plays from files the caller has opened. They are not closed when the play ends by itself;
// StopPreviewPlay closes them.
int StartPreviewPlay(ProjektInfo* p, platform::MessageTarget* callbackWindow, uint32_t sourceKind,
                     int32_t channels, int32_t bits, platform::MmioFile** rawFiles,
                     int32_t fileCount, int32_t rate, int32_t bytes) {
    CloseAllPlayUnits();
    DropPreviewReader();
    PlayUnit* u = &Playback().PlayUnits[0];
    if (!InitPreviewPlayUnit(u, PlayDevice, callbackWindow, channels, PlayBufferNumber,
                             PreviewBufferLength, rate, sourceKind, p, bits, rawFiles, fileCount,
                             bytes) ||
        !PreloadPlayUnit(u)) {
        return 0;
    }
    return StartPlay(u);
}

void StopPreviewPlay() {
    PlayUnit* u = &Playback().PlayUnits[0];
    if (Playback().PlayingFlag.load()) {
        Playback().StopRequest.store(1);
        u->pu_Cursor = -1;
        // ResetPlayUnit does its work only while PlayingFlag is set, so the flag is cleared after
        // it, not before.
        ResetPlayUnit(u);
        Playback().PlayingFlag.store(0);
        // Idle again: the next Space starts the arrangement instead of
        // stopping a preview that no longer plays.
        Playback().PlayState.store(0);
    }
    // Done even when nothing is playing any more, because a preview that ran to its end leaves its
    // files open in the unit.
    for (int i = 0; i < 2; ++i) {
        if (u->pu_RawFiles[i] != nullptr) {
            CloseMmioFile(u->pu_RawFiles[i]);
            u->pu_RawFiles[i] = nullptr;
        }
    }
    u->pu_RawFileCount = 0;
    DropPreviewReader();
}

int StartPreviewReader(platform::MessageTarget* callbackWindow, int32_t channels, int32_t bits,
                       int32_t rate, int32_t bytes, RawBlockReader reader) {
    CloseAllPlayUnits();
    DropPreviewReader();
    PlayUnit* u = &Playback().PlayUnits[0];
    if (!InitPreviewPlayUnit(u, PlayDevice, callbackWindow, channels, PlayBufferNumber,
                             PreviewBufferLength, rate, SRC_RAW_FILES, nullptr, bits, nullptr, 1,
                             bytes))
        return 0;
    {
        // The reader has to be in place before the preload, which already fills wave-out blocks
        // through it.
        std::lock_guard<std::mutex> lock(gPreviewReaderLock);
        gPreviewReader = std::move(reader);
    }
    if (!PreloadPlayUnit(u) || !StartPlay(u)) {
        DropPreviewReader();
        return 0;
    }
    return 1;
}

// Tries the wave-out device first, then the ring, and returns 0 when there is neither or the
// device refuses. PlayingFlag and pu_State stay as they are, so ResumePreviewPlay needs no new
// preload.
int PausePreviewPlay() {
    PlayUnit* u = &Playback().PlayUnits[0];
    if (u->pu_WaveOut != nullptr)
        return u->pu_WaveOut->pause() == platform::kAudioOk ? 1 : 0;
    if (u->pu_DsBuffer != nullptr)
        return u->pu_DsBuffer->stop() == platform::kAudioOk ? 1 : 0;
    return 0;
}

int ResumePreviewPlay() {
    PlayUnit* u = &Playback().PlayUnits[0];
    if (u->pu_WaveOut != nullptr)
        return u->pu_WaveOut->restart() == platform::kAudioOk ? 1 : 0;
    if (u->pu_DsBuffer != nullptr)
        return u->pu_DsBuffer->play() == platform::kAudioOk ? 1 : 0;
    return 0;
}

namespace {

// Mixes the arrangement into the header's block, through the master chain,
// into the play session and the levels. False when the mix failed and the
// play is to stop.
bool MixIntoHeader(PlayUnit* u, WaveInstance* instance, platform::WaveBuffer* header) {
    ProjektInfo* p = u->pu_Project;
    // Mix into this header's own block, whatever order buffers came back.
    u->pu_CurrentBuffer = instance->wi_Index - 1;
    const bool stoppedBefore = Playback().StopRequest.load() != 0;
    // This is met when the preload goes on after a short range has already ended in an earlier
    // buffer. True is returned because the empty header is still to be queued like the others.
    if (stoppedBefore) {
        // The range has ended in an earlier buffer: mixing on would wrap
        // to its start and the device would play that until the halt.
        header->bufferLength = 0;
        return true;
    }
    const int32_t from = u->pu_PlayPosition;
    if (!MixOneBuffer(u, 1, instance->wi_Index)) {
        Playback().StopRequest.store(1);
        return false;
    }
    auto* block = reinterpret_cast<int16_t*>(instance->wi_Data);
    const auto channels = static_cast<int32_t>(u->pu_Channels);
    ProcessMasterChain(nullptr, block, u->pu_BufferBytes / (2 * channels), channels);
    // If the position moved from 10000 to 10500 in a block of 2048 frames and 8192 bytes, 500
    // frames of 4 bytes remain and the header is cut to 2000 bytes. abs allows for a position that
    // has gone down, and min keeps the length within the block.
    if (Playback().StopRequest.load() && u->pu_FramesPerBuffer > 0) {
        // The range played once ends inside this block: the device and
        // the take get its sounding frames only.
        const int32_t frames = std::min(std::abs(u->pu_PlayPosition - from), u->pu_FramesPerBuffer);
        header->bufferLength =
            static_cast<uint32_t>(frames * (u->pu_BufferBytes / u->pu_FramesPerBuffer));
    }
    WritePlaySessionBlock(u, block, static_cast<int32_t>(header->bufferLength));
    if (!RingMode(u)) {
        const int32_t slot = u->pu_CurrentBuffer;
        if (slot >= 0 && slot < kPeakSlots) {
            p->pi_Mixer.mb_PeaksL[slot] = 0;
            p->pi_Mixer.mb_PeaksR[slot] = 0;
            QueueTrackLevels(u, block, 0, u->pu_BufferBytes / 4, &p->pi_Mixer.mb_PeaksL[slot],
                             &p->pi_Mixer.mb_PeaksR[slot], -1, 0, 2);
        }
    }
    // Counts whole blocks, also when the header was cut short above.
    u->pu_FramesRendered += u->pu_FramesPerBuffer;
    return true;
}

} // namespace

// Fills one header from the unit's source and queues it. 0 means the buffer could not be prepared
// or queued, and PreloadPlayUnit then closes the unit. A header without an instance or unit is
// reported but answered with 1, so it does not end a preload.
int SendOneBuffer(platform::WaveBuffer* header) {
    auto* instance = reinterpret_cast<WaveInstance*>(header->user);
    if (instance == nullptr) {
        InternalError("No WaveInstance in SendOneBuffer", kSource, 1387);
        return 1;
    }
    PlayUnit* u = instance->wi_Unit;
    if (u == nullptr) {
        InternalError("No PU in SendOneBuffer", kSource, 1382);
        return 1;
    }
    header->data = instance->wi_Data;
    header->bufferLength = static_cast<uint32_t>(u->pu_BufferBytes);
    // OnWaveOutDone counts the headers that carry the done flag, so a header about to be reused
    // must not keep its old one.
    header->flags.store(0);
    header->loops = 0;
    instance->wi_Reserved = 0;
    if (u->pu_Project != nullptr && !UpdatePlayBounds(u)) {
        Playback().StopRequest.store(1);
        return 0;
    }
    switch (u->pu_SourceKind) {
    case SRC_MIX:
        if (!MixIntoHeader(u, instance, header))
            return 0;
        break;
    case SRC_RAW_FILES:
        // Ring mode reads nothing here: a read would use up pu_RawBytesLeft for a block that no
        // wave-out device gets.
        if (!RingMode(u)) {
            FillRawFileBlock(u, instance->wi_Data, u->pu_BufferBytes);
        }
        break;
    case SRC_STREAM:
        if (!RingMode(u)) {
            RefillStreamPreview(u, instance->wi_Data, u->pu_BufferBytes);
        }
        break;
    case SRC_GATER:
        CurrentServices().ProcessGaterPreviewBlock(u);
        break;
    case SRC_PLUGINS:
        CurrentServices().ApplyPlugInsToBlock(u);
        break;
    case SRC_SPECTRAL:
    case SRC_VOCODER:
        CurrentServices().ProcessSpectralPreviewBlock(u);
        break;
    default: // kind 11 keeps the blocks as they are
        break;
    }
    // Read after the fill, because filling may itself find the end and request the stop. The
    // marked block is still played, and its return halts the play.
    instance->wi_Last = Playback().StopRequest.load() ? 1 : 0;
    if (!RingMode(u) && u->pu_WaveOut != nullptr) {
        if (u->pu_WaveOut->prepare(header) != platform::kAudioOk) {
            MessageBoxId(kPrepareFailed, kBoxOk);
            return 0;
        }
        // Set before the write, since the device may return the buffer before write has finished.
        // Set afterwards, it would overwrite the 0 stored by OnWaveOutDone, and ReleaseInstances
        // would wait for a return that has already happened.
        instance->wi_Queued = 1;
        if (u->pu_WaveOut->write(header) != platform::kAudioOk) {
            instance->wi_Queued = 0;
            u->pu_WaveOut->unprepare(header);
            MessageBoxId(kWriteFailed, kBoxOk);
            return 0;
        }
    }
    ++u->pu_Queued;
    return 1;
}

// Fills and queues every buffer of an initialised unit and leaves it PU_PRELOADED, which StartPlay
// requires. If a buffer fails the unit is closed here, so the caller needs no cleanup of its own.
int PreloadPlayUnit(PlayUnit* u) {
    Services& services = CurrentServices();
    services.StartPlugInChains(u->pu_Project);
    u->pu_Queued = 0;
    u->pu_PlayPosition = 0;
    Playback().StopRequest.store(0);
    services.IsKeyDown(kKeyEscape);
    services.IsKeyDown(kKeySpace);
    // Space does not count as a stop until OnWaveOutDone has once found Escape and Space both up.
    // Otherwise the key press that started the play could end it at once.
    Playback().SpaceLatch.store(0);
    int32_t idle = 0;
    // Only an idle state becomes 1; a state that is already 1 or 2 stays.
    Playback().PlayState.compare_exchange_strong(idle, 1);
    u->pu_CurrentBuffer = 100;
    if (!RingMode(u) && u->pu_WaveOut != nullptr) {
        // Keeps the queued buffers from sounding before StartPlay calls restart.
        u->pu_WaveOut->pause();
    }
    StartProgress(0, u->pu_BufferCount, kPreloadText);
    for (int32_t i = 0; i < u->pu_BufferCount; ++i) {
        platform::WaveBuffer* header = u->pu_WaveHeaders[i];
        // A unit set up with device -1 has no headers, so it fails here and cannot be played.
        if (header == nullptr || !SendOneBuffer(header)) {
            ClosePlayUnit(u);
            EndProgress();
            return 0;
        }
        SetProgress(i + 1);
    }
    EndProgress();
    u->pu_State = PU_PRELOADED;
    if (RingMode(u)) {
        if (!PrefillDirectSound(u)) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(PlayListLock());
        gAppState->as_RenderClock = u->pu_FramesPerBuffer;
    }
    return 1;
}

int StartPlay(PlayUnit* u) {
    if (u->pu_State != PU_PRELOADED) {
        return 0;
    }
    {
        // The clock's starting point is set before the output runs, because the first returned
        // header and each call of GetClockPosition calculate from these fields.
        std::lock_guard<std::mutex> lock(PlayListLock());
        const int32_t now = PlayTimeMs();
        gAppState->as_ClockTime = now;
        gAppState->as_StartTime = now;
        gAppState->as_LastDeviceTime = now;
        gAppState->as_LastDevicePos = 0;
        gAppState->as_PlayedFrames = 0;
        gAppState->as_ClockRate = u->pu_Rate;
    }
    u->pu_State = PU_PLAYING;
    // Set before the device starts: OnWaveOutDone drops a returned header while the flag is clear,
    // so an early one would not be refilled. When the start fails, the flag and state go back and
    // the unit counts as preloaded again.
    Playback().PlayingFlag.store(1);
    StartMidiClock();
    if (RingMode(u)) {
        if (!StartDirectSoundPlay(u)) {
            Playback().PlayingFlag.store(0);
            u->pu_State = PU_PRELOADED;
            return 0;
        }
    } else if (u->pu_WaveOut != nullptr && u->pu_WaveOut->restart() != platform::kAudioOk) {
        Playback().PlayingFlag.store(0);
        u->pu_State = PU_PRELOADED;
        return 0;
    }
    return 1;
}

void StartLinkedMedia(PlayUnit* u) {
    CurrentServices().SendCmStart();
    CurrentServices().PlayMciVideo(u->pu_Project);
}

int32_t StartPlayBoth(int32_t count) {
    CurrentServices().RunPreloadDialog();
    StartLinkedMedia(&Playback().PlayUnits[0]);
    const int32_t result = StartPlay(&Playback().PlayUnits[0]);
    // The second unit follows the first: the result is the first one's.
    if (count >= 2) {
        (void)StartPlay(&Playback().PlayUnits[1]);
    }
    return result;
}

// Prepares p from the lower end of its marked range and, with status 0 or wait set, starts it.
// Another status leaves the unit preloaded and is handed back, so the caller has to start it. When
// something already plays, the answer is that nonzero flag and nothing changes.
int32_t PlayDocument(ProjektInfo* p, int32_t status, int32_t wait) {
    if (Playback().PlayingFlag.load() || p == nullptr) {
        return Playback().PlayingFlag.load();
    }
    Services& services = CurrentServices();
    // The marked range may be stored with its ends swapped, so the smaller one is the start. At
    // 44100 Hz a start of 88200 is sent on as 2000 ms.
    const int32_t start = std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    PrepareMidiPlayback(p);
    services.SendCmPreload(
        p->pi_Rate > 0 ? static_cast<int32_t>(static_cast<int64_t>(start) * 1000 / p->pi_Rate) : 0);
    // The order matters: CloseAllPlayUnits releases the play events when nothing plays, so they
    // must be reserved after it.
    CloseAllPlayUnits();
    ClearPlayEvents();
    if (!ReservePlayEvents()) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        // -1 stands for no end, and PollPlayPosition then leaves the play running.
        gAppState->as_EndPosition = -1;
    }
    services.StartMciVideo(p);
    // The linked video has been started by now; a project whose pi_PlayEnable is not 1 goes
    // without audio, and the answer is 0.
    if (p->pi_PlayEnable != 1) {
        return 0;
    }
    PlayUnit* u = &Playback().PlayUnits[0];
    if (!InitPlayUnit(u, p, PlayDevice, gEnvironment.mainFrame)) {
        return 0;
    }
    // An internal restart of a play skips this step, so it does not begin another recording. A
    // nonzero answer ends the call before the preload.
    if (p->pi_Kind == KIND_ARRANGEMENT && (p->pi_Flags2 & PI2_PLAY_SESSION) &&
        !Playback().InternalRestart.load()) {
        const int32_t result = StartPlaySessionRecording(p);
        if (result != 0) {
            return result;
        }
    }
    if (!PreloadPlayUnit(u)) {
        return 0;
    }
    if (wait) {
        return StartPlayBoth(1);
    }
    if (status == 0) {
        StartLinkedMedia(u);
        return StartPlay(u);
    }
    return status;
}

// PlayState is 0 when idle, 1 once a play has been preloaded, and 2 after OnWaveOutDone has
// stopped it on Space. In state 2 the play is already halted, so this call just returns to idle;
// otherwise the key press that stopped it would start it again. PlayingFlag is also tested, for a
// play that runs while the state is 0. Without a project nothing can start.
void TogglePlayback(ProjektInfo* p, int32_t wait) {
    Services& services = CurrentServices();
    const int32_t state = Playback().PlayState.load();
    if (state == 1) {
        NotifyAllSynths(10);
        StopPlayback();
        Playback().PlayState.store(0);
        services.ClearPreviewFlags();
        if (p != nullptr) {
            services.DrawVideoPreview(
                p, std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End));
        }
    } else if (state == 2) {
        services.ClearPreviewFlags();
        Playback().PlayState.store(0);
    } else if (Playback().PlayingFlag.load()) {
        NotifyAllSynths(10);
        StopPlayback();
        services.ClearPreviewFlags();
    } else if (p != nullptr) {
        ClearFlagBits(p->pi_PlayFlags, PF_OUTSIDE);
        services.StopCdAudio();
        NotifyAllSynths(8);
        PlayDocument(p, 0, wait);
    } else {
        StopPlayback();
        services.ClearPreviewFlags();
    }
}

void StopPlayback() {
    if (!Playback().PlayingFlag.load()) {
        return;
    }
    PlayUnit* u = &Playback().PlayUnits[0];
    // Requested before the halt, so that a header coming back in the meantime is not refilled. The
    // cursor is then set to -1, which makes UpdatePlayCursor take the drawn lines away.
    Playback().StopRequest.store(1);
    u->pu_Cursor = -1;
    UpdatePlayCursor(u);
    HaltPlayUnit(u->pu_Project);
    // Idle again: a Space after a Stop starts playing instead of stopping
    // what no longer plays.
    Playback().PlayState.store(0);
    CurrentServices().SendCmStop();
    CurrentServices().StopMciVideo(CurrentProjekt);
}

void OnStopCommand() {
    StopPlayback();
    // Looked at even when nothing was playing, since StopPlayback returns early in that case.
    if (TakeRingReleaseRequest()) {
        ReleaseDirectSound(&Playback().PlayUnits[0]);
    }
}

// Works on the first unit whatever project is passed. The flag is cleared after ResetPlayUnit,
// which would skip its work without it.
void HaltPlayUnit(ProjektInfo*) {
    ResetPlayUnit(&Playback().PlayUnits[0]);
    Playback().PlayingFlag.store(0);
    CurrentServices().MixerPlayState(0);
}

void ResetPlayUnit(PlayUnit* u) {
    if (Playback().PlayingFlag.load()) {
        Services& services = CurrentServices();
        services.StopPlugInChains(u->pu_Project);
        if (RingMode(u)) {
            StopDirectSoundPlay(u);
        }
        Playback().StopRequest.store(1);
        u->pu_Cursor = -1;
        // Must come before the device reset below. The reset hands queued headers back, and
        // OnWaveOutDone then finds them marked and frees them instead of refilling. Afterwards the
        // unit has no headers, so it must be initialised again before another preload.
        ReleaseInstances(u);
        StopMidiPlayback();
        if (!RingMode(u) && u->pu_WaveOut != nullptr) {
            u->pu_WaveOut->reset();
        }
        UpdatePlayCursor(u);
        if (u->pu_Project != nullptr) {
            services.StopMciVideo(u->pu_Project);
            ClearFlagBits(u->pu_Project->pi_PlayFlags, PF_PLAYING);
        }
        u->pu_State = PU_STOPPED;
    }
    // Outside the condition, so a session recording is finished even when the play was already
    // over.
    FinishPlaySessionRecording(u);
}

void ClosePlayUnit(PlayUnit* u) {
    if (u->pu_WaveOut != nullptr) {
        // Reset takes back the buffers still queued; wave-out devices refuse to close while they
        // hold any.
        u->pu_WaveOut->reset();
        const int error = u->pu_WaveOut->close();
        if (error != platform::kAudioOk) {
            // When the device does not close, the unit keeps it together with its blocks and
            // state, since the device may still refer to them.
            char text[kResStringBufferSize];
            std::snprintf(text, sizeof text, LoadResString(kCloseFailed),
                          platform::AudioErrorText(error).c_str());
            MessageBoxStr(text);
            return;
        }
        // Notices still on their way carry only the header; no one reads the
        // device from them.
        delete u->pu_WaveOut;
        u->pu_WaveOut = nullptr;
    }
    if (RingMode(u)) {
        ReleaseDirectSound(u);
    }
    ReleaseInstances(u);
    // Comes after the device and the ring have been released, because the output blocks are the
    // data their headers point to.
    FreeUnitBlocks(u);
    u->pu_State = PU_CLOSED;
    // With no play or render left, the mixer's workers sleep.
    if (std::all_of(std::begin(Playback().PlayUnits), std::end(Playback().PlayUnits),
                    [](const PlayUnit& unit) { return unit.pu_State == PU_CLOSED; })) {
        IdleMixPool();
    }
}

void CloseAllPlayUnits() {
    for (PlayUnit& u : Playback().PlayUnits) {
        ClosePlayUnit(&u);
    }
    // Closing a unit does not clear PlayingFlag, so the events are kept for as long as a play is
    // still flagged.
    if (!Playback().PlayingFlag.load()) {
        ReleasePlayEvents();
    }
}

void CloseIdlePlayUnits() {
    if (Playback().PlayingFlag.load()) {
        return;
    }
    for (PlayUnit& u : Playback().PlayUnits) {
        // pu_Queued goes down as OnWaveOutDone receives marked headers after a halt, so waiting
        // for 0 keeps the unit until the device has returned them.
        if (u.pu_State == PU_STOPPED && u.pu_Queued == 0) {
            ClosePlayUnit(&u);
        }
    }
}

// Takes back a header the device has finished with: it updates the clock from the device position,
// decides whether the play ends, and otherwise fills and queues the same header again. This keeps
// a wave-out play going without a loop of its own.
void OnWaveOutDone(platform::WaveOut* device, platform::WaveBuffer* header) {
    auto* instance = header != nullptr ? reinterpret_cast<WaveInstance*>(header->user) : nullptr;
    if (instance == nullptr) {
        InternalError("No WaveInstance while WomData", kSource, 1572);
        return;
    }
    PlayUnit* u = instance->wi_Unit;
    // Cleared before anything else. A halt further down then frees this instance at once instead
    // of marking it for a return that will not come again.
    instance->wi_Queued = 0;
    // ReleaseInstances has already removed this one from the unit, so this is the last pointer to
    // it, and the header goes with it.
    if (instance->wi_Release) {
        --u->pu_Queued;
        FreeInstance(instance);
        return;
    }
    if (device != nullptr) {
        device->unprepare(header);
    }
    if (!Playback().PlayingFlag.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        AppState* as = gAppState;
        auto position = static_cast<int64_t>(device != nullptr ? device->position() : 0);
        // Until an earlier notice has recorded a position above 120, only the position and its
        // time are stored, and the clock keeps running from the start set in StartPlay.
        if (as->as_LastDevicePos > 120) {
            // A count that has gone backwards, as after a device reset, is replaced by the last
            // one plus a block. With 96000 recorded, a block of 2048 and a reading of 500, the
            // position becomes 98048, which is 2042 ms at 48000 Hz.
            if (position < as->as_LastDevicePos) {
                position = as->as_LastDevicePos + u->pu_BlockFrames;
            }
            as->as_ClockRate = u->pu_Rate;
            as->as_PlayedFrames = position;
            as->as_ClockMs =
                u->pu_Rate > 0 ? static_cast<int32_t>(position * 1000 / u->pu_Rate) : 0;
            as->as_ClockTime = PlayTimeMs();
        }
        as->as_LastDevicePos = position;
        as->as_LastDeviceTime = PlayTimeMs();
    }
    --u->pu_Queued;
    Services& services = CurrentServices();
    // The instance stays valid until a halt, which frees every instance
    // the device does not hold (this one included).
    if (instance->wi_Last) {
        Playback().StopRequest.store(1);
        HaltPlayUnit(u->pu_Project);
        Playback().PlayState.store(0);
        services.SendCmStop();
    } else if (services.IsKeyDown(kKeyEscape)) {
        Playback().StopRequest.store(1);
        u->pu_Cursor = -1;
        Playback().PlayState.store(0);
        HaltPlayUnit(u->pu_Project);
    } else if (services.IsKeyDown(kKeySpace)) {
        // The latch is 1 once both keys have been seen up during this play. Moving PlayState from
        // 1 to 2 tells TogglePlayback that Space has already stopped it.
        if (Playback().SpaceLatch.load() == 1) {
            int32_t started = 1;
            Playback().PlayState.compare_exchange_strong(started, 2);
            Playback().StopRequest.store(1);
            u->pu_Cursor = -1;
            HaltPlayUnit(u->pu_Project);
        }
    } else {
        Playback().SpaceLatch.store(1);
    }
    // This return has to stay ahead of SendOneBuffer: the halts above have freed the header and
    // its instance. It also lets the buffers queued before the last one run out without being
    // refilled.
    if (Playback().StopRequest.load()) {
        u->pu_Cursor = -1;
        if (u->pu_Project != nullptr) {
            UpdatePlayCursor(u);
        }
        return;
    }
    if (Playback().PlayDocumentChanged.load() && u->pu_WaveOut != nullptr) {
        // The reset brings the queued buffers back, so they are mixed anew from the changed
        // document instead of playing the old one.
        u->pu_WaveOut->reset();
    }
    UpdatePlayCursor(u);
    SendOneBuffer(header);
    int32_t done = 0;
    // Counts the headers that have come back and still wait for a refill. SendOneBuffer cleared
    // the flag of this one, hence the 1 added below: a result of 1 means the play is keeping up, a
    // higher one that it lags.
    for (platform::WaveBuffer* h : u->pu_WaveHeaders) {
        if (h != nullptr && (h->flags.load() & platform::kWaveBufferDone)) {
            ++done;
        }
    }
    Playback().DoneBufferCount.store(done + 1);
}

// Turns the play events whose time has come into cursor moves and mixer levels, and halts a play
// that has passed its end. It does nothing unless a play is flagged.
void PollPlayPosition(PlayUnit* u) {
    if (!Playback().PlayingFlag.load()) {
        return;
    }
    const int32_t p = GetClockPosition();
    int64_t end = -1;
    int64_t played = 0;
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        end = gAppState->as_EndPosition;
        played = gAppState->as_PlayedFrames;
    }
    // The end counts against what the device has played: the clock runs on
    // between its updates and would stop before the last frames were heard.
    if (end != -1 && end < played) {
        HaltPlayUnit(u->pu_Project);
        return;
    }
    bool passed = false;
    int32_t latestTime = 0;
    int32_t display = 0;
    {
        std::lock_guard<std::mutex> lock(PlayListLock());
        // All passed events are taken, but just one is shown: the one with the greatest
        // ple_SourceStart, or the later taken of equals. Its ple_SourceEnd is the position to
        // display. With start times 100, 300 and 200, the second one sets the cursor.
        while (PlayListEntry* e = TakePassedPositionEvent(p)) {
            if (!passed || e->ple_SourceStart >= latestTime) {
                latestTime = e->ple_SourceStart;
                display = e->ple_SourceEnd;
            }
            passed = true;
            RecyclePlayEvent(e);
        }
    }
    if (passed) {
        gAppState->as_PassedPosition = display;
        gAppState->as_PassedMs =
            u->pu_Rate > 0 ? static_cast<int32_t>(static_cast<int64_t>(display) * 1000 / u->pu_Rate)
                           : 0;
        u->pu_Cursor = display;
        UpdatePlayCursor(u);
    }
    bool levels = false;
    for (;;) {
        int32_t channel = 0;
        int32_t left = 0;
        int32_t right = 0;
        {
            // The lock is taken anew for each event and released before the mixer is called, so
            // that call does not run under it. The values are copied out first because recycling
            // gives the entry up.
            std::lock_guard<std::mutex> lock(PlayListLock());
            PlayListEntry* e = TakePassedMeterEvent(p);
            if (e == nullptr) {
                break;
            }
            channel = e->ple_EventChannel;
            left = e->ple_BottomValue;
            right = e->ple_TopValue;
            RecyclePlayEvent(e);
        }
        CurrentServices().MixerLevel(channel, left, right);
        levels = true;
    }
    if (levels && u->pu_Project != nullptr) {
        CurrentServices().RefreshMixerWindow();
    }
}

// Moves the play line to pu_Cursor in each visible track view and scrolls the views if asked; -1
// takes the line away. Projects that are not arrangements are skipped while the cursor window is
// closed.
void UpdatePlayCursor(PlayUnit* u) {
    ProjektInfo* p = u->pu_Project;
    if (p == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    if (p->pi_Kind != KIND_ARRANGEMENT) {
        if (!services.IsCursorWindowOpen()) {
            return;
        }
        services.FollowPlayPosition(u->pu_Cursor);
    }
    const int32_t c = u->pu_Cursor;
    if (c == u->pu_DrawnCursor) {
        return;
    }
    const int32_t length = p->pi_Size;
    const int32_t r0 = std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    const int32_t r1 = std::max(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    const int32_t views = std::clamp(p->pi_ViewCount, 1, kMaxViews);
    for (auto [track, t] : Indexed(Tracks(p))) {
        if (t >= kMaxPlayTracks) {
            break;
        }
        // A track must lie both in the unit's range and in the visible range.
        if (t < u->pu_FirstTrack || t >= u->pu_EndTrack || t < p->pi_FirstVisibleTrack ||
            t >= p->pi_VisibleTrackEnd) {
            continue;
        }
        bool changed = false;
        for (int v = 0; v < views; ++v) {
            ViewRect& r = track->si_Views[v];
            if ((OptionFlags & OPT_AUTO_SCROLL) && c >= 0) {
                int32_t s = r.vr_Start;
                int32_t e = r.vr_End;
                const int32_t w = e - s;
                // Left of the view, the view restarts at the cursor and may become narrower at the
                // end of the project. Right of it, the width is kept where possible: with view 0
                // to 1000 and cursor 1200, a length of 5000 gives 1200 to 2200, and a length of
                // 2000 gives 1000 to 2000.
                if (c < s) {
                    s = std::max(c, 0);
                    e = std::min(c + w, length);
                } else if (c > e) {
                    e = std::min(c + w, length);
                    s = std::max(e - w, 0);
                } else if (!(OptionFlags & OPT_FAST_SCROLL) &&
                           static_cast<int64_t>(c) > s + static_cast<int64_t>(w) * 3 / 4 &&
                           !(r0 >= s && r1 <= e)) {
                    // Past three quarters of the width the view moves on by half: 0 to 1000 with
                    // the cursor at 760 becomes 500 to 1500. Near the end it shows the last full
                    // width instead. This step is left out with OPT_FAST_SCROLL, or when the whole
                    // marked range is already in view.
                    if (e + w / 2 > length) {
                        s = std::max(length - w, 0);
                        e = length;
                    } else {
                        s += w / 2;
                        e += w / 2;
                    }
                }
                if (s != r.vr_Start || e != r.vr_End) {
                    r.vr_Start = s;
                    r.vr_End = e;
                    changed = true;
                }
            }
            // Drawing with XOR twice in one place restores the picture, so the old line is drawn
            // once more to erase it. gDrawnCursor must therefore match what is on screen; a wrong
            // value would leave a stray line.
            if (gDrawnCursor[t][v] >= 0) {
                services.XorPlayCursor(p, t, v, gDrawnCursor[t][v]);
                gDrawnCursor[t][v] = -1;
            }
            if (c >= 0) {
                services.XorPlayCursor(p, t, v, c);
                gDrawnCursor[t][v] = c;
            }
        }
        if (changed) {
            services.RedrawTrack(p, t);
        }
    }
    // Without the option the video picture is drawn only while fewer than two buffers are waiting,
    // so a lagging play is not slowed further.
    if ((OptionFlags & OPT_VIDEO_FOLLOWS) || Playback().DoneBufferCount.load() < 2) {
        services.DrawVideoPreview(p, c);
    }
    u->pu_DrawnCursor = c;
}
