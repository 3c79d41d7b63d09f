/*
 * Tests the life of a project as a document: opening it through the template, asking before it
 * closes, renaming its files and changing its track count. Opening hands a parameter record to the
 * template, which builds document, frame and project; CloseProjekt takes them down again unless an
 * answer, a failed save or running playback holds it back. The rename tests put folders where
 * files should go, to make one step fail and check that the earlier ones are undone. Open
 * arrangements are counted in gAppState.
 */
#include "arranger/model/project/document_core.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/samples/sample_info.h"
#include "model_fixture.h"

namespace {

class DocumentCoreTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetDocumentTemplate(&docTemplate);
    }
    void TearDown() override {
        // Documents are closed while the template is still registered and the base fixture still
        // stands.
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        ModelTest::TearDown();
    }
    // Declared before the template, which keeps its address: members are built in this order and
    // destroyed in reverse.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
};

TEST_F(DocumentCoreTest, ANewDocumentThroughTheTemplateHoldsItsProject) {
    NewProjektParams r = Arrangement("NEW1.VIP", 2, 4);
    // With this flag at 0 the frame is shown minimised, as checked below.
    r.np_WindowFlag = 0;
    ProjektInfo* p = NewDocumentFromRecord(&r);
    ASSERT_NE(p, nullptr);
    // The globals that carry the record and the new project through the template must be empty
    // again, or a later document could pick up an old record.
    EXPECT_EQ(GlobalNewProjekt, nullptr);
    EXPECT_EQ(LastNewProjekt, nullptr);
    ASSERT_EQ(docTemplate.documents().size(), 1u);
    auto* doc = static_cast<CQav4Doc*>(docTemplate.documents()[0]);
    EXPECT_EQ(doc->m_Projekt, p);
    ASSERT_NE(p->pi_FrameWnd, nullptr);
    EXPECT_EQ(static_cast<platform::HeadlessFrame*>(p->pi_FrameWnd)->shown,
              platform::FrameShow::Minimised);
    EXPECT_EQ(services.Count("UpdateProjectInfoText"), 1);
    EXPECT_EQ(gAppState->as_ArrangementCount, 1);
    CloseProjekt(p);
    EXPECT_EQ(gAppState->as_ArrangementCount, 0);
    EXPECT_TRUE(docTemplate.documents().empty());
}

TEST_F(DocumentCoreTest, WithoutARecordNoDocumentIsMade) {
    EXPECT_EQ(docTemplate.openDocumentFile(nullptr), nullptr);
    EXPECT_EQ(services.Texts("MessageBox").at(0), "No GlobalNewProjekt in OnNewDocument");
}

// Answer 1 saves and closes, 2 keeps the project open, and 5 closes without saving. Clip, a name
// without the .VIP ending, closes without a question even when changed.
TEST_F(DocumentCoreTest, ClosingAChangedArrangementAsksTheQuestion) {
    struct Case {
        const char* name;
        int32_t answer;
        bool asked;
        bool closed;
        int saves;
    };
    const Case cases[] = {
        {"Song.VIP", 1, true, true, 1},
        {"Song.VIP", 2, true, false, 0},
        {"Song.VIP", 5, true, true, 0},
        {"Clip", 2, false, true, 0},
    };
    // Sends the saves into the test folder, where the cases look for the file.
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    for (const Case& c : cases) {
        services.Clear();
        NewProjektParams r = Arrangement(c.name, 2, 4);
        ProjektInfo* p = NewDocumentFromRecord(&r);
        ASSERT_NE(p, nullptr);
        ++p->pi_Changes;
        services.AnswerNext(c.answer);
        CloseProjekt(p);
        EXPECT_EQ(services.Count("MessageHelpDlg"), c.asked ? 1 : 0) << c.name << c.answer;
        EXPECT_EQ(gAppState->as_ArrangementCount == 0, c.closed) << c.name << c.answer;
        EXPECT_EQ(std::filesystem::exists(FilePath(c.name)), c.saves == 1) << c.name << c.answer;
        // Song.VIP is used again by the next cases, which expect no file after them.
        std::filesystem::remove(FilePath(c.name));
        if (c.asked) {
            EXPECT_NE(services.Texts("MessageHelpDlg")[0].find(c.name), std::string::npos);
        }
        // Only in this case does p still exist. Its change count goes to 0 so that the second
        // close asks nothing.
        if (!c.closed) {
            p->pi_Changes = 0;
            CloseProjekt(p);
        }
    }
}

TEST_F(DocumentCoreTest, ASaveThatFailsBeforeClosingKeepsTheArrangementOpen) {
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    // A folder in the file's place refuses the save, whoever runs the test.
    std::filesystem::create_directories(FilePath("Full.VIP"));
    NewProjektParams r = Arrangement("Full.VIP", 2, 4);
    ProjektInfo* p = NewDocumentFromRecord(&r);
    ASSERT_NE(p, nullptr);
    ++p->pi_Changes;
    // Chooses saving. When that fails, the close has to stop: the project stays open with its
    // change count, and one message is shown.
    services.AnswerNext(1);
    CloseProjekt(p);
    EXPECT_EQ(gAppState->as_ArrangementCount, 1) << "the changes would be lost";
    EXPECT_EQ(services.Texts("MessageBox").size(), 1u) << "the failure says why";
    EXPECT_NE(p->pi_Changes, 0);
    p->pi_Changes = 0;
    CloseProjekt(p);
    std::filesystem::remove_all(FilePath("Full.VIP"));
}

// What an end signal asks before it ends the program without a question:
// only a change that closing would ask about counts.
TEST_F(DocumentCoreTest, UnsavedWorkIsAChangeTheCloseWouldAskAbout) {
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    EXPECT_FALSE(AnyProjectUnsaved());
    for (const char* name : {"Song.VIP", "Clip"}) {
        NewProjektParams r = Arrangement(name, 2, 4);
        ProjektInfo* p = NewDocumentFromRecord(&r);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(AnyProjectUnsaved()) << name << " unchanged";
        ++p->pi_Changes;
        EXPECT_EQ(AnyProjectUnsaved(), std::string(name) != "Clip") << name;
        // Reset before closing, so that no question is asked and nothing is written.
        p->pi_Changes = 0;
        CloseProjekt(p);
    }
}

// The first close only stops playback and leaves the project open; the caller has to close once
// more.
TEST_F(DocumentCoreTest, ClosingWhilePlayingStopsAndKeepsTheWindow) {
    NewProjektParams r = Arrangement("Song.VIP", 2, 4);
    ProjektInfo* p = NewDocumentFromRecord(&r);
    services.SetPlaying(true);
    CloseProjekt(p);
    EXPECT_EQ(services.Count("StopPlayback"), 1);
    EXPECT_EQ(gAppState->as_ArrangementCount, 1);
    CloseProjekt(p);
    EXPECT_EQ(gAppState->as_ArrangementCount, 0);
}

// Track files are renamed one after the other, so the first has already moved when the second
// meets the folder. It must come back under its old name, and its sample has to be open again with
// the old path.
TEST_F(DocumentCoreTest, AFailedRenameRollsBackAndKeepsTheOldNames) {
    NewProjektParams r = Physical("Old.HDP", MEM_DISK | SI_WAVE | SI_MONO, 1000, 2);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    // A folder where the second track's new sample file would go.
    std::filesystem::create_directory(FilePath("New.WA1"));
    EXPECT_EQ(RenameProjekt(p, "New.HDP"), 0);
    EXPECT_STREQ(p->pi_Name, "Old.HDP");
    // \xC2\xB0 is the degree sign in UTF-8, the last character of these file names.
    for (const char* name : {"Old.WA0", "Old.WA1", "Old.H0\xC2\xB0", "Old.H1\xC2\xB0"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(FilePath(name))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath("New.WA0")));
    SampleInfo* first = FirstTrack(p);
    EXPECT_EQ(std::string(first->si_Extension->sx_FileName), FilePath("Old.WA0"));
    EXPECT_NE(first->si_Extension->sx_File, nullptr);

    std::filesystem::remove(FilePath("New.WA1"));
    EXPECT_EQ(RenameProjekt(p, "New.HDP"), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(FilePath("New.WA1")));
    DeleteProjekt(p);
}

// Here the failure comes after the track files have moved, so they all have to be moved back, and
// no header may remain under the new name.
TEST_F(DocumentCoreTest, ARenameWhoseHeaderCannotBeWrittenTakesTheTrackFilesBack) {
    NewProjektParams r = Physical("Old.HDP", MEM_DISK | SI_WAVE | SI_MONO, 1000, 2);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    // A folder in the header's place refuses its save, whoever runs the test.
    std::filesystem::remove(FilePath("Old.HDP"));
    std::filesystem::create_directory(FilePath("Old.HDP"));
    EXPECT_EQ(RenameProjekt(p, "New.HDP"), 0);
    EXPECT_STREQ(p->pi_Name, "Old.HDP");
    for (const char* name : {"Old.WA0", "Old.WA1"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(FilePath(name))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath("New.WA0")));
    EXPECT_FALSE(std::filesystem::exists(FilePath("New.HDP")));
    std::filesystem::remove(FilePath("Old.HDP"));
    DeleteProjekt(p);
}

// The digit is carried over and the name in front of it cut to keep eight characters: LONGNAME
// with 3 becomes LONGNAM3. NEW9.HDP keeps its name and its sample file.
TEST_F(DocumentCoreTest, NumberedSampleProjectsOfANewArrangementTakeItsName) {
    NewProjektParams ra = Arrangement("NEW.VIP", 2, 4);
    ProjektInfo* song = CreateProjekt(&ra);
    std::vector<ProjektInfo*> takes;
    for (const char* name : {"NEW3.HDP", "NEW9.HDP"}) {
        NewProjektParams r = Physical(name, MEM_DISK, 1000);
        takes.push_back(CreateProjekt(&r));
        // The insertion takes its source from the active physical project, so this is set before
        // each call.
        gAppState->as_ActivePhysicalProject = takes.back();
        ASSERT_NE(InsertProjektIntoArrangement(song, 0, 0, 0, 0, 0), nullptr);
    }
    EXPECT_EQ(RenameProjektFiles(song, FilePath("LONGNAME.VIP").c_str()), 1);
    EXPECT_STREQ(takes[0]->pi_Name, "LONGNAM3.HDP");
    EXPECT_TRUE(std::filesystem::exists(FilePath("LONGNAM3.S0\xC2\xB0")));
    EXPECT_FALSE(std::filesystem::exists(FilePath("NEW3.S0\xC2\xB0")));
    EXPECT_STREQ(takes[1]->pi_Name, "NEW9.HDP");
    EXPECT_TRUE(std::filesystem::exists(FilePath("NEW9.S0\xC2\xB0")));
    // The song goes first, because its objects refer to the takes.
    DeleteProjekt(song);
    for (ProjektInfo* p : takes)
        DeleteProjekt(p);
}

TEST_F(DocumentCoreTest, CloseAllProjectsFailsWhileSamplesAreInUse) {
    NewProjektParams r = Physical("Held.RAP", MEM_RAM, 1000);
    ProjektInfo* p = CreateProjekt(&r);
    SampleInfo* track = FirstTrack(p);
    // Stands for a user of the samples, which must keep the project from being closed. After the
    // second call succeeds the project is gone, so it is not deleted here.
    ++track->si_Users;
    EXPECT_EQ(CloseAllProjects(), 0);
    --track->si_Users;
    EXPECT_EQ(CloseAllProjects(), 1);
}

// Mono on a single track leaves the track alone but still raises the change count. Stereo then
// makes a second track, and mono brings it back to one.
TEST_F(DocumentCoreTest, ToMonoOnAOneTrackProjectOnlyCountsAChange) {
    NewProjektParams r = Physical("One.RAP", MEM_RAM, 1000);
    ProjektInfo* p = CreateProjekt(&r);
    ToMonoCommand(p);
    EXPECT_EQ(p->pi_Changes, 1);
    EXPECT_EQ(p->pi_TrackCount, 1);
    ToStereoCommand(p);
    EXPECT_EQ(p->pi_TrackCount, 2);
    EXPECT_EQ(p->pi_Changes, 2);
    ToMonoCommand(p);
    EXPECT_EQ(p->pi_TrackCount, 1);
    DeleteProjekt(p);
}

} // namespace
