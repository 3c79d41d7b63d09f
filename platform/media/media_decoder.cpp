#include "platform/media/media_decoder.h"

#include "platform/core/codepage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Frames decoded before a sought position and thrown away: lossy decoders
// need the frames before a position (overlap, bit reservoir) to give the same
// samples there as a decode from the start.
constexpr double kPrerollSeconds = 0.5;
// Packets that end this much before the length a header gives mean a file
// cut short; smaller differences are the header's rounding.
constexpr double kCutShortSeconds = 0.1;

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

struct MediaDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t length = 0;
    bool clock = false;
    int64_t startPts = 0;
    // Decoded frames not yet delivered: interleaved values from frame index
    // pendingStart on.
    std::vector<int16_t> pending;
    int64_t pendingStart = 0;
    // Frame index of the next decoded sample; -1 right after a seek until a
    // decoded frame tells it.
    int64_t next = 0;
    bool eof = false;

    ~State() {
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    int64_t FrameIndexOf(int64_t pts) const {
        AVRational tb = format->streams[stream]->time_base;
        return av_rescale_q(pts - startPts, tb, AVRational{1, static_cast<int>(rate)});
    }

    // Decodes the next frame of audio into pending. False at the end or on
    // an error.
    bool DecodeMore() {
        while (true) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                Append();
                av_frame_unref(frame);
                return true;
            }
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN))
                return false;
            if (eof)
                return false;
            r = av_read_frame(format, packet);
            if (r < 0) {
                eof = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet); // a damaged packet is skipped
            av_packet_unref(packet);
        }
    }

    void Append() {
        int64_t index = next;
        int64_t pts = frame->best_effort_timestamp;
        if (index < 0)
            index = pts != AV_NOPTS_VALUE ? std::max<int64_t>(0, FrameIndexOf(pts)) : 0;
        const int count = frame->nb_samples;
        if (pending.empty())
            pendingStart = index;
        const size_t old = pending.size();
        pending.resize(old + static_cast<size_t>(count + 32) * channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + old);
        int made = swr_convert(swr, &out, count + 32,
                               const_cast<const uint8_t**>(frame->extended_data), count);
        pending.resize(old + static_cast<size_t>(std::max(made, 0)) * channels);
        next = pendingStart + static_cast<int64_t>(pending.size() / channels);
    }

    // Seconds from the start to the end of the stream's last packet, read
    // without decoding; 0 when the packets carry no times.
    double ScanSeconds() {
        AVStream* st = format->streams[stream];
        int64_t end = AV_NOPTS_VALUE;
        int64_t summed = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && packet->duration > 0) {
                summed += packet->duration;
                if (packet->pts != AV_NOPTS_VALUE)
                    end = std::max(end == AV_NOPTS_VALUE ? packet->pts : end,
                                   packet->pts + packet->duration);
            }
            av_packet_unref(packet);
        }
        const int64_t ticks = end != AV_NOPTS_VALUE ? end - startPts : summed;
        return ticks > 0 ? ticks * av_q2d(st->time_base) : 0;
    }

    bool Seek(int64_t target) {
        AVStream* st = format->streams[stream];
        int64_t from = std::max<int64_t>(0, target - static_cast<int64_t>(kPrerollSeconds * rate));
        int64_t ts =
            startPts + av_rescale_q(from, AVRational{1, static_cast<int>(rate)}, st->time_base);
        pending.clear();
        eof = false;
        if (from == 0) {
            if (av_seek_frame(format, stream, startPts, AVSEEK_FLAG_BACKWARD) < 0 &&
                avformat_seek_file(format, stream, INT64_MIN, startPts, startPts, 0) < 0)
                return false;
        } else if (av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        next = from == 0 ? 0 : -1;
        return true;
    }
};

MediaDecoder::MediaDecoder() = default;
MediaDecoder::~MediaDecoder() = default;

bool MediaDecoder::isOpen() const {
    return s_ != nullptr;
}
uint32_t MediaDecoder::sampleRate() const {
    return s_ ? s_->rate : 0;
}
uint16_t MediaDecoder::channels() const {
    return s_ ? s_->channels : 0;
}
uint64_t MediaDecoder::lengthBytes() const {
    return s_ ? s_->length : 0;
}
bool MediaDecoder::hasClock() const {
    return s_ && s_->clock;
}

void MediaDecoder::close() {
    s_.reset();
}

bool MediaDecoder::open(const std::string& path, std::string* error) {
    close();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    av_log_set_level(AV_LOG_QUIET);
    auto s = std::make_unique<State>();
    const std::string name = Utf8FromCp1252(path);
    int r = avformat_open_input(&s->format, name.c_str(), nullptr, nullptr);
    if (r < 0)
        return fail(AvErrorText(r));
    if ((r = avformat_find_stream_info(s->format, nullptr)) < 0)
        return fail(AvErrorText(r));
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder)
        return fail("no audio stream");
    AVStream* st = s->format->streams[s->stream];
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, st->codecpar) < 0)
        return fail("no decoder");
    if ((r = avcodec_open2(s->codec, decoder, nullptr)) < 0)
        return fail(AvErrorText(r));
    if (s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0)
        return fail("no sample rate or channels");
    s->rate = static_cast<uint32_t>(s->codec->sample_rate);
    s->channels = s->codec->ch_layout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, s->channels);
    if (swr_alloc_set_opts2(&s->swr, &outLayout, AV_SAMPLE_FMT_S16, s->codec->sample_rate,
                            &s->codec->ch_layout, s->codec->sample_fmt, s->codec->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(s->swr) < 0)
        return fail("no sample conversion");
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame)
        return fail("out of memory");
    s->clock = (s->format->iformat->flags & AVFMT_NOTIMESTAMPS) == 0;
    s->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    double seconds = 0;
    if (s->format->duration > 0)
        seconds = static_cast<double>(s->format->duration) / AV_TIME_BASE;
    else if (st->duration > 0)
        seconds = st->duration * av_q2d(st->time_base);
    // The packets themselves tell how much there is: a file cut short, whose
    // header still promises its whole length, ends where its data end, and
    // a file whose header gives no length gets the one of its data.
    const double found = s->ScanSeconds();
    if (found > 0 && (seconds <= 0 || found < seconds - kCutShortSeconds))
        seconds = found;
    if (!s->Seek(0))
        return fail("cannot return to the start");
    const uint64_t block = s->channels * 2u;
    s->length = static_cast<uint64_t>(seconds * s->rate * block) / block * block;
    s_ = std::move(s);
    return true;
}

uint32_t MediaDecoder::read(uint64_t position, void* buffer, uint32_t bytes) {
    if (!s_ || !buffer || bytes == 0)
        return 0;
    State& s = *s_;
    const uint32_t block = s.channels * 2u;
    const int64_t first = static_cast<int64_t>(position / block);
    const uint32_t skip = static_cast<uint32_t>(position % block);
    const bool inPending =
        !s.pending.empty() && first >= s.pendingStart && first <= s.next && s.next >= 0;
    if (!inPending && first != s.next) {
        if (!s.Seek(first))
            return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    int64_t want = first;
    uint32_t offset = skip;
    while (done < bytes) {
        if (s.next >= 0 && !s.pending.empty() && want >= s.pendingStart && want < s.next) {
            const size_t from = static_cast<size_t>(want - s.pendingStart) * s.channels;
            const size_t avail = (s.pending.size() - from) * 2 - offset;
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(avail, bytes - done));
            std::memcpy(out + done,
                        reinterpret_cast<const uint8_t*>(s.pending.data() + from) + offset, n);
            done += n;
            const uint64_t at = static_cast<uint64_t>(want) * block + offset + n;
            want = static_cast<int64_t>(at / block);
            offset = static_cast<uint32_t>(at % block);
            continue;
        }
        // Frames before the wanted one are dropped; only what follows stays.
        if (s.next >= 0 && !s.pending.empty() && want >= s.next)
            s.pending.clear();
        if (!s.DecodeMore())
            break;
        if (!s.pending.empty() && s.pendingStart > want) {
            // A decoded frame starts after the wanted position (a seek that
            // landed late): what lies between is missing.
            break;
        }
    }
    // Keep only the frames from the next wanted one on, so the buffer stays
    // small over a sequential play.
    if (s.next >= 0 && !s.pending.empty() && want > s.pendingStart) {
        const size_t drop =
            std::min(s.pending.size(), static_cast<size_t>(want - s.pendingStart) * s.channels);
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<ptrdiff_t>(drop));
        s.pendingStart = want;
    }
    return done;
}

} // namespace platform
