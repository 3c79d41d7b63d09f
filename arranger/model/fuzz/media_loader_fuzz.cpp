// Feeds arbitrary bytes to the media loader. The first byte chooses the
// file's extension (which decides AIFF and the other kinds classified by
// name) and whether the file is also opened in place as a WAVE; the rest is
// the file. Built as a libFuzzer target with clang, and as a replay program
// whose seed corpus sox and ffmpeg make.

#include <vector>

#include "arranger/model/files/media/media_loader.h"
#include "fuzz_harness.h"

namespace {

const char* const kExtensions[] = {".wav", ".aif", ".aiff", ".raw", ".HDP", ".RAP", ".mov", ".mp3"};
constexpr int kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];
constexpr uint8_t kInPlace = 0x80;

// One seed: the selector byte, then the file's bytes.
void WriteSeed(const std::string& dir, const std::string& name, uint8_t selector,
               const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty())
        return;
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(selector));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        std::fprintf(stderr, "seed not made: %s\n", command.c_str());
}

void WriteSeeds(const std::string& dir) {
    const std::string work = (TheHarness().folder / "seeds").string();
    std::filesystem::create_directories(work);
    struct Sox {
        const char* name;
        uint8_t selector;
        const char* options;
    };
    // A short tone in the WAVE and AIFF forms that tools write.
    const Sox sox[] = {
        {"u8.wav", 0 | kInPlace, "-r 8000 -b 8 -e unsigned -c 1"},
        {"s16-stereo.wav", 0 | kInPlace, "-r 44100 -b 16 -c 2"},
        {"s24.wav", 0, "-r 48000 -b 24 -c 1"},
        {"f32.wav", 0, "-r 22050 -e float -b 32 -c 1"},
        {"six.wav", 0, "-r 96000 -b 16 -c 6"},
        {"s16.aif", 1, "-r 22050 -b 16 -c 1"},
        {"s8-stereo.aiff", 2, "-r 11025 -b 8 -c 2"},
    };
    for (const Sox& s : sox) {
        const std::string file = work + "/" + s.name;
        Run("sox -n " + std::string(s.options) + " '" + file + "' synth 0.02 sine 440");
        WriteSeed(dir, std::string("sox-") + s.name, s.selector, file);
    }
    struct Ffmpeg {
        const char* name;
        uint8_t selector;
        const char* options;
    };
    const Ffmpeg ffmpeg[] = {
        {"s16-ext.wav", 0 | kInPlace, "-ac 2 -c:a pcm_s16le -rf64 auto"},
        {"s16-list.wav", 0, "-ac 1 -c:a pcm_s16le -metadata title=Seed"},
        {"s16-aifc.aif", 1, "-ac 1 -c:a pcm_s16le -f aiff"},
    };
    for (const Ffmpeg& f : ffmpeg) {
        const std::string file = work + "/" + f.name;
        Run("ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.02:sample_rate=16000 " +
            std::string(f.options) + " '" + file + "'");
        WriteSeed(dir, std::string("ffmpeg-") + f.name, f.selector, file);
    }
    // Hostile forms: a sound chunk past the end of an AIFF, a WAVE rate of 0,
    // a data chunk of half a frame and one that claims more than is there.
    const std::string aiff = work + "/s16.aif";
    {
        std::ifstream in(aiff, std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        for (size_t i = 12; i + 16 <= b.size(); ++i)
            if (std::memcmp(&b[i], "SSND", 4) == 0) {
                b[i + 8] = 0x7F; // the offset field
                break;
            }
        const std::string file = work + "/far.aif";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        WriteSeed(dir, "far.aif", 1, file);
    }
    const std::string wave = work + "/s16-stereo.wav";
    std::ifstream in(wave, std::ios::binary);
    std::vector<uint8_t> w{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (w.size() > 48) {
        struct Variant {
            const char* name;
            size_t at;
            uint32_t value;
        };
        for (const Variant& v :
             {Variant{"rate0.wav", 24, 0}, Variant{"rate-big.wav", 24, 0xFFFFFFFF},
              Variant{"odd.wav", 40, 1001}, Variant{"long.wav", 40, 0x7FFFFFF0}}) {
            std::vector<uint8_t> b = w;
            for (int i = 0; i < 4; ++i)
                b[v.at + i] = static_cast<uint8_t>(v.value >> (8 * i));
            const std::string file = work + "/" + v.name;
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::streamsize>(b.size()));
            WriteSeed(dir, v.name, kInPlace, file);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    FuzzHarness& h = TheHarness();
    const uint8_t selector = data[0];
    const std::string path =
        h.WriteInput(std::string("input") + kExtensions[(selector & 0x7F) % kExtensionCount],
                     data + 1, size - 1);
    LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    h.CloseAll();
    if (selector & kInPlace) {
        OpenMediaFile(path.c_str(), nullptr, 0x20, 0);
        h.CloseAll();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}

#ifdef BRIVIO_FUZZ_REPLAY
int main(int argc, char** argv) {
    return ReplayMain(argc, argv, WriteSeeds);
}
#endif
