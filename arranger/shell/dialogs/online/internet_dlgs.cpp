/*
 * Runs two modal dialogs over the program's settings globals. RunInternetSettingsDlg copies the
 * folder and codec bits into the dialog's members, and writes them back only after IDOK. Inside
 * the dialog, Choose keeps the two codec flags and their buttons opposite to each other. The
 * disconnect notice instead writes its "don't show" bit itself as it closes, and
 * ShowDisconnectNotice tests that bit before it opens the next one.
 */
#include "arranger/shell/dialogs/online/internet_dlgs.h"

#include <cstdio>
#include <cstring>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/shell/dialogs/media/codec_dialogs.h"
#include "arranger/shell/dialogs/media/qav_file_dialog.h"
#include "arranger/shell/host/file_browser.h"
#include "arranger/shell/host/frame_host.h"
#include "libs/paths/paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

using namespace platform;

int BrowseForFolder(int titleId, char* folder, std::size_t folderSize, int filterId) {
    SelectedFilePath[0] = 0;
    const std::size_t len = std::strlen(folder);
    // A single character is left alone, so that the root "/" does not become an empty path.
    if (len > 1 && (folder[len - 1] == '/' || folder[len - 1] == '\\'))
        folder[len - 1] = 0;
    const std::string filter = ResourceString(filterId);
    // The window layer's open dialog takes only existing files, so the name
    // is confirmed in its save form, which takes it in any folder.
    CQavFileDialog dlg(false, nullptr, "DUMMY.XXX", OFN_HIDEREADONLY, filter.c_str(),
                       MainFrameWindow());
    dlg.Options().title = ResourceString(titleId);
    dlg.Options().okText = "OK";
    dlg.Options().folder = folder;
    if (dlg.DoModal() != IDOK)
        return 0;
    // A confirmed name still counts as 0 when no folder part can be taken from it.
    return GetFolderPart(dlg.GetPathName().c_str(), folder, folderSize) ? 1 : 0;
}

CInternetSettingsDlg::CInternetSettingsDlg(Window* parent)
    : CPaintedDlg(IDD_INTERNET_SETTINGS, parent) {}

bool CInternetSettingsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (Window* edit = getItem(IDC_INTERNET_FOLDER))
        edit->setText(m_Folder);
    // The starting choice comes from m_UseWma, so the caller must set it before doModal.
    Choose(m_UseWma != 0);
    return true;
}

// Sets both flags from one value, so exactly one of them is 1, and brings the buttons into line.
// Codec setup can be reached only while WMA is chosen.
void CInternetSettingsDlg::Choose(bool wma) {
    m_UseWma = wma ? 1 : 0;
    m_UseMpeg = wma ? 0 : 1;
    if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_INTERNET_USE_WMA)))
        b->setCheck(m_UseWma);
    if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_INTERNET_USE_MPEG)))
        b->setCheck(m_UseMpeg);
    if (Window* configure = getItem(IDC_INTERNET_CODEC_SETUP))
        configure->enableWindow(wma);
}

// Copies the controls into the members that RunInternetSettingsDlg reads after the dialog has
// closed. If neither button is checked, the earlier choice stands.
void CInternetSettingsDlg::onOK() {
    if (Window* edit = getItem(IDC_INTERNET_FOLDER))
        m_Folder = edit->text();
    // The radio pair is read as it stands, whichever way it was set.
    if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_INTERNET_USE_MPEG)); b && b->getCheck())
        Choose(false);
    else if (auto* w = dynamic_cast<ButtonControl*>(getItem(IDC_INTERNET_USE_WMA));
             w && w->getCheck())
        Choose(true);
    endDialog(IDOK);
}

LResult CInternetSettingsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        switch (LoWord(wp)) {
        case IDC_INTERNET_BROWSE: {
            char folder[kSettingsPathChars];
            Window* edit = getItem(IDC_INTERNET_FOLDER);
            std::snprintf(folder, sizeof folder, "%s", edit ? edit->text().c_str() : "");
            // The edit field changes only after a confirmed choice; the settings themselves wait
            // for OK.
            if (BrowseForFolder(IDS_INTERNET_FOLDER_TITLE, folder, sizeof folder,
                                IDS_LAYOUT_FILTER) &&
                edit)
                edit->setText(folder);
            return 0;
        }
        case IDC_INTERNET_USE_WMA:
            Choose(true);
            return 0;
        case IDC_INTERNET_USE_MPEG:
            Choose(false);
            return 0;
        case IDC_INTERNET_CODEC_SETUP:
            RunAudioCodecDlg();
            return 0;
        default:
            break;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

CDisconnectDlg::CDisconnectDlg(Window* parent) : CPaintedDlg(IDD_DISCONNECT, parent) {}

// Called on OK and on Cancel alike, so the check mark counts however the notice is closed. The bit
// is only ever set here, not cleared.
void CDisconnectDlg::TakeCheck() {
    if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_DISCONNECT_DONT_SHOW)))
        m_DontShowAgain = b->getCheck() ? 1 : 0;
    if (m_DontShowAgain)
        OptionFlags2 |= kNoDisconnectNotice;
}

void CDisconnectDlg::onOK() {
    TakeCheck();
    endDialog(IDOK);
}

void CDisconnectDlg::onCancel() {
    TakeCheck();
    endDialog(IDCANCEL);
}

void RunInternetSettingsDlg() {
    CInternetSettingsDlg dlg(MainFrameWindow());
    char folder[kSettingsPathChars];
    std::snprintf(folder, sizeof folder, "%s", InternetDirectory);
    dlg.m_Folder = folder;
    // WMA wins if both bits are set. With neither, the dialog keeps its initial values, which also
    // choose WMA.
    if (CodecFlags & kCodecWma) {
        dlg.m_UseWma = 1;
        dlg.m_UseMpeg = 0;
    } else if (CodecFlags & kCodecMpeg) {
        dlg.m_UseWma = 0;
        dlg.m_UseMpeg = 1;
    }
    if (dlg.doModal() != IDOK)
        return;
    // Sets one codec bit, clears the other and keeps the remaining flags: choosing WMA turns 0x5
    // into 0x6. ShowDisconnectNotice uses a different word, OptionFlags2.
    if (dlg.m_UseWma)
        CodecFlags = (CodecFlags | kCodecWma) & ~kCodecMpeg;
    else if (dlg.m_UseMpeg)
        CodecFlags = (CodecFlags | kCodecMpeg) & ~kCodecWma;
    // A folder longer than the settings buffer is cut to fit, with its closing zero kept.
    std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", dlg.m_Folder.c_str());
}

void ShowDisconnectNotice() {
    if (OptionFlags2 & kNoDisconnectNotice)
        return;
    CDisconnectDlg dlg(MainFrameWindow());
    dlg.doModal();
}
