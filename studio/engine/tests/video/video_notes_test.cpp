/*
 * Plays single notes into the video slots through VideoSlotNoteOn and VideoSlotNoteOff and checks
 * what they leave behind. The fixture builds a new SetupData for each test, and On and Off pass it
 * on together with a host that records its callbacks. Tests then read two things: the slot's
 * player fields (frame range, key index, effects) and the ordered list of host calls. Where
 * earlier notes would blur the result, the list is cleared before the step under test.
 */
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/video/video_notes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace studio {
namespace {

struct Call {
    std::string what;
    uint32_t bank;
    int slot;
    uint32_t message;
    // Defaulted equality compares all four fields, so comparing two vectors of calls checks order
    // and arguments together.
    bool operator==(const Call&) const = default;
};

class RecordingHost : public VideoNoteHost {
public:
    void ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message) override {
        calls.push_back({on ? "forward on" : "forward off", bank, slot, message});
    }
    void PostVideoNote(bool on, uint32_t bank, int slot, uint32_t message) override {
        calls.push_back({on ? "post on" : "post off", bank, slot, message});
    }
    void ShowAndClearMonitor() override { calls.push_back({"monitor", 0, 0, 0}); }
    void ResetPreviewVideoSlot() override { calls.push_back({"preview reset", 0, 0, 0}); }
    std::vector<Call> calls;
};

// Packs status, key and velocity into the low three bytes: NoteOn(60) is 0x90 | 0x3C00 | 0x640000
// = 0x643C90.
uint32_t NoteOn(int key, int velocity = 100) {
    return 0x90u | uint32_t(key) << 8 | uint32_t(velocity) << 16;
}

// Fake video slots 16 and 17 (base keys 60 and 48). Effect slot i is the
// key base - 12 + i: its range is frames 10 i to 10 i + 9; "Invertieren" is
// on effect slot 3 (base - 9), "Stroboskop - Viertel" on effect slot 5.
class VideoNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<SetupData>();
        for (int n : {16, 17}) {
            SetupSlot& s = data_->slots[n];
            s.kind = kSlotVideo;
            s.rootNote = n == 16 ? 60 : 48;
            s.player.firstFrame = 0;
            s.player.lastFrame = 99;
            s.player.videoFlags = 0x08;
            for (int i = 0; i < 8; ++i) {
                s.player.loopStart[i] = 10 * i;
                s.player.loopEnd[i] = 10 * i + 9;
                s.player.effectSets[i] = CEffectSet{};
            }
            s.player.effectSets[3] = CEffectSet{16};
            s.player.effectSets[5] = CEffectSet{41};
        }
    }
    SetupSlot& Slot(int n) { return data_->slots[n]; }
    void On(int slot, int key) { VideoSlotNoteOn(*data_, 0, slot, NoteOn(key), host_); }
    // The message has a zero velocity byte, which matters where a test expects another velocity in
    // a posted note off.
    void Off(int slot, int key) {
        VideoSlotNoteOff(*data_, 0, slot, 0x80u | uint32_t(key) << 8, host_);
    }
    // Keeps the order of the calls; rfind with position 0 can match only at the start of the text.
    std::vector<Call> Posts() const {
        std::vector<Call> posts;
        for (const Call& c : host_.calls)
            if (c.what.rfind("post", 0) == 0)
                posts.push_back(c);
        return posts;
    }

    std::unique_ptr<SetupData> data_;
    RecordingHost host_;
    // No test names these two objects. They carry effects 16 and 41, the ones SetUp puts on effect
    // slots 3 and 5, and exist before SetUp runs.
    CPixelEffect invert_{CEffectSet{16}, "Invertieren", "", CEffectSet{23}};
    CStrobeEffect quarter_{2, CEffectSet{41}, "Stroboskop - Viertel", "", CEffectSet{7, 41}};
};

TEST_F(VideoNotesTest, TheBaseKeyRestartsTheVideoFromItsBaseRange) {
    SlotPlayerPart& p = Slot(16).player;
    On(16, 51);
    ASSERT_EQ(p.playStart, 30);
    // A leftover half frame makes the reset visible; a value already at zero would prove nothing.
    data_->videoAccumulators[16] = 0.5f;
    host_.calls.clear();
    On(16, 60);
    EXPECT_EQ(data_->videoAccumulators[16], 0.0f);
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"monitor", 0, 0, 0},
                                              {"preview reset", 0, 0, 0},
                                              {"forward on", 0, 16, NoteOn(60)}}));
    host_.calls.clear();
    Off(16, 60);
    EXPECT_EQ(p.playStart, 0);
    EXPECT_EQ(p.playEnd, 99);
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_EQ(p.speedWord, 0xFE00u);
    EXPECT_EQ(p.keyRangeIndex, -1);
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"forward off", 0, 16, 0x80u | 60u << 8}}));
}

TEST_F(VideoNotesTest, EveryVideoNoteRefreshesTheActiveEffectBits) {
    // This is a global, so a value from an earlier test must not leak in. The notes go to slot 16
    // while the state is changed on slot 17.
    gActiveEffectBits = 0;
    Slot(17).player.videoState = 1;
    Slot(17).player.onCdrom = 1;
    On(16, 51);
    EXPECT_EQ(gActiveEffectBits.load(), 1u);
    Slot(17).player.videoState = 0;
    Off(16, 51);
    EXPECT_EQ(gActiveEffectBits.load(), 0u);
}

TEST_F(VideoNotesTest, ASecondNoteAtTheSameOffsetDoesNotRestartTheRange) {
    SlotPlayerPart& p = Slot(17).player;
    p.keyEffectsOn = 0;
    On(17, 48 - 12 + 2);
    EXPECT_EQ(p.playStart, 20);
    EXPECT_EQ(p.playEnd, 29);
    EXPECT_EQ(p.currentFrame, 20);
    // Without key effects the range change retriggers the base key first.
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"forward on", 0, 17, NoteOn(48, 127)}}));
    // Moves to the middle of 20 to 29, so a restart would show as 20.
    p.currentFrame = 25;
    host_.calls.clear();
    On(17, 48 - 12 + 2);
    EXPECT_EQ(p.currentFrame, 25);
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(VideoNotesTest, AKeySwitchesItsEffectsOnAndItsNoteOffTakesThemBack) {
    SlotPlayerPart& p = Slot(17).player;
    On(17, 39);
    EXPECT_EQ(p.playStart, 30);
    // The index is 2 although the key, 39 - 36, is effect slot 3: it runs one below the effect
    // slot.
    EXPECT_EQ(p.keyRangeIndex, 39 - 48 + 11);
    EXPECT_TRUE(p.visualEffects.Has(16));
    Off(17, 39);
    EXPECT_FALSE(p.visualEffects.Has(16));
    // An effect the slot had of its own stays on.
    p.visualEffects = CEffectSet{16};
    On(17, 39);
    Off(17, 39);
    EXPECT_TRUE(p.visualEffects.Has(16));
    // A sample slot the key still holds keeps the effect.
    p.visualEffects = CEffectSet{};
    // The sample's root note equals the video key, 39. Effects were emptied first, so 16 can come
    // only from this key.
    SetupSlot& sample = Slot(3);
    sample.kind = kSlotSample;
    sample.triggerMode = 2;
    sample.rootNote = 39;
    sample.wave.stateFlags = 0x2;
    On(17, 39);
    Off(17, 39);
    EXPECT_TRUE(p.visualEffects.Has(16));
}

TEST_F(VideoNotesTest, AStrobeKeysNoteOffClearsTheHeldFrame) {
    SlotPlayerPart& p = Slot(17).player;
    On(17, 48 - 12 + 5);
    ASSERT_TRUE(p.visualEffects.Has(41));
    // Set by hand, since no frame is rendered here.
    p.holdFrame = 1;
    Off(17, 48 - 12 + 5);
    EXPECT_FALSE(p.visualEffects.Has(41));
    EXPECT_EQ(p.holdFrame, 0u);
}

TEST_F(VideoNotesTest, Slot16ThreeAboveItsBasePlaysSlot17ThreeAboveItsBase) {
    On(16, 63);
    Off(16, 63);
    // 63 is 60 + 3, so the posted key is 48 + 3 = 51. The note on keeps its velocity of 100, but
    // the note off is posted with 127 although Off sent 0.
    EXPECT_EQ(Posts(), (std::vector<Call>{{"post on", 0, 17, NoteOn(51)},
                                          {"post off", 0, 17, 0x80u | 51u << 8 | 127u << 16}}));
    host_.calls.clear();
    On(16, 60);
    Off(16, 60);
    EXPECT_TRUE(Posts().empty());
    On(17, 51);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(VideoNotesTest, KeysOutsideTheTablesHaveNoRangeOrEffects) {
    SlotPlayerPart& p = Slot(16).player;
    struct Case {
        // Against base 60, key 48 gives index 48 - 60 + 11 = -1 and key 73 gives 24, yet both must
        // end at -1. Their mirrored keys are 36 and 61, and 127 mirrors to 115.
        int key;
        bool mirrored;
    } cases[] = {{0, false}, {127, true}, {60 - 12, true}, {60 + 13, true}};
    for (const Case& c : cases) {
        host_.calls.clear();
        On(16, c.key);
        Off(16, c.key);
        EXPECT_EQ(p.playStart, 0) << c.key;
        EXPECT_EQ(p.keyRangeIndex, -1) << c.key;
        EXPECT_FALSE(p.visualEffects.Any()) << c.key;
        // Key 0 against base 60 mirrors to 48 - 60 = -12: not posted.
        EXPECT_EQ(Posts().size(), c.mirrored ? 2u : 0u) << c.key;
    }
}

} // namespace
} // namespace studio
