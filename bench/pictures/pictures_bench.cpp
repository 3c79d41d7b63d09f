// Importing a 2,000 x 1,500 picture as TIFF (LZW, predictor 2), as a
// 256-colour GIF and as JPEG, beside the libraries' own decoders into
// memory. Each anchor's pixels are checked against our import first.

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <tiffio.h>

#include <jpeglib.h>

#include "arranger/model/testing/recording_services.h"
#include "arranger/video/pictures/picture_import.h"

namespace {

namespace fs = std::filesystem;

// Three import benchmarks each stand beside one of a library's decoder, all working on one set of
// generated files that Inputs makes on its first call. An import benchmark first decodes its file
// with the library, compares that with the result of Import through Ours and CheckPixels, and only
// then times Import. A failed open, conversion or decode aborts the process, whereas differing
// pixels mark the benchmark as skipped, so its loop makes no passes. Both sides of a pair read
// their file again in each pass, so file access counts for both.
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

// The process id in the folder name keeps concurrent runs apart. The destructor removes the folder
// at normal exit; an abort leaves it behind.
struct Files {
    fs::path dir;
    std::string tiff, gif, jpeg;
    Files() {
        dir = fs::temp_directory_path() / ("brivio-pictures-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        tiff = (dir / "p.tif").string();
        gif = (dir / "p.gif").string();
        jpeg = (dir / "p.jpg").string();
        // The uncompressed TIFF is the common source of all three inputs, so it has to come first,
        // and && lets a failure of any step reach the exit status. The size here must equal kWidth
        // and kHeight, which the pixel lookups use for their offsets.
        const std::string cmd =
            "cd '" + dir.string() +
            "' && convert -size 2000x1500 -seed 9 plasma:fractal -depth 8 " +
            "-type TrueColor -compress none TIFF:plain.tif && tiffcp -c lzw:2 plain.tif p.tif && " +
            "convert plain.tif -colors 256 GIF:p.gif && convert plain.tif -quality 90 p.jpg";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    }
    ~Files() { fs::remove_all(dir); }
};

const Files& Inputs() {
    static Files files;
    return files;
}

// The services object is made on the first call and lives until exit, so the checked import before
// the loop pays for it.
std::vector<uint8_t> Import(const std::string& path) {
    static RecordingServices services;
    std::vector<uint8_t> block;
    platform::MmioFile* file = platform::MmioOpen(path.c_str(), platform::kMmioRead);
    if (file == nullptr || ImportPicture(file, path.c_str(), block) != 1)
        std::abort();
    platform::MmioClose(file);
    return block;
}

// Our pixel (x, y from the top) as 0xRRGGBB.
uint32_t Ours(const std::vector<uint8_t>& block, int x, int y) {
    // Rows are padded to a multiple of four bytes: 2000 pixels give 6000 with no padding, while
    // 2001 would give 6003, rounded up to 6004.
    const int stride = (kWidth * 3 + 3) & ~3;
    // The pixels follow 40 header bytes with the bottom row first, blue before red. The top row, y
    // = 0, is therefore stored row 1499 and starts at 40 + 1499 * 6000 = 8994040.
    const uint8_t* p = block.data() + 40 + size_t(kHeight - 1 - y) * stride + 3 * size_t(x);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::vector<uint32_t> TiffAnchor(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(size_t(kWidth) * kHeight);
    // The top-left orientation makes row 0 the top one, matching the y that Ours takes.
    if (t == nullptr ||
        !TIFFReadRGBAImageOriented(t, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0))
        std::abort();
    TIFFClose(t);
    return raster;
}

// The caller owns the result and must close it with DGifCloseFile, which also frees the decoded
// images.
GifFileType* GifAnchor(const std::string& path) {
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    if (g == nullptr || DGifSlurp(g) != GIF_OK)
        std::abort();
    return g;
}

// A bare decode as the library's command-line decoder makes it: full
// colour, the integer DCT, red first.
using JpegAnchor = std::vector<uint8_t>;

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

JpegAnchor DecodeJpeg(const std::vector<uint8_t>& data) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    // The library's default handler ends the process through exit; a handler put here must not
    // return either.
    error.mgr.error_exit = [](j_common_ptr) { std::abort(); };
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets the default output colour space, so this choice has to come after it
    // and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 3;
    JpegAnchor out(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which moves the row pointer on and ends
        // the loop.
        JSAMPROW row = out.data() + size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> data;
    if (f == nullptr)
        std::abort();
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

template <typename Anchor>
void CheckPixels(benchmark::State& state, const std::vector<uint8_t>& ours, Anchor anchor) {
    // The comparison is exact, without tolerance, and stops at the first difference.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (Ours(ours, x, y) != anchor(x, y)) {
                state.SkipWithError("pixels differ from the library's decode");
                return;
            }
}

void BM_ImportTiff(benchmark::State& state) {
    const std::string& path = Inputs().tiff;
    const std::vector<uint32_t> anchor = TiffAnchor(path);
    CheckPixels(state, Import(path), [&](int x, int y) {
        const uint32_t v = anchor[size_t(y) * kWidth + x];
        return uint32_t(TIFFGetR(v)) << 16 | uint32_t(TIFFGetG(v)) << 8 | TIFFGetB(v);
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(Import(path));
}

void BM_TiffReadRGBAImage(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(TiffAnchor(Inputs().tiff));
}

void BM_ImportGif(benchmark::State& state) {
    const std::string& path = Inputs().gif;
    GifFileType* g = GifAnchor(path);
    const SavedImage& image = g->SavedImages[0];
    // An image's own colour map takes precedence over the file's global one.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
    CheckPixels(state, Import(path), [&](int x, int y) {
        const GifColorType c = map->Colors[image.RasterBits[size_t(y) * kWidth + x]];
        return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    });
    int error = 0;
    // The image and map point into g, so it is closed only after the check.
    DGifCloseFile(g, &error);
    for (auto _ : state)
        benchmark::DoNotOptimize(Import(path));
}

void BM_GifSlurp(benchmark::State& state) {
    for (auto _ : state) {
        GifFileType* g = GifAnchor(Inputs().gif);
        benchmark::DoNotOptimize(g->SavedImages[0].RasterBits);
        int error = 0;
        DGifCloseFile(g, &error);
    }
}

void BM_ImportJpeg(benchmark::State& state) {
    const std::string& path = Inputs().jpeg;
    const JpegAnchor anchor = DecodeJpeg(ReadFile(path));
    CheckPixels(state, Import(path), [&](int x, int y) {
        // The anchor's rows have no padding and run from the top, so row 1 starts at byte 6000.
        const uint8_t* c = anchor.data() + 3 * (size_t(y) * kWidth + x);
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(Import(path));
}

void BM_JpegBareDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeJpeg(ReadFile(Inputs().jpeg)));
}

BENCHMARK(BM_ImportTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffReadRGBAImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifSlurp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareDecode)->Unit(benchmark::kMillisecond);

} // namespace
