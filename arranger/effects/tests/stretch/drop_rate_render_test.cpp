// A sound of another sample rate dropped on an arrangement plays at its own
// pitch and for its own length: the drop resamples it to the arrangement's
// rate.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/effects/stretch/sample_matching.h"
#include "arranger/model/edit/media_drag.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/view/view_entry_points.h"

namespace {

constexpr double kTone = 440.0;
constexpr int32_t kLeft = 100;

class DropRateRenderTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        ResampleSourceToRate = ResampleToRate;
    }
    void TearDown() override {
        ResampleSourceToRate = nullptr;
        gAppState->as_ActivePhysicalProject = nullptr;
        PlaybackTest::TearDown();
    }

    // One second of the tone sampled at rate.
    ProjektInfo* ToneAt(int32_t rate) {
        ProjektInfo* s =
            Source(("tone" + std::to_string(rate)).c_str(), rate, 1, [rate](int32_t f, int32_t) {
                return static_cast<int16_t>(
                    std::lround(12000 * std::sin(2 * M_PI * kTone * f / rate)));
            });
        s->pi_Rate = rate;
        for (SampleInfo* t : Tracks(s))
            t->si_Rate = rate;
        return s;
    }

    // The view of each track: 800 pixels from x = 100, 1,000 samples each,
    // rows of 50 pixels from y = 40.
    static void LayOut(ProjektInfo* song) {
        int32_t i = 0;
        for (SampleInfo* t : Tracks(song)) {
            ViewRect& v = t->si_Views[0];
            v = ViewRect{};
            v.vr_Left = kLeft;
            v.vr_Width = 800;
            v.vr_Top = 40 + 60 * i++;
            v.vr_Height = 50;
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
            v.vr_End = 800 * 1000;
        }
    }
};

// The frequency of the sound in the left channel from its rising zero
// crossings, and the frames from its first to its last loud value.
struct Measure {
    double hz = 0;
    int32_t frames = 0;
};

Measure Measured(const std::vector<int16_t>& stereo) {
    const size_t n = stereo.size() / 2;
    size_t first = n;
    size_t last = 0;
    for (size_t f = 0; f < n; ++f) {
        if (std::abs(stereo[2 * f]) > 2000) {
            first = std::min(first, f);
            last = f;
        }
    }
    Measure m;
    if (first >= last)
        return m;
    m.frames = static_cast<int32_t>(last - first + 1);
    size_t a = 0;
    size_t b = 0;
    int crossings = 0;
    for (size_t f = first + 1; f <= last; ++f) {
        if (stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0) {
            if (crossings == 0)
                a = f;
            b = f;
            ++crossings;
        }
    }
    if (crossings > 1)
        m.hz = (crossings - 1) * 44100.0 / static_cast<double>(b - a);
    return m;
}

} // namespace

TEST_F(DropRateRenderTest, ASoundOfAnotherRatePlaysAtItsOwnPitchAndLength) {
    for (const int32_t rate : {22050, 48000}) {
        SCOPED_TRACE(rate);
        ProjektInfo* song = Arrangement(4, 1, 2 * 44100);
        LayOut(song);
        ProjektInfo* tone = ToneAt(rate);
        CurrentFileFormat.length = tone->pi_Size;
        CurrentFileFormat.rate = rate;
        CurrentFileFormat.channels = 1;
        gAppState->as_ActivePhysicalProject = tone;
        DragMediaOverView(song, kLeft + 10, 60);
        DropMediaOnView(song, kLeft + 10, 60);
        ASSERT_EQ(CountArrangementObjects(song), 1);
        ProjektInfo* placed = gAppState->as_ActivePhysicalProject;
        if (placed != tone)
            projects.insert(projects.begin(), placed);
        EXPECT_EQ(placed->pi_Rate, 44100);
        song->pi_Size = 3 * 44100;
        PlayWholeOnce(song);
        const Measure m = Measured(RenderToFile(song, song->pi_Size));
        EXPECT_NEAR(m.hz, kTone, kTone * 0.01);
        EXPECT_NEAR(m.frames, 44100, 441);
    }
}
