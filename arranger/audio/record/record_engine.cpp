/*
 * Takes audio from a wave input device, stores it as a take on disk or in RAM, and shows levels
 * while recording or only monitoring. OpenWaveIn fills the unit and allocates, StartWaveIn queues
 * the buffers, and each full buffer comes back through OnWaveInData to ProcessWaveInBuffer, which
 * stores or measures it and queues it again. Recording and monitoring share one RecordUnit, so one
 * must be stopped and closed before the other opens. StopWaveIn comes before CloseWaveIn: it hands
 * the buffer records over to the messages still on their way, which then free them.
 */
#include "arranger/audio/record/record_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/statvfs.h>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "platform/audio/wave_in.h"
#include "platform/drives/drives.h"

namespace {

constexpr char kSource[] = "RECORD";
// The texts of the first two ids serve as printf formats taking the device name and then the
// reason, and that of kCloseFailed takes the reason alone, so a changed text must keep these
// placeholders.
constexpr uint32_t kFormatRefused = 1913;
constexpr uint32_t kOpenFailed = 1809;
constexpr uint32_t kPrepareFailed = 1811;
constexpr uint32_t kAddFailed = 1966;
constexpr uint32_t kCloseFailed = 1940;

// Monitoring: two buffers of 4096 stereo frames, peaks over the first 2048
// values.
constexpr int32_t kMonitorFrames = 4096;
constexpr int32_t kMonitorBuffers = 2;
// These are interleaved values, so 2048 of them are 1024 frames: the needles follow the first
// quarter of a 4096 frame buffer.
constexpr int32_t kMonitorPeakValues = 2048;

// Gives an empty name without a backend or for an index outside the device list, so an error box
// can be built for a device that is not there.
std::string DeviceName(int32_t device) {
    platform::AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    if (backend == nullptr) {
        return {};
    }
    const std::vector<platform::AudioDeviceCaps> devices = platform::WaveIn::Devices(*backend);
    return device >= 0 && device < static_cast<int32_t>(devices.size())
               ? devices[static_cast<size_t>(device)].name
               : std::string();
}

// The reason is cut to 300 bytes to leave room for the device name; snprintf cuts whatever is
// still too long.
void ShowDeviceError(uint32_t id, int32_t device, int code) {
    std::string reason = platform::AudioErrorText(code);
    if (reason.size() > 300) {
        reason.resize(300);
    }
    char text[kResStringBufferSize + 600];
    std::snprintf(text, sizeof text, LoadResString(id), DeviceName(device).c_str(), reason.c_str());
    MessageBoxStr(text);
}

// The block is kRecordBlockSlack bytes larger than the payload and zeroed throughout. Freeing
// needs that full size again, which is why the unit keeps the ...Alloc sizes beside the payload
// sizes.
uint8_t* AllocRecordBlock(int32_t payload) {
    auto* block =
        static_cast<uint8_t*>(MyGlobalAllocMemPtr(payload + kRecordBlockSlack, MemAudioBuffer));
    if (block != nullptr) {
        std::memset(block, 0, static_cast<size_t>(payload + kRecordBlockSlack));
    }
    return block;
}

// Clears the caller's pointer, so freeing twice does nothing; CloseWaveIn relies on this when it
// runs again after a failed opening. The size must be the payload plus the slack.
void FreeRecordBlock(uint8_t*& block, int32_t allocated) {
    if (block != nullptr) {
        MyGlobalFreeMemPtr(block, allocated, MemAudioBuffer);
    }
    block = nullptr;
}

// The header was built with placement new in a block of its own, so its destructor is called by
// hand before the memory goes back. The device must no longer hold the header.
void FreeRecordInstance(RecordInstance* instance) {
    if (instance->wi_Header != nullptr) {
        instance->wi_Header->~WaveBuffer();
        MyGlobalFreeMemPtr(instance->wi_Header, sizeof(platform::WaveBuffer), MemWaveHeader);
    }
    MyGlobalFreeMemPtr(instance, sizeof(RecordInstance), MemWaveHeader);
}

// The negation is done in 32 bits: -32768 becomes 32768, which does not fit 16 bits and is cut to
// 32767.
int16_t PeakOf(int16_t lo, int16_t hi) {
    return static_cast<int16_t>(std::min(32767, std::max<int32_t>(hi, -int32_t{lo})));
}

// The peak of count values step apart: the larger of the largest value and
// minus the smallest.
int16_t PeakOfValues(const int16_t* values, int32_t count, int32_t step) {
    // 16-bit minimum and maximum, which the vector units have.
    int16_t lo = 0;
    // Starting both at 0 keeps the peak from being negative: values between 100 and 200 give lo 0,
    // hi 200 and a peak of 200.
    int16_t hi = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int16_t v = values[i * step];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return PeakOf(lo, hi);
}

// One peak per 128 values of a mono block into out; returns the largest.
int32_t MonoOverview(const int16_t* values, int32_t count, int16_t* out) {
    // Only full groups count. With 300 values there are two peaks, and the last 44 values enter
    // neither the overview nor the returned maximum.
    int32_t largest = 0;
    for (int32_t g = 0; g + kRecordOverviewFactor <= count; g += kRecordOverviewFactor) {
        const int16_t peak = PeakOfValues(values + g, kRecordOverviewFactor, 1);
        *out++ = peak;
        largest = std::max<int32_t>(largest, peak);
    }
    return largest;
}

// Per 128 frames one left and one right peak; the largest of each side.
void StereoOverview(const int16_t* values, int32_t count, int16_t* out, int32_t* left,
                    int32_t* right) {
    *left = 0;
    *right = 0;
    // The count is in values, not frames, so a group is 256 values: 128 left ones at even places
    // and 128 right ones at odd places, each read with a step of 2.
    const int32_t group = 2 * kRecordOverviewFactor;
    for (int32_t g = 0; g + group <= count; g += group) {
        const int16_t l = PeakOfValues(values + g, kRecordOverviewFactor, 2);
        const int16_t r = PeakOfValues(values + g + 1, kRecordOverviewFactor, 2);
        *out++ = l;
        *out++ = r;
        *left = std::max<int32_t>(*left, l);
        *right = std::max<int32_t>(*right, r);
    }
}

// Measures the largest positive value of each side, not the absolute peak as PeakOf does. The
// shift by 8 brings 0 to 32767 down to 0 to 127; an odd last value is left out.
void StereoLevels(const int16_t* values, int32_t count, int32_t* left, int32_t* right) {
    int32_t l = 0;
    int32_t r = 0;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        l = std::max<int32_t>(l, values[i]);
        r = std::max<int32_t>(r, values[i + 1]);
    }
    *left = l >> 8;
    *right = r >> 8;
}

// The buffer in hand when the device was stopped never comes back: its
// records go now.
void ReleaseReturned(RecordInstance* instance) {
    if (instance->wi_Release) {
        FreeRecordInstance(instance);
    }
}

bool WhilePlaying() {
    return (OptionFlags & OPT_RECORD_WHILE_PLAYING) != 0;
}

// One block to a track: through the page cache during playback, else
// straight to the open file.
bool WriteTrackData(SampleInfo* sample, platform::MmioFile* file, const void* data, int32_t bytes,
                    int32_t bytePosition) {
    // The lock covers the write through the page cache. Success is exactly 1 here, while the
    // direct path below must report the full byte count, so a short write counts as a failure.
    if (WhilePlaying()) {
        std::lock_guard<std::recursive_mutex> lock(SampleFileLock());
        return sample != nullptr && WritePosition(sample, data, bytes, bytePosition) == 1;
    }
    const char* name = sample != nullptr && sample->si_Extension != nullptr
                           ? sample->si_Extension->sx_FileName
                           : "";
    return file != nullptr && WriteMmioFile(file, data, bytes, name, 1) == bytes;
}

// Writes the block first and its peak overview after it; 0 makes the caller end the take. Three
// counters move in different units: ru_WritePosition in bytes per track, ru_Position in frames,
// ru_TrackValues in values per track. A 16384 byte stereo block on one track adds 16384, 4096 and
// 8192; split over two tracks it adds 8192, 4096 and 4096.
int StoreDisk(RecordUnit* u, const int16_t* values) {
    const int32_t bpv = u->ru_BytesPerValue;
    if (u->ru_Tracks < 2) {
        const int32_t bytes = u->ru_BufferBytes;
        if (!WriteTrackData(u->ru_Track1, u->ru_SampleFile1, values, bytes, u->ru_WritePosition)) {
            return 0;
        }
        u->ru_WritePosition += bytes;
        const int32_t count = bytes / bpv;
        u->ru_TrackValues += count;
        auto* overview = reinterpret_cast<int16_t*>(u->ru_OverviewLeft);
        if (u->ru_Flags & SI_STEREO) {
            u->ru_Position += count / 2;
            int32_t left = 0;
            int32_t right = 0;
            StereoOverview(values, count, overview, &left, &right);
            u->ru_LevelLeft = left >> 8;
            u->ru_LevelRight = right >> 8;
        } else {
            u->ru_Position += count;
            const int32_t peak = MonoOverview(values, count, overview);
            u->ru_LevelLeft = peak >> 8;
            u->ru_LevelRight = peak >> 8;
        }
        // Each 16-bit peak stands for 128 values of 16 bits, so the overview is 1/128 of the data
        // in bytes too. As ru_WritePosition has already moved on, the block's own length is taken
        // off again: for the second block of 16384 bytes, 32768 / 128 - 128 puts it at byte 128.
        const int32_t overviewBytes = bytes / kRecordOverviewFactor;
        return WriteTrackData(u->ru_Overview1, u->ru_OverviewFile1, overview, overviewBytes,
                              u->ru_WritePosition / kRecordOverviewFactor - overviewBytes)
                   ? 1
                   : 0;
    }
    const int32_t half = u->ru_HalfBytes;
    auto* left = reinterpret_cast<int16_t*>(u->ru_SplitLeft);
    auto* right = reinterpret_cast<int16_t*>(u->ru_SplitRight);
    SplitStereo16(values, left, right, half);
    // The counters move only after both halves are written, so the two tracks share one write
    // position and stay aligned.
    if (!WriteTrackData(u->ru_Track1, u->ru_SampleFile1, left, half, u->ru_WritePosition) ||
        !WriteTrackData(u->ru_Track2, u->ru_SampleFile2, right, half, u->ru_WritePosition)) {
        return 0;
    }
    u->ru_WritePosition += half;
    const int32_t frames = u->ru_BufferBytes / (bpv * 2);
    u->ru_Position += frames;
    u->ru_TrackValues += frames;
    auto* overviewLeft = reinterpret_cast<int16_t*>(u->ru_OverviewLeft);
    auto* overviewRight = reinterpret_cast<int16_t*>(u->ru_OverviewRight);
    u->ru_LevelLeft = MonoOverview(left, frames, overviewLeft) >> 8;
    u->ru_LevelRight = MonoOverview(right, frames, overviewRight) >> 8;
    const int32_t overviewBytes = half / kRecordOverviewFactor;
    // Both overviews lie at the same offset, again reckoned back from the position after this
    // block.
    const int32_t at = u->ru_WritePosition / kRecordOverviewFactor - overviewBytes;
    return WriteTrackData(u->ru_Overview1, u->ru_OverviewFile1, overviewLeft, overviewBytes, at) &&
                   WriteTrackData(u->ru_Overview2, u->ru_OverviewFile2, overviewRight,
                                  overviewBytes, at)
               ? 1
               : 0;
}

// In an empty list tailpred refers to the list's own head, which has no pred, and not to a block;
// that case gives null. The cast needs the link node to be at the start of BlockEntry.
BlockEntry* LastBlock(SampleInfo* s) {
    return s->si_Blocks.tailpred->pred != nullptr
               ? reinterpret_cast<BlockEntry*>(s->si_Blocks.tailpred)
               : nullptr;
}

// Adds one new block to each track and copies the device buffer into it. A block has to hold a
// track's whole share of the buffer, so StartRecording derives the frame count from the page size
// for RAM takes. No overview is made here.
int StoreRam(RecordUnit* u, const int16_t* values) {
    // The values are copied into the new blocks after they were added.
    struct Marked {
        RecordUnit* u;
        // The destructor runs on every way out, after the copying, so the change mark also covers
        // the data written after AddBlock.
        ~Marked() {
            MarkSampleDataChanged(u->ru_Track1);
            MarkSampleDataChanged(u->ru_Track2);
        }
    } marked{u};
    if (!AddBlock(u->ru_Track1) || (u->ru_Track2 != nullptr && !AddBlock(u->ru_Track2))) {
        return 0;
    }
    BlockEntry* first = LastBlock(u->ru_Track1);
    BlockEntry* second = u->ru_Track2 != nullptr ? LastBlock(u->ru_Track2) : nullptr;
    const int32_t bytes = u->ru_BufferBytes;
    const int32_t bpv = u->ru_BytesPerValue;
    const int32_t count = bytes / bpv;
    if (first == nullptr || (u->ru_Track2 != nullptr && second == nullptr)) {
        return 0;
    }
    if (u->ru_Tracks < 2 && !(u->ru_Flags & SI_STEREO)) {
        // Checked before the copy, which would otherwise run past the end of the block.
        if (first->be_Size < bytes) {
            InternalError("SizeError while MemCopy", kSource, 1650);
            return 0;
        }
        std::memcpy(first->be_Memory, values, static_cast<size_t>(bytes));
        u->ru_Position += count;
        u->ru_TrackValues += count;
        int32_t largest = 0;
        for (int32_t i = 0; i < count; ++i) {
            largest = std::max<int32_t>(largest, values[i]);
        }
        u->ru_LevelLeft = largest >> 8;
        u->ru_LevelRight = largest >> 8;
        return 1;
    }
    if (u->ru_Tracks < 2) {
        u->ru_Position += bytes / (bpv * 2);
        u->ru_TrackValues += count;
        if (first->be_Size < bytes) {
            InternalError("SizeError while MemCopy", kSource, 1672);
            return 0;
        }
        std::memcpy(first->be_Memory, values, static_cast<size_t>(bytes));
    } else {
        // Each frame gives one value to each track: 8192 bytes of 16-bit data are 2048 frames, and
        // each block receives 4096 bytes.
        u->ru_Position += bytes / (bpv * 2);
        u->ru_TrackValues += bytes / (bpv * 2);
        if (first->be_Size < bytes / 2 || second->be_Size < bytes / 2) {
            InternalError("SizeError while MemCopy", kSource, 1680);
            return 0;
        }
        SplitStereo16(values, reinterpret_cast<int16_t*>(first->be_Memory),
                      reinterpret_cast<int16_t*>(second->be_Memory), bytes / 2);
    }
    // Reads the interleaved input and not the blocks, so it serves one stereo track and two split
    // tracks alike.
    StereoLevels(values, count, &u->ru_LevelLeft, &u->ru_LevelRight);
    return 1;
}

} // namespace

// Returns 1 when the unit is ready for StartWaveIn. Most failures close the unit here, but a
// missing split or overview block only gives 0 and leaves the rest allocated, so the caller must
// call CloseWaveIn after a 0; a second close does no harm.
int OpenWaveIn(RecordUnit* u, int32_t rate, int32_t bits, uint32_t flags, int32_t tracks,
               int32_t device, platform::MessageTarget* callback, int32_t frames,
               int32_t bufferCount) {
    u->ru_Rate = rate;
    u->ru_Bits = bits;
    u->ru_BytesPerValue = BitsToBytes(bits);
    u->ru_CallbackWnd = callback;
    u->ru_Device = device;
    u->ru_Tracks = tracks;
    u->ru_Flags = flags;
    u->ru_MarkCounter = 1;
    // Two separate tracks are recorded as one stereo stream from the device and split later, so
    // they need two channels just as a stereo track does.
    u->ru_Channels = tracks > 1 || (flags & SI_STEREO) ? 2 : 1;
    // The old pointers are dropped, not freed, so the unit must have been closed before. Clearing
    // them ahead of the first possible failure keeps CloseWaveIn from freeing stale ones.
    u->ru_hWaveIn = nullptr;
    std::fill(std::begin(u->ru_Buffers), std::end(u->ru_Buffers), nullptr);
    u->ru_SplitLeft = u->ru_SplitRight = nullptr;
    u->ru_OverviewLeft = u->ru_OverviewRight = nullptr;
    u->ru_BufferCount = std::clamp(bufferCount, 1, kRecordSlots);

    const platform::WaveFormat format =
        platform::MakePcmFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(u->ru_Channels),
                                static_cast<uint16_t>(bits));
    platform::AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    if (backend == nullptr) {
        ShowDeviceError(kFormatRefused, device, platform::kAudioErrBadDevice);
        CloseWaveIn(u);
        return 0;
    }
    // Asked before opening, so a refused format and a device that cannot be opened give different
    // messages.
    int error = platform::WaveIn::QueryFormat(*backend, device, format);
    if (error != platform::kAudioOk) {
        ShowDeviceError(kFormatRefused, device, error);
        CloseWaveIn(u);
        return 0;
    }
    auto* in = new platform::WaveIn(*backend);
    error = in->open(device, format, callback);
    if (error != platform::kAudioOk) {
        delete in;
        ShowDeviceError(kOpenFailed, device, error);
        CloseWaveIn(u);
        return 0;
    }
    u->ru_hWaveIn = in;
    // For example 4096 frames of 16 bits in stereo make 4096 * 2 * 2 = 16384 bytes.
    u->ru_BufferBytes = frames * (bits / 8) * u->ru_Channels;
    u->ru_BufferAlloc = u->ru_BufferBytes + kRecordBlockSlack;
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        void* h = MyGlobalAllocMemPtr(sizeof(platform::WaveBuffer), MemWaveHeader);
        void* w = MyGlobalAllocMemPtr(sizeof(RecordInstance), MemWaveHeader);
        // Neither block is known to the unit yet, so CloseWaveIn could not find the one that was
        // allocated; it is freed here.
        if (h == nullptr || w == nullptr) {
            if (h != nullptr) {
                MyGlobalFreeMemPtr(h, sizeof(platform::WaveBuffer), MemWaveHeader);
            }
            if (w != nullptr) {
                MyGlobalFreeMemPtr(w, sizeof(RecordInstance), MemWaveHeader);
            }
            CloseWaveIn(u);
            return 0;
        }
        auto* header = new (h) platform::WaveBuffer();
        auto* instance = static_cast<RecordInstance*>(w);
        *instance = RecordInstance{};
        instance->wi_RecordUnit = u;
        instance->wi_Header = header;
        // The way back from a header to its record: OnWaveInData gets only the header from the
        // device.
        header->user = reinterpret_cast<uintptr_t>(instance);
        u->ru_Instances[i] = instance;
        u->ru_WaveHeaders[i] = header;
    }
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        u->ru_Buffers[i] = AllocRecordBlock(u->ru_BufferBytes);
        if (u->ru_Buffers[i] == nullptr) {
            CloseWaveIn(u);
            return 0;
        }
    }
    // RAM takes and monitoring end here, as only StoreDisk uses the overview and split blocks.
    if (!(flags & MEM_DISK)) {
        return 1;
    }
    if (tracks < 2) {
        u->ru_OverviewBytes = u->ru_BufferBytes / kRecordOverviewFactor;
        u->ru_OverviewAlloc = u->ru_OverviewBytes + kRecordBlockSlack;
        u->ru_OverviewLeft = AllocRecordBlock(u->ru_OverviewBytes);
        return u->ru_OverviewLeft != nullptr ? 1 : 0;
    }
    // Each track gets half the buffer: of 16384 bytes 8192 go to each side, with an overview of 64
    // bytes, which is 32 peaks.
    u->ru_HalfBytes = u->ru_BufferBytes / 2;
    u->ru_SplitAlloc = u->ru_HalfBytes + kRecordBlockSlack;
    u->ru_OverviewBytes = u->ru_HalfBytes / kRecordOverviewFactor;
    u->ru_OverviewAlloc = u->ru_OverviewBytes + kRecordBlockSlack;
    u->ru_SplitLeft = AllocRecordBlock(u->ru_HalfBytes);
    u->ru_SplitRight = AllocRecordBlock(u->ru_HalfBytes);
    u->ru_OverviewLeft = AllocRecordBlock(u->ru_OverviewBytes);
    u->ru_OverviewRight = AllocRecordBlock(u->ru_OverviewBytes);
    return u->ru_SplitLeft != nullptr && u->ru_SplitRight != nullptr &&
                   u->ru_OverviewLeft != nullptr && u->ru_OverviewRight != nullptr
               ? 1
               : 0;
}

// Serves both the first queueing and each later round. wi_WaveOut and wi_Data must already be set,
// as StartWaveIn does; the kind is kept in wi_Reserved, where ProcessWaveInBuffer looks up what
// the buffer is for.
int AddRecordBuffer(platform::WaveBuffer* header, int32_t bytes, int32_t kind) {
    auto* instance = reinterpret_cast<RecordInstance*>(header->user);
    instance->wi_Header = header;
    instance->wi_Reserved = kind;
    header->data = instance->wi_Data;
    header->bufferLength = static_cast<uint32_t>(bytes);
    header->bytesRecorded = 0;
    // The done mark of the last round must go, since ProcessWaveInBuffer counts the done headers
    // to notice that the device ran out of buffers.
    header->flags.store(0);
    header->loops = 0;
    platform::WaveIn* in = instance->wi_WaveOut;
    if (in == nullptr || in->prepare(header) != platform::kAudioOk) {
        MessageBoxId(kPrepareFailed, kBoxOk);
        return 0;
    }
    // A header that was not queued must not stay prepared: CloseWaveIn leaves prepared ones to be
    // freed by their message, and none would come for this one.
    if (in->addBuffer(header) != platform::kAudioOk) {
        (void)in->unprepare(header);
        MessageBoxId(kAddFailed, kBoxOk);
        return 0;
    }
    return 1;
}

// All buffers are queued before the device starts, so it has room from the first value on. On
// failure the unit is already closed when 0 is returned.
int StartWaveIn(RecordUnit* u, int32_t kind) {
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        platform::WaveBuffer* header = u->ru_WaveHeaders[i];
        RecordInstance* instance = u->ru_Instances[i];
        if (header == nullptr || instance == nullptr) {
            CloseWaveIn(u);
            return 0;
        }
        header->user = reinterpret_cast<uintptr_t>(instance);
        // Despite its name this field holds the input device, which AddRecordBuffer uses.
        instance->wi_WaveOut = u->ru_hWaveIn;
        header->data = u->ru_Buffers[i];
        instance->wi_Data = u->ru_Buffers[i];
        if (!AddRecordBuffer(header, u->ru_BufferBytes, kind)) {
            CloseWaveIn(u);
            return 0;
        }
    }
    // A press from before the start does not end the take.
    Services& services = CurrentServices();
    (void)services.IsKeyDown(kKeyEscape);
    (void)services.IsKeyDown(kVirtualKeyRightButton);
    if (u->ru_hWaveIn == nullptr || u->ru_hWaveIn->start() != platform::kAudioOk) {
        CloseWaveIn(u);
        return 0;
    }
    return 1;
}

// The instances are marked and forgotten before the reset, because the reset gives back the queued
// buffers. Their messages then find wi_Release set and free the record without touching the unit.
// The sample blocks themselves stay until CloseWaveIn.
int StopWaveIn(RecordUnit* u) {
    for (int i = 0; i < kRecordSlots; ++i) {
        if (u->ru_Instances[i] != nullptr) {
            u->ru_Instances[i]->wi_Release = 1;
            u->ru_Instances[i] = nullptr;
        }
        u->ru_WaveHeaders[i] = nullptr;
    }
    if (u->ru_hWaveIn == nullptr) {
        return 0;
    }
    u->ru_hWaveIn->stop();
    return u->ru_hWaveIn->reset();
}

// May be called on a unit that is partly open or already closed, as each pointer is cleared once
// it is released.
void CloseWaveIn(RecordUnit* u) {
    if (u->ru_hWaveIn != nullptr) {
        // Cleared first, so that a block that still arrives during the closing is not stored.
        Recording().RecordActive = 0;
        (void)u->ru_hWaveIn->reset();
        const int error = u->ru_hWaveIn->close();
        if (error != platform::kAudioOk) {
            // The device is given up all the same: keeping it and the blocks
            // would let the next opening overwrite and leak them.
            char text[kResStringBufferSize + 300];
            std::snprintf(text, sizeof text, LoadResString(kCloseFailed),
                          platform::AudioErrorText(error).c_str());
            MessageBoxStr(text);
        }
        delete u->ru_hWaveIn;
        u->ru_hWaveIn = nullptr;
    }
    // Instances still held (a failed opening or start): the prepared ones
    // come back as messages and are freed there, the others go now.
    for (int i = 0; i < kRecordSlots; ++i) {
        if (RecordInstance* instance = u->ru_Instances[i]) {
            if (instance->wi_Header->flags.load() & platform::kWaveBufferPrepared) {
                instance->wi_Release = 1;
            } else {
                FreeRecordInstance(instance);
            }
            u->ru_Instances[i] = nullptr;
        }
        u->ru_WaveHeaders[i] = nullptr;
    }
    // The blocks go only after the device is reset and closed, since it may write into queued ones
    // until then. All slots are visited, not just ru_BufferCount; unused ones are null.
    for (int32_t i = 0; i < kRecordSlots; ++i) {
        FreeRecordBlock(u->ru_Buffers[i], u->ru_BufferAlloc);
    }
    FreeRecordBlock(u->ru_OverviewLeft, u->ru_OverviewAlloc);
    FreeRecordBlock(u->ru_OverviewRight, u->ru_OverviewAlloc);
    FreeRecordBlock(u->ru_SplitLeft, u->ru_SplitAlloc);
    FreeRecordBlock(u->ru_SplitRight, u->ru_SplitAlloc);
}

// The levels are zeroed first, so a block that cannot be stored leaves no old reading behind. A
// result of 0 makes ProcessWaveInBuffer end the take.
int StoreRecordedBlock(RecordUnit* u, RecordInstance* instance) {
    u->ru_LevelLeft = 0;
    u->ru_LevelRight = 0;
    const auto* values = reinterpret_cast<const int16_t*>(instance->wi_Data);
    if (values == nullptr || u->ru_Track1 == nullptr) {
        return 0;
    }
    const int result = (u->ru_Flags & MEM_DISK) ? StoreDisk(u, values) : StoreRam(u, values);
    return result;
}

// The needles are drawn once per buffer, and longer buffers come less often, so they get the
// larger step: 4096 frames give 3, 8192 give 10.
int32_t NeedleFallOfBuffers() {
    return RecordBufferLength <= 4096 ? 3 : 10;
}

// Receives each buffer the device gives back. The release flag is tested before anything else,
// because by then the device may have been deleted and the unit reused; only the record itself may
// be touched. Without a RecordDlg the buffer is not queued again and its record stays with the
// unit until it is closed.
int32_t OnWaveInData(platform::WaveIn* device, platform::WaveBuffer* header) {
    auto* instance = header != nullptr ? reinterpret_cast<RecordInstance*>(header->user) : nullptr;
    if (instance == nullptr) {
        InternalError("No WaveInstance while WimData", kSource, 1535);
        return 1;
    }
    if (instance->wi_Release) {
        FreeRecordInstance(instance);
        return 1;
    }
    if (device != nullptr) {
        (void)device->unprepare(header);
    }
    if (Recording().RecordDlg != nullptr) {
        Recording().RecordDlg->ProcessWaveInBuffer(instance, header);
    }
    return 1;
}

bool IsRecording() {
    return Recording().RecordActive != 0 || Recording().MonitorActive != 0;
}

RecordSession::RecordSession() = default;
RecordSession::~RecordSession() = default;

// StopRecording reads this text back into RecordOffset; as written here, an offset of 0 or more
// comes through unchanged.
std::string RecordSession::RecordOffsetText() {
    return std::to_string(Recording().RecordOffset);
}

// Offers the end of the arrangement on track 0, whatever the length, or position 0 without an
// arrangement.
int32_t RecordSession::FindFreeTrackPair(ProjektInfo* arrangement, int32_t* position,
                                         int32_t* track, int32_t length) {
    *track = 0;
    *position = arrangement != nullptr ? arrangement->pi_Size : 0;
    return 0;
}

// A buffer is handled only if its kind matches the active mode; others are neither stored nor
// queued again. A recorded block is stored first, then the done buffers are counted, and only then
// is the buffer queued again, because queueing resets its data and flags.
void RecordSession::ProcessWaveInBuffer(RecordInstance* instance, platform::WaveBuffer* header) {
    const int32_t fall = NeedleFallOfBuffers();
    RecordUnit* u = instance->wi_RecordUnit;
    Services& services = CurrentServices();
    if (Recording().RecordActive && instance->wi_Reserved == kBufferRecord) {
        if (u == nullptr) {
            InternalError("No RU while WimData", kSource, 1560);
            return;
        }
        if (u->ru_PPI == nullptr) {
            MessageBoxStr("Kein RU->ru_PPI");
        }
        // The keys are tested first, so the block in hand is dropped when one of them ends the
        // take. StopRecording marks this record for release, but its message is the one being
        // handled, so it is freed here, and nothing of it may be used afterwards.
        if (services.IsKeyDown(kKeyEscape) || services.IsKeyDown(kVirtualKeyRightButton) ||
            !StoreRecordedBlock(u, instance)) {
            StopRecording();
            ReleaseReturned(instance);
            return;
        }
        // Counted before AddRecordBuffer, which clears this header's flags. If every buffer is
        // done, the device had none left to fill and sound may be lost.
        int32_t full = 0;
        for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
            if (u->ru_WaveHeaders[i] != nullptr &&
                (u->ru_WaveHeaders[i]->flags.load() & platform::kWaveBufferDone)) {
                ++full;
            }
        }
        if (!AddRecordBuffer(header, u->ru_BufferBytes, kBufferRecord)) {
            StopRecording();
            ReleaseReturned(instance);
            return;
        }
        ShowRecordedTime(u->ru_PPI, u->ru_Position);
        DrawNeedles(u->ru_LevelLeft, u->ru_LevelRight, fall);
        u->ru_LevelLeft = 0;
        u->ru_LevelRight = 0;
        // Marks the likely gap with a cursor entry named E1, E2 and so on. The other full buffers
        // are not stored yet, so the gap comes after them: with 4 buffers of 4096 frames and a
        // position of 40960, the mark goes to 40960 + 3 * 4096 = 53248.
        if (full == u->ru_BufferCount && u->ru_PPI != nullptr) {
            char name[32];
            std::snprintf(name, sizeof name, "E%ld", static_cast<long>(u->ru_MarkCounter++));
            NewCursorEntry(u->ru_PPI,
                           {u->ru_Position + (u->ru_BufferCount - 1) * RecordBufferLength, name});
        }
        return;
    }
    if (Recording().MonitorActive && instance->wi_Reserved == kBufferMonitor) {
        const auto* values = reinterpret_cast<const int16_t*>(instance->wi_Data);
        int32_t left = 0;
        int32_t right = 0;
        // The length is in bytes and a value takes two of them: 16384 bytes are 8192 values, of
        // which the first 2048 are looked at.
        const int32_t count =
            std::min<int32_t>(kMonitorPeakValues, static_cast<int32_t>(header->bufferLength / 2));
        for (int32_t i = 0; i + 1 < count; i += 2) {
            left = std::max<int32_t>(left, values[i]);
            right = std::max<int32_t>(right, values[i + 1]);
        }
        DrawNeedles(left >> 8, right >> 8, fall);
        if (u != nullptr && !AddRecordBuffer(header, u->ru_BufferBytes, kBufferMonitor)) {
            StopMonitoring();
            ReleaseReturned(instance);
        }
    }
}

// Returns 1 on every path, even when nothing could be opened; RecordActive tells whether a take is
// running.
int RecordSession::StartRecording() {
    RecordUnit* u = &Recording().TheRecordUnit;
    if (Recording().RecordActive) {
        return 1;
    }
    // Monitoring uses the same unit and device, so it is closed before the unit is filled again.
    // MonitorWanted lets RestartMonitoring bring it back later.
    if (Recording().MonitorActive) {
        Recording().MonitorActive = 0;
        StopWaveIn(u);
        CloseWaveIn(u);
        Recording().MonitorWanted = 1;
    }
    u->ru_Projekt = m_pProjekt;
    uint32_t flags = m_nStorage == 0 ? MEM_DISK : MEM_RAM;
    int32_t frames = RecordBufferLength;
    int32_t tracks = 1;
    // The number of 16-bit values in one block: a kBlockSize of 32768 bytes would give 16384. RAM
    // takes use it instead of RecordBufferLength so that each buffer fills exactly one block per
    // track; a stereo track has two values per frame and so takes half as many frames.
    const int32_t pageFrames = kBlockSize * 8 / 16;
    switch (m_nChannelMode) {
    case 1:
        tracks = 2;
        if (m_nStorage != 0) {
            frames = pageFrames;
        }
        break;
    case 2:
        flags |= SI_STEREO;
        if (m_nStorage != 0) {
            frames = pageFrames / 2;
        }
        break;
    default:
        flags |= SI_MONO;
        if (m_nStorage != 0) {
            frames = pageFrames;
        }
        break;
    }
    ShowFreeRecordTime();
    if (m_bWaveFormat) {
        flags |= SI_WAVE;
    }
    u->ru_Bits = 16;
    if (!OpenWaveIn(u, m_nRate, 16, flags, tracks, RecordDevice,
                    CurrentPlaybackEnvironment().mainFrame, frames, RecordBufferNumber)) {
        CloseWaveIn(u);
        return 1;
    }
    // Done only once the device is open, so a refused device leaves no take target behind.
    if (!PrepareTakeTarget(u, m_pProjekt)) {
        CloseWaveIn(u);
        return 1;
    }
    m_LastTakeStartSize = u->ru_TakeStartSize;
    m_LastTakeStartValues = u->ru_TakeStartValues;
    if (!WhilePlaying() && Recording().TakeVideoStarter != nullptr) {
        Recording().TakeVideoStarter(m_nRate, u->ru_InsertPosition);
    }
    if (!StartWaveIn(u, kBufferRecord)) {
        return 1;
    }
    // Set only after a successful start; StartWaveIn has closed the unit itself if it failed.
    Recording().RecordActive = 1;
    return 1;
}

// Also ends monitoring, and takes over the offset even if nothing is running. Unlike
// StopMonitoring it does not set MonitorWanted.
void RecordSession::StopRecording() {
    RecordUnit* u = &Recording().TheRecordUnit;
    const std::string offset = RecordOffsetText();
    int64_t value = 0;
    int digits = 0;
    // Looks at the first 13 characters, skips whatever is not a digit and takes at most 10 digits:
    // "1.234.567" gives 1234567. Ten digits can exceed 32 bits, so the sum is 64 bits wide and
    // 9999999999 ends as 2147483647.
    for (size_t i = 0; i < offset.size() && i < 13; ++i) {
        if (std::isdigit(static_cast<unsigned char>(offset[i])) && digits < 10) {
            value = value * 10 + (offset[i] - '0');
            ++digits;
        }
    }
    Recording().RecordOffset = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    Recording().TakeRequested = 0;
    if (Recording().MonitorActive) {
        Recording().MonitorActive = 0;
        StopWaveIn(u);
        CloseWaveIn(u);
    }
    if (Recording().RecordActive) {
        if (WhilePlaying() && u->ru_Projekt != nullptr) {
            HaltPlayUnit(u->ru_Projekt);
        }
        Playback().StopRequest.store(1);
        // Cleared before the device is stopped, so a second call on the way finds no take to end.
        // FinishTake runs after the stop, when no more blocks are stored, and before CloseWaveIn
        // frees the unit's blocks.
        Recording().RecordActive = 0;
        StopWaveIn(u);
        FinishTake(u, this);
        CloseWaveIn(u);
    }
}

// Does nothing unless monitoring was asked for and neither mode is running. The play units are
// closed before the device is opened.
void RecordSession::RestartMonitoring() {
    if (Recording().MonitorActive || Recording().RecordActive || !Recording().MonitorWanted) {
        return;
    }
    RecordUnit* u = &Recording().TheRecordUnit;
    CloseAllPlayUnits();
    // Two tracks with MEM_RAM give a stereo stream without split or overview blocks; monitor
    // buffers are only measured, so no track is needed.
    if (OpenWaveIn(u, m_nRate, 16, MEM_RAM, 2, RecordDevice, CurrentPlaybackEnvironment().mainFrame,
                   kMonitorFrames, kMonitorBuffers) &&
        StartWaveIn(u, kBufferMonitor)) {
        Recording().MonitorActive = 1;
    } else {
        CloseWaveIn(u);
    }
}

// Leaves MonitorWanted set, so RestartMonitoring can start it again.
void RecordSession::StopMonitoring() {
    if (!Recording().MonitorActive) {
        return;
    }
    RecordUnit* u = &Recording().TheRecordUnit;
    Recording().MonitorActive = 0;
    Recording().MonitorWanted = 1;
    StopWaveIn(u);
    CloseWaveIn(u);
}

// Drives count from 1, so 3 is C. A failure gives -1, which keeps it apart from a full drive with
// 0 bytes.
int64_t GetFreeDiskSpace(int32_t drive) {
    if (drive < 1 || drive > 26) {
        return -1;
    }
    uint64_t bytes = 0;
    if (!platform::Drives().freeSpace(static_cast<char>('A' + drive - 1), &bytes)) {
        return -1;
    }
    return static_cast<int64_t>(bytes);
}

// The folder is translated to a path of the host system first; -1 means it could not be translated
// or queried.
int64_t GetFreeFolderSpace(const char* folder) {
    std::string path;
    if (folder == nullptr || !platform::Drives().translate(folder, &path) || path.empty()) {
        return -1;
    }
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) {
        return -1;
    }
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize. Both are
    // widened before the multiplication so that large volumes do not overflow.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// A letter written in the path wins, so "d:\x" gives D; otherwise the drive table is asked, and C
// stands in if it knows none. The casts to unsigned char are needed because the character
// functions are undefined for negative values.
char DriveLetterOfFolder(const char* folder) {
    if (folder == nullptr || folder[0] == 0) {
        return 'C';
    }
    if (std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':') {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
    }
    const char letter = platform::Drives().letterOf(folder);
    return letter != 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) : 'C';
}

// Compares addresses only and does not read through the pointer, so it can be asked about an
// object that may be gone. Bit 1 of which searches the physical projects and bit 2 the
// arrangements; 3 searches both and 0 finds nothing.
int IsListedSampleOrProject(const void* pointer, int which) {
    if (pointer == nullptr || gAppState == nullptr) {
        return 0;
    }
    if (which & 1) {
        for (ProjektInfo* p : PhysicalProjects()) {
            if (p == pointer) {
                return 1;
            }
        }
    }
    if (which & 2) {
        for (ProjektInfo* p : Arrangements()) {
            if (p == pointer) {
                return 1;
            }
        }
    }
    return 0;
}
