// The FTP side of the file-manager panel's lists: a server folder listed,
// its picture shown, its files fetched into the download folder before they
// are previewed or dropped, and the panel's mode switched.

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/dialogs/online/internet_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "platform/core/codepage.h"
#include "resources/arranger/shell_ids.h"

using namespace platform;

namespace {

bool CaseLess(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// The trailing separator lets callers append a file name directly.
std::string DownloadFolder() {
    return WithTrailingSeparator(LocalListFolder(InternetDirectory));
}

// List texts and settings are in code page 1252 while stat gets UTF-8, hence the conversion. A
// file that cannot be examined counts as 0 bytes.
int64_t LocalSize(const std::string& path) {
    struct stat st;
    return stat(Utf8FromCp1252(path).c_str(), &st) == 0 ? st.st_size : 0;
}

// The resource text is the format string, so it must hold exactly one string placeholder for the
// URL. A result longer than the buffer is cut off.
void ShowListingFailure(uint32_t textId, const std::string& url) {
    char text[kResStringBufferSize + 1024];
    std::snprintf(text, sizeof text, LoadResString(textId), url.c_str());
    MessageBoxStr(text);
}

} // namespace

// Lists a server folder and returns 1, or returns 0 and leaves the old entries in place when there
// is no connection or the listing fails.
int CFilePanelList::FillFtpList(const std::string& url, uint32_t attributes,
                                const std::string& mask) {
    if (!FtpLinkConnection())
        return 0;
    // Off this thread: the window paints and answers while the server is
    // slow, and Esc ends the listing.
    std::vector<net::FtpEntry> entries;
    const std::string path = Utf8FromCp1252(FtpPathOfUrl(url));
    StartProgress(0, 100, IDS_FTP_LISTING);
    SetProgress(1);
    // List runs only if the folder change succeeded, so one status covers both steps. The
    // connection then stays in this folder, which ShowFolderPicture depends on.
    const net::FtpStatus status = RunFtpCall([&](net::FtpConnection& ftp) {
        const net::FtpStatus changed = ftp.ChangeFolder(path);
        return changed == net::FtpStatus::Ok ? ftp.List(&entries) : changed;
    });
    EndProgress();
    // Only these two failures get a message here; the others just return 0.
    if (status == net::FtpStatus::TooLarge)
        ShowListingFailure(IDS_FTP_LIST_TOO_LARGE, url);
    else if (status == net::FtpStatus::TimedOut)
        ShowListingFailure(IDS_FTP_LIST_TIMED_OUT, url);
    if (status != net::FtpStatus::Ok)
        return 0;
    resetContent();
    // Redrawing is off while the entries are added, so the list is painted once and not after each
    // one. It must be switched on again below.
    setRedraw(false);
    const bool twoFields = (Options() & LB_TWO_FIELDS) != 0;
    std::vector<std::string> texts;
    bool picture = false;
    for (const net::FtpEntry& e : entries) {
        // The lists hold the code page's texts; a name it cannot write could
        // not be fetched under its own name.
        const std::optional<std::string> shown = Utf8ToCodePage(e.name);
        if (!shown)
            continue;
        const std::string& name = *shown;
        if (e.folder) {
            if (attributes & FA_FOLDERS)
                texts.push_back("[" + name + "]");
            continue;
        }
        // Server files carry no attribute bits: an exclusive fill wants some.
        if (attributes & FA_EXCLUSIVE)
            continue;
        // The folder's picture is not listed as a file; it is noted here and shown after the fill.
        if (strcasecmp(e.name.c_str(), "info.jpg") == 0) {
            picture = true;
            continue;
        }
        // A two-field list expects a tab between name and info. Kick.wav gets a blank second
        // field, because its format is not known until FetchFtpEntry has a local copy.
        texts.push_back(twoFields ? name + "\t " : name);
    }
    // Comparing without case puts the bracketed folders after digits and before letters in the C
    // locale: 1.wav, [Drums], a.wav. Names that differ only in case keep the server's order.
    std::stable_sort(texts.begin(), texts.end(), CaseLess);
    // Inserted after the sort, because a name starting with a digit would otherwise come before
    // the parent entry.
    if (!(Options() & LB_HIDE_PARENT))
        texts.insert(texts.begin(), twoFields ? "[..]\t" : "[..]");
    for (const std::string& t : texts)
        addString(t);
    setRedraw(true);
    // The stored folder ends in a slash so that names and the mask can be appended: a/b becomes
    // a/b/, and an empty URL stays empty.
    const std::string folder = url.empty() || url.back() == '/' ? url : url + "/";
    SetFillState(folder, attributes, mask);
    setText(folder + mask);
    // Only the file list shows the picture, so filling the folder list for the same folder does
    // not fetch it too.
    if (picture && !IsFolderList())
        ShowFolderPicture();
    return 1;
}

// Fetches info.jpg by its bare name, so the connection must still be in the folder that was just
// listed.
void CFilePanelList::ShowFolderPicture() {
    net::FtpConnection* ftp = FtpLinkConnection();
    if (!ftp)
        return;
    // Skips the six characters of the URL's scheme, then cuts at the first colon or slash:
    // music:21/mix leaves music. The URL must have at least six characters.
    std::string server = ftp->Url().substr(6);
    server = server.substr(0, server.find_first_of(":/"));
    const std::string local =
        DownloadFolder() +
        FolderPictureName(server, FtpPathOfUrl(ftp->CurrentFolder()) + "info.jpg");
    if (DownloadFtpFile("info.jpg", Utf8FromCp1252(local)) != kFtpDone)
        return;
    std::snprintf(SelectedFilePath, sizeof SelectedFilePath, "%s", local.c_str());
    PreviewListEntry(SelectedFilePath);
}

// On success SelectedFilePath names the local copy and the row shows that copy. On failure it
// returns false before either is changed.
bool CFilePanelList::FetchFtpEntry(int index, const std::string& name) {
    const std::string folder = Utf8FromCp1252(FtpPathOfUrl(Folder()));
    // The name comes from the server and becomes part of a local path, so it is checked before any
    // transfer. The tests run left to right: without a connection or with a refused name, no
    // folder change is tried. The change is needed because the file is then requested by name
    // alone.
    if (!FtpLinkConnection() || !net::IsSafeDownloadName(name) ||
        RunFtpCall([&](net::FtpConnection& ftp) { return ftp.ChangeFolder(folder); }) !=
            net::FtpStatus::Ok)
        return false;
    const std::string local = DownloadFolder() + name;
    if (DownloadFtpFile(Utf8FromCp1252(name), Utf8FromCp1252(local), true) != kFtpDone)
        return false;
    std::snprintf(SelectedFilePath, sizeof SelectedFilePath, "%s", local.c_str());
    // From now on the entry is the local copy's, as a local fill shows it.
    std::string text = name;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (Options() & LB_TWO_FIELDS) {
        ListWaveGroup group;
        // The text is already in lower case, so KICK.WAV passes as well. The length test keeps a
        // bare .wav from counting as a wave file.
        const bool wave = text.size() > 4 && text.compare(text.size() - 4, 4, ".wav") == 0;
        text += wave ? BuildInfoColumn(local, LocalSize(local), &group) : std::string("\t ");
    }
    // Deleting and inserting at the same index keeps the row's place, so the caller's index stays
    // valid. The selection is then set again on the new row.
    deleteString(index);
    insertString(index, text);
    setCurSel(index);
    return true;
}

// Switches both lists of a panel together. Switching off closes the connection and shows the
// notice once, and only if a list really was in FTP mode, so callers may ask for it on a local
// panel without effect.
void CFilePanelList::SetPanelFtpMode(int panel, bool on) {
    CMainFrame* frame = g_pMainFrame;
    if (!frame)
        return;
    bool changed = false;
    for (CMyListBox* list : {static_cast<CMyListBox*>(frame->FolderList(panel)),
                             static_cast<CMyListBox*>(frame->FileList(panel))})
        if (list && list->FtpMode() != on) {
            list->SetFtpMode(on);
            changed = true;
        }
    if (changed && !on) {
        CloseFtpConnection();
        ShowDisconnectNotice();
    }
}

// Sends each panel whose file list is in FTP mode back to the local drives. The mode goes off
// first, so the refills run on a local list.
void CFilePanelList::LeaveFtpPanels() {
    CMainFrame* frame = g_pMainFrame;
    if (!frame)
        return;
    for (int p = 0; p < 2; ++p) {
        CFilePanelList* files = frame->FileList(p);
        if (!files || !files->FtpMode())
            continue;
        char* fileFolder = PanelFileFolder(p);
        char* listFolder = PanelListFolder(p);
        SetPanelFtpMode(p, false);
        if (fileFolder)
            SetPanelFolderText(fileFolder, "C:\\");
        files->FillList("C:\\", FA_DRIVES | FA_EXCLUSIVE, "*.*");
        if (listFolder)
            SetPanelFolderText(listFolder, "C:\\");
        if (CFilePanelList* folders = frame->FolderList(p))
            folders->FillList("C:\\", FA_DRIVES | FA_EXCLUSIVE, "*.*");
    }
}

// Works as a switch: with a connection open it leaves the server, otherwise it runs the connect
// dialog. During an online session, when as_PlayerNumber is 0 or more, it does neither and shows a
// message.
void CFilePanelList::ConnectFtp() {
    CMainFrame* frame = g_pMainFrame;
    if (!frame)
        return;
    const bool online = gAppState && gAppState->as_PlayerNumber >= 0;
    if (FtpLinkConnection() && !online) {
        LeaveFtpPanels();
        return;
    }
    if (online) {
        MessageBoxId(IDS_FTP_NOT_IN_SESSION, MB_OK);
        return;
    }
    if (!RunFtpConnectDialog())
        return;
    const int n = PanelIndex();
    net::FtpConnection* ftp = FtpLinkConnection();
    char* fileFolder = PanelFileFolder(n);
    if (!ftp || !fileFolder)
        return;
    // The mode and the folder setting are both changed before the refill, so it finds the panel
    // already on the server.
    SetPanelFtpMode(n, true);
    SetPanelFolderText(fileFolder, ftp->Url());
    frame->FillFileList(n, 1);
}

// Keeps a folder only for a file list in FTP mode. In other cases panel_ keeps its initial value,
// and the destructor restores nothing while that is negative.
CFilePanelList::FtpFolderKeeper::FtpFolderKeeper(const CFilePanelList& list) {
    if (!list.FtpMode() || list.IsFolderList())
        return;
    if (const char* folder = PanelFileFolder(list.PanelIndex())) {
        panel_ = list.PanelIndex();
        folder_ = folder;
    }
}

// Being a destructor, this also runs on early returns, so a failed fetch puts the server folder
// back too.
CFilePanelList::FtpFolderKeeper::~FtpFolderKeeper() {
    if (panel_ >= 0)
        if (char* folder = PanelFileFolder(panel_))
            SetPanelFolderText(folder, folder_);
}
