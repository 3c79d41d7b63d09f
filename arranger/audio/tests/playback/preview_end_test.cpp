// A raw-file preview recorded through the file device, in both output
// modes: every frame of the source, sample for sample, then only silence,
// and the play stops by itself.

#include <algorithm>
#include <cstdio>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/playback_fixture.h"

namespace {

struct PreviewCase {
    const char* name;
    bool ring;
    int32_t channels;
    int32_t frames;
};

class PreviewEndTest : public PlaybackTest, public ::testing::WithParamInterface<PreviewCase> {
protected:
    // Never 0, so that the end of the data cannot hide in the silence behind it.
    static std::vector<int16_t> Source(size_t values) {
        std::vector<int16_t> data(values);
        for (size_t k = 0; k < values; ++k) {
            data[k] = static_cast<int16_t>(1 + (k * 37) % 30000 - (k % 2) * 20000);
        }
        return data;
    }

    std::string WriteRaw(const void* data, size_t bytes) {
        const std::string path = (folder / "preview.raw").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(data, 1, bytes, f);
        std::fclose(f);
        return path;
    }

    // Previews a raw file through the file device and returns what it
    // recorded, as 16-bit values.
    std::vector<int16_t> Record(bool ring, int32_t channels, int32_t bits, const void* data,
                                size_t bytes) {
        std::string raw = WriteRaw(data, bytes);
        platform::MmioFile* files[1] = {OpenMmioFile(raw.data(), platform::kMmioRead, 1)};
        EXPECT_NE(files[0], nullptr);
        const std::string path = (folder / "out.wav").string();
        platform::ManualClock clock;
        platform::FileAudioBackend backend(path, clock, false);
        platform::ManualTimer timer;
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        if (ring) {
            EXPECT_EQ(EnableDirectSoundOutput(), 1);
            OptionFlags2 |= OPT2_RING_OUTPUT;
        }
        // A finished ring play before leaves its clock and end behind.
        {
            std::lock_guard<std::mutex> lock(PlayListLock());
            gAppState->as_RenderClock = 500000;
            gAppState->as_EndPosition = 1000;
        }
        EXPECT_EQ(StartPreviewPlay(nullptr, &frame, SRC_RAW_FILES, channels, bits, files, 1, 44100,
                                   static_cast<int32_t>(bytes)),
                  1);
        // The main frame's poll comes between two periods of the device.
        for (int i = 0; i < 5000 && Playback().PlayingFlag.load(); ++i) {
            clock.advance(5);
            PollPlayPosition(&Playback().PlayUnits[0]);
            backend.service();
            timer.fire();
            Pump();
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0) << "the preview ends by itself";
        StopPreviewPlay();
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        return ReadWaveData(path);
    }

    // The source's values first, then a short silence.
    static void ExpectSourceThenSilence(const std::vector<int16_t>& want,
                                        const std::vector<int16_t>& out, int32_t channels) {
        ASSERT_GE(out.size(), want.size()) << "frames lost at the end";
        const auto first = std::mismatch(want.begin(), want.end(), out.begin());
        EXPECT_EQ(first.first, want.end())
            << "first wrong frame " << (first.first - want.begin()) / channels;
        const auto tail = out.begin() + static_cast<std::ptrdiff_t>(want.size());
        EXPECT_EQ(std::count(tail, out.end(), int16_t{0}), out.end() - tail)
            << "behind the source only silence";
        EXPECT_LT((out.end() - tail) / channels, 2 * PreviewBufferLength) << "and not for long";
    }
};

TEST_P(PreviewEndTest, TheRecordingHoldsTheWholeSourceAndStopsBehindIt) {
    const PreviewCase& c = GetParam();
    const std::vector<int16_t> data = Source(static_cast<size_t>(c.frames) * c.channels);
    ExpectSourceThenSilence(data, Record(c.ring, c.channels, 16, data.data(), data.size() * 2),
                            c.channels);
}

// The ring is 16 bits; the preview halves 8-bit values as in wave-out.
TEST_F(PreviewEndTest, EightBitsPlayThroughTheRingWidened) {
    std::vector<uint8_t> data(20001 * 2);
    std::vector<int16_t> want(data.size());
    for (size_t k = 0; k < data.size(); ++k) {
        data[k] = static_cast<uint8_t>(k * 7 % 256);
        want[k] = static_cast<int16_t>((data[k] - 128) / 2 * 256);
    }
    ExpectSourceThenSilence(want, Record(true, 2, 8, data.data(), data.size()), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Previews, PreviewEndTest,
    ::testing::Values(PreviewCase{"WaveOutThreeSecondsStereo", false, 2, 132300},
                      PreviewCase{"WaveOutShorterThanABuffer", false, 2, 3001},
                      PreviewCase{"WaveOutMono", false, 1, 44101},
                      PreviewCase{"RingThreeSecondsStereo", true, 2, 132300},
                      PreviewCase{"RingShorterThanTheRing", true, 2, 3001},
                      PreviewCase{"RingWholeRings", true, 2, 8192 * 4},
                      PreviewCase{"RingMono", true, 1, 44101}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

} // namespace
