#include "platform/audio/audio_system.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_out.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace platform;
using audiotest::CountingBuffer;

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) {
            out += line;
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

std::filesystem::path TempWave(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("h3_") + name + "_" + std::to_string(getpid()) + ".wav");
}

TEST(FileDevice, TheWaveFileHoldsExactlyTheBytesQueued) {
    const auto path = TempWave("file_device");
    ManualClock clock;
    std::vector<uint8_t> queued;
    {
        FileAudioBackend backend(path.string(), clock, false);
        audiotest::Notices notices;
        WaveOut out(backend);
        ASSERT_EQ(out.open(0, MakePcmFormat(8000, 2, 16), &notices.queue), kAudioOk);
        std::deque<CountingBuffer> buffers;
        int16_t next = -3000;
        for (size_t values : {1600u, 2400u, 802u}) { // the last is 401 frames
            auto& b = buffers.emplace_back(values, next);
            next = static_cast<int16_t>(next + values);
            out.prepare(&b.header);
            ASSERT_EQ(out.write(&b.header), kAudioOk);
            queued.insert(queued.end(), b.header.data, b.header.data + b.header.bufferLength);
        }
        // Gaps of silence between buffers are not written: a pause here.
        clock.advance(150);
        backend.service();
        out.pause();
        clock.advance(500);
        backend.service();
        ASSERT_EQ(out.restart(), kAudioOk);
        for (int i = 0; i < 100 && notices.buffers.size() < 3; ++i) {
            clock.advance(100);
            backend.service();
            notices.pump();
        }
        ASSERT_EQ(notices.buffers.size(), 3u);
        ASSERT_EQ(out.close(), kAudioOk);
    }
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(file.size(), 44 + queued.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), queued);

    if (RunCommand("command -v soxi").empty()) {
        GTEST_SKIP() << "soxi is not installed; the header was checked by size only";
    }
    const std::string q = "'" + path.string() + "'";
    EXPECT_EQ(RunCommand("soxi -r " + q), "8000");
    EXPECT_EQ(RunCommand("soxi -c " + q), "2");
    EXPECT_EQ(RunCommand("soxi -s " + q), std::to_string(queued.size() / 4));
    std::filesystem::remove(path);
}

// The data size the header of a WAVE file states, and the file's size.
std::pair<uint32_t, uintmax_t> HeaderDataSize(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    uint8_t h[44] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return {h[40] | h[41] << 8 | h[42] << 16 | uint32_t{h[43]} << 24,
            std::filesystem::file_size(path)};
}

// A program that releases the device and takes it again, as the studio does
// in the background, keeps one recording; its header says what it holds
// while the program runs, so a killed program leaves a readable file.
// One play of `values` 16-bit values through the backend; `during` looks at
// the file once a second of it has played.
void PlayOnce(FileAudioBackend& backend, ManualClock& clock, const WaveFormat& f, size_t values,
              const std::function<void()>& during) {
    audiotest::Notices notices;
    WaveOut out(backend);
    ASSERT_EQ(out.open(0, f, &notices.queue), kAudioOk);
    CountingBuffer b(values, 0);
    out.prepare(&b.header);
    ASSERT_EQ(out.write(&b.header), kAudioOk);
    for (int ms = 0; ms < 20000 && notices.buffers.empty(); ms += 100) {
        clock.advance(100);
        backend.service();
        notices.pump();
        if (ms == 1200 && during) {
            during();
        }
    }
    ASSERT_EQ(notices.buffers.size(), 1u);
    ASSERT_EQ(out.close(), kAudioOk);
}

// The data part of a WAVE file with a 44-byte header.
std::vector<uint8_t> WaveData(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    return file.size() > 44 ? std::vector<uint8_t>(file.begin() + 44, file.end())
                            : std::vector<uint8_t>{};
}

void PlayBytes(FileAudioBackend& backend, ManualClock& clock, const WaveFormat& f,
               std::vector<uint8_t> bytes) {
    audiotest::Notices notices;
    WaveOut out(backend);
    ASSERT_EQ(out.open(0, f, &notices.queue), kAudioOk);
    WaveBuffer b;
    b.data = bytes.data();
    b.bufferLength = static_cast<uint32_t>(bytes.size());
    out.prepare(&b);
    ASSERT_EQ(out.write(&b), kAudioOk);
    for (int ms = 0; ms < 5000 && notices.buffers.empty(); ms += 100) {
        clock.advance(100);
        backend.service();
        notices.pump();
    }
    ASSERT_EQ(notices.buffers.size(), 1u);
    ASSERT_EQ(out.close(), kAudioOk);
}

// A mono preview between stereo plays, or an 8-bit one, goes into the file in
// the file's format instead of shutting out all that follows.
TEST(FileDevice, LaterStreamsOfOtherChannelsOrBitsAreConvertedToTheFilesFormat) {
    struct Case {
        const char* name;
        WaveFormat file;
        WaveFormat later;
        std::vector<uint8_t> played;
        std::vector<uint8_t> written;
    };
    const WaveFormat s16 = MakePcmFormat(8000, 2, 16);
    const WaveFormat m16 = MakePcmFormat(8000, 1, 16);
    const WaveFormat s8 = MakePcmFormat(8000, 2, 8);
    const WaveFormat m8 = MakePcmFormat(8000, 1, 8);
    const Case cases[] = {
        // 0x1234 and -2 (0xFFFE), each to both channels
        {"mono 16 into stereo 16",
         s16,
         m16,
         {0x34, 0x12, 0xFE, 0xFF},
         {0x34, 0x12, 0x34, 0x12, 0xFE, 0xFF, 0xFE, 0xFF}},
        // the mean of 1000 and 3000, of -4 and 0
        {"stereo 16 into mono 16",
         m16,
         s16,
         {0xE8, 0x03, 0xB8, 0x0B, 0xFC, 0xFF, 0x00, 0x00},
         {0xD0, 0x07, 0xFE, 0xFF}},
        // 8-bit values are unsigned around 128
        {"stereo 8 into stereo 16",
         s16,
         s8,
         {0x80, 0xFF, 0x00, 0x81},
         {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x01}},
        {"mono 8 into stereo 16", s16, m8, {0x40}, {0x00, 0xC0, 0x00, 0xC0}},
        {"stereo 16 into mono 8",
         m8,
         s16,
         {0x00, 0x40, 0x00, 0x20, 0x00, 0x80, 0x00, 0x80},
         {0xB0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = TempWave("file_device_convert");
        ManualClock clock;
        {
            FileAudioBackend backend(path.string(), clock, false);
            std::vector<uint8_t> first(c.file.blockAlign, c.file.bitsPerSample == 8 ? 0x80 : 0);
            PlayBytes(backend, clock, c.file, first);
            PlayBytes(backend, clock, c.later, c.played);
            std::vector<uint8_t> expected = first;
            expected.insert(expected.end(), c.written.begin(), c.written.end());
            EXPECT_EQ(WaveData(path), expected);
            EXPECT_EQ(HeaderDataSize(path).first, expected.size());
        }
        std::filesystem::remove(path);
    }
}

TEST(FileDevice, LaterOpensGrowOneFileWhoseHeaderFollowsTheData) {
    const auto path = TempWave("file_device_grows");
    ManualClock clock;
    FileAudioBackend backend(path.string(), clock, false);
    const WaveFormat format = MakePcmFormat(8000, 2, 16);
    auto play = [&](const WaveFormat& f, size_t values, const std::function<void()>& during) {
        PlayOnce(backend, clock, f, values, during);
    };
    play(format, 1600, {});
    EXPECT_EQ(HeaderDataSize(path), (std::pair<uint32_t, uintmax_t>{3200, 3244}));
    play(format, 20000, [&] {
        const auto [said, size] = HeaderDataSize(path);
        EXPECT_GE(said, 3200u + 32000u) << "a second of data is in the header";
        EXPECT_LE(44 + said, size);
    });
    EXPECT_EQ(HeaderDataSize(path), (std::pair<uint32_t, uintmax_t>{43200, 43244}));
    // Another rate plays, but its data would make nonsense of the file.
    play(MakePcmFormat(22050, 2, 16), 800, {});
    EXPECT_EQ(HeaderDataSize(path), (std::pair<uint32_t, uintmax_t>{43200, 43244}));

    if (!RunCommand("command -v soxi").empty()) {
        EXPECT_EQ(RunCommand("soxi -s '" + path.string() + "'"), "10800");
    }
    std::filesystem::remove(path);
}

// A program keeps its device open after a play ends by itself: the header
// says what the file holds once the queue has run dry, not a second later.
TEST(FileDevice, TheHeaderFollowsTheDataWhenAPlayEndsOnAnOpenDevice) {
    const auto path = TempWave("file_device_idle");
    ManualClock clock;
    FileAudioBackend backend(path.string(), clock, false);
    audiotest::Notices notices;
    WaveOut out(backend);
    ASSERT_EQ(out.open(0, MakePcmFormat(8000, 2, 16), &notices.queue), kAudioOk);
    CountingBuffer b(1602, 0);
    out.prepare(&b.header);
    ASSERT_EQ(out.write(&b.header), kAudioOk);
    for (int i = 0; i < 100 && notices.buffers.empty(); ++i) {
        clock.advance(20);
        backend.service();
        notices.pump();
    }
    ASSERT_EQ(notices.buffers.size(), 1u);
    clock.advance(100);
    backend.service();
    EXPECT_EQ(HeaderDataSize(path), (std::pair<uint32_t, uintmax_t>{3204, 3248}));
    ASSERT_EQ(out.close(), kAudioOk);
    std::filesystem::remove(path);
}

// A program that makes its device anew after a release (the studio in the
// background) keeps one recording for its run.
TEST(FileDevice, ALaterBackendOnTheSamePathGoesOnWithTheFile) {
    const auto path = TempWave("file_device_later_backend");
    ManualClock clock;
    const WaveFormat format = MakePcmFormat(8000, 2, 16);
    for (int round = 1; round <= 3; ++round) {
        FileAudioBackend backend(path.string(), clock, false);
        PlayOnce(backend, clock, format, 1600, {});
        EXPECT_EQ(HeaderDataSize(path).first, 3200u * round) << round;
    }
    EXPECT_EQ(HeaderDataSize(path), (std::pair<uint32_t, uintmax_t>{9600, 9644}));
    std::filesystem::remove(path);
}

TEST(AudioSystem, TheEnvironmentOverridesTheProfileAndChoicesMakeTheirBackends) {
    setenv("H3_TEST_AUDIO", "  NULL ", 1);
    EXPECT_EQ(ResolveAudioChoice("pulse", "H3_TEST_AUDIO"), "NULL");
    setenv("H3_TEST_AUDIO", "", 1);
    EXPECT_EQ(ResolveAudioChoice(" jack", "H3_TEST_AUDIO"), "jack");
    unsetenv("H3_TEST_AUDIO");
    EXPECT_EQ(ResolveAudioChoice("", "H3_TEST_AUDIO"), "auto");

    std::string notice;
    auto null = CreateAudioBackend("NULL", notice);
    EXPECT_EQ(null->name(), "null");
    EXPECT_TRUE(notice.empty());

    const auto path = TempWave("choice");
    auto file = CreateAudioBackend("file:" + path.string(), notice);
    EXPECT_EQ(file->name(), "file");
    EXPECT_TRUE(notice.empty());
    EXPECT_TRUE(file->devices(AudioDirection::input).empty());

    for (const char* bad : {"file:", "speakers"}) {
        auto standIn = CreateAudioBackend(bad, notice);
        EXPECT_EQ(standIn->name(), "null") << bad;
        EXPECT_FALSE(notice.empty()) << bad;
    }

    // Either a real device answers, or the null device stands in and says so.
    auto any = CreateAudioBackend("auto", notice);
    EXPECT_EQ(any->name() == "null", !notice.empty()) << any->name();
}

// The choice is a Windows-1252 text, from the profile or converted from the
// environment; the file gets the UTF-8 name of its path.
TEST(AudioSystem, AFileChoiceInTheCodePageMakesTheFileUnderItsUtf8Name) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string name = "h3_caf\xC3\xA9_" + std::to_string(getpid()) + ".wav";
    const std::filesystem::path utf8Path = std::filesystem::path(dir) / name;
    setenv("H3_TEST_AUDIO", ("file:" + utf8Path.string()).c_str(), 1);
    const std::string choice = ResolveAudioChoice("null", "H3_TEST_AUDIO");
    unsetenv("H3_TEST_AUDIO");
    EXPECT_NE(choice.find("caf\xE9_"), std::string::npos) << choice;

    std::string notice;
    auto backend = CreateAudioBackend(choice, notice);
    ASSERT_EQ(backend->name(), "file");
    {
        WaveOut out(*backend);
        ASSERT_EQ(out.open(0, MakePcmFormat(8000, 1, 16), nullptr), kAudioOk);
        EXPECT_EQ(out.close(), kAudioOk);
    }
    backend.reset();
    EXPECT_TRUE(std::filesystem::exists(utf8Path));
    std::filesystem::remove(utf8Path);
}

} // namespace
