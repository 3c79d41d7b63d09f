/*
 * Drives the range list, marker list, name prompt and raw format dialogs through the messages
 * their controls would send, then compares what the dialog shows with what the project holds. The
 * list tests share one arrangement with three ranges and two markers, and a modeless dialog opened
 * on it. Prompts that open from inside a handler run modally, so their scripted answers have to be
 * queued with the driver before the press that opens them. The raw format tests take the same
 * route, but their result lands in a choice structure or in the global RawFormatWord.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arranger/model/core/node_range.h"
#include "arranger/model/files/media/raw_format.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/shell/dialogs/media/raw_format_dlg.h"
#include "arranger/shell/dialogs/objects/range_dialogs.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Collects the names in list order by following the node links. The tests compare this with
// Lines(), so a dialog showing the right names in the wrong order fails as well.
std::vector<std::string> Names(ListHead* list) {
    std::vector<std::string> names;
    for (PlayListEntry* e : NodeRange<PlayListEntry>(list))
        names.push_back(e->ple_Name);
    return names;
}

// Ranges and cursors are kept in two separate lists with separate counts and current pointers, so
// the fixture fills both and one test can run against either kind.
class EntryListTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // A null song ends the setup here, before the loops below use it.
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        for (const RangeParams& r :
             {RangeParams{100, 200, -10, 10, "Intro"}, RangeParams{300, 400, -20, 20, "Verse"},
              RangeParams{500, 600, -30, 30, "Chorus"}})
            ASSERT_NE(NewRangeEntry(song, r), nullptr);
        for (const CursorParams& c : {CursorParams{1000, "Kick"}, CursorParams{30000, "Drop"}})
            ASSERT_NE(NewCursorEntry(song, c), nullptr);
        // Both current pointers are cleared once the entries are added, so a dialog opens without
        // a selection (-1) unless the test sets a current entry itself.
        song->pi_CurrentRange = nullptr;
        song->pi_CurrentCursor = nullptr;
    }
    // Some tests open no dialog and others have already destroyed its window, hence both checks.
    // The window goes before the object behind it, and both go before the base class takes down
    // the main frame they were created on.
    void TearDown() override {
        if (dlg && dlg->exists())
            dlg->destroy();
        dlg.reset();
        ArrangeWindowTest::TearDown();
    }
    // The project is handed over before the window is created, because creation already fills the
    // list and reports a missing project. Assigning dlg releases the previous dialog object, so a
    // test that opens several must destroy the earlier window first.
    template <typename Dlg> void Open(ProjektInfo* p) {
        auto d = std::make_unique<Dlg>(g_pMainFrame);
        d->m_Projekt = p;
        dlg = std::move(d);
        ASSERT_TRUE(dlg->createModeless());
    }
    // Looks the control up afresh on each call. Callers use the result without a check, so a
    // dialog with its list box has to be open.
    platform::ListBoxControl* List() const {
        return dynamic_cast<platform::ListBoxControl*>(dlg->getItem(IDC_ENTRY_LIST));
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < List()->getCount(); ++i)
            lines.push_back(List()->getText(i));
        return lines;
    }
    // Sends the notice synchronously, so the handler has finished and its effects can be checked
    // when this returns. The control pointer in the second parameter is left at 0.
    void Notify(int id, int code) {
        dlg->sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, code), 0);
    }
    // The selection is set first and the notice follows, since the handler has to find the new
    // line already selected.
    void PickLine(int index) {
        List()->setCurSel(index);
        Notify(IDC_ENTRY_LIST, platform::LBN_SELCHANGE);
    }
    void Press(int id) { Notify(id, platform::BN_CLICKED); }
    // Typing into the name field sends its change notice.
    void Type(const std::string& text) { dlg->setItemText(IDC_ENTRY_NAME, text); }
    std::string Field() const { return dlg->getItemText(IDC_ENTRY_NAME); }

    ProjektInfo* song = nullptr;
    std::unique_ptr<CEntryListDlg> dlg;
};

TEST_F(EntryListTest, AProjectWithoutRangesShowsAnEmptyListAndDeleteDoesNothing) {
    // A second arrangement is used because the fixture's own song already has three ranges.
    ProjektInfo* empty = OpenArrangement(1, "Empty");
    ASSERT_NE(empty, nullptr);
    Open<CRangeListDlg>(empty);
    EXPECT_EQ(List()->getCount(), 0);
    EXPECT_EQ(Field(), "");
    Press(IDC_ENTRY_DELETE);
    // Without a current entry the typed text has nothing to rename, and it must not create an
    // entry either: count and list both stay at 0.
    Type("Nothing");
    EXPECT_EQ(empty->pi_RangeCount, 0);
    EXPECT_EQ(List()->getCount(), 0);
}

TEST_F(EntryListTest, OpeningShowsTheCurrentEntrySelectedWithItsName) {
    // Set before opening, because the dialog takes its first selection from the project's current
    // range.
    song->pi_CurrentRange = FindRangeEntry(song, "Verse");
    Open<CRangeListDlg>(song);
    EXPECT_EQ(Lines(), Names(&song->pi_Ranges));
    EXPECT_EQ(List()->getCurSel(), 1);
    EXPECT_EQ(Field(), "Verse");
    // Filling the name field during opening raises the same change notice as typing. The dialog
    // must come through that without altering the entries.
    EXPECT_EQ(song->pi_RangeCount, 3) << "writing the field renames nothing";
    EXPECT_STREQ(song->pi_CurrentRange->ple_Name, "Verse");
}

TEST_F(EntryListTest, PickingTheThirdRangeMarksItAndDeleteRemovesExactlyIt) {
    Open<CRangeListDlg>(song);
    EXPECT_EQ(List()->getCurSel(), -1);
    // The names are taken from the list itself, so the checks below hold whichever of the ranges
    // happens to stand third.
    const std::vector<std::string> before = Lines();
    ASSERT_EQ(before.size(), 3u);
    PickLine(2);
    // This pointer is good until the delete below. After that the test works with the names saved
    // in before.
    PlayListEntry* third = song->pi_CurrentRange;
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(before[2], third->ple_Name);
    EXPECT_EQ(Field(), third->ple_Name);
    // Picking a line also copies the entry's span into the marked range, which is how the choice
    // becomes visible in the arrangement.
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, third->ple_SourceStart);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, third->ple_SourceEnd);

    Press(IDC_ENTRY_DELETE);
    EXPECT_EQ(song->pi_RangeCount, 2);
    // Deleting leaves no successor current. That is what makes the second press further down a
    // no-op instead of removing the next range.
    EXPECT_EQ(song->pi_CurrentRange, nullptr);
    EXPECT_EQ(Names(&song->pi_Ranges), (std::vector<std::string>{before[0], before[1]}));
    EXPECT_EQ(Lines(), Names(&song->pi_Ranges));
    EXPECT_EQ(Field(), "");
    Press(IDC_ENTRY_DELETE);
    EXPECT_EQ(song->pi_RangeCount, 2) << "nothing current, nothing deleted";
}

// Runs the same steps on both dialogs. A name of 40 characters is cut to 29 in the entry, and the
// list line must show the cut name, not the typed one.
TEST_F(EntryListTest, TypingRenamesTheCurrentEntryInPlaceUpTo29Characters) {
    struct Case {
        bool markers;
        std::string typed, stored;
    } cases[] = {
        {false, "Bridge", "Bridge"},
        {false, std::string(40, 'r'), std::string(29, 'r')},
        {true, "Snare", "Snare"},
        {true, std::string(40, 'm'), std::string(29, 'm')},
    };
    // The cases build on each other: the second one for each kind renames the entry that the first
    // one has just renamed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.markers)
            Open<CRangeDlg131>(song);
        else
            Open<CRangeListDlg>(song);
        // Picks the list that belongs to the opened dialog, so the checks below can be written
        // once for both kinds.
        ListHead* list = c.markers ? &song->pi_Cursors : &song->pi_Ranges;
        PickLine(1);
        Type(c.typed);
        PlayListEntry* current = c.markers ? song->pi_CurrentCursor : song->pi_CurrentRange;
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->ple_Name, c.stored);
        EXPECT_EQ(Names(list).at(1), c.stored) << "the entry keeps its place";
        EXPECT_EQ(Lines(), Names(list));
        // Rewriting the line's text must not lose the selection, or the next typed character would
        // have no line to go to.
        EXPECT_EQ(List()->getCurSel(), 1);
        // The next case replaces the dialog object, so its window is closed here first.
        dlg->destroy();
    }
}

TEST_F(EntryListTest, TheNewButtonAsksForTheNameAndSelectsTheStoredLine) {
    Open<CRangeDlg131>(song);
    // Both ends are set to one position, as a marker is a point and not a span. 20000 differs from
    // the existing markers at 1000 and 30000, so a moved marker can be told apart.
    song->pi_MarkedRange.mr_Start = 20000;
    song->pi_MarkedRange.mr_End = 20000;

    // The prompt has a name filled in and is then cancelled, which shows that the end code decides
    // and not the text.
    driver.expectDialog(IDD_CURSOR_NAME, IDCANCEL, {{IDC_ENTRY_NAME, "Lost"}});
    Press(IDC_ENTRY_NEW);
    EXPECT_EQ(song->pi_CursorCount, 2) << "a cancelled prompt changes nothing";
    EXPECT_EQ(Lines(), Names(&song->pi_Cursors));
    EXPECT_EQ(List()->getCurSel(), -1);

    ScriptedModalDriver::Answer moved;
    moved.templateId = IDD_CURSOR_NAME;
    moved.endCode = IDOK;
    // Runs while the prompt is open: it first checks the proposed name, then overwrites it as a
    // user would.
    moved.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(IDC_ENTRY_NAME), "Curseur");
        r.setValue(IDC_ENTRY_NAME, "Drop");
    };
    driver.expect(moved);
    Press(IDC_ENTRY_NEW);
    // Drop already exists at 30000, so storing under that name gives it the new position 20000 and
    // the count stays at 2.
    EXPECT_EQ(song->pi_CursorCount, 2) << "an existing name moves that marker";
    PlayListEntry* drop = FindCursorEntry(song, "Drop");
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->ple_SourceStart, 20000);
    EXPECT_EQ(Lines(), Names(&song->pi_Cursors));
    // The line is found through the selection and its text, not through a fixed index, so the test
    // makes no assumption about where the moved marker is listed.
    ASSERT_GE(List()->getCurSel(), 0);
    EXPECT_EQ(List()->getText(List()->getCurSel()), "Drop");
    EXPECT_EQ(Field(), "Drop");
    EXPECT_EQ(song->pi_CurrentCursor, drop);

    // Break is a new name, so the same marked position now yields a third marker instead of moving
    // one.
    driver.expectDialog(IDD_CURSOR_NAME, IDOK, {{IDC_ENTRY_NAME, "Break"}});
    Press(IDC_ENTRY_NEW);
    EXPECT_EQ(song->pi_CursorCount, 3);
    EXPECT_EQ(Lines(), Names(&song->pi_Cursors));
    EXPECT_EQ(List()->getText(List()->getCurSel()), "Break");
    // Nothing left in the queue proves that each of the three presses really opened its prompt.
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(EntryListTest, TheRangeListStoresTheMarkedSpanUnderTheGivenName) {
    Open<CRangeListDlg>(song);
    // The span is set after opening, so the New button has to read the marked range at the moment
    // of the press.
    song->pi_MarkedRange.mr_Start = 700;
    song->pi_MarkedRange.mr_End = 900;
    ScriptedModalDriver::Answer named;
    named.templateId = IDD_RANGE_NAME;
    named.endCode = IDOK;
    named.inspect = [](ModalRequest& r) {
        // The range prompt proposes a different default name from the marker prompt, so each
        // dialog is checked for its own text.
        EXPECT_EQ(r.value(IDC_ENTRY_NAME), "Secteur/Domaine");
        r.setValue(IDC_ENTRY_NAME, "Outro");
    };
    driver.expect(named);
    Press(IDC_ENTRY_NEW);
    PlayListEntry* outro = FindRangeEntry(song, "Outro");
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(outro->ple_SourceStart, 700);
    EXPECT_EQ(outro->ple_SourceEnd, 900);
    EXPECT_EQ(Lines(), Names(&song->pi_Ranges));
    EXPECT_EQ(List()->getText(List()->getCurSel()), "Outro");
    EXPECT_EQ(Field(), "Outro");

    // Picking it again later recalls its span.
    song->pi_MarkedRange.mr_Start = 0;
    song->pi_MarkedRange.mr_End = 0;
    PickLine(0);
    // The marked range was zeroed above, so the 700 and 900 expected below can come from nowhere
    // but the stored entry.
    PickLine(List()->findStringExact("Outro"));
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 700);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 900);
}

TEST_F(EntryListTest, PickingAMarkerMarksItsPositionAndADoubleClickCentresTheView) {
    // The view gets a size before the dialog opens, since the double click at the end works on its
    // visible span.
    SizeView(song, 600, 300);
    Open<CRangeDlg131>(song);
    const int drop = List()->findStringExact("Drop");
    ASSERT_GE(drop, 0);
    PickLine(drop);
    EXPECT_EQ(song->pi_CurrentCursor, FindCursorEntry(song, "Drop"));
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 30000);
    EXPECT_EQ(Field(), "Drop");

    ViewRect* v = FirstTrackView(song, song->pi_ActiveView);
    ASSERT_NE(v, nullptr);
    // The view starts at 0 to 4000 with its centre at 2000, far from the marker. Centring on 30000
    // while keeping the width of 4000 gives 28000 to 32000.
    v->vr_Start = 0;
    v->vr_End = 4000;
    // The line is already selected, so the double click notice alone has to move the view.
    Notify(IDC_ENTRY_LIST, platform::LBN_DBLCLK);
    EXPECT_EQ(v->vr_End - v->vr_Start, 4000);
    EXPECT_EQ((v->vr_Start + v->vr_End) / 2, 30000);
}

// Covers the two entry points that open the lists modally, then a list that was given no project.
TEST_F(EntryListTest, TheServicesOpenEachListAndAListWithoutProjectSaysSo) {
    ScriptedModalDriver::Answer ranges;
    ranges.templateId = IDD_RANGE_LIST;
    ranges.endCode = IDOK;
    // The list's value is the index of its selected line. The fixture leaves no range current, so
    // it reads -1.
    ranges.inspect = [](ModalRequest& r) { EXPECT_EQ(r.value(IDC_ENTRY_LIST), "-1"); };
    driver.expect(ranges);
    driver.expectDialog(IDD_MARKER_LIST, IDOK);
    // The calls follow the order of the queued answers: the range list first, then the marker
    // list.
    RunRangeDialog112(song);
    RunRangeDialog131(song);
    EXPECT_EQ(driver.pending(), 0u);

    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    box.endCode = IDOK;
    box.inspect = [](ModalRequest& r) { EXPECT_EQ(r.text, "Pas de projet actif!"); };
    driver.expect(box);
    // Built directly rather than through Open(), so m_Projekt is not set by the test. The message
    // box appears while the window is being created and is answered before createModeless returns.
    CRangeListDlg orphan(g_pMainFrame);
    ASSERT_TRUE(orphan.createModeless());
    EXPECT_EQ(driver.pending(), 0u);
    // The dialog may or may not still have a window after the message, so it is destroyed just
    // when one exists.
    if (orphan.exists())
        orphan.destroy();
}

TEST_F(EntryListTest, TheRangePromptKeeps30CharactersAndTheStoreKeeps29) {
    struct Case {
        int templateId;
        int endCode;
        std::string typed;
        bool stored;
        std::string name;
    } cases[] = {
        {IDD_RANGE_NAME, IDOK, "Coda", true, "Coda"},
        {IDD_RANGE_NAME, IDOK, std::string(40, 'x'), true, std::string(29, 'x')},
        {IDD_CURSOR_NAME, IDOK, std::string(40, 'y'), true, std::string(29, 'y')},
        {IDD_CURSOR_NAME, IDCANCEL, "Gone", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        driver.expectDialog(c.templateId, c.endCode, {{IDC_ENTRY_NAME, c.typed}});
        // Zeroed for each case, so the cancelled prompt can be checked against an empty name and
        // no text carries over from the case before.
        char name[kEntryNameChars] = {};
        EXPECT_EQ(RunEntryNamePrompt(c.templateId, name), c.stored);
        EXPECT_EQ(std::string(name), c.name);
    }
    // Looks at the prompt alone, before its text is copied to a caller. updateData(true) moves the
    // field into m_Name, which holds 30 of the 40 characters, one more than the 29 that reach the
    // caller's buffer above.
    CRangeNameDlg prompt(g_pMainFrame);
    ASSERT_TRUE(prompt.createModeless());
    prompt.setItemText(IDC_ENTRY_NAME, std::string(40, 'z'));
    ASSERT_TRUE(prompt.updateData(true));
    EXPECT_EQ(prompt.m_Name, std::string(30, 'z'));
    prompt.destroy();
}

using RawFormatDialogTest = ArrangeWindowTest;

TEST_F(RawFormatDialogTest, TheRadiosShowTheProposalAndGiveTheConfirmedChoice) {
    // The position in this array is the format number: 0 stands for 16 bit little endian and 3 for
    // signed 8 bit.
    const int kFormats[] = {IDC_RAW_16_LITTLE, IDC_RAW_16_BIG, IDC_RAW_8_UNSIGNED,
                            IDC_RAW_8_SIGNED};
    struct Case {
        RawFormatChoice proposed, answered;
    } cases[] = {
        {{0, 0, 0}, {3, 1, 1}},
        {{3, 1, 1}, {1, 0, 1}},
        {{1, 0, 1}, {2, 1, 0}},
        {{2, 1, 0}, {0, 0, 0}},
    };
    // Each answer is the next case's proposal and the last returns to the first, so each of the
    // four formats is proposed once and chosen once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.format);
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_RAW_FORMAT;
        a.endCode = IDOK;
        a.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "Format import.");
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(r.value(kFormats[i]), i == c.proposed.format ? "1" : "0") << i;
            EXPECT_EQ(r.value(IDC_RAW_MONO), c.proposed.stereo ? "0" : "1");
            EXPECT_EQ(r.value(IDC_RAW_STEREO), c.proposed.stereo ? "1" : "0");
            EXPECT_EQ(r.value(IDC_RAW_HD), c.proposed.ram ? "0" : "1");
            EXPECT_EQ(r.value(IDC_RAW_RAM), c.proposed.ram ? "1" : "0");
            // The old button is switched off as well as the new one switched on, so exactly one of
            // the group is set when OK reads it.
            for (int i = 0; i < 4; ++i)
                r.setValue(kFormats[i], i == c.answered.format ? "1" : "0");
            r.setValue(IDC_RAW_MONO, c.answered.stereo ? "0" : "1");
            r.setValue(IDC_RAW_STEREO, c.answered.stereo ? "1" : "0");
            r.setValue(IDC_RAW_HD, c.answered.ram ? "0" : "1");
            r.setValue(IDC_RAW_RAM, c.answered.ram ? "1" : "0");
        };
        driver.expect(a);
        // Goes in as the proposal and comes back as the answer. Each case changes the format, so a
        // dialog that ignored the buttons would fail.
        RawFormatChoice choice = c.proposed;
        ASSERT_TRUE(RunRawFormatChoice(choice));
        EXPECT_EQ(choice.format, c.answered.format);
        EXPECT_EQ(choice.stereo, c.answered.stereo);
        EXPECT_EQ(choice.ram, c.answered.ram);
    }
}

TEST_F(RawFormatDialogTest, TheHelpButtonOpensTheHelpPage) {
    CRawFormatDlg dlg(g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    ASSERT_NE(dlg.getItem(57670), nullptr);
    EXPECT_TRUE(dlg.getItem(57670)->isEnabled());
    EXPECT_TRUE(dlg.getItem(IDOK)->isEnabled());
    // The message carries the button itself in its second parameter, as a real click on a control
    // does.
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(57670, platform::BN_CLICKED),
                    reinterpret_cast<platform::LParam>(dlg.getItem(57670)));
    EXPECT_EQ(OpenedTargets(1).size(), 1u);
    dlg.destroy();
}

TEST_F(RawFormatDialogTest, TheImportWordGoesThroughTheDialogAndACancelKeepsIt) {
    // The dialog proposes what this global word holds, and 0 means the first format, mono and hard
    // disk. That is why the script below switches exactly those three buttons off.
    RawFormatWord = 0;
    driver.expectDialog(IDD_RAW_FORMAT, IDOK,
                        {{IDC_RAW_16_LITTLE, "0"},
                         {IDC_RAW_8_SIGNED, "1"},
                         {IDC_RAW_MONO, "0"},
                         {IDC_RAW_STEREO, "1"},
                         {IDC_RAW_HD, "0"},
                         {IDC_RAW_RAM, "1"}});
    // The low bits carry format number 3, and the two top bits, 0x8000 and 0x4000, carry stereo
    // and RAM between them.
    EXPECT_EQ(RunRawFormatDlg(), 0xC003);
    // The buttons are changed before the cancel, so the unchanged word shows that edits are
    // dropped. The caller learns of the cancel through -1.
    driver.expectDialog(IDD_RAW_FORMAT, IDCANCEL, {{IDC_RAW_8_SIGNED, "0"}, {IDC_RAW_16_BIG, "1"}});
    EXPECT_EQ(RunRawFormatDlg(), -1);
    EXPECT_EQ(RawFormatWord, 0xC003);
    EXPECT_EQ(driver.pending(), 0u);
    // The word is global and outlives the test, so it is put back for whatever runs next.
    RawFormatWord = 0;
}

} // namespace
