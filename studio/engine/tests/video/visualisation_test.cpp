/*
 * Tests the automatic preset sequence, the effects that select presets, and the host that opens a
 * visualisation component, analyses audio for it and has it draw. Effects and components write to
 * one locked log, so the order of starts, stops and component calls can be compared even across
 * threads. The sequence moves during render passes over a slot, on a manual clock, and changes
 * that slot's active set. The host gets its component from a factory, which tests must set before
 * they make the host. The fixtures take things down in a fixed order: the host first, then the
 * registered effects and services.
 */
#include "platform/timer/clock.h"
#include "platform/vis/vis_component.h"
#include "resources/studio/resource.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/visual_host.h"
#include "studio/engine/effects/visual_preset_effects.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/video/video_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace studio {

// Writes the pending request directly, including values such as 7 that stand for no direction. It
// sits outside the unnamed namespace, so that a class in studio can name it.
struct PresetSequenceProbe {
    static void SetRequest(CPresetSequenceEffect& s, int32_t request) { s.request_ = request; }
};

namespace {

std::vector<std::string> gLog;
// The log is written from the render thread and a second thread in the locking test.
std::mutex gLogLock;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(gLogLock);
    gLog.push_back(line);
}

// Hands over the lines and empties the log in one step, so each check sees only what happened
// since the last call.
std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> hold(gLogLock);
    return std::exchange(gLog, {});
}

// Logs its starts and stops: stands for the effects the entries switch.
class NumberedEffect : public CVideoEffect {
public:
    explicit NumberedEffect(int number) : number_(number) {
        Describe(CEffectSet{number}, std::to_string(number), "", {});
    }
    void Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) override {}
    void Start(SlotPlayerPart*) override { Log("start " + std::to_string(number_)); }
    void Stop(SlotPlayerPart*) override { Log("stop " + std::to_string(number_)); }

private:
    int number_;
};

// Keeps the index and value of each selection in order, in place of a real host.
class RecordingTarget : public PresetTarget {
public:
    void SetPreset(int32_t index, int32_t value) override { calls.push_back({index, value}); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// Records posts and counts message boxes without opening a window. The posts are locked and the
// counter is atomic because a host may be made on another thread.
class RecordingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t msg, uintptr_t wp, intptr_t lp) override {
        std::lock_guard<std::mutex> hold(lock);
        // Keeps the message and its second parameter, which carries the string id; the first
        // parameter is dropped.
        posts.push_back({msg, lp});
        return true;
    }
    int MessageBoxId(int id, const std::string&) override {
        ++boxes;
        return 0;
    }
    int MessageBoxStr(const std::string&) override {
        ++boxes;
        return 0;
    }
    void InternalError(const std::string&, const char*, int) override { ++boxes; }
    std::mutex lock;
    std::vector<std::pair<uint32_t, intptr_t>> posts;
    std::atomic<int> boxes{0};
};

// Every registered effect and service goes at the end of a test.
void DeleteRegistered() {
    // Nothing else frees the effects and services that the fixtures make with new. Objects with
    // another owner must be gone before this runs, or they would be deleted twice.
    for (CVideoEffect* e : GetRegisteredEffects())
        delete e;
    for (CFrameService* s : GetRegisteredServices())
        delete s;
    // The deleted services must not stay reachable through the globals.
    gSlotSettingsService = nullptr;
    gVisualFlagsService = nullptr;
    gIplFrameService = nullptr;
}

class VisualisationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Names such as "Automatik" are compared with texts that come from this resource file.
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc"));
        ASSERT_EQ(GetEffectCount(), 0);
        // Drops lines that teardown of an earlier test may have logged.
        TakeLog();
        gSlotSettingsService = new CSlotSettingsService;
        gVisualFlagsService = new CVisualFlagsService;
        SetStudioShell(&shell);
    }
    void TearDown() override {
        // The shell and the sink are detached before anything is deleted, so no late call reaches
        // an object of this test.
        SetStudioShell(nullptr);
        SetVisualFlagsSink(nullptr);
        platform::vis::SetComponentFactory(nullptr);
        DeleteRegistered();
    }
    // One frame of the slot through the render pass.
    void Frame() {
        // The slot supplies the active set and is also passed as the player part, so effects
        // switched on by one frame are active in the next. Two pixels per row take 8 bytes, which
        // makes 16 for both rows.
        ASSERT_NE(RenderVisualEffects(slot.visualEffects, pixels, sizeof pixels, 2, 2, 0, nullptr,
                                      0, &slot),
                  0);
    }
    bool Active(int number) const { return slot.visualEffects.Has(number); }

    RecordingShell shell;
    SlotPlayerPart slot;
    uint8_t pixels[16] = {};
};

// "Automatik" on a manual clock, its entries' numbers answered by logging
// effects.
class PresetSequenceTest : public VisualisationTest {
protected:
    void SetUp() override {
        VisualisationTest::SetUp();
        // The numbers the entries switch must have an effect, or their starts and stops would not
        // show in the log.
        for (int n : {3, 43, 45, 50})
            new NumberedEffect(n);
        for (int n = 64; n <= 76; ++n)
            new NumberedEffect(n);
        sequence = MakePresetSequence(&clock);
        // Only the sequence itself is active at first; what else becomes active is its doing.
        slot.visualEffects = CEffectSet{CPresetSequenceEffect::kNumber};
        TakeLog();
    }
    std::string Text() const { return sequence->GetDisplayText(); }

    // The sequence keeps a pointer to this clock. It is deleted in TearDown, while the members of
    // the fixture still exist.
    platform::ManualClock clock{1000};
    // The registry's cleanup frees this, so a test may delete it early but must not use it
    // afterwards.
    CPresetSequenceEffect* sequence = nullptr;
};

TEST_F(PresetSequenceTest, HoldsTheTwentyOneEntriesAndIsTheSequence) {
    EXPECT_EQ(sequence->EntryCount(), 21);
    EXPECT_EQ(GetPresetSequence(), sequence);
    EXPECT_EQ(sequence->GetName(), "Automatik");
    EXPECT_EQ(sequence->GetGroupName(), "Visualisation audio");
    EXPECT_TRUE(sequence->GetIdSet().Equals(CEffectSet{62}));
    EXPECT_TRUE(sequence->GetNeedSet().Equals(CEffectSet{kSlotSettingsBit}));
    // Deleting the sequence also takes it out of the registry, so the cleanup in TearDown does not
    // meet it again.
    delete sequence;
    EXPECT_EQ(GetPresetSequence(), nullptr);
}

TEST_F(PresetSequenceTest, TheFirstFrameSwitchesOnFloatingAndTheMonitorSaysAutomatik) {
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 0);
    EXPECT_EQ(Text(), "Automatik");
    // The first entry starts in the first pass, not when the sequence is made, and the sequence's
    // own number stays active beside it.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"start 64", "start 66", "start 72"}));
    for (int n : {62, 64, 66, 72})
        EXPECT_TRUE(Active(n)) << n;
    EXPECT_FALSE(Active(67));
}

TEST_F(PresetSequenceTest, MovesOnAfterEachDurationAndWrapsStayingAutomatic) {
    Frame();
    // The entry began at 1000, so its deadline is 16000. At exactly 16000 it stays, and one unit
    // later it moves.
    clock.advance(15000);
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 0) << "not yet: the deadline is not passed";
    clock.advance(1);
    TakeLog();
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 1);
    // Number 72 belongs to both entries and is still stopped and started: the old entry ends
    // completely before the new one begins.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"stop 64", "stop 66", "stop 72", "start 67",
                                                   "start 70", "start 72"}));
    for (int n : {67, 70, 72})
        EXPECT_TRUE(Active(n)) << n;
    for (int n : {64, 66})
        EXPECT_FALSE(Active(n)) << n;
    EXPECT_EQ(Text(), "Automatik");

    // How long each entry lasts, by index. This is the test's own copy and must follow any change
    // to the entries.
    const int durations[21] = {15000, 15000, 15000, 15000, 5000,  10000, 15000,
                               15000, 15000, 15000, 15000, 15000, 15000, 5000,
                               5000,  5000,  5000,  5000,  5000,  15000, 15000};
    for (int i = 1; i < 21; ++i) {
        // The deadline counts from the frame that switched the entry, so one duration plus one is
        // enough for exactly one move. The loop starts at 1 because entry 0 has already run, and
        // after entry 20 the index returns to 0.
        clock.advance(durations[i] + 1);
        Frame();
        EXPECT_EQ(sequence->CurrentIndex(), (i + 1) % 21) << i;
    }
    EXPECT_TRUE(sequence->IsAutomatic());
    for (int n : {64, 66, 72})
        EXPECT_TRUE(Active(n)) << n;
    for (int n : {3, 75})
        EXPECT_FALSE(Active(n)) << "Kaleidoskop's numbers are gone: " << n;
}

TEST_F(PresetSequenceTest, RequestsShowTheirEntryAtOnceAndStepInTheNextFrame) {
    Frame();
    // A request ends the automatic mode and changes the text at once, but the index and the active
    // effects wait for the next pass.
    sequence->RequestNext();
    EXPECT_FALSE(sequence->IsAutomatic());
    EXPECT_EQ(Text(), "Worsp");
    EXPECT_EQ(sequence->CurrentIndex(), 0);
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 1);
    EXPECT_EQ(Text(), "Worsp");
    // Manual: the deadline no longer moves it.
    clock.advance(60000);
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 1);
    sequence->RequestPrevious();
    EXPECT_EQ(Text(), "Floating");
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 0);
    EXPECT_TRUE(sequence->IsAutomatic()) << "back on the first entry";
    // RequestPrevious on the first stays there and goes automatic.
    sequence->RequestPrevious();
    Frame();
    EXPECT_EQ(sequence->CurrentIndex(), 0);
    EXPECT_TRUE(sequence->IsAutomatic());
    EXPECT_EQ(Text(), "Automatik");
    for (int n : {64, 66, 72})
        EXPECT_TRUE(Active(n)) << n;
}

TEST_F(PresetSequenceTest, TheDisplayTextHasOneBranchPerState) {
    // No entry yet, and not automatic.
    sequence->RequestNext();
    EXPECT_EQ(Text(), "kein Effect");
    Frame();
    ASSERT_EQ(sequence->CurrentIndex(), 0);
    // Step to the last entry by hand.
    for (int i = 0; i < 20; ++i) {
        sequence->RequestNext();
        Frame();
    }
    ASSERT_EQ(sequence->CurrentIndex(), 20);
    struct Case {
        const char* what;
        int32_t request;
        std::string text;
    } cases[] = {
        {"no request: the current entry", 0, "Kaleidoskop"},
        {"next of the last", 1, "Automatik"},
        {"previous", 2, "Glitzer"},
        {"anything else", 7, ".... VISUAL EFFECT ...."},
    };
    for (const Case& c : cases) {
        // No frame runs between the cases, so the index stays at 20 and the text alone follows the
        // request. Next of the last entry wraps to the first, which counts as automatic.
        PresetSequenceProbe::SetRequest(*sequence, c.request);
        EXPECT_EQ(Text(), c.text) << c.what;
    }
    // Clears the odd request before real ones are made. The step back then leads to entry 19.
    PresetSequenceProbe::SetRequest(*sequence, 0);
    sequence->RequestPrevious();
    Frame();
    sequence->RequestNext();
    EXPECT_EQ(sequence->CurrentIndex(), 19);
    EXPECT_EQ(Text(), "Kaleidoskop") << "next of an inner entry";
    // The newer request replaces the pending one. Counted from entry 19 it means 18; adding both
    // up would have led back to 19.
    sequence->RequestPrevious();
    EXPECT_EQ(Text(), "Worms all Around - 6");
}

TEST_F(VisualisationTest, ACycleOfThreeSelectsEachPresetInTurn) {
    RecordingTarget host;
    // Four starts on three values give 0, 1, 2 and then 0 again, all for preset 5.
    auto* cycle = new CVisualCycleEffect(3, &host, 5, CEffectSet{69}, "Colours", "g", {});
    for (int i = 0; i < 4; ++i)
        NotifyEffectsStart(CEffectSet{69}, nullptr);
    EXPECT_EQ(host.calls,
              (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {5, 1}, {5, 2}, {5, 0}}));
    // The target is a local and goes before the cycle, which TearDown deletes. After Detach a
    // start reaches no target.
    cycle->Detach();
    NotifyEffectsStart(CEffectSet{69}, nullptr);
    EXPECT_EQ(host.calls.size(), 4u);
}

// A component that logs every call and answers as the test says.
struct ComponentScript {
    std::vector<platform::vis::PresetEntry> table;
    bool openFails = false;
    bool drawFails = false;
    // While set, a draw waits for release.
    bool drawWaits = false;
    // Guards drawing and release, which the drawing thread and the test exchange through the
    // condition variable.
    std::mutex lock;
    std::condition_variable changed;
    bool drawing = false;
    bool release = false;
    platform::vis::FrameRecord lastFrame;
};
// The factory takes no arguments, so the component finds the script of the running test through
// this pointer.
ComponentScript* gScript = nullptr;

class RecordingComponent : public platform::vis::Component {
public:
    bool Draw(const platform::vis::FrameRecord& f) override {
        Log("draw");
        // Copies the record. The pointers in it still lead to the host's own buffers, which lets a
        // test compare them.
        gScript->lastFrame = f;
        if (gScript->drawWaits) {
            std::unique_lock<std::mutex> hold(gScript->lock);
            gScript->drawing = true;
            gScript->changed.notify_all();
            // Waiting lets go of the script's lock, so the test can set release. The condition
            // also covers a wake-up without cause and a release that came earlier.
            gScript->changed.wait(hold, [] { return gScript->release; });
            Log("draw ends");
        }
        return !gScript->drawFails;
    }
    bool Close() override {
        Log("close");
        return true;
    }
    bool Open(const platform::vis::OpenRecord& r) override {
        Log("open " + std::to_string(r.width) + "x" + std::to_string(r.height));
        return !gScript->openFails;
    }
    bool GetPresetTable(int32_t* count, const platform::vis::PresetEntry** table) override {
        *count = static_cast<int32_t>(gScript->table.size());
        *table = gScript->table.data();
        return true;
    }
    bool SetPreset(int32_t index, int32_t value) override {
        Log("set " + std::to_string(index) + " " + std::to_string(value));
        return true;
    }
};

std::unique_ptr<platform::vis::Component> MakeRecording() {
    return std::make_unique<RecordingComponent>();
}

class VisualHostTest : public VisualisationTest {
protected:
    void SetUp() override {
        VisualisationTest::SetUp();
        // Must be set before a host exists, because opening a component already reads the script.
        gScript = &script;
        // The effect numbers start at 64 for index 0. The first entry heads a group of the next
        // two, "c" stands alone, and "list" has three values to go through.
        script.table = {{5, 2, "group"}, {3, 0, "a"}, {3, 0, "b"}, {2, 0, "c"}, {4, 3, "list"}};
        platform::vis::SetComponentFactory(MakeRecording);
    }
    void TearDown() override {
        // The host goes first because closing its component writes to the log, and its effects
        // must not meet the general cleanup while the host is still in use.
        host.reset();
        VisualisationTest::TearDown();
        gScript = nullptr;
    }
    // Kept out of SetUp so that a test can change the factory or the script first.
    void Make() { host = std::make_unique<CVisualHost>(); }
    ComponentScript script;
    std::unique_ptr<CVisualHost> host;
};

TEST_F(VisualHostTest, WithoutAComponentTheMainWindowIsToldOnceAndNothingRuns) {
    platform::vis::SetComponentFactory(platform::vis::CreateNotAvailable);
    // The message-and-timer thread makes the host: no box may open there.
    std::thread maker([this] { Make(); });
    maker.join();
    ASSERT_EQ(shell.posts.size(), 1u);
    EXPECT_EQ(shell.posts[0],
              (std::pair<uint32_t, intptr_t>{WM_VIDEO_NOTICE, IDS_VIS_UNAVAILABLE}));
    EXPECT_EQ(shell.boxes.load(), 0);
    EXPECT_EQ(host->IsOpen(), 0);
    EXPECT_EQ(host->Open(320, 240), 0);
    EXPECT_EQ(host->IsOpen(), 0);
    EXPECT_EQ(host->RenderFrame(), 0);
    EXPECT_EQ(host->GetFrame(), nullptr);
    // With no component the flags are not even remembered, so the answer stays 0.
    host->SetFlags(5);
    EXPECT_EQ(host->GetFlags(), 0u);
    EXPECT_EQ(GetEffectCount(), 0);
    EXPECT_EQ(shell.posts.size(), 1u) << "once";
    EXPECT_STRNE(LoadResString(IDS_VIS_UNAVAILABLE), "");
}

TEST_F(VisualHostTest, OpensAt320x240AndTheSameSizeAgainChangesNothing) {
    Make();
    EXPECT_TRUE(shell.posts.empty());
    // Opening switches off the toggles at index 1, 2 and 3. The group header at 0 and the list at
    // 4 are not touched.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"open 320x240", "set 1 0", "set 2 0", "set 3 0"}));
    ASSERT_EQ(host->IsOpen(), 1);
    const uint8_t* frame = host->GetFrame();
    ASSERT_NE(frame, nullptr);
    // The frame starts with a 40-byte bitmap info header whose numbers are stored low byte first:
    // 320 is 0x40 then 0x01. Width is at byte 4, height at 8 and the bits per pixel at 14.
    EXPECT_EQ(frame[0], 40);
    EXPECT_EQ(frame[4] | frame[5] << 8, 320);
    EXPECT_EQ(frame[8] | frame[9] << 8, 240);
    EXPECT_EQ(frame[14], 24);
    EXPECT_EQ(host->Open(320, 240), 1);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(host->GetFrame(), frame);
    // Sets a flag so that the new size can be seen to clear it: the reopened component starts with
    // its toggles off, and the host's word has to match.
    host->SetFlags(0x2);
    TakeLog();
    EXPECT_EQ(host->Open(640, 480), 1);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"close", "open 640x480", "set 1 0", "set 2 0", "set 3 0"}));
    EXPECT_EQ(host->GetFlags(), 0u);
    host.reset();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"close"}));
}

TEST_F(VisualHostTest, AGroupsMembersExcludeEachOtherAndTheGroupEndsAfterThem) {
    Make();
    EXPECT_TRUE(FindEffects(CEffectSet{64}).empty()) << "the header has no effect";
    struct Case {
        int number;
        CEffectSet exclusion;
        bool toggle;
    } cases[] = {
        {65, CEffectSet{65, 66}, true},
        {66, CEffectSet{65, 66}, true},
        {67, CEffectSet{}, true},
        {68, CEffectSet{}, false},
    };
    for (const Case& c : cases) {
        const std::vector<CVideoEffect*> found = FindEffects(CEffectSet{c.number});
        ASSERT_EQ(found.size(), 1u) << c.number;
        // Members of a group carry their own number in the exclusion set as well, while the single
        // toggle excludes nothing.
        EXPECT_TRUE(found[0]->GetExclusionSet().Equals(c.exclusion)) << c.number;
        EXPECT_EQ(found[0]->GetGroupName(), "Visualisation audio");
        EXPECT_EQ(dynamic_cast<CVisualToggleEffect*>(found[0]) != nullptr, c.toggle) << c.number;
    }
    // 0xE has bits 1, 2 and 3, the indexes of the three toggles, without the header at 0 and the
    // list at 4.
    EXPECT_EQ(host->GetSwitchable(), 0xEu);
    // Switching 66 on ends 65.
    SwitchEffectsOn(slot.visualEffects, CEffectSet{65}, &slot);
    SwitchEffectsOn(slot.visualEffects, CEffectSet{66}, &slot);
    EXPECT_FALSE(Active(65));
    EXPECT_TRUE(Active(66));
    // The list effect selects through the host.
    TakeLog();
    // Each start moves the list on by one value, beginning with 0.
    NotifyEffectsStart(CEffectSet{68}, nullptr);
    NotifyEffectsStart(CEffectSet{68}, nullptr);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"set 4 0", "set 4 1"}));
}

TEST_F(VisualHostTest, FlagsAreSentOnlyWhereTheyChanged) {
    Make();
    TakeLog();
    // Bit n stands for preset n, so 0x5 sends presets 0 and 2. The host compares with the last
    // word and sends just the bits that differ.
    host->SetFlags(0x5);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"set 0 1", "set 2 1"}));
    host->SetFlags(0x5);
    EXPECT_TRUE(TakeLog().empty());
    host->SetFlags(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"set 0 0", "set 2 0"}));
    // Through the render pass: an active toggle asks for its bit.
    SwitchEffectsOn(slot.visualEffects, CEffectSet{67}, &slot);
    TakeLog();
    // Number 67 is index 3, so the pass collects bit 3 and the host sends it. The next frame
    // yields the same word and sends nothing.
    Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"set 3 1"}));
    Frame();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(VisualHostTest, ARefusedOpenLeavesItClosedAndAFailedDrawGivesNoFrame) {
    script.openFails = true;
    Make();
    EXPECT_EQ(host->IsOpen(), 0);
    EXPECT_EQ(host->GetFrame(), nullptr);
    EXPECT_EQ(host->RenderFrame(), 0);
    // A refusal is not final: a later Open asks the component again.
    script.openFails = false;
    ASSERT_EQ(host->Open(320, 240), 1);
    EXPECT_EQ(host->RenderFrame(), 1);
    script.drawFails = true;
    EXPECT_EQ(host->RenderFrame(), 0);
}

TEST_F(VisualHostTest, OneLockGuardsTheComponentAndCloseWaitsForTheDraw) {
    Make();
    TakeLog();
    // Set before the thread starts, so the first draw already waits.
    script.drawWaits = true;
    std::thread render([this] { EXPECT_EQ(host->RenderFrame(), 1); });
    {
        std::unique_lock<std::mutex> hold(script.lock);
        // The second thread may start only when the draw is under way; otherwise it could take the
        // host's lock first.
        script.changed.wait(hold, [this] { return script.drawing; });
    }
    std::atomic<bool> done{false};
    std::thread gui([&] {
        host->SetPreset(4, 1);
        host->Close();
        done = true;
    });
    // Gives the second thread time to get through if nothing held it back. On a slow machine it
    // may not have started yet, which cannot make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    {
        std::lock_guard<std::mutex> hold(script.lock);
        script.release = true;
    }
    script.changed.notify_all();
    render.join();
    gui.join();
    // The preset and the close come after the end of the draw, so a component is not closed while
    // it is drawing.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"draw", "draw ends", "set 4 1", "close"}));
    EXPECT_EQ(host->IsOpen(), 0);
}

// Rings of 16-bit stereo frames: left in the low half of each frame.
struct Ring {
    std::vector<uint8_t> data;
    VisualRing ring;
    // The position is in bytes, 4 for each stereo frame.
    explicit Ring(const std::vector<std::pair<int16_t, int16_t>>& frames, uint32_t position = 0) {
        for (auto [l, r] : frames)
            for (int16_t v : {l, r}) {
                // Low byte first, so -1 is stored as FF FF.
                data.push_back(static_cast<uint8_t>(v));
                data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        // Taken after the last push_back, since growth moves the data. The view refers to this
        // object's own vector, so the Ring must outlive its use.
        ring.data = data.data();
        ring.size = static_cast<uint32_t>(data.size());
        ring.writePosition = position;
    }
};

TEST_F(VisualHostTest, ASilentRingGivesZerosEverywhere) {
    Make();
    // The loud ring comes first, so the zeros must come from analysing silence and not from
    // buffers that were never filled.
    Ring loud(std::vector<std::pair<int16_t, int16_t>>(1024, {20000, -20000}));
    host->AnalyseAudio(loud.ring);
    Ring silent(std::vector<std::pair<int16_t, int16_t>>(1024, {0, 0}));
    host->AnalyseAudio(silent.ring);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(host->LeftWave()[i], 0);
        ASSERT_EQ(host->RightWave()[i], 0);
        ASSERT_EQ(host->LeftSpectrum()[i], 0.0f);
        ASSERT_EQ(host->RightSpectrum()[i], 0.0f);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(host->LeftBands()[k], 0);
        EXPECT_EQ(host->RightBands()[k], 0);
    }
}

TEST_F(VisualHostTest, SamplesAreSignedAndBandsStopAt255) {
    Make();
    // -1 everywhere: a small constant, not a loud one near 65535.
    Ring minusOne(std::vector<std::pair<int16_t, int16_t>>(512, {-1, 1}));
    host->AnalyseAudio(minusOne.ring);
    // The first spectrum value is the size of the mean, 1 for both -1 and 1. The wave keeps the
    // high byte of a sample: 0xFF for -1 and 0x00 for 1.
    EXPECT_NEAR(host->LeftSpectrum()[0], 1.0f, 1e-4f);
    EXPECT_NEAR(host->RightSpectrum()[0], 1.0f, 1e-4f);
    EXPECT_EQ(host->LeftWave()[0], 0xFF);
    EXPECT_EQ(host->RightWave()[0], 0x00);
    // A full-scale square of period 128: bin 4 gives band 1 about 375.
    std::vector<std::pair<int16_t, int16_t>> square;
    for (int i = 0; i < 512; ++i) {
        const int16_t v = (i / 64) % 2 ? -32768 : 32767;
        // -v - 1 swaps 32767 and -32768. A plain negation of -32768 would give 32768, which does
        // not fit in 16 bits.
        square.push_back({v, static_cast<int16_t>(-v - 1)});
    }
    Ring loud(square);
    host->AnalyseAudio(loud.ring);
    // A value of about 375 cut to one byte would read 375 - 256 = 119, so 255 shows that the band
    // is limited.
    EXPECT_EQ(host->LeftBands()[1], 255);
    EXPECT_EQ(host->RightBands()[1], 255);
    EXPECT_EQ(host->LeftBands()[0], 0);
}

TEST_F(VisualHostTest, TheRingIsReadFromItsWritePositionAndWraps) {
    Make();
    std::vector<std::pair<int16_t, int16_t>> frames;
    // The shift puts the low 8 bits of the frame number into the high byte, which the wave keeps,
    // so a wave byte tells which frame it came from.
    for (int i = 0; i < 600; ++i)
        frames.push_back({static_cast<int16_t>(i << 8), static_cast<int16_t>(-(i << 8))});
    // Byte 2000 is frame 500. The 512 frames read are 500 to 599, then 0 onwards, so wave 99 is
    // frame 599 and wave 100 is frame 0.
    Ring ring(frames, 500 * 4);
    host->AnalyseAudio(ring.ring);
    EXPECT_EQ(host->LeftWave()[0], 500 & 0xFF);
    EXPECT_EQ(host->LeftWave()[99], 599 & 0xFF);
    EXPECT_EQ(host->LeftWave()[100], 0);
    EXPECT_EQ(host->RightWave()[1], static_cast<uint8_t>(-501));
    ASSERT_EQ(host->RenderFrame(), 1);
    EXPECT_EQ(script.lastFrame.samples, 512);
    EXPECT_EQ(script.lastFrame.bandCount, 8);
    EXPECT_EQ(script.lastFrame.leftWave, host->LeftWave());
    // The component draws straight into the host's frame, just behind the 40-byte header.
    EXPECT_EQ(script.lastFrame.pixels, host->GetFrame() + 40);
}

TEST_F(VisualHostTest, TheBuiltInRendererGivesThirteenPresetEffectsAndDraws) {
    // A null factory selects the built-in renderer in place of the recording one.
    platform::vis::SetComponentFactory(nullptr);
    Make();
    ASSERT_EQ(host->IsOpen(), 1);
    int toggles = 0, cycles = 0;
    for (int n = 64; n <= 76; ++n)
        for (CVideoEffect* e : FindEffects(CEffectSet{n})) {
            // Counts by kind, as the cast gives null for another class: ten toggles and two cycles
            // are expected among the numbers 64 to 76.
            toggles += dynamic_cast<CVisualToggleEffect*>(e) != nullptr;
            cycles += dynamic_cast<CVisualCycleEffect*>(e) != nullptr;
        }
    EXPECT_EQ(toggles, 10);
    EXPECT_EQ(cycles, 2);
    Ring ring(std::vector<std::pair<int16_t, int16_t>>(512, {12000, -9000}));
    host->AnalyseAudio(ring.ring);
    ASSERT_EQ(host->RenderFrame(), 1);
    const uint8_t* pixels = host->GetFrame() + 40;
    int lit = 0;
    for (int i = 0; i < 960 * 240; ++i)
        lit += pixels[i] != 0;
    // Two lines across 320 columns light at least 640 bytes if each pixel has one byte that is not
    // zero, so 600 leaves a little room.
    EXPECT_GT(lit, 600) << "two lines of the waves at least";
}

} // namespace
} // namespace studio
