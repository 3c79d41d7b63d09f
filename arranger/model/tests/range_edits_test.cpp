#include "arranger/model/edit/range_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_pages.h"
#include "model_fixture.h"
#include "resources/arranger/resource.h"

namespace {

// The faults of the range edits that were mended: each row marks a span of
// a RAM project of 1000 frames (without named ranges), runs the edit and
// checks the length, the result and the message it showed.
struct Mend {
    const char* name;
    int32_t start;
    int32_t end;
    int32_t clipFrames; // a "Clip" project of that length, 0 for none
    std::function<int(ProjektInfo*)> edit;
    int result;
    int32_t size;                  // pi_Size and the track's length afterwards
    uint32_t messageId;            // the last message, 0 for none
    const char* message = nullptr; // a plain message in front of it
};

void PrintTo(const Mend& m, std::ostream* os) {
    *os << m.name;
}

const Mend kMends[] = {
    {"DeleteWithoutRangesSetsTheLength", 100, 300, 0,
     [](ProjektInfo* p) { return DeleteMarkedRange(p, 1883); }, 1, 800, 0},
    {"ExtractAtTheStartCutsTheRest", 0, 400, 0, ExtractMarkedRange, 0, 400, 0},
    {"InsertingZeroTimesIsRefused", 100, 100, 100,
     [](ProjektInfo* p) { return InsertClipboard(p, 0); }, 0, 1000, 0, "Number <1"},
    {"InsertingThreeTimesChecksTheWholeGrowth", 100, 100, 400000000,
     [](ProjektInfo* p) { return InsertClipboard(p, 3); }, 0, 1000, IDS_PROJECT_TOO_LONG,
     "Number >1"},
    {"CutWithoutAClipboardReturns0", 100, 300, 0, CutMarkedRange, 0, 1000, 1848},
};

class RangeEditMends : public ModelTest, public ::testing::WithParamInterface<Mend> {};

TEST_P(RangeEditMends, Hold) {
    const Mend& m = GetParam();
    NewProjektParams r = Physical("Take", MEM_RAM, 1000);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    SampleInfo* track = FirstTrack(p);
    VPointer* w = CreateShortPointer(track, 0, VP_WRITE, __FILE__, __LINE__);
    for (int16_t v = 0; v < 1000; ++v) {
        SetCurrentShort(w, v);
        StepOn(w);
    }
    FreeVPointer(w, __FILE__, __LINE__);
    ProjektInfo* clip = nullptr;
    if (m.clipFrames > 0) {
        NewProjektParams c = Physical("Clip", MEM_RAM, 10);
        clip = CreateProjekt(&c);
        ASSERT_NE(clip, nullptr);
        // Only the length counts for the checks before any data moves.
        clip->pi_Size = m.clipFrames;
    }
    p->pi_MarkedRange.mr_Start = m.start;
    p->pi_MarkedRange.mr_End = m.end;
    ASSERT_EQ(p->pi_RangeCount, 0);

    EXPECT_EQ(m.edit(p), m.result);
    EXPECT_EQ(p->pi_Size, m.size);
    EXPECT_EQ(track->si_Length, m.size);
    std::vector<std::string> want;
    if (m.message != nullptr)
        want.push_back(m.message);
    if (m.messageId != 0) {
        want.push_back(LoadResString(m.messageId));
        EXPECT_FALSE(want.back().empty()) << "message " << m.messageId << " has a text";
    }
    EXPECT_EQ(services.Texts("MessageBox"), want);
    // What stays is the material that was in front of and behind the span.
    VPointer* rd = CreateShortPointer(track, 0, VP_READ, __FILE__, __LINE__);
    const int32_t cut = m.result == 1 ? m.end - m.start : 0;
    for (int32_t i = 0; i < track->si_Length; ++i) {
        const int32_t want = i < m.start || cut == 0 ? i : i + cut;
        if (CurrentShort(rd) != want) {
            ADD_FAILURE() << "value " << i << " is " << CurrentShort(rd) << ", not " << want;
            break;
        }
        StepOn(rd);
    }
    FreeVPointer(rd, __FILE__, __LINE__);
    if (clip != nullptr) {
        clip->pi_Size = 10;
        DeleteProjekt(clip);
    }
    DeleteProjekt(p);
}

INSTANTIATE_TEST_SUITE_P(Table, RangeEditMends, ::testing::ValuesIn(kMends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
