/*
 * Checks the sample kernels against small tables of expected values and, where a kernel keeps
 * state, checks how that state carries on. The kernels work on 16-bit values, and the counts
 * passed are numbers of values, so a stereo frame counts as two. The interpolator, stretch,
 * resonator and voice structures hold the position, history or gain between calls; the tests set
 * them up, run a kernel and then read the buffer, the structure or both.
 */
#include "studio/engine/pads/mix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace studio;

TEST(MixKernels, MixStereoPan) {
    struct Case {
        const char* what;
        int16_t src[2], dst[2];
        // Volume 32,767 counts as unity, since 1,000 passes unchanged. Negative pan lowers the
        // right side and positive pan the left, down to silence at 32,768.
        int32_t volume, pan;
        int shift;
        int16_t expected[2];
    };
    // The shift rounds downwards, not towards zero: 1,001 gives 500 but -1,001 gives -501. Volume
    // and pan multiply: 1,000 at half volume is 500, and pan 16,384 halves the left again to 250.
    const Case cases[] = {
        {"unity adds unchanged", {1000, -2000}, {5, 5}, 32767, 0, 0, {1005, -1995}},
        {"positive overflow saturates", {32767, 100}, {32767, 0}, 32767, 0, 0, {32767, 100}},
        {"negative overflow saturates", {-32768, -1}, {-100, 0}, 32767, 0, 0, {-32768, -1}},
        {"pan -32768 silences right", {1000, 1000}, {0, 0}, 32767, -32768, 0, {1000, 0}},
        {"pan +32768 silences left", {1000, 1000}, {0, 0}, 32767, 32768, 0, {0, 1000}},
        {"pan -16384 halves right", {1000, 1000}, {0, 0}, 32767, -16384, 0, {1000, 500}},
        {"shift 1 halves", {1001, -1001}, {0, 0}, 32767, 0, 1, {500, -501}},
        {"shift 2 quarters", {1000, -1000}, {0, 0}, 32767, 0, 2, {250, -250}},
        {"half volume", {1000, -1000}, {0, 0}, 16384, 0, 0, {500, -500}},
        {"half volume, pan +16384", {1000, 1000}, {0, 0}, 16384, 16384, 0, {250, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t dst[2] = {c.dst[0], c.dst[1]};
        MixStereoPan(c.src, dst, 2, c.volume, c.pan, c.shift);
        EXPECT_EQ(dst[0], c.expected[0]);
        EXPECT_EQ(dst[1], c.expected[1]);
    }
    // A count of 1 is less than a stereo frame, so nothing may be written.
    int16_t untouched[2] = {7, 7};
    const int16_t one[2] = {100, 100};
    MixStereoPan(one, untouched, 1, 32767, 0, 0);
    EXPECT_EQ(untouched[0], 7);
}

TEST(MixKernels, MixStereoPanRamp) {
    struct Case {
        int32_t start, target;
        int frames;
        int32_t step;
    };
    // A 25-frame ramp from 0 to 32,767 rises by the integer step 1,310.
    const Case cases[] = {{0, 32767, 25, 1310}, {32767, 0, 25, -1310}, {1000, 1000, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.target);
        std::vector<int16_t> src(2 * c.frames, 16384), dst(2 * c.frames, 0);
        // The steps add up to 25 x 1,310 = 32,750, yet the call returns the exact target, so a
        // caller can pass it as the next start without drift.
        EXPECT_EQ(MixStereoPanRamp(src.data(), dst.data(), 2 * c.frames, c.target, c.start, 0, 0),
                  c.target);
        for (int i = 0; i < c.frames; ++i) {
            // The step is added before a frame is scaled: the first frame of the rising ramp
            // already has 1,310, giving (16,384 x 1,310) >> 15 = 655.
            int32_t volume = c.start + c.step * (i + 1);
            int32_t gain = volume == 32767 ? 32768 : volume;
            ASSERT_EQ(dst[2 * i], (16384 * gain) >> 15) << i;
            ASSERT_EQ(dst[2 * i + 1], dst[2 * i]);
        }
    }
    int16_t s[2] = {1, 1}, d[2] = {0, 0};
    // Without a whole frame the ramp does not move, and the start volume comes back instead of the
    // target.
    EXPECT_EQ(MixStereoPanRamp(s, d, 1, 32767, 0, 0, 0), 0);
}

TEST(MixKernels, FadeDownAndCrossfadeAdd) {
    std::vector<int16_t> buf(100, 10000);
    // Value i gets the gain 1 - i / 100, so the end gain lies one value past the buffer and the
    // last value is 100, not 0.
    FadeDown(buf.data(), 100, 65536, 0);
    EXPECT_EQ(buf[0], 10000);
    EXPECT_EQ(buf[50], 5000);
    EXPECT_EQ(buf[99], 100);
    for (int i = 1; i < 100; ++i)
        ASSERT_LE(buf[i], buf[i - 1]);

    struct Case {
        const char* what;
        int32_t start, end;
        int16_t dst, src;
        int16_t first, last;
    };
    // A falling gain overwrites the destination, so 1,234 is gone; a rising or level one adds to
    // it. The last rising value has gain 64,880 / 65,536, so 8,000 becomes 7,919 and the sum is
    // 8,919.
    const Case cases[] = {
        {"falling stores", 65536, 0, 1234, 8000, 8000, 80},
        {"rising adds", 0, 65536, 1000, 8000, 1000, 8919},
        {"rising saturates", 65536, 65536, 30000, 8000, 32767, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> src(100, c.src), dst(100, c.dst);
        CrossfadeAdd(src.data(), dst.data(), 100, c.start, c.end);
        EXPECT_EQ(dst.front(), c.first);
        EXPECT_EQ(dst.back(), c.last);
    }
}

TEST(MixKernels, ApplyReleaseFade) {
    struct Case {
        const char* what;
        float gain, step;
        uint32_t releasing;
        int silentFrom; // first silent value, -1 for none
        uint32_t state;
    };
    // A step of 1 / 32 per value brings the gain to 0 at value 32 and ends the voice; 1 / 1,024
    // takes off less than a tenth over 100 values, so the voice plays on. Without the releasing
    // flag a gain of 0.5 is ignored.
    const Case cases[] = {
        {"reaches 0 inside the block", 1.0f, -1.0f / 32, 1, 32, kVoiceEnded},
        {"outlasts the block", 1.0f, -1.0f / 1024, 1, -1, kVoicePlaying},
        {"gain already 0", 0.0f, -0.1f, 1, 0, kVoiceEnded},
        {"not releasing", 0.5f, -0.1f, 0, -1, kVoicePlaying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineVoice voice;
        voice.releasing = c.releasing;
        voice.releaseGain = c.gain;
        voice.releaseStep = c.step;
        voice.state = kVoicePlaying;
        std::vector<int16_t> buf(100, 20000);
        ApplyReleaseFade(buf.data(), 100, &voice);
        EXPECT_EQ(voice.state.load(), c.state);
        if (c.silentFrom >= 0) {
            for (int i = c.silentFrom; i < 100; ++i)
                ASSERT_EQ(buf[i], 0) << i;
            EXPECT_EQ(voice.releaseGain, 0.0f);
            if (c.silentFrom > 0) {
                EXPECT_GT(buf[c.silentFrom - 1], 0);
            }
        }
        if (!c.releasing) {
            EXPECT_EQ(buf[99], 20000);
        }
    }
    // The fade goes on across blocks from where it stopped.
    EngineVoice voice;
    voice.releasing = 1;
    voice.releaseGain = 1.0f;
    voice.releaseStep = -1.0f / 200;
    std::vector<int16_t> buf(100, 20000);
    ApplyReleaseFade(buf.data(), 100, &voice);
    EXPECT_NEAR(voice.releaseGain, 0.5f, 1e-5);
    ApplyReleaseFade(buf.data(), 100, &voice);
    EXPECT_NEAR(voice.releaseGain, 0.0f, 1e-5);
}

TEST(MixKernels, Interpolators) {
    std::vector<int16_t> stereo;
    for (int i = 0; i < 20; ++i) {
        stereo.push_back(static_cast<int16_t>(100 * i));
        stereo.push_back(static_cast<int16_t>(-100 * i));
    }
    struct Case {
        uint32_t step;
        std::vector<int16_t> left; // expected left values of the first frames
    };
    // Output frame i lies at input position (i + 1) x step / 65,536 - 1. At half speed the first
    // output therefore falls before frame 0 and is 0; at double speed the first output is frame 1,
    // which holds 100.
    const Case cases[] = {
        {65536, {0, 100, 200, 300, 400, 500}},
        // Half speed: the midpoint of two input frames, then the input frame.
        {32768, {0, 0, 50, 100, 150, 200}},
        {131072, {100, 300, 500, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        std::vector<int16_t> out(2 * c.left.size());
        Interpolator st;
        st.source = stereo.data();
        st.destination = out.data();
        InterpolateStereo(&st, static_cast<int>(out.size()), c.step);
        for (size_t i = 0; i < c.left.size(); ++i) {
            ASSERT_EQ(out[2 * i], c.left[i]) << i;
            ASSERT_EQ(out[2 * i + 1], -c.left[i]) << i;
        }
        EXPECT_EQ(st.destination, out.data() + out.size());
        EXPECT_LT(st.fraction, 65536u);

        std::vector<int16_t> mono(20), monoOut(c.left.size());
        for (int i = 0; i < 20; ++i)
            mono[i] = static_cast<int16_t>(100 * i);
        Interpolator ms;
        ms.source = mono.data();
        ms.destination = monoOut.data();
        InterpolateMono(&ms, static_cast<int>(monoOut.size()), c.step);
        EXPECT_EQ(monoOut, c.left);
    }
}

TEST(MixKernels, StretchPlanAndRun) {
    struct Case {
        double ratio;
        int32_t copy, crossfade;
        int output, input; // one cycle: output values per input values consumed
    };
    // A cycle copies and then crossfades: at 1.25, 4,000 + 1,000 values come out for 4,000
    // consumed. At ratio 1 there is no crossfade.
    const Case cases[] = {
        {1.25, 4000, 1000, 5000, 4000},
        {0.8, 3000, 1000, 4000, 5000},
        {1.0, 1000, 0, 1000, 1000},
    };
    std::vector<int16_t> sample(40000);
    // Up to index 32,767 a value equals its own index, so an output value tells where it was read.
    std::iota(sample.begin(), sample.end(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        StretchState st;
        StretchInit(&st, 40001, sample.data() + 10000, sample.data(), c.ratio);
        EXPECT_EQ(st.grain, 1000);
        StretchPlan(&st);
        EXPECT_EQ(st.copyCount, c.copy);
        EXPECT_EQ(st.crossfadeCount, c.crossfade);
        EXPECT_EQ(st.spanLength, 40000);

        StretchInit(&st, 40000, sample.data() + 10000, sample.data(), c.ratio);
        std::vector<int16_t> out(c.output);
        StretchRun(&st, out.data(), c.output, kStretchCopy);
        EXPECT_EQ(st.readA - (sample.data() + 10000), c.input);
        EXPECT_EQ(out[0], 10000);
        EXPECT_EQ(out[c.copy - 1], 10000 + c.copy - 1);
        if (c.crossfade > 0) {
            // Halfway through the crossfade both grains weigh one half.
            int mid = c.copy + c.crossfade / 2;
            int a = 10000 + mid;
            // Stretching blends in a grain 1,000 values back and shortening one 1,000 ahead: at
            // 1.25, 14,500 and 13,500 meet at 14,000.
            int b = a + (c.ratio > 1 ? -1000 : 1000);
            EXPECT_NEAR(out[mid], (a + b) / 2, 2);
        }
    }
    // Advancing without output and writing silence move the read pointer the same way.
    StretchState advance, silence;
    StretchInit(&advance, 40000, sample.data(), sample.data(), 0.8);
    StretchInit(&silence, 40000, sample.data(), sample.data(), 0.8);
    std::vector<int16_t> zeros(9000, 7);
    StretchRun(&advance, nullptr, 9000, kStretchAdvance);
    StretchRun(&silence, zeros.data(), 9000, kStretchSilence);
    EXPECT_EQ(advance.readA, silence.readA);
    EXPECT_EQ(zeros[8999], 0);
    // The stretch loops over the whole sample.
    StretchState loop;
    StretchInit(&loop, 40000, sample.data() + 39000, sample.data(), 1.0);
    std::vector<int16_t> wrapped(2000);
    StretchRun(&loop, wrapped.data(), 2000, kStretchCopy);
    // Starting 1,000 values before the end, output 999 is the last sample value and output 1,000
    // is the first again.
    EXPECT_EQ(wrapped[999], sample[39999]);
    EXPECT_EQ(wrapped[1000], 0);
}

TEST(MixKernels, Resonator) {
    struct Case {
        int32_t c0, c1;
        double rate;
        float centre, bandwidth; // coefficients after the sweep's last chunk
    };
    // The bandwidth is the centre divided by the argument 8 and cut to a whole number: 7,943 / 8
    // gives 992. That sweep ends below 10,000 because the last chunk's coefficients are set before
    // the end value is reached.
    const Case cases[] = {
        {0, 0, 44100, 100.0f, 12.0f},
        {16384, 16384, 44100, 10000.0f, 1250.0f},
        {0, 16384, 22050, 7943.0f, 992.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c0 << " -> " << c.c1);
        Resonator r;
        std::vector<int16_t> buf(2000, 1000);
        ResonatorSweep(&r, buf.data(), 2000, c.c0, c.c1, 8, c.rate);
        EXPECT_FLOAT_EQ(r.centreFrequency, c.centre);
        EXPECT_FLOAT_EQ(r.bandwidth, c.bandwidth);
        double rr = std::exp(-2 * M_PI * c.bandwidth / c.rate);
        EXPECT_DOUBLE_EQ(r.a2, rr);
    }
    // A 100 Hz resonance lets a 100 Hz sine through and damps 5 kHz.
    auto level = [](double frequency) {
        Resonator r;
        InitResonatorCoeffs(&r, 44100, 100, 12);
        std::vector<int16_t> buf(2 * 44100);
        for (int i = 0; i < 44100; ++i)
            buf[2 * i] = buf[2 * i + 1] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * i / 44100));
        ResonatorRun(&r, buf.data(), static_cast<int>(buf.size()));
        // Measures the second half second, after the resonator has settled.
        return GetPeakLevel(buf.data() + 44100, 44100);
    };
    EXPECT_GT(level(100), 4000);
    EXPECT_LT(level(5000), 400);
    // Outputs are clamped to +-32,767 and the history is cleared on request.
    Resonator loud;
    InitResonatorCoeffs(&loud, 44100, 100, 1);
    loud.gain = 100;
    int16_t big[4] = {32767, -32768, 32767, -32768};
    ResonatorRun(&loud, big, 4);
    EXPECT_EQ(big[0], 32767);
    EXPECT_EQ(big[1], -32767);
    ClearResonator(&loud);
    EXPECT_EQ(loud.lastLeft, 0.0);
    EXPECT_EQ(loud.prevRight, 0.0);
    // Mono keeps one history across consecutive values; stereo one per side.
    Resonator mono, stereo;
    InitResonatorCoeffs(&mono, 22050, 1000, 100);
    InitResonatorCoeffs(&stereo, 22050, 1000, 100);
    // A single impulse: with one history it rings on into the next value, with two the next value
    // belongs to the silent right side.
    int16_t m[4] = {1000, 0, 0, 0}, s[4] = {1000, 0, 0, 0};
    ResonatorRun(&mono, m, 4, 1);
    ResonatorRun(&stereo, s, 4, 2);
    EXPECT_NE(m[1], 0);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(mono.lastRight, 0.0);
}

TEST(MixKernels, PeakAndScale) {
    struct Peak {
        std::vector<int16_t> values;
        int32_t peak;
    };
    // An empty block has peak 0, and -32,768 reports 32,767, as its magnitude would not fit in 16
    // bits.
    const Peak peaks[] = {{{}, 0}, {{3, -7, 5}, 7}, {{-32768}, 32767}, {{32767, 1}, 32767}};
    for (const Peak& p : peaks)
        EXPECT_EQ(GetPeakLevel(p.values.data(), static_cast<int>(p.values.size())), p.peak);

    struct Scale {
        int16_t in;
        int32_t factor;
        int16_t out;
    };
    // A factor of 65,536 is unity. -1 x 65,535 / 65,536 rounds down to -1, not to 0, and 20,000
    // doubled clips at the 16-bit limits.
    const Scale scales[] = {{1000, 65536, 1000},    {-1000, 32768, -500},     {1000, 0, 0},
                            {20000, 131072, 32767}, {-20000, 131072, -32768}, {-1, 65535, -1}};
    for (const Scale& s : scales) {
        int16_t v = s.in;
        ScaleWithClip(&v, 1, s.factor);
        EXPECT_EQ(v, s.out) << s.in << " x " << s.factor;
    }
}
