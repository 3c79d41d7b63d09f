/*
 * Turns 32-bit pictures into an AVI file by way of swscale and an EncodedOutput. Opening picks a
 * table row, creates the output, fills in the encoder's settings, starts the output and then
 * prepares one scaler and one frame that all pictures share. Each written picture is converted
 * into that frame and sent with its number as its time. The State object exists just while a file
 * is open, so a null s_ is how the other methods recognise a closed writer.
 */
#include "platform/media/avi_writer.h"

#include "platform/core/codepage.h"
#include "platform/media/encoded_output.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace platform {

namespace {

// Pairs the public entry with the pixel format fed to its encoder; open also derives even sizes
// and quality settings from that format.
struct CompressorRow {
    VideoCompressor compressor;
    AVPixelFormat pixels;
};

const CompressorRow kCompressors[] = {
    {{"FMP4", "MPEG-4 part 2", "mpeg4"}, AV_PIX_FMT_YUV420P},
    {{"MJPG", "Motion JPEG", "mjpeg"}, AV_PIX_FMT_YUVJ420P},
    {{"FFV1", "FFV1 lossless", "ffv1"}, AV_PIX_FMT_BGR0},
    {{"cvid", "Cinepak", "cinepak"}, AV_PIX_FMT_RGB24},
    {{"msvc", "Microsoft Video 1", "msvideo1"}, AV_PIX_FMT_RGB555LE},
    {{"DIB ", "Uncompressed RGB", "rawvideo"}, AV_PIX_FMT_BGR24},
};

// Matches by code rather than by address, so a copy taken from the list that VideoCompressors
// returns works as well as a pointer into the table. Null gives null.
const CompressorRow* RowOf(const VideoCompressor* c) {
    for (const CompressorRow& row : kCompressors)
        if (c && std::strcmp(row.compressor.fourcc, c->fourcc) == 0)
            return &row;
    return nullptr;
}

// Packs the first character into the lowest byte: "cvid" gives 0x64697663. The text needs at least
// four characters.
unsigned Tag(const char* fourcc) {
    return static_cast<unsigned>(fourcc[0]) | static_cast<unsigned>(fourcc[1]) << 8 |
           static_cast<unsigned>(fourcc[2]) << 16 | static_cast<unsigned>(fourcc[3]) << 24;
}

} // namespace

// The entries are copies, but their texts are literals and stay valid.
std::vector<VideoCompressor> VideoCompressors() {
    std::vector<VideoCompressor> list;
    for (const CompressorRow& row : kCompressors)
        if (avcodec_find_encoder_by_name(row.compressor.encoder))
            list.push_back(row.compressor);
    return list;
}

// Points into the static table, so the result is never freed. The encoder's presence is not
// checked here; a missing one makes open fail.
const VideoCompressor* FindVideoCompressor(const std::string& fourcc) {
    for (const CompressorRow& row : kCompressors)
        if (fourcc == row.compressor.fourcc)
            return &row.compressor;
    return nullptr;
}

struct AviWriter::State {
    EncodedOutput out;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int width = 0;
    int height = 0;
    // Frames accepted so far, and also the timestamp of the next one.
    int64_t written = 0;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&frame);
    }
};

AviWriter::AviWriter() = default;
AviWriter::~AviWriter() {
    abandon();
}

bool AviWriter::open(const std::string& path, int width, int height, uint32_t rateNumerator,
                     uint32_t rateDenominator, const VideoCompressor* compressor,
                     std::string* error, const std::string& comment) {
    // A file still open from an earlier call is given up and deleted.
    abandon();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        if (s_)
            s_->out.abandon();
        s_.reset();
        return false;
    };
    if (width <= 0 || height <= 0 || rateNumerator == 0 || rateDenominator == 0)
        return fail("no picture size or rate");
    const CompressorRow* row = RowOf(compressor ? compressor : FindVideoCompressor("DIB "));
    if (!row)
        return fail("unknown compressor");
    s_ = std::make_unique<State>();
    State& s = *s_;
    if (!s.out.create(Utf8FromCp1252(path), "avi", row->compressor.encoder, error))
        return fail(error ? error->c_str() : "no encoder");
    // Tags have to be set before start, which writes the header.
    if (!comment.empty())
        av_dict_set(&s.out.format()->metadata, "comment", Utf8FromCp1252(comment).c_str(), 0);
    AVCodecContext* c = s.out.codec();
    // Encoders that take only even sizes get the picture cut by a pixel.
    const bool even = row->pixels == AV_PIX_FMT_YUV420P || row->pixels == AV_PIX_FMT_YUVJ420P;
    s.sourceWidth = width;
    s.sourceHeight = height;
    // Clearing the lowest bit turns 321 into 320, and 1 into 0, which the next check rejects.
    s.width = even ? width & ~1 : width;
    s.height = even ? height & ~1 : height;
    if (s.width == 0 || s.height == 0)
        return fail("picture too small");
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = row->pixels;
    // One tick lasts one frame: at 30000/1001 frames a second it is 1001/30000 s, so plain frame
    // numbers serve as timestamps.
    c->time_base = AVRational{static_cast<int>(rateDenominator), static_cast<int>(rateNumerator)};
    c->framerate = AVRational{static_cast<int>(rateNumerator), static_cast<int>(rateDenominator)};
    c->gop_size = 12;
    // A fixed quantiser of 3 replaces a target bit rate, so the file's size follows the content.
    if (row->pixels == AV_PIX_FMT_YUV420P) {
        c->bit_rate = 0;
        c->global_quality = FF_QP2LAMBDA * 3;
        c->flags |= AV_CODEC_FLAG_QSCALE;
    }
    if (row->pixels == AV_PIX_FMT_YUVJ420P) {
        c->color_range = AVCOL_RANGE_JPEG;
        c->global_quality = FF_QP2LAMBDA * 3;
        c->flags |= AV_CODEC_FLAG_QSCALE;
    }
    // Zero leaves the tag of uncompressed video to the muxer.
    if (!s.out.start(error,
                     Tag(row->compressor.fourcc) == Tag("DIB ") ? 0u : Tag(row->compressor.fourcc)))
        return fail(error ? error->c_str() : "format refused");
    // The scaler maps the whole source onto the target, so 321 columns are resampled to 320.
    s.sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, s.width, s.height, row->pixels,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    s.frame = av_frame_alloc();
    if (!s.sws || !s.frame)
        return fail("out of memory");
    s.frame->format = row->pixels;
    s.frame->width = s.width;
    s.frame->height = s.height;
    if (av_frame_get_buffer(s.frame, 0) < 0)
        return fail("out of memory");
    return true;
}

bool AviWriter::writeFrame(const void* rgb) {
    if (!s_ || !rgb)
        return false;
    State& s = *s_;
    // The encoder may still hold the buffer of the previous picture; this gives the frame a fresh
    // one in that case.
    if (av_frame_make_writable(s.frame) < 0)
        return false;
    const uint8_t* planes[4] = {static_cast<const uint8_t*>(rgb), nullptr, nullptr, nullptr};
    // Source rows are taken as unpadded: 320 pixels make 1280 bytes.
    const int strides[4] = {s.sourceWidth * 4, 0, 0, 0};
    if (sws_scale(s.sws, planes, strides, 0, s.sourceHeight, s.frame->data, s.frame->linesize) <= 0)
        return false;
    s.frame->pts = s.written;
    if (!s.out.send(s.frame))
        return false;
    ++s.written;
    return true;
}

int64_t AviWriter::framesWritten() const {
    return s_ ? s_->written : 0;
}

// The writer is closed whatever the result, and framesWritten then returns 0, so read the count
// first. When an open file fails to finish, it is deleted.
bool AviWriter::finish() {
    if (!s_)
        return false;
    const bool ok = s_->out.finish();
    s_.reset();
    return ok;
}

void AviWriter::abandon() {
    if (s_)
        s_->out.abandon();
    s_.reset();
}

} // namespace platform
