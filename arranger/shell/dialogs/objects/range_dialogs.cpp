/*
 * Lets the user pick, rename, delete and create a project's named ranges and markers, and asks for
 * the name of a new one. CEntryListDlg does the shared work and reaches the project through
 * Entries, Current, Select and Store, which the range and marker dialogs supply. List box rows
 * follow the order of the node list, so a row number converts to an entry and back by counting.
 * Control writes made by the code are bracketed by programWrite_, which keeps onMessage from
 * treating them as user input. The two Run functions at the end choose the dialog class from the
 * template id.
 */
#include "arranger/shell/dialogs/objects/range_dialogs.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/shell/host/frame_host.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// Key numbers above 10 always ask for the name.
constexpr int32_t kNamedKey = 12;
constexpr int kRangePromptChars = 30;

} // namespace

CEntryListDlg::CEntryListDlg(int templateId, Window* parent) : Dialog(templateId, parent) {}

ListBoxControl* CEntryListDlg::List() const {
    return dynamic_cast<ListBoxControl*>(getItem(IDC_ENTRY_LIST));
}

// Returns null for an index past the end and also for -1, the list box's value for no selection.
PlayListEntry* CEntryListDlg::EntryAt(int index) {
    int i = 0;
    for (PlayListEntry* e : NodeRange<PlayListEntry>(Entries())) {
        if (i++ == index)
            return e;
    }
    return nullptr;
}

// Compares pointers and never reads through entry, so a null or unlisted pointer simply gives -1,
// and entries with equal names stay distinct.
int CEntryListDlg::IndexOf(const PlayListEntry* entry) {
    int i = 0;
    for (PlayListEntry* e : NodeRange<PlayListEntry>(Entries())) {
        if (e == entry)
            return i;
        ++i;
    }
    return -1;
}

// Writing the field raises EN_CHANGE, which would otherwise run Rename on the current entry. The
// flag is cleared on return rather than restored, so callers finish their own guarded writes
// before calling this.
void CEntryListDlg::ShowName(const char* name) {
    programWrite_ = true;
    setItemText(IDC_ENTRY_NAME, name);
    programWrite_ = false;
}

bool CEntryListDlg::onInitDialog() {
    Dialog::onInitDialog();
    if (m_Projekt == nullptr) {
        MessageBoxId(IDS_NO_ACTIVE_PROJECT, kBoxOk);
        endDialog(IDCANCEL);
        return true;
    }
    Fill();
    return true;
}

void CEntryListDlg::Fill() {
    ListBoxControl* list = List();
    if (list == nullptr || m_Projekt == nullptr)
        return;
    programWrite_ = true;
    list->resetContent();
    for (PlayListEntry* e : NodeRange<PlayListEntry>(Entries()))
        list->addString(e->ple_Name);
    // The current entry may be null or absent from the list. Then selected_ is -1, which clears
    // the selection, and the name below is left empty without reading the entry.
    selected_ = IndexOf(Current());
    list->setCurSel(selected_);
    programWrite_ = false;
    ShowName(selected_ >= 0 ? Current()->ple_Name : "");
}

void CEntryListDlg::Pick() {
    ListBoxControl* list = List();
    if (list == nullptr || m_Projekt == nullptr)
        return;
    selected_ = list->getCurSel();
    PlayListEntry* e = EntryAt(selected_);
    // With no row selected the project's current entry and the name field stay as they are.
    if (e == nullptr)
        return;
    Select(e);
    ShowName(e->ple_Name);
}

// Runs on each edit of the name field, so the entry is renamed as the user types. The name is cut
// to kEntryNameMax characters in the entry, while the field itself is not rewritten, which leaves
// the caret alone.
void CEntryListDlg::Rename() {
    PlayListEntry* e = m_Projekt != nullptr ? Current() : nullptr;
    const int index = IndexOf(e);
    ListBoxControl* list = List();
    if (e == nullptr || index < 0 || list == nullptr)
        return;
    std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", getItemText(IDC_ENTRY_NAME).c_str());
    programWrite_ = true;
    // A list box has no call to change a string in place, so the row is removed and inserted again
    // at the same index. Removing it loses the selection, which is why it is set again.
    list->deleteString(index);
    list->insertString(index, e->ple_Name);
    list->setCurSel(index);
    programWrite_ = false;
    selected_ = index;
    EntriesChanged();
}

void CEntryListDlg::Delete() {
    PlayListEntry* e = m_Projekt != nullptr ? Current() : nullptr;
    // The index must be found before the entry is deleted, because the search walks the project's
    // list. It is then used to remove the matching row.
    const int index = IndexOf(e);
    ListBoxControl* list = List();
    if (e == nullptr || index < 0 || list == nullptr)
        return;
    DeleteRangeOrCursor(m_Projekt, e);
    Current() = nullptr;
    programWrite_ = true;
    list->deleteString(index);
    list->setCurSel(-1);
    programWrite_ = false;
    selected_ = -1;
    ShowName("");
    EntriesChanged();
}

void CEntryListDlg::New() {
    if (m_Projekt == nullptr)
        return;
    const char* stored = Store();
    if (stored == nullptr)
        return;
    // The name is copied first because Store may return a pointer into an entry, as the marker
    // dialog does, and the copy stays valid whatever happens to that entry.
    char name[kEntryNameChars];
    std::snprintf(name, sizeof name, "%s", stored);
    Fill();
    ListBoxControl* list = List();
    // Store gives back only a name, so the new entry is found by its text, ignoring case, and the
    // first match is taken. It is made current directly, without Select, so this step does not
    // touch the marked range.
    for (int i = 0; list != nullptr && i < list->getCount(); ++i) {
        if (strcasecmp(list->getText(i).c_str(), name) != 0)
            continue;
        programWrite_ = true;
        list->setCurSel(i);
        programWrite_ = false;
        selected_ = i;
        Current() = EntryAt(i);
        ShowName(name);
        break;
    }
    EntriesChanged();
}

LResult CEntryListDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // While programWrite_ is set, notifications skip these handlers and go to the base class.
    if (msg == WM_COMMAND && !programWrite_) {
        const int id = LoWord(wp);
        const int code = HiWord(wp);
        if (id == IDC_ENTRY_LIST && code == LBN_SELCHANGE) {
            Pick();
            return 0;
        }
        if (id == IDC_ENTRY_LIST && code == LBN_DBLCLK) {
            DoubleClicked();
            return 0;
        }
        if (id == IDC_ENTRY_NAME && code == EN_CHANGE) {
            Rename();
            return 0;
        }
        if (id == IDC_ENTRY_DELETE && code == BN_CLICKED) {
            Delete();
            return 0;
        }
        if (id == IDC_ENTRY_NEW && code == BN_CLICKED) {
            New();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

CRangeListDlg::CRangeListDlg(Window* parent) : CEntryListDlg(IDD_RANGE_LIST, parent) {}

ListHead* CRangeListDlg::Entries() {
    return &m_Projekt->pi_Ranges;
}

// Returns a reference to the project's own pointer, so that Delete and New can assign through it.
PlayListEntry*& CRangeListDlg::Current() {
    return m_Projekt->pi_CurrentRange;
}

void CRangeListDlg::Select(PlayListEntry* entry) {
    m_Projekt->pi_CurrentRange = entry;
    SelectSourceRange(m_Projekt, entry);
}

// A null result makes New stop before it refills the list.
const char* CRangeListDlg::Store() {
    return StoreRangeKey(m_Projekt, kNamedKey);
}

CRangeDlg131::CRangeDlg131(Window* parent) : CEntryListDlg(IDD_MARKER_LIST, parent) {}

ListHead* CRangeDlg131::Entries() {
    return &m_Projekt->pi_Cursors;
}

PlayListEntry*& CRangeDlg131::Current() {
    return m_Projekt->pi_CurrentCursor;
}

void CRangeDlg131::Select(PlayListEntry* entry) {
    SelectRangeEntry(m_Projekt, entry);
}

const char* CRangeDlg131::Store() {
    PlayListEntry* c = StoreCursorKey(m_Projekt, kNamedKey, 0);
    return c != nullptr ? c->ple_Name : nullptr;
}

void CRangeDlg131::EntriesChanged() {
    CurrentServices().DrawCursorMarks(m_Projekt);
}

// The first click of a double click has already sent LBN_SELCHANGE, so Pick has put the row in
// selected_.
void CRangeDlg131::DoubleClicked() {
    PlayListEntry* e = m_Projekt != nullptr ? EntryAt(selected_) : nullptr;
    if (e != nullptr)
        CenterViewAt(m_Projekt, m_Projekt->pi_ActiveView, e->ple_SourceStart);
}

CEntryNamePrompt::CEntryNamePrompt(int templateId, uint32_t proposalId, int maxChars,
                                   Window* parent)
    : Dialog(templateId, parent), m_Name(LoadResString(proposalId)), maxChars_(maxChars) {}

bool CEntryNamePrompt::onInitDialog() {
    Dialog::onInitDialog();
    auto* edit = dynamic_cast<EditControl*>(getItem(IDC_ENTRY_NAME));
    if (edit == nullptr)
        return true;
    // The focus is placed here with the whole proposal selected. Returning false afterwards tells
    // the dialog not to move the focus to its default control.
    edit->setFocus();
    edit->setSel(0, -1);
    return false;
}

void CEntryNamePrompt::doDataExchange(DataExchange& dx) {
    ddxText(dx, IDC_ENTRY_NAME, m_Name, maxChars_);
}

CRangeNameDlg::CRangeNameDlg(Window* parent)
    : CEntryNamePrompt(IDD_RANGE_NAME, IDS_RANGE_NAME, kRangePromptChars, parent) {}

// The marker record keeps the first 29 characters of what is typed.
CCursorNameDlg::CCursorNameDlg(Window* parent)
    : CEntryNamePrompt(IDD_CURSOR_NAME, IDS_MARKER_NAME, 0, parent) {}

void RunEntryListDialog(int32_t templateId, ProjektInfo* projekt) {
    if (templateId == IDD_RANGE_LIST) {
        CRangeListDlg dlg(MainFrameWindow());
        dlg.m_Projekt = projekt;
        (void)dlg.doModal();
    } else if (templateId == IDD_MARKER_LIST) {
        CRangeDlg131 dlg(MainFrameWindow());
        dlg.m_Projekt = projekt;
        (void)dlg.doModal();
    }
}

// An unknown template id counts as a cancel. In both cases name is left untouched; otherwise it
// needs room for kEntryNameMax characters and the terminator, and longer input is cut.
bool RunEntryNamePrompt(int32_t templateId, char* name) {
    std::unique_ptr<CEntryNamePrompt> dlg;
    if (templateId == IDD_RANGE_NAME)
        dlg = std::make_unique<CRangeNameDlg>(MainFrameWindow());
    else if (templateId == IDD_CURSOR_NAME)
        dlg = std::make_unique<CCursorNameDlg>(MainFrameWindow());
    if (dlg == nullptr || dlg->doModal() != IDOK)
        return false;
    std::snprintf(name, kEntryNameMax + 1, "%s", dlg->m_Name.c_str());
    return true;
}
