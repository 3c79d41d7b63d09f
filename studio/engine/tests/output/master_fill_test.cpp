/*
 * Renders blocks through the sound engine from scripted voices and compares the output with
 * samples worked out in the tests. A test calls Open first, which builds the engine, opens a
 * device and allocates the mix buffers; then it starts voices and pulls sound, either with Fill or
 * by advancing the manual clock and calling CallFillMasterBuffer. The setup banks, the shell and
 * the main engine are globals, so they are set for a test and cleared afterwards. Recording tests
 * use the same path and compare the recorded block with the mixed one.
 */
#include "studio/engine/tests/engine_fixture.h"

#include "libs/equaliser/channel_equaliser.h"
#include "studio/engine/pads/pad_recording.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace studio;
using namespace studio::testing;

namespace {

class MasterFill : public ::testing::Test {
protected:
    // Mode and device factory are set before OpenDevice, and the channel's bufferSize is read
    // after it to size the mix buffers. A failed ASSERT_TRUE here leaves Open but not the calling
    // test.
    void Open(uint32_t mode, platform::AudioBackend& system) {
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetOutputMode(mode);
        engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engine->OpenDevice());
        channel = engine->GetOutputChannel(0);
        ASSERT_TRUE(engine->AllocMixBuffers(channel->bufferSize));
        engine->SetVoiceMixer(&voices);
    }
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
    }
    void TearDown() override {
        // The engine is destroyed first, while the shell it may post to is still set.
        engine.reset();
        gSetupBanks[0] = nullptr;
        gSetupBanks[1] = nullptr;
        gClockMode = kClockModeBuffer;
        SetStudioShell(nullptr);
    }
    // FillMasterBuffer counts bytes, the result counts 16-bit values: Fill(4000) returns 2,000
    // values, which are 1,000 stereo frames.
    std::vector<int16_t> Fill(uint32_t bytes) {
        std::vector<int16_t> out(bytes / 2);
        engine->FillMasterBuffer(reinterpret_cast<uint8_t*>(out.data()), channel, bytes);
        return out;
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock;
    platform::NullAudioBackend idle{clock, false};
    ScriptedVoices voices;
    std::unique_ptr<CSoundEngine> engine;
    OutputChannel* channel = nullptr;
};

int16_t Sine(int64_t i, double frequency, double amplitude, double rate = 44100) {
    return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
}

// A step of 2 from index 0 reads the left side of a stereo block. At least one value must be in
// range, since the sum is divided by the count.
double Rms(const std::vector<int16_t>& v, size_t from, size_t step) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < v.size(); i += step, ++n)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / n);
}

} // namespace

// Three voices on two tracks with their own levels and pans, the voice damp
// and the master volume, rendered through the file device for longer than
// several buffer lengths, against a mix computed here in floating point.
TEST_F(MasterFill, RendersScriptedVoicesThroughTheFileDevice) {
    const std::string path = (settings.root() / "mix.wav").string();
    {
        // The inner scope ends the engine and then the file backend before the file is read back.
        platform::FileAudioBackend file(path, clock, false);
        Open(1, file);
        voices.scripts[0].signal = [](int64_t i, int side) {
            return Sine(i, 440, side ? 3000 : 6000);
        };
        voices.scripts[1].signal = [](int64_t, int side) -> int16_t { return side ? -1000 : 1000; };
        voices.scripts[2].signal = [](int64_t i, int) {
            return static_cast<int16_t>((i % 200) * 40 - 4000);
        };
        // Voices 0 and 1 share track 0, so they are summed before its volume and pan; voice 2 is
        // alone on track 3.
        StartVoice(*engine, 0, 0, nullptr);
        StartVoice(*engine, 1, 0, nullptr);
        StartVoice(*engine, 2, 3, nullptr);
        engine->GetTrack(0)->volume = 20000;
        engine->GetTrack(0)->pan = 60;
        // Pan 200 leaves nothing of track 3 on the left, which is why t3 enters just the
        // right-hand sum below.
        engine->GetTrack(3)->pan = 200;
        engine->SetVoiceDamp(1);
        engine->SetChannelVolume(0, 100);
        // The clock moves first, then the device is serviced, then the engine refills: 300 ticks
        // of 4 ms cover 1.2 seconds.
        for (int tick = 0; tick < 300; ++tick) {
            clock.advance(4);
            file.service();
            engine->CallFillMasterBuffer();
        }
        engine.reset();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 3 * 44100u);
    const auto* data = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    const size_t values = (bytes.size() - 44) / 2;

    // The first buffer length is the silence the ring held when it started.
    for (size_t i = 0; i < 44100 / 2; ++i)
        ASSERT_EQ(data[i], 0) << i;
    // Integer steps come first: 51,200 x 128 / 127 gives 51,603, and over 65,536 that is a factor
    // of about 0.787.
    const double master = (100 << 9) * 128 / 127 / 65536.0;
    const double panRight0 = 1.0 - 40.0 / 100.0; // pan 60 of 200 turns the right side down
    size_t compared = 0;
    for (size_t v = 44100 / 2; v + 1 < values; v += 2, ++compared) {
        const int64_t f = static_cast<int64_t>((v - 44100 / 2) / 2);
        // At f = 0 the left side holds 0 + 1,000; halved by the voice damp and scaled by 20,000 /
        // 32,768 it is about 305, and after the master volume about 240.
        const double t0l = Sine(f, 440, 6000) + 1000, t0r = Sine(f, 440, 3000) - 1000;
        const double t3 = (f % 200) * 40 - 4000;
        const double left = (t0l / 2) * 20000 / 32768;
        const double right = (t0r / 2) * 20000 / 32768 * panRight0 + t3 / 2;
        // Each of the three integer stages truncates by less than one step.
        ASSERT_NEAR(data[v], left * master, 3) << "frame " << f;
        ASSERT_NEAR(data[v + 1], right * master, 3) << "frame " << f;
    }
    EXPECT_GT(compared, 3 * 44100u / 4);
}

TEST_F(MasterFill, MasterVolumeAndFlatEqualiserStages) {
    Open(1, idle);
    voices.scripts[0].signal = [](int64_t i, int side) {
        return Sine(i, 1000, side ? 30000 : 20000);
    };
    StartVoice(*engine, 0, 0, nullptr);
    struct Case {
        int slider;
        double factor;
    };
    // Slider 127 is unity; values past 16 bits are clipped.
    const Case cases[] = {{127, 1.0}, {64, 64.0 * 128 / 127 / 128}, {0, 0.0}};
    int64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        engine->SetChannelVolume(0, c.slider);
        auto out = Fill(4000);
        for (size_t i = 0; i < out.size(); i += 2, ++frame) {
            ASSERT_NEAR(out[i], Sine(frame, 1000, 20000) * c.factor, 1);
            ASSERT_NEAR(out[i + 1], Sine(frame, 1000, 30000) * c.factor, 1);
        }
        EXPECT_EQ(engine->GetMainPeak(),
                  std::abs(*std::max_element(out.begin(), out.end(), [](int a, int b) {
                      return std::abs(a) < std::abs(b);
                  })));
    }
    // A constant 30,000 on top of the sine passes 32,767 within the 100 frames rendered, which
    // span more than two periods.
    voices.scripts[1].signal = [](int64_t, int) -> int16_t { return 30000; };
    StartVoice(*engine, 1, 0, nullptr);
    engine->SetChannelVolume(0, 127);
    auto clipped = Fill(400);
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 32767);
}

TEST_F(MasterFill, EqualiserBandOnASine) {
    Open(1, idle);
    voices.scripts[0].signal = [](int64_t i, int) { return Sine(i, 1000, 4000); };
    StartVoice(*engine, 0, 0, nullptr);
    // Slider 94 gives (94 x 50 / 127 - 25) / 2 = 6.0 dB on the 1,000 Hz band.
    engine->SetEqBand(0, 6, 94);
    // SetEqBand counts bands from 1, while eqBands and GetEqBand count from 0.
    EXPECT_NEAR(channel->eqBands[5].gain, 6.0, 0.01);
    // The first quarter second is thrown away so that the filter's start-up transient does not
    // enter the measured level.
    auto settle = Fill(44100);
    auto boosted = Fill(44100);
    // A sine's RMS is its amplitude over the square root of 2, and 6 dB is a factor of 10^(6/20) =
    // 1.995.
    EXPECT_NEAR(Rms(boosted, 0, 2) / (4000 / std::sqrt(2.0)), 1.995, 0.03);
    // Back at 0 dB the band is not run: the sine passes unchanged.
    engine->SetEqBand(0, 6, 0);
    engine->SetEqBand(0, 6, 64);
    EXPECT_EQ(channel->eqBands[5].gain, (64 * 50.0f / 127.0f - 25.0f) / 2.0f);
    // Slider 64 still leaves about 0.098 dB, so the exact 0 that bypasses the band has to be
    // written directly.
    channel->eqBands[5].gain = 0.0f;
    // Read before the next fill, so that it is the frame number of that block's first sample.
    const int64_t frame = voices.scripts[0].played;
    auto flat = Fill(4000);
    for (size_t i = 0; i < flat.size(); ++i)
        ASSERT_EQ(flat[i], Sine(frame + static_cast<int64_t>(i / 2), 1000, 4000)) << i;
    // 25 x 2.54 is 63.5 and is cut to 63, so a flat band does not read back as 64.
    EXPECT_EQ(engine->GetEqBand(0, 5), static_cast<int>(25 * 2.54));
}

TEST_F(MasterFill, TrackSpanAcrossTheRingEnd) {
    Open(1, idle);
    voices.scripts[0].signal = [](int64_t i, int side) {
        return static_cast<int16_t>(side ? -i : i);
    };
    StartVoice(*engine, 0, 2, nullptr);
    EngineTrack* t = engine->GetTrack(2);
    // The request for 1,000 bytes takes the last 400 bytes of the ring and then 600 from its
    // start, so the seam falls between frames 99 and 100.
    t->ringPosition = t->ringSize - 400;
    auto out = Fill(1000);
    for (int f = 0; f < 250; ++f) {
        ASSERT_EQ(out[2 * f], f);
        ASSERT_EQ(out[2 * f + 1], -f);
    }
    EXPECT_EQ(t->ringPosition, 600u);
}

TEST_F(MasterFill, OneShotEndPostsOneNoteOff) {
    Open(1, idle);
    SetupSlot oneShot, tuned;
    oneShot.triggerMode = kTriggerOneShot;
    oneShot.rootNote = 62;
    tuned.triggerMode = kTriggerTuned;
    // The scripts end after 1,000 and 1,500 frames, both inside the first 2,000-frame block, so
    // the sum steps from 1,000 to 500 to 0.
    voices.scripts[0] = Script{[](int64_t, int) -> int16_t { return 500; }, 1000};
    voices.scripts[1] = Script{[](int64_t, int) -> int16_t { return 500; }, 1500};
    StartVoice(*engine, 0, 4, &oneShot);
    StartVoice(*engine, 1, 5, &tuned);
    EXPECT_EQ(engine->CountActiveVoices(), 2);
    auto first = Fill(4 * 2000);
    auto second = Fill(4 * 2000);
    EXPECT_EQ(first[2 * 999], 1000);
    EXPECT_EQ(first[2 * 1000], 500); // the tuned voice still sounds
    EXPECT_EQ(first[2 * 1500], 0);
    auto notes = shell.Posts(platform::MM_MIM_DATA);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wparam, 1u);
    // Note-off status 0x80 is in the low byte and the slot's root note 62 in the next: 128 + 62 x
    // 256 = 16,000.
    EXPECT_EQ(notes[0].lparam, 0x80 + (62 << 8));
    EXPECT_EQ(engine->GetVoice(0)->active, 0u);
    EXPECT_EQ(engine->GetTrack(4)->active, 0u);
    EXPECT_EQ(engine->GetTrack(5)->voiceCount, 0);
    EXPECT_EQ(engine->CountActiveVoices(), 0);
}

// The mono output mode holds consecutive mono samples: the track pan is not
// applied and the equaliser runs over them as one channel.
TEST_F(MasterFill, MonoModeMixesWithoutPanAndFiltersOneChannel) {
    Open(4, idle);
    EXPECT_EQ(channel->format->channels, 2);
    EXPECT_EQ(channel->secondary->format().channels, 1);
    voices.scripts[0].signal = [](int64_t i, int) { return Sine(i, 300, 5000, 22050); };
    StartVoice(*engine, 0, 0, nullptr);
    // Pan 0 would change the level on one side if it were applied; the exact match below shows
    // that it is not.
    engine->GetTrack(0)->pan = 0;
    engine->SetChannelVolume(0, 127);
    auto plain = Fill(2000);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(plain[i], Sine(static_cast<int64_t>(i), 300, 5000, 22050)) << i;

    engine->SetEqBand(0, 3, 110);
    // A copy, so that filtering the expected block does not advance the history of the engine's
    // own stage.
    EqStage stage = channel->eqStages[2];
    std::vector<int16_t> expected(1000);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = Sine(static_cast<int64_t>(1000 + i), 300, 5000, 22050);
    ApplyFilterStage(&stage, expected.data(), 1000, 1, 1);
    EXPECT_EQ(Fill(2000), expected);
}

TEST_F(MasterFill, RecordingGrowsAheadAndStopsAtItsLimit) {
    Open(1, idle);
    CSetupBank bank;
    gSetupBanks[0] = &bank;
    SetupSlot* slot = bank.GetSlot(5);
    slot->recording = 1;
    voices.scripts[0].signal = [](int64_t i, int side) { return Sine(i, 220, side ? 9000 : 7000); };
    StartVoice(*engine, 0, 0, nullptr);
    // Five seconds of 16-bit stereo at 44,100 Hz, which is 882,000 bytes, plus 1,000: with blocks
    // of 17,640 bytes the limit falls inside the 51st.
    const uint32_t limit = 5 * 176400 + 1000;
    engine->SetRecordingLimit(limit);

    std::vector<int16_t> mixed;
    std::vector<uint32_t> sizes;
    while (slot->recording && mixed.size() < 2 * limit) {
        // Growing comes before the fill, so that the block about to be mixed finds room.
        engine->GrowRecordingBuffers();
        if (sizes.empty() || sizes.back() != slot->wave.sampleBytes)
            sizes.push_back(slot->wave.sampleBytes);
        auto block = Fill(17640);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    ASSERT_EQ(slot->recording.load(), 0u);
    EXPECT_GE(sizes.size(), 3u);
    EXPECT_EQ(slot->wave.sampleBytes, limit & ~3u);
    EXPECT_EQ(slot->wave.loopPosition.load(), limit & ~3u);
    EXPECT_TRUE(slot->wave.playFlags & kPlayGlobalMemory);
    // Every mixed block is in the recording, without a gap, up to the limit.
    ASSERT_GE(mixed.size() * 2, slot->wave.sampleBytes);
    EXPECT_EQ(std::memcmp(slot->wave.sampleData, mixed.data(), slot->wave.sampleBytes), 0);
    auto stopped = shell.Posts(WM_ENGINE_RECORDING_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].wparam, 0u);
    EXPECT_EQ(stopped[0].lparam, 5);
    // A slot at its limit is not grown again.
    slot->recording = 1;
    engine->GrowRecordingBuffers();
    EXPECT_EQ(slot->wave.sampleBytes, limit & ~3u);
    slot->recording = 0;
    MyFreeGlobalPtr(slot->wave.sampleData, static_cast<int32_t>(slot->wave.sampleBytes),
                    kMemSample);
    // Leaves the bank no pointer to the freed block when it is destroyed.
    slot->wave.sampleData = nullptr;
}

// The main window's timer grows the buffer while the slot records; when the
// memory for the next growth is refused, the recording stops at once with
// what it holds and one notice, not at the first block that does not fit.
TEST_F(MasterFill, ARefusedGrowthStopsTheRecordingWithOneNotice) {
    Open(1, idle);
    CSetupBank bank;
    gSetupBanks[0] = &bank;
    SetupSlot* slot = bank.GetSlot(7);
    slot->recording = 1;
    voices.scripts[0].signal = [](int64_t i, int side) { return Sine(i, 330, side ? 8000 : 6000); };
    StartVoice(*engine, 0, 0, nullptr);

    std::vector<int16_t> mixed;
    int growths = 0;
    uint32_t grownTo = 0;
    for (int tick = 0; tick < 400 && slot->recording; ++tick) {
        if (growths == 2) {
            // Armed again on each pass after the second growth, so the next allocation fails
            // whenever GrowRecordingBuffers asks for one.
            FailStudioAllocationAfter(0);
        }
        engine->GrowRecordingBuffers();
        if (slot->wave.sampleBytes != grownTo) {
            grownTo = slot->wave.sampleBytes;
            ++growths;
        }
        // Leaving before the fill keeps mixed equal to what was recorded, as the count below
        // requires.
        if (!slot->recording) {
            break;
        }
        auto block = Fill(8820);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    // Disarmed before the assertions, because a failing ASSERT returns at once and would leave the
    // failure armed for later tests.
    FailStudioAllocationAfter(-1);
    ASSERT_EQ(slot->recording.load(), 0u) << "the refused growth stopped the recording";
    EXPECT_EQ(growths, 2);
    const uint32_t recorded = slot->wave.loopPosition.load();
    EXPECT_EQ(recorded, mixed.size() * 2) << "every block mixed before the stop is recorded";
    EXPECT_LT(recorded, slot->wave.sampleBytes) << "it stopped before the room ran out";
    EXPECT_EQ(std::memcmp(slot->wave.sampleData, mixed.data(), recorded), 0);
    EXPECT_EQ(shell.texts.back(), "No global memory in MyAllocGlobalPtr");

    for (int i = 0; i < 20; ++i) {
        Fill(8820);
    }
    EXPECT_EQ(slot->wave.loopPosition.load(), recorded);
    auto stopped = shell.Posts(WM_ENGINE_RECORDING_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].wparam, 0u);
    EXPECT_EQ(stopped[0].lparam, 7);
    MyFreeGlobalPtr(slot->wave.sampleData, static_cast<int32_t>(slot->wave.sampleBytes),
                    kMemSample);
    slot->wave.sampleData = nullptr;
}

TEST_F(MasterFill, TickHandsPendingResyncsToTheBanksVoices) {
    Open(1, idle);
    CSetupBank left, right;
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    // bankNumber ties a slot's voice to its bank, so voice 0 belongs to the left bank and voice 1
    // to the right.
    left.GetSlot(0)->bankNumber = 0;
    right.GetSlot(0)->bankNumber = 1;
    StartVoice(*engine, 0, 0, left.GetSlot(0));
    StartVoice(*engine, 1, 16, right.GetSlot(0));
    left.GetSequence()->pendingVoiceValue = 250.0;
    left.GetSequence()->pendingVoiceFlag = 1;
    clock.advance(4);
    // One call copies the value and flag to the left bank's voice and clears both in the sequence,
    // so that a resync is handed over once.
    engine->CallFillMasterBuffer();
    EXPECT_EQ(engine->GetVoice(0)->resyncPending, 1u);
    EXPECT_EQ(engine->GetVoice(0)->resyncOffset, 250.0);
    EXPECT_EQ(engine->GetVoice(1)->resyncPending, 0u);
    EXPECT_EQ(left.GetSequence()->pendingVoiceFlag, 0u);
    EXPECT_EQ(left.GetSequence()->pendingVoiceValue, 0.0);
}

TEST_F(MasterFill, QueriesAndSettings) {
    Open(1, idle);
    EXPECT_EQ(engine->GetOutputChannel(1), nullptr);
    EXPECT_EQ(engine->GetTrack(32), nullptr);
    EXPECT_EQ(engine->GetVoice(64), nullptr);
    EXPECT_EQ(engine->GetTrack(-1), nullptr);
    EXPECT_EQ(engine->GetOutputFormat(), channel->format);

    // Both requests end at 32,768, so callers have to read the size back instead of relying on the
    // one they set.
    engine->SetFileBufferSize(40000);
    EXPECT_EQ(engine->GetFileBufferSize(), 32768);
    engine->SetFileBufferSize(20000);
    EXPECT_EQ(engine->GetFileBufferSize(), 32768);

    struct Band {
        int slider;
        float gain;
        int back;
    };
    // The last column shows that the way back can lose a step: 94 sets 6.0 dB but reads back as
    // 93.
    const Band bands[] = {{127, 12.5f, 127}, {0, -12.5f, 0}, {94, 6.0f, 93}};
    for (const Band& b : bands) {
        engine->SetEqBand(0, 1, b.slider);
        EXPECT_NEAR(channel->eqBands[0].gain, b.gain, 0.01);
        EXPECT_EQ(engine->GetEqBand(0, 0), b.back);
    }

    // With no voice on the track the cutoff stays at 16,384; once one has started, the same call
    // gives 64 x 16,384 / 127 = 8,256 and keeps the former cutoff.
    engine->SetTrackFilter(7, 64);
    EXPECT_EQ(engine->GetTrack(7)->cutoff, 16384);
    StartVoice(*engine, 0, 7, nullptr);
    engine->SetTrackFilter(7, 64);
    EXPECT_EQ(engine->GetTrack(7)->filterController, 64);
    EXPECT_EQ(engine->GetTrack(7)->cutoff, 64 * 16384 / 127);
    EXPECT_EQ(engine->GetTrack(7)->previousCutoff, 16384);
    EXPECT_EQ(engine->FillMasterBuffer(nullptr, channel, 100), 1);
}

namespace {

// A recording start over a pad that still sounds: its voices stop under the
// engine lock before the old block is freed, and the new block is in the
// format the engine mixes, in every output mode.
TEST_F(MasterFill, APadRecordingStopsTheOldSamplesVoicesAndTakesTheOutputFormat) {
    struct Case {
        uint32_t mode, rate, channels;
    };
    for (const Case& c : {Case{1, 44100, 2}, Case{2, 22050, 2}, Case{4, 22050, 1}}) {
        SCOPED_TRACE(c.mode);
        Open(c.mode, idle);
        // StartPadRecording is given just the slot, so the engine has to be set globally
        // beforehand.
        SetMainEngine(engine.get());
        CSetupBank bank;
        gSetupBanks[0] = &bank;
        SetupSlot* slot = bank.GetSlot(0);
        const int32_t before = GetMemoryCounter(kMemSample);
        auto* old = static_cast<uint8_t*>(MyAllocGlobalPtr(4000, kMemSample));
        ASSERT_NE(old, nullptr);
        slot->kind = kSlotSample;
        slot->wave.sampleData = old;
        slot->wave.sampleBytes = 4000;
        slot->wave.playFlags |= kPlayGlobalMemory;
        slot->active = 1;
        StartVoice(*engine, 3, 0, slot);

        ASSERT_TRUE(StartPadRecording(slot));
        EXPECT_EQ(engine->GetVoice(3)->state.load(), kVoiceStop)
            << "the voice no longer reads the old block";
        EXPECT_NE(slot->wave.sampleData, old);
        const platform::WaveFormat& f = *slot->wave.format;
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.avgBytesPerSec, c.rate * c.channels * 2);
        EXPECT_EQ(slot->wave.sampleBytes, f.avgBytesPerSec) << "one second";
        EXPECT_EQ(GetMemoryCounter(kMemSample), before + static_cast<int32_t>(f.avgBytesPerSec))
            << "the old block was freed";
        EXPECT_EQ(slot->recording.load(), 1u);
        EXPECT_EQ(slot->active, 0u);

        Fill(400);
        // The recording is cut from one second to the 400 bytes filled, and the tempo 99.9 is
        // stored as 99, without rounding.
        FinishPadRecording(slot, 99.9);
        EXPECT_EQ(slot->wave.sampleBytes, 400u);
        EXPECT_EQ(slot->sampleTempo, 99u);
        FreeSlotData(slot);
        EXPECT_EQ(GetMemoryCounter(kMemSample),
                  before + static_cast<int32_t>(f.avgBytesPerSec) - 400)
            << "freed with the recorded length";
        // The globals are cleared before the engine is reset and the local bank leaves scope,
        // since the next mode builds both anew.
        SetMainEngine(nullptr);
        gSetupBanks[0] = nullptr;
        engine.reset();
    }
}

} // namespace
