/*
 * Moves, blends and rewrites interleaved sample values through walkers that page blocks in and
 * out, with one template per algorithm for 8-bit and 16-bit values. The public functions pick or
 * check the width and hand over to the templates. Copies and silence work in runs that end at
 * block borders and repeat on the overview chain; the resampler, the stretcher and the fade into a
 * track place a Cursor by value position instead. Writes go through Store, MoveRun or ZeroRun,
 * which report them with NoteWritten. The stretchers share the global splice length, so the order
 * of their calls matters.
 */
#include "arranger/model/edit/sample_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

// The value the 16-bit stretcher sets, so an 8-bit stretch before any
// 16-bit one does not splice at every value.
int32_t StretchSpliceFrames = 1000;

namespace {

constexpr const char* kSource = "sample_kernels.cpp";
constexpr uint32_t kSilenceText = 1884;
constexpr uint32_t kResampleText = 1882;
constexpr uint32_t kStretchText = 1984;
constexpr int64_t kOne = 1 << 20; // one value in the 12.20 fixed-point steps

// T fixes the width at compile time, so a caller must have matched si_BytesPerValue to it first. A
// null walker is possible and counts as failure.
template <typename T> VPointer* MakeWalker(SampleInfo* sample, int32_t position, int32_t mode) {
    if constexpr (std::is_same_v<T, int8_t>)
        return CreateBytePointer(sample, position, mode, kSource, __LINE__);
    else
        return CreateShortPointer(sample, position, mode, kSource, __LINE__);
}

// The walker holds a plain byte pointer; memcpy reads a 16-bit value from it without relying on
// alignment or breaking the aliasing rules.
template <typename T> T Load(const VPointer* walker) {
    T value;
    std::memcpy(&value, walker->vp_Cur, sizeof value);
    return value;
}

// Every write is noted: a block mapped without reading keeps only what
// walkers noted as written.
template <typename T> void Store(VPointer* walker, T value) {
    std::memcpy(walker->vp_Cur, &value, sizeof value);
    NoteWritten(walker, walker->vp_Cur, walker->vp_Cur + sizeof value);
}

// One step on, reporting whether the walker still stands on a value.
bool StepForward(VPointer* walker) {
    walker->vp_Cur += walker->vp_Width;
    // The page is changed only when the step has used up the block. After false the walker stands
    // on no value and must not be read.
    return walker->vp_Cur < walker->vp_BlockEnd || NextPage(walker);
}

bool StepBackward(VPointer* walker) {
    // The room is tested before the step: with less than one whole value below the walker,
    // PrevPage has to supply the preceding block.
    if (walker->vp_Cur - walker->vp_BlockBegin >= walker->vp_Width) {
        walker->vp_Cur -= walker->vp_Width;
        return true;
    }
    walker->vp_Cur -= walker->vp_Width;
    return PrevPage(walker) != 0;
}

bool IsRamBlock(const VPointer* walker) {
    // A walker without a block counts as not in RAM, so its writes run without the engine lock.
    return walker->vp_Block && (walker->vp_Block->be_Flags & BE_RAM);
}

// A RAM block may be playing in ring mode: its rewrite is one locked run.
void MoveRun(VPointer* w, const uint8_t* from, int64_t bytes) {
    // memmove rather than memcpy, because the two runs overlap when a span is shifted by a short
    // distance within one sample.
    if (IsRamBlock(w)) {
        EngineEditLock lock;
        std::memmove(w->vp_Cur, from, bytes);
    } else {
        std::memmove(w->vp_Cur, from, bytes);
    }
    NoteWritten(w, w->vp_Cur, w->vp_Cur + bytes);
}

// A walker that knows its position, so the stretcher and the resampler can
// place it freely and never step past the sample's last value.
template <typename T> class Cursor {
public:
    Cursor(SampleInfo* sample, int32_t mode)
        : walker_(sample->si_Length > 0 ? MakeWalker<T>(sample, 0, mode) : nullptr),
          length_(sample->si_Length) {}
    ~Cursor() { FreeVPointer(walker_, kSource, __LINE__); }
    // A copy would free the same walker a second time.
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Failure sticks: after one failed Seek each later one fails too. Long loops can therefore
    // skip the test per value and ask ok() once at the end.
    bool ok() const { return walker_ != nullptr && good_; }
    VPointer* walker() { return walker_; }

    bool Seek(int64_t position) {
        if (!ok() || position < 0 || position >= length_)
            return good_ = false;
        if (position == position_)
            return true;
        // Neighbouring positions take the cheap step and others a full MovePointer, so loops
        // should visit values in ascending order.
        if (position == position_ + 1)
            good_ = StepForward(walker_);
        else
            good_ = MovePointer(walker_, static_cast<int32_t>(position)) != 0;
        position_ = position;
        return good_;
    }
    T Get() const { return Load<T>(walker_); }
    void Put(T value) { Store<T>(walker_, value); }

private:
    VPointer* walker_;
    int64_t length_;
    int64_t position_ = 0;
    bool good_ = true;
};

// The linear crossfade weights: a's weight falls from full, b's rises from 0.
class FadeWeights {
public:
    // count must be above 0, as it is the divisor. With count 4 the weights of a are 32768, 24576,
    // 16384 and 8192 and those of b 0, 8192, 16384 and 24576, so the first result is a itself and
    // b stops one step short of full.
    explicit FadeWeights(int64_t count) : step_(0x80000000u / static_cast<uint32_t>(count)) {}
    int32_t Mix(int32_t a, int32_t b) {
        // The two shifted weights add up to at most 32768, so the sum of products of 16-bit values
        // fits in 32 bits. In the second of four steps a = 1000 and b = 2000 give 1250.
        int32_t value =
            (b * static_cast<int32_t>(wb_ >> 16) + a * static_cast<int32_t>(wa_ >> 16)) >> 15;
        // The step is rounded down, so count steps cannot take this weight below 0; further calls
        // could wrap it round.
        wa_ -= step_;
        wb_ += step_;
        return value;
    }

private:
    uint32_t step_;
    uint32_t wa_ = 0x80000000u;
    uint32_t wb_ = 0;
};

// Copies the largest run that both current blocks can hold, then steps both walkers on. Ascending
// order lets a span move down within one sample: a finished run lies below the source values still
// to be read.
template <typename T>
int CopyForward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                uint32_t textId) {
    VPointer* r = MakeWalker<T>(src, from, VP_READ);
    VPointer* w = r ? MakeWalker<T>(dst, to, VP_WRITE) : nullptr;
    int result = r && w;
    if (result) {
        StartVPointerProgress(w, to, to + count, textId);
        constexpr int64_t width = sizeof(T);
        int64_t left = count;
        while (left > 0) {
            // With 1000 values left in the source block, 600 in the target block and 5000 to go,
            // the run is 600 long and the source block keeps 400 for the next turn.
            int64_t n = std::min(
                {(r->vp_BlockEnd - r->vp_Cur) / width, (w->vp_BlockEnd - w->vp_Cur) / width, left});
            // Without a whole value in one of the blocks the loop would never end.
            if (n <= 0) {
                result = 0;
                break;
            }
            MoveRun(w, r->vp_Cur, n * width);
            left -= n;
            // The walkers stop on the run's last value, not behind it, so that StepForward makes
            // the final step and any page change.
            r->vp_Cur += (n - 1) * width;
            w->vp_Cur += (n - 1) * width;
            // No step follows the final run; otherwise a copy reaching the sample's last value
            // would fail for want of a next page.
            if (left > 0 && !(StepForward(r) && StepForward(w))) {
                result = 0;
                break;
            }
        }
    }
    FreeVPointer(w, kSource, __LINE__);
    FreeVPointer(r, kSource, __LINE__);
    return result;
}

// Works from the last value down, for spans moved up within one sample. An ascending copy of 0 to
// 100 could overwrite source values that a later run has yet to read; here a finished run lies
// above them.
template <typename T>
int CopyBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                 uint32_t textId) {
    VPointer* r = MakeWalker<T>(src, from + count - 1, VP_READ);
    VPointer* w = r ? MakeWalker<T>(dst, to + count - 1, VP_WRITE) : nullptr;
    int result = r && w;
    if (result) {
        StartVPointerProgress(w, to + count, to, textId);
        constexpr int64_t width = sizeof(T);
        int64_t left = count;
        while (left > 0) {
            // The walker stands on a value that belongs to the run, hence the + 1: 10 values above
            // the block's begin make 11 available.
            int64_t n = std::min({(r->vp_Cur - r->vp_BlockBegin) / width + 1,
                                  (w->vp_Cur - w->vp_BlockBegin) / width + 1, left});
            // Both walkers go down to the run's first value, since MoveRun copies upwards from
            // where they stand. They are then also in place for the step back.
            r->vp_Cur -= (n - 1) * width;
            w->vp_Cur -= (n - 1) * width;
            MoveRun(w, r->vp_Cur, n * width);
            left -= n;
            if (left > 0 && !(StepBackward(r) && StepBackward(w))) {
                result = 0;
                break;
            }
        }
    }
    FreeVPointer(w, kSource, __LINE__);
    FreeVPointer(r, kSource, __LINE__);
    return result;
}

template <typename T>
int ZeroRun(SampleInfo* sample, int32_t pos, int32_t count, int32_t part, int32_t parts) {
    VPointer* w = MakeWalker<T>(sample, pos, VP_WRITE);
    if (!w)
        return 0;
    StartVPointerProgress(w, pos, pos + count, kSilenceText, part, parts);
    constexpr int64_t width = sizeof(T);
    int result = 1;
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min((w->vp_BlockEnd - w->vp_Cur) / width, left);
        // Zero bytes are the value 0 at either width, so memset serves both. The lock covers one
        // block's run at a time, not the whole span.
        if (IsRamBlock(w)) {
            EngineEditLock lock;
            std::memset(w->vp_Cur, 0, n * width);
        } else {
            std::memset(w->vp_Cur, 0, n * width);
        }
        NoteWritten(w, w->vp_Cur, w->vp_Cur + n * width);
        left -= n;
        w->vp_Cur += (n - 1) * width;
        if (left > 0 && !StepForward(w)) {
            result = 0;
            break;
        }
    }
    FreeVPointer(w, kSource, __LINE__);
    return result;
}

bool KnownWidth(const SampleInfo* sample) {
    return sample->si_BytesPerValue == 1 || sample->si_BytesPerValue == 2;
}

using CopyKernel = int (*)(SampleInfo*, SampleInfo*, int32_t, int32_t, int32_t, uint32_t);

// The copy on the sample, then on the overview chain as long as both have
// one; count is cut to the source's end, what is copied to the destination's.
int CopyOverChain(SampleInfo* src, SampleInfo* dst, int64_t from, int64_t to, int64_t count,
                  uint32_t textId, CopyKernel bytes, CopyKernel shorts) {
    // Having nothing to copy, or samples of unequal or unsupported width, is no failure: the
    // result stays 1.
    int result = 1;
    while (src && dst && count > 0 && from >= 0 && to >= 0) {
        if (!KnownWidth(src) || src->si_BytesPerValue != dst->si_BytesPerValue)
            break;
        // Only n is cut; count goes on uncut to the next level, where it is measured against that
        // level's own lengths.
        int64_t n = std::min<int64_t>(count, src->si_Length - from);
        n = std::min<int64_t>(n, dst->si_Length - to);
        if (n <= 0)
            break;
        CopyKernel kernel = src->si_BytesPerValue == 1 ? bytes : shorts;
        result = kernel(src, dst, static_cast<int32_t>(from), static_cast<int32_t>(to),
                        static_cast<int32_t>(n), textId);
        // The divisions round down, so a span shorter than the overview factor becomes count 0 and
        // ends the loop.
        from /= kOverviewFactor;
        to /= kOverviewFactor;
        count /= kOverviewFactor;
        src = src->si_Overview;
        dst = dst->si_Overview;
    }
    return result;
}

// Linear interpolation between two neighbouring input frames, prev and cur, while acc holds the
// distance from prev in 12.20 fixed point. The output length comes from dst, and factor only sets
// the step through the input.
template <typename T>
int Resample(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor) {
    // The limit of 8 matches the size of the prev and cur arrays below.
    const int32_t channels = std::clamp(src->si_Channels, 1, 8);
    const int64_t inFrames = src->si_Length / channels;
    const int64_t outFrames = dst->si_Length / channels;
    // Written as a negation so that a NaN factor is refused as well.
    if (!(factor > 0.0) || src->si_BytesPerValue != dst->si_BytesPerValue)
        return 0;
    if (inFrames <= 0 || outFrames <= 0)
        return 1;
    Cursor<T> in(src, VP_READ);
    Cursor<T> out(dst, VP_WRITE);
    if (!in.ok() || !out.ok())
        return 0;
    StartVPointerProgress(in.walker(), 0, src->si_Length, kResampleText, part, parts);

    // Factor 2 gives a step of 524288, half an input frame per output frame; factor 0.5 gives two
    // whole frames, so the inner loop turns twice for each output frame.
    const int64_t step = static_cast<int64_t>(std::trunc(1.0 / factor * static_cast<double>(kOne)));
    int32_t prev[8], cur[8];
    int64_t frame = 0;
    auto readFrame = [&](int64_t f, int32_t* into) {
        for (int32_t c = 0; c < channels; ++c) {
            in.Seek(f * channels + c);
            into[c] = in.Get();
        }
    };
    readFrame(0, prev);
    if (inFrames > 1) {
        frame = 1;
        readFrame(1, cur);
    } else {
        // A single input frame stands on both sides of the interpolation, so the output holds its
        // values throughout.
        std::copy(prev, prev + channels, cur);
    }
    // The output begins with the first input frame; frame k stands at source
    // position k x step, and every output position is written.
    int64_t acc = 0;
    for (int64_t k = 0; k < outFrames; ++k) {
        if (k > 0) {
            acc += step;
            while (acc >= kOne) {
                std::copy(cur, cur + channels, prev);
                // At the end of the input cur stays as it is and prev becomes equal to it, so
                // further output repeats the last frame.
                if (frame + 1 < inFrames)
                    readFrame(++frame, cur);
                acc -= kOne;
            }
        }
        // Reduces the 20 fraction bits to 15. The largest difference of two 16-bit values, 65535,
        // times 32767 still fits in 32 bits; more bits would overflow. An acc of 524288 becomes
        // 16384, the exact middle.
        const int32_t fraction = static_cast<int32_t>(acc >> 5);
        for (int32_t c = 0; c < channels; ++c) {
            out.Seek(k * channels + c);
            out.Put(static_cast<T>(prev[c] + (((cur[c] - prev[c]) * fraction) >> 15)));
        }
    }
    return in.ok() && out.ok();
}

// Writes count values of a fading into b at out, from the three positions.
template <typename T>
void CrossfadeAt(Cursor<T>& a, int64_t aPos, Cursor<T>& b, int64_t bPos, Cursor<T>& out,
                 int64_t outPos, int64_t count) {
    if (count <= 0)
        return;
    FadeWeights weights(count);
    for (int64_t k = 0; k < count; ++k) {
        a.Seek(aPos + k);
        b.Seek(bPos + k);
        out.Seek(outPos + k);
        out.Put(static_cast<T>(weights.Mix(a.Get(), b.Get())));
    }
}

// Copies the input at its own pitch and counts in drift how far the output has strayed from the
// wanted length. Once drift passes the threshold, a crossfade repeats or skips a piece of
// material. Two readers are used so that both sides of a fade run forward on their own.
template <typename T>
int Stretch(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor) {
    if (!(factor > 0.0) || factor > kMaxStretchFactor ||
        src->si_BytesPerValue != dst->si_BytesPerValue)
        return 0;
    const int64_t channels = std::clamp(src->si_Channels, 1, 8);
    const int64_t e = src->si_Length;
    const int64_t n = dst->si_Length;
    if (e <= 0 || n <= 0)
        return 1;
    const int64_t threshold = std::max<int64_t>(0, int64_t{StretchSpliceFrames} * channels);
    Cursor<T> r1(src, VP_READ);
    Cursor<T> r2(src, VP_READ);
    Cursor<T> w(dst, VP_WRITE);
    if (!r1.ok() || !r2.ok() || !w.ok())
        return 0;
    StartVPointerProgress(r1.walker(), 0, static_cast<int32_t>(e), kStretchText, part, parts);

    const bool lengthen = factor > 1.0;
    // The surplus per copied value in 1/2^20 units: factor - 1 when lengthening, 1 / factor - 1
    // when shortening. With factor 1.5, mono and a threshold of 1000, drift reaches 1001 after
    // 2002 values; a fade of 1001 then brings the output to 3003.
    const int64_t grow =
        lengthen ? static_cast<int64_t>(std::trunc(factor * static_cast<double>(kOne))) - kOne
                 : static_cast<int64_t>(std::trunc(static_cast<double>(kOne) / factor)) - kOne;
    int64_t in = 0, out = 0, drift = 0, fraction = 0;
    while (out < n && in < e) {
        // A whole frame is copied before drift is looked at, so a splice begins at a frame's first
        // channel.
        for (int64_t c = 0; c < channels && out < n && in < e; ++c) {
            r1.Seek(in++);
            w.Seek(out++);
            w.Put(r1.Get());
            fraction += grow;
        }
        if (fraction > 0xFFFFF) {
            drift += fraction >> 20;
            fraction &= 0xFFFFF;
        }
        if (drift > threshold && out < n && in < e) {
            // The fade may not pass the end of either sample. Lengthening also needs l values
            // behind the input position, and shortening uses up 2 x l ahead of it.
            int64_t l = std::min({drift, n - out, e - in});
            l = lengthen ? std::min(l, in) : std::min(l, (e - in) / 2);
            // A part of a frame would swap the channels after the splice: in stereo 1001 becomes
            // 1000.
            l -= l % channels;
            if (l > 0) {
                // Lengthening fades into the same material again from l values
                // back; shortening fades into the material l values ahead and
                // skips it.
                CrossfadeAt(r1, in, r2, lengthen ? in - l : in + l, w, out, l);
                // Both cases continue right behind the material faded in: at in after repeating
                // the l values before it, or at in + 2 x l after skipping.
                if (!lengthen)
                    in += 2 * l;
                out += l;
            }
            drift = 0;
        }
    }
    if (out < n) {
        // The input is used up: fit the tail so the output ends with the
        // input's last values. Short inputs or outputs fit from position 0.
        int64_t wStart = std::max<int64_t>(0, out - threshold);
        int64_t r1Start = std::max<int64_t>(0, e - threshold);
        int64_t r2Start = std::max<int64_t>(0, out + e - n - threshold);
        // The last values already written are overwritten by this fade. With a threshold of 1000,
        // out 9000, n 9500 and e 6000 it starts at 8000 and blends input from 5000 into input from
        // 4500; the copy below goes on at 5500, where the second side ended.
        int64_t fade = std::min({threshold, out - wStart, e - r1Start, e - r2Start});
        fade = std::max<int64_t>(0, fade - fade % channels);
        CrossfadeAt(r1, r1Start, r2, r2Start, w, wStart, fade);
        // The rest comes from R2 so that the last value written is the
        // input's last, going round from the start when the input is shorter.
        const int64_t rest = n - (wStart + fade);
        // The doubled remainder keeps the start at 0 or above. With e 300 and rest 700 it is 200,
        // and after 100 values and two full rounds the last one read is 299.
        int64_t from = ((e - rest) % e + e) % e;
        for (int64_t to = wStart + fade; to < n; ++to) {
            if (from >= e)
                from = 0;
            r2.Seek(from++);
            w.Seek(to);
            w.Put(r2.Get());
        }
    }
    return r1.ok() && r2.ok() && w.ok();
}

// Each walker needs count values from where it stands, that one included. Stepping before every
// value but the first leaves them on the last value, so a caller that continues has to step first.
template <typename T>
void CrossfadeWalkers(VPointer* a, VPointer* b, VPointer* out, int32_t count) {
    if (count <= 0)
        return;
    FadeWeights weights(count);
    for (int32_t k = 0; k < count; ++k) {
        if (k > 0) {
            StepForward(a);
            StepForward(b);
            StepForward(out);
        }
        Store<T>(out, static_cast<T>(weights.Mix(Load<T>(a), Load<T>(b))));
    }
}

template <typename T>
int CrossfadeInto(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count) {
    if (src->si_BytesPerValue != dst->si_BytesPerValue || pos < 0)
        return 0;
    // The span is cut to what is left of dst behind pos and to the length of src. Nothing left
    // over still counts as success.
    int64_t n = std::min<int64_t>({count, int64_t{dst->si_Length} - pos, src->si_Length});
    if (n > 0) {
        Cursor<T> from(src, VP_READ);
        Cursor<T> into(dst, VP_WRITE);
        if (!from.ok() || !into.ok())
            return 0;
        FadeWeights weights(n);
        for (int64_t k = 0; k < n; ++k) {
            from.Seek(k);
            into.Seek(pos + k);
            // The old value is read at the same place before it is overwritten. The first one
            // stays unchanged, as src enters with weight 0.
            into.Put(static_cast<T>(weights.Mix(into.Get(), from.Get())));
        }
        if (!from.ok() || !into.ok())
            return 0;
    }
    UpdateOverview(dst, pos, static_cast<int32_t>(std::max<int64_t>(n, 0)));
    return 1;
}

} // namespace

// These four wrappers give the templates the CopyKernel signature that CopyOverChain calls
// through. They check neither width nor range, so direct callers must do both.
int CopyChannelBytes(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                     uint32_t textId) {
    return CopyForward<int8_t>(src, dst, from, to, count, textId);
}

int CopyChannelShorts(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                      uint32_t textId) {
    return CopyForward<int16_t>(src, dst, from, to, count, textId);
}

int CopyChannelBytesBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                             int32_t count, uint32_t textId) {
    return CopyBackward<int8_t>(src, dst, from, to, count, textId);
}

int CopyChannelShortsBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                              int32_t count, uint32_t textId) {
    return CopyBackward<int16_t>(src, dst, from, to, count, textId);
}

int CopyChannelData(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                    uint32_t textId) {
    return CopyOverChain(src, dst, from, to, count, textId, CopyChannelBytes, CopyChannelShorts);
}

int CopyChannelDataBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                            int32_t count, uint32_t textId) {
    return CopyOverChain(src, dst, from, to, count, textId, CopyChannelBytesBackward,
                         CopyChannelShortsBackward);
}

// The overview levels are zeroed directly instead of being computed from the values. Each level is
// cut to its own length, and the changed blocks are marked before the write.
int SilenceChannel(SampleInfo* sample, int32_t pos, int32_t count, int32_t part, int32_t parts) {
    int result = 1;
    int64_t at = pos;
    int64_t n = count;
    for (SampleInfo* s = sample; s && KnownWidth(s) && at >= 0; s = s->si_Overview) {
        int64_t cut = std::min<int64_t>(n, s->si_Length - at);
        if (cut <= 0)
            break;
        MarkBlocksChanged(s, static_cast<int32_t>(at), static_cast<int32_t>(at + cut));
        result = s->si_BytesPerValue == 1
                     ? ZeroRun<int8_t>(s, static_cast<int32_t>(at), static_cast<int32_t>(cut), part,
                                       parts)
                     : ZeroRun<int16_t>(s, static_cast<int32_t>(at), static_cast<int32_t>(cut),
                                        part, parts);
        at /= kOverviewFactor;
        n /= kOverviewFactor;
    }
    return result;
}

int ResampleChannel16(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts,
                      double factor) {
    return src->si_BytesPerValue == 2 ? Resample<int16_t>(src, dst, part, parts, factor) : 0;
}

int ResampleChannel8(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor) {
    return src->si_BytesPerValue == 1 ? Resample<int8_t>(src, dst, part, parts, factor) : 0;
}

int StretchChannel16(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor) {
    // The reset comes before the width test, so even a refused call changes the splice length that
    // later 8-bit stretches use.
    StretchSpliceFrames = 1000;
    return src->si_BytesPerValue == 2 ? Stretch<int16_t>(src, dst, part, parts, factor) : 0;
}

// Takes the splice length as it stands, so the result depends on what was set or stretched before.
int StretchChannel8(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor) {
    return src->si_BytesPerValue == 1 ? Stretch<int8_t>(src, dst, part, parts, factor) : 0;
}

void CrossfadeStreams16(VPointer* a, VPointer* b, VPointer* out, int32_t count) {
    CrossfadeWalkers<int16_t>(a, b, out, count);
}

void CrossfadeStreams8(VPointer* a, VPointer* b, VPointer* out, int32_t count) {
    CrossfadeWalkers<int8_t>(a, b, out, count);
}

int CrossfadeIntoChannel8(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count) {
    return CrossfadeInto<int8_t>(src, dst, pos, count);
}

int CrossfadeIntoChannel16(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count) {
    return CrossfadeInto<int16_t>(src, dst, pos, count);
}

// The width of dst decides; a src of another width is then refused by CrossfadeInto.
int CrossfadeIntoChannel(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count) {
    if (dst->si_BytesPerValue == 1)
        return CrossfadeIntoChannel8(src, dst, pos, count);
    if (dst->si_BytesPerValue == 2)
        return CrossfadeIntoChannel16(src, dst, pos, count);
    return 0;
}
