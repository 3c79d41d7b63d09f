/*
 * Writes small project files, damages or removes parts of them and loads them again, checking what
 * survives, what the user is told and what state is left. A whole arrangement file with a broken
 * list still loads in part: the project is marked damaged, and a save over the file must be
 * confirmed. Received track files go through LoadInternetProject instead, which returns 1 when
 * only the source file is missing and 0 when the track file itself cannot be used. In that second
 * case the arrangement must be untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/mmio_file.h"
#include "arranger/model/files/project_file_format.h"
#include "arranger/model/files/track_chunks.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/close_projects.h"
#include "libs/paths/paths.h"
#include "project_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The offset of the n-th occurrence of a four-character code.
size_t Find(const Bytes& b, const char* id, int n = 0) {
    // The search starts after the 12 bytes of id, size and form type that open the file. The count
    // n drops only on a match, because the right side of && is not evaluated otherwise, so n = 1
    // finds the second occurrence.
    for (size_t i = 12; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0 && n-- == 0)
            return i;
    // Offset 0 means not found. Callers subtract 4 from the result or write at it, so they must
    // ask for codes that the file does contain.
    return 0;
}

class DamagedProject : public ProjectFileTest {
protected:
    // An arrangement of three tracks with objects 2, 1 and 1 from one HD
    // project, saved; the file's bytes.
    Bytes SavedSong() {
        NewProjektParams r = PhysicalRecord("src.HDP", MEM_DISK, 4000, 1, HDDirectory);
        ProjektInfo* src = CreateProjekt(&r);
        // The song is loaded again after CloseAll, and its objects then need src.HDP on disk. That
        // is why the source is flagged here and written with WriteProjectFile.
        src->pi_Flags2 |= PI2_KEEP_FILES;
        EXPECT_EQ(WriteProjectFile(src, (std::string(HDDirectory) + "/src.HDP").c_str(), 0), 1);
        NewProjektParams a = ArrangementRecord("SONG.VIP", 3);
        ProjektInfo* song = NewDocumentFromRecord(&a);
        int id = 100001;
        // Two passes go to track 0 and one each to tracks 1 and 2, which gives the counts {2, 1,
        // 1} that an undamaged load must show.
        for (int track : {0, 0, 1, 2}) {
            ObjectRecord o;
            o.sourceEnd = 1000;
            o.start = 2000 * id % 7;
            o.end = o.start + 1000;
            o.id = id++;
            EXPECT_NE(CreateEntryFromRecord(TrackAt(song, track), o, src), nullptr);
        }
        EXPECT_EQ(SaveProject(0, song), 1);
        path = std::string(VipDirectory) + "/SONG.VIP";
        Bytes bytes = ReadBytes(path);
        // Closes song and source, so that the load under test has to build both from their files.
        CloseAll();
        return bytes;
    }

    void CloseAll() { CloseEveryProject(docTemplate); }

    // Gives one count per track in track order. An expected {2, 0, 1} therefore also proves that
    // all three tracks are still there, even when the header of one could not be read.
    static std::vector<int32_t> Objects(ProjektInfo* p) {
        std::vector<int32_t> n;
        for (SampleInfo* t : Tracks(p))
            n.push_back(t->si_EntryCount);
        return n;
    }

    // Set by SavedSong, which has to run before a test writes to this path.
    std::string path;
};

TEST_F(DamagedProject, AListThatCannotBeReadMarksTheLoadDamagedAndTellsWhatWasLost) {
    const Bytes good = SavedSong();
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        // The losses that the message must report. In each case the lost objects and those in the
        // last column add up to the four that were saved.
        long tracks, objects;
        std::vector<int32_t> left;
    };
    // A list keeps its size in the four bytes before its type, hence Find(...) - 4. Find counts
    // from zero, so "trck" 1 is the second track, and "objc" 2 is the third object, the only one
    // on that track. Losing it leaves {2, 0, 1}. Without the file list no object has a source, so
    // all four go while the tracks stay.
    const Case cases[] = {
        {"type of the file list", [](Bytes& b) { b[Find(b, "phys")] = 'q'; }, 0, 4, {0, 0, 0}},
        {"type of the track list", [](Bytes& b) { b[Find(b, "trks")] = 'q'; }, 3, 4, {0, 0, 0}},
        {"header of the second track",
         [](Bytes& b) { b[Find(b, "trck", 1) + 3] = 'x'; },
         1,
         1,
         {2, 0, 1}},
        {"size of an object list past its track",
         [](Bytes& b) { StoreU32(b.data(), Find(b, "objs") - 4, 0x7000); },
         0,
         2,
         {0, 1, 1}},
        {"size of an object list cut short",
         [](Bytes& b) { StoreU32(b.data(), Find(b, "objs") - 4, 4); },
         0,
         1,
         {1, 1, 1}},
        {"id of an object", [](Bytes& b) { b[Find(b, "objc", 2)] = 'O'; }, 0, 1, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the damage of one case does not carry over into the
        // next.
        Bytes bytes = good;
        c.damage(bytes);
        WriteBytes(path, bytes);
        services.Clear();
        ProjektInfo* p = LoadProject(path.c_str(), nullptr, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Objects(p), c.left);
        char text[kResStringBufferSize + kMaxPath];
        // The expected text comes from the same string resource as the program's message, filled
        // with the path and the two losses. Comparing whole vectors also demands that exactly one
        // message box was shown.
        std::snprintf(text, sizeof text, LoadResString(3104), path.c_str(), c.tracks, c.objects);
        EXPECT_EQ(services.Texts("MessageBox"), std::vector<std::string>{text});
        EXPECT_EQ(p->pi_LoadedDamaged, 1);

        // A save over the damaged file asks first; refused, the file stays.
        services.Clear();
        services.AnswerNext(0);
        EXPECT_EQ(SaveProject(0, p), 0);
        // Fatal on a mismatch, because the next line reads element 0 of the recorded texts.
        ASSERT_EQ(services.Count("MessageDlg"), 1);
        EXPECT_NE(services.Texts("MessageDlg")[0].find("endommag"), std::string::npos);
        EXPECT_EQ(ReadBytes(path), bytes);
        // The second save is confirmed. It writes the reduced model over the damaged file, so the
        // bytes change and the damage mark is cleared, since the file now matches what is loaded.
        services.AnswerNext(1);
        EXPECT_EQ(SaveProject(0, p), 1);
        EXPECT_EQ(p->pi_LoadedDamaged, 0);
        EXPECT_NE(ReadBytes(path), bytes);
        CloseAll();
    }
    // The file as saved loads whole, with no message.
    WriteBytes(path, good);
    services.Clear();
    ProjektInfo* p = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Objects(p), (std::vector<int32_t>{2, 1, 1}));
    EXPECT_TRUE(services.Texts("MessageBox").empty());
    EXPECT_EQ(p->pi_LoadedDamaged, 0);
}

TEST_F(DamagedProject, ALoadWithoutTheUserNeverAsksForAMissingFile) {
    fs::create_directories(folder / "internet");
    std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", (folder / "internet").c_str());
    NewProjektParams r = PhysicalRecord("gone.HDP", MEM_DISK, 4000, 1, HDDirectory);
    ProjektInfo* src = CreateProjekt(&r);
    NewProjektParams ar = ArrangementRecord("SONG.VIP", 2);
    ProjektInfo* a = NewDocumentFromRecord(&ar);
    ObjectRecord o;
    o.sourceEnd = 1000;
    o.end = 1000;
    CreateEntryFromRecord(TrackAt(a, 1), o, src);
    char name[kMaxPath];
    // The name is the arrangement's name followed by the track number in two digits.
    // LoadInternetProject(a, 1) is given no path and has to find this file in InternetDirectory by
    // itself.
    std::snprintf(name, sizeof name, "%s", (folder / "internet" / "SONG01.ITR").c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteInternetTrackForm(a, TrackAt(a, 1), name, f, 1), 1);
    CloseMmioFile(f);
    // The call receives only the list and not the track, so the track's count is zeroed
    // separately. Emptying the track also removes the last object that uses src before src is
    // deleted, and lets the count at the end show that the load added nothing.
    FreePlayListEntries(&TrackAt(a, 1)->si_Entries);
    TrackAt(a, 1)->si_EntryCount = 0;
    DeleteProjekt(src); // its files go: the peer's track names a file this side lacks
    fs::remove_all(HDDirectory);

    services.Clear();
    // The load succeeds although the object's source is gone: the object is left out, and a single
    // status line reports it where a load by the user could have opened a dialog.
    EXPECT_EQ(LoadInternetProject(a, 1), 1);
    EXPECT_EQ(services.Count("MessageDlg"), 0);
    EXPECT_EQ(services.Count("MessageHelpDlg"), 0);
    EXPECT_EQ(services.Count("RunFileDialog"), 0);
    EXPECT_EQ(services.Count("MessageBox"), 0);
    const std::vector<std::string> status = services.Texts("ShowStatusText");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("1 "), std::string::npos) << status[0];
    EXPECT_EQ(TrackAt(a, 1)->si_EntryCount, 0);
}

} // namespace

// A received track file that is cut, of another kind or no file at all:
// the load refuses it and the arrangement, its length and the track's
// objects and owner stay as they were.
TEST_F(DamagedProject, ADamagedTrackFileLeavesTheArrangementAsItWas) {
    fs::create_directories(folder / "internet");
    std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", (folder / "internet").c_str());
    NewProjektParams r = PhysicalRecord("src.HDP", MEM_DISK, 4000, 1, HDDirectory);
    ProjektInfo* src = CreateProjekt(&r);
    NewProjektParams ar = ArrangementRecord("SONG.VIP", 2);
    ProjektInfo* a = NewDocumentFromRecord(&ar);
    ObjectRecord o;
    o.sourceEnd = 1000;
    o.end = 1000;
    CreateEntryFromRecord(TrackAt(a, 1), o, src);
    // This local hides the fixture's member of the same name, which stays empty here because
    // SavedSong is not called.
    const std::string path = (folder / "internet" / "SONG01.ITR").string();
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteInternetTrackForm(a, TrackAt(a, 1), name, f, 1), 1);
    CloseMmioFile(f);
    const Bytes good = ReadBytes(path);
    // Set after the file was written, so a load that took the owner from the file before refusing
    // it would not leave 4 here.
    TrackAt(a, 1)->si_Owner = 4;
    struct Case {
        const char* what;
        std::function<Bytes()> bytes; // empty: no file
    } cases[] = {
        {"cut in its objects",
         [&] { return Bytes(good.begin(), good.begin() + Find(good, "trck") + 6); }},
        {"cut in its header", [&] { return Bytes(good.begin(), good.begin() + 30); }},
        {"another form",
         [&] {
             Bytes b = good;
             // Bytes 8 to 11 hold the form type. Changing only these keeps the chunks and sizes
             // intact, so the refusal must come from the type alone.
             std::memcpy(&b[8], "WAVE", 4);
             return b;
         }},
        {"a track chunk too long",
         [&] {
             Bytes b = good;
             // The four bytes after a chunk's id are its size, low byte first. Setting the lower
             // two to 0xFF makes the size at least 65535, far beyond the end of this small file.
             const size_t at = Find(good, "TOWN");
             b[at + 4] = 0xFF;
             b[at + 5] = 0xFF;
             return b;
         }},
        {"no file", nullptr},
    };
    for (const Case& c : cases) {
        // Removed before each case, so the last one, which has no bytes function, really finds no
        // file and not the one left by the case before.
        fs::remove(path);
        if (c.bytes)
            WriteBytes(path, c.bytes());
        // Read again before each load, so every case is compared with the state just before it.
        const int32_t size = a->pi_Size, changes = a->pi_Changes;
        EXPECT_EQ(LoadInternetProject(a, 1), 0) << c.what;
        EXPECT_EQ(TrackAt(a, 1)->si_EntryCount, 1) << c.what;
        EXPECT_EQ(TrackAt(a, 1)->si_Owner, 4) << c.what;
        EXPECT_EQ(a->pi_Size, size) << c.what;
        EXPECT_EQ(a->pi_Changes, changes) << c.what;
    }
    DeleteProjekt(src);
}
