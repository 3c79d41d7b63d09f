// Offline renders through the studio-render harness: a saved setup rendered
// to WAVE in every output mode, cut at event times, stopped, refused, and
// pulled block by block as the encoders do.

#include "libs/mix_pool/mix_pool.h"
#include "platform/audio/null_backend.h"
#include "platform/mmio/mmio.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <algorithm>
#include <cerrno>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

namespace studio {
namespace {

using testing::MediaTest;
using testing::RunTool;
using testing::ToolOutput;
using testing::WaveData;

const std::string kHarness = BRIVIO_BINARY_DIR "/tests/studio-render";

struct Event {
    // Counted from the start of the song at 384 ticks to the quarter note, so tick 1536 is one 4/4
    // bar, or two seconds at 120 BPM.
    uint32_t tick;
    // A packed MIDI message with the status in the low byte: 0x7F2490 is note-on (0x90), note 0x24
    // = 36, velocity 0x7F; 0x002480 is the matching note-off.
    uint32_t message;
};

class OfflineRenderTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        SetMediaIO(&io_);
    }
    // The global media pointer refers to a member of this fixture, so it is withdrawn before the
    // base class tears down and the member goes.
    void TearDown() override {
        SetMediaIO(nullptr);
        MediaTest::TearDown();
    }
    // A setup with a square-wave one-shot pad on slot 0 (root note 36) and
    // the events, saved as C:/name.tvs in the output mode's slot form.
    void SaveSetup(const std::string& name, const std::vector<Event>& events, uint32_t mode) {
        // The pad lasts three seconds, longer than the two-second songs most tests play, so the
        // note-off or the song's end cuts it, not the end of its sample.
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/pad.wav") + " synth 3 square 100");
        // Mode 4 is stored as mix format 3; modes 1 and 2 keep their own number. The setting is
        // global and has to be in place before the save, since it decides the form in which the
        // slot is written.
        gSlotSettings.mixFormat = mode == 4 ? 3 : mode;
        CSetupBank bank;
        bank.NewSetup(0);
        FileEntry entry;
        ASSERT_EQ(io_.FillFileEntry("C:/pad.wav", &entry), 1);
        ASSERT_TRUE(bank.AssignEntryToSlot(0, &entry));
        SetupSlot* s = bank.GetSlot(0);
        s->triggerMode = kTriggerOneShot;
        // Keeps the global-memory flag the slot already has, clears every other play flag and adds
        // kPlayNoTempo, so the pad plays at its own speed.
        s->wave.playFlags = (s->wave.playFlags & kPlayGlobalMemory) | kPlayNoTempo;
        SetupSequence& q = bank.GetData()->sequence;
        const uint32_t perBar = bank.GetTicksPerBar();
        // Events go in as given, without sorting, so callers list them in time order.
        for (const Event& e : events) {
            SequenceEvent& x = q.events[q.eventCount++];
            x = {};
            // An absolute tick is split into bar and remainder: with 1536 ticks to a bar, tick
            // 1536 becomes bar 1, tick 0, and tick 100 stays in bar 0.
            x.bar = static_cast<uint16_t>(e.tick / perBar);
            x.tick = static_cast<uint16_t>(e.tick % perBar);
            x.message = e.message;
        }
        ASSERT_TRUE(bank.SaveSetup(("C:/" + name + ".tvs").c_str()));
        bank.FreeAllSlots();
        // Back to format 1, so that a setup saved in mode 2 or 4 does not influence what the
        // process does next.
        gSlotSettings.mixFormat = 1;
    }
    // The harness's exit code; its printed counters into out.
    int Render(const std::string& name, const std::string& output, const std::string& options,
               std::string* out = nullptr) {
        // The setup and output paths are quoted for the shell, while options are pasted in as they
        // are so that one string can carry several. Standard output and error share harness.txt,
        // which each run overwrites.
        const std::string command = kHarness + " '" + Path("c/" + name + ".tvs") + "' '" + output +
                                    "' --drive C=" + Path("c") + " " + options + " > " +
                                    Path("harness.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        if (out)
            *out = ToolOutput("cat " + Path("harness.txt"));
        // A harness killed by a signal has no exit code; -1 keeps that apart from 1, the code the
        // tests expect for a render that returned false.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    CMediaIO io_{false};
};

// The bytes the step rule gives: steps of at most a block, cut at each
// event and at the song's end, each piece trunc(ticks x bytes/s x tick
// duration) down to whole frames of 4 bytes; the byte offset of each event.
uint32_t StepRuleBytes(const std::vector<uint32_t>& events, double lengthTicks, uint32_t block,
                       uint32_t perSecond, std::vector<uint32_t>* eventBytes) {
    // Microseconds per tick at 384 ticks per quarter note and 120 BPM, about 1302.08.
    const double d = 60000000.0 / (384 * 120.0);
    double p = 0;
    uint32_t total = 0;
    size_t next = 0;
    for (;;) {
        // The small slack absorbs rounding error gathered in p, so an event reached by repeated
        // addition still counts as reached.
        while (next < events.size() && events[next] <= p + 1e-6) {
            eventBytes->push_back(total);
            ++next;
        }
        // The length of a full block in ticks: 44100 bytes at 176400 bytes/s last 0.25 s, which is
        // 192 ticks.
        const double w = block * 1e6 / perSecond / d;
        double t;
        if (next == events.size())
            t = std::min(w, lengthTicks - p);
        else if (events[next] - p < w)
            t = events[next] >= lengthTicks ? lengthTicks - p : events[next] - p;
        else
            t = std::min(w, lengthTicks - p);
        // A full step counts as the block itself, so no rounding touches it. A cut step is
        // truncated and then rounded down to a frame: 100 ticks at 176400 bytes/s make 22968.75
        // bytes, hence 22968.
        const uint32_t piece =
            t != w ? static_cast<uint32_t>(std::trunc(t * perSecond * d * 1e-6)) & ~3u : block;
        total += piece;
        p += t;
        // The second condition ends the loop when a step moves neither time nor bytes, as with a
        // block size of 0, which would otherwise repeat forever.
        if (p >= lengthTicks || (t <= 0 && piece == 0))
            return total;
    }
}

// Reads the block size the harness printed, so the expected cuts follow the block it really used.
// Without the word in the output the result is 0, and StepRuleBytes then stops at once.
uint32_t BlockOf(const std::string& printed) {
    unsigned block = 0;
    const size_t at = printed.find("blockBytes");
    if (at != std::string::npos)
        std::sscanf(printed.c_str() + at, "blockBytes %u", &block);
    return block;
}

TEST_F(OfflineRenderTest, ASetupRendersToItsLengthInEveryModeAndAPullGivesTheSameBytes) {
    // In mode 4 the file has one channel while the mix has two, so byte counts are worked out from
    // mixChannels and only the file's header is checked against channels.
    const struct {
        uint32_t mode, rate, channels, mixChannels;
    } modes[] = {{1, 44100, 2, 2}, {2, 22050, 2, 2}, {4, 22050, 1, 2}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        const std::string name = "one" + std::to_string(m.mode);
        SaveSetup(name, {{0, 0x7F2490}, {1536, 0x002480}}, m.mode);
        // The harness is given a name ending in .out, yet the result is looked for under .wav: the
        // render puts its own extension on.
        const std::string wave = Path(name + ".wav");
        const std::string mode = "--mode " + std::to_string(m.mode);
        std::string printed;
        ASSERT_EQ(Render(name, Path(name + ".out"), mode, &printed), 0) << printed;
        EXPECT_EQ(ToolOutput("soxi -r " + wave), std::to_string(m.rate));
        EXPECT_EQ(ToolOutput("soxi -c " + wave), std::to_string(m.channels));
        std::vector<uint32_t> at;
        const uint32_t perSecond = m.rate * m.mixChannels * 2;
        const uint32_t bytes = StepRuleBytes({0, 1536}, 1536, BlockOf(printed), perSecond, &at);
        // Dividing mix bytes by the mix frame size gives frames, which is also what soxi -s counts
        // for a mono file: 352800 bytes in mode 1 are 88200 frames.
        EXPECT_EQ(ToolOutput("soxi -s " + wave), std::to_string(bytes / (m.mixChannels * 2)));
        // One frame of 4 bytes is allowed for the truncation of cut steps.
        EXPECT_NEAR(bytes, 2.0 * perSecond, 4) << "two seconds: one bar at 120 BPM";
        const std::vector<uint8_t> data = WaveData(wave);
        EXPECT_NE(std::count(data.begin(), data.end(), 0), static_cast<long>(data.size()))
            << "the pad sounds";
        const std::string pulled = Path(name + "-blocks.wav");
        ASSERT_EQ(Render(name, pulled, mode + " --blocks", &printed), 0) << printed;
        EXPECT_EQ(WaveData(pulled), data);
    }
}

TEST_F(OfflineRenderTest, AnEventInsideABlockSoundsAtItsTick) {
    SaveSetup("mid", {{100, 0x7F2490}, {1536, 0x002480}}, 1);
    std::string printed;
    ASSERT_EQ(Render("mid", Path("mid.wav"), "", &printed), 0) << printed;
    std::vector<uint32_t> at;
    StepRuleBytes({100, 1536}, 1536, BlockOf(printed), 176400, &at);
    // Also catches a missing block size, since StepRuleBytes then returns before it reaches tick
    // 100.
    ASSERT_FALSE(at.empty());
    EXPECT_LT(at[0], BlockOf(printed)) << "inside the first block";
    const std::vector<uint8_t> data = WaveData(Path("mid.wav"));
    size_t first = 0;
    // Steps over whole 16-bit samples while both bytes are zero. This depends on the pad's square
    // wave being non-zero from its first sample; a sine starts at 0 and would be found late.
    while (first + 1 < data.size() && data[first] == 0 && data[first + 1] == 0)
        first += 2;
    // Both offsets are reduced to frames: with 44100-byte blocks the event lies at byte 22968, so
    // frame 5742 is the first that may sound.
    EXPECT_EQ(first / 4, at[0] / 4) << "the first sounding frame";
}

TEST_F(OfflineRenderTest, StopLeavesAShorterWaveAndFalse) {
    // The note-off at tick 6144 makes the song four bars, eight seconds long, leaving plenty to
    // cut off after the second block.
    SaveSetup("stop", {{0, 0x7F2490}, {1536 * 4, 0x002480}}, 1);
    std::string printed;
    EXPECT_EQ(Render("stop", Path("stop.wav"), "--stop-after 2", &printed), 1) << printed;
    const long frames = std::stol(ToolOutput("soxi -s " + Path("stop.wav")));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 8 * 44100) << "shorter than the song";
    // The header's frame count has to agree with the data actually present, so a stopped render
    // still leaves a well-formed file.
    EXPECT_EQ(static_cast<long>(WaveData(Path("stop.wav")).size()), frames * 4);
}

TEST_F(OfflineRenderTest, AMissingFolderGivesFalseAndNoFile) {
    SaveSetup("gone", {{0, 0x7F2490}, {1536, 0x002480}}, 1);
    std::string printed;
    EXPECT_EQ(Render("gone", Path("no/such/folder/out.wav"), "", &printed), 1);
    // The first folder of the path is checked, so this also shows that the render creates no
    // missing directories.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
    EXPECT_NE(printed.find("CANNOTOPEN"), std::string::npos) << "the box says why: " << printed;
}

// A render whose setup sounds nothing, written whole or pulled by blocks,
// tells the user; one that sounds says nothing.
TEST_F(OfflineRenderTest, ARenderOfNothingButSilenceSaysSo) {
    // Note 0x30 = 48 is not the root note 36 of the only filled slot, so the sequence runs for its
    // full bar and triggers no sound.
    SaveSetup("quiet", {{0, 0x7F3090}, {1536, 0x003080}}, 1);
    SaveSetup("loud", {{0, 0x7F2490}, {1536, 0x002480}}, 1);
    const std::string notice = "aucun son";
    const struct {
        const char* setup;
        const char* options;
        bool told;
    } cases[] = {{"quiet", "", true},
                 {"quiet", "--blocks", true},
                 {"loud", "", false},
                 {"loud", "--blocks", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " " + c.options);
        std::string printed;
        Render(c.setup, Path(std::string(c.setup) + ".wav"), c.options, &printed);
        // The notice is searched for in the harness's combined output, and the two loud cases
        // prove it is not printed every time.
        EXPECT_EQ(printed.find(notice) != std::string::npos, c.told) << "[" << printed << "]";
    }
}

// The same renders in this process, with the engine on a silent device.
class InProcessRender : public OfflineRenderTest {
protected:
    void SetUp() override {
        OfflineRenderTest::SetUp();
        // The shared pointer gets an empty deleter because the back-end is a member of this
        // fixture and must not be deleted by the engine.
        engine_.SetDeviceFactory([this] {
            return std::shared_ptr<platform::AudioBackend>(&system_,
                                                           [](platform::AudioBackend*) {});
        });
        // The device is opened first because the mix buffers are sized from the channel's buffer
        // size. The engine becomes the main one only once both have succeeded.
        ASSERT_TRUE(engine_.OpenDevice());
        ASSERT_TRUE(engine_.AllocMixBuffers(engine_.GetOutputChannel(0)->bufferSize));
        SetMainEngine(&engine_);
        SaveSetup("song", {{0, 0x7F2490}, {1536, 0x002480}}, 1);
        bank_.NewSetup(0);
        bank_.ResetNoteLists();
        gSetupBanks[0] = &bank_;
        // The setup goes through the file, saved from a separate bank, so these tests render a
        // loaded setup just as the harness does.
        ASSERT_TRUE(bank_.LoadSetup("C:/song.tvs"));
        // Tests count message boxes from zero, so texts from the preparation are dropped.
        shell_.texts.clear();
    }
    void TearDown() override {
        bank_.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMainEngine(nullptr);
        OfflineRenderTest::TearDown();
    }
    // The order of these members matters: the back-end and the engine are built on the clock, and
    // destruction in reverse order takes the engine away before the device it plays on.
    platform::ManualClock clock_;
    platform::NullAudioBackend system_{clock_, false};
    CSoundEngine engine_{44100, clock_};
    CSetupBank bank_;
};

// The disk is full while blocks are written; the header's sizes, written
// over bytes the file has, go in when the deck is stopped.
struct RoomAtTheEnd : RenderHost {
    void StopDeck(CSetupBank* bank) override {
        // The base class stops the deck first; only then is the write failure lifted, so no
        // further sound reaches the file but its sizes can still be filled in.
        RenderHost::StopDeck(bank);
        platform::MmioFailWritesAfter(-1, 0);
    }
};

TEST_F(InProcessRender, TheFirstWriteErrorStopsTheRenderWithOneMessage) {
    RoomAtTheEnd host;
    SetRenderHost(&host);
    // The whole song is 352800 bytes, so a limit of 100000 is sure to be hit while sound is being
    // written.
    platform::MmioFailWritesAfter(100000, ENOSPC);
    EXPECT_FALSE(RenderToWave(&bank_, "C:/full.wav"));
    // The host is a local object, so the global pointer is cleared before it goes out of scope.
    SetRenderHost(nullptr);
    EXPECT_EQ(shell_.texts.size(), 1u) << "one box, not one per block";
    EXPECT_EQ(engine_.IsRenderBusy(), 0u);
    EXPECT_EQ(bank_.GetPlayState(), 0u) << "the deck is stopped";
    const long frames = std::stol(ToolOutput("soxi -s " + Path("c/full.wav")));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 100000 / 4) << "finished as far as it got";
}

// Something in the pumped events stops the deck (a key, a button): the
// render ends there with a shorter file and says it did not finish.
struct StopsTheDeck : RenderHost {
    CSetupBank* bank = nullptr;
    int pumps = 0;
    void PumpEvents() override {
        // Equality makes the stop happen once, at the third pump, when part of the song has been
        // written but not all of it.
        if (++pumps == 3)
            bank->Stop();
    }
};

TEST_F(InProcessRender, ADeckStoppedDuringTheRenderIsNoFinishedRender) {
    StopsTheDeck host;
    host.bank = &bank_;
    SetRenderHost(&host);
    EXPECT_FALSE(RenderToWave(&bank_, "C:/cut.wav"));
    SetRenderHost(nullptr);
    EXPECT_EQ(engine_.IsRenderBusy(), 0u);
    const long frames = std::stol(ToolOutput("soxi -s " + Path("c/cut.wav")));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 2 * 44100) << "the song is 2 s long";
}

// A back-end as the encoders are: it pulls blocks until the song ends.
struct PullingEncoder : EncoderBackend {
    bool answer = true;
    int asked = 0;
    std::vector<uint8_t> pulled;
    // Counts the call and then answers, so a test can tell a cancelled dialog from one that was
    // not shown.
    bool AskSettings(EncodedFormat, EncoderSettings*) override { return ++asked, answer; }
    bool Encode(EncodedFormat, const std::string&, uint32_t, const EncoderSettings&,
                CSetupBank* bank, OutputChannel* channel) override {
        std::vector<uint8_t> block(channel->render.blockBytes);
        for (;;) {
            const int32_t left =
                bank->RenderBlock(block.data(), static_cast<int32_t>(block.size()), channel);
            // A return of 100 for a 44100-byte block keeps the first 44000 bytes. Negative returns
            // are clamped to 0, since subtracting one would move the end past the block.
            pulled.insert(pulled.end(), block.begin(), block.end() - std::max<int32_t>(left, 0));
            if (left > 0)
                return true;
        }
    }
};

TEST_F(InProcessRender, EncodersPullTheWaveRendersBytesAndACancelledDialogRendersNothing) {
    EXPECT_FALSE(EncodeSetup(&bank_, EncodedFormat::Mp3, "C:/song.mp3", nullptr));
    EXPECT_EQ(shell_.texts.size(), 1u) << "no back-end: one message";

    PullingEncoder encoder;
    SetEncoderBackend(&encoder);
    encoder.answer = false;
    EXPECT_FALSE(EncodeSetup(&bank_, EncodedFormat::Mp2, "C:/song.mp2", nullptr));
    EXPECT_EQ(encoder.asked, 1);
    EXPECT_TRUE(encoder.pulled.empty());
    EXPECT_EQ(engine_.GetOutputChannel(0)->render.renderStarted, 0u) << "no deck started";

    encoder.answer = true;
    EXPECT_TRUE(EncodeSetup(&bank_, EncodedFormat::Wma, "C:/song.wma", nullptr));
    SetEncoderBackend(nullptr);
    ASSERT_TRUE(RenderToWave(&bank_, "C:/song.wav"));
    // Encoder and wave file are fed from the same setup, so any byte lost or repeated between
    // pulled blocks shows up here.
    EXPECT_EQ(encoder.pulled, WaveData(Path("c/song.wav")));
    // Still the one message from the attempt without a back-end: neither the cancelled dialog nor
    // the finished renders add another.
    EXPECT_EQ(shell_.texts.size(), 1u);
}

// A song pulled in requests of any size, as the CD recorder pulls it, is
// the same bytes as the song pulled block by block: none of its sound is
// dropped or doubled where a request ends or where the song ends.
// Six slots of different tones on six tracks, started one after another and
// held to the song's end, saved as C:/chord.tvs; one-shot slots end on their
// own, each at another time.
void SaveChord(CMediaIO& io, const std::function<std::string(const std::string&)>& path,
               bool oneShot) {
    CSetupBank bank;
    bank.NewSetup(0);
    SetupSequence& q = bank.GetData()->sequence;
    for (uint32_t i = 0; i < 6; ++i) {
        const std::string name = "tone" + std::to_string(i) + ".wav";
        // Each slot gets its own pitch, 110 to 660 Hz, so swapped tracks would change the mix.
        // One-shot lengths run from 0.3 to 1.3 s; slot 5 starts at tick 200, about 0.26 s, and
        // ends near 1.56 s, before the song's end at 2 s.
        RunTool("sox -n -r 44100 -c 2 -b 16 " + path("c/" + name) + " synth " +
                std::to_string(oneShot ? 0.3 + 0.2 * i : 3.0) + " sine " +
                std::to_string(110 * (i + 1)) + " gain -9");
        FileEntry entry;
        ASSERT_EQ(io.FillFileEntry(("C:/" + name).c_str(), &entry), 1);
        ASSERT_TRUE(bank.AssignEntryToSlot(i, &entry));
        SetupSlot* s = bank.GetSlot(i);
        // Guards the held case: if new slots were one-shot by default, both runs would test the
        // same thing.
        ASSERT_NE(s->triggerMode, kTriggerOneShot);
        if (oneShot)
            s->triggerMode = kTriggerOneShot;
        s->wave.playFlags = (s->wave.playFlags & kPlayGlobalMemory) | kPlayNoTempo;
        const uint32_t note = s->rootNote;
        // The slot's own root note is put in the middle byte: root note 36 gives 0x7F2490 at tick
        // 40 x i and 0x002480 at tick 1536.
        for (const auto& [tick, message] : {std::pair{40 * i, 0x7F0090 | (note << 8)},
                                            std::pair{1536u, 0x000080 | (note << 8)}}) {
            SequenceEvent& x = q.events[q.eventCount++];
            x = {};
            x.bar = static_cast<uint16_t>(tick / bank.GetTicksPerBar());
            x.tick = static_cast<uint16_t>(tick % bank.GetTicksPerBar());
            x.message = message;
        }
    }
    // The loop adds each slot's note-on and note-off together, so the list is out of time order
    // until sorted. A stable sort keeps the six note-offs at tick 1536 in slot order.
    std::stable_sort(q.events, q.events + q.eventCount, [](const auto& a, const auto& b) {
        return a.bar != b.bar ? a.bar < b.bar : a.tick < b.tick;
    });
    ASSERT_TRUE(bank.SaveSetup("C:/chord.tvs"));
    bank.FreeAllSlots();
}

TEST_F(InProcessRender, ASetupOfSixTracksRendersOnThePoolAsOnOneThread) {
    for (const bool oneShot : {false, true}) {
        SCOPED_TRACE(oneShot ? "one-shot slots" : "held slots");
        SaveChord(
            io_, [this](const std::string& name) { return Path(name); }, oneShot);
        // The file's bytes and the one-shot ends told to the main window.
        const auto render = [&](int32_t threads, const char* file) {
            // Set before the render, which is when the pool takes its size. The setup is then
            // loaded afresh, so the second run inherits no playing state from the first.
            MixThreads = threads;
            bank_.FreeAllSlots();
            bank_.NewSetup(0);
            bank_.ResetNoteLists();
            EXPECT_TRUE(bank_.LoadSetup("C:/chord.tvs"));
            shell_.posts.clear();
            EXPECT_TRUE(RenderToWave(&bank_, (std::string("C:/") + file).c_str()));
            // A machine may want fewer than four threads, so the expected count is capped by
            // WantedMixThreads.
            EXPECT_EQ(MixPoolThreads(), threads == 1 ? 1 : std::min(4, WantedMixThreads()));
            std::string ends;
            // The ends are joined in the order they were posted, so a pool that reports them in
            // another order fails even when the sound is identical.
            for (const platform::Message& m : shell_.Posts(platform::MM_MIM_DATA))
                ends += std::to_string(m.lparam) + " ";
            return ToolOutput("od -An -tx1 -v " + Path(std::string("c/") + file) + " | md5sum") +
                   ToolOutput("stat -c %s " + Path(std::string("c/") + file)) + ends;
        };
        const std::string one = render(1, "one.wav");
        const std::string four = render(4, "four.wav");
        // Pool and setting are put back before the results are compared, so later tests do not run
        // on four threads.
        StopMixPool();
        MixThreads = 0;
        EXPECT_EQ(one, four);
        // Two silent files would also be equal, so the render is checked for sound separately.
        const std::string stat = ToolOutput("sox " + Path("c/one.wav") + " -n stat 2>&1");
        EXPECT_EQ(stat.find("Maximum amplitude:     0.000000"), std::string::npos) << stat;
        if (oneShot) {
            // 9344 is 0x2480: a note-off (0x80) for note 36 (0x24), the root note of slot 0.
            EXPECT_NE(one.find("9344 "), std::string::npos) << "slot 0's end: " << one;
        }
    }
}

TEST_F(InProcessRender, ASongPulledInAnyRequestsGivesTheBytesOfItsBlocks) {
    const struct {
        const char* synth;
        uint32_t first; // a request already part used, as after a song before
        uint32_t request;
    } cases[] = {{"4.5 square 220 gain -12", 4, 10000},
                 {"4.5 square 220 gain -12", 1004, 63504},
                 {"4.5 square 220 gain -12", 70000, 261072},
                 {"4.2 sine 440 gain -6", 12, 65536},
                 {"0.41 sine 880 gain -3", 7056, 2352}};
    OutputChannel* channel = engine_.GetOutputChannel(0);
    // Loads the song on the stopped deck and pulls it whole: one request of the first size, then
    // requests of the other size until the song ends. Begin and end calls bracket the pull so that
    // every run starts a new render.
    const auto pull = [&](const FileEntry& song, uint32_t first, uint32_t request) {
        bank_.Stop();
        EXPECT_TRUE(bank_.AddFileEntry(&song, true));
        EXPECT_TRUE(BeginOfflineRender(&bank_));
        std::vector<uint8_t> out;
        for (uint32_t n = first;; n = request) {
            std::vector<uint8_t> block(n);
            const int32_t left = bank_.RenderBlock(block.data(), static_cast<int32_t>(n), channel);
            // Only the filled part of the last request is kept, so outputs pulled in different
            // sizes can be compared directly.
            out.insert(out.end(), block.begin(), block.end() - std::max<int32_t>(left, 0));
            // The second condition also ends the loop when the render has gone inactive without
            // reporting any bytes left over.
            if (left > 0 || !channel->render.renderActive)
                break;
        }
        EndOfflineRender(&bank_);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.synth) + " " + std::to_string(c.first) + " then " +
                     std::to_string(c.request));
        // Every case overwrites the same file, so its entry is filled in again. The shortest tone,
        // 0.41 s, is 18081 frames or 72324 bytes, and requests of 2352 bytes cut it into many
        // small pieces.
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/tone.wav") + " synth " + c.synth);
        FileEntry song{};
        ASSERT_EQ(io_.FillFileEntry("C:/tone.wav", &song), 1);
        // Rounded down to whole 4-byte frames, as a request ending inside a frame would split a
        // sample pair.
        const uint32_t block = channel->bufferSize & ~3u;
        const std::vector<uint8_t> blocks = pull(song, block, block);
        ASSERT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](uint8_t b) { return b != 0; }))
            << "the song sounds";
        EXPECT_EQ(pull(song, c.first, c.request), blocks);
    }
}

} // namespace
} // namespace studio

namespace studio {
namespace {

// A song on a deck saved as a setup: its slot latches, as a deck's song
// does, and its sequence plays it. The render is to hold what the deck
// plays live through the file device, sample for sample.
TEST_F(OfflineRenderTest, ASavedDeckSongRendersAsItPlaysLive) {
    // The pitch changes along the way, so a part missing or played twice shows, which a steady
    // tone could hide.
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/steps.wav") +
            " synth 1 sine 440 synth 1 sine 660 : synth 1 sine 880 gain -6");
    {
        CSetupBank bank;
        bank.NewSetup(0);
        FileEntry entry;
        ASSERT_EQ(io_.FillFileEntry("C:/steps.wav", &entry), 1);
        ASSERT_TRUE(bank.AddFileEntry(&entry, false));
        ASSERT_TRUE(bank.SaveSetup("C:/deck.tvs"));
        bank.FreeAllSlots();
    }
    std::string printed;
    ASSERT_EQ(Render("deck", Path("offline.wav"), "", &printed), 0) << printed;
    const std::vector<uint8_t> offline = WaveData(Path("offline.wav"));

    const std::string live = Path("live.wav");
    {
        platform::ManualClock clock;
        platform::FileAudioBackend file(live, clock, false);
        CSoundEngine engine(44100, clock);
        engine.SetDeviceFactory(testing::SystemOf(file));
        ASSERT_TRUE(engine.OpenDevice());
        ASSERT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
        SetMainEngine(&engine);
        SetTimerClock(&clock);
        CSetupBank bank;
        bank.NewSetup(0);
        bank.ResetNoteLists();
        gSetupBanks[0] = &bank;
        ASSERT_TRUE(bank.LoadSetup("C:/deck.tvs"));
        ASSERT_TRUE(bank.Start());
        // No timer thread runs here; the flag is raised by hand and the loop below calls the timer
        // procedure itself.
        gTimerRunning = 1;
        // 651 steps of 4 ms cover about 2.6 s, longer than the song and the delay before it. In
        // each step time moves, the device plays, the engine refills, and the sequence events that
        // came due are drained.
        for (int64_t t = 0; t <= 2600; t += 4) {
            clock.advance(4);
            file.service();
            EngineTimerProc();
            bank.DrainSequenceEvents();
        }
        gTimerRunning = 0;
        bank.Stop();
        bank.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetTimerClock(nullptr);
        SetMainEngine(nullptr);
    }
    const std::vector<uint8_t> heard = WaveData(live);
    // Turns the bytes into 16-bit samples by copying, which needs no particular alignment of the
    // source. Left and right stay interleaved.
    const auto samples = [](const std::vector<uint8_t>& b) {
        std::vector<int16_t> v(b.size() / 2);
        std::memcpy(v.data(), b.data(), v.size() * 2);
        return v;
    };
    const std::vector<int16_t> a = samples(offline), b = samples(heard);
    const auto firstSound = [](const std::vector<int16_t>& v) {
        size_t i = 0;
        while (i < v.size() && v[i] == 0)
            ++i;
        // Rounded down to an even index, the left sample of a frame: a first sound at index 7
        // gives 6. Otherwise left samples of one file could be compared with right samples of the
        // other.
        return i & ~size_t{1};
    };
    const size_t fa = firstSound(a), fb = firstSound(b);
    ASSERT_LT(fa, a.size()) << "the render holds the song, not silence";
    ASSERT_LT(fb, b.size()) << "the deck plays it live";
    // Both starts are known to lie inside their data, so neither subtraction can wrap. Only the
    // shared length is compared, since the live file has its own silence before and after the
    // song.
    const size_t n = std::min(a.size() - fa, b.size() - fb);
    ASSERT_GT(n, 2u * 44100) << "a second of the song at least in both";
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(a[fa + i] - b[fb + i]));
    // A difference of one 16-bit step is accepted as rounding.
    EXPECT_LE(worst, 1);
}

} // namespace
} // namespace studio
