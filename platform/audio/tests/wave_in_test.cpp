/*
 * Tests WaveIn, which records into buffers the caller queues and hands them back through messages.
 * Buffers are prepared, added and then filled in order once start() is called; a full one posts a
 * notice that pump() delivers, while stop() and reset() return the rest. The input comes from a
 * generator on the manual backend, from the null device's silence, or from a WAVE file converted
 * to the stream's format. The null and file devices move when the test advances a manual clock and
 * calls service().
 */
#include "platform/audio/manual_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_in.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

using namespace platform;
using audiotest::Counting;
using audiotest::CountingBuffer;

const WaveFormat kMono1k = MakePcmFormat(1000, 1, 16);

// Copies out just the bytes reported as recorded, so a partly filled buffer gives a shorter vector
// and its unused tail is not compared.
std::vector<int16_t> Values(const WaveBuffer& b) {
    std::vector<int16_t> v(b.bytesRecorded / 2);
    std::memcpy(v.data(), b.data, b.bytesRecorded);
    return v;
}

TEST(WaveIn, BuffersReturnFullInOrderAndStopAndResetReturnTheRest) {
    ManualAudioBackend backend;
    int16_t next = 1;
    // Numbers the input frames from 1 on, so the values in a buffer tell which frames it received.
    // It treats dst as mono 16-bit, which fits kMono1k.
    backend.setInputGenerator([&](void* dst, uint32_t frames, const WaveFormat&) {
        auto* v = static_cast<int16_t*>(dst);
        for (uint32_t i = 0; i < frames; ++i) {
            v[i] = next++;
        }
    });
    audiotest::Notices notices;
    WaveIn in(backend);
    ASSERT_EQ(in.open(0, kMono1k, &notices.queue), kAudioOk);
    std::deque<CountingBuffer> buffers;
    for (int i = 0; i < 4; ++i) {
        // The device keeps pointers to the queued headers. Adding at the end of a deque leaves
        // existing elements in place, where a growing vector would move them.
        auto& b = buffers.emplace_back(20, 0);
        ASSERT_EQ(in.prepare(&b.header), kAudioOk);
        ASSERT_EQ(in.addBuffer(&b.header), kAudioOk);
    }
    backend.step(10);
    EXPECT_EQ(in.position(), 0u) << "nothing is recorded before start";
    ASSERT_EQ(in.start(), kAudioOk);
    // 45 frames fill two buffers of 20 and leave 5 in the third.
    backend.step(45);
    EXPECT_EQ(notices.pump(), 2u);
    EXPECT_EQ(in.position(), 45u);
    ASSERT_EQ(in.stop(), kAudioOk); // the third holds 5 frames
    EXPECT_EQ(notices.pump(), 1u);
    // stop() returned the partly filled third buffer but left the untouched fourth queued; reset()
    // hands that one back empty and sets the position to 0.
    ASSERT_EQ(in.reset(), kAudioOk);
    EXPECT_EQ(notices.pump(), 1u);
    EXPECT_EQ(in.position(), 0u);
    ASSERT_EQ(notices.buffers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notices.buffers[i], &buffers[i].header);
        EXPECT_EQ(notices.messages[i], kMsgWaveInData);
    }
    // The generator ran 10 frames before start: recording starts at 11.
    EXPECT_EQ(Values(buffers[0].header), Counting(11, 20));
    EXPECT_EQ(Values(buffers[1].header), Counting(31, 20));
    // 10 frames before start and 40 in the first two buffers put the third at 51.
    EXPECT_EQ(Values(buffers[2].header), Counting(51, 5));
    EXPECT_EQ(buffers[3].header.bytesRecorded, 0u);
    EXPECT_EQ(in.close(), kAudioOk);
}

TEST(WaveIn, NullDeviceGivesOnePeriodOfSilencePerPeriod) {
    ManualClock clock;
    NullAudioBackend backend(clock, false);
    audiotest::Notices notices;
    WaveIn in(backend);
    ASSERT_EQ(in.open(0, kMono1k, &notices.queue), kAudioOk);
    // Seeded with counting values from 7, so that the zeros expected at the end must have been
    // written by the device.
    CountingBuffer b(30, 7);
    in.prepare(&b.header);
    in.addBuffer(&b.header);
    ASSERT_EQ(in.start(), kAudioOk);
    // Periods are 10 ms, or 10 frames at this rate: 25 ms hold two whole periods, hence position
    // 20. The 5 ms left over still count, so 10 more make 35 ms and the third period fills the 30
    // frames.
    clock.advance(25);
    backend.service();
    EXPECT_EQ(in.position(), 20u);
    EXPECT_EQ(notices.pump(), 0u);
    clock.advance(10);
    backend.service();
    EXPECT_EQ(notices.pump(), 1u);
    EXPECT_EQ(Values(b.header), std::vector<int16_t>(30, 0));
}

} // namespace

namespace {

// A PCM WAVE file of these frames, under the test's temporary folder.
std::string WriteWave(const char* name, const WaveFormat& f, const std::vector<uint8_t>& data) {
    const std::string path = ::testing::TempDir() + "wave_in_" + name + ".wav";
    std::vector<uint8_t> h(44);
    // Stores the low bytes of v from offset at, lowest byte first, as WAVE headers need whatever
    // the byte order of the machine.
    auto le = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    le(4, static_cast<uint32_t>(36 + data.size()), 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, f.formatTag, 2);
    le(22, f.channels, 2);
    le(24, f.samplesPerSec, 4);
    le(28, f.avgBytesPerSec, 4);
    le(32, f.blockAlign, 2);
    le(34, f.bitsPerSample, 2);
    std::memcpy(h.data() + 36, "data", 4);
    le(40, static_cast<uint32_t>(data.size()), 4);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(h.data(), 1, h.size(), out);
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    return path;
}

TEST(WaveIn, AWaveFileIsTheInputOfTheNullAndFileDevicesInTheStreamsFormat) {
    struct Case {
        const char* name;
        WaveFormat file;
        std::vector<uint8_t> frames; // three frames
        WaveFormat recorded;
        std::vector<int16_t> values; // what the 16-bit buffer gets, then silence
    };
    const WaveFormat m16 = MakePcmFormat(1000, 1, 16);
    const WaveFormat s16 = MakePcmFormat(1000, 2, 16);
    // 16-bit samples are given low byte first, so 0xFF, 0xFF is -1. The stereo pair 10 and 20
    // mixes to 15. An 8-bit byte b becomes (b - 128) * 256, so 0x81 gives 256 and 0x7F gives -256.
    const Case cases[] = {
        {"mono as mono", m16, {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF}, m16, {1, 2, -1}},
        {"stereo as mono, the mean of the two",
         s16,
         {0x0A, 0x00, 0x14, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFC, 0xFF, 0xFC, 0xFF},
         m16,
         {15, 1, -4}},
        {"mono as stereo", m16, {0x05, 0x00, 0x06, 0x00, 0x07, 0x00}, s16, {5, 5, 6, 6, 7, 7}},
        {"8 bits as 16", MakePcmFormat(1000, 1, 8), {0x80, 0x81, 0x7F}, m16, {0, 256, -256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wave = WriteWave("convert", c.file, c.frames);
        ManualClock clock;
        for (bool fileDevice : {false, true}) {
            std::unique_ptr<NullAudioBackend> backend =
                fileDevice ? std::make_unique<FileAudioBackend>(
                                 ::testing::TempDir() + "wave_in_out.wav", clock, false)
                           : std::make_unique<NullAudioBackend>(clock, false);
            // Before a file is set, the null device lists an input and the file device none;
            // afterwards both list just the file.
            EXPECT_TRUE(WaveIn::Devices(*backend).empty() == fileDevice)
                << "the file device has no input of its own";
            std::string reason;
            ASSERT_TRUE(backend->setInputFile(wave, reason)) << reason;
            const auto devices = WaveIn::Devices(*backend);
            ASSERT_EQ(devices.size(), 1u);
            EXPECT_EQ(devices[0].name, "WAVE file " + wave);
            audiotest::Notices notices;
            WaveIn in(*backend);
            ASSERT_EQ(in.open(0, c.recorded, &notices.queue), kAudioOk);
            // Room for two frames more than the file's three, seeded from 99, so that the silence
            // after the file's end has to be written and not merely left over.
            CountingBuffer b(c.values.size() + 2 * c.recorded.channels, 99);
            ASSERT_EQ(in.prepare(&b.header), kAudioOk);
            ASSERT_EQ(in.addBuffer(&b.header), kAudioOk);
            ASSERT_EQ(in.start(), kAudioOk);
            // Periods of 10 ms at 1000 Hz: ten frames, more than the buffer.
            clock.advance(10);
            backend->service();
            EXPECT_EQ(notices.pump(), 1u);
            std::vector<int16_t> expected = c.values;
            // Pads the expectation with the two silent frames: {1, 2, -1} becomes {1, 2, -1, 0, 0}
            // in mono.
            expected.resize(expected.size() + 2 * c.recorded.channels, 0);
            EXPECT_EQ(Values(b.header), expected);
            EXPECT_EQ(in.close(), kAudioOk);
        }
    }
}

TEST(WaveIn, AnInputFileOfAnotherRateOrNoWaveIsRefusedWithItsReason) {
    ManualClock clock;
    NullAudioBackend backend(clock, false);
    std::string reason;
    EXPECT_FALSE(backend.setInputFile(::testing::TempDir() + "wave_in_missing.wav", reason));
    // The reasons are French texts; a fragment of each is matched to tell a file that cannot be
    // read from one that is not a WAVE file.
    EXPECT_NE(reason.find("ne peut pas"), std::string::npos) << reason;
    const std::string text = ::testing::TempDir() + "wave_in_text.wav";
    FILE* f = std::fopen(text.c_str(), "wb");
    std::fputs("not a sound", f);
    std::fclose(f);
    EXPECT_FALSE(backend.setInputFile(text, reason));
    EXPECT_NE(reason.find("n'est pas un fichier WAVE"), std::string::npos) << reason;
    EXPECT_FALSE(backend.hasInputFile());

    const std::string wave = WriteWave("rate", MakePcmFormat(8000, 1, 16), {0, 0, 1, 0});
    ASSERT_TRUE(backend.setInputFile(wave, reason)) << reason;
    // Channels are converted but rates are not: stereo from this mono file is accepted at 8000 Hz,
    // while 44100 Hz is refused.
    EXPECT_EQ(WaveIn::QueryFormat(backend, 0, MakePcmFormat(8000, 2, 16)), kAudioOk);
    EXPECT_EQ(WaveIn::QueryFormat(backend, 0, MakePcmFormat(44100, 1, 16)), kAudioErrBadFormat);
}

} // namespace
