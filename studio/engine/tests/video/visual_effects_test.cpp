/*
 * Runs the palette, strobe, echo, motion, warp, filter and mirror effects on small frames and
 * compares the pixels with values worked out by hand. The fixture supplies the two services that
 * effects consult, a manual clock for the strobes and a player part that describes the slot. Most
 * tests construct an effect, which registers itself, and send a frame through a render pass with
 * that effect's number active. A pass overwrites the frame with its result, so tests fill it again
 * before the next round. The player part lasts for the whole test, so a hold flag or mode word
 * stays set until the test changes it.
 */
#include "platform/image/warp_maps.h"
#include "platform/timer/clock.h"
#include "studio/engine/effects/filter_effects.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/video/mirror_colour.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace studio {
namespace {

namespace fs = std::filesystem;

// Rows of 24-bit pixels are padded to a multiple of 4 bytes: a width of 1 gives 4, a width of 5
// gives 15 rounded up to 16.
uint32_t Stride(int w) {
    return (uint32_t(w) * 3 + 3) & ~3u;
}

// A picture with blue, green and red bytes per pixel and padded rows. It starts black, padding
// included, and Px does no range check.
struct Frame {
    int w, h;
    std::vector<uint8_t> bytes;
    Frame(int width, int height) : w(width), h(height), bytes(Stride(width) * height) {}
    uint8_t* Px(int x, int y) { return bytes.data() + y * Stride(w) + x * 3; }
    void Fill(uint8_t b, uint8_t g, uint8_t r) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Px(x, y)[0] = b;
                Px(x, y)[1] = g;
                Px(x, y)[2] = r;
            }
    }
    // Gives neighbouring pixels, channels and seeds different values, so that a swap shows up.
    // Pixel (1, 0), channel 2, seed 1 gets 37 + 142 + 53 = 232.
    void Pattern(int seed) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    Px(x, y)[c] = uint8_t((x * 37 + y * 11 + c * 71 + seed * 53) & 0xFF);
    }
    // Leaves out the row padding, so a comparison depends on the picture alone; comparing bytes
    // includes it.
    std::vector<uint8_t> Pixels() {
        std::vector<uint8_t> out;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), Px(0, y), Px(0, y) + w * 3);
        return out;
    }
};

// The services of a pass, and a pass over one frame of a slot.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("studio_fx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + platform::testing::TestFileName());
        fs::create_directories(dir_);
        settings_ = std::make_unique<CSlotSettingsService>();
        ipl_ = std::make_unique<CIplFrameService>();
        // The effects find the services through these pointers, which own nothing; the fixture's
        // unique_ptrs do.
        gSlotSettingsService = settings_.get();
        gIplFrameService = ipl_.get();
        SetStrobeClock(&clock_);
        SetEffectSetup(nullptr);
    }
    void TearDown() override {
        // The services and the clock die with the fixture, so the global pointers are cleared
        // before that.
        gSlotSettingsService = nullptr;
        gIplFrameService = nullptr;
        SetStrobeClock(nullptr);
        fs::remove_all(dir_);
    }
    void Pass(const CEffectSet& active, Frame& f, uint32_t slot = 0, float** params = nullptr,
              int32_t count = 0) {
        // Sets just the slot and the active set. The hold flag and the mode word keep what the
        // test put there.
        part_.slotIndex = slot;
        part_.visualEffects = active;
        // The layer pass hands no parameters; tests of the parameter rules
        // call Render inside a pass through a probe instead.
        RenderVisualEffects(active, f.bytes.data(), uint32_t(f.bytes.size()), f.w, f.h, slot,
                            params, count, &part_);
    }
    // A palette bitmap whose entry i is (i & 255, i >> 2, 255 - (i & 255)).
    std::string Palette(const std::string& name, int width = 768, int height = 1, int bits = 24) {
        // Bitmap rows are padded to 32 bits. Widths 767 and 768 both give 2304 bytes at 24 bits,
        // so a loader cannot tell these two apart by file size.
        const uint32_t rowBytes = ((uint32_t(width) * bits + 31) / 32) * 4;
        std::vector<uint8_t> file(54 + rowBytes * height);
        // Writes the number low byte first, as bitmap headers need it on any machine.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = uint8_t(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        // The header fields in order: file size, offset of the pixels, size of the info header,
        // width and height, then planes and bits per pixel.
        put32(2, uint32_t(file.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(width));
        put32(22, uint32_t(height));
        file[26] = 1;
        file[28] = uint8_t(bits);
        // Fills the first row only. A second row and the 8-bit variant stay zero, as those files
        // are meant to be refused.
        for (int i = 0; i < width && bits == 24; ++i) {
            file[54 + i * 3] = uint8_t(i & 255);
            file[55 + i * 3] = uint8_t(i >> 2);
            file[56 + i * 3] = uint8_t(255 - (i & 255));
        }
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return path;
    }
    // Must stay in step with the fill in Palette. Entry 512 is (0, 128, 255) and entry 767 is
    // (255, 191, 0).
    static std::vector<uint8_t> Entry(int i) {
        return {uint8_t(i & 255), uint8_t(i >> 2), uint8_t(255 - (i & 255))};
    }

    fs::path dir_;
    std::unique_ptr<CSlotSettingsService> settings_;
    std::unique_ptr<CIplFrameService> ipl_;
    platform::ManualClock clock_{1000};
    SlotPlayerPart part_;
};

TEST_F(EffectsTest, APaletteLoadsOnlyFromA768By1TwentyFourBitBitmap) {
    struct Case {
        int width, height, bits;
        bool loaded;
    } cases[] = {{768, 1, 24, true},
                 {767, 1, 24, false},
                 {769, 1, 24, false},
                 {768, 2, 24, false},
                 {768, 1, 8, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CPaletteTable(Palette("p.bmp", c.width, c.height, c.bits)).IsLoaded(), c.loaded)
            << c.width << " x " << c.height << " x " << c.bits;
    EXPECT_FALSE(CPaletteTable((dir_ / "missing.bmp").string()).IsLoaded());
    const std::string good = Palette("good.bmp");
    // Cuts the file one byte short of its 2304 pixel bytes, while the header still promises all of
    // them.
    fs::resize_file(good, 54 + 2303);
    EXPECT_FALSE(CPaletteTable(good).IsLoaded());
}

TEST_F(EffectsTest, APaletteRecoloursRedderPixelsOrAllWithTheModeBits) {
    // The expected entries equal 767 minus the sum of the three channels: pure red or blue gives
    // 767 - 255 = 512, black 767 and white 767 - 765 = 2. Without a mode bit a pixel changes only
    // if red leads.
    CPaletteEffect rainbow(Palette("r.bmp"), CEffectSet{51}, "", "", CEffectSet{});
    struct Case {
        const char* what;
        uint32_t mode;
        std::vector<uint8_t> pixel, expected;
    } cases[] = {
        {"red takes entry 512", 0, {0, 0, 255}, Entry(512)},
        {"blue stays", 0, {255, 0, 0}, {255, 0, 0}},
        {"grey stays", 0, {90, 10, 90}, {90, 10, 90}},
        {"blue with bit 10", 0x400, {255, 0, 0}, Entry(512)},
        {"black with bit 26", 0x4000000, {0, 0, 0}, Entry(767)},
        {"white with bit 26", 0x4000000, {255, 255, 255}, Entry(2)},
    };
    for (const Case& c : cases) {
        Frame f(1, 1);
        f.Fill(c.pixel[0], c.pixel[1], c.pixel[2]);
        part_.effectWords[0] = c.mode;
        Pass(CEffectSet{51}, f);
        EXPECT_EQ(f.Pixels(), c.expected) << c.what;
    }
    // A held frame was coloured when it was fresh.
    Frame held(1, 1);
    held.Fill(0, 0, 255);
    // The mode word still has bit 26 from the last case, which recolours even black and white. So
    // the hold flag alone keeps this pixel red.
    part_.holdFrame = 1;
    Pass(CEffectSet{51}, held);
    EXPECT_EQ(held.Pixels(), (std::vector<uint8_t>{0, 0, 255}));
}

TEST_F(EffectsTest, APaletteThatDidNotLoadLeavesTheFrameUnchanged) {
    CPaletteEffect none((dir_ / "missing.bmp").string(), CEffectSet{51}, "", "", CEffectSet{});
    Frame f(3, 2);
    f.Pattern(1);
    const std::vector<uint8_t> before = f.bytes;
    // Bit 10 makes pixels without a red lead eligible too, so an unchanged frame comes from the
    // missing table and not from the choice of pixels.
    part_.effectWords[0] = 0x400;
    Pass(CEffectSet{51}, f);
    EXPECT_EQ(f.bytes, before);
}

TEST_F(EffectsTest, BothMirrorsTurnThePictureHalfATurn) {
    // The widths cover a row without padding (12 bytes), one with a byte of padding (15 in 16) and
    // a single pixel. Reversing the whole buffer byte by byte would misplace the padding and swap
    // blue with red.
    for (auto [w, h] : {std::pair{4, 3}, std::pair{5, 4}, std::pair{1, 1}}) {
        Frame f(w, h), turned(w, h);
        f.Pattern(3);
        turned = f;
        ApplyMirrorColourEffects(1u << 6, turned.bytes.data(), uint32_t(turned.bytes.size()), w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(turned.Px(x, y)[c], f.Px(w - 1 - x, h - 1 - y)[c])
                        << w << "x" << h << " at " << x << "," << y;
    }
}

TEST_F(EffectsTest, StrobesPulseEveryOneTwoFourOrEightUnitsOnTheClock) {
    struct Case {
        int divisor;
        int64_t period;
    } cases[] = {{4, 496}, {3, 248}, {2, 124}, {1, 62}};
    // The periods are 62 doubled once per divisor step: 62, 124, 248 and 496. They are not rounded
    // from 500, the milliseconds of a beat at 120.
    for (const Case& c : cases) {
        CStrobeEffect strobe(c.divisor, CEffectSet{43 - c.divisor}, "", "", CEffectSet{});
        clock_.set(1000);
        // A new key fires at once with twice its step.
        EXPECT_EQ(strobe.Pulse(0, 1, 120.0), 2) << c.divisor;
        // One unit short of the period gives nothing and the exact period fires, so the limit is
        // inclusive.
        clock_.advance(c.period - 1);
        EXPECT_EQ(strobe.Pulse(0, 1, 120.0), 0) << c.divisor;
        clock_.advance(1);
        EXPECT_EQ(strobe.Pulse(0, 1, 120.0), 2) << c.divisor;
        // The clock has not moved since the last pulse, so a negative step gets 0 as well.
        EXPECT_EQ(strobe.Pulse(0, -1, 120.0), 0) << c.divisor;
    }
}

TEST_F(EffectsTest, TwoSlotsOfOneStrobeFireInTheSamePeriod) {
    CStrobeEffect quarter(2, CEffectSet{41}, "", "", CEffectSet{});
    EXPECT_EQ(quarter.Pulse(0, 1, 120.0), 2);
    // The keys 0 and 201 share one strobe. The pulse for the first must not use up the period for
    // the second.
    EXPECT_EQ(quarter.Pulse(201, 1, 120.0), 2);
    clock_.advance(60);
    EXPECT_EQ(quarter.Pulse(0, 1, 120.0), 0);
    EXPECT_EQ(quarter.Pulse(201, 1, 120.0), 0);
    // 60 + 64 makes 124, the full period of divisor 2, and both keys fire again.
    clock_.advance(64);
    EXPECT_EQ(quarter.Pulse(0, 1, 120.0), 2);
    EXPECT_EQ(quarter.Pulse(201, 1, 120.0), 2);
}

TEST_F(EffectsTest, TheFreezeNeverFiresAndABadTempoCountsAs120) {
    // With divisor 0 even the first call for a new key gives nothing, and waiting does not change
    // that.
    CStrobeEffect freeze(0, CEffectSet{58}, "", "", CEffectSet{});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(freeze.Pulse(0, 1, 120.0), 0);
        clock_.advance(1000);
    }
    for (double tempo : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        // A new strobe for each tempo makes key 0 new again, so its first pulse is due at once.
        // The period of 62 that follows is the one for 120.
        CStrobeEffect eighth(1, CEffectSet{42}, "", "", CEffectSet{});
        EXPECT_EQ(eighth.Pulse(0, 1, tempo), 2) << tempo;
        clock_.advance(61);
        EXPECT_EQ(eighth.Pulse(0, 1, tempo), 0) << tempo;
        clock_.advance(1);
        EXPECT_EQ(eighth.Pulse(0, 1, tempo), 2) << tempo;
    }
}

TEST_F(EffectsTest, EachCacheKeyKeepsItsOwnBufferAndSize) {
    CFrameCache cache;
    uint8_t* big = cache.GetFrame(0, 320, 240);
    // Marks each buffer with its own value, so a second lookup shows whether the key leads back to
    // the same contents.
    big[0] = 7;
    uint8_t* small = cache.GetFrame(1, 160, 120);
    small[0] = 9;
    EXPECT_EQ(cache.GetFrame(0, 320, 240)[0], 7);
    EXPECT_EQ(cache.GetFrame(1, 160, 120)[0], 9);
    EXPECT_EQ(cache.Count(), 2u);
    // A key asked with another size starts again, black.
    EXPECT_EQ(cache.GetFrame(0, 32, 24)[0], 0);
    EXPECT_EQ(cache.GetFrame(1, 160, 120)[0], 9);
}

TEST_F(EffectsTest, EchoSlotsOfTwoSizesEachBuildTheirTrail) {
    CEchoEffect echo(CEffectSet{43}, "", "", CEffectSet{});
    Frame big(320, 240), small(160, 120);
    std::vector<int> bigSeen, smallSeen;
    for (int i = 0; i < 3; ++i) {
        // The pass has replaced the picture with the trail, so the input is painted again each
        // round.
        big.Fill(140, 140, 140);
        Pass(CEffectSet{43}, big, 0);
        bigSeen.push_back(big.Px(5, 5)[0]);
        small.Fill(70, 70, 70);
        Pass(CEffectSet{43}, small, 1);
        smallSeen.push_back(small.Px(5, 5)[0]);
    }
    // n := (frame + 6 x history) / 7 from a black history.
    EXPECT_EQ(bigSeen, (std::vector<int>{20, 37, 51}));
    EXPECT_EQ(smallSeen, (std::vector<int>{10, 18, 25}));
}

TEST_F(EffectsTest, AMotionEffectGivesEachSlotItsOwnPicture) {
    const std::string radar = Palette("radar.bmp");
    // Returns the pictures of slot 0, with or without slot 1 drawn in between. The effect lives
    // inside the call, so the second run starts without the history of the first.
    auto run = [&](bool both) {
        CMotionEffect motion(0, false, 800, 50, radar, CEffectSet{44}, "", "", CEffectSet{});
        std::vector<std::vector<uint8_t>> slot0;
        for (int i = 0; i < 6; ++i) {
            Frame a(8, 6);
            a.Pattern(i);
            Pass(CEffectSet{44}, a, 0);
            slot0.push_back(a.Pixels());
            if (both) {
                Frame b(8, 6);
                b.Pattern(100 - i * 7);
                Pass(CEffectSet{44}, b, 1);
            }
        }
        return slot0;
    };
    // Equal results mean that the frames of slot 1 left no trace in slot 0.
    EXPECT_EQ(run(true), run(false));
}

TEST_F(EffectsTest, MotionOnAStillPictureDecaysToThePalettesLastEntry) {
    const std::string echo4 = Palette("echo4.bmp");
    CMotionEffect pure(5, true, 800, 10, echo4, CEffectSet{61}, "", "", CEffectSet{});
    Frame f(2, 2);
    f.Fill(30, 60, 90);
    Pass(CEffectSet{61}, f);
    // The first pass coloured the frame, so the same picture is painted again to give a difference
    // of zero, which is entry 767 - 0.
    f.Fill(30, 60, 90);
    Pass(CEffectSet{61}, f);
    EXPECT_EQ(std::vector<uint8_t>(f.Px(1, 1), f.Px(1, 1) + 3), Entry(767));
    // The detector: d = 180 against the black start, then 180 - 50 = 130,
    // then (130 + 0) - 50 = 80 on the still picture.
    CMotionEffect detector(0, false, 800, 50, echo4, CEffectSet{44}, "", "", CEffectSet{});
    std::vector<std::vector<uint8_t>> seen;
    for (int i = 0; i < 5; ++i) {
        f.Fill(30, 60, 90);
        Pass(CEffectSet{44}, f);
        seen.push_back(std::vector<uint8_t>(f.Px(0, 0), f.Px(0, 0) + 3));
    }
    // After 130, 80 and 30 the next step would be 30 - 50, which stops at 0. The last two frames
    // therefore take entry 767 and do not run past the palette.
    EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{Entry(767 - 130), Entry(767 - 80),
                                                       Entry(767 - 30), Entry(767), Entry(767)}));
}

// Calls Render inside a pass with the given parameters.
TEST_F(EffectsTest, FiltersAndWarpsFollowTheirParametersAndTheHeldFrame) {
    // The effect keeps a pointer to the warp, so the warp is declared first and outlives it.
    CTwirlWarp twirl(WarpVariant::Studio);
    CWarpEffect whirl(&twirl, 14000, CEffectSet{49}, "", "", CEffectSet{});
    Frame f(16, 12);
    f.Pattern(2);
    Pass(CEffectSet{49}, f);
    EXPECT_EQ(twirl.Amount(), 14000);
    part_.holdFrame = 1;
    Pass(CEffectSet{49}, f);
    // A held frame gets a fifth of the amount: 14000 / 5 = 2800.
    EXPECT_EQ(twirl.Amount(), 2800);
    part_.holdFrame = 0;
    // The parameter is centred on 0.5, which means no twirl; 1.0 gives 0.5 x 65536 = 32768.
    for (auto [value, strength] : {std::pair{0.5f, 0}, std::pair{1.0f, 32768}}) {
        float p = value;
        // Parameters travel as an array of pointers to single values, and both must live until the
        // pass returns.
        float* params[] = {&p};
        Pass(CEffectSet{49}, f, 0, params, 1);
        EXPECT_EQ(twirl.Amount(), strength) << value;
    }

    CFixedFilterEffect contour(IPL_LAPLACIAN_3x3, CEffectSet{34}, "", "", CEffectSet{});
    Frame held(6, 4);
    held.Pattern(4);
    const std::vector<uint8_t> before = held.bytes;
    // The held pass comes first and must change nothing, so the same copy also serves to show that
    // the fresh pass did filter.
    part_.holdFrame = 1;
    Pass(CEffectSet{34}, held);
    EXPECT_EQ(held.bytes, before);
    part_.holdFrame = 0;
    Pass(CEffectSet{34}, held);
    EXPECT_NE(held.bytes, before);
}

TEST_F(EffectsTest, DilateAndErodeRunTheirDefaultIterationsOrTheParameterTimes20) {
    struct Case {
        bool dilate;
        float* param;
        int iterations;
    };
    // 0.2 x 20 = 4 iterations, which equals the default of dilate but not the 12 of erode.
    float quarter = 0.2f;
    const Case cases[] = {
        {true, nullptr, 4}, {false, nullptr, 12}, {true, &quarter, 4}, {false, &quarter, 4}};
    for (const Case& c : cases) {
        // Made anew for each case and destroyed at its end, so only one effect answers the number.
        std::unique_ptr<CVideoEffect> e;
        if (c.dilate)
            e = std::make_unique<CDilateEffect>(CEffectSet{32}, "", "", CEffectSet{});
        else
            e = std::make_unique<CErodeEffect>(CEffectSet{33}, "", "", CEffectSet{});
        // The spot at column 20 grows by up to 12 columns each way, to 8 and 32, and stays clear
        // of the borders.
        Frame f(40, 3);
        // One bright (dilate) or dark (erode) pixel in the middle row.
        f.Fill(c.dilate ? 0 : 255, c.dilate ? 0 : 255, c.dilate ? 0 : 255);
        f.Px(20, 1)[0] = f.Px(20, 1)[1] = f.Px(20, 1)[2] = c.dilate ? 255 : 0;
        float* params[] = {c.param};
        // Without a parameter the pass gets no array and a count of 0, rather than an array that
        // holds a null pointer.
        Pass(CEffectSet{c.dilate ? 32 : 33}, f, 0, c.param ? params : nullptr, c.param ? 1 : 0);
        int spread = 0;
        for (int x = 0; x < 40; ++x)
            spread += f.Px(x, 1)[0] == (c.dilate ? 255 : 0);
        // Each iteration adds one pixel on both sides of the spot: 4 iterations give 9 pixels and
        // 12 give 25.
        EXPECT_EQ(spread, 2 * c.iterations + 1) << c.dilate << " " << (c.param != nullptr);
    }
}

} // namespace
} // namespace studio
