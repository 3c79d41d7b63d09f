#include "studio/engine/tests/engine_fixture.h"

#include "studio/engine/setups/setup_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace studio;
using namespace studio::testing;

namespace {

// How soon a pad is heard after its key: the queued output is rebuilt from
// the write cursor plus the 2,000-byte safety margin in buffer mode, and the
// voice waits for the next refill (a buffer later) without it.
class VoiceLatency : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engine->OpenDevice());
        channel = engine->GetOutputChannel(0);
        ASSERT_TRUE(engine->AllocMixBuffers(channel->bufferSize));
        bank.NewSetup(0);
        gSetupBanks[0] = &bank;
        sample.assign(200000, 1000);
        for (int n : {1, 2, 3}) {
            SetupSlot* s = bank.GetSlot(n);
            s->active = 1;
            s->kind = kSlotSample;
            s->wave.sampleData = reinterpret_cast<uint8_t*>(sample.data());
            s->wave.sampleBytes = static_cast<uint32_t>(sample.size() * 2);
            s->wave.format = &format;
            s->wave.playFlags = kPlayNoTempo | kPlayLooped;
        }
        bank.GetSlot(1)->triggerMode = kTriggerOneShot;
        bank.GetSlot(2)->triggerMode = kTriggerSync;
        bank.GetSlot(3)->triggerMode = kTriggerTuned;
        for (int i = 0; i < 100; ++i)
            Tick();
    }
    void TearDown() override {
        engine.reset();
        for (SetupSlot& s : bank.GetData()->slots)
            s.wave.sampleData = nullptr;
        gSetupBanks[0] = nullptr;
        SetStudioShell(nullptr);
    }
    void Tick() {
        clock.advance(4);
        system.service();
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        engine->UpdateClock();
        engine->CallFillMasterBuffer();
    }
    // The queued output from the write cursor on, a whole buffer, and how
    // many of its bytes the mixer has filled.
    std::vector<int16_t> FromWriteCursor(uint32_t* filled = nullptr) {
        uint32_t play = 0, write = 0;
        channel->secondary->getCurrentPosition(&play, &write);
        const uint32_t size = channel->bufferSize;
        void* r1 = nullptr;
        void* r2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        EXPECT_EQ(channel->secondary->lock(0, size, &r1, &b1, &r2, &b2), platform::kAudioOk);
        const auto* ring = static_cast<const int16_t*>(r1);
        std::vector<int16_t> out(size / 2);
        for (uint32_t off = 0; off < size; off += 2)
            out[off / 2] = ring[((write + off) % size) / 2];
        channel->secondary->unlock(r1, b1, r2, b2);
        if (filled)
            *filled = (static_cast<uint32_t>(channel->writePosition) + size - write) % size;
        return out;
    }
    // Bytes from the write cursor to the first sounding value of the queued
    // output, and that value's neighbourhood.
    uint32_t FirstSound(std::vector<int16_t>* after = nullptr) {
        const std::vector<int16_t> queued = FromWriteCursor();
        const auto it =
            std::find_if(queued.begin(), queued.end(), [](int16_t v) { return v != 0; });
        const uint32_t found = static_cast<uint32_t>(it - queued.begin()) * 2;
        if (after && it != queued.end())
            for (uint32_t i = 0; i < 240; ++i)
                after->push_back(queued[(found / 2 + i) % queued.size()]);
        return found;
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock;
    platform::NullAudioBackend system{clock, false};
    platform::WaveFormat format = platform::MakePcmFormat(44100, 2, 16);
    std::unique_ptr<CSoundEngine> engine;
    OutputChannel* channel = nullptr;
    CSetupBank bank;
    std::vector<int16_t> sample;
};

TEST_F(VoiceLatency, BufferModeStartsAtTheSafetyMargin) {
    engine->SetBufferMode(1);
    ASSERT_EQ(FirstSound(), channel->bufferSize) << "silence before the key";
    engine->PlaySlot(bank.GetSlot(1), nullptr, 60, 127, 1);
    std::vector<int16_t> fade;
    const uint32_t at = FirstSound(&fade);
    EXPECT_GE(at, 2000u);
    EXPECT_LE(at, 2004u);
    std::printf("buffer mode: heard %u bytes (%.1f ms) after the write cursor\n", at, at / 176.4);
    // A 50-frame fade-in: rising over the first 100 values, steady after.
    EXPECT_LT(fade[0], fade[98]);
    EXPECT_LT(fade[50], fade[98]);
    EXPECT_EQ(fade[110], fade[200]);
}

// A one-shot cut with release 0 in buffer mode fades out over 50 frames at
// the safety margin, silent after.
TEST_F(VoiceLatency, ACutFadesOutAtTheSafetyMargin) {
    engine->SetBufferMode(1);
    int16_t voice = -1;
    engine->PlaySlot(bank.GetSlot(1), &voice, 60, 127, 1);
    ASSERT_GE(voice, 0);
    for (int i = 0; i < 5; ++i)
        Tick();
    engine->ReleaseVoice(voice);
    std::vector<int16_t> fade;
    ASSERT_EQ(FirstSound(&fade), 0u) << "what the device has before the margin stays";
    const uint32_t size = channel->bufferSize;
    uint32_t play = 0, write = 0;
    channel->secondary->getCurrentPosition(&play, &write);
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    ASSERT_EQ(channel->secondary->lock(0, size, &r1, &b1, &r2, &b2), platform::kAudioOk);
    const auto* ring = static_cast<const int16_t*>(r1);
    // The value `offset` bytes after the margin.
    auto at = [&](int offset) { return ring[((write + 2000 + size + offset) % size) / 2]; };
    const int16_t steady = at(-4);
    EXPECT_GT(steady, 0);
    EXPECT_LT(at(100), steady) << "falling";
    EXPECT_GT(at(100), 0);
    int sounding = 0;
    for (int off = 200; off < 20000; off += 2)
        sounding += at(off) != 0;
    EXPECT_EQ(sounding, 0) << "silence after the 100 values of the fade";
    channel->secondary->unlock(r1, b1, r2, b2);
}

// A filtered track is rebuilt through its filter, as the block path plays
// it: the steady sample rings through the resonator instead of staying flat,
// and the block path's filter history is left as it was.
TEST_F(VoiceLatency, AFilteredTrackIsRebuiltThroughItsFilter) {
    engine->SetBufferMode(1);
    EngineTrack* track = engine->GetTrack(bank.GetSlot(1)->wave.engineTrack % kEngineTracks);
    track->cutoff = 3000;
    track->resonator.lastLeft = 5.0;
    engine->PlaySlot(bank.GetSlot(1), nullptr, 60, 127, 1);
    std::vector<int16_t> heard;
    const uint32_t at = FirstSound(&heard);
    ASSERT_LT(at, channel->bufferSize);
    EXPECT_LE(at, 2100u) << "the margin and the filter's rise from rest";
    EXPECT_NE(heard[110], heard[200]) << "unfiltered, both would be the steady value";
    EXPECT_EQ(track->resonator.lastLeft, 5.0);
}

TEST_F(VoiceLatency, WithoutBufferModeAVoiceWaitsForTheNextRefill) {
    engine->PlaySlot(bank.GetSlot(1), nullptr, 60, 127, 1);
    EXPECT_EQ(FirstSound(), channel->bufferSize) << "nothing queued changed";
    // The next refill (a tick that finds 1,000 bytes or more free) mixes it
    // at the end of the queued output.
    uint32_t at = channel->bufferSize;
    for (int i = 0; i < 3 && at == channel->bufferSize; ++i) {
        Tick();
        at = FirstSound();
    }
    ASSERT_LT(at, channel->bufferSize);
    EXPECT_GT(at, channel->bufferSize * 3 / 4) << "about one buffer later";
    std::printf("without buffer mode: heard %u bytes (%.1f ms) after the write cursor\n", at,
                at / 176.4);
}

TEST_F(VoiceLatency, ASyncLoopUnmutesAtTheSafetyMargin) {
    engine->SetBufferMode(1);
    int16_t voice = -1;
    engine->PlaySlot(bank.GetSlot(2), &voice, 60, 127, 1);
    ASSERT_GE(voice, 0);
    EXPECT_EQ(FirstSound(), channel->bufferSize) << "a sync loop starts muted";
    for (int i = 0; i < 5; ++i)
        Tick();
    engine->UnmuteSlot(bank.GetSlot(2), 127);
    const uint32_t at = FirstSound();
    EXPECT_GE(at, 2000u);
    EXPECT_LE(at, 2004u);
    std::printf("sync loop: unmuted %u bytes (%.1f ms) after the write cursor\n", at, at / 176.4);
    // Release 0 of a sync loop: silent at once from the margin on.
    engine->ReleaseVoice(voice);
    EXPECT_EQ(FirstSound(), channel->bufferSize);
}

} // namespace

// A voice that stops leaves the queued output from the safety margin on,
// after a 50-frame fade: a stopped deck or a released tuned pad does not
// sound on for the buffer it had mixed ahead.
TEST_F(VoiceLatency, AStoppedVoiceLeavesTheQueuedOutput) {
    engine->SetBufferMode(1);
    const struct {
        int slot;
        bool wholeBank;
    } cases[] = {{1, true}, {3, true}, {3, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + (c.wholeBank ? " bank stop" : " release"));
        int16_t voice = -1;
        SetupSlot* slot = bank.GetSlot(c.slot);
        engine->PlaySlot(slot, &voice, static_cast<int>(slot->rootNote), 127, 1);
        for (int i = 0; i < 40; ++i)
            Tick();
        ASSERT_EQ(FirstSound(), 0u) << "the voice sounds through the queued output";
        if (c.wholeBank)
            engine->StopBankVoices(0);
        else
            engine->ReleaseVoice(voice);
        uint32_t queued = 0;
        const std::vector<int16_t> after = FromWriteCursor(&queued);
        uint32_t last = 0;
        for (uint32_t off = 0; off < queued; off += 2)
            if (after[off / 2] != 0)
                last = off;
        EXPECT_GT(queued, 20000u);
        EXPECT_LT(last, 2000u + 200u) << "sound after the margin and the fade";
        for (int i = 0; i < 80; ++i)
            Tick();
        EXPECT_EQ(FirstSound(), channel->bufferSize) << "silence once the margin has played";
    }
}
