#include <cstdio>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/tests/shell_fixture.h"

namespace {

class EndSignalTest : public ShellTest {};

// An end signal with an unsaved arrangement leaves the loop writing nothing;
// the exit then closes the document still open after the program state went.
TEST_F(EndSignalTest, UnsavedWorkExitsWithItsDocumentStillOpen) {
    ASSERT_TRUE(theApp.InitInstance("-e"));
    theApp.StartMainLoop();
    NewProjektParams r = ArrangementRecord("Song.VIP", 2, 4);
    GlobalNewProjekt = &r;
    ASSERT_NE(theApp.DocTemplate()->openDocumentFile(nullptr), nullptr);
    GlobalNewProjekt = nullptr;
    ASSERT_NE(LastNewProjekt, nullptr);
    LastNewProjekt->pi_Changes = 1;
    ASSERT_TRUE(AnyProjectUnsaved());
    theApp.OnEndSignal();
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(gAppState, nullptr);
    EXPECT_TRUE(theApp.DocTemplate() == nullptr || theApp.DocTemplate()->documents().empty());
    // The marker of the end that wrote nothing is no start of the next test.
    std::remove(ProfileFile().c_str());
}

} // namespace
