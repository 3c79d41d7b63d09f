/*
 * Reads video files through FFmpeg, one picture at a time, as 32-bit RGB with access by frame
 * number. Opening finds the stream, counts its packets and returns to the start; only then does
 * the reader take over the finished state. Reading and seeking share one decode loop and one frame
 * counter: a seek jumps to a point before the target, decodes up to it and keeps that picture for
 * the next read. Whatever moves the file position must also flush the decoder and reset the end
 * flags and the counter.
 */
#include "platform/media/video_reader.h"

#include "platform/core/codepage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// Owns all FFmpeg objects of one open file. Each starts as null and the free functions accept
// that, so an open that fails halfway cleans up by dropping the State.
struct VideoReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int width = 0;
    int height = 0;
    AVRational rate{25, 1};
    int64_t frames = 0;
    // Time of the first picture in the stream's own time base. It is subtracted before a time
    // becomes a frame number, since streams need not start at 0.
    int64_t startPts = 0;
    // Index of the frame the next decoded picture is; -1 right after a seek
    // until a decoded picture's time tells it.
    int64_t next = 0;
    // eof means the file has no more packets, flushed that the decoder has been told so. Between
    // the two the decoder can still hand out pictures it was holding back.
    bool eof = false;
    bool flushed = false;
    // A seek decodes the wanted picture and keeps it in frame for the next
    // read.
    bool held = false;

    ~State() {
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Rounds to the nearest frame, because time stamps are often not exact multiples of the frame
    // time. With a time base of 1/90000 and 25 frames/s, 46800 ticks are 0.52 s, which is frame
    // 13.
    int64_t IndexOf(int64_t pts) const {
        const AVRational tb = format->streams[stream]->time_base;
        const double seconds = static_cast<double>(pts - startPts) * av_q2d(tb);
        return std::llround(seconds * av_q2d(rate));
    }

    // Decodes the next picture into frame. False at the end or on an error.
    bool Decode() {
        while (true) {
            // The decoder is asked first and fed only when it wants more, since one packet may
            // yield no picture yet or release several.
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0)
                return true;
            // EAGAIN means that more input is needed. After the flush there is none to give, so it
            // ends the loop like any other error.
            if (r != AVERROR(EAGAIN) || flushed)
                return false;
            if (eof) {
                // A null packet starts draining: the decoder gives out its delayed pictures and
                // then reports the end. It is sent once, guarded by flushed.
                avcodec_send_packet(codec, nullptr);
                flushed = true;
                continue;
            }
            r = av_read_frame(format, packet);
            if (r < 0) {
                // A read error is treated as the end of the file, so pictures already in the
                // decoder still come out.
                eof = true;
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet); // a damaged packet is skipped
            // av_read_frame hands over a reference for packets of every stream, so it is released
            // for skipped ones too.
            av_packet_unref(packet);
        }
    }

    // The decoded picture's frame index, from its time after a seek and by
    // counting otherwise.
    int64_t TakeIndex() {
        int64_t index = next;
        if (index < 0) {
            const int64_t pts = frame->best_effort_timestamp;
            // A time before the start counts as frame 0, as does a picture with no time at all.
            index = pts != AV_NOPTS_VALUE ? std::max<int64_t>(0, IndexOf(pts)) : 0;
        }
        // From here on counting takes over: a picture found to be 12 makes the next one 13
        // whatever its time says.
        next = index + 1;
        return index;
    }

    bool Convert(void* rgb) {
        // The scaler is reused while size and pixel format stay the same and rebuilt when they
        // change, so a stream that changes size midway still fills width x height. BGR0 in memory
        // is 0x00RRGGBB when read as a little-endian 32-bit value.
        sws = sws_getCachedContext(sws, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), width, height,
                                   AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        // Scales straight into the caller's buffer, rows packed without gaps, so it must hold
        // frameBytes() bytes.
        uint8_t* planes[4] = {static_cast<uint8_t*>(rgb), nullptr, nullptr, nullptr};
        int strides[4] = {width * 4, 0, 0, 0};
        return sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) ==
               height;
    }

    // Runs through the whole file without decoding, taking one packet as one picture. It leaves
    // the file at its end, so a Rewind has to follow.
    int64_t CountPackets() {
        int64_t count = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                ++count;
            av_packet_unref(packet);
        }
        return count;
    }

    bool Rewind() {
        // Some formats refuse the first kind of seek; the second accepts any point up to the start
        // time.
        if (av_seek_frame(format, stream, startPts, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format, stream, INT64_MIN, startPts, startPts, 0) < 0)
            return false;
        // Flushing drops pictures from the old position and lets a drained decoder take packets
        // again.
        avcodec_flush_buffers(codec);
        av_frame_unref(frame);
        eof = flushed = held = false;
        next = 0;
        return true;
    }
};

VideoReader::VideoReader() = default;
// Defined here because destroying s_ needs the full State type.
VideoReader::~VideoReader() = default;

bool VideoReader::isOpen() const {
    return s_ != nullptr;
}
int VideoReader::width() const {
    return s_ ? s_->width : 0;
}
int VideoReader::height() const {
    return s_ ? s_->height : 0;
}
uint32_t VideoReader::frameBytes() const {
    // open() limits both sides to 16384, so the largest product is 2^30 and fits an int.
    return s_ ? static_cast<uint32_t>(s_->width * s_->height * 4) : 0;
}
int64_t VideoReader::frameCount() const {
    return s_ ? s_->frames : 0;
}
uint32_t VideoReader::rateNumerator() const {
    return s_ ? static_cast<uint32_t>(s_->rate.num) : 0;
}
uint32_t VideoReader::rateDenominator() const {
    return s_ ? static_cast<uint32_t>(s_->rate.den) : 0;
}
int64_t VideoReader::frameTime100ns() const {
    // Rounded to the nearest unit: 25/1 gives 400000, and 30000/1001 gives 333667.
    return s_ ? av_rescale(10000000, s_->rate.den, s_->rate.num) : 0;
}
std::string VideoReader::codecName() const {
    return s_ ? avcodec_get_name(s_->codec->codec_id) : std::string();
}
int64_t VideoReader::position() const {
    // next may be -1 while a seek has not yet found its place; callers see 0 then.
    return s_ ? std::max<int64_t>(0, s_->next) : 0;
}

void VideoReader::close() {
    s_.reset();
}

// The old file is closed first and the new one is built in a local State, so after a failure the
// reader is closed, not half open.
bool VideoReader::open(const std::string& path, std::string* error) {
    close();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // This setting is global to the process: it silences FFmpeg's log for other users as well.
    av_log_set_level(AV_LOG_QUIET);
    auto s = std::make_unique<State>();
    const std::string name = Utf8FromCp1252(path);
    int r = avformat_open_input(&s->format, name.c_str(), nullptr, nullptr);
    if (r < 0)
        return fail(AvErrorText(r));
    if ((r = avformat_find_stream_info(s->format, nullptr)) < 0)
        return fail(AvErrorText(r));
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder)
        return fail("no video stream");
    AVStream* st = s->format->streams[s->stream];
    // Cover art in a sound file is listed as a video stream but is no film.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return fail("no video stream");
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, st->codecpar) < 0)
        return fail("no decoder");
    if ((r = avcodec_open2(s->codec, decoder, nullptr)) < 0)
        return fail(AvErrorText(r));
    s->width = s->codec->width;
    s->height = s->codec->height;
    if (s->width <= 0 || s->height <= 0 || s->width > 16384 || s->height > 16384)
        return fail("no picture size");
    AVRational rate = av_guess_frame_rate(s->format, st, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    s->rate = rate;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame)
        return fail("out of memory");
    s->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // The packets are counted even where the header gives a number: a file
    // cut short still promises its whole length.
    const int64_t counted = s->CountPackets();
    s->frames = counted > 0 ? counted : std::max<int64_t>(0, st->nb_frames);
    // Counting has read to the end; without this the first readFrame would find nothing.
    if (!s->Rewind())
        return fail("cannot return to the start");
    s_ = std::move(s);
    return true;
}

bool VideoReader::readFrame(void* rgb) {
    if (!s_ || !rgb)
        return false;
    // After seek(7) the picture is already decoded and next is 7, so this read delivers it without
    // decoding and TakeIndex moves next on to 8.
    if (s_->held)
        s_->held = false;
    else if (!s_->Decode())
        return false;
    s_->TakeIndex();
    const bool ok = s_->Convert(rgb);
    av_frame_unref(s_->frame);
    return ok;
}

bool VideoReader::seek(int64_t frame) {
    if (!s_ || frame < 0 || frame >= s_->frames)
        return false;
    State& s = *s_;
    // Already there: reading in order with a seek before each frame costs nothing, and a held
    // picture stays held.
    if (frame == s.next)
        return true;
    if (frame == 0)
        return s.Rewind();
    const AVStream* st = s.format->streams[s.stream];
    // Frame number to stream time: at 25 frames/s and a time base of 1/90000, frame 13 is 13 *
    // 3600 = 46800 ticks after the start.
    const int64_t ts = s.startPts + av_rescale_q(frame, av_inv_q(s.rate), st->time_base);
    // BACKWARD asks for a key picture at or before the target, since decoding can only begin at
    // one. If the format cannot seek, everything is decoded from the start.
    bool fromStart = av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD) < 0;
    if (fromStart) {
        if (!s.Rewind())
            return false;
    } else {
        avcodec_flush_buffers(s.codec);
        av_frame_unref(s.frame);
        s.eof = s.flushed = s.held = false;
        // Where the jump landed is unknown until the first decoded picture's time tells it.
        s.next = -1;
    }
    // Pictures before the wanted one are decoded and dropped.
    while (true) {
        if (!s.Decode())
            return false;
        const int64_t index = s.TakeIndex();
        // After a start from the beginning a later picture is accepted too, because there is
        // nothing earlier to go back to; this keeps the restart to one at most.
        if (index == frame || (index > frame && fromStart)) {
            s.held = true;
            // TakeIndex has already counted this picture; setting next back lets readFrame count
            // it again when it delivers it.
            s.next = index;
            return true;
        }
        if (index > frame) {
            // The seek landed after the wanted picture: decode from the start.
            if (!s.Rewind())
                return false;
            fromStart = true;
            continue;
        }
        av_frame_unref(s.frame);
    }
}

} // namespace platform
