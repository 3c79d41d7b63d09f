#include <gtest/gtest.h>

#include "arrange_fixture.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/core/messages/modal_driver.h"

namespace {

using namespace platform;

class DocumentRouteTest : public ArrangeWindowTest {};

TEST_F(DocumentRouteTest, ViewDocumentChildFrameMainFrameAndApplicationInTurn) {
    ProjektInfo* p = OpenArrangement(4);
    ASSERT_NE(p, nullptr);
    CQavMDIChildWnd* f = FrameOf(p);
    ASSERT_NE(f, nullptr);
    const CommandRoute route = {f->View(), &f->document(), f, g_pMainFrame, &theApp};

    // The view answers its ids before the document's empty entries.
    ASSERT_TRUE(RouteCommand(route, 32788));
    EXPECT_EQ(p->pi_ViewCount, 2);
    CmdUI views(32788);
    ASSERT_TRUE(RouteUpdateCommandUI(route, views));
    EXPECT_EQ(views.checked(), 1);

    // The document's own command and the guard of a physical one.
    p->pi_SnapOn = 1;
    ASSERT_TRUE(RouteCommand(route, 32944));
    EXPECT_EQ(p->pi_SnapOn, 0);
    const int32_t changes = p->pi_Changes;
    driver.expectMessageBox(IDOK);
    ASSERT_TRUE(RouteCommand(route, 32869));
    ASSERT_FALSE(driver.seen().empty());
    EXPECT_NE(driver.seen().back().text.find("projets physiques"), std::string::npos);
    EXPECT_EQ(p->pi_Changes, changes);

    // The colour dialog: cancelled it changes nothing, a colour is an edit.
    driver.expect({ModalKind::ColorDialog, 0, IDCANCEL, {}, {}, {}});
    ASSERT_TRUE(RouteCommand(route, 32910));
    EXPECT_EQ(p->pi_Changes, changes);
    driver.expect({ModalKind::ColorDialog, 0, IDOK, {}, "0x000000FF", {}});
    ASSERT_TRUE(RouteCommand(route, 32933));
    EXPECT_EQ(p->pi_Changes, changes + 1);

    // The file commands: the document runs them as the main frame does,
    // which takes them when no document is open.
    ASSERT_TRUE(RouteCommand(route, 33070));
    EXPECT_EQ(neighbours.count("NewProject"), 1);
    theApp.DocTemplate()->closeAllDocuments();
    ASSERT_TRUE(g_pMainFrame->routeCommand(33070));
    EXPECT_EQ(neighbours.count("NewProject"), 2);
    ScriptedModalDriver::Answer load;
    load.kind = ModalKind::FileDialog;
    load.endCode = IDCANCEL;
    load.inspect = [](ModalRequest& r) { EXPECT_EQ(r.caption, "Charger l'arrangement..."); };
    driver.expect(load);
    ASSERT_TRUE(g_pMainFrame->routeCommand(33071));
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
