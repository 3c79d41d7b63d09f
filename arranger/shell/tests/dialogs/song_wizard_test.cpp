/*
 * Runs the song wizard on an arrangement and checks that its buttons turn a base loop into named
 * ranges, called parts here, placed one behind the other. The path of the loop travels through the
 * global BrowserFile, and the chosen settings live in the global SongWizard, so both are reset
 * around each test. Tests first write a loop to disk, then name it in BrowserFile, then open the
 * dialog and click. Results are read from both the dialog's list and the project's ranges, which
 * have to agree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/shell/dialogs/project/song_wizard_dlg.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;

// An arrangement at 120 BPM with four grid divisions to the bar, and base
// loops written with and without a tempo.
class SongWizardTest : public ArrangeWindowTest {
protected:
    // The process id in the folder name keeps test runs at the same time apart, and the folder is
    // emptied first in case an earlier process had the same id. The tempo is set explicitly, as
    // the part lengths expected below are counted from it.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        folder = fs::path(::testing::TempDir()) / ("song_wizard_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        Tempo(song, 120.0);
        SongWizard = {};
        BrowserList = g_pMainFrame->FileList(0);
    }
    // The dialog goes first, then the globals it used, then the base class. The folder is removed
    // last, after the base class has finished with the documents.
    void TearDown() override {
        if (dlg && dlg->exists())
            dlg->destroy();
        dlg.reset();
        BrowserFile[0] = 0;
        SongWizard = {};
        ArrangeWindowTest::TearDown();
        fs::remove_all(folder);
    }
    // A bar of four beats lasts 240 / bpm seconds, and one of four grid divisions is a quarter of
    // it. At 120 BPM that is 44100 * 240 / 480 = 22050 frames, so a bar has 88200.
    static void Tempo(ProjektInfo* p, double bpm) {
        p->pi_Rate = 44100;
        p->pi_Tempo = bpm;
        p->pi_GridDivisions = 4;
        p->pi_SamplesPerBeat = 44100 * 240.0 / (bpm * 4);
    }
    // A mono loop of one second saved as WAVE with this tempo in its private
    // chunk (0: none stored).
    std::string Loop(const char* name, int32_t tempo) {
        ProjektInfo* tone = OpenSample(44100, name);
        EXPECT_NE(tone, nullptr);
        // The tempo sits at byte 16 of the private block, the offset at which the saved file is
        // read back further down. Copying the bytes avoids any demand on alignment.
        std::memcpy(tone->pi_PrivateBlock + 16, &tempo, sizeof tempo);
        const std::string path = (folder / (std::string(name) + ".wav")).string();
        EXPECT_EQ(SaveWaveFile(path.c_str(), tone), 1);
        return path;
    }
    // Both BrowserFile and the song's tempo should be set by now, since the tests rely on the
    // wizard working from them.
    void Open() {
        dlg = std::make_unique<CSongWizardDlg>(song, g_pMainFrame);
        ASSERT_TRUE(dlg->createModeless());
    }
    void Click(int id) {
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(id, platform::BN_CLICKED),
                         reinterpret_cast<platform::LParam>(dlg->getItem(id)));
    }
    // The index counts from 0, so index 3 in the loop count box means four loops. The change
    // notice is sent by hand after the selection is set.
    void Choose(int combo, int index) {
        auto* c = dynamic_cast<platform::ComboBoxControl*>(dlg->getItem(combo));
        ASSERT_NE(c, nullptr);
        c->setCurSel(index);
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(combo, platform::CBN_SELCHANGE),
                         reinterpret_cast<platform::LParam>(c));
    }
    // What the user sees, including the placeholder line of an empty list. A missing list box
    // gives an empty result, which then fails the comparison instead of crashing.
    std::vector<std::string> Parts() const {
        std::vector<std::string> out;
        auto* list = dynamic_cast<platform::ListBoxControl*>(dlg->getItem(112));
        for (int i = 0; list && i < list->getCount(); ++i)
            out.push_back(list->getText(i));
        return out;
    }
    // What the project really holds. The leading colons reach the free function, which this
    // method's own name would otherwise hide.
    std::vector<std::string> Ranges() const {
        std::vector<std::string> out;
        for (PlayListEntry* r : ::Ranges(song))
            out.push_back(r->ple_Name);
        return out;
    }

    fs::path folder;
    ProjektInfo* song = nullptr;
    std::unique_ptr<CSongWizardDlg> dlg;
};

TEST_F(SongWizardTest, TheFirstPartTakesTheBaseLoopsTempoUnlessItIs120OrNone) {
    // stored is the tempo in the file, before the arrangement's tempo ahead of the click, and
    // after the one expected then. A stored 120 does not replace a tempo of 100, just as a missing
    // one does not, while 95 replaces 120.
    struct Case {
        const char* name;
        int32_t stored;
        double before;
        double after;
    } cases[] = {
        {"loop95", 95, 120.0, 95.0}, {"loop120", 120, 100.0, 100.0}, {"plain", 0, 100.0, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Loop(c.name, c.stored);
        // The file is a WAVE whose private chunk holds the tempo at byte 16.
        const std::string walk =
            "python3 -c \"import struct,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "assert d[:4]==b'RIFF' and d[8:12]==b'WAVE'\n"
            "i=12;seen={}\n"
            "while i+8<=len(d):\n"
            "  n,s=d[i:i+4],struct.unpack('<I',d[i+4:i+8])[0];seen[n]=d[i+8:i+8+s];i+=8+s+(s&1)\n"
            "assert b'fmt ' in seen and b'data' in seen\n"
            "sys.exit(0 if struct.unpack('<i',seen[b'briv'][16:20])[0]==int(sys.argv[2]) else 1)\" "
            "'" +
            path + "' " + std::to_string(c.stored);
        // The script steps from chunk to chunk, skipping the pad byte after an odd size, and exits
        // with 0 when the stored tempo matches its argument. A missing chunk or a wrong header
        // raises an error, which also gives a non-zero result.
        EXPECT_EQ(std::system(walk.c_str()), 0);
        std::snprintf(BrowserFile, sizeof BrowserFile, "%s", path.c_str());
        Tempo(song, c.before);
        Open();
        Click(388);
        EXPECT_EQ(song->pi_Tempo, c.after);
        // The grid has to follow the new tempo: at 95 BPM a division is 44100 * 240 / 380, about
        // 27852.6 frames.
        EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat, 44100 * 240.0 / (c.after * 4));
        dlg->destroy();
        // Only the first part takes over the loop's tempo, so the ranges are removed to make the
        // next case start without parts again.
        while (song->pi_RangeCount > 0)
            DeleteRangeEntry(song, *::Ranges(song).begin());
    }
}

TEST_F(SongWizardTest, PartsAreNamedUniquelyAndAsLongAsTheirLoops) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    EXPECT_EQ(Parts(), std::vector<std::string>{"--No Parts--"});
    // 4 loops of 2 bars at 120 BPM and 44,100 Hz: 8 bars.
    Choose(372, 3);
    Choose(375, 1);
    // Four loops of two bars show as 8 bars, and 8 * 88200 gives the 705600 frames used below.
    EXPECT_EQ(dlg->getItemText(386), "8");
    for (int i = 0; i < 3; ++i)
        Click(388);
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"Intro", "Intro 2", "Intro 3"}));
    EXPECT_EQ(Parts(), Ranges());
    const PlayListEntry* third = FindRangeEntry(song, "Intro 3");
    ASSERT_NE(third, nullptr);
    // Parts follow each other without a gap, so the third starts after two full lengths and ends
    // at three.
    EXPECT_EQ(third->ple_SourceStart, 2 * 705600);
    EXPECT_EQ(third->ple_SourceEnd - third->ple_SourceStart, 705600);
    // Creating a part also marks it, so the marked range is the span of the last one made.
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 2 * 705600);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 3 * 705600);
    EXPECT_GE(song->pi_Size, 3 * 705600 + 1);
    EXPECT_EQ(third->ple_Spare1, 3u);
    EXPECT_EQ(third->ple_Spare2, 2u);
    EXPECT_EQ(third->ple_Spare3, 255u);
    // Refrain 3 when Refrain and Refrain 2 exist.
    Choose(378, 2);
    Click(388);
    Click(388);
    Click(388);
    // The numbers count for each base name on its own. The three Intro parts before do not push
    // the first Refrain to a higher number.
    EXPECT_EQ(Ranges().back(), "Refrain 3");
    EXPECT_EQ(dlg->getItemText(252), "Refrain 3");
}

TEST_F(SongWizardTest, TheLoopCountGreysTheVariationsBeyondIt) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    Choose(372, 2);
    // The identifiers are not consecutive after the first, so they are listed instead of counted
    // up.
    const int combos[8] = {373, 379, 380, 381, 382, 383, 384, 385};
    // Index 2 means three loops, which leaves the first three variation boxes usable and greys the
    // other five.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dlg->getItem(combos[i])->isEnabled(), i < 3) << combos[i];
    EXPECT_EQ(dlg->getItemText(386), "3");
}

TEST_F(SongWizardTest, DeletingTheLastPartLeavesNoParts) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    Click(388);
    EXPECT_EQ(Parts(), std::vector<std::string>{"Intro"});
    EXPECT_TRUE(dlg->getItem(166)->isEnabled());
    // No line is picked first: the part just added is the one the button removes. The placeholder
    // then returns, as at the first opening.
    Click(166);
    EXPECT_EQ(song->pi_RangeCount, 0);
    EXPECT_EQ(Parts(), std::vector<std::string>{"--No Parts--"});
}

// The part buttons without a test of their own each do their work: from a
// part with its copy taken, every case finds the change its button makes.
TEST_F(SongWizardTest, EachPartButtonDoesItsWork) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    Click(388);
    // Takes the copy of the part just made, so the buttons that depend on one have something to
    // work with.
    Click(3);
    // The cases run on one dialog in this order, each starting from what the one before left. The
    // first adds a part, so the last still has more than one to remove from.
    const struct {
        int button;
        std::function<bool(size_t parts, int32_t size)> done;
    } cases[] = {
        {389, [&](size_t parts, int32_t) { return Parts().size() == parts + 1; }},
        {168, [&](size_t, int32_t size) { return song->pi_Size > size; }},
        {167, [&](size_t parts, int32_t) { return Parts().size() == parts - 1; }},
    };
    for (const auto& c : cases) {
        // Both values are taken before the click and handed to the check, which reads the state
        // after it for itself.
        const size_t parts = Parts().size();
        const int32_t size = song->pi_Size;
        Click(c.button);
        EXPECT_TRUE(c.done(parts, size)) << c.button;
    }
}

TEST_F(SongWizardTest, RandomStepsAndTheCopiedPartAppended) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    Click(4);
    const int combos[8] = {373, 379, 380, 381, 382, 383, 384, 385};
    // The steps are random, so only their range, 0 to 6, and the agreement between the stored
    // settings and the boxes can be checked.
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(SongWizard.variations[i], 0);
        EXPECT_LE(SongWizard.variations[i], 6);
        auto* c = dynamic_cast<platform::ComboBoxControl*>(dlg->getItem(combos[i]));
        EXPECT_EQ(c->getCurSel(), SongWizard.variations[i]);
    }
    Click(388);
    // Having a part is not enough: the button stays grey until a copy has been taken with button
    // 3.
    EXPECT_FALSE(dlg->getItem(169)->isEnabled());
    Click(3);
    EXPECT_TRUE(dlg->getItem(169)->isEnabled());
    const int32_t size = song->pi_Size;
    Click(169);
    // The copy, with its part, lies behind the last part: the arrangement
    // grew by a part.
    EXPECT_GE(song->pi_Size, size + 4 * 88200 - 1);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"Intro", "Intro 2"}));
    const PlayListEntry* copy = FindRangeEntry(song, "Intro 2");
    ASSERT_NE(copy, nullptr);
    // With the default of four one-bar loops a part is 4 * 88200 = 352800 frames long, so the copy
    // starts exactly where the first part ends.
    EXPECT_EQ(copy->ple_SourceStart, 4 * 88200);
}

TEST_F(SongWizardTest, PartsAreSavedWithTheArrangement) {
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", Loop("base", 0).c_str());
    Open();
    Click(388);
    Click(388);
    // The dialog refers to the song, so it has to go before all documents are closed below. After
    // that the song pointer is no longer used, and the checks work on the reloaded project.
    dlg->destroy();
    const std::string path = (folder / "parts.vip").string();
    ASSERT_EQ(WriteProjectFile(song, path.c_str(), 1), 1);
    theApp.DocTemplate()->closeAllDocuments();
    ProjektInfo* back = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(back, nullptr);
    std::vector<std::pair<std::string, int32_t>> parts;
    for (PlayListEntry* r : ::Ranges(back))
        parts.emplace_back(r->ple_Name, r->ple_SourceEnd);
    // Names and ends both survive the round trip: the two parts end at 352800 and 705600.
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, int32_t>>{{"Intro", 4 * 88200},
                                                                   {"Intro 2", 8 * 88200}}));
}

TEST_F(SongWizardTest, WithoutAWaveChosenTheWizardAsksForOne) {
    // No file, an extension without a name and a file of another type are each turned away with
    // the message before any dialog opens.
    for (const char* file : {"", ".wav", "song.mp3"}) {
        std::snprintf(BrowserFile, sizeof BrowserFile, "%s", file);
        driver.expectMessageBox(platform::IDOK);
        RunSongWizard(song);
        EXPECT_EQ(driver.pending(), 0u) << file;
        // The accented letter is a single byte here, not two as in UTF-8, so the 23 bytes compared
        // end with the u.
        EXPECT_EQ(driver.seen().back().text.substr(0, 23), "Veuillez s\xE9lectionner u");
    }
    // The extension is matched without regard to case. No such file is written by the test, so the
    // check before the dialog goes by the name.
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", "/x/LOOP.WAV");
    driver.expectDialog(356, platform::IDCANCEL);
    RunSongWizard(song);
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
