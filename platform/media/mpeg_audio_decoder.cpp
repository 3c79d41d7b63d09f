/*
 * Decodes an MPEG audio file to interleaved 16-bit PCM, one frame a call: libavformat cuts the
 * packets, libavcodec decodes them and libswresample turns the decoder's sample format into 16
 * bits. open builds a whole State on the side and installs it only when each step has worked, so a
 * failed open leaves the object closed. decode first takes a frame the codec already holds and
 * reads a packet only when the codec asks for input. At the end of the file it drains the codec
 * and then answers kMpegEnd.
 */
#include "platform/media/mpeg_audio_decoder.h"

#include "platform/core/codepage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform {

struct MpegAudioDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int layer = 0;
    uint32_t lastBytes = 0;
    bool eof = false;
    int swrRate = 0;
    int swrChannels = 0;
    int swrFormat = -1;

    // The free functions accept null pointers, so a State that open gave up halfway is released
    // the same way as a full one.
    ~State() {
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Works from the decoded frame in frame, so it must follow a successful receive. The context
    // is kept while rate, channel count and sample format stay the same and rebuilt when one
    // changes within the stream. Both rates are the frame's own, so only the sample format and the
    // channels are converted.
    bool Converter(int channels) {
        if (swr && swrRate == frame->sample_rate && swrChannels == frame->ch_layout.nb_channels &&
            swrFormat == frame->format)
            return true;
        swr_free(&swr);
        AVChannelLayout out;
        av_channel_layout_default(&out, channels);
        if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0)
            return false;
        swrRate = frame->sample_rate;
        swrChannels = frame->ch_layout.nb_channels;
        swrFormat = frame->format;
        return true;
    }
};

MpegAudioDecoder::MpegAudioDecoder() = default;
MpegAudioDecoder::~MpegAudioDecoder() = default;

void MpegAudioDecoder::close() {
    s_.reset();
}

bool MpegAudioDecoder::open(const std::string& path, std::string* error) {
    close();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    // The log level is global to the FFmpeg libraries, so this silences them for the whole
    // process.
    av_log_set_level(AV_LOG_QUIET);
    auto s = std::make_unique<State>();
    const std::string name = Utf8FromCp1252(path);
    // The stream is MPEG audio whatever its extension says.
    const AVInputFormat* mpeg = av_find_input_format("mp3");
    if (avformat_open_input(&s->format, name.c_str(), mpeg, nullptr) < 0)
        return fail("cannot open the file");
    if (avformat_find_stream_info(s->format, nullptr) < 0)
        return fail("no stream");
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder)
        return fail("no MPEG audio");
    const AVCodecID id = s->format->streams[s->stream]->codecpar->codec_id;
    // Layer 0 means a codec that is none of the three, which is refused below.
    s->layer = id == AV_CODEC_ID_MP1   ? 1
               : id == AV_CODEC_ID_MP2 ? 2
               : id == AV_CODEC_ID_MP3 ? 3
                                       : 0;
    if (s->layer == 0)
        return fail("no MPEG audio");
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec ||
        avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar) < 0 ||
        avcodec_open2(s->codec, decoder, nullptr) < 0)
        return fail("no decoder");
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame)
        return fail("out of memory");
    s_ = std::move(s);
    return true;
}

int MpegAudioDecoder::decode(int16_t* out, MpegFrameInfo* info) {
    if (!s_ || !out)
        return kMpegEnd;
    State& s = *s_;
    // AVERROR(EAGAIN) means that the codec holds no finished frame and wants a packet.
    int r = avcodec_receive_frame(s.codec, s.frame);
    if (r == AVERROR(EAGAIN)) {
        if (s.eof)
            return kMpegEnd;
        while (true) {
            r = av_read_frame(s.format, s.packet);
            if (r < 0) {
                // A read error counts as the end too. The null packet starts draining: the codec
                // hands out the frames it still holds, then AVERROR_EOF.
                s.eof = true;
                avcodec_send_packet(s.codec, nullptr);
                break;
            }
            if (s.packet->stream_index == s.stream) {
                s.lastBytes = static_cast<uint32_t>(s.packet->size);
                avcodec_send_packet(s.codec, s.packet); // a damaged frame is skipped
                av_packet_unref(s.packet);
                break;
            }
            // Packets of other streams, such as an embedded cover picture, are dropped and the
            // loop reads on.
            av_packet_unref(s.packet);
        }
        r = avcodec_receive_frame(s.codec, s.frame);
    }
    if (r == AVERROR_EOF)
        return kMpegEnd;
    // Before the end an error costs only this packet, and the caller asks again; after it,
    // kMpegEnd keeps the caller from asking forever.
    if (r < 0)
        return s.eof ? kMpegEnd : kMpegAgain;
    const int channels = s.frame->ch_layout.nb_channels == 1 ? 1 : 2;
    const int count = s.frame->nb_samples;
    int made = 0;
    // A stereo frame of 1,152 samples has 2,304 values and fits the 4,608 of the buffer. A larger
    // frame is not converted and comes out as kMpegAgain with no samples.
    if (count > 0 && count * channels <= static_cast<int>(kMpegMaxFrameValues) &&
        s.Converter(channels)) {
        uint8_t* target = reinterpret_cast<uint8_t*>(out);
        made = swr_convert(s.swr, &target, static_cast<int>(kMpegMaxFrameValues) / channels,
                           const_cast<const uint8_t**>(s.frame->extended_data), count);
    }
    if (info) {
        info->rate = static_cast<uint32_t>(s.frame->sample_rate);
        info->channels = static_cast<uint16_t>(channels);
        info->samplesPerChannel = static_cast<uint32_t>(made > 0 ? made : 0);
        info->frameBytes = s.lastBytes;
        info->layer = s.layer;
    }
    // Comes after info is filled, since it resets the frame's fields.
    av_frame_unref(s.frame);
    return made > 0 ? kMpegFrame : kMpegAgain;
}

} // namespace platform
