/*
 * Shows small modal boxes with facts about the program, its memory, the disks and a file, and asks
 * for a search text or a video size. Each Run function builds its dialog on the stack over the
 * main frame, fills any members before doModal, and the two asking ones copy values back after OK
 * alone. The file box has a second mode without an OK button, which ends when the right mouse
 * button is released.
 */
#include "arranger/shell/dialogs/project/info_dlgs.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "arranger/audio/record/record_engine.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/formatting.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/windows/window_services.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Pairs a text control with a memory counter type. The type -1 stands for the sum, which
// CMemoryInfoDlg takes from GetMemCounterSum.
const MemoryRow kMemoryRows[17] = {
    {206, 0}, {207, 1},  {209, 2},  {218, 3},  {219, 4},  {208, 5},  {213, 6},  {211, 7},  {210, 8},
    {220, 9}, {212, 10}, {214, 11}, {215, 12}, {216, 13}, {223, 14}, {312, 17}, {217, -1},
};

std::vector<std::string> DriveListLines(bool inKilobytes) {
    std::vector<std::string> lines;
    // n counts from A as 0, so the loop covers C to Y. GetFreeDiskSpace counts from 1, hence n +
    // 1: drive C is n = 2 and is asked for as 3.
    for (int32_t n = 2; n <= 24; ++n) {
        int64_t free = GetFreeDiskSpace(n + 1);
        // A negative answer means no figure for this drive, and it gets no line. A full drive
        // reports 0 and is still listed.
        if (free < 0)
            continue;
        // Whole kilobytes, rounded down: 1536 bytes are shown as 1.
        if (inKilobytes)
            free /= 1024;
        char number[kFormatChars];
        FormatThousands64(free, number);
        std::string line = std::string(1, static_cast<char>('A' + n)) + ": " + number;
        if (IsCdRomDrive(n))
            line += " (CD-ROM)";
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

void FillDriveList(Dialog& dlg, bool inKilobytes) {
    auto* list = dynamic_cast<ListBoxControl*>(dlg.getItem(226));
    if (list == nullptr)
        return;
    for (const std::string& line : DriveListLines(inKilobytes))
        list->addString(line);
}

std::string Thousands64(int64_t n) {
    char text[kFormatChars];
    FormatThousands64(n, text);
    return text;
}

// The file box now open, which CFileInfoDlg::Open hands out. It points to an object on the stack
// of RunFileInfoDlg, so it must be cleared before that function returns; WM_DESTROY does this.
CFileInfoDlg* g_openInfo = nullptr;
constexpr uintptr_t kReleaseTimer = 1;

} // namespace

CAboutDlg::CAboutDlg(Window* parent) : CPaintedDlg(IDD_ABOUT, parent) {}

bool CAboutDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    SkinDialogButton(*this, ok_, IDOK);
    return true;
}

CMemoryInfoDlg::CMemoryInfoDlg(Window* parent) : CPaintedDlg(IDD_MEMORY_INFO, parent) {}

bool CMemoryInfoDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    for (const MemoryRow& row : kMemoryRows) {
        const int64_t bytes =
            row.memType < 0 ? GetMemCounterSum() : int64_t{GetMemTypeCounter(row.memType)};
        setItemText(row.control, Thousands64(bytes));
    }
    setItemText(221, std::to_string(GetOpenMmioFileCount()));
    for (int hidden : {224, 225, 297, 298})
        if (Window* w = getItem(hidden))
            w->showWindow(SW_HIDE);
    FillDriveList(*this, false);
    SkinDialogButton(*this, ok_, IDOK);
    return true;
}

CSystemInfoDlg::CSystemInfoDlg(Window* parent) : CPaintedDlg(IDD_SYSTEM_INFO, parent) {}

bool CSystemInfoDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    setItemText(217, Thousands64(GetMemCounterSum() / 1024));
    // A negative value means that the amount is not known, and the field is then left blank
    // instead of showing a wrong number.
    const int64_t available = AvailableMemoryKb();
    setItemText(222, available < 0 ? std::string() : Thousands64(available));
    const std::time_t now = std::time(nullptr);
    char when[64] = {};
    if (const char* text = std::ctime(&now)) {
        // ctime returns a shared buffer that a later call overwrites and ends its text with a
        // newline, so the text is copied and cut at that newline.
        std::snprintf(when, sizeof when, "%s", text);
        if (char* nl = std::strchr(when, '\n'))
            *nl = 0;
    }
    setItemText(223, when);
    FillDriveList(*this, true);
    SkinDialogButton(*this, ok_, IDOK);
    return true;
}

CImageNoticeDlg::CImageNoticeDlg(Window* parent) : CPaintedDlg(IDD_IMAGE_NOTICE, parent) {}

bool CImageNoticeDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    SkinDialogButton(*this, ok_, IDOK);
    return true;
}

CFileSearchDlg::CFileSearchDlg(Window* parent) : CPaintedDlg(IDD_FILE_SEARCH, parent) {}

bool CFileSearchDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (Window* edit = getItem(IDC_FILE_SEARCH_TEXT))
        edit->setFocus();
    // False tells the dialog manager that the focus has been set here; true would let it move the
    // focus to its default control.
    return false;
}

void CFileSearchDlg::doDataExchange(DataExchange& dx) {
    // 259 characters and the closing zero just fill the 260 bytes that RunFileSearchDlg writes
    // back.
    ddxText(dx, IDC_FILE_SEARCH_TEXT, m_Text, 259);
}

CVideoResolutionDlg::CVideoResolutionDlg(Window* parent)
    : CPaintedDlg(IDD_VIDEO_RESOLUTION, parent) {}

bool CVideoResolutionDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (Window* edit = getItem(389))
        edit->setFocus();
    return false;
}

void CVideoResolutionDlg::doDataExchange(DataExchange& dx) {
    // The width is held to 80 to 1600 and the height to 60 to 1200.
    ddxInt(dx, 389, m_Width, 80, 1600);
    ddxInt(dx, 390, m_Height, 60, 1200);
}

CFileInfoDlg::CFileInfoDlg(Window* parent) : Dialog(IDD_FILE_INFO, parent) {}

CFileInfoDlg* CFileInfoDlg::Open() {
    return g_openInfo;
}

bool CFileInfoDlg::onInitDialog() {
    Dialog::onInitDialog();
    setItemText(253, m_Path);
    setItemText(254, m_Copyright);
    setItemText(256, m_Software);
    setItemText(257, m_Name);
    setItemText(252, m_Comment);
    setItemText(161, m_Harmony);
    setItemText(160, m_Bpm);
    if (m_Hover) {
        if (Window* ok = getItem(IDOK))
            ok->showWindow(SW_HIDE);
        const Rect r = windowRect();
        // Places the bottom edge 50 pixels above the given point and keeps the left edge. With y
        // 400 and a height of 200, the box runs from 150 to 350.
        moveWindow(r.left, m_Point.y - 50 - r.height(), r.width(), r.height());
        // The press that opened the box belongs to the list, which the box
        // blocks: the release is looked for as well as received.
        setCapture();
        setTimer(kReleaseTimer, 20);
    }
    g_openInfo = this;
    return true;
}

LResult CFileInfoDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_RBUTTONUP && m_Hover) {
        CloseOnRelease();
        return 0;
    }
    // Every 20 milliseconds the button itself is checked, which closes the box even if its
    // WM_RBUTTONUP went to another window.
    if (msg == WM_TIMER && wp == kReleaseTimer) {
        if (!IsRightButtonDown())
            CloseOnRelease();
        return 0;
    }
    if (msg == WM_DESTROY && g_openInfo == this)
        g_openInfo = nullptr;
    return Dialog::onMessage(msg, wp, lp);
}

void CFileInfoDlg::CloseOnRelease() {
    // The timer stops first, so no later tick can end the dialog a second time. The capture is
    // released only if this box still holds it, so that another window's capture is left alone.
    killTimer(kReleaseTimer);
    if (Window::capture() == this)
        Window::releaseCapture();
    endDialog(IDCANCEL);
}

void RunAboutDlg() {
    CAboutDlg dlg(MainFrameWindow());
    dlg.doModal();
}

void RunMemoryInfoDlg() {
    CMemoryInfoDlg dlg(MainFrameWindow());
    dlg.doModal();
}

void RunSystemInfoDlg() {
    CSystemInfoDlg dlg(MainFrameWindow());
    dlg.doModal();
}

void RunImageNoticeDlg() {
    CImageNoticeDlg dlg(MainFrameWindow());
    dlg.doModal();
}

// text is both input and output and must point to at least 260 bytes holding a terminated string.
// It stays unchanged unless the result is 1.
int RunFileSearchDlg(char* text) {
    CFileSearchDlg dlg(MainFrameWindow());
    dlg.m_Text = text;
    if (dlg.doModal() != IDOK)
        return 0;
    std::snprintf(text, 260, "%s", dlg.m_Text.c_str());
    return 1;
}

// Both pointers must be valid, as they supply the starting values. They are written only after OK.
int RunVideoResolutionDlg(int* width, int* height) {
    CVideoResolutionDlg dlg(MainFrameWindow());
    dlg.m_Width = *width;
    dlg.m_Height = *height;
    if (dlg.doModal() != IDOK)
        return 0;
    *width = dlg.m_Width;
    *height = dlg.m_Height;
    return 1;
}

// With a project the texts come from its memory and the box waits for OK. Without one, the file at
// path is read and the box opens in hover mode at the given point.
void RunFileInfoDlg(ProjektInfo* projekt, const char* path, int screenX, int screenY) {
    CFileInfoDlg dlg(MainFrameWindow());
    dlg.m_Path = path != nullptr ? path : "";
    dlg.m_Projekt = projekt;
    dlg.m_Point = {screenX, screenY};
    if (projekt != nullptr) {
        auto text = [projekt](int index) {
            // An entry may be null, and a std::string must not be built from a null pointer.
            const char* t = projekt->pi_InfoTexts[index];
            return std::string(t != nullptr ? t : "");
        };
        dlg.m_Name = text(0);
        dlg.m_Copyright = text(7);
        dlg.m_Software = text(4);
        dlg.m_Harmony = projekt->pi_PrivateTexts[0];
        // Bytes 16 to 19 hold the tempo as a 32-bit number, lowest byte first. Joining them by
        // shifts works for any alignment and byte order: 120, 0, 0, 0 gives 120, and 44, 1, 0, 0
        // gives 300.
        const uint8_t* b = projekt->pi_PrivateBlock + 16;
        const auto bpm = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                              uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
        dlg.m_Bpm = std::to_string(bpm);
    } else {
        dlg.m_Hover = true;
        // A separate copy, because OpenMmioFile is given a writable pointer and m_Path must stay
        // as it is for display.
        std::string name = dlg.m_Path;
        // If the file cannot be opened or has no readable summary, the fields stay empty and the
        // box still shows the path. The file is closed in both cases once it was opened, before
        // the box appears.
        if (MmioFile* file = OpenMmioFile(name.data(), kMmioRead, 0)) {
            WaveInfoSummary info;
            if (ReadWaveInfoSummary(&info, file, name.c_str())) {
                dlg.m_Name = info.name;
                dlg.m_Copyright = info.copyright;
                dlg.m_Software = info.software;
                dlg.m_Harmony = info.key;
                dlg.m_Bpm = info.tempo;
            }
            CloseMmioFile(file);
        }
    }
    dlg.doModal();
}
