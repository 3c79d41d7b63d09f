/*
 * Tests the mirror and colour operations, which are chosen by bits in one word, and the box mixes
 * that key a layer over a picture. Expected results come from three sources: source coordinates
 * and colours worked out by hand, the plain path as a measure for the vector path, and ImageMagick
 * as an independent implementation. The helper layer has a regular pattern, applies a word to
 * itself in place and can be written as a BMP file for the outside tools. Tests that need those
 * tools skip themselves when they cannot be started.
 */
#include "libs/processor/processor_info.h"
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/mirror_colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace studio {
namespace {

using Pixel = std::array<uint8_t, 3>;

// A bottom-up layer; row 0 is the bottom row.
struct Layer {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    // In the small layers used here every pixel differs, so a mirrored one can be traced to its
    // origin: (4, 3) holds 41, 32 and 165. Padding bytes stay 0.
    Layer(int32_t width, int32_t height) : w(width), h(height), bytes(LayerBytes(width, height)) {
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c)
                Set(c, r, {uint8_t(c * 10 + 1), uint8_t(r * 10 + 2), uint8_t(c * 3 + r * 50 + 3)});
    }
    uint8_t* At(int32_t c, int32_t r) { return bytes.data() + r * FrameStride(w) + c * 3; }
    Pixel Get(int32_t c, int32_t r) { return {At(c, r)[0], At(c, r)[1], At(c, r)[2]}; }
    void Set(int32_t c, int32_t r, Pixel p) { std::copy(p.begin(), p.end(), At(c, r)); }
    // Changes the layer in place, so a test that needs the earlier picture has to keep a copy or
    // build a second layer.
    void Apply(uint32_t word) {
        ApplyMirrorColourEffects(word, bytes.data(), uint32_t(bytes.size()), w, h);
    }
    // The picture without the padding between rows.
    std::vector<uint8_t> Picture() {
        std::vector<uint8_t> out;
        for (int32_t r = 0; r < h; ++r)
            out.insert(out.end(), At(0, r), At(0, r) + w * 3);
        return out;
    }
};

// Effect number n is bit n of the word, which has room for numbers 0 to 31.
uint32_t Bit(int n) {
    return 1u << n;
}

class MirrorColourTest : public ::testing::Test {
protected:
    // The path flags are global, so they are put back after each test, including one that an
    // ASSERT ended early.
    void TearDown() override { gProcessorInfo = saved_; }
    static void SetFast(bool fast) { gProcessorInfo.useSse = gProcessorInfo.sseUsable = fast; }
    CProcessorInfo saved_ = gProcessorInfo;
};

TEST_F(MirrorColourTest, TheMirrorsMapEveryPixelWhereTheyShould) {
    const int32_t W = 5, H = 4;
    // Stays untouched as the reference; every case builds its own layer with the same pattern.
    Layer original(W, H);
    // For each operation, where the pixel at (c, r) comes from.
    struct Case {
        int number;
        // A plain function pointer works because the lambdas capture nothing: W and H are
        // constants whose values are known at compile time.
        std::pair<int32_t, int32_t> (*from)(int32_t c, int32_t r);
    } cases[] = {
        {1,
         [](int32_t c, int32_t r) {
             // With four rows, the bottom rows 0 and 1 take rows 3 and 2, and the upper half
             // stays.
             return std::pair{c, r < H / 2 ? H - 1 - r : r};
         }},
        {4,
         [](int32_t c, int32_t r) {
             return std::pair{c, H - 1 - r};
         }},
        {2,
         [](int32_t c, int32_t r) {
             // With five columns the limit is 5 - 2 = 3, so columns 3 and 4 take columns 1 and 0.
             // The middle column 2 has no partner and keeps its pixels.
             return std::pair{c >= W - W / 2 ? W - 1 - c : c, r};
         }},
        {5,
         [](int32_t c, int32_t r) {
             return std::pair{W - 1 - c, r};
         }},
        {3,
         [](int32_t c, int32_t r) {
             // Combines both half copies, so the lower right quarter comes from the upper left:
             // (4, 0) takes (0, 3).
             return std::pair{c >= W - W / 2 ? W - 1 - c : c, r < H / 2 ? H - 1 - r : r};
         }},
    };
    for (bool fast : {false, true}) {
        SetFast(fast);
        for (const Case& c : cases) {
            Layer layer(W, H);
            layer.Apply(Bit(c.number));
            for (int32_t r = 0; r < H; ++r)
                for (int32_t col = 0; col < W; ++col) {
                    auto [sc, sr] = c.from(col, r);
                    ASSERT_EQ(layer.Get(col, r), original.Get(sc, sr))
                        << "effect " << c.number << " at " << col << "," << r;
                }
        }
    }
    // Copying the upper half down makes the picture symmetric, so turning
    // it over afterwards leaves it: the upper half keeps its rows and the
    // lower half holds their mirrored copy.
    Layer both(W, H);
    both.Apply(Bit(1) | Bit(4));
    for (int32_t r = 0; r < H; ++r)
        for (int32_t col = 0; col < W; ++col)
            EXPECT_EQ(both.Get(col, r), original.Get(col, r < H / 2 ? H - 1 - r : r));
}

TEST_F(MirrorColourTest, TheColourOperationsGiveTheirValues) {
    // Pixels are in stored order: blue, green, red. Number 15 averages and drops the remainder, 61
    // / 3 = 20. Number 17 raises each channel to the top of its step of 32, so 0x25, which is 37,
    // becomes 63; number 18 does so in steps of 64, where 65 becomes 127. Number 19 splits between
    // 127 and 128. Numbers 20 and 21 rotate the channels in opposite directions.
    struct Case {
        int number;
        Pixel in, out;
    } cases[] = {
        {15, {10, 20, 31}, {20, 20, 20}},
        {16, {0, 100, 255}, {255, 155, 0}},
        {20, {1, 2, 3}, {2, 3, 1}},
        {21, {1, 2, 3}, {3, 1, 2}},
        {22, {0xFF, 0xFF, 0xFF}, {0x70, 0x70, 0xE0}},
        {17, {0x00, 0x25, 0xFF}, {0x1F, 0x3F, 0xFF}},
        {18, {0x00, 0x41, 0xBF}, {0x3F, 0x7F, 0xBF}},
        {19, {127, 128, 0}, {0, 255, 0}},
    };
    for (bool fast : {false, true}) {
        SetFast(fast);
        for (const Case& c : cases)
            for (int32_t width : {1, 7, 12, 40}) {
                // Every pixel gets the same colour, so one that a row's start, middle or end
                // treats differently stands out at any of the widths.
                Layer layer(width, 2);
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t col = 0; col < width; ++col)
                        layer.Set(col, r, c.in);
                layer.Apply(Bit(c.number));
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t col = 0; col < width; ++col)
                        ASSERT_EQ(layer.Get(col, r), c.out)
                            << "effect " << c.number << " width " << width << " fast " << fast;
            }
    }
    // Inverting twice gives 255 - (255 - v) = v. The check after the first pass is needed, since
    // an operation that did nothing would pass the second one.
    Layer twice(9, 3);
    const std::vector<uint8_t> before = twice.bytes;
    twice.Apply(Bit(16));
    EXPECT_NE(twice.bytes, before);
    twice.Apply(Bit(16));
    EXPECT_EQ(twice.bytes, before);
}

TEST_F(MirrorColourTest, TheFastPathsGiveThePlainPictureForEveryWidthUpTo70) {
    // Collects the bits of all listed effects, so that one word also tests them running one after
    // another.
    uint32_t all = 0;
    for (int number : kMirrorColourEffects)
        all |= Bit(number);
    for (int32_t w = 1; w <= 70; ++w)
        for (uint32_t word : {Bit(16), Bit(17), Bit(18), Bit(19), Bit(20), Bit(21), Bit(22),
                              Bit(15) | Bit(20) | Bit(17), all}) {
            std::vector<uint8_t> pictures[2];
            for (bool fast : {false, true}) {
                SetFast(fast);
                Layer layer(w, 3);
                layer.Apply(word);
                // The padding is left out on purpose of the comparison: the two paths have to
                // agree on the pixels only, and may treat the bytes between rows differently.
                pictures[fast] = layer.Picture();
            }
            ASSERT_EQ(pictures[0], pictures[1]) << "width " << w << " word " << word;
        }
}

// Order matters for this set. Copying the upper half down and then flipping shows the original
// upper half twice, while flipping first would show the lower half. The pass therefore has to run
// effects 1, 4 and 16 in the same order as the direct call with one combined word.
TEST_F(MirrorColourTest, EachPixelEffectRunsThroughTheLayerPassInRegistrationOrder) {
    std::vector<std::unique_ptr<CPixelEffect>> effects;
    // One effect object is built for each number, in the order of the table, and the vector keeps
    // them alive while the layer pass runs.
    for (int number : kMirrorColourEffects)
        effects.push_back(std::make_unique<CPixelEffect>(CEffectSet{number}, "", "", CEffectSet{}));
    SlotPlayerPart part;
    part.visualEffects = CEffectSet{4, 1, 16};
    Layer viaPass(6, 4), direct(6, 4);
    ApplyLayerEffects(part, viaPass.bytes.data(), uint32_t(viaPass.bytes.size()), 6, 4);
    direct.Apply(Bit(1) | Bit(4) | Bit(16));
    EXPECT_EQ(viaPass.Picture(), direct.Picture());
    // Numbers no pixel effect answers leave the layer alone.
    part.visualEffects = CEffectSet{7, 23};
    Layer untouched(6, 4);
    const std::vector<uint8_t> before = untouched.bytes;
    ApplyLayerEffects(part, untouched.bytes.data(), uint32_t(untouched.bytes.size()), 6, 4);
    EXPECT_EQ(untouched.bytes, before);
}

// The layer as a BMP file: a file header before the frame's own header.
void WriteBmp(const std::string& path, Layer& layer) {
    std::vector<uint8_t> frame(kFrameHeaderBytes);
    WriteFrameHeader(frame.data(), layer.w, layer.h);
    // Copies stride times height bytes, with the row padding, because BMP rows are padded in the
    // same way and also stored bottom-up.
    frame.insert(frame.end(), layer.bytes.begin(),
                 layer.bytes.begin() + FrameStride(layer.w) * layer.h);
    const uint32_t size = 14 + uint32_t(frame.size()), offset = 14 + kFrameHeaderBytes;
    // The bytes not named here start as zero, which leaves the two reserved fields between size
    // and offset at 0.
    uint8_t file[14] = {'B', 'M'};
    // Writes both numbers low byte first, as the format demands: the file size at bytes 2 to 5 and
    // the start of the pixels at bytes 10 to 13.
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = uint8_t(size >> (8 * i));
        file[10 + i] = uint8_t(offset >> (8 * i));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file), sizeof file);
    out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
}

TEST_F(MirrorColourTest, TheOperationsMatchTheImageToolsPixelForPixel) {
    // The shell returns a status other than 0 when a tool is absent, and the test then counts as
    // skipped and not as failed.
    if (std::system("convert -version >/dev/null 2>&1") != 0 ||
        std::system("compare -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is needed";
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path dir =
        fs::temp_directory_path() / ("mirror-colour-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Channel values are whole multiples of 1/255: the small offset keeps
    // floor() from falling a step short.
    const struct {
        // The formulas work on channels from 0 to 1, so they scale to 255, round down to a step
        // and scale back. For number 17, a channel of 200 gives floor(6.25) * 32 + 31 = 223. The
        // threshold 127.999 lets 128 pass in spite of rounding and still holds back 127.
        int number;
        const char* operation;
    } cases[] = {
        {4, "-flip"},
        {5, "-flop"},
        {15, "-fx 'floor((r+g+b)*255/3+0.001)/255'"},
        {16, "-negate"},
        {17, "-fx '(floor(u*255/32+0.001)*32+31)/255'"},
        {18, "-fx '(floor(u*255/64+0.001)*64+63)/255'"},
        {19, "-fx 'u*255>=127.999'"},
    };
    for (bool fast : {false, true}) {
        SetFast(fast);
        for (const auto& c : cases) {
            Layer layer(37, 21);
            for (int32_t r = 0; r < layer.h; ++r)
                for (int32_t col = 0; col < layer.w; ++col)
                    layer.Set(col, r,
                              {uint8_t(col * 7 + r), uint8_t(r * 12), uint8_t(255 - col * 5)});
            const std::string in = (dir / "in.bmp").string(), ours = (dir / "ours.bmp").string(),
                              theirs = (dir / "theirs.png").string();
            // The input has to be written before Apply, which overwrites the layer; the same
            // object then supplies our result.
            WriteBmp(in, layer);
            layer.Apply(Bit(c.number));
            WriteBmp(ours, layer);
            ASSERT_EQ(std::system(
                          ("convert " + in + " " + c.operation + " " + theirs + " >/dev/null 2>&1")
                              .c_str()),
                      0)
                << c.operation;
            // The AE metric counts differing pixels, and compare exits with 0 only when the images
            // match. The null: target discards the difference picture.
            EXPECT_EQ(
                std::system(("compare -metric AE " + ours + " " + theirs + " null: >/dev/null 2>&1")
                                .c_str()),
                0)
                << "effect " << c.number << " fast " << fast;
        }
    }
    fs::remove_all(dir);
}

// The box mixes at full opacity against ImageMagick's two-image -fx, where
// u is the picture and v the layer: a key copies the picture, anything else
// the layer; the second blue box blends by the layer's blue share.
TEST_F(MirrorColourTest, TheBoxMixesMatchTheImageToolsPixelForPixel) {
    if (std::system("convert -version >/dev/null 2>&1") != 0 ||
        std::system("compare -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is needed";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("box-mix-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Channels as whole numbers, so no sum falls a hair short of a step.
    const std::string B = "round(v.b*255)", G = "round(v.g*255)", R = "round(v.r*255)";
    // Blue scaled by the first blue box's level, 200. Blue 100 gives floor(78.125) = 78, which
    // keys the pixel if green is at most 78 and red below 78.
    const std::string t1 = "floor(" + B + "*200/256+0.001)";
    // Blue scaled by the second blue box's level, 255, and held at 1 or more.
    const std::string t2 = "max(floor(" + B + "*255/256+0.001),1)";
    // The picture's share in the second blue box, capped at 255; the + 1 keeps the divisor above
    // zero when red and green are both 0. With blue 50 and red plus green 99, the scaled blue is
    // 49 and 750 * 2401 / 25600 gives a share of 70, which leaves 185 for the layer.
    const std::string a2 =
        "min(floor(750*" + t2 + "*" + t2 + "/((" + R + "+" + G + "+1)*256)+1e-7),255)";
    const struct {
        const char* what;
        int effect;
        // Whole numbers are compared against halves, so that rounding noise cannot tip a
        // comparison: with level 100, <=100.5 means at most 100 and <99.5 means below 100.
        std::string fx;
    } cases[] = {
        {"black box", kEffectBlackBox,
         "(" + B + "<=100.5 && " + G + "<=100.5 && " + R + "<99.5) ? u : v"},
        {"white box", kEffectWhiteBox,
         "(" + B + ">=99.5 && " + G + ">=99.5 && " + R + ">100.5) ? u : v"},
        {"blue box 1", kEffectBlueBox1,
         "(" + t1 + ">=" + G + "-0.5 && " + t1 + ">" + R + "+0.5 && " + t1 + ">=69.5) ? u : v"},
        {"blue box 2", kEffectBlueBox2,
         "(" + B + "+" + G + "+" + R + "<0.5) ? u : min(floor((round(u*255)*" + a2 +
             "+round(v*255)*(255-" + a2 + "))/256+1e-7),255)/255"},
    };
    for (bool fast : {false, true}) {
        SetFast(fast);
        for (const auto& c : cases) {
            // Adds the case's name to each failure reported inside this block.
            SCOPED_TRACE(c.what);
            Layer picture(29, 19), layer(29, 19);
            for (int32_t r = 0; r < layer.h; ++r)
                for (int32_t col = 0; col < layer.w; ++col)
                    layer.Set(col, r,
                              {uint8_t(col * 11 + r * 7), uint8_t((col * 5 + r * 13) % 160),
                               uint8_t((col * 17 + r * 3) % 170)});
            // Places one black pixel inside the picture, besides the one the pattern gives at (0,
            // 0), so that the second blue box's rule for black is met away from the corner.
            layer.Set(3, 4, {0, 0, 0});
            SlotPlayerPart part;
            // The -1 selects the whole picture, so the size of 1 x 1 set next merely has to be
            // other than empty.
            part.mixRect[0] = -1;
            part.mixRect[2] = part.mixRect[3] = 1;
            part.effectWords[0] = Bit(c.effect);
            part.blackBoxLevel = part.whiteBoxLevel = 100;
            // These levels are written into the formulas above as 200 and 255, and the box level
            // 100 as the limits around 100. A change on one side needs the same change on the
            // other.
            part.blueBoxLevel = c.effect == kEffectBlueBox1 ? 200 : 255;
            part.layerFade = 255;
            const std::string in = (dir / "picture.bmp").string(),
                              over = (dir / "layer.bmp").string(),
                              ours = (dir / "ours.bmp").string(),
                              theirs = (dir / "theirs.png").string();
            // Both inputs are saved before the mix, because MixLayer writes its result into the
            // picture.
            WriteBmp(in, picture);
            WriteBmp(over, layer);
            MixLayer(part, 2, 2, picture.bytes.data(), layer.bytes.data(),
                     uint32_t(picture.bytes.size()), picture.w, picture.h);
            WriteBmp(ours, picture);
            // The order of the two files matters: the first becomes u, the picture, and the second
            // v, the layer.
            ASSERT_EQ(std::system(("convert " + in + " " + over + " -fx '" + c.fx + "' " + theirs +
                                   " >/dev/null 2>&1")
                                      .c_str()),
                      0)
                << c.fx;
            EXPECT_EQ(
                std::system(("compare -metric AE " + ours + " " + theirs + " null: >/dev/null 2>&1")
                                .c_str()),
                0)
                << "fast " << fast;
        }
    }
    // After a failure the folder stays, with the files of the last case that ran.
    if (!HasFailure())
        fs::remove_all(dir);
}

} // namespace
} // namespace studio
