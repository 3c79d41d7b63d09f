#pragma once

// Test helpers: 24-bit frames (bottom-up rows of blue, green, red, padded to
// 4 bytes) written to and read from binary PPM files, so ImageMagick can
// compute what a picture should become.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pnm {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // bottom-up, stride bytes per row
    int Stride() const { return ((width * 3) + 3) & ~3; }
    uint8_t* Pixel(int x, int memoryRow) { return pixels.data() + memoryRow * Stride() + x * 3; }
};

inline Frame Make(int width, int height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.pixels.assign(std::size_t(f.Stride()) * height, 0);
    return f;
}

// A picture with edges and ramps of every kind, the same on every run.
inline Frame Pattern(int width, int height, uint32_t seed = 7) {
    Frame f = Make(width, height);
    uint32_t x = seed;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            x = x * 1103515245u + 12345u;
            uint8_t* p = f.Pixel(c, r);
            p[0] = uint8_t((c * 255) / std::max(width - 1, 1));
            p[1] = uint8_t(((r / 3 + c / 5) % 2) ? 230 : 20);
            p[2] = uint8_t(x >> 24);
        }
    return f;
}

inline void WritePpm(const Frame& f, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << f.width << ' ' << f.height << "\n255\n";
    for (int r = f.height - 1; r >= 0; --r)
        for (int c = 0; c < f.width; ++c) {
            const uint8_t* p = f.pixels.data() + r * f.Stride() + c * 3;
            const char rgb[3] = {char(p[2]), char(p[1]), char(p[0])};
            out.write(rgb, 3);
        }
}

inline bool ReadPpm(const std::filesystem::path& path, Frame& f) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || max != 255 || w < 1 || h < 1)
        return false;
    f = Make(w, h);
    for (int r = h - 1; r >= 0; --r)
        for (int c = 0; c < w; ++c) {
            char rgb[3];
            in.read(rgb, 3);
            uint8_t* p = f.Pixel(c, r);
            p[0] = uint8_t(rgb[2]);
            p[1] = uint8_t(rgb[1]);
            p[2] = uint8_t(rgb[0]);
        }
    return bool(in);
}

// Runs ImageMagick's convert on the frames (read in order, so the options
// can combine them) and reads its answer; false when the tool failed.
inline bool Convert(const std::vector<const Frame*>& in, const std::string& options,
                    const std::filesystem::path& dir, Frame& out) {
    std::string cmd = "convert";
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto src = dir / ("im_in" + std::to_string(i) + ".ppm");
        WritePpm(*in[i], src);
        cmd += " '" + src.string() + "'";
    }
    const auto dst = dir / "im_out.ppm";
    std::filesystem::remove(dst);
    cmd += " " + options + " -depth 8 'ppm:" + dst.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && ReadPpm(dst, out);
}

inline bool Convert(const Frame& in, const std::string& options, const std::filesystem::path& dir,
                    Frame& out) {
    return Convert(std::vector<const Frame*>{&in}, options, dir, out);
}

// The largest difference of any byte of the pixels (padding left out).
inline int MaxDifference(Frame& a, Frame& b) {
    int worst = 0;
    for (int r = 0; r < a.height; ++r)
        for (int c = 0; c < a.width * 3; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[r * a.Stride() + c]) -
                                             int(b.pixels[r * b.Stride() + c])));
    return worst;
}

} // namespace pnm
