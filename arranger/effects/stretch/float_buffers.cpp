/*
 * Converts frames between a float buffer and either sample tracks or plain memory, applying gain
 * and clipping on the way out. Each direction handles its plain buffer cases before it creates
 * walkers, then takes a span path if the walkers step over 2-byte values and a value-by-value path
 * otherwise. The walkers hold the track position themselves, so the loops must leave them still
 * for positions below 0 and keep the buffer pointer in step. Every loop over frames also tests the
 * shared continue flag, so clearing it leaves a transfer partly done.
 */
#include "arranger/effects/stretch/float_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

// Starts nonzero because the transfer loops would otherwise end before their first frame.
int32_t g_ContinueFlag = 1;

namespace {

constexpr const char* kSource = "float_buffers.cpp";

bool IsInterleaved(const SampleInfo* s) {
    return s->si_Channels == 2;
}

// The walkers of a transfer at the track position (frames); missing walkers
// leave the transfer undone.
struct Walkers {
    // A mono pair uses both walkers; an interleaved track or a single channel uses only a, and b
    // stays null.
    VPointer* a = nullptr;
    VPointer* b = nullptr;
    bool stereo = false;
    bool ok = false;

    Walkers(const FloatTransfer& t, int32_t mode) {
        if (t.trackA == nullptr)
            return;
        // A negative position starts the walkers at frame 0. With position -3 the loops pass
        // indices 0 to 2 without moving them, so index 3 meets track frame 0.
        const int32_t at = std::max(t.position, 0);
        if (at >= t.limit)
            return;
        stereo = IsInterleaved(t.trackA);
        if (stereo) {
            // Interleaved tracks are addressed in values, not frames: frame 100 starts at value
            // 200. This branch ignores oneChannel, so both channels are transferred.
            a = CreateSamplePointer(t.trackA, 2 * at, mode, kSource, __LINE__);
            ok = a != nullptr;
            return;
        }
        a = CreateSamplePointer(t.trackA, at, mode, kSource, __LINE__);
        if (!t.oneChannel && t.trackB != nullptr)
            b = CreateSamplePointer(t.trackB, at, mode, kSource, __LINE__);
        // A pair counts as usable only with both walkers; a missing second track makes the whole
        // transfer a no-op.
        ok = a != nullptr && (t.oneChannel || b != nullptr);
    }
    // Tests each pointer rather than ok, because a may exist although creating b failed.
    ~Walkers() {
        if (a != nullptr)
            DeleteVPointer(a, kSource, __LINE__);
        if (b != nullptr)
            DeleteVPointer(b, kSource, __LINE__);
    }
    // A copy would delete the same walkers a second time.
    Walkers(const Walkers&) = delete;
    Walkers& operator=(const Walkers&) = delete;
};

int16_t ClipShort(float v, float lo, float hi) {
    // Truncation goes toward zero, so 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int16_t>(std::trunc(std::clamp(v, lo, hi)));
}

// 16-bit tracks are read and written a walker's span at a time; the values
// and the walkers' ends are what value by value would give.
constexpr int32_t kChunkFrames = 4096;

bool ShortWalkers(const Walkers& w) {
    return w.a->vp_Width == 2 && (w.b == nullptr || w.b->vp_Width == 2);
}

// count values of the walker, stride floats apart.
void ReadShorts(VPointer* w, float* out, int32_t count, int32_t stride) {
    while (count > 0) {
        const int32_t n = std::min(SpanCount(w), count);
        const uint8_t* p = SpanData(w);
        for (int32_t i = 0; i < n; ++i) {
            int16_t v;
            // Copying bytes avoids assuming that the span is aligned for 16-bit access.
            std::memcpy(&v, p + 2 * i, 2);
            out[static_cast<ptrdiff_t>(i) * stride] = v;
        }
        out += static_cast<ptrdiff_t>(n) * stride;
        count -= n;
        SpanOn(w, n);
    }
}

// As WriteSampleValue does with each value after the transfer's own gain
// and clamp.
void WriteShorts(VPointer* w, const float* in, int32_t count, int32_t stride, float g, float d,
                 float lo, float hi) {
    while (count > 0) {
        const int32_t n = std::min(SpanCount(w), count);
        uint8_t* p = SpanData(w);
        for (int32_t i = 0; i < n; ++i) {
            // The first clamp applies the transfer's bounds to the scaled value, the later one
            // keeps the cast within 16 bits. A NaN passes through clamp unchanged and is turned
            // into 0 here, since converting it to an integer is undefined.
            float v = std::clamp(g * in[static_cast<ptrdiff_t>(i) * stride] / d, lo, hi);
            if (std::isnan(v))
                v = 0.0f;
            const auto s = static_cast<int16_t>(std::trunc(std::clamp(v, -32768.0f, 32767.0f)));
            std::memcpy(p + 2 * i, &s, 2);
        }
        in += static_cast<ptrdiff_t>(n) * stride;
        count -= n;
        WriteSpanOn(w, n);
    }
}

} // namespace

void ReadSamplesAsFloat(const FloatTransfer& t) {
    float* out = t.buffer;
    if (out == nullptr)
        return;
    if (t.plainMode) {
        for (int32_t i = t.first; i < t.end && g_ContinueFlag; ++i) {
            for (int c = 0; c < 2; ++c) {
                // The plain side is indexed by frame while the float buffer fills from its start:
                // with first = 3, plain values 6 and 7 become the first two floats.
                const int32_t k = 2 * i + c;
                *out++ = t.plainIsFloat ? static_cast<const float*>(t.plain)[k] * 32768.0f
                                        : static_cast<const int16_t*>(t.plain)[k];
            }
        }
        return;
    }
    if (t.trackA == nullptr)
        return;
    // Four-byte values are scaled up to the 16-bit range when scale is 1, so 0.5 is read as 16384.
    const float x = t.scale == 1 && t.trackA->si_BytesPerValue == 4 ? 32768.0f : 1.0f;
    const bool zeroFill = t.plain == nullptr;
    Walkers w(t, VP_READ);
    if (!w.ok)
        return;
    const bool two = w.stereo || !t.oneChannel;
    if (ShortWalkers(w)) {
        int32_t i = t.first;
        for (; i < t.end && t.position + i < 0 && g_ContinueFlag; ++i) {
            // Without zero fill the output pointer does not advance either, so the first real
            // track frame lands at the start of the buffer.
            if (zeroFill) {
                *out++ = 0.0f;
                if (two)
                    *out++ = 0.0f;
            }
        }
        // Buffer frames for positions at or past the limit are left untouched. Limit 1000 with
        // position 990 ends the loop at index 10.
        const int32_t last = std::min(t.end, t.limit - t.position);
        while (i < last && g_ContinueFlag) {
            // The continue flag is tested once per chunk here: 10000 frames go as 4096, 4096 and
            // 1808.
            const int32_t n = std::min(last - i, kChunkFrames);
            if (w.stereo) {
                ReadShorts(w.a, out, 2 * n, 1);
            } else {
                ReadShorts(w.a, out, n, two ? 2 : 1);
                // The pair is interleaved in two passes, the first filling the even floats and
                // this one the odd floats.
                if (two)
                    ReadShorts(w.b, out + 1, n, 2);
            }
            out += static_cast<ptrdiff_t>(n) * (two ? 2 : 1);
            i += n;
        }
        return;
    }
    for (int32_t i = t.first; i < t.end && g_ContinueFlag; ++i) {
        const int32_t p = t.position + i;
        if (p >= t.limit)
            continue;
        if (p < 0) {
            if (zeroFill) {
                *out++ = 0.0f;
                if (two)
                    *out++ = 0.0f;
            }
            continue;
        }
        if (w.stereo) {
            *out++ = ReadSampleValue(w.a) * x;
            *out++ = ReadSampleValue(w.a) * x;
        } else {
            *out++ = ReadSampleValue(w.a) * x;
            if (!t.oneChannel)
                *out++ = ReadSampleValue(w.b) * x;
        }
    }
}

namespace {

// The gain, the divisor and the bounds of the values a float buffer is
// written with, and the layout of its frames.
struct SampleScale {
    // A written value is g * in / d, clamped to lo and hi.
    float g, d, lo, hi;
    // Floats per buffer frame. It is 2 for a mono pair as well, where stereo is false because the
    // frame is split over two walkers.
    int channels;
    bool stereo;
};

// Before the window the walkers only follow the positions, from the skip
// threshold on.
void FollowPosition(const FloatTransfer& t, Walkers& w, int32_t p, bool stereo) {
    // Positions up to and including the threshold leave the walkers where they are: with a
    // threshold of 9, position 10 is the first to move them.
    if (p > t.skipThreshold && p >= 0) {
        SkipSample(w.a);
        if (stereo)
            SkipSample(w.a);
        else if (w.b != nullptr)
            SkipSample(w.b);
    }
}

// The plain mode: interleaved stereo into the plain buffer, as floats of
// full scale 1 or as clipped 16-bit values.
void WritePlainFloats(const FloatTransfer& t, const float* in, float g) {
    for (int32_t i = t.first; i < t.end && g_ContinueFlag; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float v = *in++ * g;
            const int32_t k = 2 * i + c;
            if (t.plainIsFloat)
                static_cast<float*>(t.plain)[k] = v / 32768.0f;
            else
                static_cast<int16_t*>(t.plain)[k] = ClipShort(v, -32767.0f, 32767.0f);
        }
    }
}

// The positions before the window value by value; the window itself by
// spans where the values are 16-bit.
void WriteShortWindow(const FloatTransfer& t, Walkers& w, const float* in, const SampleScale& sc) {
    // Loop index of the first window frame: windowStart 100 and position 90 give 10. The inner max
    // keeps clamp's bounds in order when end is below first, which would otherwise be undefined.
    const int32_t windowFirst =
        std::clamp(t.windowStart - t.position, t.first, std::max(t.first, t.end));
    for (int32_t i = t.first; i < windowFirst && g_ContinueFlag; ++i, in += sc.channels) {
        FollowPosition(t, w, t.position + i, sc.stereo);
    }
    // If the window begins before the track does, the input for negative positions is dropped,
    // because the walkers already stand at frame 0.
    int32_t i = std::max(windowFirst, -t.position);
    in += static_cast<ptrdiff_t>(i - windowFirst) * sc.channels;
    const int32_t last = std::min(t.end, std::min(t.windowEnd, t.limit) - t.position);
    while (i < last && g_ContinueFlag) {
        const int32_t n = std::min(last - i, kChunkFrames);
        if (sc.stereo) {
            WriteShorts(w.a, in, 2 * n, 1, sc.g, sc.d, sc.lo, sc.hi);
        } else {
            WriteShorts(w.a, in, n, sc.channels, sc.g, sc.d, sc.lo, sc.hi);
            if (w.b != nullptr)
                WriteShorts(w.b, in + 1, n, 2, sc.g, sc.d, sc.lo, sc.hi);
        }
        in += static_cast<ptrdiff_t>(n) * sc.channels;
        i += n;
    }
}

// Every position value by value: before the window the walkers only follow
// the positions; in it the values are clipped to the track's bounds.
void WriteValueByValue(const FloatTransfer& t, Walkers& w, const float* in, const SampleScale& sc) {
    for (int32_t i = t.first; i < t.end && g_ContinueFlag; ++i) {
        const int32_t p = t.position + i;
        // The second float is read only for two-channel frames; in a one-channel buffer it would
        // belong to the next frame.
        float v[2] = {sc.g * in[0] / sc.d, sc.channels == 2 ? sc.g * in[1] / sc.d : 0.0f};
        in += sc.channels;
        if (p < t.windowStart) {
            FollowPosition(t, w, p, sc.stereo);
            continue;
        }
        if (p >= t.windowEnd || p >= t.limit)
            continue;
        if (p < 0)
            continue;
        v[0] = std::clamp(v[0], sc.lo, sc.hi);
        v[1] = std::clamp(v[1], sc.lo, sc.hi);
        if (sc.stereo) {
            WriteSampleValue(w.a, v[0]);
            WriteSampleValue(w.a, v[1]);
        } else {
            WriteSampleValue(w.a, v[0]);
            if (w.b != nullptr)
                WriteSampleValue(w.b, v[1]);
        }
    }
}

} // namespace

void WriteFloatAsSamples(const FloatTransfer& t) {
    const float* in = t.buffer;
    if (in == nullptr)
        return;
    // Decibels to an amplitude factor: 0 dB gives 1, -20 dB gives 0.1.
    const float g = std::pow(10.0f, t.gainDb * 0.05f);
    if (t.plainMode) {
        WritePlainFloats(t, in, g);
        return;
    }
    if (t.trackA == nullptr)
        return;
    const bool wide = t.trackA->si_BytesPerValue == 4;
    // For four-byte tracks the divisor undoes the reader's factor when scale is 1 and pages are
    // written. With another scale and a plain target, dividing by 1/32768 raises 0.5 to 16384 for
    // the 16-bit output.
    float d = 1.0f;
    if (wide && t.scale == 1 && t.plain == nullptr)
        d = 32768.0f;
    else if (wide && t.scale != 1 && t.plain != nullptr)
        d = 1.0f / 32768.0f;
    float lo = static_cast<float>(t.trackA->si_MinValue);
    float hi = static_cast<float>(t.trackA->si_MaxValue);
    // The target here is 16-bit memory, so its range replaces the bounds of the four-byte track.
    if (wide && t.plain != nullptr) {
        lo = -32768.0f;
        hi = 32767.0f;
    }
    const bool stereo = IsInterleaved(t.trackA);
    const int channels = stereo || !t.oneChannel ? 2 : 1;
    if (t.plain != nullptr) {
        // Output is packed from the start of the plain buffer whatever first is, unlike plain
        // mode, which indexes by frame. Position, window and limit play no part here.
        auto* dst = static_cast<int16_t*>(t.plain);
        for (int32_t i = t.first; i < t.end && g_ContinueFlag; ++i) {
            for (int c = 0; c < channels; ++c)
                *dst++ = ClipShort(g * *in++ / d, lo, hi);
        }
        return;
    }
    Walkers w(t, VP_WRITE);
    if (!w.ok)
        return;
    const SampleScale scale{g, d, lo, hi, channels, stereo};
    if (ShortWalkers(w))
        WriteShortWindow(t, w, in, scale);
    else
        WriteValueByValue(t, w, in, scale);
}
