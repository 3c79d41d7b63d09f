/*
 * Makes short WAVE and AIFF files with sox and ffmpeg, loads each one with LoadMediaFile and
 * compares the project's rate, track count and length with what soxi says of the same file. Sox
 * and Ffmpeg build command lines with %s in place of the file name, the test fills in the path and
 * runs them, and Apply may then alter the bytes. Soxi has to look at the file after that change,
 * because its numbers are the expected values. A format the table marks as not loadable must give
 * a null project and exactly one message box.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// Collects the standard output of a command and strips newlines and spaces from its end. If popen
// fails the result is an empty string.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Error text is dropped and atol turns empty output into 0, so a file soxi cannot read shows up as
// a mismatch with the loaded project.
long Soxi(const char* what, const std::string& file) {
    return std::atol(Output("soxi " + std::string(what) + " '" + file + "' 2>/dev/null").c_str());
}

std::string Sox(const std::string& options) {
    return "sox -n " + options + " synth 0.05 sine 440";
}

// The sine source already runs at the wanted rate, so the output needs no rate conversion. The -y
// overwrites an existing file instead of asking.
std::string Ffmpeg(int rate, int channels, const std::string& options) {
    return "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.05:sample_rate=" +
           std::to_string(rate) + " -ac " + std::to_string(channels) + " " + options;
}

// Changes a made file: a data chunk of half a frame more, the end cut off,
// or a chunk after the data.
enum class Change { None, HalfFrame, Cut, ChunkAfter };

class MediaVariants : public ProjectFileTest {
protected:
    static void Apply(Change change, const std::string& path) {
        if (change == Change::None)
            return;
        // The whole file is edited in memory and written back at the end, after the sizes in it
        // have been adjusted.
        std::vector<uint8_t> b = ReadBytes(path);
        size_t data = 0;
        // The search starts behind the 12 bytes of RIFF, size and WAVE and goes byte by byte. The
        // bound of 8 keeps the size field after the id readable.
        for (size_t i = 12; i + 8 <= b.size(); ++i)
            if (std::memcmp(&b[i], "data", 4) == 0) {
                data = i;
                break;
            }
        // Zero can stand for "not found" because a hit is at 12 or later. A failed assertion
        // leaves Apply without writing the file.
        ASSERT_NE(data, 0u);
        const uint32_t size = LoadU32(b.data(), data + 4);
        if (change == Change::HalfFrame) {
            // Whatever follows the samples is dropped, so the extra byte directly continues the
            // data.
            b.resize(data + 8 + size);
            b.push_back(0x33); // half a 16-bit frame, then the pad byte
            b.push_back(0);
            // The size counts the half frame but not the pad byte: 2206 bytes of samples become
            // 2207, and the pad makes the chunk end on an even offset.
            StoreU32(b.data(), data + 4, size + 1);
        } else if (change == Change::Cut) {
            // The row that uses this has 16-bit stereo frames of 4 bytes, so taking 3 away leaves
            // one byte of the last frame. The size in the data chunk stays as it was and now
            // promises more than the file holds.
            b.resize(b.size() - 3);
        } else if (change == Change::ChunkAfter) {
            // An odd data size keeps its pad byte, since the next chunk has to start on an even
            // offset.
            b.resize(data + 8 + size + (size & 1));
            const uint8_t junk[] = {'j', 'u', 'n', 'k', 6, 0, 0, 0, 1, 2, 3, 4, 5, 6};
            b.insert(b.end(), junk, junk + sizeof junk);
        }
        // The RIFF size leaves out its own id and size field, 8 bytes. It is set for every change,
        // so after a cut only the data chunk disagrees with the file length.
        StoreU32(b.data(), 4, static_cast<uint32_t>(b.size() - 8));
        WriteBytes(path, b);
    }
};

TEST_F(MediaVariants, WaveAndAiffFilesOfSoxAndFfmpegLoadAsSoxiSaysOrAreRefusedOnce) {
    if (std::system("command -v sox >/dev/null && command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "sox and ffmpeg are needed";
    struct Variant {
        const char* name;
        std::string command; // makes the file named by %s
        bool loads;
        Change change = Change::None;
    };
    // The rows that load have 8 or 16 bits and one or two channels. 24 or 32 bits, float samples
    // and six channels are the refused ones.
    const Variant variants[] = {
        {"u8-mono-8k.wav", Sox("-r 8000 -b 8 -e unsigned -c 1 %s"), true},
        {"s16-mono-11k.wav", Sox("-r 11025 -b 16 -c 1 %s"), true},
        {"s16-stereo-44k.wav", Sox("-r 44100 -b 16 -c 2 %s"), true},
        {"s16-stereo-96k.wav", Sox("-r 96000 -b 16 -c 2 %s"), true},
        {"s24-mono-48k.wav", Sox("-r 48000 -b 24 -c 1 %s"), false},
        {"s32-mono-48k.wav", Sox("-r 48000 -b 32 -c 1 %s"), false},
        {"f32-mono-44k.wav", Sox("-r 44100 -e float -b 32 -c 1 %s"), false},
        {"s16-six-48k.wav", Sox("-r 48000 -b 16 -c 6 %s"), false},
        {"ff-s16-stereo-22k.wav", Ffmpeg(22050, 2, "-c:a pcm_s16le %s"), true},
        {"ff-u8-mono-16k.wav", Ffmpeg(16000, 1, "-c:a pcm_u8 %s"), true},
        {"ff-s24-stereo-32k.wav", Ffmpeg(32000, 2, "-c:a pcm_s24le %s"), false},
        {"ff-f32-mono-8k.wav", Ffmpeg(8000, 1, "-c:a pcm_f32le %s"), false},
        {"ff-s16-six-48k.wav", Ffmpeg(48000, 6, "-c:a pcm_s16le %s"), false},
        {"ff-s16-info-44k.wav", Ffmpeg(44100, 1, "-c:a pcm_s16le -metadata title=Take %s"), true},
        {"s16-mono-22k.aif", Sox("-r 22050 -b 16 -c 1 %s"), true},
        {"s8-stereo-11k.aiff", Sox("-r 11025 -b 8 -c 2 %s"), true},
        {"s24-mono-48k.aif", Sox("-r 48000 -b 24 -c 1 %s"), false},
        {"aifc-none-16k.aif", Sox("-r 16000 -b 16 -c 2 -t aifc %s"), true},
        {"ff-aifc-sowt-96k.aif", Ffmpeg(96000, 1, "-c:a pcm_s16le -f aiff %s"), true},
        {"u8-odd-8k.wav", "sox -n -r 8000 -b 8 -e unsigned -c 1 %s synth 0.0125 sine 440", true},
        {"s16-half-frame.wav", Sox("-r 22050 -b 16 -c 1 %s"), true, Change::HalfFrame},
        {"s16-cut.wav", Sox("-r 22050 -b 16 -c 2 %s"), true, Change::Cut},
        {"s16-chunk-after.wav", Sox("-r 16000 -b 16 -c 1 %s"), true, Change::ChunkAfter},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string path = Path(v.name);
        std::string command = v.command;
        // Each command must contain %s, as replace throws when find returns npos. Quoting the path
        // keeps spaces in it from splitting the argument.
        command.replace(command.find("%s"), 2, "'" + path + "'");
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
        Apply(v.change, path);
        const long rate = Soxi("-r", path);
        const long channels = Soxi("-c", path);
        long frames = Soxi("-s", path);
        // The end cut off in the middle of a frame: that frame is not there.
        if (v.change == Change::Cut)
            frames -= 1;
        // Drops the boxes of the previous variant, so the counts below belong to this load alone.
        services.Clear();
        ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
        const std::vector<std::string> boxes = services.Texts("MessageBox");
        if (!v.loads) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
            continue;
        }
        // This has to stop the test, because the next lines read through p.
        ASSERT_NE(p, nullptr) << ::testing::PrintToString(boxes);
        EXPECT_EQ(p->pi_Rate, rate);
        EXPECT_EQ(p->pi_TrackCount, channels);
        EXPECT_EQ(p->pi_Size, frames);
        // Only a file cut short is told about.
        EXPECT_EQ(boxes.size(), v.change == Change::Cut ? 1u : 0u)
            << ::testing::PrintToString(boxes);
        DeleteProjekt(p);
    }
}

} // namespace
