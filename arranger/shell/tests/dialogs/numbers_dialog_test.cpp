/*
 * Runs the one-value and the two-value number dialogs on scripted answers and checks how they
 * treat their limits. A value outside the range brings up a message box and then the same dialog
 * again, all within one call, so a test queues the refused answer, the box and the accepted answer
 * together. The caller's variables change only when the dialog returns 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "arranger/shell/dialogs/objects/numbers_dlg.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "resources/arranger/resource.h"

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;
using NumbersDialogTest = StartedShellTest;

TEST_F(NumbersDialogTest, AValueOutsideTheRangeIsAskedAgainAndCancelKeepsTheOldOne) {
    ScriptedModalDriver::Answer first;
    first.templateId = IDD_NUMBERS;
    first.endCode = IDOK;
    // 5 lies above the upper limit of 2.0, so OK does not end the call.
    first.values = {{305, "5"}};
    first.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Resampling (%)");
        EXPECT_EQ(r.value(291), "label");
    };
    driver.expect(first);
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    box.endCode = IDOK;
    box.inspect = [](ModalRequest& r) {
        // The limits appear with six decimals, so 0.5 is written as 0.500000.
        EXPECT_EQ(r.text, "Entrer un nombre entre 0.500000 et 2.000000!");
    };
    driver.expect(box);
    driver.expectDialog(IDD_NUMBERS, IDOK, {{305, "1.5"}});
    float value = 1.0f;
    EXPECT_EQ(RunNumbersDlg(value, IDS_RESAMPLING_TITLE, "label", 0.5f, 2.0f), 1);
    EXPECT_FLOAT_EQ(value, 1.5f);

    // 1.9 is inside the range, so it is the Cancel and not the limits that keeps 1.5.
    driver.expectDialog(IDD_NUMBERS, IDCANCEL, {{305, "1.9"}});
    EXPECT_EQ(RunNumbersDlg(value, IDS_RESAMPLING_TITLE, "label", 0.5f, 2.0f), 0);
    EXPECT_FLOAT_EQ(value, 1.5f);
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(NumbersDialogTest, TheTempoDialogTakesBothValuesOnlyInsideTheRange) {
    // 120 fits between 30 and 200 but 250 does not, and one bad value is enough to refuse the
    // pair. The second round then brings 120 and 100.
    driver.expectDialog(IDD_NUMBERS_EX, IDOK, {{306, "120"}, {309, "250"}});
    driver.expectMessageBox(IDOK);
    driver.expectDialog(IDD_NUMBERS_EX, IDOK, {{306, "120"}, {309, "100"}});
    float first = 90.0f, second = 80.0f;
    EXPECT_EQ(RunNumbersExDlg(first, second, IDS_TIMESTRETCH_TITLE, 30.0f, 200.0f), 1);
    EXPECT_FLOAT_EQ(first, 120.0f);
    EXPECT_FLOAT_EQ(second, 100.0f);
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
