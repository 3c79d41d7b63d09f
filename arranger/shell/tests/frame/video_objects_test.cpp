/*
 * Draws a video object's thumbnail strip into an image in memory and checks its pixels, with no
 * window involved. A red clip made by ffmpeg is opened as a video project, drawn with the invert
 * effect and sampled across the strip, after which a missing frame is drawn over one corner.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/shell/view/video_objects.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/video_effects.h"
#include "platform/ui/drawing/canvas.h"

namespace fs = std::filesystem;

namespace {

// The process id in the directory name keeps test programs running at the same time out of each
// other's clips. Application state is set up before a project is made and freed after it is
// deleted.
class VideoObjectDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("video_objects_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ASSERT_EQ(InitDefaults(), 1);
    }
    void TearDown() override {
        FreeAppState();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    RecordingServices services_;
};

// A strip of one colour's frames: each thumbnail drawn with the object's
// effects, and dark grey where a video has no frame.
TEST_F(VideoObjectDrawing, StripShowsTreatedThumbnails) {
    const fs::path clip = dir_ / "red.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel fatal -y -f lavfi -i "
                           "color=c=0xFF0000:size=160x120:rate=25:duration=2 -c:v rawvideo "
                           "-pix_fmt bgr24 '" +
                           clip.string() + "'")
                              .c_str()),
              0);
    ProjektInfo* p = CreateVideoProject(clip.c_str(), nullptr);
    ASSERT_NE(p, nullptr);
    platform::Image image = platform::MakeImage(300, 50);
    platform::Canvas dc(&image);
    // A background unlike both the red clip and its inverted cyan, so a gap between thumbnails
    // fails the check.
    dc.fillRect({0, 0, 300, 50}, platform::Rgb(1, 2, 3));
    ViewRect view;
    view.vr_Left = 0;
    view.vr_Width = 300;
    view.vr_Start = 0;
    // The view spans the whole clip, so its two seconds are spread over the 300 columns.
    view.vr_End = p->pi_Size;
    PlayListEntry e{};
    e.ple_Volume = 65535;
    e.ple_Stretch = 1.0f;
    e.ple_VideoEffects = video_mask::kInvert;
    RenderVideoFrame(dc, p, view, -1, 0, 0, 300, 50, &e);
    // The strip covers the whole width, one thumbnail after the other.
    for (int x : {2, 66, 67, 150, 299}) {
        const platform::ColorRef c = dc.getPixel(x, 25);
        EXPECT_LE(platform::RedOf(c), 2) << x;
        EXPECT_GE(platform::GreenOf(c), 250) << x;
        EXPECT_GE(platform::BlueOf(c), 250) << x;
    }
    DrawAviFrame(dc, 0, 0, 10, 10, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(dc.getPixel(5, 5), platform::Rgb(64, 64, 64));
    DeleteProjekt(p);
}

} // namespace
