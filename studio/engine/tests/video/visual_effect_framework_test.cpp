/*
 * Checks the set algebra of effect numbers, the render pass over registered effects and services,
 * and the notifications and switches that start and stop effects. Effects and services join a
 * process-wide registry when they are constructed, so a test only has to declare them. The
 * recording doubles write to one shared log, which lets a test compare the order of calls across
 * objects. A pass begins the services, renders the matching effects and ends the services, and the
 * services hold a frame's data just for that time. The fixture demands empty registries, so
 * doubles must be gone when their test ends.
 */
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/video_effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace studio {
namespace {

std::vector<std::string> gLog;

// Logs its calls under a tag, which is also its display name.
class RecordingEffect : public CVideoEffect {
public:
    RecordingEffect(std::string tag, const CEffectSet& id, const CEffectSet& needs = {},
                    const CEffectSet& exclusion = {})
        : tag_(std::move(tag)) {
        // Uses tag_ and not the parameter, which was moved from in the initialiser.
        Describe(id, tag_, "", exclusion);
        SetNeedSet(needs);
    }
    void Render(uint8_t* pixels, uint32_t, int32_t, int32_t, uint32_t slot, float**,
                int32_t) override {
        gLog.push_back("render " + tag_ + " " + std::to_string(slot));
        // The first byte counts the renders, so a test sees that the pass handed over its own
        // buffer.
        if (pixels)
            ++pixels[0];
        // Lets a test run code in the middle of a pass; the hook is empty unless a test sets it.
        if (onRender)
            onRender();
    }
    void Start(SlotPlayerPart*) override { gLog.push_back("start " + tag_); }
    void Stop(SlotPlayerPart*) override { gLog.push_back("stop " + tag_); }
    std::function<void()> onRender;

private:
    std::string tag_;
};

// Logs its bit at the start and end of its work, which shows which services a pass chose and when.
class RecordingService : public CFrameService {
public:
    RecordingService(int bit) : CFrameService(bit), bit_(bit) {}
    void Begin(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t,
               SlotPlayerPart*) override {
        gLog.push_back("begin " + std::to_string(bit_));
    }
    void End() override { gLog.push_back("end " + std::to_string(bit_)); }

private:
    int bit_;
};

class VisualEffectFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        // An effect left over from an earlier test would render and log here too.
        ASSERT_EQ(GetEffectCount(), 0);
        ASSERT_EQ(GetServiceCount(), 0);
    }
    // A sink may refer to locals of the test body, which no longer exist once the body has
    // returned.
    void TearDown() override { SetVisualFlagsSink(nullptr); }
    // Passes a frame of one pixel, 3 bytes padded to a row of 4, with no parameters and no player
    // part. The pass must report success even when no effect matches.
    void Render(const CEffectSet& active, uint32_t slot = 0) {
        EXPECT_NE(
            RenderVisualEffects(active, pixel_, sizeof pixel_, 1, 1, slot, nullptr, 0, nullptr), 0);
    }
    uint8_t pixel_[4] = {};
};

// The four arguments are the words 0 to 3, and number n is bit n % 32 of word n / 32. So 33 is bit
// 1 of word 1 and 127 is the top bit of word 3. Numbers outside 0 to 127 are dropped.
TEST(EffectSetTest, TheAlgebraWorksWordByWord) {
    // Word 0 overlaps in part: 0xF and 0x3C share 0xC, unite to 0x3F, and 0xF without 0x3C leaves
    // 0x3.
    const CEffectSet a(0x0000000Fu, 0x1u, 0u, 0x80000000u);
    const CEffectSet b(0x0000003Cu, 0x3u, 0x5u, 0u);
    struct Case {
        const char* what;
        CEffectSet got, expected;
    } cases[] = {
        {"intersect", a.Intersect(b), CEffectSet(0xCu, 0x1u, 0u, 0u)},
        {"unite", a.Unite(b), CEffectSet(0x3Fu, 0x3u, 0x5u, 0x80000000u)},
        {"complement", a.Complement(), CEffectSet(~0xFu, ~0x1u, ~0u, 0x7FFFFFFFu)},
        {"numbers", CEffectSet{0, 33, 127}, CEffectSet(0x1u, 0x2u, 0u, 0x80000000u)},
        {"out of range numbers", CEffectSet{-1, 128}, CEffectSet{}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.got.Equals(c.expected)) << c.what;
    CEffectSet x = a;
    x.AndAssign(b);
    EXPECT_TRUE(x.Equals(a.Intersect(b)));
    x = a;
    x.OrAssign(b);
    EXPECT_TRUE(x.Equals(a.Unite(b)));
    x = a;
    x.Remove(b);
    EXPECT_TRUE(x.Equals(CEffectSet(0x3u, 0u, 0u, 0x80000000u)));
    // The argument is the set itself, so the removal must also work when both sides are the same
    // object.
    x.Remove(x);
    EXPECT_EQ(x.Any(), 0u);
    EXPECT_EQ(CEffectSet{}.Any(), 0u);
    // The highest number sits in the last word, so this fails if Any leaves that word out.
    EXPECT_NE(CEffectSet{127}.Any(), 0u);
    EXPECT_EQ(a.GetWord(3), 0x80000000u);
    // A word index past the end answers 0 instead of reading beyond the set.
    EXPECT_EQ(a.GetWord(4), 0u);
    EXPECT_EQ(a.GetWord(1000), 0u);
    EXPECT_FALSE(a.Equals(b));
    // This is the number of words, not of members: a holds six numbers.
    EXPECT_EQ(a.count, 4u);
}

// All three active numbers lead to the same object, yet the log has one line and the pixel counts
// one.
TEST_F(VisualEffectFrameworkTest, AnEffectAnsweringSeveralActiveNumbersRendersOnce) {
    RecordingEffect e("a", CEffectSet{1, 2, 40});
    Render(CEffectSet{1, 2, 40}, 7);
    EXPECT_EQ(gLog, std::vector<std::string>{"render a 7"});
    EXPECT_EQ(pixel_[0], 1);
}

TEST_F(VisualEffectFrameworkTest, APassBeginsTheNeededServicesRendersInOrderAndEnds) {
    // The log shows bit 0 for the image service, 2 for the settings and 3 for the flags. A service
    // begins when an active effect needs it, except the flag collector, which runs in each of
    // these passes.
    RecordingService settings(kSlotSettingsBit), ipl(kIplFrameBit), flags(kVisualFlagsBit);
    // Effects render in the order of their construction, not of their numbers: 5 comes before 3.
    // Services end in the order in which they began, not in reverse.
    RecordingEffect first("first", CEffectSet{5}, CEffectSet{kIplFrameBit});
    RecordingEffect second("second", CEffectSet{3});
    RecordingEffect idle("idle", CEffectSet{9}, CEffectSet{kSlotSettingsBit});
    struct Case {
        CEffectSet active;
        std::vector<std::string> log;
    } cases[] = {
        {CEffectSet{3, 5},
         {"begin 0", "begin 3", "render first 0", "render second 0", "end 0", "end 3"}},
        // Nothing answers: the flag collector still runs.
        {CEffectSet{100}, {"begin 3", "end 3"}},
        {CEffectSet{9, 3},
         {"begin 2", "begin 3", "render second 0", "render idle 0", "end 2", "end 3"}},
    };
    for (const Case& c : cases) {
        gLog.clear();
        Render(c.active);
        EXPECT_EQ(gLog, c.log);
    }
}

TEST_F(VisualEffectFrameworkTest, TheFlagCollectorHandsOnItsWordEveryFrame) {
    // Declared before the effect that points to it, so it is destroyed after that effect.
    CVisualFlagsService flags;
    std::vector<uint32_t> words;
    SetVisualFlagsSink([&](uint32_t w) { words.push_back(w); });
    struct Adder : RecordingEffect {
        Adder(CVisualFlagsService* s) : RecordingEffect("add", CEffectSet{64}), s_(s) {
            // Adds its flags during the render, between the Begin and End of the collector.
            onRender = [this] { s_->AddFlags(0x5); };
        }
        CVisualFlagsService* s_;
    } adder(&flags);
    Render(CEffectSet{64});
    // No effect answers 1, so the sink gets 0: the word starts empty in each pass and is handed on
    // even then.
    Render(CEffectSet{1});
    EXPECT_EQ(words, (std::vector<uint32_t>{0x5, 0}));
}

TEST_F(VisualEffectFrameworkTest, AnEmptyNotificationTakesNoLockAndCallsNothing) {
    RecordingEffect e("a", CEffectSet{1});
    std::mutex step;
    // Holding this mutex keeps the other thread inside the registry lock until both notifications
    // have returned. If one of them took that lock, the test would hang rather than report a
    // failure.
    std::unique_lock<std::mutex> held(step);
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> hold(EffectListMutex());
        locked = true;
        std::lock_guard<std::mutex> wait(step);
    });
    // Waits until the registry is really locked; without this the calls could run first and prove
    // nothing.
    while (!locked)
        std::this_thread::yield();
    // With the registry locked by another thread these would wait if they
    // locked it.
    NotifyEffectsStart(CEffectSet{}, nullptr);
    NotifyEffectsStop(CEffectSet{}, nullptr);
    held.unlock();
    holder.join();
    EXPECT_TRUE(gLog.empty());
}

TEST_F(VisualEffectFrameworkTest, NotificationsReachTheEffectsMeetingTheSetInOrder) {
    // One shared number is enough to be reached: a is started through 2 and stopped through 1,
    // while b has only 2 and gets no stop.
    RecordingEffect a("a", CEffectSet{1, 2}), b("b", CEffectSet{2}), c("c", CEffectSet{3});
    NotifyEffectsStart(CEffectSet{2}, nullptr);
    NotifyEffectsStop(CEffectSet{1, 3}, nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string>{"start a", "start b", "stop a", "stop c"}));
}

TEST_F(VisualEffectFrameworkTest, ANotificationFromInsideAPassReturns) {
    // Number 70 is not in the active set, so the target is started from the hook but not rendered.
    // The registry mutex is recursive, so a thread that already holds it can enter again.
    RecordingEffect target("target", CEffectSet{70});
    RecordingEffect caller("caller", CEffectSet{62});
    caller.onRender = [] { NotifyEffectsStart(CEffectSet{70}, nullptr); };
    Render(CEffectSet{62});
    EXPECT_EQ(gLog, (std::vector<std::string>{"render caller 0", "start target"}));
}

TEST_F(VisualEffectFrameworkTest, SwitchingOnEndsTheExcludedActiveEffectsFirst) {
    // The exclusion sets contain the effect's own number, which must not stop it from being
    // switched on.
    RecordingEffect k3("k3", CEffectSet{34}, {}, CEffectSet{23, 34, 35});
    RecordingEffect k5("k5", CEffectSet{35}, {}, CEffectSet{23, 34, 35});
    RecordingEffect blur("blur", CEffectSet{38}, {}, CEffectSet{23});
    CEffectSet active{34, 38};
    // The set is changed in place: 35 excludes 34, so k3 is stopped and removed before k5 starts.
    // Number 38 stays, as neither side excludes the other.
    SwitchEffectsOn(active, CEffectSet{35}, nullptr);
    EXPECT_TRUE(active.Equals(CEffectSet{35, 38}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"stop k3", "start k5"}));
    gLog.clear();
    SwitchEffectsOff(active, CEffectSet{38}, nullptr);
    EXPECT_TRUE(active.Equals(CEffectSet{35}));
    EXPECT_EQ(gLog, std::vector<std::string>{"stop blur"});
}

TEST_F(VisualEffectFrameworkTest, DestroyingTheOnlyEffectEmptiesTheRegistry) {
    auto only = std::make_unique<RecordingEffect>("only", CEffectSet{1});
    EXPECT_EQ(GetEffectCount(), 1);
    EXPECT_EQ(FirstEffect(), only.get());
    // The destructor takes the effect out of the registry. The pass that follows must still
    // succeed with nothing to call.
    only.reset();
    EXPECT_EQ(GetEffectCount(), 0);
    EXPECT_EQ(FirstEffect(), nullptr);
    Render(CEffectSet{1});
    EXPECT_TRUE(gLog.empty());
}

TEST_F(VisualEffectFrameworkTest, TheServicesAnswerWithTheFramesRecordAndImage) {
    CSlotSettingsService settings;
    CIplFrameService ipl;
    // Stores what the services answer during its render, because they have let go of the frame by
    // the time the test checks.
    struct Probe : RecordingEffect {
        Probe()
            : RecordingEffect("probe", CEffectSet{1}, CEffectSet{kIplFrameBit, kSlotSettingsBit}) {}
        void Render(uint8_t* pixels, uint32_t, int32_t, int32_t, uint32_t, float**,
                    int32_t) override {
            held = settings->IsFrameHeld();
            mode = settings->GetModeFlags();
            image = ipl->GetImage();
            // The image header points at the frame's own memory, so drawing into the image changes
            // the frame without a copy.
            data = image ? image->imageData == pixels : false;
            step = image ? image->widthStep : 0;
        }
        CSlotSettingsService* settings = nullptr;
        CIplFrameService* ipl = nullptr;
        uint32_t held = 0, mode = 0;
        IplImage* image = nullptr;
        bool data = false;
        int step = 0;
    } probe;
    probe.settings = &settings;
    probe.ipl = &ipl;
    SlotPlayerPart part;
    part.holdFrame = 1;
    // Bits 26, 10 and 0 are set, and the mode flags must return the first two without bit 0.
    part.effectWords[0] = 0x4000000u | 0x400u | 0x1u;
    // Two pixels take 6 bytes, padded to a row of 8, which is also the row step the image must
    // report.
    std::vector<uint8_t> frame(8 * 2);
    RenderVisualEffects(CEffectSet{1}, frame.data(), uint32_t(frame.size()), 2, 2, 0, nullptr, 0,
                        &part);
    EXPECT_EQ(probe.held, 1u);
    EXPECT_EQ(probe.mode, 0x4000400u);
    EXPECT_TRUE(probe.data);
    EXPECT_EQ(probe.step, 8);
    // Once the pass is over, the services must no longer give out the record or the image.
    EXPECT_EQ(settings.GetSettings(), nullptr);
    EXPECT_EQ(ipl.GetImage(), nullptr);
}

TEST(VisualEffectCountersTest, TheHostsCountersAreNamedInTheVideoEnginesGroup) {
    EXPECT_EQ(gRenderVisualCounter.GetName(), "RenderVisual");
    EXPECT_EQ(gVisCalcAudCounter.GetName(), "Vis Calc Aud");
    EXPECT_EQ(gVisCalcAudCounter.GetGroup(), "VideoEngine");
    EXPECT_EQ(gRenderVisualCounter.GetCallsPerPeriod(), 25);
}

} // namespace
} // namespace studio
