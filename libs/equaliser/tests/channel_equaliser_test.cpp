#include "libs/equaliser/channel_equaliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

EqStage DesignOne(float gainDb, float frequency, float q, double rate = kRate) {
    EqualizerDesignCount = 1;
    EqualizerDesignTable[0] = {};
    EqualizerDesignTable[0].ep_Frequency = frequency;
    EqualizerDesignTable[0].ep_Bandwidth = EqualizerBandwidth(frequency, q, gainDb);
    EqualizerDesignTable[0].ep_GainDb = gainDb;
    EqualizerWorkStages[0] = {};
    DesignEqualizerStages(rate);
    LoadStageCoefficients(0);
    return EqualizerWorkStages[0];
}

std::vector<int16_t> StereoSine(double frequency, double amplitude, int frames) {
    std::vector<int16_t> v(2 * frames);
    for (int i = 0; i < frames; ++i) {
        auto s = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * frequency * i / kRate)));
        v[2 * i] = s;
        v[2 * i + 1] = s;
    }
    return v;
}

double Rms(const std::vector<int16_t>& v, int from, int step, int offset) {
    double sum = 0;
    int n = 0;
    for (size_t i = from * step + offset; i < v.size(); i += step, ++n)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / n);
}

// Gain of a stage on a sine, measured after the filter has settled.
double GainAt(EqStage stage, double frequency) {
    const int frames = 22050;
    auto in = StereoSine(frequency, 4000, frames);
    auto out = in;
    ApplyFilterStage(&stage, out.data(), frames, 2, 2);
    return Rms(out, frames / 2, 2, 0) / Rms(in, frames / 2, 2, 0);
}

} // namespace

TEST(ChannelEqualiser, BandGainsOnSines) {
    struct Case {
        float gainDb, frequency;
        double probe, expected, tolerance;
    };
    // +6 dB is a factor of 1.995; the reference end of a low band is just below
    // half the rate, that of a high band is direct current (probed at 20 Hz).
    const Case cases[] = {
        {6.0f, 1000.0f, 1000.0, 1.995, 0.03}, {6.0f, 1000.0f, 21900.0, 1.0, 0.02},
        {6.0f, 1000.0f, 20.0, 1.0, 0.05},     {-6.0f, 1000.0f, 1000.0, 0.501, 0.02},
        {6.0f, 15000.0f, 20.0, 1.0, 0.01},    {6.0f, 15000.0f, 15000.0, 1.995, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.gainDb << " dB at " << c.frequency << ", probe " << c.probe);
        EXPECT_NEAR(GainAt(DesignOne(c.gainDb, c.frequency, 1.0f), c.probe), c.expected,
                    c.tolerance);
    }
}

// The width of a band, measured on sines: the distance between the
// frequencies on either side of the centre where the power gain is halfway
// between none and the band's own, (1 + K^2) / 2 for an amplitude gain K.
double MeasuredWidth(const EqStage& stage, double centre, float gainDb) {
    const double k = std::pow(10.0, gainDb / 20.0);
    const double edge = std::sqrt((1.0 + k * k) / 2.0);
    const bool boost = k > 1.0;
    auto inside = [&](double f) {
        return boost ? GainAt(stage, f) > edge : GainAt(stage, f) < edge;
    };
    auto crossing = [&](double in, double out) {
        for (int i = 0; i < 16; ++i) {
            const double mid = (in + out) / 2;
            (inside(mid) ? in : out) = mid;
        }
        return (in + out) / 2;
    };
    return crossing(centre, 20000.0) - crossing(centre, 20.0);
}

TEST(ChannelEqualiser, CutIsTwiceAsWideAsBoost) {
    const double boost = MeasuredWidth(DesignOne(6.0f, 4000.0f, 4.0f), 4000.0, 6.0f);
    const double cut = MeasuredWidth(DesignOne(-6.0f, 4000.0f, 4.0f), 4000.0, -6.0f);
    // A band of quality 4 at 4 kHz is 1 kHz wide when it boosts.
    EXPECT_NEAR(boost, 1000.0, 50.0);
    EXPECT_NEAR(cut / boost, 2.0, 0.05);
}

TEST(ChannelEqualiser, SaturatesInsteadOfWrapping) {
    EqStage stage = DesignOne(12.0f, 1000.0f, 1.0f);
    auto buf = StereoSine(1000.0, 30000, 4410);
    ApplyFilterStage(&stage, buf.data(), 4410, 2, 2);
    int atTop = 0;
    for (size_t i = 2000; i < buf.size(); ++i) {
        ASSERT_GE(buf[i], -32768);
        if (buf[i] == 32767)
            ++atTop;
    }
    EXPECT_GT(atTop, 0);
    // A wrapped sample would have jumped from near +32767 to a large negative value.
    for (size_t i = 2002; i < buf.size(); i += 2)
        EXPECT_LT(std::abs(buf[i] - buf[i - 2]), 20000) << i;
}

TEST(ChannelEqualiser, MonoStepAndStereoChannelsAgree) {
    EqStage stereo = DesignOne(6.0f, 600.0f, 1.0f);
    EqStage mono = stereo;
    auto interleaved = StereoSine(440.0, 8000, 2000);
    for (size_t i = 1; i < interleaved.size(); i += 2)
        interleaved[i] = static_cast<int16_t>(-interleaved[i] / 2);
    std::vector<int16_t> left(2000);
    for (int i = 0; i < 2000; ++i)
        left[i] = interleaved[2 * i];
    auto right = interleaved;
    ApplyFilterStage(&stereo, interleaved.data(), 2000, 2, 2);
    ApplyFilterStage(&mono, left.data(), 2000, 1, 1);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(interleaved[2 * i], left[i]) << i;
    // The right channel has its own history: a mono run leaves it untouched.
    EXPECT_EQ(mono.eq_RightY1, 0.0f);
    EXPECT_NE(stereo.eq_RightY1, 0.0f);
    EXPECT_NE(interleaved[3], right[3]);
}

TEST(ChannelEqualiser, RedesignKeepsHistory) {
    EqStage stage = DesignOne(6.0f, 1000.0f, 1.0f);
    auto buf = StereoSine(1000.0, 8000, 500);
    ApplyFilterStage(&stage, buf.data(), 500, 2, 2);
    EqualizerWorkStages[0] = stage;
    EqualizerDesignTable[0].ep_GainDb = 3.0f;
    DesignEqualizerStages(kRate);
    LoadStageCoefficients(0);
    const EqStage& redesigned = EqualizerWorkStages[0];
    EXPECT_NE(redesigned.eq_MixSum, stage.eq_MixSum);
    EXPECT_EQ(redesigned.eq_LeftX1, stage.eq_LeftX1);
    EXPECT_EQ(redesigned.eq_LeftY2, stage.eq_LeftY2);
    EXPECT_EQ(redesigned.eq_RightY1, stage.eq_RightY1);
    LoadStageCoefficients(1);
    EXPECT_EQ(EqualizerWorkStages[0].eq_LeftX1, 0.0f);
}
