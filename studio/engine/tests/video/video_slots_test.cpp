#include "studio/engine/video/video_slots.h"

#include "resources/studio/resource.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/engine/video/frame_pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;

// The run's folder, removed when the program ends.
fs::path Folder() {
    static const struct Dir {
        fs::path path =
            fs::temp_directory_path() / ("video_slots_test_" + std::to_string(::getpid()));
        Dir() { fs::create_directories(path); }
        ~Dir() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } dir;
    return dir.path;
}

// An AVI made by ffmpeg from its test sources (made once per run).
std::string MakeAvi(const std::string& name, const std::string& args) {
    const fs::path out = Folder() / name;
    if (!fs::exists(out)) {
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return out.string();
}

std::string Solid(const std::string& colour) {
    // Exact colours: made in planar RGB, stored as 32-bit RGB.
    const std::string rgb = colour == "red" ? "r=255:g=0:b=0" : "r=0:g=0:b=255";
    return MakeAvi(colour + ".avi",
                   "-f lavfi -i color=c=black:s=32x24:r=25:d=1 -vf format=gbrp,geq=" + rgb +
                       " -c:v ffv1 -pix_fmt bgr0");
}
std::string TwoStreams() {
    return MakeAvi("two.avi", "-f lavfi -i color=c=red:s=16x16:r=25:d=0.2 -f lavfi -i "
                              "color=c=blue:s=16x16:r=25:d=0.2 -map 0 -map 1 -c:v ffv1");
}

// ffmpeg's own decode of every frame, bottom row first as our frames are.
std::vector<uint8_t> FfmpegFrames(const std::string& avi) {
    const std::string raw = avi + ".raw";
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + avi +
                            "' -vf vflip -f rawvideo -pix_fmt bgr24 '" + raw + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Buffer {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    Buffer(int32_t width, int32_t height, uint8_t fill = 0)
        : w(width), h(height), bytes(kFrameHeaderBytes + LayerBytes(width, height), fill) {
        WriteFrameHeader(bytes.data(), w, h);
    }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* At(int32_t col, int32_t row) const {
        return bytes.data() + kFrameHeaderBytes + row * FrameStride(w) + col * 3;
    }
};

class VideoSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseSourceStrings();
        SetStudioShell(&shell);
        SetStrobeClock(&clock);
        ResetVideoNotices();
        gFrameAdvance = 1;
        gVideoPadOpen = 0;
        for (uint32_t b = 0; b < 2; ++b) {
            Fresh(b);
            gSetupBanks[b] = &banks[b];
        }
        gVideoDeck = 0;
    }
    void TearDown() override {
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        SetStrobeClock(nullptr);
        SetStudioShell(nullptr);
        gVideoPadOpen = 0;
    }
    // A new setup without the deck's visualisation pad, which counts as
    // playing in every render.
    void Fresh(uint32_t b) {
        banks[b].NewSetup(b);
        banks[b].GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
    }
    // Slot n of bank b as a playing video pad of the file.
    SlotPlayerPart& Pad(int n, const std::string& path, int b = 0) {
        SetupSlot& s = *banks[b].GetSlot(n);
        s.kind = kSlotVideo;
        s.sampleTempo = 120;
        EXPECT_TRUE(OpenSlotAviFile(path.c_str(), &s.player, banks[b].GetData()));
        s.player.videoState = kVideoPlaying;
        return s.player;
    }

    testing::RecordingShell shell;
    platform::ManualClock clock{1000};
    CSetupBank banks[2];
};

// The frame step, one tick at a time, by the bank tempo over the video's,
// speedAdd, play backwards, the wrap bit and late ticks.
TEST_F(VideoSlotsTest, FramesStepWithTheTempoTheSpeedAndTheWrap) {
    struct Case {
        const char* what;
        double tempo;
        int32_t speedAdd;
        bool backwards, wrap;
        uint32_t ticks;
        int32_t from;
        std::vector<int32_t> expected;
    } cases[] = {
        {"rate 1", 120, 1, false, true, 1, 0, {1, 2, 3, 4}},
        {"speedAdd 2", 120, 2, false, true, 1, 0, {2, 4, 6, 8}},
        {"effect 9", 120, 1, true, true, 1, 5, {4, 3, 2, 1}},
        {"tempo 60 over 120", 60, 1, false, true, 1, 0, {0, 1, 1, 2}},
        {"a late tick", 120, 1, false, true, 2, 0, {2, 4, 6, 8}},
        {"wrap forward", 120, 1, false, true, 1, 23, {24, 0, 1, 2}},
        {"no wrap forward", 120, 1, false, false, 1, 23, {24, 24, 24, 24}},
        {"wrap backward", 120, 1, true, true, 1, 1, {0, 24, 23, 22}},
        {"no wrap backward", 120, 1, true, false, 1, 1, {0, 0, 0, 0}},
    };
    const std::string avi = Solid("red"); // 25 frames: 0..24
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh(0);
        SlotPlayerPart& p = Pad(2, avi);
        banks[0].GetData()->tempo = c.tempo;
        p.speedAdd = c.speedAdd;
        p.effectWords[0] = c.backwards ? 1u << 9 : 0;
        p.videoFlags = c.wrap ? uint32_t{kVideoWrap} : 0u;
        p.currentFrame = c.from;
        gFrameAdvance = c.ticks;
        EXPECT_EQ(p.playEnd, 24);
        std::vector<int32_t> seen;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            AdvanceSlotFrame(p.firstStream, &p, banks[0].GetData());
            seen.push_back(p.currentFrame);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

// Each bank and slot carries its own fraction of a frame: the same slot of
// two banks at tempo 60 each advance every second tick, and at different
// tempos each by its own rate.
TEST_F(VideoSlotsTest, TwoBanksKeepTheirOwnFractions) {
    struct Case {
        double tempo0, tempo1;
        int32_t after0, after1;
    } cases[] = {{60, 60, 2, 2}, {120, 60, 4, 2}, {90, 60, 3, 2}};
    const std::string avi = Solid("red");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo0);
        SlotPlayerPart* p[2];
        for (int b = 0; b < 2; ++b) {
            Fresh(uint32_t(b));
            p[b] = &Pad(3, avi, b);
        }
        banks[0].GetData()->tempo = c.tempo0;
        banks[1].GetData()->tempo = c.tempo1;
        for (int tick = 0; tick < 4; ++tick)
            for (int b = 0; b < 2; ++b)
                AdvanceSlotFrame(p[b]->firstStream, p[b], banks[b].GetData());
        EXPECT_EQ(p[0]->currentFrame, c.after0);
        EXPECT_EQ(p[1]->currentFrame, c.after1);
    }
}

// A full table keeps what fits and says so once; a release below the top
// keeps the count, and freeing the bank releases every stream.
TEST_F(VideoSlotsTest, TheStreamTableFillsReleasesAndFrees) {
    SetupData* d = banks[0].GetData();
    const std::string one = Solid("red"), two = TwoStreams();
    std::vector<SlotPlayerPart> parts(15);
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(OpenSlotAviFile(two.c_str(), &parts[size_t(i)], d));
    ASSERT_TRUE(OpenSlotAviFile(one.c_str(), &parts[14], d));
    EXPECT_EQ(d->videoStreamCount, 29u);
    EXPECT_TRUE(shell.boxes.empty());

    SetupSlot& s = *banks[0].GetSlot(5);
    s.kind = kSlotVideo;
    ASSERT_TRUE(OpenSlotAviFile(two.c_str(), &s.player, d));
    EXPECT_EQ(shell.boxes, std::vector<int>{IDS_AVI_TOO_MANY_STREAMS});
    EXPECT_EQ(s.player.firstStream, 29);
    EXPECT_EQ(s.player.streamEnd, 30);
    EXPECT_EQ(d->videoStreamCount, 30u);
    EXPECT_EQ(d->videoHighest, 0);

    // A lower slot's release: the top slot's range keeps the count.
    SetupSlot& low = *banks[0].GetSlot(1);
    low.player = parts[0];
    ReleaseSlotVideoStreams(&low.player, low.player.firstStream, low.player.streamEnd, d);
    EXPECT_EQ(low.player.firstStream, -1);
    EXPECT_EQ(d->videoStreamCount, 30u);
    EXPECT_EQ(CountHeldVideoStreams(d), 28);

    ReleaseSlotVideoStreams(&s.player, s.player.firstStream, s.player.streamEnd, d);
    EXPECT_EQ(d->videoStreamCount, 0u);

    s.player = SlotPlayerPart{};
    ASSERT_TRUE(OpenSlotAviFile(one.c_str(), &s.player, d));
    banks[0].FreeAllSlots();
    EXPECT_EQ(s.player.firstStream, -1);
    EXPECT_EQ(CountHeldVideoStreams(d), 27);
}

TEST_F(VideoSlotsTest, AFileWithoutPicturesOrUnreadableLeavesTheSlotEmpty) {
    SetupData* d = banks[0].GetData();
    const std::string sound = MakeAvi("sound.avi", "-f lavfi -i sine=d=0.2 -c:a pcm_s16le");
    const fs::path junk = Folder() / "junk.avi";
    std::ofstream(junk) << "RIFF not an avi";
    SlotPlayerPart p;
    EXPECT_FALSE(OpenSlotAviFile(sound.c_str(), &p, d));
    EXPECT_EQ(p.firstStream, -1);
    EXPECT_FALSE(OpenSlotAviFile(junk.c_str(), &p, d));
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0], IDS_AVI_LOAD_ERROR);
    EXPECT_EQ(shell.boxes[1], IDS_AVI_BAD_FORMAT);
    EXPECT_EQ(CheckAviFile((Folder() / "missing.avi").c_str()), -1);
    EXPECT_EQ(CheckAviFile(junk.c_str()), 0);
    EXPECT_EQ(CheckAviFile(sound.c_str()), 1);
}

// The rendered layers are ffmpeg's decode of the frames the steps name,
// compressed and uncompressed.
TEST_F(VideoSlotsTest, RenderedFramesAreTheDecodedFrames) {
    for (const char* codec : {"-c:v ffv1 -pix_fmt bgr0", "-c:v rawvideo -pix_fmt bgr24",
                              "-c:v rawvideo -pix_fmt rgb555le"}) {
        SCOPED_TRACE(codec);
        const std::string name =
            std::string("src") + std::to_string(std::hash<std::string>{}(codec));
        const std::string avi =
            MakeAvi(name + ".avi", std::string("-f lavfi -i testsrc=s=64x48:r=25:d=0.4 ") + codec);
        const std::vector<uint8_t> expected = FfmpegFrames(avi);
        const size_t frameBytes = 64 * 48 * 3;
        ASSERT_EQ(expected.size(), frameBytes * 10);
        Fresh(0);
        SlotPlayerPart& p = Pad(0, avi);
        p.currentFrame = -1; // the first step shows frame 0
        p.videoFlags = 0;
        Buffer a(64, 48), b(64, 48);
        for (int frame : {0, 1, 2, 3}) {
            ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 64, 48, a.data(), b.data(), 1));
            EXPECT_EQ(p.currentFrame, frame);
            EXPECT_TRUE(std::equal(expected.begin() + long(frameBytes) * frame,
                                   expected.begin() + long(frameBytes) * (frame + 1), a.At(0, 0)))
                << frame;
        }
        // A jump backwards decodes from the key frame before it.
        p.jumpRequest = 1;
        p.jumpFrame = 1;
        p.videoState = 0;
        p.videoFlags = kVideoShowStopped;
        ASSERT_TRUE(RenderSlotFrame(&p, 1, 1, a.data(), b.data(), 64, 48, banks[0].GetData()));
        EXPECT_TRUE(std::equal(expected.begin() + long(frameBytes),
                               expected.begin() + long(frameBytes) * 2, a.At(0, 0)));
    }
}

// One playing slot ends in A; with two, the first paints B and the second is
// drawn into A and mixed into B (the standard mix saturates); the stamp
// takes the centred half and leaves the rest.
TEST_F(VideoSlotsTest, LayersGoToTheirBuffersAndMix) {
    SlotPlayerPart& red = Pad(0, Solid("red"));
    red.effectWords[0] = 1u << kEffectStandardMix;
    Buffer a(32, 24), b(32, 24);
    ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 32, 24, a.data(), b.data(), 1));
    EXPECT_EQ(a.At(5, 5)[2], 255);
    EXPECT_EQ(b.At(5, 5)[2], 0);

    SlotPlayerPart& blue = Pad(4, Solid("blue"));
    blue.effectWords[0] = 1u << kEffectStandardMix;
    Buffer a2(32, 24, 9), b2(32, 24, 9);
    ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 32, 24, a2.data(), b2.data(), 1));
    EXPECT_EQ(std::vector<uint8_t>(b2.At(5, 5), b2.At(5, 5) + 3),
              (std::vector<uint8_t>{255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(a2.At(5, 5), a2.At(5, 5) + 3),
              (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(RenderExportFrame(&banks[0], 32, 24, a2.data(), b2.data()), b2.data());

    blue.videoState = 0;
    red.effectWords[0] = 1u << kEffectStamp;
    Buffer a3(32, 24, 7), b3(32, 24, 7);
    ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 32, 24, a3.data(), b3.data(), 1));
    EXPECT_EQ(a3.At(1, 1)[2], 7);     // outside the stamp
    EXPECT_EQ(a3.At(16, 12)[2], 255); // inside (8, 6, 16, 12)
    EXPECT_EQ(a3.At(8, 6)[2], 255);
    EXPECT_EQ(a3.At(7, 6)[2], 7);
    EXPECT_EQ(RenderExportFrame(&banks[0], 32, 24, a3.data(), b3.data()), a3.data());

    red.videoState = 0;
    EXPECT_FALSE(RenderActiveVideoSlots(nullptr, 32, 24, a3.data(), b3.data(), 1));
    // Other modes only tell whether the given part is to be drawn.
    SlotPlayerPart shown;
    EXPECT_FALSE(RenderActiveVideoSlots(&shown, 32, 24, a3.data(), b3.data(), 0));
    shown.videoFlags = kVideoShowStopped;
    EXPECT_TRUE(RenderActiveVideoSlots(&shown, 32, 24, a3.data(), b3.data(), 0));
}

// The frame one past the stream's end draws nothing; an empty table entry
// is noticed once, however many ticks meet it; a visualisation slot without
// its component draws nothing.
TEST_F(VideoSlotsTest, WhatCannotBeDrawnIsSkipped) {
    SlotPlayerPart& p = Pad(0, Solid("red"));
    SetupData* d = banks[0].GetData();
    Buffer a(32, 24, 3), b(32, 24, 3);
    p.videoState = 0;
    p.jumpRequest = 1;
    p.jumpFrame = 25;
    EXPECT_FALSE(RenderSlotFrame(&p, 1, 1, a.data(), b.data(), 32, 24, d));
    EXPECT_EQ(a.At(0, 0)[0], 3);
    p.currentFrame = 24;
    EXPECT_TRUE(RenderSlotFrame(&p, 1, 1, a.data(), b.data(), 32, 24, d));

    SlotPlayerPart hole = p;
    hole.firstStream = 5;
    hole.streamEnd = 6;
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE(RenderSlotFrame(&hole, 1, 1, a.data(), b.data(), 32, 24, d));
    const auto notices = shell.Posts(WM_VIDEO_NOTICE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].lparam, IDS_AVI_NO_STREAM);
    EXPECT_TRUE(shell.boxes.empty());

    SlotPlayerPart vis;
    vis.videoFlags = kVideoVisualisation;
    EXPECT_FALSE(RenderSlotFrame(&vis, 1, 1, a.data(), b.data(), 32, 24, d));
}

// A strobe gate holds the picture on the ticks between its openings while
// the position goes on; freeze frame holds it always.
TEST_F(VideoSlotsTest, AStrobeGateHoldsThePictureBetweenItsOpenings) {
    const std::string avi =
        MakeAvi("count.avi", "-f lavfi -i color=c=black:s=32x24:r=25:d=1 -vf "
                             "format=gbrp,geq=r=N*9:g=0:b=0 -c:v ffv1 -pix_fmt bgr0");
    SlotPlayerPart& p = Pad(0, avi);
    CStrobeEffect eighth(1, CEffectSet{42}, "", "", CEffectSet{});
    gStrobeEffects[3] = &eighth;
    p.effectWords[1] = 1u << (42 - 32); // every 62 ms at tempo 120
    p.videoFlags = 0;
    Buffer a(32, 24), b(32, 24);
    std::vector<uint32_t> holds;
    std::vector<int32_t> frames;
    std::vector<uint8_t> shown, before;
    for (int tick = 0; tick < 5; ++tick) {
        before.assign(a.bytes.begin(), a.bytes.end());
        ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 32, 24, a.data(), b.data(), 1));
        holds.push_back(p.holdFrame);
        frames.push_back(p.currentFrame);
        if (p.holdFrame)
            EXPECT_EQ(a.bytes, before) << tick;
        else
            EXPECT_NE(a.bytes, before) << tick;
        clock.advance(40);
    }
    EXPECT_EQ(holds, (std::vector<uint32_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5}));

    p.effectWords[1] = 1u << (58 - 32);
    ASSERT_TRUE(RenderActiveVideoSlots(nullptr, 32, 24, a.data(), b.data(), 1));
    EXPECT_EQ(p.holdFrame, 1u);
    gStrobeEffects[3] = nullptr;
}

class RecordingOwner : public StreamInfoOwner {
public:
    void SetInfoText(const std::string& t) override { text = t; }
    void SendOwner(uint32_t msg, uintptr_t w, intptr_t l) override { sent.push_back({msg, w, l}); }
    std::string text;
    std::vector<platform::Message> sent;
};

// While the pad dialog is open a render fills the stream record; its text
// goes to the dialog with the stream's range once after the open and the
// position every time.
TEST_F(VideoSlotsTest, TheStreamInformationReachesThePadDialog) {
    SlotPlayerPart& p = Pad(0, Solid("red"));
    p.videoState = 0;
    p.videoFlags = kVideoShowStopped;
    p.currentFrame = 3;
    gVideoPadOpen = 1;
    Buffer a(32, 24), b(32, 24);
    ASSERT_TRUE(RenderSlotFrame(&p, 1, 1, a.data(), b.data(), 32, 24, banks[0].GetData()));
    RecordingOwner owner;
    ShowStreamInfo(&owner, banks[0].GetData());
    // The program's texts are Windows-1252.
    EXPECT_EQ(owner.text, "N\xB0 de flux: 0 [vids/FFV1] D\xE9"
                          "but: 0 Longueur: 25 (1.000 s)\n\r"
                          "Position: 3\t Dur\xE9"
                          "e: 0.120 s\t Taille: " +
                              std::to_string(GetStreamInfoRecord().sampleBytes) +
                              " Octets\n\rFormat de flux:\t 32x24x24 (FFV1)");
    EXPECT_GT(GetStreamInfoRecord().sampleBytes, 0u);
    ASSERT_EQ(owner.sent.size(), 2u);
    EXPECT_EQ(owner.sent[0].msg, WM_VIDEO_STREAM_RANGE);
    EXPECT_EQ(owner.sent[0].lparam, 24);
    EXPECT_EQ(owner.sent[1].msg, WM_VIDEO_PAD_POSITION);
    EXPECT_EQ(owner.sent[1].lparam, 3);
    ShowStreamInfo(&owner, banks[0].GetData());
    EXPECT_EQ(owner.sent.size(), 3u);
    ShowStreamInfo(nullptr, banks[0].GetData());
}

// A slot made an AVI pad takes the video number's keys and mode; a file
// not found or refused leaves the slot as it was.
TEST_F(VideoSlotsTest, ASlotBecomesAnAviPadByItsVideoNumber) {
    struct Case {
        int number;
        bool setMode;
        uint32_t low, high, mode, mixWord, flags;
    } cases[] = {{1, false, 36, 47, 1, 0x4000000, 2},
                 {2, true, 84, 95, 2, 0x10000000, 2 | 0x20},
                 {7, false, 36, 47, 0, 0x4000000, 2}};
    const std::string avi = Solid("red");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Fresh(0);
        SetupSlot& s = *banks[0].GetSlot(4);
        s.player.videoFlags = 0x1 | 0x8 | 0x2;
        ASSERT_TRUE(banks[0].LoadSlotVideo(4, avi.c_str(), c.number, c.setMode, 0));
        EXPECT_EQ(s.kind, kSlotVideo);
        EXPECT_EQ(s.keyLow, c.low);
        EXPECT_EQ(s.keyHigh, c.high);
        EXPECT_EQ(s.rootNote, c.high);
        EXPECT_EQ(s.triggerMode, kTriggerOneShot);
        EXPECT_EQ(s.player.videoMode, c.mode);
        EXPECT_EQ(s.player.effectWords[0], c.mixWord);
        EXPECT_EQ(s.player.videoFlags, c.setMode ? c.flags : 0x1u | 0x8u | 0x2u);
        EXPECT_EQ(s.player.firstStream, 0);
        EXPECT_TRUE(s.player.videoState & kVideoReloadRange);
        EXPECT_EQ(std::string(s.filePath), avi);
    }
    SetupSlot& s = *banks[0].GetSlot(5);
    const uint32_t kind = s.kind;
    EXPECT_FALSE(banks[0].LoadSlotVideo(5, (Folder() / "nowhere.avi").c_str(), 1, true, 0));
    EXPECT_EQ(s.kind, kind);
    EXPECT_EQ(s.player.firstStream, -1);
}

TEST(AviErrorsTest, EachCodeHasItsMessage) {
    const std::pair<uint32_t, int> table[] = {
        {0x80040154, IDS_AVI_NO_HANDLER},
        {platform::kAviErrBadFormat, IDS_AVI_BAD_FORMAT},
        {platform::kAviErrMemory, IDS_AVI_MEMORY},
        {platform::kAviErrBadSize, IDS_AVI_BUFFER_SMALL},
        {platform::kAviErrFileRead, IDS_AVI_FILE_READ},
        {platform::kAviErrFileWrite, IDS_AVI_BUFFER_SMALL},
        {platform::kAviErrFileOpen, IDS_AVI_FILE_OPEN},
        {platform::kAviErrUserAbort, IDS_AVI_BUFFER_SMALL},
        {platform::kAviErrUnsupported, IDS_AVI_UNKNOWN_ERROR},
        {platform::kAviErrBadFlags, IDS_AVI_UNKNOWN_ERROR},
    };
    for (const auto& [code, id] : table)
        EXPECT_EQ(AviErrorString(code), id) << std::hex << code;
}

} // namespace
} // namespace studio
