#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/commands/document_save.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/model_fixture.h"
#include "platform/ui/core/documents/document_template.h"
#include "platform/ui/core/geometry/command.h"

namespace {

// A document that uses a project of the scene without owning it. The project goes in directly
// through m_Projekt, and DropScene remains the one to delete it.
struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    // Runs before the base destructor, which therefore finds no project to deal with. In the table
    // test the scene is dropped while the document still exists, so the pointer is already stale
    // here and may only be cleared, not followed.
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

// A link of the route that takes the ids it maps and remembers them.
struct Link : platform::CommandTarget {
    explicit Link(std::set<int> ids) : mapped(std::move(ids)) {}
    bool onCommand(int id) override {
        // An id outside the set is refused, which lets the route go on to its next target. Only
        // accepted ids are remembered, so an empty taken means that this link answered nothing.
        if (mapped.count(id) == 0) {
            return false;
        }
        taken.push_back(id);
        return true;
    }
    std::set<int> mapped;
    std::vector<int> taken;
};

// The arrangement, the one with a single position marked, the take, the
// write-protected HD project.
enum Which { kSong, kSongPoint, kTake, kLocked };

using Op = std::function<void(ProjektInfo*)>;

// The tables fill the fields in this order and leave off the defaults at the end. A row with a
// null op has to set changes to false: its expected text equals the text before, and the check for
// a visible change would fail. False only switches that check off; the command's result is still
// compared with the expected model.
struct Row {
    int id;
    Which on;
    // What the command does to the model, run on a scene of its own; null:
    // the command changes nothing.
    Op op;
    // The scene is set up so that the operation changes it.
    bool changes = true;
    // A call the command makes of the services instead, or the guard's
    // message.
    const char* call = nullptr;
};

// The document's commands through the whole route: view, document, child
// frame, main frame and application. Each row runs on a fresh scene and is
// compared with its operation run directly on another.
class DocumentRoutesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetDocumentTemplate(&docTemplate);
        OptionFlags |= OPT_COMMAND_UPDATES;
    }
    void TearDown() override {
        // The scene goes first, while the template that closes its documents is still set. This
        // also cleans up after a test that stopped at a failed assertion or that leaves its scene
        // standing; with no scene left, DropScene finds empty lists and does nothing.
        DropScene();
        SetDocumentTemplate(nullptr);
        ModelTest::TearDown();
    }

    // Gives all views of all tracks the same window, so that scrolling and zooming have a known
    // start with room on either side. With 2500 to 6500 over a width of 800, one pixel covers
    // (6500 - 2500) / 800 = 5 samples, and in height 32000 / 100 = 320 values, so a zoom to one
    // per pixel has something to change.
    static void SetViews(ProjektInfo* p, int32_t start, int32_t end) {
        for (SampleInfo* t : Tracks(p)) {
            for (ViewRect& v : t->si_Views) {
                v.vr_Left = 100;
                v.vr_Width = 800;
                v.vr_Top = 40;
                v.vr_Height = 100;
                v.vr_Start = start;
                v.vr_End = end;
                v.vr_TopValue = 16000;
                v.vr_BottomValue = -16000;
            }
        }
    }

    // Fills the first track with a sawtooth. The counter wraps at 16 bits and a quarter of it is
    // stored, so the samples stay between -8192 and 8191 and leave room for getting louder. With
    // step 97, sample 337 is 32689 / 4 = 8172; the next count, 32786, wraps to -32750 and stores
    // -8187.
    static void Ramp(ProjektInfo* p, int16_t step) {
        int16_t v = 0;
        VPointer* w = CreateVPointer(FirstTrack(p), 0, VP_WRITE, 2, __FILE__, __LINE__);
        for (int32_t i = 0; i < p->pi_Size; ++i, v = static_cast<int16_t>(v + step)) {
            SetCurrentShort(w, static_cast<int16_t>(v / 4));
            StepOn(w);
        }
        FreeVPointer(w, __FILE__, __LINE__);
    }

    // An arrangement of objects of a source, a take of its own for the
    // destructive edits, a write-protected HD project and a clipboard.
    void BuildScene(Which on = kSong) {
        NewProjektParams s = Physical("Source.RAP", MEM_RAM, 20000);
        ProjektInfo* source = CreateProjekt(&s);
        NewProjektParams w = Physical("Take.RAP", MEM_RAM, 44100);
        take = CreateProjekt(&w);
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        ASSERT_TRUE(source && take && song);
        CurrentProjekt = take;
        // Source, take and clipboard get different steps, so material copied or mixed from one
        // into another changes the data sum in Model.
        Ramp(source, 31);
        Ramp(take, 97);
        PlaceObject(TrackAt(song, 0), source, 1000, 5000, PLE_SELECTED);
        PlaceObject(TrackAt(song, 1), source, 3000, 9000);
        UpdateArrangementLength(song, 0);
        // One undo copy is made before the third object is placed and one after it, so undo has an
        // earlier state to return to. Nothing has been undone yet, which is why the redo row
        // expects no visible change.
        CreateUndoProjekt(song);
        PlaceObject(TrackAt(song, 2), source, 2000, 4500, PLE_SELECTED);
        CreateUndoProjekt(song);
        // Undo copies close the physical projects nobody uses: these come
        // after them.
        NewProjektParams h = Physical("Locked.HDP", MEM_DISK, 2000);
        locked = CreateProjekt(&h);
        NewProjektParams c = Physical("Clip", MEM_RAM, 500);
        clip = CreateProjekt(&c);
        ASSERT_TRUE(locked && clip);
        Ramp(clip, 13);
        // The flag is what the rows on kLocked run into: they expect the refusal message and an
        // unchanged model. The marked range is not empty and lies within the 2000 samples.
        locked->pi_Flags2 |= PI2_NO_WRITE;
        locked->pi_MarkedRange = {100, 900};
        // Song and take get the same range, cursors and settings, so a row can use either. The
        // starting values decide which rows can show a change: with snap and crossfade mode at 1,
        // setting them to 0 is visible and setting them to 1 is not. The change count starts at 3
        // so that an operation resetting it shows up as well.
        for (ProjektInfo* p : {song, take}) {
            p->pi_MarkedRange = {4000, 6000};
            NewCursorEntry(p, {4000, "S"});
            NewCursorEntry(p, {6000, "E"});
            NewRangeEntry(p, {7000, 8000, 0, 0, "Verse"});
            p->pi_GridDivisions = 4;
            p->pi_SamplesPerBeat = 1000.0;
            p->pi_SnapOn = 1;
            p->pi_CrossfadeMode = 1;
            p->pi_Changes = 3;
            SetViews(p, 2500, 6500);
        }
        // Has to follow the loop above, which gives the song the range 4000 to 6000. Start and end
        // then coincide at 4000, the single position that the rows on kSongPoint work at.
        if (on == kSongPoint) {
            song->pi_MarkedRange = {4000, 4000};
        }
        // Forgets the calls made up to here, both by building this scene and by the operation run
        // on the scene before it. What is recorded afterwards comes from the command alone.
        services.Clear();
    }

    // The clipboards have documents; the rest go without.
    void DropScene() {
        // Cleared first, so that the global does not point at a project deleted below. The members
        // song, take, locked and clip keep their old addresses until the next BuildScene sets
        // them, so they must not be used in between.
        CurrentProjekt = nullptr;
        for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
            for (ProjektInfo* p : projects) {
                p->pi_Changes = 0;
            }
        }
        // Documents are closed before the projects are deleted, so none is left holding a deleted
        // project. The change counts were set to zero above, so no project counts as modified at
        // this point.
        docTemplate.closeAllDocuments();
        for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
            // The range has to follow the live list: each deletion takes the front node away, and
            // the loop ends when the list is empty. Arrangements come before physical projects
            // because their objects refer to these as sources.
            while (!projects.empty()) {
                DeleteProjekt(projects.front());
            }
        }
    }

    // Both song scenes give the same project; they differ only in its marked range. Valid only
    // between BuildScene and DropScene.
    ProjektInfo* Target(Which w) const { return w == kTake ? take : w == kLocked ? locked : song; }

    // Everything a command may change of the open projects, as text.
    static std::string Model() {
        // The text holds names and numbers but no addresses, so two scenes built alike give equal
        // texts. A field that is not written here can change without a test noticing, so a command
        // that touches a new field needs that field added.
        std::ostringstream o;
        o << "colour target " << ColourTargetForeground << " rate " << TimeCodeFrameRate << '\n';
        for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
            for (const ProjektInfo* p : projects) {
                o << p->pi_Name << " kind " << p->pi_Kind << " size " << p->pi_Size << " rate "
                  << p->pi_Rate << " changes " << p->pi_Changes << " tracks " << p->pi_TrackCount
                  << " marked " << p->pi_MarkedRange.mr_Start << '-' << p->pi_MarkedRange.mr_End
                  << " snap " << p->pi_SnapOn << '/' << p->pi_SnapMode << " xfade "
                  << p->pi_CrossfadeMode << " tempo " << p->pi_Tempo << " grid "
                  << p->pi_GridDivisions << '/' << p->pi_SamplesPerBeat << " format "
                  << p->pi_TimeFormat << " views " << p->pi_ViewCount << " ranges "
                  << p->pi_RangeCount << '\n';
                for (const PlayListEntry* e : Cursors(p)) {
                    o << " cursor " << e->ple_Name << ' ' << e->ple_SourceStart << ' '
                      << e->ple_Flags << '\n';
                }
                for (SampleInfo* s : Tracks(p)) {
                    o << " track users " << s->si_Users << " length " << s->si_Length;
                    for (const ViewRect& v : s->si_Views) {
                        o << " [" << v.vr_Start << ' ' << v.vr_End << ' ' << v.vr_TopValue << ' '
                          << v.vr_BottomValue << ']';
                    }
                    // The samples are folded into one number that depends on their order, so a
                    // reversal shows too: 1, 2 gives 1 * 31 + 2 = 33, while 2, 1 gives 63. The sum
                    // is unsigned and simply wraps. Empty tracks are skipped, and arrangements
                    // show their objects instead.
                    if (p->pi_Kind == KIND_PHYSICAL && s->si_Length > 0) {
                        uint32_t sum = 0;
                        VPointer* r = CreateVPointer(s, 0, VP_READ, 2, __FILE__, __LINE__);
                        for (int32_t i = 0; i < s->si_Length; ++i) {
                            sum = sum * 31 + static_cast<uint16_t>(CurrentShort(r));
                            StepOn(r);
                        }
                        FreeVPointer(r, __FILE__, __LINE__);
                        o << " data " << sum;
                    }
                    o << '\n';
                    for (const PlayListEntry* e : Entries(s)) {
                        o << "  object " << e->ple_Start << '-' << e->ple_End << " source "
                          << e->ple_SourceStart << '-' << e->ple_SourceEnd << " flags "
                          << e->ple_Flags << " colours " << e->ple_Colour << '/' << e->ple_Colour2
                          << " snap " << e->ple_SnapOffset << '\n';
                    }
                }
            }
        }
        return o.str();
    }

    RecordingServices services;
    platform::HeadlessFrameFactory frames;
    // Declared after frames, whose address it keeps, so that it is destroyed before them.
    CQavMultiDocTemplate docTemplate{1, &frames};
    ProjektInfo* song = nullptr;
    ProjektInfo* take = nullptr;
    ProjektInfo* locked = nullptr;
    ProjektInfo* clip = nullptr;
};

// The first line where two models differ, "" when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // Takes the actual text first and the expected one second, and reports a single pair of lines,
    // which is easier to read in a failure than two whole models.
    std::istringstream x(a), y(b);
    std::string l, m;
    while (true) {
        const bool more = static_cast<bool>(std::getline(x, l));
        const bool other = static_cast<bool>(std::getline(y, m));
        if (!more && !other) {
            return "";
        }
        // The test of more against other catches a text that is only the beginning of the other,
        // for example when the last object of the last track is missing.
        if (more != other || l != m) {
            return l + "\n    expected " + m;
        }
    }
}

// Sets the selection markers to the range that an edit has left behind. The cut, delete and insert
// rows add this step to the plain edit, because their commands are expected to move the markers
// too.
void FollowMarkers(ProjektInfo* p) {
    SetSelectionMarkers(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
}

// The view's scrolling and zoom, and the moves of the marked range.
std::vector<Row> ViewRows() {
    // clang-format off
    std::vector<Row> rows = {
        {32775, kTake, [](ProjektInfo* p) { ZoomToWholeLength(p, 1); }},
        {32768, kTake, ScrollViewToStart},
        {32769, kTake, PageViewLeft},
        {32770, kTake, ScrollViewLeft},
        {32776, kTake, ScrollViewRight},
        {32777, kTake, PageViewRight},
        {32778, kTake, ScrollViewToEnd},
        {32771, kTake, ZoomToOneSamplePerPixel},
        {32772, kTake, ZoomInView},
        {32774, kTake, ZoomOutView},
        {32773, kTake, [](ProjektInfo* p) { ShowMarkedRange(p, 1); }},
        {33465, kTake, [](ProjektInfo* p) { ShowMarkedRange(p, 1); }},
        {33460, kTake, [](ProjektInfo* p) { ZoomViewToSeconds(p, 1.0); }},
        {33461, kTake, [](ProjektInfo* p) { ZoomViewToSeconds(p, 10.0); }},
        {33462, kTake, [](ProjektInfo* p) { ZoomViewToSeconds(p, 60.0); }},
        {33463, kTake, [](ProjektInfo* p) { ZoomViewToSeconds(p, 600.0); }},
        {33464, kTake, [](ProjektInfo* p) { ZoomViewToSeconds(p, 1800.0); }},
        {32797, kTake, [](ProjektInfo* p) { ZoomToFullHeight(p, 1); }},
        {32790, kTake, ScrollValuesToTop},
        {32791, kTake, PageUp},
        {32792, kTake, ScrollValuesUp},
        {32793, kTake, ZoomValuesOnePerPixel},
        {32794, kTake, ZoomInVertical},
        {32795, kTake, ShowMarkedValues, false},
        {32796, kTake, ZoomOutVertical},
        {32798, kTake, ScrollValuesDown},
        {32799, kTake, PageDown},
        {32800, kTake, ScrollValuesToBottom},
        {32976, kSong, CenterOnPreviousObjectBorder},
        {32977, kSong, CenterOnNextObjectBorder},
        {32978, kSong, CenterOnPreviousCursor},
        {32979, kSong, CenterOnNextCursor},

        {32781, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 7, 0); }},
        {32783, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 6, 0); }},
        {32782, kTake, [](ProjektInfo* p) { MoveMarkedRangeLeft(p, 6, 0); }},
        {32779, kTake, [](ProjektInfo* p) { MoveMarkedRangeLeft(p, 5, 0); }},
        {32780, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 5, 0); }},
        {32784, kTake, [](ProjektInfo* p) { MoveMarkedRangeLeft(p, 0, -1); }},
        {33067, kTake, [](ProjektInfo* p) { MoveMarkedRangeLeft(p, 0, -20); }},
        {32785, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 0, 1); }},
        {33068, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 0, 20); }},
        {33024, kTake, [](ProjektInfo* p) { MoveMarkedRangeLeft(p, 3, 0); }},
        {33025, kTake, [](ProjektInfo* p) { MoveMarkedRangeRight(p, 3, 0); }},
        {33063, kSong, [](ProjektInfo* p) {
             NewCursorEntry(p, {p->pi_MarkedRange.mr_Start, "S"});
             NewCursorEntry(p, {p->pi_MarkedRange.mr_End, "E"});
         }},
        {33466, kSong, MoveStartMarkerHome},
        {33467, kSong, MoveEndMarkerToEnd},
        {33312, kSong, SelectNextBar},
        {33313, kSong, SelectPreviousBar},
        {33394, kTake, TrimPreviewStepBack},
        {33395, kTake, TrimPreviewStepForward},
        {33470, kSong, [](ProjektInfo* p) {
             SplitSelectedEntriesAt(p, p->pi_MarkedRange.mr_Start);
             RenumberCopiedGroupIds(p);
         }},
        {33471, kSong, [](ProjektInfo* p) {
             SplitSelectedEntriesAt(p, p->pi_MarkedRange.mr_End);
             RenumberCopiedGroupIds(p);
         }, false},
    };
    // clang-format on
    return rows;
}

// The edits of the marked range and of the whole sample.
std::vector<Row> EditRows() {
    // clang-format off
    std::vector<Row> rows = {
        {57634, kTake, [](ProjektInfo* p) { CopyMarkedRange(p); }},
        {57635, kTake, [](ProjektInfo* p) { CutMarkedRange(p); FollowMarkers(p); }},
        {32804, kTake, [](ProjektInfo* p) { DeleteMarkedRange(p, 1958); FollowMarkers(p); }},
        {32806, kTake, [](ProjektInfo* p) { ExtractMarkedRange(p); }},
        {57637, kTake, [](ProjektInfo* p) { InsertClipboard(p, 1); FollowMarkers(p); }},
        {32807, kTake, [](ProjektInfo* p) { InsertSilence(p); }},
        {32867, kTake, [](ProjektInfo* p) { SilenceMarkedRange(p); }},
        {32921, kTake, [](ProjektInfo* p) { CrossfadeClipboardBefore(p); }},
        {32922, kTake, [](ProjektInfo* p) { MixClipboardIn(p); }},
        {32929, kTake, [](ProjektInfo* p) { PasteClipboardOver(p); }},
        {32810, kSong, [](ProjektInfo* p) { CopySelectedEntries(p); }},
        {32811, kSong, [](ProjektInfo* p) { CutSelectedEntries(p); }},

        {32869, kTake, [](ProjektInfo* p) { ScaleVolume(p, 1); }},
        {32868, kTake, [](ProjektInfo* p) { ScaleVolume(p, -1); }},
        {32870, kTake, InvertSample},
        {32871, kTake, ReverseSample},
        {32873, kTake, NormalizeSample},
        {32951, kTake, DoubleSampleRate},
        {32952, kTake, HalveSampleRate},
        {32952, kSong, HalveArrangementRate},
        {32915, kTake, ToMonoCommand},
        {32916, kTake, ToStereoCommand},
        {32934, kTake, [](ProjektInfo* p) { UpdateProjektOverviews(p, 0, p->pi_Size); }, false},
        {32918, kTake, nullptr, false, "RunDocumentDialog"},
    };
    // clang-format on
    return rows;
}

// The arrangement's objects, undo, snap and crossfade modes, and the file commands.
std::vector<Row> ArrangementRows() {
    // clang-format off
    std::vector<Row> rows = {
        {32812, kSong, GroupSelectedEntries},
        {32813, kSong, UngroupSelectedEntries, false},
        {32819, kSong, [](ProjektInfo* p) { DeleteSelectedEntries(p, 1); }},
        {32864, kSong, [](ProjektInfo* p) { DeleteSelectedEntries(p, 0); }},
        {33076, kSong, [](ProjektInfo* p) {
             DeleteSelectedEntries(p, 1);
             // Comes after the deletion, so that the length is worked out from the objects that
             // remain. This step is what sets the row apart from 32819.
             UpdateArrangementLength(p, 0);
         }},
        {32939, kSong, DuplicateSelectedEntries},
        {32940, kSong, SelectEntriesInMarkedRange},
        {32941, kSong, InvertEntrySelection},
        {32942, kSongPoint, [](ProjektInfo* p) {
             // The split runs with this global naming the project. It is set back to null straight
             // after, so that it does not carry over into the command's own run or into later
             // rows.
             SplitCrossfadeProjekt = p;
             SplitSelectedAtMarker(p);
             SplitCrossfadeProjekt = nullptr;
         }},
        {32815, kSong, SetEntryFlag4},
        {32817, kSong, ClearEntryFlag4, false},
        {32818, kSongPoint, SetSnapOffsetAtMarker},
        {32910, kSong, nullptr, false, "RunColourDialog"},
        {32933, kSong, nullptr, false, "RunColourDialog"},
        {32960, kSong, nullptr, false, "RunDocumentDialog"},
        {32973, kSong, nullptr, false, "RunDocumentDialog"},
        {32981, kSong, nullptr, false, "RunDocumentDialog"},
        {32911, kSong, nullptr, false, "RunDocumentDialog"},
        {33023, kTake, nullptr, false, "RunDocumentDialog"},
        {33061, kTake, nullptr, false, "RunDocumentDialog"},
        {33046, kSong, DeleteAllUndoProjekts},
        {33077, kSong, CopySelectedObjects},
        {33017, kSong, [](ProjektInfo*) { RemoveUnusedMaterialAll(); }, false},
        {33017, kTake, [](ProjektInfo* p) { RemoveUnusedMaterial(p); }, false},
        {33101, kSong, [](ProjektInfo*) { ColourTargetForeground = !ColourTargetForeground; }},

        {32968, kSong, UndoProjekt},
        {32969, kSong, RedoProjekt, false},
        {32970, kSong, nullptr, false, "RunDocumentDialog"},
        {33000, kSong, nullptr, false, "RunDocumentDialog"},
        {33000, kTake, nullptr, false, "RunDocumentDialog"},
        {33019, kSong, nullptr, false, "RunDocumentDialog"},
        {33019, kTake, nullptr, false, "RunDocumentDialog"},
        {32944, kSong, [](ProjektInfo* p) { p->pi_SnapOn = 0; }},
        {33299, kSong, [](ProjektInfo* p) { p->pi_SnapOn = 0; }},
        {33047, kSong, [](ProjektInfo* p) { p->pi_SnapOn = 1; }, false},
        {33048, kSong, [](ProjektInfo* p) { p->pi_SnapOn = 0; }},
        {33049, kSong, [](ProjektInfo* p) { p->pi_CrossfadeMode = 1; }, false},
        {33050, kSong, [](ProjektInfo* p) { p->pi_CrossfadeMode = 0; }},
        {33051, kSong, [](ProjektInfo* p) { p->pi_CrossfadeMode = 0; }},

        {33070, kSong, nullptr, false, "RunNewProjectDialog"},
        {33071, kTake, nullptr, false, "LoadArrangementWithDialog"},
        {33072, kTake, [](ProjektInfo* p) { (void)SaveProjekt(p, 0); }},
        {57603, kTake, [](ProjektInfo* p) { (void)SaveProjekt(p, 0); }},
    };
    // clang-format on
    return rows;
}

// The guards of the wrong project kind, the cursor keys, the colours and the commands that change
// nothing.
std::vector<Row> GuardAndKeyRows() {
    // clang-format off
    std::vector<Row> rows = {
        // Guards: their message, and no change.
        {32812, kTake, nullptr, false, "pour des arrangements"},
        {32942, kTake, nullptr, false, "pour des arrangements"},
        {33046, kTake, nullptr, false, "pour des arrangements"},
        {32960, kTake, nullptr, false, "pour des arrangements"},
        {32814, kTake, nullptr, false, "pour des arrangements"},
        {32915, kSong, nullptr, false, "projets physiques"},
        {32867, kSong, nullptr, false, "projets physiques"},
        {32918, kSong, nullptr, false, "projets physiques"},
        {33003, kSong, nullptr, false, "projets physiques"},
        {32922, kLocked, nullptr, false, "ne peut pas"},
        {32873, kLocked, nullptr, false, "ne peut pas"},
        {57637, kLocked, nullptr, false, "ne peut pas"},
        {32806, kLocked, nullptr, false, "ne peut pas"},
    };
    // clang-format on
    for (int i = 0; i < 10; ++i) {
        // The ids do not run in step with the keys, so they are listed: position i stores key i +
        // 1. Position 6 is 33036 and stores key 7, and position 9 is 33035 and stores key 10.
        static constexpr int kKeys[] = {33026, 33027, 33028, 33029, 33030,
                                        33031, 33036, 33033, 33034, 33035};
        rows.push_back({kKeys[i], kTake, [i](ProjektInfo* p) { StoreCursorKey(p, i + 1, 1); }});
    }
    for (int id = 33081; id <= 33100; ++id) {
        uint32_t colour = 0;
        // The colour comes from this function rather than from a list here, so these rows check
        // that the command applies the function's colour, not which colour that is. The lambda
        // captures it by value because the variable ends with each pass of the loop.
        ColourOfCommand(id, colour);
        rows.push_back({id, kSong, [colour](ProjektInfo* p) { SetEntryColour(p, colour); }});
    }
    for (int id : {32912, 32913, 32872, 32914, 32919, 32920, 32936, 32967, 33006, 33053}) {
        // With neither an operation nor a call, such a row checks that the route accepts the id
        // and that the model stays as it was.
        rows.push_back({id, kTake, nullptr, false});
    }
    return rows;
}

// Joins the tables into one list in the order given. A new table has to be added to the braces
// below, or its rows do not run.
std::vector<Row> HandlerRows() {
    std::vector<Row> rows;
    for (std::vector<Row> (*table)() : {ViewRows, EditRows, ArrangementRows, GuardAndKeyRows}) {
        std::vector<Row> part = table();
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

TEST_F(DocumentRoutesTest, EveryHandlerChangesTheModelAsItsOperation) {
    for (const Row& row : HandlerRows()) {
        SCOPED_TRACE(::testing::Message() << "command " << row.id << " on " << row.on);
        // This global lies outside the scene, so building a new one does not reset it. Row 33101
        // flips it: unless it is restored after the direct run, the rebuilt scene's text would
        // differ from before in its first line, and unless it is restored after the command, the
        // following rows would start from the flipped value.
        const int32_t colourTarget = ColourTargetForeground;
        BuildScene(row.on);
        const std::string before = Model();
        if (row.op) {
            row.op(Target(row.on));
        }
        const std::string expected = Model();
        DropScene();
        ColourTargetForeground = colourTarget;

        BuildScene(row.on);
        // The comparison below means something only if both runs start from equal models. A
        // failure here ends the test, and TearDown drops the scene.
        ASSERT_EQ(Model(), before) << "the scene is built the same each time";
        Link view({32787, 32788, 32789, 32809, 32954});
        BorrowedDoc doc(Target(row.on));
        // Maps no ids, so it refuses whatever reaches it and only holds the child frame's place in
        // the route.
        Link child({});
        // Rows exist for 33070, 33071, 33394 and 33395 as well, so an empty frame.taken shows that
        // the document answered them before the main frame was asked.
        Link frame({33057, 33070, 33071, 33394, 33395, 33419, 33420});
        Link app({57616});
        EXPECT_TRUE(platform::RouteCommand({&view, &doc, &child, &frame, &app}, row.id));
        EXPECT_TRUE(view.taken.empty() && frame.taken.empty() && app.taken.empty())
            << "the document answers first";
        EXPECT_EQ(FirstDifference(Model(), expected), "");
        // Without this a row could pass because neither the operation nor the command did anything
        // to the scene.
        if (row.changes) {
            EXPECT_NE(expected, before) << "the scene shows no change";
        }
        if (row.call != nullptr) {
            const std::string call = row.call;
            bool seen = false;
            for (const RecordingServices::Call& c : services.Calls()) {
                // A row names either the service, which has to match in full, or a piece of the
                // message shown, such as "ne peut pas", which may stand anywhere in the text.
                seen = seen || c.what == call || c.text.find(call) != std::string::npos;
            }
            EXPECT_TRUE(seen) << call;
        }
        DropScene();
        ColourTargetForeground = colourTarget;
    }
}

// First routes the view's ids with and without a view, then sends the file commands past a
// document with no project and past one with a project.
TEST_F(DocumentRoutesTest, TheViewsIdsReachTheViewFirstAndTheMainFrameTakesFilesWithoutADocument) {
    BuildScene();
    const std::string before = Model();
    Link view({32787, 32788, 32789, 32809, 32954});
    BorrowedDoc doc(song);
    Link frame({33057, 33070, 33071});
    for (int id : {32787, 32788, 32789, 32809, 32954}) {
        EXPECT_TRUE(platform::RouteCommand({&view, &doc, &frame}, id));
        // A null target is passed over. The frame maps none of these ids, so a result of true can
        // only come from the document.
        EXPECT_TRUE(platform::RouteCommand({nullptr, &doc, &frame}, id))
            << "without a view the document consumes " << id;
    }
    // Each id appears once although it was routed twice, because the second pass had no view in
    // it. The model text shows that the document accepts these ids without changing anything.
    EXPECT_EQ(view.taken, (std::vector<int>{32787, 32788, 32789, 32809, 32954}));
    EXPECT_EQ(Model(), before);

    services.Clear();
    // A document with no project lets the file commands through to the main frame, so no dialog is
    // opened by the document.
    BorrowedDoc none(nullptr);
    for (int id : {33070, 33071}) {
        EXPECT_TRUE(platform::RouteCommand({nullptr, &none, nullptr, &frame}, id));
    }
    EXPECT_EQ(frame.taken, (std::vector<int>{33070, 33071}));
    EXPECT_EQ(services.Count("RunNewProjectDialog"), 0);
    // The same id with a project behind the document: the document opens the dialog itself, and
    // the frame's list stays at the two entries from before.
    EXPECT_TRUE(platform::RouteCommand({&doc, &frame}, 33070));
    EXPECT_EQ(services.Count("RunNewProjectDialog"), 1);
    EXPECT_EQ(frame.taken.size(), 2u);
    // Even a document with a project does not take this id, so it reaches the frame and becomes
    // the last entry there.
    EXPECT_TRUE(platform::RouteCommand({&doc, &frame}, 33057)) << "the system information";
    EXPECT_EQ(frame.taken.back(), 33057);
}

} // namespace
