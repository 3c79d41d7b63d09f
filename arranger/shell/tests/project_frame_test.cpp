/*
 * Checks that closing the projects of a started arranger is finished when the call returns, using
 * a song and its clips in MDI frames. The arrangement count and the list of MDI children are read
 * before pending events are processed, so a close that is merely posted would fail.
 */
#include "arranger/model/core/app_state.h"
#include "arranger/model/project/clip_projects.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/records.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/app.h"
#include "arranger/shell/frame/main_frame.h"
#include "platform/ui/application.h"
#include "shell_fixture.h"

namespace {

class ProjectFrameTest : public ShellTest {};

TEST_F(ProjectFrameTest, ArrangementsInTheirFramesAreClosedWhenTheCloseReturns) {
    ASSERT_TRUE(theApp.InitInstance("-e"));
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2, 2);
    ProjektInfo* song = NewDocumentFromRecord(&r);
    ASSERT_NE(song, nullptr);
    ASSERT_NE(song->pi_FrameWnd, nullptr);
    // The second copy to the clipboard closes the first clip in its frame.
    ProjektInfo* first = CreateClipProjekt(song, 1000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->pi_FrameWnd, nullptr);
    ProjektInfo* second = CreateClipProjekt(song, 2000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FindClipProjekt(2), second);
    // The song and the second clip.
    EXPECT_EQ(gAppState->as_ArrangementCount, 2);
    // Marks the arrangements as unchanged, so that the close has no changes to ask about.
    for (ProjektInfo* p : Arrangements())
        p->pi_Changes = 0;
    EXPECT_EQ(CloseAllProjects(), 1);
    EXPECT_EQ(gAppState->as_ArrangementCount, 0);
    EXPECT_TRUE(g_pMainFrame->MdiClient().mdiChildren().empty());
    platform::UiApplication::processEvents();
    theApp.ExitInstance();
}

} // namespace
