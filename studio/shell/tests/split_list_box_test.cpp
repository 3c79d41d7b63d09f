/*
 * Sends key messages to the list box that turns the PC keyboard into piano, pads and transport,
 * and compares what its main window receives. Keys go in by scan code through Down and Up; MIDI
 * words and host calls come out as text in one log, so their order is checked too. Shift and Ctrl
 * are set as global key state, and the two setup banks are reached through a global array, so both
 * are cleared between cases. Two further tests follow a recording into a pad through the slot's
 * own fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/messages/key_state.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/shell/keyboard/split_list_box.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// The main window as the keys see it: MIDI words it is sent and the calls
// it gets, in order, as text.
class RecordingMainWindow : public Window, public KeyboardHost {
public:
    std::vector<std::string> log;
    int deck = 0;
    int channel = 0;
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == MM_MIM_DATA) {
            char text[32];
            // The text holds the source number and the packed word: status in the low byte, then
            // the note, then the velocity. So 643190 is a note-on on channel 0 for note 31 hex
            // with velocity 64 hex, the 100 that KeybVelocity returns.
            std::snprintf(text, sizeof text, "midi %d %06X", static_cast<int>(wp),
                          static_cast<unsigned>(lp));
            log.push_back(text);
            return 0;
        }
        return Window::onMessage(msg, wp, lp);
    }
    int CurrentDeck() override { return deck; }
    // Changes the deck as well as logging, so that later keys in the same case act on the new
    // deck.
    void SwitchToDeck(int d) override { Log("deck", d), deck = d; }
    void SetStopButtonState(int d, int s) override { Log("stop button", d, s); }
    void HaltDeck(int d) override { Log("halt", d); }
    void SetPlayButtonState(int d, int s) override { Log("play button", d, s); }
    void TogglePlayDeck(int d) override { Log("toggle play", d); }
    void TogglePadHold(int pad) override { Log("hold", pad); }
    // The two unnamed values are left out of the log: the text gives the pad and then the deck.
    void UpdateSlotDisplay(int pad, int, int, int d) override { Log("slot display", pad, d); }
    void DumpPerfCounters() override { Log("dump"); }
    void TogglePerfMonitor() override { Log("monitor"); }
    void StepVisualEffect(int step) override { Log("effect", step); }
    int KeybVelocity() override { return 100; }
    int KeybMidiChannel() override { return channel; }

private:
    // Marks an argument that was not given. It lies far from real values because -1 is one of
    // them, as in the effect step.
    static constexpr int kNone = -1000;
    void Log(const char* what, int a = kNone, int b = kNone) {
        std::string s = what;
        for (int v : {a, b})
            if (v != kNone)
                s += " " + std::to_string(v);
        log.push_back(s);
    }
};

// Builds a main window, the list box as its child and one bank for each deck.
class SplitListBoxTest : public ::testing::Test {
public:
    void SetUp() override {
        EnsureApp();
        main = std::make_unique<RecordingMainWindow>();
        list = std::make_unique<CSplitListBox>(main.get());
        ASSERT_TRUE(main->create("main", WS_POPUP, Rect::fromSize(0, 0, 200, 100), nullptr));
        ASSERT_TRUE(list->create("", WS_CHILD, Rect::fromSize(0, 0, 50, 50), main.get(), 1015));
        left = std::make_unique<CSetupBank>();
        right = std::make_unique<CSetupBank>();
        left->NewSetup(0);
        right->NewSetup(1);
        // The keyboard code finds the banks through these global pointers, which do not own them.
        gSetupBanks[0] = left.get();
        gSetupBanks[1] = right.get();
        list->SetPcKeyboardActive(1);
    }
    void TearDown() override {
        for (CSetupBank* b : {left.get(), right.get()})
            for (int s = 0; s < 8; ++s)
                FreeSlotData(b->GetSlot(s));
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        // A case may leave Shift or Ctrl down. Without this the next case would start with it
        // held, and a plain pad key would give a hold instead of a note.
        ReleaseAllKeys();
        // The child goes before the main window, whose pointer it was given.
        list.reset();
        main.reset();
    }
    void Down(uint32_t scan, bool repeat = false, bool extended = false) {
        // The virtual key is sent as 0, so what the list box does must come from the scan code and
        // flags in the second parameter.
        list->sendMessage(WM_KEYDOWN, 0, KeyMessageLParam(scan, extended, repeat, false));
    }
    void Up(uint32_t scan, bool extended = false) {
        // A release carries both the previously-down flag and the release flag, as Windows sends
        // it.
        list->sendMessage(WM_KEYUP, 0, KeyMessageLParam(scan, extended, true, true));
    }
    // Empties the log while reading it, so the next check sees only what came after.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(main->log);
        return out;
    }
    using Log = std::vector<std::string>;
    struct KeyCase {
        const char* name;
        std::function<void(SplitListBoxTest&)> keys;
        Log expected;
    };
    // Each case starts from a fresh window and banks.
    void ExpectKeyCases(std::initializer_list<KeyCase> cases) {
        for (const KeyCase& c : cases) {
            // The test framework has already run SetUp once, so that state is torn down first. The
            // last case's state is left for the framework's own TearDown.
            TearDown();
            SetUp();
            c.keys(*this);
            EXPECT_EQ(Take(), c.expected) << c.name;
        }
    }
    std::unique_ptr<RecordingMainWindow> main;
    std::unique_ptr<CSplitListBox> list;
    std::unique_ptr<CSetupBank> left, right;
};

TEST_F(SplitListBoxTest, PianoAndPadKeysGiveTheirNotesAndHolds) {
    ExpectKeyCases({
        {"a held piano key gives one note-on, its release one note-off",
         [](SplitListBoxTest& t) {
             // Scan code 30 is note 31 hex. The two repeats must add nothing, or a held key would
             // retrigger its note.
             t.Down(30);
             t.Down(30, true);
             t.Down(30, true);
             t.Up(30);
         },
         {"midi 1 643190", "midi 1 003180"}},
        {"the lowest and highest piano keys on the keyboard channel",
         [](SplitListBoxTest& t) {
             // The channel goes into the low four bits of the status byte, turning 90 into 95.
             t.main->channel = 5;
             t.Down(86);
             t.Down(40);
         },
         {"midi 1 643095", "midi 1 644295"}},
        {"left pads are source 10 from key 36, right pads 11 from 36",
         [](SplitListBoxTest& t) {
             // Notes run from 24 hex (36) to 2B hex (43) over eight pads. Scan codes 16 and 79
             // give the same word because Q and the numeric 1 are the same pad of the right deck.
             t.Down(2);
             t.Down(9);
             t.Down(16);
             t.Down(79);
             t.Down(72);
             t.Up(72);
         },
         {"midi 10 642490", "midi 10 642B90", "midi 11 642490", "midi 11 642490", "midi 11 642B90",
          "midi 11 002B80"}},
        {"the arrows (extended) pass, the numeric pad's 8 is a pad",
         [](SplitListBoxTest& t) {
             // The up arrow and the numeric 8 share scan code 72, so the extended flag alone tells
             // them apart.
             t.Down(72, false, true);
             t.Up(72, true);
             t.Down(75, false, true);
         },
         {}},
        {"the numeric pad's 1 to 8 are the right deck's pads 8 to 15 in order",
         [](SplitListBoxTest& t) {
             for (uint32_t scan : {79u, 80u, 81u, 75u, 76u, 77u, 71u, 72u})
                 t.Down(scan);
         },
         {"midi 11 642490", "midi 11 642590", "midi 11 642690", "midi 11 642790", "midi 11 642890",
          "midi 11 642990", "midi 11 642A90", "midi 11 642B90"}},
        {"space is sustain on channel 0 whatever the keyboard channel",
         [](SplitListBoxTest& t) {
             t.main->channel = 9;
             // Status B0 with controller 40 hex (64) is the sustain pedal: value 7F on the press,
             // 0 on the release.
             t.Down(57);
             t.Up(57);
         },
         {"midi 0 7F40B0", "midi 0 0040B0"}},
        {"key 9 twice: note-on, then note-off once slot 16 plays",
         [](SplitListBoxTest& t) {
             t.Down(10);
             t.Up(10);
             // The lowest bit of videoState marks the slot as playing. It turns the second press
             // into a note-off, and neither release sends anything.
             t.left->GetSlot(16)->player.videoState |= 1;
             t.Down(10);
             t.Up(10);
         },
         {"midi 1 7F2F90", "midi 1 002F80"}},
        {"key 0 toggles slot 17 of the current deck's bank",
         [](SplitListBoxTest& t) {
             t.main->deck = 1;
             // The bit is set in the left bank while deck 1 is current. A note-on must still come,
             // since the right bank's slot is the one that counts.
             t.left->GetSlot(17)->player.videoState |= 1;
             t.Down(11);
         },
         {"midi 1 7F5F90"}},
        {"Shift with a pad key holds it",
         [](SplitListBoxTest& t) {
             SetAsyncKeyState(VK_SHIFT, true);
             // Scan code 3 is pad 1; W (17) and the numeric 2 (80) both stand for pad 9.
             t.Down(3);
             t.Down(17);
             t.Down(80);
         },
         {"hold 1", "hold 9", "hold 9"}},
        {"Ctrl with Q to I: Shift still holds, else a note",
         [](SplitListBoxTest& t) {
             SetAsyncKeyState(VK_CONTROL, true);
             t.Down(16);
             SetAsyncKeyState(VK_SHIFT, true);
             t.Down(17);
         },
         {"midi 11 642490", "hold 9"}},
        {"Ctrl+C and Ctrl+V copy nothing and play nothing",
         [](SplitListBoxTest& t) {
             SetAsyncKeyState(VK_CONTROL, true);
             t.Down(46);
             t.Down(47);
         },
         {}},
    });
}

TEST_F(SplitListBoxTest, TransportKeysTheModeAndMissedReleasesGiveTheirCalls) {
    ExpectKeyCases({
        {"Tab, Enter and the numeric 0 work; Tab goes back and forth",
         [](SplitListBoxTest& t) {
             // Tab acts on the release, so no press is sent. Enter arrives as a character message,
             // and the letter sent after it must have no effect.
             t.Up(15);
             t.list->sendMessage(WM_CHAR, 13, 0);
             t.list->sendMessage(WM_CHAR, 'a', 0);
             // The press of the numeric 0 sets the stop button and its release halts the deck.
             t.Down(82);
             t.Up(82);
             t.Up(15);
         },
         {"deck 1", "play button 1 1", "toggle play 1", "stop button 1 1", "halt 1", "deck 0"}},
        {"numeric minus and plus step the effects, F11 dumps, F12 the monitor",
         [](SplitListBoxTest& t) {
             t.Down(74);
             t.Down(78);
             t.Down(87);
             t.Down(88);
             // A repeated F12 must not toggle the monitor a second time.
             t.Down(88, true);
         },
         {"effect -1", "effect 1", "dump", "monitor"}},
        {"with the mode off only Tab, Enter, numeric 0 (press), +, -, F11, F12",
         [](SplitListBoxTest& t) {
             // With the mode off, the release of the numeric 0 is ignored, so its stop button call
             // comes without a halt.
             t.list->SetPcKeyboardActive(0);
             for (uint32_t scan : {30u, 2u, 16u, 10u, 57u, 74u, 78u, 82u, 87u, 88u}) {
                 t.Down(scan);
                 t.Up(scan);
             }
             t.list->sendMessage(WM_CHAR, 13, 0);
             t.Up(15);
         },
         {"effect -1", "effect 1", "stop button 0 1", "dump", "monitor", "play button 0 1",
          "toggle play 0", "deck 1"}},
        {"a missed release blocks the key until it is released",
         [](SplitListBoxTest& t) {
             t.Down(31);
             t.list->SetPcKeyboardActive(0);
             // This release is not seen because the mode is off, so the key still counts as held.
             // The next press is therefore silent, the release after it sends the note-off, and
             // the last press sounds again.
             t.Up(31);
             t.list->SetPcKeyboardActive(1);
             t.Down(31);
             t.Up(31);
             t.Down(31);
         },
         {"midi 1 643390", "midi 1 003380", "midi 1 643390"}},
        {"a stale entry is overwritten after 64 further keys",
         [](SplitListBoxTest& t) {
             t.Down(44);
             t.list->SetPcKeyboardActive(0);
             t.Up(44);
             t.list->SetPcKeyboardActive(1);
             // Sixty-four presses of the space bar push out the entry left by scan code 44. Its
             // next press then gives a note-on instead of being taken for a repeat.
             for (int i = 0; i < 64; ++i) {
                 t.Down(57);
                 t.Up(57);
             }
             // Drops the first note and the sustain words, so that the expected log holds the last
             // press alone.
             t.Take();
             t.Down(44);
         },
         {"midi 1 643290"}},
    });
}

// Ctrl+1 records the master output into pad 0 of the current deck's bank;
// the release with Ctrl makes it a one-shot sample of what was recorded.
TEST_F(SplitListBoxTest, CtrlWithAPadKeyRecordsIntoThePad) {
    main->deck = 1;
    // The fraction shows how the tempo is stored: 127.8 becomes 127 in the slot, cut off and not
    // rounded.
    right->GetData()->tempo = 127.8;
    SetupSlot* slot = right->GetSlot(0);
    SetAsyncKeyState(VK_CONTROL, true);
    Down(2);
    ASSERT_EQ(slot->recording.load(), 1u);
    EXPECT_EQ(slot->active, 0u);
    // 44100 x 2 channels x 2 = 176400, which is one second at two bytes a sample.
    EXPECT_EQ(slot->wave.sampleBytes, 176400u);
    EXPECT_EQ(slot->wave.format->samplesPerSec, 44100u);
    EXPECT_EQ(slot->wave.format->channels, 2u);
    // The key 1 plays a left pad without Ctrl, but the recording goes to the current deck's bank,
    // here the right one.
    EXPECT_EQ(left->GetSlot(0)->recording.load(), 0u);
    // Stands in for the sound engine's progress, which the test has to set itself: the position
    // tells how much has been recorded.
    slot->wave.loopPosition = 4000;
    // Without Ctrl the release is a note-off and the recording goes on.
    SetAsyncKeyState(VK_CONTROL, false);
    Up(2);
    EXPECT_EQ(slot->recording.load(), 1u);
    EXPECT_EQ(Take(), (Log{"midi 10 002480"}));
    SetAsyncKeyState(VK_CONTROL, true);
    // Pressing Ctrl+1 again during a recording does not end it.
    Down(2);
    EXPECT_EQ(slot->recording.load(), 1u);
    slot->wave.loopPosition = 8000;
    Up(2);
    EXPECT_EQ(slot->recording.load(), 0u);
    EXPECT_EQ(slot->active, 1u);
    EXPECT_EQ(slot->kind, kSlotSample);
    EXPECT_EQ(slot->triggerMode, kTriggerOneShot);
    EXPECT_TRUE(slot->wave.playFlags & kPlayGlobalMemory);
    EXPECT_EQ(slot->sampleTempo, 127u);
    // The buffer size shrinks from 176400 to the 8000 bytes recorded, and the position returns to
    // the start for playing.
    EXPECT_EQ(slot->wave.sampleBytes, 8000u);
    EXPECT_EQ(slot->wave.loopPosition.load(), 0u);
    EXPECT_EQ(Take(), (Log{"slot display 0 1"}));
}

// How a recording into pad 0 of the left bank ends, by the order of the keys:
// the repeats of a held Ctrl+1 leave it running where it is, only the pad
// key's release with Ctrl finishes it, and Ctrl goes before Shift.
TEST_F(SplitListBoxTest, APadRecordingEndsOnlyAtThePadKeysReleaseWithCtrl) {
    // The expected byte count tells the outcomes apart: 176400 is the full buffer of a running
    // recording, 4000 the cut length of a finished one, and 0 a slot that was not recorded into.
    struct Case {
        const char* name;
        std::function<void(SplitListBoxTest&)> keys;
        uint32_t recording, bytes;
        Log expected;
    };
    const auto ctrl = [](bool on) { SetAsyncKeyState(VK_CONTROL, on); };
    const Case cases[] = {
        {"held with repeats, released with Ctrl",
         [ctrl](SplitListBoxTest& t) {
             ctrl(true);
             t.Down(2);
             t.left->GetSlot(0)->wave.loopPosition = 4000;
             // If a repeat started the recording anew, the position of 4000 would be lost and the
             // final size would differ.
             t.Down(2, true);
             t.Down(2, true);
             t.Up(2);
         },
         0,
         4000,
         {"slot display 0 0"}},
        {"Ctrl released first: a note-off, the recording goes on",
         [ctrl](SplitListBoxTest& t) {
             ctrl(true);
             t.Down(2);
             t.left->GetSlot(0)->wave.loopPosition = 4000;
             ctrl(false);
             t.Up(2);
         },
         1,
         176400,
         {"midi 10 002480"}},
        {"Ctrl and Shift with 1 record, they do not hold",
         [ctrl](SplitListBoxTest& t) {
             ctrl(true);
             SetAsyncKeyState(VK_SHIFT, true);
             t.Down(2);
         },
         1,
         176400,
         {}},
        {"1 released with Ctrl while nothing records: a note-off",
         [ctrl](SplitListBoxTest& t) {
             // The press comes without Ctrl and plays the pad, so the release has no recording to
             // finish and must still end the note.
             t.Down(2);
             ctrl(true);
             t.Up(2);
         },
         0,
         0,
         {"midi 10 642490", "midi 10 002480"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        c.keys(*this);
        // Fetched inside the loop because SetUp builds new banks for each case, which leaves
        // earlier slot pointers invalid.
        const SetupSlot* slot = left->GetSlot(0);
        EXPECT_EQ(slot->recording.load(), c.recording) << c.name;
        EXPECT_EQ(slot->wave.sampleBytes, c.bytes) << c.name;
        EXPECT_EQ(Take(), c.expected) << c.name;
    }
}

} // namespace
} // namespace studio::testing
