/*
 * Turns 16-bit interleaved PCM into WMA version 2 in an ASF file. Samples go from write to Push,
 * which converts them to the encoder's rate, layout and sample format and stores them in a fifo,
 * and on to Drain, which cuts the fifo into encoder-sized frames for the EncodedOutput. open must
 * succeed first; its State then lives until finish, closeKeeping or abandon ends it. finish also
 * encodes what the resampler and the fifo still hold, while abandon leaves that out.
 */
#include "platform/media/wma_writer.h"

#include "platform/core/codepage.h"
#include "platform/media/encoded_output.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace platform {

struct WmaWriter::State {
    EncodedOutput out;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    uint16_t inputChannels = 0;
    int64_t pts = 0;

    // A State may be only half built when open fails, so null pointers must be accepted here.
    ~State() {
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
        av_frame_free(&frame);
    }

    // Encodes whole frames from the fifo; with last, pads the rest with
    // silence to one more frame.
    bool Drain(bool last) {
        AVCodecContext* c = out.codec();
        // A codec that reports no fixed frame size gets blocks of 2048 samples.
        const int size = c->frame_size > 0 ? c->frame_size : 2048;
        while (av_audio_fifo_size(fifo) >= size || (last && av_audio_fifo_size(fifo) > 0)) {
            av_frame_unref(frame);
            frame->nb_samples = size;
            frame->format = c->sample_fmt;
            if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 ||
                av_frame_get_buffer(frame, 0) < 0)
                return false;
            const int n = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), size);
            // Only the final frame can come up short. With 904 samples left and a size of 2048,
            // silence fills positions 904 to 2047.
            if (n < size)
                av_samples_set_silence(frame->data, n, size - n, c->ch_layout.nb_channels,
                                       c->sample_fmt);
            // Timestamps count output samples per channel, matching the codec's time base of
            // 1/rate: 0, 2048, 4096 for frames of 2048.
            frame->pts = pts;
            pts += size;
            if (!out.send(frame))
                return false;
        }
        return true;
    }

    // Null values with 0 frames flush the samples the resampler still holds back; finish relies on
    // this before the last Drain.
    bool Push(const int16_t* values, int frames) {
        AVCodecContext* c = out.codec();
        // An upper bound for the output, counting samples buffered inside the resampler, so the
        // conversion fits the planes in one call.
        const int room = swr_get_out_samples(swr, frames);
        if (room <= 0)
            return true;
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, c->ch_layout.nb_channels, room,
                                               c->sample_fmt, 0) < 0)
            return false;
        const uint8_t* in = reinterpret_cast<const uint8_t*>(values);
        const int made = swr_convert(swr, planes, room, values ? &in : nullptr, frames);
        bool ok =
            made >= 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), made) == made;
        // The samples of all planes share one block owned by the first pointer, so that block goes
        // first and the pointer array after it.
        av_freep(&planes[0]);
        av_freep(&planes);
        return ok && Drain(false);
    }
};

WmaWriter::WmaWriter() = default;
// A file not ended by finish or closeKeeping is abandoned along with the writer.
WmaWriter::~WmaWriter() {
    abandon();
}

bool WmaWriter::EncoderAvailable() {
    return avcodec_find_encoder_by_name("wmav2") != nullptr;
}

bool WmaWriter::DecoderAvailable() {
    return avcodec_find_decoder(AV_CODEC_ID_WMAV2) != nullptr;
}

bool WmaWriter::open(const std::string& path, uint32_t inputRate, uint16_t inputChannels,
                     const WmaFormat& wanted, std::string* error) {
    abandon();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        s_.reset();
        return false;
    };
    if (inputChannels != 1 && inputChannels != 2)
        return fail("one or two channels");
    WmaFormat f = wanted;
    // A zero in either field replaces all three, so a bit rate asked for alone is not kept. Stereo
    // input at 96000 Hz gives 48000 Hz, 2 channels and 64000 bit/s.
    if (f.rate == 0 || f.channels == 0) {
        // The writer's own choice keeps the input's rate (within what the
        // encoder takes) and channels, at 32 kbit/s a channel.
        f.rate = static_cast<int32_t>(std::clamp<uint32_t>(inputRate, 8000, 48000));
        f.channels = inputChannels;
        f.bitRate = 32000 * inputChannels;
    }
    f.bitRate = std::max(f.bitRate, kWmaMinBitRate);
    auto s = std::make_unique<State>();
    s_ = std::move(s);
    State& st = *s_;
    if (!st.out.create(Utf8FromCp1252(path), "asf", "wmav2", error))
        return fail(error ? error->c_str() : "no WMA encoder");
    // The codec has to be fully configured between create and start, because start opens it with
    // these values.
    AVCodecContext* c = st.out.codec();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = f.rate;
    c->bit_rate = f.bitRate;
    av_channel_layout_default(&c->ch_layout, f.channels);
    c->time_base = AVRational{1, f.rate};
    if (!st.out.start(error))
        return fail(error ? error->c_str() : "format refused");
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, inputChannels);
    // Channel layout, sample format and rate are all converted in this one step, from interleaved
    // 16-bit input to the encoder's planar float.
    if (swr_alloc_set_opts2(&st.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                            AV_SAMPLE_FMT_S16, static_cast<int>(inputRate), 0, nullptr) < 0 ||
        swr_init(st.swr) < 0)
        return fail("no sample conversion");
    // 4096 is only the starting capacity; the fifo grows when a write needs more.
    st.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 4096);
    st.frame = av_frame_alloc();
    if (!st.fifo || !st.frame)
        return fail("out of memory");
    st.inputChannels = inputChannels;
    // Set only on success, so after a failed open outputFormat still gives the earlier format.
    format_ = f;
    return true;
}

bool WmaWriter::write(const int16_t* values, uint32_t bytes) {
    if (!s_ || !values)
        return false;
    // A sample takes 2 bytes, so 4098 bytes of stereo make 1024 frames and the 2 odd bytes are
    // ignored.
    const int frames = static_cast<int>(bytes / (2u * s_->inputChannels));
    return frames == 0 || s_->Push(values, frames);
}

bool WmaWriter::finish() {
    if (!s_)
        return false;
    // The order matters: the resampler's tail must reach the fifo before the rest is padded, and
    // the output is finished last. The first failure skips the later steps and the file is
    // abandoned.
    const bool ok = s_->Push(nullptr, 0) && s_->Drain(true) && s_->out.finish();
    if (!ok)
        s_->out.abandon();
    s_.reset();
    return ok;
}

void WmaWriter::closeKeeping() {
    if (s_)
        s_->out.closeKeeping();
    s_.reset();
}

void WmaWriter::abandon() {
    if (s_)
        s_->out.abandon();
    s_.reset();
}

} // namespace platform
