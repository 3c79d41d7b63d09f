/*
 * Writes an AVI with one video and one PCM stream through libavformat, from raw pictures that it
 * encodes or from pictures already compressed. Open sets up the encoder and creates the file,
 * AddPcm adds the sound stream and writes the container's header, and until then the three write
 * methods refuse. State holds everything between the calls, including one packet that the writers
 * share. Close flushes the encoder, writes the trailer and keeps the file; Abandon, also reached
 * from the destructor and a failed Open, deletes it.
 */
#include "platform/media/avi_export_file.h"

#include "platform/core/codepage.h"
#include "platform/media/encoded_output.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The picture layout the encoder is opened with. The two 4:2:0 formats also make Open round the
// size down to even numbers and set a fixed quantiser; a code not listed gets BGR24, the layout of
// the source.
AVPixelFormat PixelsOf(const std::string& fourcc) {
    if (fourcc == "FMP4")
        return AV_PIX_FMT_YUV420P;
    if (fourcc == "MJPG")
        return AV_PIX_FMT_YUVJ420P;
    if (fourcc == "FFV1")
        return AV_PIX_FMT_BGR0;
    if (fourcc == "cvid")
        return AV_PIX_FMT_RGB24;
    if (fourcc == "msvc")
        return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_BGR24;
}

// First character in the lowest byte: "FMP4" gives 0x34504D46. Exactly four characters are read.
unsigned Tag(const char* fourcc) {
    return static_cast<unsigned>(fourcc[0]) | static_cast<unsigned>(fourcc[1]) << 8 |
           static_cast<unsigned>(fourcc[2]) << 16 | static_cast<unsigned>(fourcc[3]) << 24;
}

} // namespace

struct AviExportFile::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> upright;
    std::string path;
    int width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
    uint16_t channels = 2;
    // Sample frames written so far, which is the timestamp of the next block.
    int64_t audioPosition = 0;
    bool header = false;
    // The file at path was created here, so it has to be closed and, when abandoned, removed.
    bool opened = false;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        // The I/O context hangs on format and must be closed before format is freed.
        if (format) {
            if (opened)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Writes what the encoder has; bytes adds the sizes.
    bool Drain(uint32_t* bytes) {
        // EAGAIN means the encoder wants another frame, EOF that it is flushed; both end the loop
        // well. The writer takes over the packet's data and leaves the packet blank for the next
        // round, so the size is added before the write.
        while (true) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            if (bytes)
                *bytes += static_cast<uint32_t>(packet->size);
            packet->stream_index = video->index;
            // The muxer may have replaced the stream's time base when the header was written, so
            // the encoder's ticks are converted.
            av_packet_rescale_ts(packet, codec->time_base, video->time_base);
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

AviExportFile::AviExportFile() = default;
AviExportFile::~AviExportFile() {
    Abandon();
}

bool AviExportFile::Open(const std::string& path, int width, int height, uint32_t scale,
                         uint32_t rate, const VideoCompressor& compressor, int quality,
                         std::string* error) {
    Abandon();
    // Each failure goes through Abandon, so no half-built State remains. Until the file is created
    // further down, an existing file of that name is left alone.
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        Abandon();
        return false;
    };
    if (width <= 0 || height <= 0 || scale == 0 || rate == 0)
        return fail("no picture size or rate");
    s_ = std::make_unique<State>();
    State& s = *s_;
    av_log_set_level(AV_LOG_QUIET);
    s.path = Utf8FromCp1252(path);
    const AVCodec* c = avcodec_find_encoder_by_name(compressor.encoder);
    if (!c)
        return fail("no such compressor");
    if (avformat_alloc_output_context2(&s.format, nullptr, "avi", s.path.c_str()) < 0 || !s.format)
        return fail("no container");
    s.video = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(c);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.video || !s.codec || !s.packet || !s.frame)
        return fail("out of memory");
    const AVPixelFormat pixels = PixelsOf(compressor.fourcc);
    // 4:2:0 shares one colour sample among 2 x 2 pixels, so the size must be even: 321 x 241
    // becomes 320 x 240, and a side of 1 becomes 0 and is refused.
    const bool even = pixels == AV_PIX_FMT_YUV420P || pixels == AV_PIX_FMT_YUVJ420P;
    s.sourceWidth = width;
    s.sourceHeight = height;
    s.width = even ? width & ~1 : width;
    s.height = even ? height & ~1 : height;
    if (s.width == 0 || s.height == 0)
        return fail("picture too small");
    AVCodecContext* e = s.codec;
    e->width = s.width;
    e->height = s.height;
    e->pix_fmt = pixels;
    // One tick is one frame, scale / rate seconds, so a frame's index is its timestamp.
    e->time_base = AVRational{static_cast<int>(scale), static_cast<int>(rate)};
    e->framerate = AVRational{static_cast<int>(rate), static_cast<int>(scale)};
    // Key frames only where asked; no reordering, so one packet a frame.
    e->gop_size = 1 << 30;
    e->max_b_frames = 0;
    e->thread_count = 1;
    if (pixels == AV_PIX_FMT_YUVJ420P)
        e->color_range = AVCOL_RANGE_JPEG;
    if (even) {
        // Quality 10000 is the best; -1 leaves the compressor's own.
        const int q = quality > 0 ? 2 + (10000 - std::min(quality, 10000)) * 29 / 10000 : 3;
        // For q, 10000 gives 2, 5000 gives 2 + 14 = 16, 1 gives 2 + 28 = 30, and 0 or less gives
        // 3; a lower q is a finer picture. FF_QP2LAMBDA turns it into the unit of global_quality,
        // which the QSCALE flag makes the encoder use.
        e->global_quality = FF_QP2LAMBDA * q;
        e->flags |= AV_CODEC_FLAG_QSCALE;
    }
    if (avcodec_open2(e, c, nullptr) < 0)
        return fail("format refused by the compressor");
    if (avcodec_parameters_from_context(s.video->codecpar, e) < 0)
        return fail("format refused by the compressor");
    // Set after the copy above, which would overwrite it. 0 leaves the choice to the muxer.
    s.video->codecpar->codec_tag =
        std::strcmp(compressor.fourcc, "DIB ") == 0 ? 0 : Tag(compressor.fourcc);
    s.video->time_base = e->time_base;
    s.video->avg_frame_rate = e->framerate;
    av_dict_set(&s.video->metadata, "title", "AVI-Stream", 0);
    // An odd source is scaled to the even size, not cropped.
    s.sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, s.width, s.height, pixels, SWS_BICUBIC,
                           nullptr, nullptr, nullptr);
    s.frame->format = pixels;
    s.frame->width = s.width;
    s.frame->height = s.height;
    if (!s.sws || av_frame_get_buffer(s.frame, 0) < 0)
        return fail("out of memory");
    // A row is padded to 4 bytes: 5 pixels are 15 bytes and take (120 + 31) / 32 * 4 = 16.
    s.upright.assign(std::size_t(((24 * width + 31) / 32) * 4) * std::size_t(height) + 64, 0);
    if (avio_open(&s.format->pb, s.path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("cannot create the file");
    s.opened = true;
    return true;
}

bool AviExportFile::AddPcm(uint32_t sampleRate, uint16_t channels, std::string* error) {
    if (!s_ || s_->header || sampleRate == 0 || (channels != 1 && channels != 2)) {
        if (error)
            *error = "no file";
        return false;
    }
    State& s = *s_;
    s.audio = avformat_new_stream(s.format, nullptr);
    if (!s.audio) {
        if (error)
            *error = "out of memory";
        return false;
    }
    s.channels = channels;
    AVCodecParameters* p = s.audio->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_PCM_S16LE;
    p->sample_rate = static_cast<int>(sampleRate);
    av_channel_layout_default(&p->ch_layout, channels);
    p->bits_per_coded_sample = 16;
    p->block_align = 2 * channels;
    p->bit_rate = int64_t(sampleRate) * 16 * channels;
    s.audio->time_base = AVRational{1, static_cast<int>(sampleRate)};
    av_dict_set(&s.audio->metadata, "title", "Unser Wavename!!!", 0);
    if (avformat_write_header(s.format, nullptr) < 0) {
        if (error)
            *error = "cannot write the file";
        return false;
    }
    s.header = true;
    return true;
}

bool AviExportFile::WriteFrame(const uint8_t* pixels, int64_t index, bool key, uint32_t* bytes) {
    if (bytes)
        *bytes = 0;
    if (!s_ || !s_->header || !pixels || index < 0)
        return false;
    State& s = *s_;
    // Turned upright into the copy (a negative stride would take the
    // converter off its exact paths), then converted.
    const std::size_t stride = std::size_t(((24 * s.sourceWidth + 31) / 32) * 4);
    // The source has its bottom row first: with 3 rows, row 0 is copied from row 2.
    for (int row = 0; row < s.sourceHeight; ++row)
        std::memcpy(s.upright.data() + std::size_t(row) * stride,
                    pixels + std::size_t(s.sourceHeight - 1 - row) * stride, stride);
    // The encoder may still hold the buffer of the last frame; this then gives the frame a buffer
    // of its own.
    if (av_frame_make_writable(s.frame) < 0)
        return false;
    const uint8_t* planes[4] = {s.upright.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(s.sws, planes, strides, 0, s.sourceHeight, s.frame->data, s.frame->linesize) <= 0)
        return false;
    s.frame->pts = index;
    s.frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    s.frame->key_frame = key ? 1 : 0;
    if (avcodec_send_frame(s.codec, s.frame) < 0)
        return false;
    // Counted apart so that *bytes stays 0 when draining fails.
    uint32_t written = 0;
    if (!s.Drain(&written))
        return false;
    if (bytes)
        *bytes = written;
    return true;
}

// Bypasses the encoder, so data must already be in the format the stream declares. Null data is
// accepted with size 0 only.
bool AviExportFile::WriteStoredFrame(const uint8_t* data, uint32_t size, int64_t index, bool key,
                                     uint32_t* bytes) {
    if (bytes)
        *bytes = 0;
    if (!s_ || !s_->header || (data == nullptr && size != 0) || index < 0)
        return false;
    State& s = *s_;
    if (av_new_packet(s.packet, static_cast<int>(size)) < 0)
        return false;
    if (size != 0)
        std::memcpy(s.packet->data, data, size);
    s.packet->stream_index = s.video->index;
    s.packet->pts = s.packet->dts = index;
    s.packet->duration = 1;
    s.packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(s.packet, s.codec->time_base, s.video->time_base);
    if (av_interleaved_write_frame(s.format, s.packet) < 0)
        return false;
    if (bytes)
        *bytes = size;
    return true;
}

bool AviExportFile::WriteAudio(const void* pcm, uint32_t frames, uint32_t* bytes) {
    if (bytes)
        *bytes = 0;
    if (!s_ || !s_->header || !s_->audio)
        return false;
    State& s = *s_;
    if (frames == 0)
        return true;
    const int size = static_cast<int>(frames * 2u * s.channels);
    if (av_new_packet(s.packet, size) < 0)
        return false;
    std::memcpy(s.packet->data, pcm, std::size_t(size));
    s.packet->stream_index = s.audio->index;
    s.packet->pts = s.packet->dts = s.audioPosition;
    s.packet->duration = frames;
    s.packet->flags = AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(s.packet, AVRational{1, s.audio->codecpar->sample_rate},
                         s.audio->time_base);
    if (av_interleaved_write_frame(s.format, s.packet) < 0)
        return false;
    // Moved on after a successful write only, so a failed block leaves no gap in the timestamps.
    s.audioPosition += frames;
    if (bytes)
        *bytes = static_cast<uint32_t>(size);
    return true;
}

bool AviExportFile::Close() {
    if (!s_)
        return false;
    State& s = *s_;
    bool ok = s.header;
    if (s.header) {
        // A null frame puts the encoder into flushing. The trailer is written even when the flush
        // failed, but the result stays false then.
        ok = avcodec_send_frame(s.codec, nullptr) >= 0 && s.Drain(nullptr) && ok;
        ok = av_write_trailer(s.format) >= 0 && ok;
    }
    s_.reset();
    return ok;
}

void AviExportFile::Abandon() {
    if (!s_)
        return;
    // Copied because reset destroys State, which closes the file before it is removed.
    const std::string path = s_->path;
    const bool opened = s_->opened;
    s_.reset();
    if (opened)
        std::remove(path.c_str());
}

} // namespace platform
