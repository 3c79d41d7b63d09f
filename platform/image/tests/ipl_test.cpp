/*
 * Checks the image filters, the remapping and the DIB wrapper of the Ipl layer. The larger test
 * turns a generated frame into an IplImage, runs an operation on it and compares the pixels with
 * what ImageMagick makes of the same frame through temporary PPM files. The smaller tests use
 * images of a few pixels whose results can be worked out by hand, which pins down borders,
 * rounding and saturation exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/core/testing/test_name.h"
#include "platform/image/ipl.h"
#include "platform/image/tests/pnm.h"

namespace {

// Frees header and pixels together, so it suits images that own their pixels; the DIB test
// releases its image by hand instead.
struct Deleter {
    void operator()(IplImage* i) const { iplDeallocate(i, IPL_IMAGE_ALL); }
};
using ImagePtr = std::unique_ptr<IplImage, Deleter>;

// A single copy works only while both sides hold bottom-up rows padded to 4 bytes: 37 pixels are
// 111 bytes, stored as 112.
ImagePtr FromFrame(const pnm::Frame& f) {
    ImagePtr image(iplCreateImage(3, IPL_DEPTH_8U, IPL_ORIGIN_BL, f.width, f.height));
    std::memcpy(image->imageData, f.pixels.data(), f.pixels.size());
    return image;
}

pnm::Frame ToFrame(const IplImage& image) {
    pnm::Frame f = pnm::Make(image.width, image.height);
    std::memcpy(f.pixels.data(), image.imageData, f.pixels.size());
    return f;
}

class IplImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time from overwriting each other's im_in0.ppm and
        // im_out.ppm.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("ipl_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Each operation against ImageMagick's morphology with edge virtual pixels.
// The blur spans x - 5 .. x + 4 and memory rows y - 5 .. y + 4, which is
// rows - 4 .. + 5 counted from the top; ImageMagick turns a convolution
// kernel half round, so its origin is given as (4, 5).
TEST_F(IplImageMagick, FiltersAgreeWithinOneLevel) {
    struct Case {
        const char* name;
        const char* options;
        void (*run)(IplImage* src, IplImage* dst);
    };
    // Erode, dilate and blur work in place on the first image, while the Laplacians read the first
    // and write the second.
    const Case cases[] = {
        {"erode", "-morphology Erode:12 Square:1",
         [](IplImage* s, IplImage*) { iplErode(s, s, 12); }},
        {"dilate", "-morphology Dilate:12 Square:1",
         [](IplImage* s, IplImage*) { iplDilate(s, s, 12); }},
        {"blur", "-define convolve:scale=! -morphology Convolve Rectangle:10x10+4+5",
         [](IplImage* s, IplImage*) { iplBlur(s, s, 10, 10, 5, 5); }},
        {"laplacian3", "-morphology Convolve '3x3:-1,-1,-1 -1,8,-1 -1,-1,-1'",
         [](IplImage* s, IplImage* d) { iplFixedFilter(s, d, IPL_LAPLACIAN_3x3); }},
        {"laplacian5",
         "-morphology Convolve '5x5:-1,-3,-4,-3,-1 -3,0,6,0,-3 -4,6,20,6,-4 -3,0,6,0,-3 "
         "-1,-3,-4,-3,-1'",
         [](IplImage* s, IplImage* d) { iplFixedFilter(s, d, IPL_LAPLACIAN_5x5); }},
    };
    // Twelve passes of a 3 x 3 square reach 12 rows, and no row of 23 lies more than 11 from an
    // edge, so every eroded or dilated pixel depends on the border handling.
    const pnm::Frame input = pnm::Pattern(37, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr src = FromFrame(input);
        ImagePtr dst = FromFrame(input);
        c.run(src.get(), dst.get());
        pnm::Frame ours = ToFrame(std::strncmp(c.name, "lap", 3) == 0 ? *dst : *src);
        pnm::Frame expected;
        // Stops the test when convert fails, because MaxDifference would index the empty expected
        // frame.
        ASSERT_TRUE(
            pnm::Convert(input, std::string("-virtual-pixel edge ") + c.options, dir_, expected));
        EXPECT_LE(pnm::MaxDifference(ours, expected), 1);
    }
}

TEST(Ipl, BorderReplicationAndSaturation) {
    // One bright pixel in a corner: the Laplacian saturates to 255 there and
    // to 0 beside it; erosion removes it, dilation spreads it one pixel.
    ImagePtr img(iplCreateImage(1, IPL_DEPTH_8U, IPL_ORIGIN_BL, 4, 3));
    img->Row(0)[0] = 200;
    ImagePtr out(iplCreateImage(1, IPL_DEPTH_8U, IPL_ORIGIN_BL, 4, 3));
    iplFixedFilter(img.get(), out.get(), IPL_LAPLACIAN_3x3);
    // With the edge repeated, the corner and its three outside copies all read 200: 8 * 200 - 3 *
    // 200 = 1000, cut to 255.
    EXPECT_EQ(out->Row(0)[0], 255);
    // Here the bright pixel and its copy outside the row count -1 each, so -400 is cut to 0.
    EXPECT_EQ(out->Row(0)[1], 0);
    EXPECT_EQ(out->Row(1)[1], 0);
    // The dilation gets a copy because the erosion below must start from the single bright pixel
    // again.
    ImagePtr d(iplCloneImage(img.get()));
    iplDilate(d.get(), d.get(), 1);
    EXPECT_EQ(d->Row(1)[1], 200);
    EXPECT_EQ(d->Row(0)[2], 0);
    iplErode(img.get(), img.get(), 1);
    EXPECT_EQ(img->Row(0)[0], 0);
}

TEST(Ipl, BlurRoundsToNearest) {
    // 2 x 1 kernel over 0 and 1: 0.5 rounds up, over an edge column stays.
    ImagePtr img(iplCreateImage(1, IPL_DEPTH_8U, IPL_ORIGIN_BL, 3, 1));
    img->Row(0)[0] = 0;
    img->Row(0)[1] = 1;
    img->Row(0)[2] = 4;
    iplBlur(img.get(), img.get(), 2, 1, 0, 0);
    EXPECT_EQ(img->Row(0)[0], 1);
    // (1 + 4) / 2 = 2.5 must give 3; rounding halves to even would give 2.
    EXPECT_EQ(img->Row(0)[1], 3);
    EXPECT_EQ(img->Row(0)[2], 4);
}

TEST(Ipl, RemapReadsMemoryRowsAndSkipsOutsidePoints) {
    ImagePtr src(iplCreateImage(1, IPL_DEPTH_8U, IPL_ORIGIN_BL, 2, 2));
    src->Row(0)[0] = 10;
    src->Row(0)[1] = 20;
    src->Row(1)[0] = 30;
    src->Row(1)[1] = 40;
    ImagePtr mx(iplCreateImage(1, IPL_DEPTH_32F, IPL_ORIGIN_TL, 2, 2));
    ImagePtr my(iplCreateImage(1, IPL_DEPTH_32F, IPL_ORIGIN_TL, 2, 2));
    // (0,0) from the middle, (1,0) from row 1, (0,1) from outside, (1,1)
    // from just past the edge.
    mx->FloatRow(0)[0] = 0.5f;
    my->FloatRow(0)[0] = 0.5f;
    mx->FloatRow(0)[1] = 1.0f;
    my->FloatRow(0)[1] = 1.0f;
    mx->FloatRow(1)[0] = -1.0f;
    my->FloatRow(1)[0] = 0.0f;
    mx->FloatRow(1)[1] = 1.0f;
    my->FloatRow(1)[1] = 1.01f;
    ImagePtr dst(iplCreateImage(1, IPL_DEPTH_8U, IPL_ORIGIN_BL, 2, 2));
    iplSet(dst.get(), 7);
    iplRemap(src.get(), mx.get(), my.get(), dst.get(), IPL_INTER_LINEAR);
    // (10 + 20 + 30 + 40) / 4 = 25, the even mix of all four pixels.
    EXPECT_EQ(dst->Row(0)[0], 25);
    EXPECT_EQ(dst->Row(0)[1], 40);
    // The 7 from iplSet shows that a point outside the source leaves the destination pixel
    // untouched.
    EXPECT_EQ(dst->Row(1)[0], 7);
    EXPECT_EQ(dst->Row(1)[1], 7);
}

TEST(Ipl, TranslatedDibSharesPixels) {
    // A 40-byte header and two rows of 8 bytes: 2 pixels take 6 bytes, padded to 8.
    std::vector<uint8_t> dib(40 + 8 * 2, 0);
    const int32_t w = 2, h = 2;
    const uint32_t size = 40;
    const uint16_t bits = 24;
    std::memcpy(dib.data(), &size, 4);
    std::memcpy(dib.data() + 4, &w, 4);
    std::memcpy(dib.data() + 8, &h, 4);
    std::memcpy(dib.data() + 14, &bits, 2);
    IplImage* image = iplTranslateDIB(dib.data());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->widthStep, 8);
    iplSet(image, 9);
    // Only the header goes, since the pixels belong to the vector, which is read next.
    iplDeallocate(image, IPL_IMAGE_HEADER);
    EXPECT_EQ(dib[40], 9);
    // The last byte is row padding, so the fill has to cover whole rows and not just the pixels.
    EXPECT_EQ(dib.back(), 9);
    const uint16_t eight = 8;
    std::memcpy(dib.data() + 14, &eight, 2);
    EXPECT_EQ(iplTranslateDIB(dib.data()), nullptr);
}

} // namespace
