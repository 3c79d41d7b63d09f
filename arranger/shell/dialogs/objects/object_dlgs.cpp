/*
 * Holds the modal dialogs for an arrangement's objects (information, list, name, repeat) and two
 * dialogs of option check boxes. A class fills its members or controls from the entry, project or
 * settings, and its Run function shows it and, for the dialogs that collect a result, applies that
 * after OK. The object list works differently: selecting and searching write the selection flags
 * straight into the entries, so closing it by Cancel takes nothing back. The colour buttons of the
 * information dialog also act at once. The repeat dialog keeps step, total and count in one
 * RepeatValues and rewrites its fields from there.
 */
#include "arranger/shell/dialogs/objects/object_dlgs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/tools/time_parsers.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "platform/media/avi_file.h"
#include "platform/ui/controls/controls.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

constexpr int kName = 460, kFile = 253, kComment = 257, kTempo = 160, kCopyright = 254, kKey = 161,
              kSoftware = 256, kVideoSize = 461, kFrameRate = 462;
constexpr int kForeground = 202, kBackground = 203;
constexpr int kKeyLabel = 463, kVideoSizeLabel = 464, kFrameRateLabel = 465;
constexpr int kList = 207, kSearch = 269, kFind = 268;
constexpr int kNameEdit = 101;
// The index in these two arrays is the number format: 0 samples, 1 milliseconds, 2 time, 3 bars.
// ShowForms and Parse both rely on this order. 207 is also kList, but that belongs to another
// dialog.
constexpr int kStepEdits[4] = {205, 206, 207, 211};
constexpr int kTotalEdits[4] = {213, 214, 215, 216};
constexpr int kCountEdit = 263;
constexpr int kSearchChars = 29;

void Show(Dialog& d, int id, bool on) {
    if (Window* w = d.getItem(id))
        w->showWindow(on ? SW_SHOW : SW_HIDE);
}

void Enable(Dialog& d, int id, bool on) {
    if (Window* w = d.getItem(id))
        w->enableWindow(on);
}

// Only a to z are changed. Umlauts and other characters beyond ASCII keep their case, so a search
// distinguishes it for them.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

Window* Owner() {
    return MainFrameWindow();
}

} // namespace

// ---- information

CObjectInfoDlg::CObjectInfoDlg(PlayListEntry* object, Window* parent)
    : CBackgroundDlg(IDD_OBJECT_INFO, parent), m_Object(object), m_Name(object->ple_Name) {}

void CObjectInfoDlg::doDataExchange(DataExchange& dx) {
    ddxText(dx, kName, m_Name, kObjectNameChars);
    ddxText(dx, kFile, m_File);
    ddxText(dx, kComment, m_Comment);
    ddxText(dx, kTempo, m_Tempo);
    ddxText(dx, kCopyright, m_Copyright);
    ddxText(dx, kKey, m_Key);
    ddxText(dx, kSoftware, m_Software);
    ddxText(dx, kVideoSize, m_VideoSize);
    ddxText(dx, kFrameRate, m_FrameRate);
}

// The texts are collected before the base class set-up near the end, so that the members are
// complete when they are exchanged with the controls. The buttons are skinned after it.
bool CObjectInfoDlg::onInitDialog() {
    ProjektInfo* source = m_Object->ple_Projekt;
    char path[kPathChars] = {};
    if (source != nullptr)
        ConcatPath(path, source->pi_Folder, source->pi_Name);
    m_File = path;
    // An object without a sample gets no kind flags and is therefore shown like a sound: key
    // visible, picture size and frame rate hidden.
    const uint32_t kind = m_Object->ple_Sample ? m_Object->ple_Sample->si_Flags : 0;
    const bool video = (kind & SI_KIND_VIDEO) != 0;
    // Video wins if both flags are set, so at most one of the two is true.
    const bool picture = !video && (kind & SI_PICTURE) != 0;
    Enable(*this, kForeground, !video && !picture);
    Show(*this, kKey, !video && !picture);
    Show(*this, kKeyLabel, !video && !picture);
    Show(*this, kVideoSize, video || picture);
    Show(*this, kVideoSizeLabel, video || picture);
    Show(*this, kFrameRate, video);
    Show(*this, kFrameRateLabel, video);
    char text[96];
    if (video) {
        std::string file;
        std::unique_ptr<AviFile> avi;
        if (Drives().translateExisting(path, &file))
            avi = AviFile::Open(file);
        // A file that cannot be found or opened leaves avi null and the stream at -1; the size and
        // frame rate then stay blank.
        const int stream = avi ? avi->FindStream(kAviStreamVideo) : -1;
        if (avi && stream >= 0) {
            std::snprintf(text, sizeof text, "%ld x %ld", static_cast<long>(avi->Main().width),
                          static_cast<long>(avi->Main().height));
            m_VideoSize = text;
            const AviStreamInfo& info = avi->Stream(stream).Info();
            // The rate is a fraction, and a scale of 0 would divide by zero. A rate of 30000 with
            // a scale of 1001 shows as 29.970.
            if (info.scale != 0) {
                std::snprintf(text, sizeof text, "%6.3lf  Frames / sec.",
                              static_cast<double>(info.rate) / info.scale);
                m_FrameRate = text;
            }
        }
    } else if (picture && source != nullptr && source->pi_PictureBlock != nullptr &&
               source->pi_PictureBlockSize >= 12) {
        // Width and height are read as two 32-bit numbers at bytes 4 and 8, which is why the block
        // must have at least 12 bytes. memcpy makes no demand on the alignment of the block.
        int32_t wh[2];
        std::memcpy(wh, static_cast<const uint8_t*>(source->pi_PictureBlock) + 4, sizeof wh);
        std::snprintf(text, sizeof text, "%ld x %ld", static_cast<long>(wh[0]),
                      static_cast<long>(wh[1]));
        m_VideoSize = text;
    }
    if (source != nullptr) {
        // Info texts may be null, and a std::string must not be built from a null pointer.
        auto info = [&](int i) {
            return source->pi_InfoTexts[i] ? std::string(source->pi_InfoTexts[i]) : std::string();
        };
        m_Comment = info(1);
        m_Key = info(3);
        m_Software = info(4);
        m_Copyright = info(7);
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(source->pi_Tempo));
        m_Tempo = text;
    } else if (platform::MmioFile* f = OpenMmioFile(path, kMmioRead, 0)) {
        WaveInfoSummary summary{};
        ReadWaveInfoSummary(&summary, f, path);
        CloseMmioFile(f);
        m_Comment = summary.comment;
        m_Key = summary.key;
        m_Software = summary.software;
        m_Copyright = summary.copyright;
        m_Tempo = summary.tempo;
    }
    CBackgroundDlg::onInitDialog();
    SkinDialogButton(*this, buttons_[0], kForeground, true);
    SkinDialogButton(*this, buttons_[1], kBackground, true);
    SkinDialogButton(*this, buttons_[2], IDOK);
    if (auto* edit = dynamic_cast<EditControl*>(getItem(kName)))
        edit->setLimitText(kObjectNameChars);
    return true;
}

LResult CObjectInfoDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        const int id = static_cast<int>(LoWord(wp));
        if (id == kForeground || id == kBackground) {
            // Set before the colour dialog opens, because neither RunColourDialog nor
            // SetEntryColour is told by an argument which of the two colours is meant.
            ColourTargetForeground = id == kForeground ? 1 : 0;
            uint32_t colour = 0;
            // The colour is applied as soon as the colour dialog returns true; leaving the
            // information dialog by Cancel does not take it back.
            if (CurrentProjekt != nullptr && CurrentServices().RunColourDialog(colour))
                SetEntryColour(CurrentProjekt, colour);
            return 0;
        }
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

void RunObjectInfoDialog(ProjektInfo*) {
    // The dialog works on the selected entry found here, and without one it does not open.
    PlayListEntry* object = FindSelectedEntryInArrangements();
    if (object == nullptr)
        return;
    CObjectInfoDlg dlg(object, Owner());
    if (dlg.doModal() != IDOK)
        return;
    RenameInfoObject(CurrentProjekt, object, dlg.m_Name.c_str());
    if (CurrentProjekt != nullptr)
        RedrawChangedTracks(CurrentProjekt);
}

// ---- list

CObjectDlg144::CObjectDlg144(ProjektInfo* projekt, Window* parent)
    : CPaintedDlg(IDD_OBJECT_LIST, parent), m_Projekt(projekt) {}

// Fills the list in order of start time. The vector order mirrors the rows, so that the place of a
// new row can be found from the entries and not from the row texts.
bool CObjectDlg144::onInitDialog() {
    CPaintedDlg::onInitDialog();
    auto* list = dynamic_cast<ListBoxControl*>(getItem(kList));
    if (list == nullptr)
        return true;
    list->setTabStops({40, 100});
    if (m_Projekt == nullptr) {
        MessageBoxId(IDS_NO_ACTIVE_PROJECT, kBoxOk | kBoxIconExclamation);
        return true;
    }
    std::vector<PlayListEntry*> order;
    for (auto [track, e] : Objects(m_Projekt)) {
        // Finds the first entry that starts strictly later, so objects with equal starts stay in
        // the order they were met. With rows at 0, 400 and 400, an object at 200 goes to index 1
        // and another at 400 to index 3. The capture e = e makes a plain copy, as C++17 does not
        // let a lambda capture a structured binding by name.
        auto later = std::find_if(order.begin(), order.end(), [e = e](PlayListEntry* o) {
            return o->ple_Start > e->ple_Start;
        });
        // The index is taken before the insertion, which may invalidate the iterator.
        const int index = static_cast<int>(later - order.begin());
        order.insert(later, e);
        char time[kFormatChars];
        FormatSampleTime(m_Projekt, e->ple_Start, time);
        std::string line = std::string(time) + "\t" +
                           (e->ple_Projekt ? e->ple_Projekt->pi_Name : "") + "\t" + e->ple_Name;
        list->insertString(index, line);
        // The row holds a bare pointer that SelectionChanged, Find and the double click cast back.
        // The entries must therefore outlive the dialog.
        list->setItemData(index, reinterpret_cast<uintptr_t>(e));
    }
    // Selection is set after the last insertion, when row i and order[i] have reached their final
    // places.
    for (int i = 0; i < list->getCount(); ++i)
        list->setSel(i, IsSelected(order[static_cast<size_t>(i)]));
    return true;
}

void CObjectDlg144::SelectionChanged() {
    auto* list = dynamic_cast<ListBoxControl*>(getItem(kList));
    if (list == nullptr || m_Projekt == nullptr)
        return;
    // One click can change several rows of a multiple selection, so the flags of all rows are
    // written again, not just those of the row clicked.
    for (int i = 0; i < list->getCount(); ++i) {
        auto* e = reinterpret_cast<PlayListEntry*>(list->getItemData(i));
        e->ple_Flags = WithSelection(e->ple_Flags, list->getSel(i));
    }
    CurrentServices().UpdatePendingEntryBitmaps(m_Projekt);
}

// Replaces the selection with the rows that contain the search text; rows without a match are
// deselected. The whole row is searched, so a hit may lie in the time or the project name as well
// as in the object name.
void CObjectDlg144::Find() {
    auto* list = dynamic_cast<ListBoxControl*>(getItem(kList));
    if (list == nullptr || m_Projekt == nullptr)
        return;
    // Only the first 29 characters count. An empty search field matches every row and so selects
    // the whole list.
    const std::string search = Upper(getItemText(kSearch).substr(0, kSearchChars));
    for (int i = 0; i < list->getCount(); ++i) {
        const bool hit = Upper(list->getText(i)).find(search) != std::string::npos;
        list->setSel(i, hit);
        auto* e = reinterpret_cast<PlayListEntry*>(list->getItemData(i));
        e->ple_Flags = WithSelection(e->ple_Flags, hit);
    }
    CurrentServices().UpdatePendingEntryBitmaps(m_Projekt);
}

LResult CObjectDlg144::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        if (id == kList && code == LBN_SELCHANGE) {
            SelectionChanged();
            return 0;
        }
        if (id == kList && code == LBN_DBLCLK) {
            auto* list = dynamic_cast<ListBoxControl*>(getItem(kList));
            // A missing list box gives -1, so the test below also keeps the null pointer from
            // being used.
            const int at = list ? list->getCurSel() : -1;
            if (m_Projekt != nullptr && at >= 0) {
                auto* e = reinterpret_cast<PlayListEntry*>(list->getItemData(at));
                CenterViewAt(m_Projekt, m_Projekt->pi_ActiveView, e->ple_Start);
            }
            return 0;
        }
        if (id == kFind && code == BN_CLICKED) {
            Find();
            return 0;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void RunObjectListDialog(ProjektInfo* projekt) {
    CObjectDlg144 dlg(projekt, Owner());
    dlg.doModal();
}

// ---- name

CObjectNameDlg::CObjectNameDlg(Window* parent)
    : CPaintedDlg(IDD_OBJECT_NAME, parent), m_Name(LoadResString(IDS_OBJECT_NAME)) {}

// Starts with the default name the constructor loads from the resources; after OK the same member
// carries the typed name to NameSelectedObjects.
void CObjectNameDlg::doDataExchange(DataExchange& dx) {
    ddxText(dx, kNameEdit, m_Name, kObjectNameChars);
}

bool CObjectNameDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (auto* edit = dynamic_cast<EditControl*>(getItem(kNameEdit))) {
        edit->setLimitText(kObjectNameChars);
        edit->setFocus();
    }
    // False keeps the focus on the name field; true would let the dialog manager place it.
    return false;
}

void RunObjectNameDialog(ProjektInfo* projekt) {
    if (!IsArrangement(projekt))
        return;
    CObjectNameDlg dlg(Owner());
    if (dlg.doModal() == IDOK)
        NameSelectedObjects(projekt, dlg.m_Name.c_str());
}

// ---- repeat

CRepeatObjectsDlg::CRepeatObjectsDlg(ProjektInfo* projekt, const RepeatValues& values,
                                     Window* parent)
    : CPaintedDlg(IDD_REPEAT_OBJECTS, parent), m_Projekt(projekt), m_Values(values) {}

namespace {

// Writes one sample count in the four formats. ids must list the fields in the order samples,
// milliseconds, time, bars.
void ShowForms(Dialog& d, const ProjektInfo* p, const int (&ids)[4], int32_t value) {
    char text[kFormatChars];
    FormatThousands(value, text);
    d.setItemText(ids[0], text);
    FormatSampleMs(p, value, text);
    d.setItemText(ids[1], text);
    FormatSampleTime(p, value, text);
    d.setItemText(ids[2], text);
    FormatBarNumber(p, value, text, 1);
    d.setItemText(ids[3], text);
}

} // namespace

void CRepeatObjectsDlg::ShowStep() {
    ShowForms(*this, m_Projekt, kStepEdits, m_Values.step);
}
void CRepeatObjectsDlg::ShowTotal() {
    ShowForms(*this, m_Projekt, kTotalEdits, m_Values.total);
}
void CRepeatObjectsDlg::ShowCount() {
    char text[kFormatChars];
    FormatThousands(m_Values.count, text);
    setItemText(kCountEdit, text);
}

bool CRepeatObjectsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    ShowStep();
    ShowTotal();
    ShowCount();
    return true;
}

// Turns the text of one field back into a number, choosing the parser by the field's place in its
// array. Id 214 is kTotalEdits[1], so its text is read as milliseconds; id 211 is kStepEdits[3]
// and is read as bars. The count field is read as plain digits, like the sample fields.
int32_t CRepeatObjectsDlg::Parse(int id) const {
    const std::string text = getItemText(id);
    const char* s = text.c_str();
    const bool total = id >= kTotalEdits[0] && id <= kTotalEdits[3];
    const int form =
        id == kCountEdit ? 0
        : total ? static_cast<int>(std::find(std::begin(kTotalEdits), std::end(kTotalEdits), id) -
                                   std::begin(kTotalEdits))
                : static_cast<int>(std::find(std::begin(kStepEdits), std::end(kStepEdits), id) -
                                   std::begin(kStepEdits));
    switch (form) {
    case 1:
        return SamplesFromMilliseconds(m_Projekt, s);
    case 2:
        return SamplesFromTimeCode(m_Projekt, s);
    case 3:
        // The bar parser is the one that is told whether the text is a total or a step; the other
        // formats are read alike for both.
        return SamplesFromMusicalPosition(m_Projekt, s, total);
    default:
        return ParseDigitsOnly(s);
    }
}

LResult CRepeatObjectsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // Values are taken when a field loses the focus, so a half-typed number is not parsed and does
    // not disturb the other fields.
    if (msg == WM_COMMAND && HiWord(wp) == EN_KILLFOCUS) {
        const int id = static_cast<int>(LoWord(wp));
        const bool step =
            std::find(std::begin(kStepEdits), std::end(kStepEdits), id) != std::end(kStepEdits);
        const bool total =
            std::find(std::begin(kTotalEdits), std::end(kTotalEdits), id) != std::end(kTotalEdits);
        if (step) {
            // The edited group is rewritten too: its other three formats must follow the new
            // value, and the typed text is replaced by the formatted one.
            m_Values.SetStep(Parse(id));
            ShowTotal();
            ShowStep();
            return 0;
        }
        if (total) {
            m_Values.SetTotal(Parse(id));
            // A new total can affect the step and the count, so all three groups are shown again.
            ShowStep();
            ShowCount();
            ShowTotal();
            return 0;
        }
        if (id == kCountEdit) {
            m_Values.SetCount(Parse(id));
            ShowTotal();
            ShowCount();
            return 0;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void RunRepeatObjectsDialog(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return;
    // The span is measured once before the dialog opens, and the same span is used for the
    // repetition after OK.
    const RepeatSpan span = GetRepeatSpan(projekt);
    RepeatValues values{span.Step(), 0, kDefaultRepeatCount};
    // The total starts at 0 above; setting the count again brings it in line with step and count
    // before the fields are first shown.
    values.SetCount(kDefaultRepeatCount);
    CRepeatObjectsDlg dlg(projekt, values, Owner());
    if (dlg.doModal() != IDOK)
        return;
    // Step and count are enough here; an edited total takes effect through them.
    RepeatSelectedObjects(projekt, span, dlg.m_Values.step, dlg.m_Values.count);
}

// ---- display options and option flags

CDisplayOptionsDlg::CDisplayOptionsDlg(int viewMode, Window* parent)
    : CPaintedDlg(IDD_DISPLAY_OPTIONS, parent), m_ViewMode(viewMode) {
    ReadDisplayOptionChecks(m_Checks);
}

void CDisplayOptionsDlg::doDataExchange(DataExchange& dx) {
    // The same index runs through the control ids and the check values, so the order of
    // kDisplayOptionChecks must match the one used by ReadDisplayOptionChecks and
    // WriteDisplayOptionChecks.
    for (int i = 0; i < 16; ++i)
        ddxCheck(dx, kDisplayOptionChecks[i], m_Checks[i]);
    ddxRadio(dx, 133, m_ViewMode);
}

void RunDisplayOptionsDlg(ProjektInfo* projekt) {
    // Without a project the dialog starts with view mode 0, the first radio button of the group.
    CDisplayOptionsDlg dlg(projekt ? projekt->pi_ViewMode : 0, Owner());
    if (dlg.doModal() == IDOK)
        WriteDisplayOptionChecks(dlg.m_Checks);
}

COptionFlagsDlg::COptionFlagsDlg(Window* parent) : CPaintedDlg(IDD_OPTION_FLAGS, parent) {
    // The flags are copied into m_Checks before the dialog is shown and written back only after
    // OK, so Cancel leaves the options as they were.
    ReadOptionFlagChecks(m_Checks);
}

void COptionFlagsDlg::doDataExchange(DataExchange& dx) {
    // As with the display options, the position in kOptionFlagChecks decides which of the four
    // values a check box stands for.
    for (int i = 0; i < 4; ++i)
        ddxCheck(dx, kOptionFlagChecks[i], m_Checks[i]);
}

void RunOptionFlagsDialog() {
    COptionFlagsDlg dlg(Owner());
    if (dlg.doModal() == IDOK)
        WriteOptionFlagChecks(dlg.m_Checks);
}
