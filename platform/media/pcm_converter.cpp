/*
 * Converts blocks of 8-bit or 16-bit PCM between rates and channel counts with one libswresample
 * context. open checks both shapes, sets up the context and stores the shapes only on success; the
 * size functions and convert work from these and return false while nothing is open. convert
 * restarts the context on each call, so no block hears the one before it.
 */
#include "platform/media/pcm_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

// Channels are also capped at eight, a limit that applies to source and target alike.
bool Valid(const PcmShape& f) {
    return (f.bits == 8 || f.bits == 16) && f.channels >= 1 && f.channels <= 8 && f.rate >= 1 &&
           f.rate <= 384000;
}

// 8-bit PCM is unsigned around 128 and 16-bit PCM signed, as in WAV files; both formats are
// interleaved.
AVSampleFormat SampleFormat(const PcmShape& f) {
    return f.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
}

} // namespace

struct PcmConverter::State {
    SwrContext* swr = nullptr;
    ~State() { swr_free(&swr); }
};

PcmConverter::PcmConverter() = default;
PcmConverter::~PcmConverter() = default;

bool PcmConverter::isOpen() const {
    return s_ != nullptr;
}

// Only the context goes: source() and target() keep the shapes of the last successful open.
void PcmConverter::close() {
    s_.reset();
}

bool PcmConverter::open(const PcmShape& source, const PcmShape& target) {
    close();
    if (!Valid(source) || !Valid(target))
        return false;
    auto s = std::make_unique<State>();
    AVChannelLayout in, out;
    av_channel_layout_default(&in, source.channels);
    av_channel_layout_default(&out, target.channels);
    if (swr_alloc_set_opts2(&s->swr, &out, SampleFormat(target), static_cast<int>(target.rate), &in,
                            SampleFormat(source), static_cast<int>(source.rate), 0, nullptr) < 0)
        return false;
    // A mono source goes to both sides at full level and a stereo source is
    // averaged into mono, as a plain PCM converter does.
    if (source.channels == 1 && target.channels == 2) {
        // One weight for each output and input pair, to be set before swr_init. In the other
        // direction, 1000 and 3000 average to 2000.
        const double matrix[2] = {1.0, 1.0};
        swr_set_matrix(s->swr, matrix, 1);
    } else if (source.channels == 2 && target.channels == 1) {
        const double matrix[2] = {0.5, 0.5};
        swr_set_matrix(s->swr, matrix, 2);
    }
    if (swr_init(s->swr) < 0)
        return false;
    source_ = source;
    target_ = target;
    s_ = std::move(s);
    return true;
}

bool PcmConverter::targetSize(uint64_t sourceBytes, uint64_t* targetBytes) const {
    if (!s_)
        return false;
    // A partial block is dropped: 1,001 bytes of 22,050 Hz mono 16-bit are 500 frames, which give
    // 1,000 frames or 4,000 bytes of 44,100 Hz stereo.
    const uint64_t frames = sourceBytes / source_.blockAlign();
    *targetBytes = frames * target_.rate / source_.rate * target_.blockAlign();
    return true;
}

bool PcmConverter::sourceSize(uint64_t targetBytes, uint64_t* sourceBytes) const {
    if (!s_)
        return false;
    // Both divisions round up. From 48,000 to 44,100 Hz, one target frame needs (48,000 + 44,099)
    // / 44,100 = 2 source frames.
    const uint64_t frames = (targetBytes + target_.blockAlign() - 1) / target_.blockAlign();
    *sourceBytes = (frames * source_.rate + target_.rate - 1) / target_.rate * source_.blockAlign();
    return true;
}

bool PcmConverter::convert(const void* source, uint32_t sourceBytes, void* target,
                           uint32_t capacity, uint32_t* written) {
    *written = 0;
    if (!s_)
        return false;
    // A fresh state, so that each block converts alone.
    swr_close(s_->swr);
    if (swr_init(s_->swr) < 0)
        return false;
    const int inFrames = static_cast<int>(sourceBytes / source_.blockAlign());
    const int capFrames = static_cast<int>(capacity / target_.blockAlign());
    uint8_t* out = static_cast<uint8_t*>(target);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // An empty source passes null, which goes straight to flushing. Output beyond the capacity
    // stays in the context and is dropped by the next call's restart.
    int made = swr_convert(s_->swr, &out, capFrames, inFrames > 0 ? &in : nullptr, inFrames);
    if (made < 0)
        return false;
    int total = made;
    // Null input drains the frames the resampling filter still holds back, until it gives none or
    // the target is full.
    while (total < capFrames) {
        uint8_t* rest = out + static_cast<size_t>(total) * target_.blockAlign();
        int more = swr_convert(s_->swr, &rest, capFrames - total, nullptr, 0);
        if (more < 0)
            return false;
        if (more == 0)
            break;
        total += more;
    }
    *written = static_cast<uint32_t>(total) * target_.blockAlign();
    return true;
}

} // namespace platform
