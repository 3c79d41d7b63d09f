/*
 * Checks the kernels that copy, silence, resample, stretch and crossfade sample values, over 8-bit
 * and 16-bit samples held in RAM or on disk. A test usually creates samples with Make, writes them
 * with Fill, runs one kernel and takes the result back with Read. It then compares that with a
 * model computed on plain vectors, or with a property of the signal such as its zero-crossing
 * rate. Positions and lengths in the helpers count single values, so a stereo frame takes two. The
 * fixture owns the created samples through made_ and frees them in TearDown, so a test must not
 * free them itself.
 */
#include "arranger/model/edit/sample_kernels.h"

#include <cmath>
#include <functional>
#include <vector>

#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

// 23130 lies outside the values the resampling, stretching and overview tests write, so finding it
// afterwards means that a position was not written.
constexpr int32_t kSentinel = 0x5A5A;

class SampleKernelsTest : public ModelTest {
protected:
    void TearDown() override {
        for (SampleInfo* s : made_) {
            // The sample's memory goes first because the call still needs the SampleInfo that the
            // next line releases.
            FreeSampleMem(s);
            MyGlobalFreeMemPtr(s, sizeof(SampleInfo), MemSample);
        }
        made_.clear();
        ModelTest::TearDown();
    }

    // A track sample of `values` values; disk samples live in the test's folder.
    SampleInfo* Make(int32_t values, int32_t bits, bool disk, bool stereo = false) {
        uint32_t flags = (disk ? MEM_DISK : MEM_RAM) | (stereo ? SI_STEREO : 0u);
        // A stereo sample is requested in frames: 40000 values become 20000 frames. The si_Length
        // that Fill and Read loop over counts values again.
        NewProjektParams record = Physical("K", flags, stereo ? values / 2 : values);
        record.np_Bits = bits;
        // The number of samples made so far keeps the file names apart within one test: k0.raw,
        // k1.raw and so on.
        std::string file = FilePath(("k" + std::to_string(made_.size()) + ".raw").c_str());
        SampleInfo* s = CreateSample(&record, file.c_str());
        EXPECT_NE(s, nullptr);
        if (s)
            made_.push_back(s);
        return s;
    }

    // Calls value(i) for i from 0 to si_Length - 1 in order; the walker advances by itself on each
    // write. In a stereo sample i runs over interleaved values, so callers derive the channel from
    // i % 2.
    static void Fill(SampleInfo* s, const std::function<int32_t(int32_t)>& value) {
        VPointer* w = CreateSamplePointer(s, 0, VP_WRITE, "TEST", __LINE__);
        ASSERT_NE(w, nullptr);
        for (int32_t i = 0; i < s->si_Length; ++i)
            WriteSampleValue(w, static_cast<float>(value(i)));
        FreeVPointer(w, "TEST", __LINE__);
    }

    // Gives an empty vector if no walker can be had, which a comparison with expected values then
    // reports as a difference.
    static std::vector<int32_t> Read(SampleInfo* s) {
        std::vector<int32_t> out;
        VPointer* r = CreateSamplePointer(s, 0, VP_READ, "TEST", __LINE__);
        if (!r)
            return out;
        for (int32_t i = 0; i < s->si_Length; ++i)
            out.push_back(static_cast<int32_t>(ReadSampleValue(r)));
        FreeVPointer(r, "TEST", __LINE__);
        return out;
    }

    // The 8-bit pattern stays within 0..126 and the 16-bit one within -15000..14999, so storing
    // them through Fill neither clamps nor wraps a value.
    static int32_t Pattern(int32_t i, int32_t bits) {
        return bits == 8 ? (i * 7 + 3) % 127 : (i * 13) % 30000 - 15000;
    }

    // Zero crossings per value of a signal.
    static double CrossingRate(const std::vector<int32_t>& v, int32_t channels = 1) {
        int crossings = 0;
        // Stepping by the channel count compares values of channel 0 only, and the division below
        // is by frames. Zero counts as positive, so a run of zeros adds no crossings of its own.
        for (std::size_t i = channels; i < v.size(); i += channels)
            crossings += (v[i - channels] < 0) != (v[i] < 0);
        return static_cast<double>(crossings) / (v.size() / channels);
    }

    // A 16-bit mono WAVE file at 44100 Hz, for sox and soxi.
    static void WriteMonoWave(const std::string& path, const std::vector<int32_t>& values) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        // Both lambdas write the low byte first, as WAVE requires, whatever the byte order of the
        // host.
        auto put16 = [&](uint32_t v) {
            std::fputc(static_cast<int>(v & 0xFF), f);
            std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
        };
        const uint32_t bytes = static_cast<uint32_t>(values.size() * 2);
        std::fputs("RIFF", f);
        // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus the
        // data.
        put32(36 + bytes);
        std::fputs("WAVEfmt ", f);
        put32(16);
        put16(1);
        put16(1);
        put32(44100);
        // Bytes per second: 44100 frames of one 2-byte value.
        put32(88200);
        put16(2);
        put16(16);
        std::fputs("data", f);
        put32(bytes);
        for (int32_t v : values)
            put16(static_cast<uint16_t>(static_cast<int16_t>(v)));
        std::fclose(f);
    }

    // Owning list, in order of creation; its size also numbers the files in Make.
    std::vector<SampleInfo*> made_;
};

TEST_F(SampleKernelsTest, CopiesMatchMemoryMovesAcrossBlockBorders) {
    const int32_t block16 = kBlockSize / 2;
    struct Case {
        int32_t bits;
        bool disk;
        int32_t from, to, count;
        bool backward;
    };
    // Overlapping moves to a lower position use the forward copy and those to a higher one the
    // backward copy, so that source values are read before they are overwritten. Both kernels take
    // the start of the ranges, also when copying backward.
    const Case cases[] = {
        {16, false, 10, 0, 3 * block16, false},             // move down within the sample
        {16, true, block16 - 5, 3, 2 * block16 + 9, false}, // starts just before a border
        {16, true, 0, 100, 2 * block16, true},              // open a gap: backward
        {16, false, block16 + 1, block16 + 7, block16, true},
        {8, false, kBlockSize - 1, 0, kBlockSize + 2, false},
        {8, true, 3, kBlockSize - 2, kBlockSize, true},
        {16, false, 0, 4 * block16 - 10, 1000, false}, // cut to the destination's end
        {16, true, 4 * block16 - 10, 0, 1000, true},   // cut to the source's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, disk " << c.disk << ", " << c.from
                                          << " -> " << c.to << " x " << c.count);
        const int32_t values = c.bits == 8 ? 4 * kBlockSize : 4 * block16;
        SampleInfo* s = Make(values, c.bits, c.disk);
        ASSERT_NE(s, nullptr);
        Fill(s, [&](int32_t i) { return Pattern(i, c.bits); });
        std::vector<int32_t> expected = Read(s);
        // The kernels shorten a copy that runs past either end. For the move to 4 * block16 - 10
        // this gives min(1000, 4 * block16, 10) = 10 values.
        int32_t n = std::min({c.count, values - c.from, values - c.to});
        // The separate vector makes the model independent of overlap and of copy direction.
        std::vector<int32_t> moved(expected.begin() + c.from, expected.begin() + c.from + n);
        std::copy(moved.begin(), moved.end(), expected.begin() + c.to);

        int result = c.backward ? CopyChannelDataBackward(s, s, c.from, c.to, c.count, 1884)
                                : CopyChannelData(s, s, c.from, c.to, c.count, 1884);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Read(s), expected);
    }
    EXPECT_TRUE(services.InternalErrors().empty());
}

TEST_F(SampleKernelsTest, CopyRepeatsOnTheOverviewsAndCopiesNothingWhenNothingFits) {
    SampleInfo* src = Make(128 * 300, 16, false);
    SampleInfo* dst = Make(128 * 300, 16, true);
    SampleInfo* srcOverview = Make(300, 16, false);
    SampleInfo* dstOverview = Make(300, 16, false);
    src->si_Overview = srcOverview;
    dst->si_Overview = dstOverview;
    Fill(src, [](int32_t i) { return i % 1000; });
    Fill(srcOverview, [](int32_t i) { return 2000 + i; });
    Fill(dst, [](int32_t) { return kSentinel; });
    Fill(dstOverview, [](int32_t) { return kSentinel; });

    // One overview value stands for 128 sample values, so this copy must also move overview values
    // 10..14 to 20..24; position 20 then holds 2010.
    EXPECT_EQ(CopyChannelData(src, dst, 128 * 10, 128 * 20, 128 * 5, 1884), 1);
    std::vector<int32_t> overview = Read(dstOverview);
    for (int32_t k = 0; k < 300; ++k)
        EXPECT_EQ(overview[k], k >= 20 && k < 25 ? 2000 + k - 10 : kSentinel) << k;

    std::vector<int32_t> before = Read(dst);
    // A destination at the very end and a count of zero are both successes that change nothing.
    EXPECT_EQ(CopyChannelData(src, dst, 0, dst->si_Length, 10, 1884), 1);
    EXPECT_EQ(CopyChannelDataBackward(src, dst, 5, 0, 0, 1884), 1);
    EXPECT_EQ(Read(dst), before);
    // The overviews are in made_ in their own right, so the links are cut before TearDown frees
    // the samples one by one.
    src->si_Overview = dst->si_Overview = nullptr;
}

TEST_F(SampleKernelsTest, SilenceZeroesOnlyItsSpan) {
    for (bool disk : {false, true}) {
        SampleInfo* s = Make(3 * kBlockSize / 2, 16, disk);
        Fill(s, [](int32_t i) { return 100 + i % 50; });
        // With kBlockSize / 2 values to a block, the span covers the last 3 values of the first
        // block, the whole second block and 7 values of the third. The fill is 100..149, so a zero
        // can only come from the kernel.
        const int32_t pos = kBlockSize / 2 - 3, count = kBlockSize / 2 + 10;
        EXPECT_EQ(SilenceChannel(s, pos, count, 1, 1), 1);
        std::vector<int32_t> v = Read(s);
        for (int32_t i = 0; i < s->si_Length; ++i)
            ASSERT_EQ(v[i], i >= pos && i < pos + count ? 0 : 100 + i % 50) << "disk " << disk;
    }
}

TEST_F(SampleKernelsTest, ResampleStartsWithTheFirstValueAndWritesEveryPosition) {
    for (bool stereo : {false, true}) {
        for (double factor : {0.5, 1.2, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "stereo " << stereo << " factor " << factor);
            const int32_t channels = stereo ? 2 : 1;
            const int32_t inFrames = 20000;
            SampleInfo* src = Make(inFrames * channels, 16, false, stereo);
            // The right channel is the left one negated, which makes an interpolation across
            // channels visible.
            Fill(src, [&](int32_t i) { return (i % channels ? -1 : 1) * (i / channels % 2000); });
            const int32_t outFrames = static_cast<int32_t>(inFrames * factor);
            SampleInfo* dst = Make(outFrames * channels, 16, true, stereo);
            Fill(dst, [](int32_t) { return kSentinel; });

            EXPECT_EQ(ResampleChannel16(src, dst, 0, 1, factor), 1);
            std::vector<int32_t> in = Read(src), out = Read(dst);
            EXPECT_EQ(out[0], in[0]);
            EXPECT_EQ(out[channels - 1], in[channels - 1]);
            for (std::size_t k = 0; k < out.size(); ++k) {
                ASSERT_NE(out[k], kSentinel) << "unwritten " << k;
                // Each value lies between the two input values it interpolates,
                // at the source position of the 12.20 fixed-point step.
                int32_t c = static_cast<int32_t>(k % channels);
                // The product needs 64 bits: at factor 2 the step is 524288, and frame 4096
                // already reaches 2^31. Truncating the step matters too: at factor 1.2 it is
                // 873813, so output frame 6 gives 5242878 >> 20 = 4, not 5.
                int64_t at = static_cast<int64_t>(k / channels) *
                                 static_cast<int64_t>(std::trunc(1.0 / factor * 1048576)) >>
                             20;
                int32_t f = std::min(static_cast<int32_t>(at), inFrames - 1);
                int32_t a = in[f * channels + c];
                int32_t b = in[std::min(f + 1, inFrames - 1) * channels + c];
                ASSERT_GE(out[k], std::min(a, b) - 1) << k;
                ASSERT_LE(out[k], std::max(a, b) + 1) << k;
            }
        }
    }
}

TEST_F(SampleKernelsTest, ResamplingASineByTwoHalvesItsFrequency) {
    const int32_t frames = 44100;
    SampleInfo* src = Make(frames, 16, false);
    Fill(src, [](int32_t i) {
        return static_cast<int32_t>(20000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    });
    SampleInfo* dst = Make(2 * frames, 16, false);
    ASSERT_EQ(ResampleChannel16(src, dst, 0, 1, 2.0), 1);
    EXPECT_EQ(dst->si_Length, 2 * frames);
    // A sine crosses zero twice per period. One second at 1000 Hz has about 2000 crossings, now
    // spread over 88200 values, and 2000 / 88200 * 44100 / 2 = 500.
    double hz = CrossingRate(Read(dst)) * 44100 / 2;
    EXPECT_NEAR(hz, 500, 5);

    // The outside tools agree: twice the length and half the frequency.
    const std::string wave = FilePath("resampled.wav");
    WriteMonoWave(wave, Read(dst));
    EXPECT_EQ(SoxiSamples(wave), 2 * frames);
    EXPECT_NEAR(RoughFrequency(wave), 500, 25);
}

TEST_F(SampleKernelsTest, StretchKeepsThePitchAndTheLastValues) {
    for (double factor : {0.5, 1.5, 2.0}) {
        for (bool stereo : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "factor " << factor << " stereo " << stereo);
            const int32_t channels = stereo ? 2 : 1;
            const int32_t frames = 44100;
            SampleInfo* src = Make(frames * channels, 16, false, stereo);
            Fill(src, [&](int32_t i) {
                return static_cast<int32_t>(15000 *
                                            std::sin(2 * M_PI * 441 * (i / channels) / 44100.0));
            });
            SampleInfo* dst =
                Make(static_cast<int32_t>(frames * factor) * channels, 16, true, stereo);
            Fill(dst, [](int32_t) { return kSentinel; });
            ASSERT_EQ(StretchChannel16(src, dst, 0, 1, factor), 1);
            EXPECT_EQ(StretchSpliceFrames, 1000);
            std::vector<int32_t> in = Read(src), out = Read(dst);
            EXPECT_EQ(std::count(out.begin(), out.end(), kSentinel), 0);
            // At 441 Hz a period is 100 frames, so the rate is about 0.02. Plain resampling by 2
            // would give 0.01 and by 0.5 would give 0.04, both far outside the tolerance.
            EXPECT_NEAR(CrossingRate(out, channels), CrossingRate(in, channels), 0.002);
            // A lengthening uses the input up, so its tail is fitted to end
            // with the input's last values; a shortening stops when the
            // output is full.
            if (factor > 1) {
                EXPECT_EQ(out.back(), in.back());
            }
        }
    }
}

TEST_F(SampleKernelsTest, StretchLimitsAndShortInputs) {
    SampleInfo* src = Make(400, 8, false);
    Fill(src, [](int32_t i) { return i % 100 - 50; });
    SampleInfo* big = Make(400 * 250, 8, false);
    Fill(big, [](int32_t) { return 77; });
    StretchSpliceFrames = 0;
    // 250 is the largest factor accepted. Above it the kernel returns 0 and leaves the output
    // alone; the 77 it was filled with lies outside the source's range of -50..49.
    EXPECT_EQ(StretchChannel8(src, big, 0, 1, 250.5), 0);
    std::vector<int32_t> untouched = Read(big);
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 77), big->si_Length);
    EXPECT_EQ(StretchChannel8(src, big, 0, 1, 250.0), 1);
    EXPECT_EQ(Read(big).back(), Read(src).back());

    // Input and output shorter than the splice threshold: the tail fits from
    // position 0 and stays inside both samples.
    SampleInfo* tiny = Make(300, 16, false);
    Fill(tiny, [](int32_t i) { return i; });
    for (int32_t outValues : {150, 700}) {
        SampleInfo* out = Make(outValues, 16, false);
        EXPECT_EQ(StretchChannel16(tiny, out, 0, 1, outValues / 300.0), 1);
        std::vector<int32_t> v = Read(out);
        if (outValues > 300) {
            EXPECT_EQ(v.back(), 299);
        }
        // The input is the ramp 0..299, so a value outside that range would not have come from the
        // input.
        for (int32_t x : v)
            ASSERT_TRUE(x >= 0 && x < 300) << x;
    }
    EXPECT_TRUE(services.InternalErrors().empty());
}

TEST_F(SampleKernelsTest, CrossfadesOverOneAndZeroValues) {
    SampleInfo* a = Make(8, 16, false);
    SampleInfo* b = Make(8, 16, false);
    SampleInfo* out = Make(8, 16, false);
    Fill(a, [](int32_t) { return 1000; });
    Fill(b, [](int32_t) { return -1000; });
    Fill(out, [](int32_t) { return 5; });
    VPointer* pa = CreateShortPointer(a, 0, VP_READ, "TEST", 1);
    VPointer* pb = CreateShortPointer(b, 0, VP_READ, "TEST", 1);
    VPointer* po = CreateShortPointer(out, 0, VP_WRITE, "TEST", 1);
    // A fade over zero values writes nothing. One over a single value takes it wholly from the
    // first stream and leaves the output walker on it, since the values behind it are still 5.
    CrossfadeStreams16(pa, pb, po, 0);
    EXPECT_EQ(CurrentShort(po), 5);
    CrossfadeStreams16(pa, pb, po, 1);
    EXPECT_EQ(CurrentShort(po), 1000);
    // The walkers have to be set back, because a fade starts from wherever they stand.
    MovePointer(pa, 0);
    MovePointer(pb, 0);
    MovePointer(po, 0);
    CrossfadeStreams16(pa, pb, po, 8);
    FreeVPointer(pa, "TEST", 2);
    FreeVPointer(pb, "TEST", 2);
    FreeVPointer(po, "TEST", 2);
    std::vector<int32_t> faded = Read(out);
    EXPECT_EQ(faded.front(), 1000);
    // Sorted when read from the end means that the fade never rises on its way from 1000 down.
    EXPECT_TRUE(std::is_sorted(faded.rbegin(), faded.rend()));
    // The last value need not reach -1000, but it must be more than three quarters of the way
    // there: 1500 of 2000.
    EXPECT_LT(faded.back(), -500);

    Fill(out, [](int32_t i) { return 10 * i; });
    // As the single-value fade above shows, such a fade is all old signal, so the 30 already at
    // position 3 stays and the -1000 of b does not come in.
    EXPECT_EQ(CrossfadeIntoChannel(b, out, 3, 1), 1);
    EXPECT_EQ(Read(out)[3], 30);
    EXPECT_EQ(CrossfadeIntoChannel(b, out, 3, 0), 1);
    EXPECT_EQ(Read(out)[3], 30);
}

} // namespace
