/*
 * Tests the video effects on small bottom-up 24-bit frames. Whole pictures are compared with what
 * ImageMagick makes of the same input, the SIMD routines with the plain ones, and single pixels,
 * levels and source positions with values worked out by hand. Most tests fill a PlayListEntry, run
 * it through Apply and read the frame back, and some also read the results left in the video
 * context. That context is shared state, which the VideoTest fixture resets before each test;
 * CurrentProjekt is another global, which the position test sets and restores itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/video/tests/video_fixtures.h"
#include "arranger/video/video_effects.h"
#include "platform/image/tests/pnm.h"

namespace vm = video_mask;
namespace vf = video_filter;

namespace {

// Passes the byte size with row padding included, as Stride() gives it. The level switch is off by
// default, so volume and fades leave the picture alone unless a test asks for them.
void Apply(PlayListEntry& e, pnm::Frame& f, bool levelSwitch = false, int32_t pos = 0,
           const SampleInfo* track = nullptr) {
    ApplyVideoEffects(&e, track, 0, pos, nullptr, f.pixels.data(), f.Stride() * f.height,
                      levelSwitch, f.width, f.height);
}

using VideoEffects = VideoTest;

// ImageMagick computes what each effect should make of a picture. The
// mirrors count rows from the top: the frame's memory row i is picture row
// h - 1 - i.
TEST_F(VideoEffects, AgreeWithImageMagick) {
    struct Case {
        const char* name;
        uint32_t mask;
        const char* options;
    };
    // Grey is the sum of the channels divided by three and cut off, not rounded. The 0.001 keeps
    // an exact result such as 60 / 3 from falling to 19 through floating-point error.
    const char* grey = "-fx 'floor((u.r+u.g+u.b)*255/3+0.001)/255'";
    // The options work on picture rows from the top and on R, G, B order. After -separate the
    // images 0, 1, 2 are R, G, B, so clones 2, 0, 1 give new red from blue, green from red and
    // blue from green. The kaleidoscope needs two passes: the first mirrors the left columns to
    // the right in the upper band, the second copies that band downwards. With h = 9 the first
    // pass covers rows 1 to 4, so row 0, and row 8 copied from it, are not mirrored sideways.
    const Case cases[] = {
        {"mirror vertical", vm::kMirrorVertical, "-fx 'j >= h - floor(h/2) ? p{i,h-1-j} : p'"},
        {"mirror horizontal", vm::kMirrorHorizontal, "-fx 'i >= w - floor(w/2) ? p{w-1-i,j} : p'"},
        {"flip", vm::kFlip, "-flip"},
        {"flop", vm::kFlop, "-flop"},
        {"kaleidoscope", vm::kKaleidoscope,
         "-fx 'j >= h - 2*floor(h/2) && j < h - floor(h/2) && i >= w - floor(w/2) ? p{w-1-i,j} : "
         "p' "
         "-fx 'j >= h - floor(h/2) ? p{i,h-1-j} : p'"},
        {"grey", vm::kGrey, grey},
        {"invert", vm::kInvert, "-negate"},
        {"quantise low", vm::kQuantiseLow, "-fx '(floor(u*255+0.5) | 31)/255'"},
        {"quantise medium", vm::kQuantiseMedium, "-fx '(floor(u*255+0.5) | 63)/255'"},
        {"quantise high", vm::kQuantiseHigh, "-fx 'u*255 >= 127.5 ? 1 : 0'"},
        {"false colours 1", vm::kFalseColours1,
         "-separate \\( -clone 2 -clone 0 -clone 1 \\) -delete 0-2 -combine"},
        {"false colours 2", vm::kFalseColours2,
         "-separate \\( -clone 1 -clone 2 -clone 0 \\) -delete 0-2 -combine"},
        {"false colours 3", vm::kFalseColours3,
         "-channel R -fx '(floor(u*255+0.5) & 224)/255' -channel GB "
         "-fx '(floor(u*255+0.5) & 112)/255' +channel"},
        {"grey then invert", vm::kGrey | vm::kInvert,
         "-fx 'floor((u.r+u.g+u.b)*255/3+0.001)/255' -negate"},
    };
    // Each effect runs with SIMD off and on, at an even and at an odd size. Rows of 18 pixels take
    // 54 bytes and rows of 23 take 69, so neither ends on a 16-byte boundary and both carry
    // padding.
    for (int simd = 0; simd < 2; ++simd)
        for (const Case& c : cases)
            for (const auto& [w, h] : {std::pair{18, 12}, std::pair{23, 9}}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " " << w << "x" << h << " simd " << simd);
                // ApplyVideoEffects has no SIMD parameter; the choice reaches it through the
                // shared context.
                TheVideoContext().simd = simd == 1;
                const pnm::Frame input = pnm::Pattern(w, h);
                pnm::Frame ours = input;
                PlayListEntry e = VideoEntry();
                e.ple_VideoEffects = c.mask;
                Apply(e, ours);
                pnm::Frame expected;
                ASSERT_TRUE(pnm::Convert(input, c.options, dir_, expected));
                EXPECT_EQ(pnm::MaxDifference(ours, expected), 0);
            }
}

TEST_F(VideoEffects, LevelAgreesWithImageMagick) {
    const pnm::Frame input = pnm::Pattern(21, 7);
    for (int level : {0, 1, 128, 200, 255}) {
        SCOPED_TRACE(level);
        pnm::Frame ours = input;
        // A byte becomes floor(value * level / 256). Even level 255 is therefore not neutral here:
        // 255 * 255 / 256 gives 254.
        ApplyLevel(ours.pixels.data(), ours.Stride() * ours.height, level, false);
        pnm::Frame expected;
        ASSERT_TRUE(pnm::Convert(
            input, "-fx 'floor(floor(u*255+0.5)*" + std::to_string(level) + "/256)/255'", dir_,
            expected));
        EXPECT_EQ(pnm::MaxDifference(ours, expected), 0);
    }
}

// The 16-byte routines give the plain routines' bytes for every width,
// whatever the block boundaries, padding included.
TEST_F(VideoEffects, SimdMatchesPlainForEveryWidth) {
    // The last entry combines three effects, so both versions must also apply them in the same
    // order.
    const uint32_t masks[] = {
        vm::kInvert,        vm::kFalseColours1,
        vm::kFalseColours2, vm::kFalseColours3,
        vm::kQuantiseLow,   vm::kQuantiseMedium,
        vm::kQuantiseHigh,  vm::kInvert | vm::kFalseColours2 | vm::kQuantiseLow};
    // The position of blue, green and red within a 16-byte block repeats every 48 bytes, or 16
    // pixels. Widths up to 70 go through that cycle more than four times with every possible
    // remainder, and height 3 adds the step over the padding to the next row.
    for (int w = 1; w <= 70; ++w)
        for (int h : {1, 3}) {
            const pnm::Frame input = pnm::Pattern(w, h, uint32_t(w));
            for (uint32_t mask : masks) {
                pnm::Frame plain = input, simd = input;
                ApplyColourEffects(mask, plain.pixels.data(), w, h, false);
                ApplyColourEffects(mask, simd.pixels.data(), w, h, true);
                // The whole buffers are compared, so a SIMD routine that wrote into the padding
                // differently from the plain one would fail here.
                ASSERT_EQ(plain.pixels, simd.pixels) << "mask " << mask << " width " << w;
            }
            for (int level : {0, 77, 255}) {
                pnm::Frame plain = input, simd = input;
                ApplyLevel(plain.pixels.data(), plain.Stride() * h, level, false);
                ApplyLevel(simd.pixels.data(), simd.Stride() * h, level, true);
                ASSERT_EQ(plain.pixels, simd.pixels) << "level " << level << " width " << w;
            }
        }
}

TEST_F(VideoEffects, PixelFormulas) {
    struct Case {
        uint32_t mask;
        uint8_t b, g, r;
    };
    // Expected values for the input blue 10, green 20, red 30. The third false colour masks red
    // with 224 and the others with 112, so 30 becomes 0, 20 becomes 16 and 10 becomes 0.
    const Case cases[] = {
        {vm::kFalseColours1, 20, 30, 10}, {vm::kFalseColours2, 30, 10, 20},
        {vm::kFalseColours3, 0, 16, 0},   {vm::kGrey, 20, 20, 20},
        {vm::kInvert, 245, 235, 225},
    };
    for (const Case& c : cases) {
        pnm::Frame f = pnm::Make(1, 1);
        f.pixels = {10, 20, 30, 0};
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = c.mask;
        Apply(e, f);
        EXPECT_EQ(f.pixels[0], c.b) << c.mask;
        EXPECT_EQ(f.pixels[1], c.g) << c.mask;
        EXPECT_EQ(f.pixels[2], c.r) << c.mask;
    }
}

TEST_F(VideoEffects, OddSizesKeepTheirMiddle) {
    // 3 x 3: every mirror leaves the middle row or column as it was.
    pnm::Frame input = pnm::Pattern(3, 3);
    // Nine bytes are the three pixels of the middle row.
    for (uint32_t mask : {vm::kMirrorVertical, vm::kFlip}) {
        pnm::Frame f = input;
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = mask;
        Apply(e, f);
        EXPECT_EQ(std::memcmp(f.Pixel(0, 1), input.Pixel(0, 1), 9), 0);
    }
    for (uint32_t mask : {vm::kMirrorHorizontal, vm::kFlop}) {
        pnm::Frame f = input;
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = mask;
        Apply(e, f);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(std::memcmp(f.Pixel(1, r), input.Pixel(1, r), 3), 0);
    }
    // Kaleidoscope on 4 x 4: the upper left quarter in all four, mirrored.
    pnm::Frame f = pnm::Pattern(4, 4);
    const pnm::Frame before = f;
    PlayListEntry e = VideoEntry();
    e.ple_VideoEffects = vm::kKaleidoscope;
    Apply(e, f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Memory rows run from the bottom, so the upper left quarter is rows 2 and 3, columns
            // 0 and 1. The pixel at column 3, row 0 must come from column 0, row 3.
            const int sr = r < 2 ? 3 - r : r, sc = c < 2 ? c : 3 - c;
            EXPECT_EQ(std::memcmp(f.Pixel(c, r), const_cast<pnm::Frame&>(before).Pixel(sc, sr), 3),
                      0)
                << r << "," << c;
        }
}

TEST_F(VideoEffects, LevelsAndFades) {
    SampleInfo fullTrack{};
    fullTrack.si_Volume = 32767;
    struct Case {
        const char* name;
        int32_t volume, start, fadeIn, playEnd, fadeOut, pos;
        const SampleInfo* track;
        uint8_t expected; // from 255
        int mixLevel;
    };
    // Levels are the volume divided by 256 after the fades. At position 125 a fade of 50 samples
    // from 100 is half done: 65535 / 2 / 256 cuts to 127, and 255 * 127 / 256 to 126. Outside the
    // object the fade stays at 0 and does not turn negative. A track at 32767 is just below full,
    // so the level 255 is really applied and takes 255 to 254; without a track the picture stays
    // untouched.
    const Case cases[] = {
        {"full, no track", 65535, 0, 0, 1000, 0, 10, nullptr, 255, 255},
        {"full track", 65535, 0, 0, 1000, 0, 10, &fullTrack, 254, 255},
        {"fade in at start", 65535, 100, 50, 1000, 0, 100, nullptr, 0, 0},
        {"fade in half", 65535, 100, 50, 1000, 0, 125, nullptr, 126, 127},
        {"before the start", 65535, 100, 50, 1000, 0, 40, nullptr, 0, 0},
        {"fade out half", 65535, 0, 0, 1000, 100, 950, nullptr, 126, 127},
        {"past the end", 65535, 0, 0, 1000, 100, 1200, nullptr, 0, 0},
        {"half volume", 32768, 0, 0, 1000, 0, 10, nullptr, 127, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pnm::Frame f = pnm::Make(5, 2);
        std::fill(f.pixels.begin(), f.pixels.end(), 255);
        PlayListEntry e = VideoEntry();
        e.ple_Volume = c.volume;
        e.ple_Start = c.start;
        e.ple_FadeInLen = c.fadeIn;
        e.ple_PlayEnd = c.playEnd;
        e.ple_FadeOutLen = c.fadeOut;
        Apply(e, f, true, c.pos, c.track);
        EXPECT_EQ(f.pixels[0], c.expected);
        // Byte 14 is the last colour byte of the first row: five pixels take 15 bytes, and byte 15
        // is padding.
        EXPECT_EQ(f.pixels[14], c.expected);
        // Has to be read before the second Apply below, which runs through the same context.
        EXPECT_EQ(TheVideoContext().mixLevel, c.mixLevel);
        // Thumbnails pass no level switch: nothing changes.
        pnm::Frame g = pnm::Make(5, 2);
        std::fill(g.pixels.begin(), g.pixels.end(), 255);
        Apply(e, g, false, c.pos, c.track);
        EXPECT_EQ(g.pixels[0], 255);
    }
}

TEST_F(VideoEffects, SourcePositions) {
    ProjektInfo source{};
    source.pi_Size = 10000;
    ProjektInfo current{};
    current.pi_Rate = 44100;
    current.pi_Tempo = 120;
    ProjektInfo* saved = CurrentProjekt;
    // The strobes take tempo and rate from the current project, not from the source project, so
    // the test puts its own one there.
    CurrentProjekt = &current;
    struct Case {
        const char* name;
        uint32_t mask, filters, flags;
        int32_t loopStart, loopEnd;
        float stretch;
        double tempo;
        int32_t rate, pos, expected;
    };
    // The plain position is 1500 - 1000 + 1200 = 1700, and the other cases start from it. The loop
    // of 300 samples gives 1000 + 700 % 300 = 1100, and the stretch multiplies the whole position,
    // source start included. A bar at tempo 120 and rate 44100 is 88200 samples. Strobe 4 holds an
    // eighth of it, 11025, so 100200 falls back to 9 * 11025 = 99225. Reverse counts from the
    // source's size, and the doubled result may pass its end.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 1.0f, 120, 44100, 1500, 1700},
        {"reverse then double", vm::kReverse | vm::kDoubleSpeed, 0, 0, 0, 0, 1.0f, 120, 44100, 1500,
         (10000 - 1700) * 2},
        {"half speed", vm::kHalfSpeed, 0, 0, 0, 0, 1.0f, 120, 44100, 1501, 850},
        {"loop", 0, 0, PLE_LOOPED, 1000, 1300, 1.0f, 120, 44100, 1500, 1100},
        {"stretch", 0, 0, 0, 0, 0, 1.5f, 120, 44100, 1500, 2550},
        {"strobe 2 at 120", 0, vf::kStrobe2, 0, 0, 0, 1.0f, 120, 44100, 100000, 88200},
        {"strobe 1 at 120", 0, vf::kStrobe1, 0, 0, 0, 1.0f, 120, 44100, 100000, 88200},
        {"strobe 4 at 120", 0, vf::kStrobe4, 0, 0, 0, 1.0f, 120, 44100, 100000, 99225},
        {"two strobes hold nothing", 0, vf::kStrobe1 | vf::kStrobe2, 0, 0, 0, 1.0f, 120, 44100,
         100000, 100200},
        // A bar shorter than eight samples still steps by one.
        {"strobe 4, tiny bar", 0, vf::kStrobe4, 0, 0, 0, 1.0f, 2000, 10, 1234, 1434},
        {"tempo 0 holds nothing", 0, vf::kStrobe1, 0, 0, 0, 1.0f, 0, 44100, 1234, 1434},
        {"negative tempo", 0, vf::kStrobe1, 0, 0, 0, 1.0f, -5, 44100, 1234, 1434},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayListEntry e = VideoEntry();
        e.ple_Projekt = &source;
        e.ple_Start = 1000;
        e.ple_SourceStart = 1200;
        e.ple_VideoEffects = c.mask;
        e.ple_VideoFilters = c.filters;
        e.ple_Flags = c.flags;
        e.ple_LoopStart = c.loopStart;
        e.ple_LoopEnd = c.loopEnd;
        e.ple_Stretch = c.stretch;
        current.pi_Tempo = c.tempo;
        current.pi_Rate = c.rate;
        EXPECT_EQ(VideoSourcePosition(&e, c.pos), c.expected);
    }
    // The local project dies with this function, so the global must not keep pointing to it. The
    // checks above are EXPECTs, which do not return early and skip this line.
    CurrentProjekt = saved;
}

TEST_F(VideoEffects, WhatCountsAsAnEffect) {
    struct Case {
        const char* name;
        uint32_t mask, special, filters;
        int32_t volume;
        bool levelSwitch, expected;
    };
    // The additive mix alone does not count as an effect, while a changed playing speed does,
    // although it leaves the pixels alone. A volume below 65535 counts only with the level switch
    // on.
    const Case cases[] = {
        {"untouched", 0, 0, 0, 65535, true, false},
        {"additive mix only", vm::kAdditive, 0, 0, 65535, true, false},
        {"half speed", vm::kHalfSpeed, 0, 0, 65535, true, true},
        {"level with the switch", 0, 0, 0, 65000, true, true},
        {"level without the switch", 0, 0, 0, 65000, false, false},
        {"invert", vm::kInvert, 0, 0, 65535, true, true},
        {"second mask", 0, 1, 0, 65535, true, true},
        {"blur only", 0, 0, vf::kBlur, 65535, true, true},
        {"echo only", 0, 0, vf::kEcho, 65535, true, true},
        {"strobe only", 0, 0, vf::kStrobe3, 65535, true, true},
    };
    for (const Case& c : cases) {
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = c.mask;
        e.ple_VideoSpecial = c.special;
        e.ple_VideoFilters = c.filters;
        e.ple_Volume = c.volume;
        EXPECT_EQ(EntryHasVideoEffects(&e, c.levelSwitch), c.expected) << c.name;
    }
    EXPECT_FALSE(EntryHasVideoEffects(nullptr, true));
}

TEST_F(VideoEffects, EchoStartsFromABlackTrail) {
    PlayListEntry e = VideoEntry();
    e.ple_VideoFilters = vf::kEcho;
    // Something else used the memory before: a fresh trail must not show it.
    {
        PlayListEntry other = VideoEntry();
        other.ple_VideoFilters = vf::kEcho;
        pnm::Frame junk = pnm::Pattern(8, 4, 99);
        Apply(other, junk);
    }
    const pnm::Frame first = pnm::Pattern(8, 4, 1);
    pnm::Frame f = first;
    // Blending with a black trail adds nothing, so the first frame must come out unchanged. It is
    // also what fills the trail for the next call.
    Apply(e, f);
    EXPECT_EQ(f.pixels, first.pixels);
    // The second frame blends the first in: x = (32000 + 32767) / 65536 x 0.85.
    pnm::Frame second = pnm::Make(8, 4);
    std::fill(second.pixels.begin(), second.pixels.end(), 0);
    pnm::Frame g = second;
    Apply(e, g);
    // About 0.84, so a byte of 100 in the first frame leaves 84 in the black second one.
    const float x = float(32000 + 32767) / 65536.0f * 0.85f;
    const pnm::Frame& a = first;
    // Covers the first row only, 24 bytes without padding. A pixel whose three bytes add up to 1
    // or less leaves no echo at all.
    for (int i = 0; i < 8 * 3; ++i) {
        const uint8_t* p = a.pixels.data();
        const int sum = p[(i / 3) * 3] + p[(i / 3) * 3 + 1] + p[(i / 3) * 3 + 2];
        const uint8_t want = sum > 1 ? uint8_t(float(p[i]) * x) : 0;
        EXPECT_EQ(g.pixels[i], want) << i;
    }
}

TEST_F(VideoEffects, NullEntryChangesNothing) {
    pnm::Frame f = pnm::Pattern(6, 6);
    const pnm::Frame before = f;
    // A value no call should leave behind, so the check below proves that the level is set back to
    // full even without an entry. The timing is counted as well: one call, count 1.
    TheVideoContext().mixLevel = 3;
    ApplyVideoEffects(nullptr, nullptr, 0, 0, nullptr, f.pixels.data(), f.Stride() * 6, true, 6, 6);
    EXPECT_EQ(f.pixels, before.pixels);
    EXPECT_EQ(TheVideoContext().mixLevel, 255);
    EXPECT_EQ(TheVideoContext().effectTimes.count, 1);
}

} // namespace
