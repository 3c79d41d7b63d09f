#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/video/video_wnd.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;
namespace fs = std::filesystem;

class OwnerWindow : public Window {
public:
    std::vector<std::tuple<uint32_t, WParam, LParam>> log;
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg >= WM_FILL_READ && msg <= WM_PAINT_REQUEST)
            log.emplace_back(msg, wp, lp);
        return Window::onMessage(msg, wp, lp);
    }
};

class VideoWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error));
        dir = fs::temp_directory_path() / ("video_wnd_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        bank.NewSetup(0);
        bank.GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
        gSetupBanks[0] = &bank;
        gVideoDeck = 0;
        ASSERT_TRUE(owner.create("owner", WS_POPUP, Rect::fromSize(0, 0, 400, 300), nullptr));
        ASSERT_TRUE(info.create("", WS_CHILD, Rect::fromSize(0, 260, 100, 20), &owner, 1241));
        owner.showWindow(SW_SHOW);
    }
    void TearDown() override {
        gSetupBanks[0] = nullptr;
        gSetupLoading = 0;
        gVideoPadOpen = 0;
        fs::remove_all(dir);
    }
    // A 32 x 24 AVI of one exact colour, a playing slot n of the bank.
    SlotPlayerPart& Pad(int n, const std::string& rgb) {
        const fs::path avi = dir / (rgb + ".avi");
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "color=c=black:s=32x24:r=25:d=1 -vf format=gbrp,geq=" +
                                rgb + " -c:v ffv1 -pix_fmt bgr0 '" + avi.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        SetupSlot& s = *bank.GetSlot(n);
        s.kind = kSlotVideo;
        EXPECT_TRUE(OpenSlotAviFile(avi.c_str(), &s.player, bank.GetData()));
        s.player.videoState = kVideoPlaying;
        return s.player;
    }
    std::unique_ptr<CVideoWnd> Make(int mode, const SlotPlayerPart* record = nullptr) {
        auto w = std::make_unique<CVideoWnd>();
        EXPECT_TRUE(w->create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(10, 10, 32, 24), &owner));
        w->Attach(&owner, mode, record);
        w->moveWindow(Rect::fromSize(10, 10, 32, 24)); // placed by its owner
        UiApplication::processEvents();
        return w;
    }
    static ColorRef Shown(CVideoWnd& w) {
        UiApplication::processEvents();
        const Image img = w.grab();
        return ColorRefFromPixel(img.pixel(5, 5));
    }

    fs::path dir;
    CSetupBank bank;
    OwnerWindow owner;
    Window info;
};

TEST_F(VideoWndTest, SlotNotesKeepTheirRangeAndTheRecordKeepsItsLastNote) {
    auto w = Make(1);
    struct Case {
        uint32_t note, stored;
    } cases[] = {{10, 24}, {60, 60}, {120, 96}};
    for (const Case& c : cases) {
        w->sendMessage(WM_VIDEO_SLOT_NOTE_ON, 0x90 | c.note << 8 | 100u << 16, 3);
        const SlotPlayerPart& p = bank.GetSlot(3)->player;
        EXPECT_EQ(p.lastNote, c.stored) << c.note;
        EXPECT_EQ(p.lastVelocity, 100u);
        EXPECT_TRUE(p.videoState & kVideoPlaying);
        w->sendMessage(WM_VIDEO_SLOT_NOTE_OFF, 0, 3);
        EXPECT_EQ(p.lastNote, 0u);
        EXPECT_FALSE(p.videoState & kVideoPlaying);
    }
    w->sendMessage(WM_VIDEO_RECORD_NOTE_ON, 64, 0);
    EXPECT_TRUE(w->Record().videoState & kVideoPlaying);
    SlotPlayerPart other;
    other.lastNote = 12;
    other.speedAdd = 3;
    w->SetVideoSettings(other);
    EXPECT_EQ(w->Record().lastNote, 64u);
    EXPECT_EQ(w->Record().speedAdd, 3);
    w->sendMessage(WM_VIDEO_RECORD_NOTE_OFF, 0, 0);
    EXPECT_FALSE(w->Record().videoState & kVideoPlaying);
}

// The monitor mix: black without a playing slot, buffer A with one, B (the
// mix) with two; a note-off takes a slot away at once.
TEST_F(VideoWndTest, TheMonitorShowsBlackOneSlotOrTheMix) {
    auto w = Make(1);
    EXPECT_EQ(w->text(), "Video (32 x 24)");
    EXPECT_EQ(w->IsShowing(), 1);
    w->RenderFrame();
    EXPECT_FALSE(w->FramePending());
    EXPECT_EQ(Shown(*w), Rgb(0, 0, 0));

    Pad(0, "r=255:g=0:b=0");
    w->RenderFrame();
    EXPECT_TRUE(w->FramePending());
    EXPECT_EQ(Shown(*w), Rgb(255, 0, 0));
    EXPECT_FALSE(w->FramePending());

    SlotPlayerPart& blue = Pad(4, "r=0:g=0:b=255");
    blue.effectWords[0] = 1u << 26;
    w->RenderFrame();
    EXPECT_EQ(Shown(*w), Rgb(255, 0, 255));

    // The note-off repaints at once (from A, which the next render fills).
    w->sendMessage(WM_VIDEO_SLOT_NOTE_OFF, 0, 4);
    EXPECT_NE(Shown(*w), Rgb(255, 0, 255));
    w->RenderFrame();
    EXPECT_EQ(Shown(*w), Rgb(255, 0, 0));
}

// An export's frame is shown at the window's size until the next render.
TEST_F(VideoWndTest, AnExportFrameIsEchoed) {
    auto w = Make(1);
    std::vector<uint8_t> frame(40 + 16 * 12 * 3);
    WriteFrameHeader(frame.data(), 16, 12);
    for (size_t i = 40; i < frame.size(); i += 3)
        frame[i + 1] = 200; // green
    w->EchoFrame(frame.data());
    EXPECT_EQ(Shown(*w), Rgb(0, 200, 0));
    w->invalidate(false);
    EXPECT_EQ(Shown(*w), Rgb(0, 0, 0));
}

// Each window has its own pending frame: a hidden monitor that never paints
// neither stops the pad preview nor itself; while a setup loads a paint
// draws nothing but ends the wait.
TEST_F(VideoWndTest, APendingFrameBelongsToItsWindow) {
    SlotPlayerPart& red = Pad(0, "r=255:g=0:b=0");
    auto monitor = Make(1);
    SlotPlayerPart pad = red;
    pad.videoState = 0;
    pad.videoFlags = kVideoShowStopped;
    auto preview = Make(0, &pad);
    preview->videoLoaded = 1;

    monitor->showWindow(SW_HIDE);
    monitor->RenderFrame();
    EXPECT_TRUE(monitor->FramePending());
    preview->RenderFrame();
    EXPECT_TRUE(preview->FramePending());
    // Hidden: no paint will come, so the next tick renders again.
    const int32_t before = red.currentFrame;
    monitor->RenderFrame();
    EXPECT_EQ(red.currentFrame, before + 1);

    // Shown but unpainted: one tick waits, the tick after renders.
    monitor->showWindow(SW_SHOW);
    const int32_t shown = red.currentFrame;
    monitor->RenderFrame();
    EXPECT_EQ(red.currentFrame, shown);
    monitor->RenderFrame();
    EXPECT_EQ(red.currentFrame, shown + 1);

    gSetupLoading = 1;
    UiApplication::processEvents();
    preview->grab();
    EXPECT_FALSE(preview->FramePending());
}

// The pad preview draws the record's frame, writes the stream text into the
// owner's 1241 and reports the range and position; a restart is reported
// once.
TEST_F(VideoWndTest, ThePadPreviewReportsToItsOwner) {
    SlotPlayerPart pad = Pad(0, "r=0:g=255:b=0");
    bank.GetSlot(0)->player.videoState = 0;
    pad.videoState = kVideoPlaying;
    pad.restartFlag = 1;
    gVideoPadOpen = 1;
    auto preview = Make(0, &pad);
    Shown(*preview); // not loaded yet: nothing drawn, nothing reported
    EXPECT_TRUE(owner.log.empty());
    preview->videoLoaded = 1;
    preview->invalidate(false);
    EXPECT_EQ(Shown(*preview), Rgb(0, 255, 0));
    EXPECT_EQ(info.text().rfind("N\xB0 de flux: ", 0), 0u) << info.text();
    std::vector<uint32_t> sent;
    for (const auto& [msg, wp, lp] : owner.log)
        sent.push_back(msg);
    EXPECT_EQ(sent, (std::vector<uint32_t>{WM_VIDEO_STREAM_RANGE, WM_VIDEO_PAD_POSITION,
                                           WM_VIDEO_PAD_RANGE}));
    EXPECT_EQ(std::get<2>(owner.log.back()), 24);
    EXPECT_EQ(preview->Record().restartFlag, 0u);
    owner.log.clear();
    preview->invalidate(false);
    Shown(*preview);
    ASSERT_EQ(owner.log.size(), 1u);
    EXPECT_EQ(std::get<0>(owner.log[0]), WM_VIDEO_PAD_POSITION);
}

} // namespace
} // namespace studio::testing
