/*
 * Turns an AVI file into a project the arranger can place and draw. Opening a file copies its
 * streams into the block at pi_Avi, opens a decoder for the first video stream and decodes frame 0
 * as a test. Drawing then goes from a time in milliseconds to a sample number, from there to the
 * decoder's packed DIB, and on to a 24-bit copy or a cached quarter-size thumbnail. Buffers are
 * reused between calls, so the decoder's picture and the converted one must be used before the
 * next frame is asked for.
 */
#include "arranger/video/avi_video.h"
#include "arranger/video/avi_export.h"
#include "arranger/video/video_sound_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arranger/audio/import/stream_import.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/tools/time_conversion.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_effects.h"
#include "libs/paths/paths.h"
#include "platform/media/video_reader.h"

using platform::AviFile;
using platform::kAviStreamAudio;
using platform::kAviStreamVideo;

// The raw flag picks the path: raw streams go through sample into dib, others through reader and
// rgb into dib. The header in dib is written once by Open; Frame replaces only the pixels behind
// it.
struct AviFrameDecoder::State {
    std::shared_ptr<const platform::AviStream> stream;
    bool raw = false;
    int width = 0;
    int height = 0;
    uint32_t pixelOffset = 0;
    std::vector<uint8_t> sample;
    platform::VideoReader reader;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> dib;
    int64_t decoded = -1; // the frame in dib
};

AviFrameDecoder::AviFrameDecoder() : s_(std::make_unique<State>()) {}
// Defaulted here because State is complete only in this file, and the unique_ptr needs the full
// type to delete it.
AviFrameDecoder::~AviFrameDecoder() = default;

std::unique_ptr<AviFrameDecoder>
AviFrameDecoder::Open(const std::string& path, std::shared_ptr<const platform::AviStream> stream) {
    std::unique_ptr<AviFrameDecoder> d(new AviFrameDecoder);
    State& s = *d->s_;
    s.stream = std::move(stream);
    const std::vector<uint8_t>& fmt = s.stream->Format();
    if (fmt.size() >= 40) {
        FrameHeader f = ReadFrameHeader(fmt.data());
        const bool plain = f.biCompression == 0 || f.biCompression == 3;
        const bool depth =
            f.biBitCount == 8 || f.biBitCount == 16 || f.biBitCount == 24 || f.biBitCount == 32;
        // The upper bound on biSize also keeps the later fmt.size() - stored from wrapping below
        // zero.
        if (plain && depth && f.biSize >= 40 && f.biSize <= fmt.size()) {
            f.biSize = 40;
            // A count of 0 stands for the full 256 colours, so the table needs that room in the
            // DIB as well.
            if (f.biBitCount == 8 && (f.biClrUsed == 0 || f.biClrUsed > 256))
                f.biClrUsed = 256;
            if (f.biBitCount > 8)
                f.biClrUsed = 0;
            const uint32_t table = FramePixelOffset(f) - 40;
            // f.biSize was already set to 40, so the stored size is read again: the table begins
            // after the stored header, which may be longer than 40 bytes.
            const uint32_t stored = ReadFrameHeader(fmt.data()).biSize;
            s.raw = true;
            s.width = f.biWidth;
            s.height = std::abs(f.biHeight);
            s.pixelOffset = 40 + table;
            // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, and (120 +
            // 31) / 32 = 4 words make 16 bytes.
            f.biSizeImage = uint32_t(((s.width * f.biBitCount + 31) / 32) * 4) * uint32_t(s.height);
            s.dib.assign(s.pixelOffset + f.biSizeImage, 0);
            WriteFrameHeader(s.dib.data(), f);
            // The colour table or masks as stored, zeros where the format
            // is short.
            const std::size_t have = std::min<std::size_t>(table, fmt.size() - stored);
            std::copy_n(fmt.begin() + stored, have, s.dib.begin() + 40);
            return d;
        }
    }
    // Other formats are decoded by the reader, which opens the file by its path; the stream object
    // is not used for their pictures.
    if (!s.reader.open(path))
        return nullptr;
    s.width = s.reader.width();
    s.height = s.reader.height();
    if (s.width <= 0 || s.height <= 0 || s.width > platform::kAviMaxSide ||
        s.height > platform::kAviMaxSide)
        return nullptr;
    s.rgb.resize(s.reader.frameBytes());
    FrameHeader hd;
    hd.biWidth = s.width;
    hd.biHeight = s.height;
    hd.biBitCount = 32;
    hd.biSizeImage = uint32_t(s.width) * uint32_t(s.height) * 4;
    s.dib.resize(40 + hd.biSizeImage);
    WriteFrameHeader(s.dib.data(), hd);
    return d;
}

int AviFrameDecoder::Width() const {
    return s_->width;
}
int AviFrameDecoder::Height() const {
    return s_->height;
}

// A failed call leaves dib and decoded as they were, since both paths read into another buffer
// first. The frame named by decoded can therefore still be given out without decoding.
const uint8_t* AviFrameDecoder::Frame(int64_t n) {
    State& s = *s_;
    if (n < 0)
        return nullptr;
    if (n == s.decoded)
        return s.dib.data();
    if (s.raw) {
        const auto& samples = s.stream->Samples();
        if (n >= int64_t(samples.size()))
            return nullptr;
        // An empty sample repeats the frame before it.
        int64_t k = n;
        // With samples 5 and 6 empty, frame 6 is read from sample 4. The search stops at sample 0
        // even if that one is empty too.
        while (k > 0 && samples[std::size_t(k)].size == 0)
            --k;
        if (!s.stream->ReadSample(k, s.sample))
            return nullptr;
        const std::size_t bytes = s.dib.size() - s.pixelOffset;
        // Cleared first, so that a sample shorter than the picture leaves zeros and not the rest
        // of the frame before; a longer one is cut.
        std::fill(s.dib.begin() + s.pixelOffset, s.dib.end(), 0);
        std::copy_n(s.sample.begin(), std::min(bytes, s.sample.size()),
                    s.dib.begin() + s.pixelOffset);
        s.decoded = n;
        return s.dib.data();
    }
    // The reader goes on from where it is, or seeks from the nearest key
    // frame.
    if (s.reader.position() != n && !s.reader.seek(n))
        return nullptr;
    if (!s.reader.readFrame(s.rgb.data()))
        return nullptr;
    const int w = Width(), h = Height();
    const std::size_t row = std::size_t(w) * 4;
    // The rows are turned over for the bottom-up DIB: with 240 rows, the reader's row 0 goes to
    // row 239. At 32 bits a row needs no padding.
    for (int y = 0; y < h; ++y)
        std::memcpy(s.dib.data() + 40 + std::size_t(h - 1 - y) * row, s.rgb.data() + y * row, row);
    s.decoded = n;
    return s.dib.data();
}

AviVideoBlock::AviVideoBlock() = default;
AviVideoBlock::~AviVideoBlock() = default;

namespace {

// The shared conversion buffer of exact frames that are not 24-bit.
std::vector<uint8_t> gConversion;

// The length counts from the stream's start: a stream starting at 10 with 100 samples ends at the
// time of sample 110.
int64_t EndTime(const platform::AviStream& s) {
    return s.TimeOfSample(int64_t(s.Info().start) + s.Info().length);
}

AviVideoBlock* Block(ProjektInfo* p) {
    return p != nullptr ? p->pi_Avi : nullptr;
}

} // namespace

void InstallVideoObjects() {
    VideoProjectCreator = CreateVideoProject;
    // A dropped MPEG or ASF file becomes an AVI and then this object.
    VideoImportSeams seams = CurrentVideoImportSeams();
    seams.createVideoProject = [](const char* path, ProjektInfo* arrangement, float, void*) {
        return CreateVideoProject(path, arrangement);
    };
    // The seams were read first and only one was replaced, so the others stay installed as they
    // were.
    InstallVideoImportSeams(seams);
    InstallVideoSoundTrack();
    InstallAviExport();
}

int AviFileHasAudio(const char* path) {
    auto file = AviFile::Open(path);
    return file && file->FindStream(kAviStreamAudio) >= 0 ? 1 : 0;
}

int32_t GetAviVideoLength(const char* path) {
    auto file = AviFile::Open(path);
    if (!file)
        return -1;
    const int v = file->FindStream(kAviStreamVideo);
    if (v < 0)
        return -1;
    return int32_t(std::min<int64_t>(EndTime(file->Stream(v)), INT32_MAX));
}

// With firstVideoStream back at -1, ExactFrame, MakeThumbnail and SnapThumbnailTime give nothing
// instead of reaching a decoder that is gone. The streams and the thumbnails already made stay in
// the block.
void CloseAviFrames(ProjektInfo* p) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr)
        return;
    for (auto& d : b->decoders)
        d.reset();
    b->firstVideoStream = -1;
}

void FreeVideoThumbnails(ProjektInfo* p) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr)
        return;
    for (VideoThumbnail& t : b->thumbnails) {
        t.frame.clear();
        // clear() alone would keep the memory reserved. The times stay, so a thumbnail can be made
        // again later.
        t.frame.shrink_to_fit();
        t.bytes = 0;
    }
}

void ReleaseAviStreams(ProjektInfo* p) {
    if (p == nullptr || p->pi_Avi == nullptr)
        return;
    CloseAviFrames(p);
    delete p->pi_Avi;
    p->pi_Avi = nullptr;
}

// The old block is released only once the new file has opened. The new one belongs to a local
// pointer until everything has succeeded, so a failure after that point leaves the project without
// a block.
int OpenAviStreams(ProjektInfo* p, const char* path) {
    if (p == nullptr)
        return 0;
    auto file = AviFile::Open(path);
    if (!file) {
        MessageBoxStr("LoadError");
        return 0;
    }
    ReleaseAviStreams(p);
    auto block = std::make_unique<AviVideoBlock>();
    for (int i = 0; i < file->StreamCount(); ++i) {
        if (i >= kAviMaxStreams) {
            MessageBoxStr("Too many Streams!");
            break;
        }
        block->streams[i] = file->CopyStream(i);
        block->info[i] = block->streams[i]->Info();
        ++block->streamCount;
    }
    file.reset();
    if (block->streamCount == 0) {
        MessageBoxStr("LoadError");
        return 0;
    }
    for (int i = 0; i < block->streamCount; ++i) {
        if (block->info[i].type != kAviStreamVideo)
            continue;
        // One decoder reads the file's first video stream.
        if (block->firstVideoStream >= 0)
            continue;
        block->decoders[i] = AviFrameDecoder::Open(path, block->streams[i]);
        if (!block->decoders[i] || block->decoders[i]->Frame(0) == nullptr) {
            MessageBoxStr("LoadError");
            return 0;
        }
        // Set only after the decoder has given a picture, so an index of 0 or more means that a
        // working decoder stands there.
        block->firstVideoStream = i;
        const platform::AviStreamInfo& s = block->info[i];
        block->frameWidth = s.frameRight - s.frameLeft;
        block->frameHeight = s.frameBottom - s.frameTop;
        // An empty frame rectangle in the stream's info is replaced by the decoder's own size.
        if (block->frameWidth <= 0 || block->frameHeight <= 0) {
            block->frameWidth = block->decoders[i]->Width();
            block->frameHeight = block->decoders[i]->Height();
        }
    }
    p->pi_Avi = block.release();
    const int32_t ms = GetAviVideoLength(path);
    const int32_t length = ms > 0 ? MsToSamples(p, ms) : 0;
    // The project only grows here; a size already longer than the video is kept.
    if (length > p->pi_Size)
        p->pi_Size = length;
    return 1;
}

// An unreadable file gives a length of -1, taken as 0 here; OpenAviStreams then reports the error
// and the project is deleted again.
ProjektInfo* CreateVideoProject(const char* path, ProjektInfo* arrangement) {
    const int32_t ms = GetAviVideoLength(path);
    ProjektInfo* p = CreateFileObjectProjekt(
        path, SI_KIND_VIDEO,
        arrangement != nullptr ? MsToSamples(arrangement, std::max(ms, 0)) : 44100, arrangement);
    if (p == nullptr)
        return nullptr;
    if (!OpenAviStreams(p, path)) {
        DeleteProjekt(p);
        return nullptr;
    }
    p->pi_Saved = 1;
    SetThumbnailTimes(p);
    std::snprintf(p->pi_SourcePath, sizeof p->pi_SourcePath, "%s", path);
    return p;
}

void SetThumbnailTimes(ProjektInfo* p) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr)
        return;
    for (int s = 0; s < b->streamCount; ++s) {
        if (!b->decoders[s])
            continue;
        const int64_t end = EndTime(*b->streams[s]);
        // The division comes first and rounds down, so the last time is never past the end: an end
        // of 10000 gives steps of 526 and a last thumbnail at 9994.
        for (int k = 0; k < kVideoThumbnails; ++k)
            b->thumbnails[k].timeMs = int32_t(k * (end / 19));
    }
}

const VideoThumbnail* MakeThumbnail(ProjektInfo* p, int k) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr || k < 0 || k >= kVideoThumbnails || b->firstVideoStream < 0)
        return nullptr;
    VideoThumbnail& t = b->thumbnails[k];
    if (!t.frame.empty())
        return &t;
    const int s = b->firstVideoStream;
    // SampleAtTime counts with the stream's start included, the decoder from 0: with a start of
    // 10, sample 12 is frame 2.
    const int64_t n = b->streams[s]->SampleAtTime(t.timeMs) - b->info[s].start;
    const uint8_t* frame = b->decoders[s]->Frame(n);
    if (frame == nullptr)
        return nullptr;
    b->thumbnailScale = 4.0f;
    const FrameHeader src = ReadFrameHeader(frame);
    const int w = src.biWidth / 4, h = std::abs(src.biHeight) / 4;
    if (w <= 0 || h <= 0)
        return nullptr;
    // A source 330 wide gives 82 pixels, or 246 bytes, padded to a row of 248.
    const uint32_t bytes = uint32_t(((w * 3 + 3) / 4) * 4) * uint32_t(h);
    t.frame.assign(bytes + 40, 0);
    FrameHeader hd = src;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = 24;
    hd.biSizeImage = bytes;
    hd.biClrUsed = 0;
    hd.biClrImportant = 0;
    WriteFrameHeader(t.frame.data(), hd);
    if (!ScaleDibTo24(frame, t.frame.data(), 0, 0, w, h)) {
        // An empty frame marks the thumbnail as not made, so the next request tries again.
        t.frame.clear();
        return nullptr;
    }
    t.bytes = int32_t(t.frame.size());
    t.height = h;
    t.width = w;
    return &t;
}

// Frames are compared, not times, so two different times within one frame match. Both sides
// include the stream's start, so it need not be subtracted.
int SnapThumbnailTime(ProjektInfo* p, int32_t& timeMs) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr || b->firstVideoStream < 0)
        return 0;
    const platform::AviStream& s = *b->streams[b->firstVideoStream];
    const int64_t frame = s.SampleAtTime(timeMs);
    for (const VideoThumbnail& t : b->thumbnails)
        if (!t.frame.empty() && s.SampleAtTime(t.timeMs) == frame) {
            timeMs = t.timeMs;
            return 1;
        }
    return 0;
}

// The pointer belongs to the decoder. A time before the stream's start gives a negative number,
// for which the decoder returns null.
const uint8_t* ExactFrame(ProjektInfo* p, int32_t timeMs) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr || b->firstVideoStream < 0)
        return nullptr;
    const int s = b->firstVideoStream;
    const int64_t n = b->streams[s]->SampleAtTime(timeMs) - b->info[s].start;
    return b->decoders[s]->Frame(n);
}

const uint8_t* FrameForDrawing(ProjektInfo* p, int32_t timeMs, bool useThumbnails) {
    AviVideoBlock* b = Block(p);
    if (b == nullptr)
        return nullptr;
    if (useThumbnails) {
        // Takes the first thumbnail at or after the time: with steps of 526, time 600 shows
        // thumbnail 2 at 1052. Past the last one, the last is shown only if it has been made
        // already.
        for (int k = 0; k < kVideoThumbnails; ++k)
            if (b->thumbnails[k].timeMs >= timeMs) {
                const VideoThumbnail* t = MakeThumbnail(p, k);
                return t != nullptr ? t->frame.data() : nullptr;
            }
        const VideoThumbnail& last = b->thumbnails[kVideoThumbnails - 1];
        return last.frame.empty() ? nullptr : last.frame.data();
    }
    const uint8_t* frame = ExactFrame(p, timeMs);
    if (frame == nullptr)
        return nullptr;
    const FrameHeader h = ReadFrameHeader(frame);
    // This returns the decoder's own buffer; other depths go through gConversion, which all
    // projects share and the next conversion overwrites.
    if (h.biBitCount == 24)
        return frame;
    const int height = std::abs(h.biHeight);
    const std::size_t need = 40 + std::size_t(FrameStride(h.biWidth)) * height;
    if (gConversion.size() < need)
        gConversion.resize(need);
    FrameHeader t;
    t.biWidth = h.biWidth;
    t.biHeight = height;
    WriteFrameHeader(gConversion.data(), t);
    if (!ScaleDibTo24(frame, gConversion.data(), 0, 0, h.biWidth, height))
        return nullptr;
    return gConversion.data();
}
