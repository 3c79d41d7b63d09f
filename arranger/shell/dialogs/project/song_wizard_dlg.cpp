/*
 * Builds a song out of named ranges of the arrangement and edits them as whole parts while a modal
 * dialog is open. RunSongWizard checks the project and the chosen wave file, then creates the
 * dialog, whose constructor binds control ids to handlers in two maps. onMessage sends clicks to
 * one map and selection changes to the other. The handlers share two things: the global
 * SongWizard, which keeps the choices between openings, and the project's marked range, which
 * names the part being worked on. After an edit the handlers call FillPartList again, since ranges
 * may have come, gone or moved.
 */
#include "arranger/shell/dialogs/project/song_wizard_dlg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/song_parts.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/my_list_box.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/host/file_browser.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

SongWizardSettings SongWizard;

namespace {

constexpr int kPartList = 112;
constexpr int kVariationCombos[8] = {373, 379, 380, 381, 382, 383, 384, 385};
constexpr const char* kPartTypes[] = {"Intro", "Bridge", "Refrain", "Verse", "Ending"};
constexpr uint32_t kFlag2ToolTips = 0x08;
constexpr uint32_t kWaveListOptions = 0x200 | 0x80 | 0x40 | 0x8 | 0x4;
constexpr int kWaveListId = 104;

// Pairs a control id with the string resource of its tool tip; controls without a row go to the
// base class's handling.
struct Tip {
    int control;
    uint32_t text;
};
constexpr Tip kTips[] = {{1, 2044},   {3, 2030},   {4, 2043},   {101, 2039}, {104, 2035},
                         {112, 2029}, {166, 2031}, {167, 2033}, {168, 2032}, {169, 2034},
                         {320, 2037}, {321, 2038}, {372, 2027}, {373, 2041}, {379, 2041},
                         {380, 2041}, {381, 2041}, {382, 2041}, {383, 2041}, {384, 2041},
                         {385, 2041}, {375, 2028}, {378, 2024}, {388, 2025}, {389, 2026}};

// Entry i is skinned into buttons_[i]. The table has 14 ids and the array 16 places, so more than
// two further buttons need a larger array.
constexpr int kButtons[] = {4,   388, 389, 3,   166,  167,      168,
                            169, 101, 320, 321, IDOK, IDCANCEL, 57670};

ComboBoxControl* Combo(const Dialog& d, int id) {
    return dynamic_cast<ComboBoxControl*>(d.getItem(id));
}

ListBoxControl* PartList(const Dialog& d) {
    return dynamic_cast<ListBoxControl*>(d.getItem(kPartList));
}

void Enable(const Dialog& d, int id, bool on) {
    if (Window* w = d.getItem(id))
        w->enableWindow(on);
}

// The combo box lists 1, 2 and 4 bars, so its index is not the length: index 2 gives 4, and an
// unknown index gives 1.
int32_t LoopLengthOfIndex(int index) {
    return index == 2 ? 4 : index == 1 ? 2 : 1;
}

// Goes back from bars to the combo index. Lengths the list does not offer still get an entry: 3
// bars give index 0, and 8 bars give index 2.
int IndexOfLoopLength(int32_t bars) {
    return bars >= 4 ? 2 : bars == 2 ? 1 : 0;
}

// Last in the order of the range list, without comparing positions; null when the project has no
// ranges.
PlayListEntry* LastRange(ProjektInfo* p) {
    PlayListEntry* last = nullptr;
    for (PlayListEntry* r : Ranges(p))
        last = r;
    return last;
}

// True as soon as one track has one entry. AddPart and onInitDialog use it to tell an empty
// arrangement from one in use.
bool HasObjects(ProjektInfo* p) {
    for (SampleInfo* track : Tracks(p))
        for (PlayListEntry* e : Entries(track)) {
            (void)e;
            return true;
        }
    return false;
}

// The base loop's tempo becomes the arrangement's, unless it has none or
// is the default 120.
void TakeLoopTempo(ProjektInfo* p) {
    char path[kSelectedPathChars];
    std::snprintf(path, sizeof path, "%s", BrowserFile);
    // A file that can't be opened leaves the project's tempo as it is.
    MmioFile* file = OpenMmioFile(path, kMmioRead, 0);
    if (file == nullptr)
        return;
    int32_t tempo = 0;
    ReadWaveBars(file, &tempo, nullptr);
    CloseMmioFile(file);
    // The test on pi_GridDivisions also keeps the division below from a zero or negative divisor.
    if (tempo == 0 || tempo == 120 || p->pi_GridDivisions <= 0)
        return;
    p->pi_Tempo = tempo;
    // Keeps the grid step in line with the new tempo. At a rate of 44100, tempo 140 and 4
    // divisions this is 44100 * 240 / 560 = 18900 samples, a quarter note.
    p->pi_SamplesPerBeat = p->pi_Rate * 240.0 / (tempo * static_cast<double>(p->pi_GridDivisions));
}

} // namespace

PlayListEntry* RangeOfMarkedRange(ProjektInfo* p) {
    if (p == nullptr)
        return nullptr;
    // Both ends must agree to the sample, and the first match wins. A marking moved by a single
    // sample no longer counts as the part.
    for (PlayListEntry* r : Ranges(p))
        if (r->ple_SourceStart == p->pi_MarkedRange.mr_Start &&
            r->ple_SourceEnd == p->pi_MarkedRange.mr_End)
            return r;
    return nullptr;
}

CSongWizardDlg::CSongWizardDlg(ProjektInfo* projekt, Window* parent)
    : CBackgroundDlg(356, parent), m_Projekt(projekt) {
    if (OptionFlags2 & kFlag2ToolTips)
        enableToolTips(true);
    BindCommands();
}

// An ordinary close has already restored the browser list in onOK or onCancel, so the restore runs
// a second time here and must stay harmless when repeated.
CSongWizardDlg::~CSongWizardDlg() {
    RestoreBrowserList();
    if (list_ && list_->exists())
        list_->destroy();
}

void CSongWizardDlg::doDataExchange(DataExchange& dx) {
    // The stored variation is the combo index, so a box showing "1" stands for 0 in
    // SongWizard.variations.
    for (int i = 0; i < 8; ++i)
        ddxComboIndex(dx, kVariationCombos[i], SongWizard.variations[i]);
}

bool CSongWizardDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    for (size_t i = 0; i < std::size(kButtons); ++i)
        SkinDialogButton(*this, buttons_[i], kButtons[i], kButtons[i] == 4);
    if (ComboBoxControl* c = Combo(*this, 372))
        for (int n = 1; n <= 8; ++n)
            c->addString(n == 1 ? "1 Loop" : std::to_string(n) + " Loops");
    if (ComboBoxControl* c = Combo(*this, 375))
        for (const char* s : {"1 Takt", "2 Takte", "4 Takte"})
            c->addString(s);
    if (ComboBoxControl* c = Combo(*this, 378))
        for (const char* s : kPartTypes)
            c->addString(s);
    for (int id : kVariationCombos)
        if (ComboBoxControl* c = Combo(*this, id))
            for (int n = 1; n <= 7; ++n)
                c->addString(std::to_string(n));
    // SongWizard outlives the dialog, so a type left from an earlier opening is put back to
    // "Intro" when the arrangement is empty.
    if (!HasObjects(m_Projekt))
        SongWizard.partType = kPartTypes[0];
    // FillPartList may take loop count and length from the marked part, and ReadVariations fills
    // the variations. Both must run before ShowCombos, which displays these values.
    FillPartList();
    ReadVariations();
    ShowCombos();
    UpdateButtons();
    setItemText(374, BrowserFile);
    // Control 376 only lends its rectangle to the wave list. It is hidden once the list window
    // exists; if creation fails it stays visible, and the destructor's exists() test skips the
    // destroy.
    if (Window* place = getItem(376)) {
        list_ = NewBrowserFileList();
        if (list_->CreateWithOptions(this, place->windowRect(), kWaveListId, kWaveListOptions)) {
            list_->SetBackColour(Rgb(153, 188, 212));
            list_->SetTextColour(Rgb(0, 0, 0));
            list_->SetSelectionColours(Rgb(255, 255, 255), Rgb(31, 82, 111));
            list_->SetPanelIndex(0);
            place->showWindow(SW_HIDE);
            ShowWaveFolderIn(*list_);
        }
    }
    centerWindow(parentWindow());
    return true;
}

// Brings the controls in line with SongWizard. The combo boxes must be filled before, as this sets
// selections and adds no entries.
void CSongWizardDlg::ShowCombos() {
    if (ComboBoxControl* c = Combo(*this, 372))
        c->setCurSel(SongWizard.loopCount - 1);
    if (ComboBoxControl* c = Combo(*this, 375))
        c->setCurSel(IndexOfLoopLength(SongWizard.loopLength));
    if (ComboBoxControl* c = Combo(*this, 378))
        c->setCurSel(c->findStringExact(SongWizard.partType));
    for (int i = 0; i < 8; ++i) {
        if (ComboBoxControl* c = Combo(*this, kVariationCombos[i]))
            c->setCurSel(SongWizard.variations[i]);
        // One box per loop: with a loop count of 4 the first four boxes are enabled and the other
        // four are grey.
        Enable(*this, kVariationCombos[i], i < SongWizard.loopCount);
    }
    // Shows the part's whole length in bars, for example 4 loops of 2 bars as 8.
    setItemText(386, std::to_string(SongWizard.loopCount * SongWizard.loopLength));
    setItemText(252, SongWizard.partName);
}

void CSongWizardDlg::UpdateButtons() {
    const MarkedRange& m = m_Projekt->pi_MarkedRange;
    // Copying, deleting and cutting need a marked range that is not empty, and are disabled during
    // playback.
    const bool marked = m.mr_Start != m.mr_End && !Neighbours().IsPlaying();
    for (int id : {3, 166, 167})
        Enable(*this, id, marked);
    // The two paste buttons depend on a clip project being there, whatever is marked.
    const bool clip = FindClipProjekt(2) != nullptr;
    for (int id : {168, 169})
        Enable(*this, id, clip);
}

// Rebuilds the list from the project's ranges and selects the one that matches the marked range.
// As a side effect that range's loop count and length replace the current settings.
void CSongWizardDlg::FillPartList() {
    ListBoxControl* list = PartList(*this);
    if (list == nullptr)
        return;
    list->resetContent();
    const PlayListEntry* marked = RangeOfMarkedRange(m_Projekt);
    int selected = -1;
    for (PlayListEntry* r : Ranges(m_Projekt)) {
        const int i = list->addString(r->ple_Name);
        if (r == marked) {
            selected = i;
            // A range entry keeps the loop count less one in ple_Spare1, so a stored 3 means 4
            // loops, and the bars of one loop in ple_Spare2.
            SongWizard.loopCount = static_cast<int32_t>(r->ple_Spare1) + 1;
            SongWizard.loopLength = static_cast<int32_t>(r->ple_Spare2);
        }
    }
    if (list->getCount() == 0)
        list->addString("--No Parts--");
    // Without a matching range this is -1, which leaves no line selected.
    list->setCurSel(selected);
    // ShowCombos turns the count into an index and there are eight variation boxes, so a number
    // outside 1 to 8 falls back to 4.
    if (SongWizard.loopCount < 1 || SongWizard.loopCount > 8)
        SongWizard.loopCount = 4;
    if (SongWizard.loopLength != 1 && SongWizard.loopLength != 2 && SongWizard.loopLength != 4)
        SongWizard.loopLength = 1;
}

void CSongWizardDlg::ReadVariations() {
    int32_t bars = 1;
    if (BrowserList != nullptr) {
        const int sel = BrowserList->getCurSel();
        const std::string text = sel >= 0 ? BrowserList->EntryText(sel) : std::string();
        // A final digit in the selected list text is taken as the loop's bars: a text ending in
        // "2" gives 2. Without a digit, a selection or a browser list it stays 1.
        if (!text.empty() && text.back() >= '0' && text.back() <= '9')
            bars = text.back() - '0';
    }
    ReadLoopVariations(m_Projekt, m_Projekt->pi_MarkedRange.mr_Start, bars, SongWizard.variations);
    // If the marked range is a known part, its own stored length counts for more than the digit.
    // This second reading goes into the same array and so has the last word.
    if (const PlayListEntry* r = RangeOfMarkedRange(m_Projekt))
        ReadLoopVariations(m_Projekt, m_Projekt->pi_MarkedRange.mr_Start,
                           static_cast<int32_t>(r->ple_Spare2), SongWizard.variations);
    for (int i = 0; i < 8; ++i)
        if (ComboBoxControl* c = Combo(*this, kVariationCombos[i]))
            c->setCurSel(SongWizard.variations[i]);
}

void CSongWizardDlg::MarkPart(const PlayListEntry* range) {
    SetSelectionMarkers(m_Projekt, range->ple_SourceStart, range->ple_SourceEnd);
    CurrentServices().DrawCursorMarks(m_Projekt);
}

void CSongWizardDlg::OnPartSelected() {
    ListBoxControl* list = PartList(*this);
    const int sel = list ? list->getCurSel() : -1;
    if (sel < 0)
        return;
    SongWizard.partName = list->getText(sel);
    setItemText(252, SongWizard.partName);
    PlayListEntry* r = FindRangeEntry(m_Projekt, SongWizard.partName.c_str());
    // The "--No Parts--" line is an ordinary list entry, so a selected text need not name a range.
    if (r == nullptr)
        return;
    // Marking comes first because UpdateButtons and ReadVariations below work from the project's
    // marked range.
    MarkPart(r);
    SongWizard.loopCount = static_cast<int32_t>(r->ple_Spare1) + 1;
    SongWizard.loopLength = static_cast<int32_t>(r->ple_Spare2);
    if (SongWizard.loopCount < 1 || SongWizard.loopCount > 8)
        SongWizard.loopCount = 4;
    if (SongWizard.loopLength != 1 && SongWizard.loopLength != 2 && SongWizard.loopLength != 4)
        SongWizard.loopLength = 1;
    ShowCombos();
    UpdateButtons();
    ReadVariations();
    ShowEntryInView(m_Projekt, r);
}

void CSongWizardDlg::OnLoopCount() {
    // An index of -1 means nothing is selected; the old count then stays. ShowCombos afterwards
    // adjusts the enabled variation boxes and the total of bars.
    if (ComboBoxControl* c = Combo(*this, 372); c && c->getCurSel() >= 0)
        SongWizard.loopCount = c->getCurSel() + 1;
    ShowCombos();
}

void CSongWizardDlg::OnLoopLength() {
    if (ComboBoxControl* c = Combo(*this, 375); c && c->getCurSel() >= 0)
        SongWizard.loopLength = LoopLengthOfIndex(c->getCurSel());
    ShowCombos();
}

void CSongWizardDlg::OnPartType() {
    // The new type takes effect at the next AddPart. The name shown and the part marked below
    // still come from partName, which a change of type leaves alone.
    if (ComboBoxControl* c = Combo(*this, 378); c && c->getCurSel() >= 0)
        SongWizard.partType = c->getLBText(c->getCurSel());
    setItemText(252, SongWizard.partName);
    if (PlayListEntry* r = FindRangeEntry(m_Projekt, SongWizard.partName.c_str()))
        MarkPart(r);
}

void CSongWizardDlg::AddPart(bool insert) {
    ProjektInfo* p = m_Projekt;
    // The loop's tempo is taken only while the arrangement is empty, and before the part is added;
    // with objects present the tempo stays.
    if (!HasObjects(p))
        TakeLoopTempo(p);
    // AddSongPart gets the address of partName for the name of the new part, which ShowCombos then
    // displays.
    AddSongPart(p, SongWizard.partType.c_str(), SongWizard.loopCount, SongWizard.loopLength, insert,
                &SongWizard.partName);
    FillPartList();
    ShowCombos();
    UpdateButtons();
    CurrentServices().RedrawArrangement(p);
}

void CSongWizardDlg::DeletePart(bool cut) {
    ProjektInfo* p = m_Projekt;
    if (cut)
        CutMarkedRange(p);
    else
        DeleteMarkedRange(p, 0);
    // The cut or delete works on the marked time span; the named range entry is looked up and
    // removed separately, if it is still there.
    if (PlayListEntry* r = FindRangeEntry(p, SongWizard.partName.c_str()))
        DeleteRangeEntry(p, r);
    SetSelectionMarkers(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    FillPartList();
    CurrentServices().DrawCursorMarks(p);
    UpdateButtons();
}

void CSongWizardDlg::InsertCopy(bool append) {
    ProjektInfo* p = m_Projekt;
    // Appending moves the start of the marking to the end of the last range. With no ranges the
    // clipboard goes in at the present marking, as with a plain insert.
    if (append)
        if (const PlayListEntry* last = LastRange(p))
            p->pi_MarkedRange.mr_Start = last->ple_SourceEnd;
    InsertClipboard(p, 1);
    SetSelectionMarkers(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    FillPartList();
    CurrentServices().DrawCursorMarks(p);
    UpdateButtons();
}

void CSongWizardDlg::RestoreBrowserList() {
    RestoreFirstPanelBrowserList();
}

void CSongWizardDlg::onOK() {
    RestoreBrowserList();
    CBackgroundDlg::onOK();
}

void CSongWizardDlg::onCancel() {
    RestoreBrowserList();
    CBackgroundDlg::onCancel();
}

LResult CSongWizardDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // Bit 30 of lParam is set when the key was already down, so holding the space bar does not
    // switch playback on and off repeatedly.
    if (msg == WM_KEYDOWN && wp == VK_SPACE && (lp & (1 << 30)) == 0) {
        Neighbours().TogglePlayback();
        return 0;
    }
    if (msg == WM_NOTIFY) {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        // hdr.from is used as a window only if the request carries TTF_IDISHWND; its control id
        // then selects the row in kTips.
        if (r != nullptr && r->hdr.code == TTN_NEEDTEXT && (r->flags & TTF_IDISHWND) && r->hdr.from)
            for (const Tip& t : kTips)
                if (t.control == r->hdr.from->id()) {
                    SetToolTipText(*r, LoadResString(t.text));
                    return 1;
                }
        return CBackgroundDlg::onMessage(msg, wp, lp);
    }
    if (msg != WM_COMMAND)
        return CBackgroundDlg::onMessage(msg, wp, lp);
    const int id = static_cast<int>(LoWord(wp));
    const unsigned code = HiWord(wp);
    // Selection changes have a map of their own. Ids not bound there are tried as variation boxes
    // or the wave list, and the message still goes on to the base class.
    if (code == CBN_SELCHANGE || code == LBN_SELCHANGE) {
        if (selections_.dispatch(id))
            return 0;
        OnVariationChosen(id);
    }
    if (code == BN_CLICKED && commands_.dispatch(id))
        return 0;
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

void CSongWizardDlg::OnVariationChosen(int id) {
    for (int i = 0; i < 8; ++i)
        if (id == kVariationCombos[i])
            if (ComboBoxControl* c = Combo(*this, id))
                SongWizard.variations[i] = std::max(0, c->getCurSel());
    // A new choice in the wizard's own wave list updates the file name on display.
    if (id == kWaveListId)
        setItemText(374, BrowserFile);
}

void CSongWizardDlg::ShuffleVariations() {
    std::random_device seed;
    std::mt19937 random(seed());
    // Both ends are included, giving 0 to 6 for the seven entries labelled 1 to 7. All eight
    // values are drawn, also those of disabled boxes.
    std::uniform_int_distribution<int> step(0, 6);
    for (int32_t& v : SongWizard.variations)
        v = step(random);
    ShowCombos();
}

void CSongWizardDlg::UndoOrRedo(bool undo) {
    // Taken before the step, because undo or redo can change the number of views; in that case the
    // whole project window is redrawn instead of the arrangement alone.
    const int32_t views = m_Projekt->pi_ViewCount;
    if (undo)
        UndoProjekt(m_Projekt);
    else
        RedoProjekt(m_Projekt);
    if (m_Projekt->pi_ViewCount != views)
        CurrentServices().RedrawProjectWindow(m_Projekt);
    else
        CurrentServices().RedrawArrangement(m_Projekt);
    FillPartList();
}

void CSongWizardDlg::BindCommands() {
    // The lists and combo boxes act on a change of their selection.
    selections_.on(372, [this](int) { OnLoopCount(); });
    selections_.on(375, [this](int) { OnLoopLength(); });
    selections_.on(378, [this](int) { OnPartType(); });
    selections_.on(kPartList, [this](int) { OnPartSelected(); });

    CommandMap& m = commands_;
    // In the paired bindings the id picks the variant: 389 inserts and 388 appends, 167 cuts and
    // 166 deletes, 169 appends the copy and 168 inserts it, 320 undoes and 321 redoes.
    m.onRange(388, 389, [this](int id) { AddPart(id == 389); });
    m.on(3, [this](int) {
        CopyMarkedRange(m_Projekt);
        FillPartList();
        UpdateButtons();
    });
    m.onRange(166, 167, [this](int id) { DeletePart(id == 167); });
    m.onRange(168, 169, [this](int id) { InsertCopy(id == 169); });
    m.on(4, [this](int) { ShuffleVariations(); });
    m.on(101, [this](int) {
        if (MainFrameWindow()) {
            // sendMessage returns after the command has been handled, so InternalRestart is set
            // for just that time. Posting the message instead would clear the flag too early.
            Playback().InternalRestart.store(1);
            MainFrameWindow()->sendMessage(WM_COMMAND, 32956, 0);
            Playback().InternalRestart.store(0);
        }
        UpdateButtons();
    });
    m.onRange(320, 321, [this](int id) { UndoOrRedo(id == 320); });
}

void RunSongWizard(ProjektInfo* projekt) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_ARRANGEMENT)
        return;
    const size_t n = std::strlen(BrowserFile);
    // The length is tested before the suffix, so BrowserFile + n - 4 can't point before the text.
    // At least one character must precede the extension: "a.wav" passes, ".wav" does not, and case
    // is ignored.
    if (projekt == nullptr || BrowserList == nullptr || n < 5 ||
        strcasecmp(BrowserFile + n - 4, ".wav") != 0) {
        MessageBoxStr(LoadResString(IDS_WIZARD_NEEDS_WAVE));
        return;
    }
    // Opens on the marked part if there is one; otherwise the name from the last use stays.
    if (const PlayListEntry* r = RangeOfMarkedRange(projekt))
        SongWizard.partName = r->ple_Name;
    CSongWizardDlg dlg(projekt, MainFrameWindow());
    dlg.doModal();
}
