// Range edits prove themselves by playing: an arrangement whose object plays
// the last second of a project of three tones renders the same after every
// edit of that project, and after an edit of the arrangement itself the
// same sound moved by the span.

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/testing/sox_tools.h"
#include "platform/ui/core/documents/document_template.h"

namespace {

// Each case edits either a project of three tones or the arrangement whose one object plays its
// last tone, and checks by ear rather than by structure. The test renders the arrangement, runs
// the case's steps in order, renders again and compares the two from their first non-zero value
// on. Lengths in memory and on disk, the pitch heard and the undo state are checked beside it. The
// fixture supplies a document template, undo and the tones in RAM or in a file, so every case runs
// both ways.
constexpr int32_t kSecond = 44100;
constexpr int32_t kObjectStart = 11025;

// Each frequency makes whole cycles in a second, so every tone starts at phase zero. The object's
// first frame is therefore 0, and the first sound lies one frame behind its start in both renders.
int16_t Tones(int32_t f, int32_t) {
    const double hz = f < kSecond ? 440.0 : f < 2 * kSecond ? 660.0 : 880.0;
    return static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * f / kSecond));
}

// The range is written to the project's mark just before run is called, since the edits take their
// span from there; start equal to end gives a bare position.
struct Step {
    int32_t start;
    int32_t end;
    bool onArrangement;
    std::function<void(ProjektInfo*)> run;
};

struct EditCase {
    const char* name;
    std::vector<Step> steps;
    int32_t shift;       // frames the object moves in the arrangement
    int32_t trackValues; // of the tones' track after the edit
};

// The test framework finds this by argument lookup, so it has to stay in the namespace of
// EditCase.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

void Delete(ProjektInfo* p) {
    DeleteMarkedRange(p, 1883);
}
void Silence(ProjektInfo* p) {
    InsertSilence(p);
}
void Extract(ProjektInfo* p) {
    ExtractMarkedRange(p);
}
void RemoveUnused(ProjektInfo* p) {
    RemoveUnusedMaterial(p);
}
void Cut(ProjektInfo* p) {
    CutMarkedRange(p);
}
void InsertOnce(ProjektInfo* p) {
    InsertClipboard(p, 1);
}

// Edits of the tones must leave the object in place, so their shift is 0; edits of the arrangement
// must leave the tones at 132300 values. Deleting frames 0 to 5000 ahead of the object at 11025
// moves it to 6025, a shift of -5000. The last case cuts from 33075 to 44100, inside the object,
// and pastes at 33075, so the sound must join up again.
const EditCase kEdits[] = {
    {"DeleteBeforeTheTone", {{0, 22050, false, Delete}}, 0, 3 * kSecond - 22050},
    {"InsertSilenceBeforeTheTone", {{22050, 44100, false, Silence}}, 0, 3 * kSecond + 22050},
    {"ExtractTheLastTwoTones", {{kSecond, 3 * kSecond, false, Extract}}, 0, 2 * kSecond},
    {"RemoveUnusedMaterial", {{0, 0, false, RemoveUnused}}, 0, kSecond + 2},
    {"CutTheFirstToneAndInsertItBehindTheSecond",
     {{0, kSecond, false, Cut}, {kSecond, kSecond, false, InsertOnce}},
     0,
     3 * kSecond},
    {"DeleteInTheArrangement", {{0, 5000, true, Delete}}, -5000, 3 * kSecond},
    {"InsertSilenceInTheArrangement", {{2000, 7000, true, Silence}}, 5000, 3 * kSecond},
    {"CutInTheArrangementAndPasteItBack",
     {{kObjectStart + 22050, kObjectStart + 33075, true, Cut},
      {kObjectStart + 22050, kObjectStart + 22050, true, InsertOnce}},
     0,
     3 * kSecond},
};

std::vector<int16_t> TrackValues(SampleInfo* track) {
    std::vector<int16_t> out(static_cast<size_t>(track->si_Length));
    VPointer* w = CreateShortPointer(track, 0, VP_READ, __FILE__, __LINE__);
    for (int16_t& v : out) {
        v = CurrentShort(w);
        StepOn(w);
    }
    FreeVPointer(w, __FILE__, __LINE__);
    return out;
}

// Returns the size of the vector when all values are zero.
size_t FirstSound(const std::vector<int16_t>& v) {
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) -
                               v.begin());
}

class RangeEditRender : public PlaybackTest,
                        public ::testing::WithParamInterface<std::tuple<EditCase, bool>> {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        UndoSwitches = UNDO_RAM_SAMPLES | UNDO_DISK_SAMPLES;
        SetDocumentTemplate(&docTemplate);
    }

    // Playback ends and its units close before the documents go, and the template is unset only
    // once it has closed them.
    void TearDown() override {
        StopPlayback();
        CloseAllPlayUnits();
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        PlaybackTest::TearDown();
    }

    ProjektInfo* MakeTones(bool disk) {
        if (!disk)
            return Source("Tones", 3 * kSecond, 1, Tones);
        ProjektInfo* p = Physical("Tones", 3 * kSecond, MEM_DISK | SI_WAVE);
        std::vector<int16_t> values(3 * kSecond);
        for (int32_t f = 0; f < 3 * kSecond; ++f)
            values[static_cast<size_t>(f)] = Tones(f, 0);
        // The length is in bytes: three seconds of 16-bit values are 6 * kSecond.
        EXPECT_EQ(WritePosition(FirstTrack(p), values.data(), 6 * kSecond, 0), 1);
        return p;
    }

    // The size is read at each call, so an arrangement shortened or lengthened by an edit is
    // rendered at its new length.
    std::vector<int16_t> Render(ProjektInfo* song) {
        PlayWholeOnce(song);
        return RenderToFile(song, song->pi_Size);
    }

    // Declared before the template, which holds its address, and so destroyed after it.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
};

TEST_P(RangeEditRender, TheObjectSoundsTheSameAfterTheEdit) {
    const auto& [c, disk] = GetParam();
    ProjektInfo* tones = MakeTones(disk);
    ProjektInfo* song = Arrangement(0, 1, kObjectStart + kSecond + 11025);
    Place(song, 0, tones, kObjectStart, 2 * kSecond, kSecond);
    const std::vector<int16_t> before = Render(song);
    // Row 0 of the mixer table plays into a mono file.
    ASSERT_GT(before.size(), static_cast<size_t>(kObjectStart + kSecond));

    std::vector<int16_t> lastData;
    for (const Step& s : c.steps) {
        ProjektInfo* p = s.onArrangement ? song : tones;
        // Taken before each step, this ends up as the data ahead of the last one, which is what a
        // single undo must bring back. After cut and insert that is the 88200 values left by the
        // cut.
        lastData = TrackValues(FirstTrack(tones));
        p->pi_MarkedRange.mr_Start = s.start;
        p->pi_MarkedRange.mr_End = s.end;
        s.run(p);
    }
    // Fetched again, so that nothing rests on a track pointer from before the edits.
    SampleInfo* track = FirstTrack(tones);
    EXPECT_EQ(track->si_Length, c.trackValues);
    if (disk) {
        EXPECT_EQ(SoxiSamples(track->si_Extension->sx_FileName), c.trackValues);
    }

    const std::vector<int16_t> after = Render(song);
    const size_t b0 = FirstSound(before);
    const size_t a0 = FirstSound(after);
    // Signed, because an object that moves forward has a0 below b0 and the unsigned difference
    // would wrap.
    EXPECT_EQ(static_cast<int64_t>(a0) - static_cast<int64_t>(b0), int64_t{c.shift});
    ASSERT_GE(after.size(), a0 + kSecond);
    int mismatches = 0;
    // Every mismatch is counted, but only the first three are printed.
    for (size_t k = 0; k < static_cast<size_t>(kSecond); ++k)
        if (after[a0 + k] != before[b0 + k] && ++mismatches <= 3)
            ADD_FAILURE() << "value " << k << ": " << after[a0 + k] << " played, " << before[b0 + k]
                          << " before";
    EXPECT_EQ(mismatches, 0);
    const std::string out = (folder / "out.wav").string();
    // Equal renders could both hold the wrong tone, so the pitch of the second render is measured
    // too: 880 Hz belongs to the last tone alone.
    const double hz =
        LabelledNumber(CommandOutput("sox '" + out + "' -n trim " + std::to_string(a0) + "s " +
                                     std::to_string(kSecond) + "s stat"),
                       "Rough   frequency");
    EXPECT_NEAR(hz, 880.0, 15.0);

    if (!c.steps.back().onArrangement) {
        ASSERT_EQ(SwapUndoProjekt(tones), 1);
        // Looked up by name, so the check does not depend on the old pointer after the swap.
        ProjektInfo* restored = FindProjektByName("Tones", 1);
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(TrackValues(FirstTrack(restored)) == lastData)
            << "undo gives back the data before the last edit";
    }
}

// Eight edits with two kinds of storage give sixteen tests, with names such as
// DeleteInTheArrangementRam.
INSTANTIATE_TEST_SUITE_P(Edits, RangeEditRender,
                         ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Hd" : "Ram");
                         });

} // namespace
