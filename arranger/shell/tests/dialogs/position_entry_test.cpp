/*
 * Exercises a dialog that edits a marked range by start, end and length, in samples, milliseconds,
 * time code and bar positions. The fixture fixes tempo and frame rate and opens the dialog
 * modeless, so expected numbers can be worked out by hand. Tests put text in a field, send the
 * notice that it lost focus, then compare the project's range with what the dialog shows. The last
 * test closes that window and goes through the view's command instead.
 */
#include <gtest/gtest.h>

#include "arranger/model/core/program_settings.h"
#include "arranger/shell/dialogs/objects/position_entry_dlg.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/shell/view/formatting.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

namespace {

using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

class PositionEntryTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        // At 120 beats a minute a beat is half a second, or 22050 samples at the 44100 a second
        // that make 11025 samples read as 250 ms.
        song->pi_Tempo = 120.0;
        song->pi_BeatsPerBar = 4;
        song->pi_TicksPerBeat = 96;
        song->pi_MarkedRange.mr_Start = 11025;
        song->pi_MarkedRange.mr_End = 22050;
        // The frame rate is a global, kept here and put back in TearDown for later tests.
        savedFrameRate = TimeCodeFrameRate;
        TimeCodeFrameRate = 25;
        dlg = std::make_unique<CPositionEntryDlg>(g_pMainFrame);
        dlg->m_Projekt = song;
        ASSERT_TRUE(dlg->createModeless());
    }
    void TearDown() override {
        if (dlg->exists())
            dlg->destroy();
        dlg.reset();
        TimeCodeFrameRate = savedFrameRate;
        ArrangeWindowTest::TearDown();
    }
    void Type(int id, const char* text) {
        dlg->setItemText(id, text);
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(id, platform::EN_KILLFOCUS), 0);
    }
    int32_t Start() const { return song->pi_MarkedRange.mr_Start; }
    int32_t End() const { return song->pi_MarkedRange.mr_End; }

    ProjektInfo* song = nullptr;
    std::unique_ptr<CPositionEntryDlg> dlg;
    int32_t savedFrameRate = 25;
};

TEST_F(PositionEntryTest, OpensOnTheMarkedRangeInFourNotations) {
    EXPECT_EQ(dlg->getItemText(205), "11.025");
    EXPECT_EQ(dlg->getItemText(206), "250 ms");
    EXPECT_EQ(dlg->getItemText(217), "22.050");
    EXPECT_EQ(dlg->getItemText(213), "11.025");
    // Half a beat into the first bar still reads as bar 1. Taken literally, that text would move
    // the start to 0, which the loop below guards against.
    EXPECT_EQ(dlg->getItemText(211), "1");
    EXPECT_EQ(dlg->getItemText(216), "0");
    // Leaving fields as shown changes nothing, even those that show less than
    // the sample count.
    for (int id : {205, 206, 207, 211, 217, 218, 219, 220, 213, 214, 215, 216})
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(id, platform::EN_KILLFOCUS), 0);
    EXPECT_EQ(Start(), 11025);
    EXPECT_EQ(End(), 22050);
}

TEST_F(PositionEntryTest, TypedFieldsMoveTheRangeInsideItsBounds) {
    const int32_t size = song->pi_Size;
    ASSERT_GT(size, 22050);
    // Rows build on each other: a row starts from the range the row before it left. Positions
    // count bars and beats from 1, so 1:3:0 lies two beats in, at 2 * 22050 = 44100; lengths count
    // from 0, so 0:1:0 is one beat.
    struct Case {
        int field;
        const char* text;
        int32_t start, end;
    } cases[] = {
        {206, "100", 4410, 22050},    // start in ms
        {207, "-0:0:1:0", 0, 22050},  // a negative time code stops at 0
        {205, "30000", 22050, 22050}, // a start past the end stops at the end
        {205, "1.000", 1000, 22050},
        {217, "10", 1000, 1000},            // an end before the start is raised to it
        {220, "1:3:0", 1000, 44100},        // the end as a bar position
        {213, "99999999999", 1000, size},   // a length past the end is cut
        {216, "0:1:0", 1000, 1000 + 22050}, // one beat long
        {214, "0", 1000, 1000},
        {219, "-0:0:1:0", 1000, 1000},
    };
    for (const Case& c : cases) {
        Type(c.field, c.text);
        EXPECT_EQ(Start(), c.start) << c.field << " " << c.text;
        EXPECT_EQ(End(), c.end) << c.field << " " << c.text;
        char shown[kFormatChars];
        FormatThousands(Start(), shown);
        EXPECT_EQ(dlg->getItemText(205), shown);
        FormatThousands(End() - Start(), shown);
        EXPECT_EQ(dlg->getItemText(213), shown);
        EXPECT_EQ(dlg->m_Length, End() - Start());
    }
}

TEST_F(PositionEntryTest, TheViewsCommandRunsTheDialog) {
    // The fixture's own window goes first, so the command has to open a dialog itself.
    dlg->destroy();
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_POSITION_ENTRY;
    a.endCode = IDOK;
    a.inspect = [](ModalRequest& r) { EXPECT_EQ(r.value(205), "11.025"); };
    driver.expect(a);
    EXPECT_TRUE(ViewOf(song)->onCommand(32937));
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
