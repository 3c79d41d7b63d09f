/*
 * Tests the dialogs that work on the objects placed in an arrangement: naming, repeating, listing,
 * object information and the option boxes. The fixture opens a recording and an empty four-track
 * song, and Place puts objects cut from the recording onto the song's tracks. Some dialogs run to
 * their end on a queued answer, while others are created modeless and driven by control messages,
 * so that their values can be read between two steps. The results are then checked in the song's
 * records or in the global options.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/shell/dialogs/objects/object_dlgs.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/ui/controls/controls.h"
#include "resources/arranger/resource.h"

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

class ObjectDialogsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        take = OpenSample(44100, "Take");
        song = OpenArrangement(4);
        song->pi_Size = 10000;
        CurrentProjekt = song;
    }
    // Builds an object by hand, without the editing commands, and appends it to its track. Objects
    // stay in the order of the calls; nothing is sorted by start here.
    PlayListEntry* Place(int track, int32_t start, int32_t end, const char* name,
                         bool selected = false) {
        SampleInfo* t = TrackAt(song, track);
        PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
        // The entry refers to the recording's sample and does not copy it, so it takes a lock on
        // that sample for itself.
        e->ple_Sample = LockSample(TrackAt(take, 0));
        e->ple_Projekt = take;
        e->ple_Start = start;
        e->ple_End = end;
        // The piece of the source is as long as the object, so 1000 to 3000 gives a source end of
        // 2000.
        e->ple_SourceEnd = end - start;
        e->ple_Flags = selected ? PLE_SELECTED : 0;
        std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", name);
        // The list and the counter are kept apart, so each insertion has to update both.
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        return e;
    }
    ProjektInfo* take = nullptr;
    ProjektInfo* song = nullptr;
};

TEST_F(ObjectDialogsTest, TheNameDialogRenamesTheSelectedObjectsOnlyOnOk) {
    PlayListEntry* a = Place(0, 0, 100, "one", true);
    PlayListEntry* b = Place(1, 0, 100, "two");
    // Cancel comes first, while the object still has its old name; after the OK it could no longer
    // be told whether Cancel had kept it.
    const struct {
        int endCode;
        const char* expected;
    } cases[] = {{IDCANCEL, "one"}, {IDOK, "Lead"}};
    for (const auto& c : cases) {
        ScriptedModalDriver::Answer answer;
        answer.templateId = IDD_OBJECT_NAME;
        answer.endCode = c.endCode;
        answer.inspect = [](ModalRequest& r) {
            // The field starts with a general word and not with the name of the selected object,
            // which is "one" here.
            EXPECT_EQ(r.value(101), "Objet");
            r.setValue(101, "Lead");
        };
        driver.expect(answer);
        RunObjectNameDialog(song);
        EXPECT_STREQ(a->ple_Name, c.expected);
        EXPECT_STREQ(b->ple_Name, "two");
    }
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(ObjectDialogsTest, TheRepeatDialogShowsTheSpanAndKeepsItsNumbersConsistent) {
    Place(1, 1000, 3000, "loop", true);
    const RepeatSpan span = GetRepeatSpan(song);
    // The object reaches from 1000 to 3000, so the step is 2000, and ten copies make the total of
    // 20000.
    CRepeatObjectsDlg dlg(song, RepeatValues{span.Step(), 20000, 10}, g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    EXPECT_EQ(dlg.getItemText(205), "2.000");
    EXPECT_EQ(dlg.getItemText(213), "20.000");
    EXPECT_EQ(dlg.getItemText(263), "10");
    // Each row goes on from the values the row before it left. A new total is divided by the
    // count, 25000 / 10 = 2500; a new step or count recalculates the total, 3000 * 10 = 30000 and
    // 3000 * 4 = 12000. With a count of 0 nothing can be divided, so the last row takes the total
    // of 9000 and leaves the step at 3000.
    const struct {
        int id;
        const char* typed;
        int32_t step, total, count;
        const char* stepText;
    } cases[] = {
        {213, "25000", 2500, 25000, 10, "2.500"}, {205, "3000", 3000, 30000, 10, "3.000"},
        {263, "4", 3000, 12000, 4, "3.000"},      {263, "0", 3000, 0, 0, "3.000"},
        {213, "9000", 3000, 9000, 0, "3.000"},
    };
    for (const auto& c : cases) {
        dlg.setItemText(c.id, c.typed);
        // A typed number takes effect when the field loses the focus, so this message is what
        // starts the recalculation.
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(c.id, platform::EN_KILLFOCUS), 0);
        EXPECT_EQ(dlg.m_Values.step, c.step) << c.id << " " << c.typed;
        EXPECT_EQ(dlg.m_Values.total, c.total) << c.id << " " << c.typed;
        EXPECT_EQ(dlg.m_Values.count, c.count) << c.id << " " << c.typed;
        EXPECT_EQ(dlg.getItemText(205), c.stepText) << c.id << " " << c.typed;
    }
    dlg.destroy();
}

TEST_F(ObjectDialogsTest, ConfirmingTheRepeatDialogPlacesTheCopies) {
    Place(1, 1000, 3000, "loop", true);
    driver.expectDialog(IDD_REPEAT_OBJECTS, IDOK);
    RunRepeatObjectsDialog(song);
    std::vector<int32_t> starts;
    for (PlayListEntry* e : Entries(TrackAt(song, 1)))
        starts.push_back(e->ple_Start);
    // The original and ten copies, each 2000 after the one before: 1000 + 10 * 2000 = 21000. The
    // last one ends at 23000, beyond the old size of 10000, so the song has to grow.
    ASSERT_EQ(starts.size(), 11u);
    EXPECT_EQ(starts.back(), 21000);
    EXPECT_EQ(song->pi_Size, 25000);
}

TEST_F(ObjectDialogsTest, TheObjectListSortsByStartAndFindsIgnoringCase) {
    // Placed out of order, with two objects that both start at 100, to test the sorting and how
    // ties are settled.
    Place(2, 500, 900, "xABy");
    Place(0, 100, 200, "ab", true);
    Place(1, 100, 300, "cd");
    Place(3, 50, 60, "Ab");
    CObjectDlg144 dlg(song, g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    auto* list = dynamic_cast<platform::ListBoxControl*>(dlg.getItem(207));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < list->getCount(); ++i) {
        const std::string line = list->getText(i);
        // The columns are separated by tabs and the name is the last one.
        names.push_back(line.substr(line.rfind('\t') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ab", "ab", "cd", "xABy"}))
        << "equal starts keep the track order";
    EXPECT_NE(list->getText(1).find("\tTake\t"), std::string::npos);
    // The list opens with the song's own selection: "ab", in row 1, was the one placed as
    // selected.
    EXPECT_TRUE(list->getSel(1));
    EXPECT_FALSE(list->getSel(0));

    // The search finds the text anywhere in a name and in either case, so "Ab", "ab" and "xABy"
    // match and "cd" does not. The selection must change both in the list and in the objects,
    // which each row reaches through its item data.
    dlg.setItemText(269, "ab");
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(268, platform::BN_CLICKED),
                    0);
    for (int i = 0; i < list->getCount(); ++i) {
        auto* e = reinterpret_cast<PlayListEntry*>(list->getItemData(i));
        EXPECT_EQ(list->getSel(i), names[i] != "cd") << names[i];
        EXPECT_EQ(IsSelected(e), names[i] != "cd") << names[i];
    }

    // Changing a row by code touches the list alone. The notification sent next is what makes the
    // dialog carry the change over to the object.
    list->setSel(0, false);
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(207, platform::LBN_SELCHANGE),
                    0);
    EXPECT_FALSE(IsSelected(reinterpret_cast<PlayListEntry*>(list->getItemData(0))));
    dlg.destroy();
}

TEST_F(ObjectDialogsTest, TheInformationDialogShowsTheSourceAndRenamesOnOk) {
    PlayListEntry* e = Place(0, 0, 100, "Beat", true);
    // The source is shown as folder, slash and name, which gives "/music/Take".
    std::snprintf(take->pi_Folder, sizeof take->pi_Folder, "%s", "/music");
    take->pi_Tempo = 120;
    ScriptedModalDriver::Answer answer;
    answer.templateId = IDD_OBJECT_INFO;
    answer.endCode = IDOK;
    answer.values = {{460, "Groove"}};
    answer.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(253), "/music/Take");
        EXPECT_EQ(r.value(160), "120");
    };
    driver.expect(answer);
    RunObjectInfoDialog(song);
    EXPECT_STREQ(e->ple_Name, "Groove");
    EXPECT_EQ(driver.pending(), 0u);

    // Without a selected object the call must return at once. No answer is queued for it, and the
    // number of dialogs seen stays at 1.
    e->ple_Flags = 0;
    RunObjectInfoDialog(song);
    EXPECT_TRUE(driver.seen().size() == 1u) << "no selected object: no dialog";
}

TEST_F(ObjectDialogsTest, TheOptionDialogsShowAndWriteTheirBits) {
    // Bit 15 belongs to box 277 and bit 18 to box 281. Swapping the two ticks must leave bit 18
    // alone set.
    OptionFlags = 1u << 15;
    ScriptedModalDriver::Answer flags;
    flags.templateId = IDD_OPTION_FLAGS;
    flags.endCode = IDOK;
    flags.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(277), "1");
        EXPECT_EQ(r.value(281), "0");
        r.setValue(277, "0");
        r.setValue(281, "1");
    };
    driver.expect(flags);
    RunOptionFlagsDialog();
    EXPECT_EQ(OptionFlags, 1u << 18);

    // Box 125 is bit 0 of the first word and box 130 is bit 1 of the second. Clearing the one
    // turns 0x153 into 0x152 and setting the other turns 0x2055 into 0x2057, while the remaining
    // bits pass through unchanged.
    ObjectDisplayOptions[0] = 0x153;
    ObjectDisplayOptions[1] = 0x2055;
    song->pi_ViewMode = 1;
    ScriptedModalDriver::Answer display;
    display.templateId = IDD_DISPLAY_OPTIONS;
    display.endCode = IDOK;
    display.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(125), "1");
        EXPECT_EQ(r.value(127), "0");
        EXPECT_EQ(r.value(129), "1");
        EXPECT_EQ(r.value(134), "1") << "the radio group starts at the view mode";
        r.setValue(125, "0");
        r.setValue(130, "1");
    };
    driver.expect(display);
    RunDisplayOptionsDialog(song);
    EXPECT_EQ(ObjectDisplayOptions[0], 0x152u);
    EXPECT_EQ(ObjectDisplayOptions[1], 0x2057u);
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
