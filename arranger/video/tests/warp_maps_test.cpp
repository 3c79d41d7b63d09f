#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "arranger/video/compositor.h"
#include "arranger/video/tests/video_fixtures.h"
#include "arranger/video/video_effects.h"
#include "platform/image/warp_maps.h"
#include "platform/image/tests/pnm.h"

namespace vf = video_filter;

namespace {

TEST(WarpNoise, FixedSequence) {
    WarpNoiseTable table;
    // Entries 1 to 4 of the table (the first request moves past entry 0).
    const float first[] = {0.12717068f, -0.61339152f, 0.61748099f, 0.17001867f};
    for (float v : first)
        EXPECT_FLOAT_EQ(table.Next(), v);
    for (int i = 0; i < 2000; ++i) {
        const float v = table.Next();
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
    }
    table.Reset();
    EXPECT_FLOAT_EQ(table.Next(), first[0]);
}

TEST(WarpMaps, TwirlKeepsPointsAtOrBeyondTheRadius) {
    CTwirlWarp twirl;
    twirl.Build(40, 20, 14000);
    // Centre (20, 10), radius 10.
    float sx, sy;
    for (auto [x, y] : {std::pair{30, 10}, std::pair{20, 0}, std::pair{0, 0}, std::pair{39, 19}}) {
        twirl.MapPointClamped(x, y, sx, sy);
        EXPECT_FLOAT_EQ(sx, float(x));
        EXPECT_FLOAT_EQ(sy, float(y));
    }
    twirl.MapPointClamped(25, 10, sx, sy);
    EXPECT_NE(sy, 10.0f);
}

TEST(WarpMaps, BuildsOnlyWhenSomethingChanged) {
    CLensWarp lens;
    lens.Build(32, 24, 9);
    lens.Build(32, 24, 9);
    EXPECT_EQ(lens.Builds(), 1);
    lens.Build(32, 24, 10);
    lens.Build(33, 24, 10);
    lens.Build(33, 25, 10);
    EXPECT_EQ(lens.Builds(), 4);
}

TEST(WarpMaps, AmountsThatWouldDivideByZero) {
    // A lens on a frame under 3 lines has amount 0: no lens, finite maps.
    CLensWarp lens;
    lens.Build(7, 2, int(2 * 0.4));
    float sx, sy;
    lens.MapPointClamped(1, 1, sx, sy);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FLOAT_EQ(sy, 1.0f);
    // One column: the bulge's corner sits on its centre, so no scaling.
    CBulgeWarp bulge;
    bulge.Build(1, 30, 5);
    for (int y = 0; y < 30; ++y) {
        ASSERT_TRUE(std::isfinite(bulge.XMap()->FloatRow(y)[0]));
        ASSERT_TRUE(std::isfinite(bulge.YMap()->FloatRow(y)[0]));
    }
    CTwirlWarp twirl;
    twirl.Build(1, 1, 14000);
    EXPECT_FLOAT_EQ(twirl.XMap()->FloatRow(0)[0], 0.0f);
}

TEST(WarpMaps, ReliefMovesOnlyAcrossStrongEdges) {
    // A vertical edge between columns 2 and 3 (a bright right half), and a
    // faint step between rows 1 and 2 below the threshold of 25.
    const int w = 6, h = 4, stride = FrameStride(w);
    std::vector<uint8_t> px(std::size_t(stride) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int k = 0; k < 3; ++k)
                px[r * stride + c * 3 + k] = uint8_t((c >= 3 ? 180 : 40) + (r >= 2 ? 20 : 0));
    CReliefWarp relief;
    relief.SetSource(px.data(), stride);
    relief.BuildFromSource(w, h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const float sx = relief.XMap()->FloatRow(r)[c], sy = relief.YMap()->FloatRow(r)[c];
            EXPECT_FLOAT_EQ(sy, float(r)) << r << "," << c;
            if (r == 0 || c == 0 || c != 3)
                EXPECT_FLOAT_EQ(sx, float(c)) << r << "," << c;
            else
                EXPECT_FLOAT_EQ(sx, float(w - 1)) << r << "," << c; // pushed past, clamped
        }
}

TEST(FrameTrails, SizeChangesEmptyTheCache) {
    CFrameTrailCache cache;
    int a = 0, b = 0;
    uint8_t* first = cache.GetBuffer(&a, 4, 3);
    cache.GetBuffer(&b, 4, 3);
    EXPECT_EQ(cache.GetBuffer(&a, 4, 3), first);
    EXPECT_EQ(cache.Count(), 2u);
    first[0] = 9;
    cache.GetBuffer(&a, 5, 3);
    EXPECT_EQ(cache.Count(), 1u);
    cache.GetBuffer(&b, 5, 3);
    cache.GetBuffer(&a, 5, 4);
    EXPECT_EQ(cache.Count(), 1u);
    // A new buffer is black, never what the memory held.
    const uint8_t* fresh = cache.GetBuffer(&b, 5, 4);
    for (int i = 0; i < 16 * 4; ++i)
        ASSERT_EQ(fresh[i], 0);
}

// The distortion effects against pictures they made once; any change to a
// map shows here. BRIVIO_WRITE_GOLDEN=1 writes them again.
class WarpGolden : public VideoTest {};

TEST_F(WarpGolden, EffectsMatchTheirPictures) {
    struct Case {
        const char* name;
        uint32_t filters;
    };
    const Case cases[] = {
        {"lens", vf::kLens},
        {"twirl", vf::kWhirlpool},
        {"bulge", vf::kFisheye},
        {"noise_light", vf::kSandLight},
        {"noise_strong", vf::kSandStrong},
        {"relief", vf::kGlassRelief},
        {"cascade", vf::kCascade},
    };
    const std::filesystem::path data =
        std::filesystem::path(BRIVIO_SOURCE_DIR) / "arranger/video/tests/data";
    const bool write = std::getenv("BRIVIO_WRITE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVideoContext();
        pnm::Frame f = pnm::Pattern(40, 30, 5);
        PlayListEntry e = VideoEntry();
        e.ple_VideoFilters = c.filters;
        if (c.filters & (vf::kGlassRelief | vf::kCascade)) {
            // Relief and cascade are mix modes: the layer's edges move the
            // composite's pixels.
            e.ple_VideoFilters = c.filters;
            pnm::Frame layer = pnm::Pattern(40, 30, 11);
            MixLayerPixels(TheVideoContext(), e, 255, f.pixels.data(), layer.pixels.data(), 40, 30);
        } else {
            ApplyVideoEffects(&e, nullptr, 0, 0, nullptr, f.pixels.data(), f.Stride() * 30, false,
                              40, 30);
        }
        const auto path = data / (std::string("golden_") + c.name + ".ppm");
        if (write)
            pnm::WritePpm(f, path);
        pnm::Frame golden;
        ASSERT_TRUE(pnm::ReadPpm(path, golden));
        EXPECT_EQ(pnm::MaxDifference(f, golden), 0);
    }
}

} // namespace
