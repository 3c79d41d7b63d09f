/*
 * The tests drive the real transform pair, RealFft and CcsFft, and the separate ComplexFft through
 * their in-place buffers. Random input goes forward and back, a cosine pins down the bin layout
 * and scale, and a direct sum gives the values ComplexFft must match. The refusal tests check that
 * a size or order out of range leaves the data as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/dsp/fft.h"

namespace {

TEST(Fft, ForwardPacksBinsFromZeroAndInverseRestoresTheLevel) {
    for (int32_t n : {4, 256, 4096, 131072}) {
        // A real block of n samples has n/2 + 1 complex bins, so the packed result needs n + 2
        // floats: for n = 4, bins 0 to 2 fill six.
        std::vector<float> x(static_cast<size_t>(n) + 2);
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int32_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = d(rng);
        const std::vector<float> input = x;
        ASSERT_TRUE(platform::RealFft(x.data(), n));
        double sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += input[static_cast<size_t>(i)];
        // The allowed error grows with the root of the size, from 0.02 at n = 4 to 0.64 at n =
        // 4096.
        EXPECT_NEAR(x[0], sum, 1e-2 * std::sqrt(n)) << n; // bin 0 is the sum
        EXPECT_FLOAT_EQ(x[1], 0.0f) << n;
        EXPECT_NEAR(x[static_cast<size_t>(n) + 1], 0.0f, 1e-3f) << n;
        // The result is compared with the input unscaled, so CcsFft has to divide by n itself.
        ASSERT_TRUE(platform::CcsFft(x.data(), n));
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(x[static_cast<size_t>(i)], input[static_cast<size_t>(i)], 1e-5f) << n;
    }
}

TEST(Fft, ASineLandsInItsBin) {
    const int32_t n = 1024;
    std::vector<float> x(n + 2);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = std::cos(2.0 * M_PI * 10.0 * i / n);
    ASSERT_TRUE(platform::RealFft(x.data(), n));
    // Bin k sits at floats 2k and 2k + 1, so ten cycles land at x[20]; a unit cosine gives n/2 =
    // 512 there.
    EXPECT_NEAR(x[20], n / 2.0f, 1e-2f);
    EXPECT_NEAR(x[21], 0.0f, 1e-2f);
    EXPECT_NEAR(x[22], 0.0f, 1e-2f);
}

TEST(Fft, SizesOutsideTheRangeAreRefused) {
    std::vector<float> x(8, 1.0f);
    // 262144 is twice the largest size tested above. The buffer holds only eight floats, so a
    // refusal must come before any sample is touched.
    for (int32_t n : {0, 2, 3, 6, 262144}) {
        EXPECT_FALSE(platform::PrepareFft(n)) << n;
        EXPECT_FALSE(platform::RealFft(x.data(), n)) << n;
    }
    EXPECT_FLOAT_EQ(x[0], 1.0f);
}

} // namespace

namespace {

// The complex transform against a direct sum, for real and complex inputs.
TEST(ComplexFft, GivesEachBinsMagnitudeOverTheSizeInNaturalOrder) {
    for (int32_t order : {1, 3, 9}) {
        const int32_t n = 1 << order;
        std::mt19937 rng(order);
        std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
        std::vector<float> re(n), im(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] = d(rng);
            im[i] = order == 9 ? 0.0f : d(rng);
        }
        std::vector<double> want(n);
        for (int32_t k = 0; k < n; ++k) {
            double sr = 0, si = 0;
            for (int32_t t = 0; t < n; ++t) {
                const double a = -2.0 * M_PI * k * t / n;
                sr += re[t] * std::cos(a) - im[t] * std::sin(a);
                si += re[t] * std::sin(a) + im[t] * std::cos(a);
            }
            // ComplexFft leaves the magnitude over n in the real array; what remains in the
            // imaginary one is not checked.
            want[k] = std::hypot(sr, si) / n;
        }
        platform::ComplexFft(re.data(), im.data(), order, 3.14159265f);
        for (int32_t k = 0; k < n; ++k)
            ASSERT_NEAR(re[k], want[k], 1e-2) << "order " << order << " bin " << k;
    }
}

TEST(ComplexFft, LeavesTheArraysAloneForAnOrderOutsideItsRange) {
    std::vector<float> re = {1, 2}, im = {3, 4};
    platform::ComplexFft(re.data(), im.data(), 0, 3.14159f);
    EXPECT_EQ(re, (std::vector<float>{1, 2}));
    EXPECT_EQ(im, (std::vector<float>{3, 4}));
}

} // namespace
