/*
 * Shows the notes file of a project in an edit control and writes it back after OK if the text was
 * changed. RunProjectNotesDlg owns the work buffer and lends it to the dialog, which fills it from
 * the file on opening and from the edit on saving. The two check boxes travel separately, from the
 * project's flags into the dialog and back after OK. The edit and the file use different line
 * ends, so text is converted on each way.
 */
#include "arranger/shell/dialogs/project/project_notes_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/host/frame_host.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

// Set when the dialog is left with OK and used at the next opening; the first one appears at 0, 0.
int32_t NotesWindowLeft = 0;
int32_t NotesWindowTop = 0;

namespace {

constexpr int kNotesEdit = 101;
constexpr int kShowAtOpenBox = 261;
constexpr int kReadOnlyBox = 262;
constexpr int kCopyButton = 3;
constexpr int kPasteButton = 4;

// The edit shows lines ended by LF; the file keeps them ended by CR LF.
std::string ShownText(const char* stored) {
    // Only a CR directly before an LF is dropped, a lone CR stays. Looking one character ahead is
    // possible at the last one too, because the terminating zero follows it.
    std::string s;
    for (const char* c = stored; *c != 0; ++c)
        if (!(c[0] == '\r' && c[1] == '\n'))
            s += *c;
    return s;
}

// Each LF grows by one byte: "a", LF, "b" is three characters shown and four stored. SaveText
// therefore applies its limit after this conversion.
std::string StoredText(const std::string& shown) {
    std::string s;
    for (char c : shown) {
        if (c == '\n')
            s += '\r';
        s += c;
    }
    return s;
}

} // namespace

// The result is also empty when the path cannot be built or the drive table does not resolve it.
// Loading and saving both take an empty path as a reason to leave the file alone.
std::string ProjectNotesPath(const ProjektInfo* projekt) {
    if (projekt == nullptr || projekt->pi_Name[0] == 0)
        return {};
    char path[kMaxPath];
    if (!ConcatPath(path, projekt->pi_Folder, projekt->pi_Name) || !SetAscExtension(path, 1))
        return {};
    std::string found;
    if (!Drives().translateExisting(path, &found))
        return {};
    return found;
}

CProjectNotesDlg::CProjectNotesDlg(ProjektInfo* projekt, char* buffer, Window* parent)
    : CPaintedDlg(IDD_PROJECT_NOTES, parent), projekt_(projekt), buffer_(buffer) {}

bool CProjectNotesDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    char caption[512];
    std::snprintf(caption, sizeof caption, LoadResString(IDS_NOTES_CAPTION), projekt_->pi_Name);
    setText(caption);
    checkButton(kShowAtOpenBox, m_ShowAtOpen);
    checkButton(kReadOnlyBox, m_ReadOnly);

    std::string path = ProjectNotesPath(projekt_);
    if (!path.empty()) {
        if (MmioFile* f = OpenMmioFile(path.data(), kMmioRead, 0)) {
            // The first seek yields the length, the second goes back to the start for the read. A
            // negative result is clamped to 0 and skips the read; a length of 40,000 is cut to
            // 32,999.
            const int32_t length = SeekMmioFile(f, 0, 3);
            SeekMmioFile(f, 0, 1);
            // A longer file is cut to the buffer, which keeps its zero.
            const int32_t count = std::clamp(length, 0, kNotesBufferBytes - 1);
            if (count > 0)
                ReadMmioFile(f, buffer_, count, path.c_str(), 1);
            CloseMmioFile(f);
        }
    }
    auto* edit = dynamic_cast<EditControl*>(getItem(kNotesEdit));
    if (edit != nullptr) {
        // The modified mark is cleared after the text is set, since onOK saves only when it is on
        // and loading must not count as an edit.
        setItemText(kNotesEdit, ShownText(buffer_));
        edit->setModified(false);
        edit->setReadOnly(m_ReadOnly != 0);
    }
    // Only the position is restored; the size stays as the dialog was created.
    const Rect r = windowRect();
    moveWindow(NotesWindowLeft, NotesWindowTop, r.width(), r.height());
    return true;
}

LResult CProjectNotesDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        auto* edit = dynamic_cast<EditControl*>(getItem(kNotesEdit));
        switch (LoWord(wp)) {
        case kCopyButton:
            if (edit)
                edit->copy();
            return 0;
        case kPasteButton:
            if (edit)
                edit->paste();
            return 0;
        // The edit follows the box at once, but the project's flag changes only after OK.
        case kReadOnlyBox:
            m_ReadOnly = isButtonChecked(kReadOnlyBox);
            if (edit)
                edit->setReadOnly(m_ReadOnly != 0);
            return 0;
        default:
            break;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

// The base class is not called and the dialog is not ended here, so it stays open after the cut;
// onOK is what closes it.
void CProjectNotesDlg::onCancel() {
    if (auto* edit = dynamic_cast<EditControl*>(getItem(kNotesEdit)))
        edit->cut();
}

void CProjectNotesDlg::onOK() {
    m_ReadOnly = isButtonChecked(kReadOnlyBox);
    m_ShowAtOpen = isButtonChecked(kShowAtOpenBox);
    auto* edit = dynamic_cast<EditControl*>(getItem(kNotesEdit));
    // The text is read from the control, so this has to happen before endDialog.
    if (edit != nullptr && edit->modified())
        SaveText();
    const Rect r = windowRect();
    NotesWindowLeft = r.left;
    NotesWindowTop = r.top;
    endDialog(IDOK);
}

void CProjectNotesDlg::SaveText() {
    std::string path = ProjectNotesPath(projekt_);
    if (path.empty())
        return;
    std::string text = StoredText(getItemText(kNotesEdit));
    // At most 31,999 characters are kept. With the zero that makes 32,000 bytes, which fit the
    // 33,000 of the buffer.
    if (text.size() > static_cast<size_t>(kNotesTextLimit - 1))
        text.resize(kNotesTextLimit - 1);
    // The size is one more than the text so that the zero is copied, and it is written to the file
    // as well.
    std::memcpy(buffer_, text.c_str(), text.size() + 1);
    MmioFile* f = OpenMmioFile(path.data(), kMmioCreate | kMmioWrite, 1);
    if (f == nullptr)
        return;
    (void)WriteMmioFile(f, buffer_, static_cast<int32_t>(text.size() + 1), path.c_str(), 1);
    CloseMmioFile(f);
}

void RunProjectNotesDlg(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return;
    auto* buffer = static_cast<char*>(MyGlobalAllocMemPtr(kNotesBufferBytes, MemWork));
    if (buffer == nullptr)
        return;
    // The dialog shows the buffer even when no file was read, and reading adds no zero of its own,
    // so the whole buffer must start out as zeros.
    std::memset(buffer, 0, kNotesBufferBytes);
    {
        CProjectNotesDlg dlg(projekt, buffer, MainFrameWindow());
        dlg.m_ShowAtOpen = (projekt->pi_Flags2 & PI2_SHOW_NOTES) ? 1 : 0;
        dlg.m_ReadOnly = (projekt->pi_Flags2 & PI2_NOTES_READ_ONLY) ? 1 : 0;
        if (dlg.doModal() == IDOK) {
            // Both bits are cleared first and then set from the boxes, which leaves the other
            // flags as they were.
            uint32_t flags = projekt->pi_Flags2 & ~(PI2_SHOW_NOTES | PI2_NOTES_READ_ONLY);
            if (dlg.m_ReadOnly)
                flags |= PI2_NOTES_READ_ONLY;
            if (dlg.m_ShowAtOpen)
                flags |= PI2_SHOW_NOTES;
            projekt->pi_Flags2 = flags;
        }
    }
    // The dialog holds this pointer, so its block ends before the memory is given back, with the
    // same size and kind as at the allocation.
    MyGlobalFreeMemPtr(buffer, kNotesBufferBytes, MemWork);
}

void ShowProjectNotesIfAsked(ProjektInfo* projekt) {
    if (projekt != nullptr && (projekt->pi_Flags2 & PI2_SHOW_NOTES) != 0)
        RunProjectNotesDlg(projekt);
}
