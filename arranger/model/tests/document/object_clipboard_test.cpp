/*
 * Drives cut, copy, paste, delete, undo and redo through the same command routing the menu uses,
 * and calls the clipboard functions directly to see how they behave when memory runs out. The
 * arrangement is reduced to a sorted list of plain values, which is compared with lists computed
 * while the objects were placed. In the first test the steps build on each other, so their order
 * matters. The second repeats each operation with a growing allowance of allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"
#include "platform/ui/core/documents/document_template.h"
#include "platform/ui/core/geometry/command.h"

namespace {

struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    // The document has the project on loan: the pointer is taken back before the base destructor
    // runs, so the project stays with the fixture.
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

// An object as the user sees it: where it lies, what it plays, how it is
// marked (the picture requests are left out).
struct Obj {
    int track;
    int32_t start;
    int32_t length;
    const ProjektInfo* source;
    uint32_t flags;
    bool operator<(const Obj& o) const {
        return std::tie(track, start, length, source, flags) <
               std::tie(o.track, o.start, o.length, o.source, o.flags);
    }
    bool operator==(const Obj& o) const { return !(*this < o) && !(o < *this); }
};

// The flags that take part in comparisons. Others, such as the redraw bits, may change with any
// command and would make equal arrangements look different.
constexpr uint32_t kShownFlags = PLE_SELECTED | PLE_LOOPED | PLE_CROSSFADE;

std::string Show(const std::vector<Obj>& list) {
    std::ostringstream out;
    for (const Obj& o : list) {
        out << "[t" << o.track << " " << o.start << "+" << o.length << " " << o.source << " f"
            << std::hex << o.flags << std::dec << "] ";
    }
    return out.str();
}

// Cut, copy, paste and delete of the edit menu (Ctrl+X, C, V, Ctrl+Del) on
// an arrangement with selected objects, and undo and redo after them.
class ObjectClipboardTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        SetDocumentTemplate(&docTemplate);
        OptionFlags |= OPT_COMMAND_UPDATES;
        NewProjektParams o = Physical("Other", MEM_RAM, 30000);
        other = CreateProjekt(&o);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        // An edit's clean-up of unused sample projects may have closed it.
        for (ProjektInfo* p : PhysicalProjects()) {
            if (p == other) {
                DeleteProjekt(other);
                // The project list has just changed, so the loop must not go on over it.
                break;
            }
        }
        SongAndTakeTest::TearDown();
    }

    // Asks for the command's state first, as a menu does, and does not run a disabled one. False
    // therefore means either disabled or not handled.
    bool Run(int id) {
        BorrowedDoc doc(song);
        platform::CmdUI ui(id);
        platform::RouteUpdateCommandUI({&doc}, ui);
        if (!ui.enabled())
            return false;
        return platform::RouteCommand({&doc}, id);
    }

    std::vector<Obj> Now() const {
        std::vector<Obj> list;
        int i = 0;
        for (SampleInfo* t : Tracks(song)) {
            for (PlayListEntry* e : Entries(t))
                list.push_back({i, e->ple_Start, e->ple_End - e->ple_Start, e->ple_Projekt,
                                e->ple_Flags & kShownFlags});
            ++i;
        }
        std::sort(list.begin(), list.end());
        return list;
    }

    // Declared before the template, which keeps its address: members are destroyed in reverse
    // order, so the factory outlives the template.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    ProjektInfo* other = nullptr;
};

TEST_F(ObjectClipboardTest, EditMenuTakesTheSelectedObjectsOnlyAndEachStepUndoes) {
    struct Placed {
        int track;
        int32_t start;
        int32_t end;
        bool fromOther;
        uint32_t flags;
    };
    struct Case {
        const char* what;
        std::vector<Placed> objects;
        std::set<int> selected; // indices into objects
    };
    const std::vector<Placed> oneTrack = {
        {0, 1000, 5000, false, 0}, {0, 6000, 9000, true, PLE_LOOPED}, {0, 10000, 12000, false, 0}};
    const std::vector<Placed> severalTracks = {
        {0, 1000, 5000, false, 0}, {1, 2000, 7000, true, PLE_LOOPED}, {2, 3000, 4000, false, 0}};
    const Case cases[] = {
        {"one of one track", oneTrack, {1}},
        {"two of one track", oneTrack, {0, 2}},
        {"all of one track", oneTrack, {0, 1, 2}},
        {"one of several tracks", severalTracks, {1}},
        {"two of several tracks", severalTracks, {0, 2}},
        {"all of several tracks", severalTracks, {0, 1, 2}},
    };
    constexpr int32_t kPasteAt = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (SampleInfo* t : Tracks(song)) {
            while (PlayListEntry* e = Entries(t).front())
                DeletePlayListEntry(t, e);
        }
        // Without this the undo steps of the case before would still be there for the commands
        // below.
        DeleteAllUndoProjekts(song);
        std::vector<Obj> all, kept, taken;
        int32_t lo = INT32_MAX;
        for (size_t i = 0; i < c.objects.size(); ++i) {
            const Placed& p = c.objects[i];
            const bool sel = c.selected.count(static_cast<int>(i)) != 0;
            const uint32_t flags = p.flags | (sel ? PLE_SELECTED : 0u);
            ProjektInfo* source = p.fromOther ? other : take;
            PlaceObject(TrackAt(song, p.track), source, p.start, p.end, flags);
            const Obj o{p.track, p.start, p.end - p.start, source, flags & kShownFlags};
            all.push_back(o);
            (sel ? taken : kept).push_back(o);
            if (sel)
                lo = std::min(lo, p.start);
        }
        std::sort(all.begin(), all.end());
        std::sort(kept.begin(), kept.end());
        UpdateArrangementLength(song, 0);
        CreateUndoProjekt(song);
        // After a drop the whole arrangement is marked.
        song->pi_MarkedRange = {0, song->pi_Size};
        ASSERT_EQ(Show(Now()), Show(all));

        // Paste keeps tracks, lengths and gaps and moves the earliest selected start to the
        // marker. With the first and third object of one track, lo is 1000 and the shift 19000, so
        // 1000 goes to 20000 and 10000 to 29000. The originals stay selected.
        std::vector<Obj> pasted = all;
        for (Obj o : taken) {
            o.start += kPasteAt - lo;
            pasted.push_back(o);
        }
        std::sort(pasted.begin(), pasted.end());

        struct Step {
            const char* name;
            int id;
            const std::vector<Obj>* expected;
            bool moveMarker = false;
        };
        // Each step starts from what the one before left. The second undo of the cut brings the
        // selected objects back for the copy, and the undo of the paste does the same for the
        // delete. The whole range is marked during cut and copy, yet unselected objects must stay,
        // so the selection decides and not the range.
        const Step steps[] = {
            {"cut", 57635, &kept},
            {"undo cut", 32968, &all},
            {"redo cut", 32969, &kept},
            {"undo cut again", 32968, &all},
            {"copy", 57634, &all},
            {"paste", 57637, &pasted, true},
            {"undo paste", 32968, &all},
            {"redo paste", 32969, &pasted},
            {"undo paste again", 32968, &all},
            {"delete", 32804, &kept},
            {"undo delete", 32968, &all},
            {"redo delete", 32969, &kept},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            // Paste inserts at the marker. 20000 lies behind the last object, which ends at 12000,
            // so pasted objects overlap none of the old ones.
            if (s.moveMarker)
                song->pi_MarkedRange = {kPasteAt, kPasteAt};
            EXPECT_TRUE(Run(s.id)) << "the command is enabled and taken";
            EXPECT_EQ(Show(Now()), Show(*s.expected));
        }
        for (const std::string& t : services.Texts("MessageBox"))
            ADD_FAILURE() << t;
    }
}

// A copy or cut whose clipboard the entry pool cannot finish leaves no
// clipboard and, for a cut, every object in place: at every point where the
// pool may fail.
TEST_F(ObjectClipboardTest, APoolThatRunsOutLeavesNoHalfClipboard) {
    struct Case {
        const char* what;
        bool onTake;
        int (*op)(ProjektInfo*);
        int kind; // of the clipboard
        bool cut;
    };
    const Case cases[] = {
        {"range copy of a sample", true, CopyMarkedRange, 1, false},
        {"object copy", false, CopySelectedEntries, 2, false},
        {"object cut", false, CutSelectedEntries, 2, true},
        {"range copy of an arrangement", false, CopyMarkedRange, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* p = c.onTake ? take : song;
        int finished = 0;
        int refused = 0;
        // Held, so that no clean-up of unused sample projects takes it.
        LockSample(FirstTrack(take));
        // A small n makes an allocation fail early in the operation, and a larger one lets it get
        // further until it finishes. Everything is rebuilt in each round, since a finished cut has
        // emptied the tracks.
        for (int32_t n = 0; n < 40; ++n) {
            SCOPED_TRACE(n);
            for (SampleInfo* t : Tracks(song)) {
                while (PlayListEntry* e = Entries(t).front())
                    DeletePlayListEntry(t, e);
            }
            FreePlayListEntries(&p->pi_Ranges);
            p->pi_RangeCount = 0;
            FreePlayListEntries(&p->pi_Cursors);
            p->pi_CursorCount = 0;
            // A clipboard left by the round before would be found again below and pass for the
            // result of this one.
            if (ProjektInfo* old = FindClipProjekt(c.kind))
                CloseProjekt(old);
            PlaceObject(TrackAt(song, 0), take, 1000, 5000, PLE_SELECTED);
            PlaceObject(TrackAt(song, 1), take, 2000, 9000, PLE_SELECTED);
            // Ranges from 1500-4000 to 1700-4200 and cursors from 3000 to 3200 all lie inside the
            // marked range, so a finished clipboard must hold three of each.
            for (int32_t k = 0; k < 3; ++k) {
                ASSERT_NE(NewRangeEntry(p, {1500 + k * 100, 4000 + k * 100, -100, 100, "R"}),
                          nullptr);
                ASSERT_NE(NewCursorEntry(p, {3000 + k * 100, "C"}), nullptr);
            }
            p->pi_MarkedRange = {1000, 9000};
            // Entries waiting in the free list would be handed out without an allocation and hide
            // the failure. They are taken out here and held until the operation is over.
            std::vector<PlayListEntry*> held;
            while (!NodeRange<PlayListEntry>(&gAppState->as_FreePlayListEntries).empty())
                held.push_back(CreatePlayListEntry("TEST", __LINE__));
            FailAllocationAfter(n);
            const int done = c.op(p);
            // Switched off before anything else runs, so that the failure hits the operation alone
            // and not the checks or the next set-up.
            FailAllocationAfter(-1);
            for (PlayListEntry* e : held)
                FreePlayListEntry(e);
            ProjektInfo* clip = FindClipProjekt(c.kind);
            if (done == 0) {
                ++refused;
                EXPECT_EQ(clip, nullptr) << "a refused copy leaves no clipboard";
                EXPECT_EQ(TrackAt(song, 0)->si_EntryCount + TrackAt(song, 1)->si_EntryCount, 2)
                    << "a refused cut moves no object";
                continue;
            }
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->pi_RangeCount, 3);
            EXPECT_EQ(clip->pi_CursorCount, 3);
            // The clipboard of kind 2 is an arrangement with objects on its tracks. That of kind 1
            // comes from a sample, so there are no objects to count.
            if (c.kind == 2) {
                int32_t objects = 0;
                for (SampleInfo* t : Tracks(clip))
                    objects += t->si_EntryCount;
                EXPECT_EQ(objects, 2);
            }
            if (c.cut) {
                EXPECT_EQ(TrackAt(song, 0)->si_EntryCount + TrackAt(song, 1)->si_EntryCount, 0);
            }
            ++finished;
        }
        UnLockSample(FirstTrack(take));
        // Both outcomes must occur within the 40 rounds. If an operation comes to need more
        // allocations than that, no round finishes and the loop limit has to grow.
        EXPECT_GT(finished, 0);
        EXPECT_GT(refused, 0) << "the pool failed on the way";
    }
}

} // namespace
