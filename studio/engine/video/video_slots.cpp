/*
 * Opens AVI files into a table of streams kept for each bank, steps the frame of each playing
 * slot, and draws the slots as layers that are mixed together. OpenSlotAviFile appends a file's
 * video streams and gives the slot an index range from firstStream up to, but not including,
 * streamEnd. A render pass counts the playing slots, finds each slot's stream, steps and decodes
 * it into buffer a or b, then runs the effect and mix passes. gVideoListLock is recursive because
 * functions that hold it call others that take it again; the functions for single slots rely on
 * their caller's lock.
 */
#include "studio/engine/video/video_slots.h"

#include "platform/core/codepage.h"
#include "platform/media/avi_sample_decoder.h"
#include "resources/studio/resource.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/effects/visual_host.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_file.h"
#include "studio/engine/video/frame_pixels.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace studio {

std::recursive_mutex gVideoListLock;
std::atomic<uint32_t> gFrameAdvance{1};
std::atomic<uint32_t> gVideoPadOpen{0};
std::atomic<uint32_t> gVideoDeck{0};

// The decoder is opened from the stream beside it and can be closed and reopened while the stream
// stays in the table.
struct VideoStreamEntry {
    std::shared_ptr<const platform::AviStream> stream;
    std::unique_ptr<platform::AviSampleDecoder> decoder;
};
struct VideoStreamTable {
    VideoStreamEntry entries[kVideoStreamsPerBank];
};

namespace {

// Set when a file has been opened; the stream information clears it.
bool gNewFile = false;
StreamInfoRecord gStreamInfo;
std::atomic<uint64_t> gNoticesShown{0};

// The table is created on first use, so a bank that never opened a video has a null videoTable;
// the other functions test for that.
VideoStreamTable& TableOf(SetupData* d) {
    if (!d->videoTable)
        d->videoTable = new VideoStreamTable;
    return *d->videoTable;
}

// The playback mask; the playback effects a key or the preset sequence
// switched on count as well.
bool HasEffect(const SlotPlayerPart& p, int n) {
    // Only these effects can also be switched on through visualEffects; for the rest the mask
    // alone decides. The mask holds 32 effects a word, so effect 42 is bit 10 of word 1.
    const bool playback = (n >= 7 && n <= 9) || (n >= 39 && n <= 42) || n == 58;
    return ((p.effectWords[n / 32] >> (n % 32)) & 1u) || (playback && p.visualEffects.Has(n));
}

// One past the last frame: start 0 and length 100 give 100, with 99 the last frame. The sum is
// made in 64 bits so that it cannot overflow.
int64_t StreamEnd(const platform::AviStreamInfo& info) {
    return int64_t(info.start) + int64_t(info.length);
}

// Pulls the eight loop ranges inside the play range. It only narrows them; a loop that already
// fits is left as it is.
void ClampRange(SlotPlayerPart& p) {
    for (int i = 0; i < 8; ++i) {
        p.loopEnd[i] = std::min(p.loopEnd[i], p.playEnd);
        p.loopStart[i] = std::max(p.loopStart[i], p.playStart);
    }
}

// The slot whose player part this is: a slot's own, or the part's index.
const SetupSlot& SlotOf(const SlotPlayerPart& p, const SetupData& d) {
    return d.slots[std::min<uint32_t>(p.slotIndex, kSlotsPerBank - 1)];
}

// The stream entry to draw, or null; what stops the search.
VideoStreamEntry* FirstDrawable(SlotPlayerPart& p, SetupData* d, bool* notVideo) {
    *notVideo = false;
    if (!d->videoTable || p.firstStream < 0)
        return nullptr;
    // Entries without a stream or a decoder are passed over, while a stream of another type ends
    // the search. The slot's end is limited to the table size so the index stays inside the array.
    const int32_t end = std::min(p.streamEnd, kVideoStreamsPerBank);
    for (int32_t i = p.firstStream; i < end; ++i) {
        VideoStreamEntry& e = d->videoTable->entries[i];
        if (!e.stream) {
            NoticeVideoFault(IDS_AVI_NO_STREAM);
            continue;
        }
        if (e.stream->Info().type != platform::kAviStreamVideo) {
            *notVideo = true;
            return nullptr;
        }
        if (e.decoder)
            return &e;
    }
    return nullptr;
}

void FillStreamInfo(const VideoStreamEntry& e, int32_t index, const SlotPlayerPart& p) {
    StreamInfoRecord& r = gStreamInfo;
    r.info = e.stream->Info();
    r.streamIndex = index;
    r.currentFrame = p.currentFrame;
    // currentFrame counts from the stream's own start, while the sample list and the times count
    // from 0. A frame before the start takes the time of sample 0, and one outside the list
    // reports 0 bytes.
    const int64_t local = int64_t(p.currentFrame) - r.info.start;
    r.frameTimeMs = e.stream->TimeOfSample(std::max<int64_t>(local, 0));
    r.lengthMs = e.stream->TimeOfSample(r.info.length);
    r.sampleBytes = 0;
    if (local >= 0 && local < int64_t(e.stream->Samples().size()))
        r.sampleBytes = e.stream->Samples()[std::size_t(local)].size;
    // Cleared first, so a format shorter than the record does not keep the tail of the previous
    // stream's format.
    std::memset(r.format, 0, sizeof r.format);
    const std::vector<uint8_t>& f = e.stream->Format();
    std::memcpy(r.format, f.data(), std::min<std::size_t>(f.size(), sizeof r.format));
}

// Steps the slot when asked and draws its current frame; the target buffer
// for display renders. False when nothing was drawn.
bool DrawFileFrame(SlotPlayerPart& p, VideoStreamEntry& e, int32_t index, uint8_t* target,
                   int32_t w, int32_t h, SetupData* d, bool display) {
    // The step comes before the range test and the decoding, so a playing slot shows the frame it
    // has just moved to.
    if (p.videoState & (kVideoPlaying | kVideoStepRequest))
        AdvanceSlotFrame(index, &p, d);
    if (display && gVideoPadOpen.load())
        FillStreamInfo(e, index, p);
    const platform::AviStreamInfo& info = e.stream->Info();
    // The stream's frames are start .. start + length - 1: the frame one
    // past the end draws nothing.
    if (p.currentFrame < int64_t(info.start) || p.currentFrame >= StreamEnd(info))
        return false;
    // A held frame counts as drawn: the target keeps its present pixels, and the caller still runs
    // the effects and the mix on them.
    if (display && p.holdFrame)
        return true;
    if (display)
        gDecompressCounter.Start();
    const uint8_t* frame = e.decoder->Frame(int64_t(p.currentFrame) - info.start);
    if (display)
        gDecompressCounter.Stop();
    if (!frame)
        return false;
    if (display)
        gStretchCopyCounter.Start();
    // The stamp draws at half size in the centre: a 640 by 480 target gets a 320 by 240 picture at
    // 160, 120.
    if (HasEffect(p, kEffectStamp))
        StretchCopyFrame(frame, target, w / 4, h / 4, w / 2, h / 2);
    else
        StretchCopyFrame(frame, target, 0, 0, w, h);
    if (display)
        gStretchCopyCounter.Stop();
    return true;
}

// With two or more layers the first one is drawn straight into b, where the mix collects, and
// later ones go to a. A single layer stays in a. The rectangle size must be set beforehand, which
// CountPlayingVideoSlots does.
uint8_t* TargetOf(const SlotPlayerPart& p, int32_t count, int32_t index, uint8_t* a, uint8_t* b) {
    return count >= 2 && p.mixRect[2] != 0 && p.mixRect[3] != 0 && index == 1 ? b : a;
}

// Effects run on the layer alone before it is mixed, so they do not touch the layers already in b.
// Both buffers begin with a frame header, which the passes skip.
void LayerPasses(SlotPlayerPart& p, int32_t count, int32_t index, uint8_t* layer, uint8_t* b,
                 int32_t w, int32_t h, bool display) {
    const uint32_t bytes = LayerBytes(w, h);
    if (display)
        gSingleFxCounter.Start();
    ApplyLayerEffects(p, layer + kFrameHeaderBytes, bytes, w, h);
    if (display)
        gSingleFxCounter.Stop();
    MixLayer(p, index, count, b + kFrameHeaderBytes, layer + kFrameHeaderBytes, bytes, w, h);
}

// The first character is in the lowest byte, so 0x34363248 becomes "H264". Zero bytes become
// spaces, since a zero would end the string early when it is printed.
std::string FormatFourCc(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code >> (8 * i));
        s[std::size_t(i)] = c ? c : ' ';
    }
    return s;
}

// The string table's formats use the "%4.4hs" of four-character codes.
std::string PlainFormat(int id) {
    std::string f = LoadResString(id);
    // The h length before s is a Microsoft extension, so the format is rewritten for the standard
    // snprintf. The loop ends because the replacement does not contain the searched text.
    for (std::size_t at; (at = f.find("%4.4hs")) != std::string::npos;)
        f.replace(at, 6, "%.4s");
    return f;
}

} // namespace

CSetupBank* CurrentVideoBank() {
    // The mask limits the deck to the two banks; the result is null when that deck has no bank
    // loaded.
    return gSetupBanks[gVideoDeck.load() & 1].load();
}

const StreamInfoRecord& GetStreamInfoRecord() {
    return gStreamInfo;
}

int AviErrorString(uint32_t code) {
    switch (code) {
    case 0x80040154: // class not registered: no handler
        return IDS_AVI_NO_HANDLER;
    case platform::kAviErrBadFormat:
        return IDS_AVI_BAD_FORMAT;
    case platform::kAviErrMemory:
        return IDS_AVI_MEMORY;
    case platform::kAviErrFileRead:
        return IDS_AVI_FILE_READ;
    case platform::kAviErrFileOpen:
        return IDS_AVI_FILE_OPEN;
    case platform::kAviErrBadParam:
    case platform::kAviErrBadSize:
    case platform::kAviErrBadHandle:
    case platform::kAviErrFileWrite:
    case platform::kAviErrCompressor:
    case platform::kAviErrNoCompressor:
    case platform::kAviErrReadOnly:
    case platform::kAviErrNoData:
    case platform::kAviErrBufferTooSmall:
    case platform::kAviErrCantCompress:
    case platform::kAviErrUserAbort:
    case platform::kAviErrError:
        return IDS_AVI_BUFFER_SMALL;
    default:
        return IDS_AVI_UNKNOWN_ERROR;
    }
}

void ReportAviError(uint32_t code) {
    // One box: the C library's text for an AVI code would name some other
    // fault.
    MessageBoxId(AviErrorString(code));
}

void NoticeVideoFault(int stringId) {
    const uint64_t bit = uint64_t{1} << (static_cast<uint32_t>(stringId) % 64);
    // fetch_or sets the bit and returns the old mask in one step, so two threads that meet the
    // same fault cannot both post the message.
    if (gNoticesShown.fetch_or(bit) & bit)
        return;
    std::fprintf(stderr, "video: %s\n", LoadResString(stringId));
    PostMainWindow(WM_VIDEO_NOTICE, 0, stringId);
}

void ResetVideoNotices() {
    gNoticesShown = 0;
}

int CheckAviFile(const char* path) {
    // This trial open tells a file that cannot be opened at all, which returns -1 without a
    // message, from one that opens but is refused as AVI, which shows its error. A null path also
    // gives -1.
    const int fd = path ? ::open(platform::Utf8FromCp1252(path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    ::close(fd);
    uint32_t error = 0;
    if (!platform::AviFile::Open(path, &error)) {
        ReportAviError(error);
        return 0;
    }
    return 1;
}

bool OpenSlotAviFile(const char* path, SlotPlayerPart* part, SetupData* d) {
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    uint32_t error = 0;
    std::unique_ptr<platform::AviFile> file = platform::AviFile::Open(path ? path : "", &error);
    if (!file) {
        ReportAviError(error);
        return false;
    }
    SlotPlayerPart& p = *part;
    // The old streams go only after the new file has opened, so a file that fails to open leaves
    // the slot's present video in the table.
    if (p.firstStream != -1)
        ReleaseSlotVideoStreams(part, p.firstStream, p.streamEnd, d);
    VideoStreamTable& table = TableOf(d);
    const int32_t first = static_cast<int32_t>(d->videoStreamCount);
    int32_t i = first;
    bool full = false;
    int fileStream = 0;
    // The loop runs once more at the table's limit so that a further video stream can be noticed.
    // With 29 entries used and two video streams in the file, the first takes entry 29 and the
    // second brings up the message; the first is kept.
    while (i <= kVideoStreamsPerBank) {
        while (fileStream < file->StreamCount() &&
               file->Stream(fileStream).Info().type != platform::kAviStreamVideo)
            ++fileStream;
        if (fileStream >= file->StreamCount())
            break;
        if (i == kVideoStreamsPerBank) {
            MessageBoxId(IDS_AVI_TOO_MANY_STREAMS);
            full = true;
            break;
        }
        table.entries[i].stream = file->CopyStream(fileStream++);
        const platform::AviStreamInfo& info = table.entries[i].stream->Info();
        p.firstFrame = static_cast<int32_t>(info.start);
        p.lastFrame = static_cast<int32_t>(StreamEnd(info) - 1);
        // The play range shrinks to what the streams have in common with it, while firstFrame and
        // lastFrame hold the values of the last stream added.
        p.playEnd = std::min(p.playEnd, p.lastFrame);
        p.playStart = std::max(p.playStart, p.firstFrame);
        ClampRange(p);
        ++i;
    }
    file.reset();
    if (i == first) {
        // A full table has already shown its own message, so a second box is avoided.
        if (!full)
            MessageBoxId(IDS_AVI_LOAD_ERROR);
        p.firstStream = p.streamEnd = -1;
        return false;
    }
    // All decoders of the bank are closed and opened again, not just the new ones. Closing also
    // sets videoHighest to -1, so the first decoder that opens in the loop below sets it and later
    // ones leave it.
    CloseFrameDecoders(d);
    p.firstStream = first;
    d->videoStreamCount = static_cast<uint32_t>(i);
    p.streamEnd = i;
    for (int32_t k = 0; k < i; ++k) {
        VideoStreamEntry& e = table.entries[k];
        if (!e.stream || e.stream->Info().type != platform::kAviStreamVideo)
            continue;
        e.decoder = platform::AviSampleDecoder::Open(e.stream);
        if (e.decoder && d->videoHighest < 0)
            d->videoHighest = k;
    }
    gNewFile = true;
    return true;
}

// Entries are emptied in place and never moved, because other slots hold indexes into the same
// table.
void ReleaseSlotVideoStreams(SlotPlayerPart* part, int32_t first, int32_t end, SetupData* d) {
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    if (d->videoTable) {
        for (int32_t i = std::max(first, 0); i < std::min(end, kVideoStreamsPerBank); ++i)
            d->videoTable->entries[i] = VideoStreamEntry{};
    }
    // Cleared before the recount, so a part that belongs to one of the bank's slots no longer
    // counts. The new count is the highest end still in use: if ends 2 and 5 were held and 5 is
    // released, it becomes 2, and the next file is added from there.
    part->firstStream = part->streamEnd = -1;
    int32_t count = 0;
    for (const SetupSlot& s : d->slots)
        count = std::max(count, s.player.streamEnd);
    d->videoStreamCount = static_cast<uint32_t>(count);
}

// The streams stay in the table, so OpenSlotAviFile can build new decoders from them.
void CloseFrameDecoders(SetupData* d) {
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    if (d->videoTable)
        for (VideoStreamEntry& e : d->videoTable->entries)
            e.decoder.reset();
    d->videoHighest = -1;
}

void ReleaseVideoStreamTable(SetupData* d) {
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    delete d->videoTable;
    d->videoTable = nullptr;
    d->videoHighest = -1;
    d->videoStreamCount = 0;
    // With the table gone, stale indexes must not remain; -1 makes the renderers draw nothing from
    // a file until a new one is opened.
    for (SetupSlot& s : d->slots)
        s.player.firstStream = s.player.streamEnd = -1;
}

int CountHeldVideoStreams(const SetupData* d) {
    int n = 0;
    if (d->videoTable)
        for (const VideoStreamEntry& e : d->videoTable->entries)
            n += e.stream ? 1 : 0;
    return n;
}

void AdvanceSlotFrame(int32_t stream, SlotPlayerPart* part, SetupData* d) {
    SlotPlayerPart& p = *part;
    // The request bit stays set while the stream is not in the table, so the range is taken on the
    // first step that finds it.
    if ((p.videoState & kVideoReloadRange) && d->videoTable && stream >= 0 &&
        stream < kVideoStreamsPerBank && d->videoTable->entries[stream].stream) {
        const platform::AviStreamInfo& info = d->videoTable->entries[stream].stream->Info();
        p.firstFrame = p.playStart = static_cast<int32_t>(info.start);
        p.lastFrame = p.playEnd = static_cast<int32_t>(StreamEnd(info) - 1);
        std::fill(std::begin(p.loopStart), std::end(p.loopStart), p.playStart);
        std::fill(std::begin(p.loopEnd), std::end(p.loopEnd), p.playEnd);
        p.videoState &= ~kVideoReloadRange;
    }
    const uint32_t own = SlotOf(p, *d).sampleTempo;
    // A slot without a tempo of its own plays at its natural rate. Otherwise a bank tempo of 120
    // over a slot tempo of 80 gives 1.5.
    const float rate = own > 0 ? static_cast<float>(d->tempo / double(own)) : 1.0f;
    // While restartFlag is set the slot stays on playStart; the flag is not cleared here.
    if (p.restartFlag) {
        p.currentFrame = p.playStart;
        return;
    }
    const int32_t ticks = static_cast<int32_t>(gFrameAdvance.load());
    // Late ticks are made up: with speedAdd 1, one tick gives step 1 and three ticks give step 3.
    // Effect 9 negates the same step, so it plays backwards.
    int32_t step = ticks + p.speedAdd - 1;
    if (HasEffect(p, 9))
        step = 1 - ticks - p.speedAdd;
    for (int effect = 39; effect <= 42; ++effect) {
        if (!HasEffect(p, effect))
            continue;
        // The key identifies the slot to the strobe: slot 3 of bank 1 gives 203.
        const uint32_t key =
            std::min<uint32_t>(p.slotIndex, kSlotsPerBank - 1) + 200 * d->bankNumber;
        CStrobeEffect* strobe = StrobeForEffect(effect);
        if (strobe)
            p.holdFrame = strobe->Pulse(int32_t(key), step, d->tempo) == 0 ? 1 : 0;
    }
    // Tested after the strobes so that it overrides their result. A held slot still advances
    // below; only the drawing pauses.
    if (HasEffect(p, 58))
        p.holdFrame = 1;
    // The fraction left by the cast is carried to the slot's next step. At rate 1.5 and step 1,
    // the first call moves 1 frame and carries 0.5, and the second reaches 2.0 and moves 2. The
    // cast cuts towards zero, so backward play carries a negative fraction.
    float& carry = d->videoAccumulators[std::min<uint32_t>(p.slotIndex, kSlotsPerBank - 1)];
    const float a = static_cast<float>(step) * rate + carry;
    const int32_t n = static_cast<int32_t>(a);
    carry = a - static_cast<float>(n);
    const int64_t next = int64_t(p.currentFrame) + n;
    // A step out of the play range does not keep its surplus. With range 0 to 10 and frame 9, a
    // step of 3 goes to frame 0 when wrapping; without wrapping the frame stays at 9.
    if (next < p.playStart) {
        if (p.videoFlags & kVideoWrap)
            p.currentFrame = p.playEnd;
    } else if (next > p.playEnd) {
        if (p.videoFlags & kVideoWrap)
            p.currentFrame = p.playStart;
    } else {
        p.currentFrame = static_cast<int32_t>(next);
    }
}

bool RenderSlotFrame(SlotPlayerPart* part, int32_t count, int32_t index, uint8_t* a, uint8_t* b,
                     int32_t w, int32_t h, SetupData* d) {
    SlotPlayerPart& p = *part;
    SetEffectSetup(d);
    uint8_t* target = TargetOf(p, count, index, a, b);
    if (p.videoFlags & kVideoVisualisation) {
        CVisualHost* host = gVisualHost.load();
        // The shared pointer keeps the picture alive during the copy, even if the host moves on to
        // another buffer.
        const std::shared_ptr<const std::vector<uint8_t>> picture =
            host && host->IsOpen() && host->RenderFrame() ? host->GetFrameBuffer() : nullptr;
        if (!picture)
            return false;
        gStretchCopyCounter.Start();
        StretchCopyFrame(picture->data(), target, 0, 0, w, h);
        gStretchCopyCounter.Stop();
    } else {
        // The jump is taken before DrawFileFrame steps, so a slot playing forward by one frame
        // that jumps to 50 draws frame 51.
        if (p.jumpRequest) {
            p.jumpRequest = 0;
            p.currentFrame = p.jumpFrame;
        }
        bool notVideo = false;
        VideoStreamEntry* e = FirstDrawable(p, d, &notVideo);
        if (!e)
            return false;
        const int32_t at = static_cast<int32_t>(e - d->videoTable->entries);
        if (!DrawFileFrame(p, *e, at, target, w, h, d, true))
            return false;
    }
    LayerPasses(p, count, index, target, b, w, h, true);
    return true;
}

// Unlike RenderSlotFrame, this draws every decodable video stream of the slot into the same
// target, so the last one remains. Passing display as false leaves the counters and the pad's
// record alone and decodes even a held frame.
bool RenderSlotExportFrame(SlotPlayerPart* part, int32_t count, int32_t index, uint8_t* a,
                           uint8_t* b, int32_t w, int32_t h, SetupData* d) {
    SlotPlayerPart& p = *part;
    SetEffectSetup(d);
    if (!d->videoTable || p.firstStream < 0)
        return false;
    uint8_t* target = TargetOf(p, count, index, a, b);
    bool drawn = false;
    for (int32_t i = p.firstStream; i < std::min(p.streamEnd, kVideoStreamsPerBank); ++i) {
        VideoStreamEntry& e = d->videoTable->entries[i];
        if (!e.stream || e.stream->Info().type != platform::kAviStreamVideo || !e.decoder)
            continue;
        if (!DrawFileFrame(p, e, i, target, w, h, d, false))
            return false;
        drawn = true;
    }
    if (!drawn)
        return false;
    LayerPasses(p, count, index, target, b, w, h, false);
    return true;
}

int CountPlayingVideoSlots(CSetupBank* bank, int32_t w, int32_t h) {
    if (!bank)
        return 0;
    int n = 0;
    for (SetupSlot& s : bank->GetData()->slots) {
        if (s.kind != kSlotVideo || !(s.player.videoState & kVideoPlaying))
            continue;
        // TargetOf reads this size to choose the buffer, so the count must be taken before the
        // slots are rendered.
        s.player.mixRect[2] = w;
        s.player.mixRect[3] = h;
        ++n;
    }
    return n;
}

bool RenderActiveVideoSlots(SlotPlayerPart* part, int32_t w, int32_t h, uint8_t* a, uint8_t* b,
                            int mode, CSetupBank* bank) {
    // Other modes only answer from the part's flags, without the lock, the bank or the buffers.
    if (mode != 1)
        return part &&
               ((part->videoState & kVideoPlaying) || (part->videoFlags & kVideoShowStopped));
    if (!bank)
        bank = CurrentVideoBank();
    if (!bank || !a || !b)
        return false;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    SetupData* d = bank->GetData();
    // Visualisation slots are marked as playing on each pass, before the count, so they are
    // counted and drawn without a note.
    for (SetupSlot& s : d->slots)
        if (s.kind == kSlotVideo && (s.player.videoFlags & kVideoVisualisation))
            s.player.videoState |= kVideoPlaying;
    const int count = CountPlayingVideoSlots(bank, w, h);
    if (count == 0)
        return false;
    int k = 0;
    for (SetupSlot& s : d->slots) {
        if (s.kind != kSlotVideo || !(s.player.videoState & kVideoPlaying))
            continue;
        // The index starts at 1, as TargetOf expects. A slot that draws nothing still uses up its
        // index and does not stop the slots after it.
        RenderSlotFrame(&s.player, count, ++k, a, b, w, h, d);
        // Clearing the request after the render limits it to a single step; without this flag the
        // request stays set and the slot steps again on the next pass.
        if (s.player.videoFlags & kVideoClearStep)
            s.player.videoState &= ~kVideoStepRequest;
    }
    return true;
}

const uint8_t* RenderExportFrame(CSetupBank* bank, int32_t w, int32_t h, uint8_t* a, uint8_t* b) {
    if (!bank || !a || !b)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    SetupData* d = bank->GetData();
    const int count = CountPlayingVideoSlots(bank, w, h);
    int k = 0;
    for (SetupSlot& s : d->slots) {
        if (s.kind != kSlotVideo || !(s.player.videoState & kVideoPlaying))
            continue;
        RenderSlotExportFrame(&s.player, count, ++k, a, b, w, h, d);
        if (s.player.videoFlags & kVideoClearStep)
            s.player.videoState &= ~kVideoStepRequest;
    }
    return count > 1 ? b : a;
}

void ShowStreamInfo(StreamInfoOwner* owner, SetupData* d) {
    (void)d;
    if (!owner)
        return;
    // A copy under the lock: the video thread fills the record too.
    StreamInfoRecord r;
    bool newFile;
    {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        r = gStreamInfo;
        // Read and cleared under the same lock, so each newly opened file has its range sent once,
        // by the next call.
        newFile = gNewFile;
        gNewFile = false;
    }
    const std::string type = FormatFourCc(r.info.type), handler = FormatFourCc(r.info.handler);
    char one[512], two[512], three[512];
    std::snprintf(one, sizeof one, PlainFormat(IDS_AVI_STREAM_INFO).c_str(), r.streamIndex,
                  type.c_str(), handler.c_str(), long(r.info.start), long(r.info.length),
                  long(r.lengthMs / 1000), long(r.lengthMs % 1000));
    std::snprintf(two, sizeof two, PlainFormat(IDS_AVI_POSITION_INFO).c_str(), long(r.currentFrame),
                  long(r.frameTimeMs / 1000), long(r.frameTimeMs % 1000), long(r.sampleBytes));
    // The stored format is read as a BITMAPINFOHEADER, low byte first: width at 4, height at 8,
    // bit count at 14 and compression at 16.
    auto u32 = [&](int at) {
        return uint32_t{r.format[at]} | uint32_t{r.format[at + 1]} << 8 |
               uint32_t{r.format[at + 2]} << 16 | uint32_t{r.format[at + 3]} << 24;
    };
    const std::string compression = FormatFourCc(u32(16));
    std::snprintf(three, sizeof three, PlainFormat(IDS_AVI_FORMAT_INFO).c_str(),
                  static_cast<int>(u32(4)), static_cast<int>(u32(8)),
                  static_cast<int>(r.format[14] | r.format[15] << 8), compression.c_str());
    owner->SetInfoText(std::string(one) + two + three);
    if (newFile)
        owner->SendOwner(WM_VIDEO_STREAM_RANGE, r.info.start,
                         static_cast<intptr_t>(StreamEnd(r.info) - 1));
    owner->SendOwner(WM_VIDEO_PAD_POSITION, 0, r.currentFrame);
}

void ApplyVideoNote(bool on, uintptr_t slotAndBank, uint32_t message) {
    // A value of 0x00050001 means slot 5 of bank 1. A bank or slot out of range is ignored, as is
    // a bank that is not loaded.
    const int slot = static_cast<int>((slotAndBank >> 16) & 0xFFFF);
    const uint32_t bank = slotAndBank & 0xFFFF;
    CSetupBank* b = bank < 2 && slot < kSlotsPerBank ? gSetupBanks[bank].load() : nullptr;
    if (!b)
        return;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    SlotPlayerPart& p = b->GetSlot(slot)->player;
    if (on) {
        // In message 0x00643C90 the note is 0x3C, or 60, and the velocity is 0x64, or 100. The on
        // argument alone decides between start and stop, so the velocity does not affect the
        // playing bit.
        p.lastNote = std::clamp<uint32_t>((message >> 8) & 0xFF, 24, 96);
        p.lastVelocity = (message >> 16) & 0xFF;
        p.videoState |= kVideoPlaying;
    } else {
        p.lastNote = p.lastVelocity = 0;
        p.videoState &= ~kVideoPlaying;
    }
}

namespace {

class EngineVideoSlotLoader : public VideoSlotLoader {
public:
    // The qualified name is needed: inside the class the plain name would find this method and
    // call itself. Both failure results, 0 and -1, become false.
    bool CheckAviFile(const char* path) override { return studio::CheckAviFile(path) == 1; }
    bool OpenVideoSlot(SetupData* data, int slot, const char* path) override {
        if (slot < 0 || slot >= kSlotsPerBank)
            return false;
        return OpenSlotAviFile(path, &data->slots[slot].player, data);
    }
};

} // namespace

void InstallVideoSlotLoader() {
    // The loader is static because the setup code is handed its address, which must stay valid
    // after this function returns.
    static EngineVideoSlotLoader loader;
    SetVideoSlotLoader(&loader);
}

} // namespace studio
