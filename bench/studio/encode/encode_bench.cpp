// studio_encode_bench PCM OUTDIR [NAME...]
//
// Encodes a raw 44.1 kHz stereo 16-bit PCM held in memory, as the bank
// renders it, through the back-ends: "blade" (MP3 by chunks, 128 kbit/s),
// "block" (MP3 by blocks, 128 kbit/s), "mp2" (Layer II index 9) and "wma"
// (row 42), into OUTDIR/NAME.mp3, .mpg or .wma. Prints "NAME seconds" for
// each; exit 1 when one failed.

#include "studio/cd/encode/encode_backends.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace studio;
    if (argc < 3) {
        std::fprintf(stderr, "usage: studio_encode_bench PCM OUTDIR [blade|block|mp2|wma]...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i)
        names.emplace_back(argv[i]);
    if (names.empty())
        names = {"blade", "block", "mp2", "wma"};
    int result = 0;
    for (const std::string& name : names) {
        MemoryRenderSource source(pcm, 44100, 2);
        const std::string out = std::string(argv[2]) + "/" + name;
        gRenderCancelled = 0;
        const auto start = std::chrono::steady_clock::now();
        EncodeStatus status = EncodeStatus::Failed;
        if (name == "blade")
            status = EncodeBladeMp3(out + ".mp3", 128, source);
        else if (name == "block")
            status = EncodeMp3(out + ".mp3", 128, source);
        else if (name == "mp2")
            status = EncodeMp2(out + ".mpg", 9, source);
        else if (name == "wma")
            status = EncodeWma(out + ".wma", 42, source);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != EncodeStatus::Done) {
            std::fprintf(stderr, "%s failed\n", name.c_str());
            result = 1;
            continue;
        }
        std::printf("%s %.4f\n", name.c_str(), took.count());
    }
    return result;
}
