/*
 * Drops media on the tracks of a four-track arrangement, from the browser and from the desktop,
 * and checks where the objects land, how tempo and grid follow and what undo takes back. The
 * fixture lays the track views out on a fixed pixel grid, so a test turns samples and track
 * numbers into pointer positions and the drop code turns them back. A browser drop reads shared
 * state, the probed file format and the active physical project, which has to be set before the
 * drag begins. A desktop drop gets a list of paths instead and opens the files itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/edit/media_drag.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

// The views of the fake window: 800 pixels from x = 100 over 800,000
// samples (1,000 a pixel), rows of 50 pixels every 60 from y = 40.
constexpr int32_t kLeft = 100;
constexpr int32_t kRowTop = 40;
constexpr int32_t kRowPitch = 60;
constexpr int32_t kSamplesPerPixel = 1000;

// Owns the arrangement under test. Sources belong to the global list of physical projects and are
// cleared from there at the end.
class MediaDropTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        ASSERT_NE(song, nullptr);
        for (auto [t, i] : Indexed(Tracks(song))) {
            ViewRect& v = t->si_Views[0];
            v = ViewRect{};
            v.vr_Left = kLeft;
            v.vr_Width = 800;
            // Row tops are 40, 100, 160 and 220. With a height of 50 this leaves a gap of 10
            // pixels between two rows.
            v.vr_Top = kRowTop + kRowPitch * i;
            v.vr_Height = 50;
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
            v.vr_End = 800 * kSamplesPerPixel;
        }
        // Drag state is global, so what an earlier test left behind has to go before a new drag
        // starts.
        ClipDragTarget = nullptr;
        DragOverTrack = -1;
        // A new arrangement starts with its first undo copy.
        CreateUndoProjekt(song);
    }
    void TearDown() override {
        // The active project is one of the sources deleted below, so the pointer is dropped first.
        // The song follows before its sources, because its objects refer to them.
        gAppState->as_ActivePhysicalProject = nullptr;
        DeleteProjekt(song);
        // The list is fetched anew for each pass since a deletion changes it. The loop ends
        // because a deleted project leaves the list.
        while (!PhysicalProjects().empty())
            DeleteProjekt(PhysicalProjects().front());
        ModelTest::TearDown();
    }

    // Whole pixels only: 88000 becomes x = 188 exactly, while a position such as 88500 would lose
    // its 500 samples.
    static int32_t X(int32_t position) { return kLeft + position / kSamplesPerPixel; }
    // Aims at the middle of the row: track 1 gives 40 + 60 + 25 = 125.
    static int32_t Y(int32_t track) { return kRowTop + kRowPitch * track + 25; }
    SampleInfo* Track(int32_t i) { return TrackAt(song, i); }
    PlayListEntry* First(int32_t track) { return Entries(Track(track)).front(); }

    // Creates a RAM project with at least one frame and sets the wanted size afterwards, which is
    // how a source of length 0 comes about. A stored tempo of 0 stands for none.
    ProjektInfo* Source(int32_t frames, int32_t tracks, int32_t storedTempo = 0) {
        NewProjektParams r = Physical("Loop", MEM_RAM, std::max(frames, 1), tracks);
        ProjektInfo* s = CreateProjekt(&r);
        EXPECT_NE(s, nullptr);
        s->pi_Size = frames;
        StoreI32(s->pi_PrivateBlock, 8, -1);
        StoreI32(s->pi_PrivateBlock, 16, storedTempo);
        return s;
    }

    // The browser's side: the file's format probed, the source made the
    // active physical project, the drop sent to the view.
    void BrowserDrop(ProjektInfo* s, int32_t track, int32_t position) {
        CurrentFileFormat.length = s->pi_Size;
        CurrentFileFormat.channels = s->pi_TrackCount;
        gAppState->as_ActivePhysicalProject = s;
        // The drag comes before the drop, as with a real pointer, and both get the same position.
        DragMediaOverView(song, X(position), Y(track));
        DropMediaOnView(song, X(position), Y(track));
    }

    int32_t Objects() const { return CountArrangementObjects(song); }

    // Writes a silent mono file with 16 bits at 44100 Hz: a 44-byte header, then two zero bytes a
    // frame.
    void WriteWave(const std::string& path, int32_t frames) {
        std::vector<uint8_t> b(44 + 2 * static_cast<size_t>(frames), 0);
        std::memcpy(&b[0], "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 1000 frames make a file of 2044 bytes
        // and a size of 2036.
        StoreU32(b.data(), 4, static_cast<uint32_t>(b.size() - 8));
        std::memcpy(&b[8], "WAVEfmt ", 8);
        StoreU32(b.data(), 16, 16);
        StoreU16(b.data(), 20, 1);
        StoreU16(b.data(), 22, 1);
        StoreU32(b.data(), 24, 44100);
        // Bytes a second: 44100 frames of one 16-bit value.
        StoreU32(b.data(), 28, 88200);
        StoreU16(b.data(), 32, 2);
        StoreU16(b.data(), 34, 16);
        std::memcpy(&b[36], "data", 4);
        StoreU32(b.data(), 40, static_cast<uint32_t>(2 * frames));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    ProjektInfo* song = nullptr;
};

// One drop with what is expected of it. The tempo, divisions and step are compared only when the
// tracks start out empty, so the values in a busy case are not checked.
struct DropCase {
    const char* name;
    int32_t frames;
    int32_t tracks;
    int32_t storedTempo;
    int32_t busyEnd; // an object [0, busyEnd) on every track first; 0 none
    int32_t dropTrack;
    int32_t dropPosition;
    int32_t landTrack; // first track of the new object; -1 nothing lands
    int32_t landPosition;
    // Whether the drop is expected to redraw the project window, as it does when the object lands
    // behind the others.
    bool wholeShown;
    double tempo;
    int32_t divisions;
    // Grid step in samples, 44100 * 60 / tempo * 4 / divisions in these cases: 22050 at 120 with
    // 4, 13230 at 100 with 8, and 27852 at 95 after the fraction is cut. A source without length
    // leaves the 1000 from the reset.
    double step;
};

// A two-track source let go on the last track moves up to track 2 so that both of its tracks fit.
// On busy tracks the object goes behind what is there: dropped at 10000, it lands at 300000.
TEST_F(MediaDropTest, BrowserDropPlacesTheSourceAndTunesAnEmptyArrangement) {
    const DropCase cases[] = {
        {"stereo on the last track", 44100, 2, 0, 0, 3, 0, 2, 0, false, 120, 4, 22050},
        {"busy tracks", 44100, 1, 0, 300000, 3, 10000, 3, 300000, true, 120, 4, 22050},
        {"2 s loop", 88200, 1, 0, 0, 1, 0, 1, 0, false, 120, 4, 22050},
        {"one beat at 200 BPM", 13230, 1, 0, 0, 0, 0, 0, 0, false, 100, 8, 13230},
        {"stored tempo", 88200, 1, 95, 0, 2, 0, 2, 0, false, 95, 4, 27852},
        {"no length", 0, 1, 0, 0, 1, 0, -1, 0, false, 120, 4, 1000},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busyEnd > 0) {
            ProjektInfo* filler = Source(c.busyEnd, 1);
            for (int32_t t = 0; t < song->pi_TrackCount; ++t)
                PlaceObject(Track(t), filler, 0, c.busyEnd);
            // The fillers become part of the undo state, so the undo below goes back to them and
            // not to empty tracks.
            CreateUndoProjekt(song);
        }
        ProjektInfo* s = Source(c.frames, c.tracks, c.storedTempo);
        // Cleared after the setup, so that only calls made by the drop are counted.
        services.Clear();
        const int32_t before = Objects();
        BrowserDrop(s, c.dropTrack, c.dropPosition);

        if (c.busyEnd == 0) {
            EXPECT_EQ(song->pi_Flags2 & PI2_NOTES_READ_ONLY, 0u) << "the notes stay writable";
            EXPECT_DOUBLE_EQ(song->pi_Tempo, c.tempo);
            EXPECT_EQ(song->pi_GridDivisions, c.divisions);
            EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat, c.step);
        }
        EXPECT_EQ(services.Count("RedrawProjectWindow") > 0, c.wholeShown);
        for (const auto& call : services.Calls())
            if (call.what == "MessageBox")
                ADD_FAILURE() << call.text;
        if (c.landTrack < 0) {
            EXPECT_EQ(Objects(), before) << "nothing of an empty source lands";
        } else {
            EXPECT_EQ(Objects(), before + c.tracks);
            for (int32_t k = 0; k < c.tracks; ++k) {
                // The last entry of the track, because a filler may come before it.
                PlayListEntry* e = Entries(Track(c.landTrack + k)).back();
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->ple_Projekt, s);
                EXPECT_EQ(e->ple_Start, c.landPosition);
                EXPECT_EQ(e->ple_End - e->ple_Start, c.frames);
            }
            // Undo takes the drop back, and only the drop.
            UndoProjekt(song);
            EXPECT_EQ(Objects(), before);
        }
        for (int32_t t = 0; t < song->pi_TrackCount; ++t) {
            // Frees the list only through its head, so the entry count beside it is reset by hand.
            FreePlayListEntries(&Track(t)->si_Entries);
            Track(t)->si_EntryCount = 0;
        }
        // The next case must not be able to undo into this one: old copies go, and a new first
        // copy is made of the emptied arrangement.
        FreeUndoCopies(song);
        CreateUndoProjekt(song);
        song->pi_Tempo = 120;
        song->pi_GridDivisions = 4;
        song->pi_SamplesPerBeat = 1000;
    }
}

// On a 120 BPM grid of four divisions (a step of 0.5 s) a file lands on the
// grid point nearest to where it is let go, and its outline during the drag
// stands where it lands; without the grid it lands at the pointer.
TEST_F(MediaDropTest, ADroppedFileLandsOnTheGridPointNearestTheRelease) {
    constexpr int32_t kPerPixel = 441; // a hundredth of a second
    const auto at = [](double seconds) {
        // Adding 0.5 rounds to the nearest pixel, where plain truncation could lose one to a
        // product just below a whole number. 2.04 s gives pixel 204, and 204 * 441 = 89964 is
        // where it lands without the grid.
        return kLeft + static_cast<int32_t>(seconds * 100 + 0.5);
    };
    struct Case {
        double release;
        int32_t track;
        bool grid;
        bool desktop;
        // Expected start in samples. With the grid it is a multiple of 22050: 5.51 s is sample
        // 242991, and the nearest point is 11 * 22050 = 242550.
        int32_t lands;
    };
    const Case cases[] = {
        {2.04, 0, true, false, 88200},  {3.04, 1, true, false, 132300},
        {5.51, 2, true, false, 242550}, {5.51, 3, true, true, 242550},
        {2.04, 0, false, false, 89964}, {3.04, 1, false, true, 134064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.release << " s on track " << c.track << (c.grid ? " with" : " without")
                     << " the grid" << (c.desktop ? " from the desktop" : ""));
        for (SampleInfo* t : Tracks(song)) {
            t->si_Views[0].vr_Start = 0;
            t->si_Views[0].vr_End = 800 * kPerPixel;
        }
        song->pi_Tempo = 120;
        song->pi_GridDivisions = 4;
        song->pi_SamplesPerBeat = 22050;
        song->pi_SnapOn = c.grid ? 1 : 0;
        song->pi_SnapMode = 2;
        // A placeholder far behind keeps the arrangement's tempo and grid.
        ProjektInfo* filler = Source(1000, 1);
        // The longest landing ends at 242550 + 88200 = 330750, so the placeholder at 700000 is out
        // of the way even on its own track.
        PlaceObject(Track(3), filler, 700000, 701000);
        if (c.desktop) {
            const std::string path = FilePath("desk.wav");
            WriteWave(path, 88200);
            std::string list = path;
            // The list needs an empty string at its end: this byte closes the path, and the
            // terminator of c_str closes the list.
            list.push_back('\0');
            DropFilesOnView(song, list.c_str(), at(c.release), Y(c.track));
        } else {
            ProjektInfo* s = Source(88200, 1);
            CurrentFileFormat.length = s->pi_Size;
            CurrentFileFormat.channels = 1;
            gAppState->as_ActivePhysicalProject = s;
            DragMediaOverView(song, at(c.release), Y(c.track));
            // Checked between drag and drop, while the outline is still the promise of a landing.
            EXPECT_EQ(ClipDragOutline.targetStart, c.lands) << "the outline shows the landing";
            DropMediaOnView(song, at(c.release), Y(c.track));
        }
        PlayListEntry* e = First(c.track);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ple_Start, c.lands);
        for (int32_t t = 0; t < song->pi_TrackCount; ++t) {
            FreePlayListEntries(&Track(t)->si_Entries);
            Track(t)->si_EntryCount = 0;
        }
    }
}

// A length is read as one beat and brought into range by halving or doubling, unless a tempo is
// stored. 42336 frames last 0.96 s, which is 62.5 BPM; doubled to 125 it matches no snap value, so
// the arrangement's own tempo is used.
TEST_F(MediaDropTest, TempoOfASourceTakenAsBeatsOrStored) {
    struct {
        int32_t frames;
        int32_t stored;
        long double tempo;
    } cases[] = {
        {88200, 0, 120},                    // 30 BPM a beat: four beats
        {13230, 0, 100},                    // 200 BPM: half of it
        {22050, 95, 95}, {22050, 120, 120}, // 120 stored counts as none
        {42336, 0, 133},                    // 62.5 BPM doubled snaps to nothing
        {0, 0, 133},
    };
    // The fraction shows how the fallback is formed: 133.7 comes back as 133.
    song->pi_Tempo = 133.7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        ProjektInfo* s = Source(c.frames, 1, c.stored);
        EXPECT_EQ(GetObjectTempo(song, s), c.tempo);
        DeleteProjekt(s);
    }
    EXPECT_EQ(SnapTempo(125.0), -1);
    EXPECT_EQ(SnapTempo(99.5), 100);
}

// Files dropped together are placed end to end in list order. The lengths all differ, so a swapped
// pair would show in the spans.
TEST_F(MediaDropTest, DesktopFilesLineUpOnTheTrackUnderTheDrop) {
    std::string list;
    const int32_t lengths[] = {1000, 2500, 4000, 700};
    for (int i = 0; i < 4; ++i) {
        const std::string path = FilePath(("drop" + std::to_string(i) + ".wav").c_str());
        WriteWave(path, lengths[i]);
        list += path;
        list.push_back('\0');
    }
    // Opening files from elsewhere must not change the folders the user has set, so both are
    // copied for comparison.
    const std::string importBefore = ImportDirectory1;
    const std::string hdBefore = HDDirectory;

    DropFilesOnView(song, list.c_str(), X(88000), Y(1));

    std::vector<std::pair<int32_t, int32_t>> spans;
    for (PlayListEntry* e : Entries(Track(1))) {
        spans.emplace_back(e->ple_Start, e->ple_End);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {88000, 89000}, {89000, 91500}, {91500, 95500}, {95500, 96200}};
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(Objects(), 4);
    EXPECT_EQ(ImportDirectory1, importBefore);
    EXPECT_EQ(HDDirectory, hdBefore);
    // Each file is an undo step of its own: four undos lead from four objects to 3, 2, 1 and 0.
    for (int left = 3; left >= 0; --left) {
        UndoProjekt(song);
        EXPECT_EQ(Objects(), left);
    }
}

TEST_F(MediaDropTest, DesktopFilesOffTheTracksAreOnlyOpened) {
    const std::string path = FilePath("aside.wav");
    WriteWave(path, 500);
    std::string list = path;
    list.push_back('\0');
    // y is 290, below the last row, which ends at 270. The file is still opened as a project, but
    // no object is made.
    DropFilesOnView(song, list.c_str(), X(0), kRowTop + kRowPitch * 4 + 10);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1);
}

} // namespace
