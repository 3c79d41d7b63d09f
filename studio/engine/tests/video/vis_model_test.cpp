// The visualisation's audio analysis (studio_vis) against the numpy model
// in vis_model.py, on rings that tell signed from unsigned samples and a
// saturated band from a wrapped one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Rows = std::map<std::string, std::vector<int>>;

// Each line is split at its first colon, so "left bands: 3 0" gives the row "left bands" with 3
// and 0, and names may hold spaces. Lines without a colon are skipped. Reading stops at the first
// thing that is not an integer, and a repeated name adds to the same row.
Rows Parse(const std::string& text) {
    Rows rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream values(line.substr(colon + 1));
        std::vector<int>& row = rows[line.substr(0, colon)];
        for (int v; values >> v;)
            row.push_back(v);
    }
    return rows;
}

// Runs the command in a shell and returns its standard output. A non-zero exit fails the test
// without stopping it. If no process can be started the text is empty, and the row count checks
// fail later.
std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    // Reads to the end before pclose, so the child is not cut off in the middle of its output.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

class VisModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("vis_model_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(VisModelTest, TheAnalysisMatchesTheModelWithinOneLevel) {
    // A fixed seed repeats the same noise on each run with the same library.
    std::mt19937 rng(65);
    struct Case {
        const char* name;
        int16_t (*left)(int, std::mt19937&);
        int16_t (*right)(int, std::mt19937&);
    } cases[] = {
        {"sines",
         [](int i, std::mt19937&) {
             return static_cast<int16_t>(
                 std::lround(12000 * std::sin(2 * M_PI * 1000 * i / 44100)));
         },
         [](int i, std::mt19937&) {
             return static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 5000 * i / 44100)));
         }},
        {"noise",
         [](int, std::mt19937& r) {
             return static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(r));
         },
         [](int, std::mt19937& r) {
             return static_cast<int16_t>(std::uniform_int_distribution<int>(-8000, 8000)(r));
         }},
        {"loud square",
         [](int i, std::mt19937&) { return static_cast<int16_t>((i / 64) % 2 ? -32768 : 32767); },
         [](int i, std::mt19937&) { return static_cast<int16_t>((i / 16) % 2 ? -32768 : 32767); }},
        {"ramp through -1", [](int i, std::mt19937&) { return static_cast<int16_t>(i - 300); },
         [](int i, std::mt19937&) { return static_cast<int16_t>(-1 - 4096 * (i % 8)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path ring = dir / "ring.raw";
        {
            std::ofstream out(ring, std::ios::binary);
            // Writes 512 stereo frames, 2048 bytes. The braces evaluate left before right, so the
            // two noise channels draw from the generator in a fixed order. The block around the
            // stream closes the file before the programs read it.
            for (int i = 0; i < 512; ++i)
                for (int16_t v : {c.left(i, rng), c.right(i, rng)}) {
                    // Going through unsigned makes the shift deliver the plain high byte: -1
                    // becomes 0xFFFF and is written as FF FF, low byte first.
                    const uint16_t u = static_cast<uint16_t>(v);
                    out.put(static_cast<char>(u & 0xFF));
                    out.put(static_cast<char>(u >> 8));
                }
        }
        const Rows got = Parse(Output("'" BRIVIO_BINARY_DIR "/tests/studio_vis' '" + ring.string() +
                                      "' '" + (dir / "out.bmp").string() + "'"));
        const Rows want = Parse(Output("/usr/bin/python3 '" BRIVIO_SOURCE_DIR
                                       "/studio/engine/tests/video/vis_model.py' '" +
                                       ring.string() + "'"));
        // The row counts come first because at() throws on a missing row.
        ASSERT_EQ(got.size(), 4u);
        ASSERT_EQ(want.size(), 4u);
        // The wave bytes must agree exactly, while the bands may differ by one level.
        for (const char* row : {"left wave", "right wave"})
            EXPECT_EQ(got.at(row), want.at(row)) << row;
        for (const char* row : {"left bands", "right bands"}) {
            ASSERT_EQ(got.at(row).size(), 8u);
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(got.at(row)[k], want.at(row)[k], 1) << row << " " << k;
        }
        // A bitmap has a 14-byte file header, a 40-byte info header and here 240 rows of 320 x 3 =
        // 960 bytes, 230454 bytes in all.
        EXPECT_EQ(fs::file_size(dir / "out.bmp"), 14u + 40u + 960u * 240u);
        std::printf("%s: left bands", c.name);
        for (int v : got.at("left bands"))
            std::printf(" %d", v);
        std::printf(", right bands");
        for (int v : got.at("right bands"))
            std::printf(" %d", v);
        std::printf("\n");
    }
}

} // namespace
