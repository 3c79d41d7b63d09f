#include "studio/engine/tests/engine_fixture.h"

#include "studio/engine/pads/pad_recording.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace studio;
using namespace studio::testing;

namespace {

// Voices of a bank's slots mixed by the master fill on an idle device.
class Voices : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
        OpenEngine(1);
        bank.NewSetup(0);
        gSetupBanks[0] = &bank;
    }
    // A new engine in the output mode on the idle device.
    void OpenEngine(uint32_t mode) {
        engine.reset();
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetOutputMode(mode);
        engine->SetDeviceFactory(SystemOf(idle));
        ASSERT_TRUE(engine->OpenDevice());
        channel = engine->GetOutputChannel(0);
        ASSERT_TRUE(engine->AllocMixBuffers(channel->bufferSize));
    }
    void TearDown() override {
        engine.reset();
        for (SetupSlot& s : bank.GetData()->slots) {
            std::free(s.wave.sampleData);
            s.wave.sampleData = nullptr;
        }
        gSetupBanks[0] = nullptr;
        SetStudioShell(nullptr);
    }
    // A sample of frames stereo frames, every value `value`.
    SetupSlot* Sample(int n, uint32_t frames, uint32_t mode, int16_t value = 1000) {
        SetupSlot* s = bank.GetSlot(n);
        auto* data = static_cast<int16_t*>(std::malloc(frames * 4));
        for (uint32_t i = 0; i < frames * 2; ++i)
            data[i] = value;
        s->wave.sampleData = reinterpret_cast<uint8_t*>(data);
        s->wave.sampleBytes = frames * 4;
        s->wave.format = &format;
        s->wave.sampleRate = 44100;
        s->wave.playFlags = kPlayNoTempo;
        s->kind = kSlotSample;
        s->active = 1;
        s->triggerMode = mode;
        return s;
    }
    std::vector<int16_t> Fill(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        engine->FillMasterBuffer(reinterpret_cast<uint8_t*>(out.data()), channel, frames * 4);
        return out;
    }
    static size_t Sounding(const std::vector<int16_t>& v) {
        return static_cast<size_t>(
            std::count_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }));
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock;
    platform::NullAudioBackend idle{clock, false};
    platform::WaveFormat format = platform::MakePcmFormat(44100, 2, 16);
    std::unique_ptr<CSoundEngine> engine;
    OutputChannel* channel = nullptr;
    CSetupBank bank;
};

// A one-shot plays its sample once: it ends, is mixed once more, finished at
// the next block, and its root note's note-off is posted once.
TEST_F(Voices, OneShotPlaysOnceAndEnds) {
    SetupSlot* s = Sample(2, 1000, kTriggerOneShot);
    int16_t voice = -1;
    engine->PlaySlot(s, &voice, static_cast<int>(s->rootNote), 127, 0);
    ASSERT_EQ(voice, 0);
    EXPECT_EQ(s->wave.voice, 0);
    const std::vector<int16_t> first = Fill(800);
    EXPECT_EQ(Sounding(first), 1600u);
    const std::vector<int16_t> second = Fill(800);
    EXPECT_EQ(Sounding(second), 400u) << "the last 200 frames, then silence";
    EXPECT_EQ(engine->GetVoice(0)->state.load(), kVoiceStop);
    Fill(100);
    EXPECT_EQ(engine->GetVoice(0)->active, 0u);
    Fill(100);
    const auto posts = shell.Posts(platform::MM_MIM_DATA);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].lparam, static_cast<intptr_t>(0x80 + (s->rootNote << 8)));
}

// A pad recorded from the master output into a new slot (whose flags loop)
// plays what was recorded once and ends, as long as it was recorded.
TEST_F(Voices, ARecordedPadPlaysOnceAsLongAsItWasRecorded) {
    SetMainEngine(engine.get());
    bank.GetData()->tempo = 120.0;
    SetupSlot* pad = bank.GetSlot(0);
    ASSERT_TRUE(pad->wave.playFlags & kPlayLooped);
    ASSERT_TRUE(StartPadRecording(pad));
    SetupSlot* source = Sample(2, 1000, kTriggerOneShot);
    engine->PlaySlot(source, nullptr, static_cast<int>(source->rootNote), 127, 0);
    EXPECT_EQ(Sounding(Fill(1000)), 2000u);
    FinishPadRecording(pad, bank.GetData()->tempo);
    EXPECT_EQ(pad->wave.sampleBytes, 4000u);
    EXPECT_EQ(Sounding(Fill(100)), 0u);
    int16_t voice = -1;
    engine->PlaySlot(pad, &voice, static_cast<int>(pad->rootNote), 127, 0);
    ASSERT_GE(voice, 0);
    EXPECT_EQ(Sounding(Fill(1500)), 2000u) << "the recorded thousand frames, then silence";
    EXPECT_EQ(Sounding(Fill(1500)), 0u);
    FreeSlotData(pad);
    SetMainEngine(nullptr);
}

TEST_F(Voices, TheSixtyFifthStartDoesNothing) {
    SetupSlot* s = Sample(3, 100000, kTriggerOneShot);
    for (int i = 0; i < kEngineVoices; ++i) {
        int16_t voice = -1;
        engine->PlaySlot(s, &voice, 60, 127, 0);
        EXPECT_EQ(voice, i);
    }
    int16_t voice = -7;
    engine->PlaySlot(s, &voice, 60, 127, 0);
    EXPECT_EQ(voice, -7);
    EXPECT_EQ(engine->CountActiveVoices(), kEngineVoices);
}

// A looped sample goes round without a gap; a sync loop starts muted and
// keeps time, and sounds when unmuted.
TEST_F(Voices, LoopsAndSyncLoops) {
    SetupSlot* loop = Sample(4, 300, kTriggerOneShot);
    loop->wave.playFlags |= kPlayLooped;
    engine->PlaySlot(loop, nullptr, 60, 127, 0);
    EXPECT_EQ(Sounding(Fill(1000)), 2000u);
    EXPECT_EQ(engine->GetVoice(0)->position, (1000 % 300) * 4u);

    SetupSlot* sync = Sample(5, 500, kTriggerSync);
    int16_t voice = -1;
    engine->PlaySlot(sync, &voice, 60, 127, 0);
    ASSERT_EQ(voice, 1);
    EXPECT_EQ(engine->GetVoice(1)->state.load(), kVoiceMuted);
    Fill(200);
    EXPECT_EQ(engine->GetVoice(1)->position, 800u) << "muted, it keeps time";
    engine->ReleaseVoice(0);
    EXPECT_EQ(Sounding(Fill(100)), 0u);
    engine->UnmuteSlot(sync, 127);
    EXPECT_TRUE(sync->wave.stateFlags & kStateSyncUnmuted);
    EXPECT_EQ(Sounding(Fill(100)), 200u);
    engine->MuteSlot(sync);
    EXPECT_EQ(Sounding(Fill(100)), 0u);
}

// A release of r lasts as long in every output mode: r x 200 values at
// 44.1 kHz stereo, the same time in the 22.05 kHz modes; release 0 cuts.
TEST_F(Voices, ReleaseTimes) {
    for (uint32_t mode : {1u, 2u, 4u}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(OpenEngine(mode));
        SetupSlot* s = Sample(6, 100000, kTriggerOneShot);
        s->wave.releaseTime = 5;
        engine->PlaySlot(s, nullptr, 60, 127, 0);
        Fill(100);
        engine->ReleaseVoice(0);
        EXPECT_EQ(engine->GetVoice(0)->state.load(), kVoiceReleasing);
        // Bytes: 1,000 values of fade, then silence.
        std::vector<int16_t> out(4000);
        engine->FillMasterBuffer(reinterpret_cast<uint8_t*>(out.data()), channel, 8000);
        const size_t last =
            out.size() -
            std::distance(out.rbegin(),
                          std::find_if(out.rbegin(), out.rend(), [](int16_t x) { return x != 0; }));
        const double valuesPerMs = mode == 1 ? 88.2 : mode == 2 ? 44.1 : 22.05;
        EXPECT_NEAR(last / valuesPerMs, 1000 / 88.2, 0.1);
        std::free(s->wave.sampleData);
        s->wave.sampleData = nullptr;
    }
    SetupSlot* cut = Sample(7, 100000, kTriggerOneShot);
    engine->PlaySlot(cut, nullptr, 60, 127, 0);
    int16_t v = cut->wave.voice;
    engine->ReleaseVoice(v);
    EXPECT_EQ(engine->GetVoice(v)->active, 0u);
    EXPECT_EQ(Sounding(Fill(100)), 0u);
}

// Speed: tempo 120 over a sample tempo of 100 plays at 1.2; a transposition
// replaces it; a tuned slot follows the key; a sample tempo of 0 leaves the
// speed alone.
TEST_F(Voices, Speeds) {
    const struct {
        uint32_t mode, sampleTempo, flags;
        double transpose;
        int key;
        float speed;
    } cases[] = {
        {kTriggerOneShot, 100, 0, 0, 60, 1.2f},
        {kTriggerOneShot, 100, kPlayNoTempo, 0, 60, 1.0f},
        {kTriggerOneShot, 0, 0, 0, 60, 1.0f},
        {kTriggerSync, 120, 0, 12, 60, 1.999993f},
        {kTriggerTuned, 120, 0, 0, 72, 1.999977f},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        SetupSlot* s = Sample(8 + n, 10000, c.mode);
        s->wave.playFlags = c.flags;
        s->sampleTempo = c.sampleTempo;
        s->rootNote = 60;
        bank.GetData()->headerValue = c.transpose;
        int16_t voice = -1;
        engine->PlaySlot(s, &voice, c.key, 127, 0);
        ASSERT_GE(voice, 0);
        EXPECT_NEAR(engine->GetVoice(voice)->speed, c.speed, 1e-4);
        ++n;
    }
    bank.GetData()->headerValue = 0;
    // At 1.2 a block of 1,000 frames takes 1,200 frames of the sample.
    for (int v = 0; v < kEngineVoices; ++v)
        engine->GetVoice(v)->state = engine->GetVoice(v)->active ? kVoiceStop : 0u;
    Fill(10);
    SetupSlot* fast = Sample(20, 10000, kTriggerOneShot);
    fast->sampleTempo = 100;
    fast->wave.playFlags = 0;
    int16_t voice = -1;
    engine->PlaySlot(fast, &voice, 60, 127, 0);
    Fill(1000);
    EXPECT_NEAR(engine->GetVoice(voice)->position, 1200.0 * 4, 8.0);

    // With 0x20 the pitch stays and the sample is stretched to 100/120 of
    // its length: 12,000 frames of output take about 14,400 of the sample.
    SetupSlot* stretched = Sample(21, 40000, kTriggerOneShot);
    stretched->sampleTempo = 100;
    stretched->wave.playFlags = kPlayStretchTempo;
    engine->PlaySlot(stretched, &voice, 60, 127, 0);
    EngineVoice* v = engine->GetVoice(voice);
    EXPECT_EQ(v->speed, 1.0f);
    EXPECT_NEAR(v->stretch.ratio, 100.0 / 120.0, 1e-9);
    const std::vector<int16_t> out = Fill(12000);
    EXPECT_NEAR(v->position / 4.0, 14400.0, 1000.0);
    EXPECT_EQ(Sounding(out), out.size()) << "a constant sample stays constant";
}

// A stereo WAVE file made by sox as C:/s.wav, the media manager over drive
// C: and the engine made the main one, for the streamed-slot tests; all is
// put back when it goes.
class StreamedDrive {
public:
    StreamedDrive(const std::filesystem::path& root, const std::string& synth, CSoundEngine* engine)
        : folder_((root / "c").string()) {
        std::filesystem::create_directories(folder_);
        // Repeatable: the dither of a fresh random seed would give every run
        // other samples to compare.
        RunTool("sox -R -n -r 44100 -c 2 -b 16 " + folder_ + "/s.wav " + synth);
        drives_.setDrive('C', folder_);
        previous_ = platform::InstallDriveTable(&drives_);
        io_ = std::make_unique<CMediaIO>(false);
        SetMediaIO(io_.get());
        SetMainEngine(engine);
    }
    ~StreamedDrive() {
        SetMainEngine(nullptr);
        SetMediaIO(nullptr);
        io_.reset();
        platform::InstallDriveTable(previous_);
    }
    StreamedDrive(const StreamedDrive&) = delete;
    StreamedDrive& operator=(const StreamedDrive&) = delete;

    // The file streamed from slot n of the bank (or, without kPlayStreamed in
    // the flags, read into memory), or null.
    SetupSlot* AssignStreamed(CSetupBank& bank, int n,
                              uint32_t flags = kPlayStreamed | kPlayNoTempo) {
        FileEntry entry;
        EXPECT_EQ(io_->FillFileEntry("C:/s.wav", &entry), 1);
        SetupSlot* s = bank.GetSlot(n);
        s->wave.playFlags = flags;
        if (!bank.AssignEntryToSlot(n, &entry))
            return nullptr;
        s->wave.playFlags = (s->wave.playFlags & kPlayGlobalMemory) | flags;
        return s;
    }

private:
    std::string folder_;
    platform::DriveTable drives_;
    platform::DriveTable* previous_ = nullptr;
    std::unique_ptr<CMediaIO> io_;
};

// A streamed voice plays its preload, then what the fill thread read; while
// the drive is slow (its fill not done) it plays silence and keeps its place,
// and goes on where it stopped.
TEST_F(Voices, AStreamedVoiceOnASlowDrive) {
    {
        StreamedDrive drive(settings.root(), "synth 2 sine 300", engine.get());
        SetupSlot* s = drive.AssignStreamed(bank, 3);
        ASSERT_NE(s, nullptr);
        s->triggerMode = kTriggerOneShot;
        const uint32_t preload = s->wave.sampleBytes;
        ASSERT_GT(preload, 0u);
        int16_t voice = -1;
        engine->PlaySlot(s, &voice, 60, 127, 0);
        ASSERT_GE(voice, 0);
        EngineVoice* v = engine->GetVoice(voice);
        ASSERT_NE(v->stream, nullptr);
        v->stream->ready.Wait();
        // The drive is slow: the next fill is not done yet.
        v->stream->ready.Reset();
        EXPECT_GT(Sounding(Fill(preload / 4)), preload / 4);
        EXPECT_EQ(v->position, preload);
        EXPECT_EQ(Sounding(Fill(2000)), 0u);
        EXPECT_EQ(v->position, preload) << "no data, no move";
        v->stream->ready.Set();
        EXPECT_GT(Sounding(Fill(2000)), 2000u);
        EXPECT_EQ(v->position, preload + 8000);
        engine->ReleaseVoice(voice);
        bank.FreeAllSlots();
    }
}

// A fill the media manager refuses (its drive has no fill thread) leaves the
// voice's ready event set: the voice plays what it holds, ends, and is freed
// without a wait. Refused at the start, that is the preload; refused at the
// first swap, the preload and the buffer read behind it.
TEST_F(Voices, ARefusedFillEndsTheStreamedVoice) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at the start" : "at the first swap");
        StreamedDrive drive(settings.root(), "synth 3 sine 300", engine.get());
        SetupSlot* s = drive.AssignStreamed(bank, 3);
        ASSERT_NE(s, nullptr);
        s->triggerMode = kTriggerOneShot;
        const uint32_t preload = s->wave.sampleBytes;
        ASSERT_LT(2 * preload, s->wave.streamRequest->streamBytes);
        platform::DriveTable none;
        platform::DriveTable* previous = platform::InstallDriveTable(&none);
        CMediaIO refusing(false);
        platform::InstallDriveTable(previous);
        CMediaIO* own = GetMediaIO();
        if (atStart)
            SetMediaIO(&refusing);
        int16_t voice = -1;
        engine->PlaySlot(s, &voice, 60, 127, 0);
        ASSERT_GE(voice, 0);
        EngineVoice* v = engine->GetVoice(voice);
        ASSERT_NE(v->stream, nullptr);
        if (!atStart)
            v->stream->ready.Wait();
        SetMediaIO(&refusing);
        const uint32_t held = atStart ? preload : 2 * preload;
        EXPECT_GT(Sounding(Fill(held / 4)), held / 4);
        const bool set = v->stream->ready.IsSet();
        EXPECT_TRUE(set) << "the free would wait for a fill that never comes";
        if (!set)
            v->stream->ready.Set(); // fail rather than hang
        EXPECT_EQ(Sounding(Fill(1000)), 0u);
        EXPECT_EQ(v->active, 0u) << "the voice ended with what it held";
        SetMediaIO(own);
        engine->ReleaseVoice(voice);
        bank.FreeAllSlots();
    }
}

// The first values of an output with its stretches of silence (frames of one
// value in the mono mode) left out. A single silent frame at a zero crossing
// stays: the stretch may round it to 1 on one side, and dropping it there
// alone would put every later value out of line.
std::vector<int16_t> SoundingValues(const std::vector<int16_t>& v, size_t frame, size_t values) {
    constexpr size_t kSilence = 16; // frames
    auto silent = [&](size_t f) { return v[f] == 0 && v[f + frame - 1] == 0; };
    std::vector<int16_t> kept;
    for (size_t f = 0; f + frame <= v.size() && kept.size() < values;) {
        size_t end = f;
        while (end + frame <= v.size() && silent(end))
            end += frame;
        if (end - f >= kSilence * frame) {
            f = end;
            continue;
        }
        const size_t next = std::max(end, f + frame);
        kept.insert(kept.end(), v.begin() + f, v.begin() + next);
        f = next;
    }
    kept.resize(std::min(kept.size(), values));
    return kept;
}

// A streamed voice copies, resamples and stretches as the same sample in
// memory does, in the stereo and the mono output modes, across the swaps of
// its double buffer. When its drive is slow it plays silence and keeps its
// place, then goes on where it stopped: what sounds is the memory voice's
// sound, in order, with a gap.
TEST_F(Voices, StreamedVoicesSoundAsTheSampleInMemory) {
    const struct {
        const char* name;
        uint32_t tempo, flags;
        double transpose;
        float speed;
        double ratio;
        int tolerance; // the stretch's crossfade ramps round by the run
    } cases[] = {
        {"copy", 100, kPlayNoTempo, 0, 1.0f, 1.0, 0},
        {"speed 1.2", 100, 0, 0, 1.2f, 1.0, 0},
        {"stretch", 100, kPlayStretchTempo, 0, 1.0f, 100.0 / 120.0, 2},
        {"transposition", 100, kPlayNoTempo, 12, 1.999993f, 1.0, 0},
    };
    constexpr uint32_t kBlocks = 30;
    // The mono mode's sample at 22,050 Hz holds a quarter of the bytes: its
    // blocks are shorter, so that no row reaches the sample's end.
    for (uint32_t mode : {1u, 4u}) {
        SCOPED_TRACE(mode);
        const uint32_t block = mode == 4 ? 750 : 1500;
        ASSERT_NO_FATAL_FAILURE(OpenEngine(mode));
        StreamedDrive drive(settings.root(), "synth 5 sine 200-2000", engine.get());
        bank.GetData()->tempo = 120;
        bank.GetSlot(2)->outputMode = mode;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            bank.GetData()->headerValue = c.transpose;
            std::vector<int16_t> outputs[2];
            for (int streamed = 0; streamed < 2; ++streamed) {
                SetupSlot* s = drive.AssignStreamed(
                    bank, 2, c.flags | (streamed ? uint32_t{kPlayStreamed} : 0u));
                ASSERT_NE(s, nullptr);
                s->triggerMode = kTriggerOneShot;
                s->sampleTempo = c.tempo;
                int16_t voice = -1;
                engine->PlaySlot(s, &voice, static_cast<int>(s->rootNote), 127, 0);
                ASSERT_GE(voice, 0);
                EngineVoice* v = engine->GetVoice(voice);
                ASSERT_EQ(v->stream != nullptr, streamed == 1);
                EXPECT_NEAR(v->speed, c.speed, 1e-4);
                EXPECT_NEAR(v->stretch.ratio, c.ratio, 1e-9);
                for (uint32_t b = 0; b < kBlocks; ++b) {
                    if (streamed)
                        v->stream->ready.Wait();
                    if (streamed && b == kBlocks / 2) {
                        // The drive is slow: once the play buffer is used up,
                        // silence, and the voice keeps its place.
                        v->stream->ready.Reset();
                        std::vector<int16_t> out;
                        for (int k = 0; k < 200 && (out.empty() || Sounding(out) > 0); ++k) {
                            out = Fill(block);
                            outputs[1].insert(outputs[1].end(), out.begin(), out.end());
                        }
                        ASSERT_EQ(Sounding(out), 0u);
                        const uint32_t at = v->position;
                        EXPECT_EQ(Sounding(Fill(block)), 0u);
                        EXPECT_EQ(v->position, at);
                        v->stream->ready.Set();
                    }
                    const std::vector<int16_t> out = Fill(block);
                    outputs[streamed].insert(outputs[streamed].end(), out.begin(), out.end());
                }
                engine->ReleaseVoice(voice);
                Fill(10);
                bank.FreeAllSlots();
            }
            const size_t frame = mode == 4 ? 1 : 2;
            const std::vector<int16_t> memory =
                SoundingValues(outputs[0], frame, block * (kBlocks - 1) * 2);
            const std::vector<int16_t> stream =
                SoundingValues(outputs[1], frame, block * (kBlocks - 1) * 2);
            ASSERT_EQ(memory.size(), size_t{block} * (kBlocks - 1) * 2);
            ASSERT_EQ(stream.size(), memory.size());
            size_t differ = 0;
            for (size_t i = 0; i < memory.size(); ++i)
                differ += std::abs(memory[i] - stream[i]) > c.tolerance;
            EXPECT_EQ(differ, 0u);
        }
    }
    bank.GetData()->headerValue = 0;
}

// A stretched streamed voice whose fill is late stays silent in its place
// for blocks of any length: what its window holds ahead is no reason to go
// on for a short block and stop at the next long one.
TEST_F(Voices, AStalledStretchedStreamStaysSilentForShortBlocks) {
    ASSERT_NO_FATAL_FAILURE(OpenEngine(4));
    StreamedDrive drive(settings.root(), "synth 5 sine 200-2000", engine.get());
    bank.GetData()->tempo = 120;
    bank.GetSlot(2)->outputMode = 4;
    SetupSlot* s = drive.AssignStreamed(bank, 2, kPlayStretchTempo | kPlayStreamed);
    ASSERT_NE(s, nullptr);
    s->triggerMode = kTriggerOneShot;
    s->sampleTempo = 100;
    int16_t voice = -1;
    engine->PlaySlot(s, &voice, static_cast<int>(s->rootNote), 127, 0);
    ASSERT_GE(voice, 0);
    EngineVoice* v = engine->GetVoice(voice);
    ASSERT_NE(v->stream, nullptr);
    ASSERT_NE(v->stretch.ratio, 1.0);
    for (int b = 0; b < 5; ++b) {
        v->stream->ready.Wait();
        EXPECT_GT(Sounding(Fill(750)), 0u);
    }
    v->stream->ready.Wait();
    v->stream->ready.Reset();
    std::vector<int16_t> out;
    for (int k = 0; k < 200 && (out.empty() || Sounding(out) > 0); ++k)
        out = Fill(750);
    ASSERT_EQ(Sounding(out), 0u);
    const uint32_t at = v->position;
    for (uint32_t frames : {10u, 75u, 150u, 300u, 750u}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(Sounding(Fill(frames)), 0u);
        EXPECT_EQ(v->position, at);
    }
    v->stream->ready.Set();
    EXPECT_GT(Sounding(Fill(750)), 0u);
    engine->ReleaseVoice(voice);
    Fill(10);
    bank.FreeAllSlots();
}

// A looped streamed sample goes round from its end to its start without a
// gap, though its end lies inside a buffer of the stream.
TEST_F(Voices, AStreamedLoopGoesRoundWithoutAGap) {
    StreamedDrive drive(settings.root(), "synth 0.6 sine 300", engine.get());
    SetupSlot* s = drive.AssignStreamed(bank, 4, kPlayStreamed | kPlayNoTempo | kPlayLooped);
    ASSERT_NE(s, nullptr);
    s->triggerMode = kTriggerOneShot;
    const std::vector<uint8_t> bytes = WaveData((settings.root() / "c" / "s.wav").string());
    const auto* data = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t values = bytes.size() / 2;
    ASSERT_NE(s->wave.streamRequest->streamBytes % s->wave.sampleBytes, 0u);
    int16_t voice = -1;
    engine->PlaySlot(s, &voice, static_cast<int>(s->rootNote), 127, 0);
    ASSERT_GE(voice, 0);
    EngineVoice* v = engine->GetVoice(voice);
    std::vector<int16_t> out;
    for (int b = 0; b < 60; ++b) {
        v->stream->ready.Wait();
        const std::vector<int16_t> block = Fill(2205);
        out.insert(out.end(), block.begin(), block.end());
    }
    size_t differ = 0;
    for (size_t i = 0; i < out.size(); ++i)
        differ += out[i] != data[i % values];
    EXPECT_EQ(differ, 0u) << "over " << out.size() / values << " rounds";
    engine->ReleaseVoice(voice);
    bank.FreeAllSlots();
}

// A new file buffer size reaches every streamed slot: its file buffer takes
// the new size, holds the stream's first bytes again, and the next fill goes
// on after them.
TEST_F(Voices, ChangingTheFileBufferSizeRefillsTheStreamedSlots) {
    {
        StreamedDrive drive(settings.root(), "synth 3 sine 440", engine.get());
        SetupSlot* s = drive.AssignStreamed(bank, 6);
        ASSERT_NE(s, nullptr);
        SlotStream* stream = s->wave.streamRequest;
        ASSERT_NE(stream, nullptr);
        const std::vector<uint8_t> head(stream->ring, stream->ring + 32768);
        EXPECT_EQ(engine->ChangeFileBufferSize(3 * 32768 + 100), 1);
        EXPECT_EQ(engine->GetFileBufferSize(), 3 * 32768);
        EXPECT_EQ(stream->ringBytes, 3u * 32768);
        EXPECT_EQ(stream->request.size, 3u * 32768);
        EXPECT_EQ(stream->request.fillBuffer, stream->ring);
        EXPECT_EQ(stream->request.nextFilePosition, 3u * 32768);
        EXPECT_EQ(std::memcmp(stream->ring, head.data(), head.size()), 0);
        bank.FreeAllSlots();
    }
}

// A new loop starts where the running one is, scaled by the sample tempos,
// wrapped into its own length in bytes and moved back by the re-rendered
// region; a lone loop is its own master and keeps its place.
TEST_F(Voices, ANewLoopAlignsToTheRunningOne) {
    struct Case {
        uint32_t masterTempo, ownTempo, masterPosition, region, expected;
    } cases[] = {
        {120, 120, 30000, 2000, 28000},  // past the first quarter of the length
        {120, 60, 30000, 2000, 18000},   // half the tempo: twice as far, wrapped
        {120, 120, 30000, 32000, 38000}, // the region reaches back over the start
        {120, 0, 30002, 2000, 28000},    // no tempo: no ratio; whole frames
    };
    for (const Case& c : cases) {
        SetupSlot* m = Sample(2, 10000, kTriggerOneShot);
        SetupSlot* s = Sample(3, 10000, kTriggerSync);
        m->sampleTempo = c.masterTempo;
        s->sampleTempo = c.ownTempo;
        int16_t master = -1, voice = -1;
        engine->PlaySlot(m, &master, 60, 127, 0);
        ASSERT_EQ(master, 0);
        engine->GetVoice(0)->position = c.masterPosition;
        engine->PlaySlot(s, &voice, 60, 127, 0);
        ASSERT_EQ(voice, 1);
        EXPECT_TRUE(engine->LoopSyncRequested());
        EngineVoice* v = engine->GetVoice(1);
        engine->SyncToRunningLoop(*v, c.region);
        EXPECT_EQ(v->position, c.expected) << c.ownTempo << " " << c.region;
        EXPECT_EQ(v->syncMaster, engine->GetVoice(0));
        engine->ReleaseVoice(1);
        engine->ReleaseVoice(0);
        Fill(200);
    }
    SetupSlot* alone = Sample(4, 10000, kTriggerOneShot);
    int16_t voice = -1;
    engine->PlaySlot(alone, &voice, 60, 127, 0);
    ASSERT_GE(voice, 0);
    EngineVoice* v = engine->GetVoice(voice);
    v->position = 5000;
    engine->SyncToRunningLoop(*v, 2000);
    EXPECT_EQ(v->position, 5000u);
    EXPECT_EQ(v->syncMaster, v);
}

} // namespace
