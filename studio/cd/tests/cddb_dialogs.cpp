// The lookup's windows offscreen: the status window, the choice among
// several discs and the user's address.

#include "studio/cd/cddb/cddb_dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/cddb_ids.h"

namespace studio {
namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

class CddbDialogs : public ::testing::Test {
protected:
    // The resources and the modal driver are handed over as plain pointers to members of this
    // fixture. Both must be set before a test opens a window, because the dialogs are built from
    // the current resources and the modal ones take the driver's scripted answer.
    void SetUp() override {
        platform::EnsureUiApplication();
        platform::ResourceError error;
        ASSERT_TRUE(resources_.load(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error.text();
        platform::SetCurrentResources(&resources_);
        platform::InstallModalDriver(&driver_);
    }
    void TearDown() override {
        // A scripted answer that was not used stays pending, so a test also fails when a dialog it
        // expected did not open. The two pointers are cleared last, while the members they point
        // to still exist.
        EXPECT_TRUE(driver_.failures().empty())
            << (driver_.failures().empty() ? "" : driver_.failures().front());
        EXPECT_EQ(driver_.pending(), 0u);
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
    }
    platform::ResourceModule resources_;
    ScriptedModalDriver driver_;
    CCddbDialogUi ui_{nullptr};
};

TEST_F(CddbDialogs, StatusWindowShowsEachLineUntilClosed) {
    ui_.SetStatus("initialisation");
    ASSERT_NE(ui_.status(), nullptr);
    // The reference holds until CloseStatus, after which status() is null; the checks that follow
    // ask ui_ again.
    CCddbStatusDlg& dlg = *ui_.status();
    ASSERT_TRUE(dlg.exists());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.text(), "Connexion au serveur CDDB");
    ui_.SetStatus("connexion au serveur CDDB en cours...");
    EXPECT_EQ(dlg.getItemText(IDC_CDDB_STATUS_TEXT), "connexion au serveur CDDB en cours...");
    ui_.CloseStatus();
    EXPECT_EQ(ui_.status(), nullptr);
    // A later lookup gets a window of its own.
    ui_.SetStatus("initialisation");
    ASSERT_NE(ui_.status(), nullptr);
    EXPECT_TRUE(ui_.status()->exists());
}

// The status window's Cancel ends the wait for the server at once and
// leaves the window to the lookup to close; the window handles its events
// meanwhile.
TEST_F(CddbDialogs, CancelOnTheStatusWindowEndsTheWait) {
    ui_.SetStatus("connexion au serveur CDDB en cours...");
    CCddbStatusDlg& dlg = *ui_.status();
    ASSERT_NE(dlg.getItem(IDCANCEL), nullptr);
    // The click is posted before Wait starts and runs once Wait handles events. The condition
    // given to Wait stays false, so the cancel is what ends it.
    platform::PostToGuiThread([&] {
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDCANCEL, platform::BN_CLICKED), 0);
    });
    EXPECT_FALSE(ui_.Wait([] { return false; }));
    EXPECT_TRUE(dlg.exists());
    // A wait that ends by itself is no cancel, also after one.
    EXPECT_TRUE(ui_.Wait([] { return true; }));
}

TEST_F(CddbDialogs, ChoiceAmongSeveralDiscs) {
    const std::vector<platform::cddb::Match> matches{
        {"rock", "a50b230c", "Nina Holt", "Salt Roads"},
        {"folk", "a50b230c", "Nina Holt", "Salt Roads (live)"}};
    // List values are row numbers written as text: "1" takes the second match, and ChooseDisc
    // returns its index, 1.
    ScriptedModalDriver::Answer pick;
    pick.templateId = IDD_CDDB_CHOOSE;
    pick.endCode = IDOK;
    pick.values = {{IDC_CDDB_CHOOSE_LIST, "1"}};
    pick.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Plusieurs CD correspondent");
        EXPECT_EQ(r.value(IDC_CDDB_CHOOSE_LIST), "1");
    };
    driver_.expect(pick);
    EXPECT_EQ(ui_.ChooseDisc(matches), 1);
    // The same row is selected again, but the end code decides: Cancel gives -1, which cannot be
    // an index.
    driver_.expectDialog(IDD_CDDB_CHOOSE, IDCANCEL, {{IDC_CDDB_CHOOSE_LIST, "1"}});
    EXPECT_EQ(ui_.ChooseDisc(matches), -1);
}

TEST_F(CddbDialogs, UserAddressIsAskedWithTheOldOne) {
    std::string email = "old@host";
    // The first dialog is cancelled just to see what it was filled with. A cancel must return
    // false and leave the caller's string as it was; the OK further down replaces it.
    ScriptedModalDriver::Answer look;
    look.templateId = IDD_CDDB_USER;
    look.endCode = IDCANCEL;
    look.inspect = [](ModalRequest& r) { EXPECT_EQ(r.value(IDC_CDDB_USER_EMAIL), "old@host"); };
    driver_.expect(look);
    EXPECT_FALSE(ui_.AskUserInfo(&email));
    EXPECT_EQ(email, "old@host");
    driver_.expectDialog(IDD_CDDB_USER, IDOK, {{IDC_CDDB_USER_EMAIL, "ana@home"}});
    EXPECT_TRUE(ui_.AskUserInfo(&email));
    EXPECT_EQ(email, "ana@home");
}

} // namespace
} // namespace studio
