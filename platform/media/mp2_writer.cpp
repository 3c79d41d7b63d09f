/*
 * Encodes PCM to an MPEG Layer II stream through FFmpeg, its bytes going to the caller's sink by
 * way of EncodedOutput. open sets up the codec, write cuts the input into frames and holds the
 * rest in pending, Send passes one frame on, and finish pads the rest and ends the stream. The
 * State lasts from a good open to finish or abandon; without it write and finish return false.
 */
#include "platform/media/mp2_writer.h"

#include "platform/media/encoded_output.h"
#include "platform/media/mp3_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

// Index 1 gives 32, 8 gives 128 and 14 gives 384.
uint32_t Mp2IndexKbps(int index) {
    static constexpr uint32_t kKbps[] = {32,  48,  56,  64,  80,  96,  112,
                                         128, 160, 192, 224, 256, 320, 384};
    return index >= 1 && index <= 14 ? kKbps[index - 1] : 0;
}

struct Mp2Writer::State {
    EncodedOutput out;
    AVFrame* frame = nullptr;
    std::vector<int16_t> pending;
    uint16_t channels = 0;
    int64_t pts = 0;

    ~State() { av_frame_free(&frame); }

    // values must hold a whole frame, kMp2FrameSamples for each channel. The frame gets a new
    // buffer each time, as the encoder may still hold a reference to the last one. pts counts
    // samples, matching the time base of 1 / rate set in open.
    bool Send(const int16_t* values) {
        AVCodecContext* c = out.codec();
        av_frame_unref(frame);
        frame->nb_samples = static_cast<int>(kMp2FrameSamples);
        frame->format = c->sample_fmt;
        if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            return false;
        std::memcpy(frame->data[0], values, kMp2FrameSamples * channels * sizeof(int16_t));
        frame->pts = pts;
        pts += kMp2FrameSamples;
        return out.send(frame);
    }
};

Mp2Writer::Mp2Writer() = default;
Mp2Writer::~Mp2Writer() {
    abandon();
}

bool Mp2Writer::EncoderAvailable() {
    return avcodec_find_encoder_by_name("mp2") != nullptr;
}

bool Mp2Writer::open(Sink sink, uint32_t rate, uint16_t channels, uint32_t kbps,
                     std::string* error) {
    abandon();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        s_.reset();
        return false;
    };
    if (channels != 1 && channels != 2)
        return fail("one or two channels");
    s_ = std::make_unique<State>();
    State& st = *s_;
    st.out.setSink(std::move(sink));
    std::string why;
    if (!st.out.create("stream.mp2", "mp2", "mp2", &why))
        return fail(why.c_str());
    // Kept outside the State, so kbps still answers after finish.
    kbps_ = MpegStreamKbps(rate, kbps);
    AVCodecContext* c = st.out.codec();
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = static_cast<int>(rate);
    c->bit_rate = static_cast<int64_t>(kbps_) * 1000;
    av_channel_layout_default(&c->ch_layout, channels);
    c->time_base = AVRational{1, static_cast<int>(rate)};
    if (!st.out.start(&why))
        return fail(why.c_str());
    st.frame = av_frame_alloc();
    if (!st.frame)
        return fail("out of memory");
    st.channels = channels;
    return true;
}

bool Mp2Writer::write(const int16_t* values, uint32_t frames) {
    if (!s_ || (!values && frames))
        return false;
    State& st = *s_;
    const size_t block = size_t{kMp2FrameSamples} * st.channels;
    size_t n = size_t{frames} * st.channels;
    // Fills up the part frame first to keep the order. In stereo a frame is 2,304 values: with
    // 1,000 pending and 5,000 new, 1,304 complete it, one frame is sent straight from the input
    // and 1,392 wait.
    if (!st.pending.empty()) {
        const size_t take = std::min(n, block - st.pending.size());
        st.pending.insert(st.pending.end(), values, values + take);
        values += take;
        n -= take;
        if (st.pending.size() < block)
            return true;
        if (!st.Send(st.pending.data()))
            return false;
        st.pending.clear();
    }
    for (; n >= block; n -= block, values += block)
        if (!st.Send(values))
            return false;
    st.pending.assign(values, values + n);
    return true;
}

bool Mp2Writer::finish() {
    if (!s_)
        return false;
    State& st = *s_;
    bool ok = true;
    if (!st.pending.empty()) {
        st.pending.resize(size_t{kMp2FrameSamples} * st.channels, 0);
        ok = st.Send(st.pending.data());
    }
    ok = ok && st.out.finish();
    if (!ok)
        st.out.closeKeeping();
    // Dropped on failure too, so the writer must be opened again either way.
    s_.reset();
    return ok;
}

void Mp2Writer::abandon() {
    if (s_)
        s_->out.closeKeeping();
    s_.reset();
}

} // namespace platform
