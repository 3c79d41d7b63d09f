/*
 * Runs two dialogs: one finds a media file that is no longer at its stored path, the other picks a
 * folder. In the first, a search over the drives or a file dialog supplies a new path, and path_
 * and nameOffset_ always change together to describe it. During a search the finder reports to the
 * dialog by messages, which fill the combo box and the remembered folders. Those folders live in
 * two lists, audio and video, shared by all instances of the dialog. The folder picker redraws its
 * list for each folder entered and takes its result from the folder shown.
 */
#include "studio/lists/missing_file_dialog.h"

#include "platform/core/codepage.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/wave_reader.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/file_finder.h"
#include "studio/lists/my_list_box.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace studio {

using platform::LParam;
using platform::LResult;
using platform::WParam;

namespace fs = std::filesystem;

// The list is created on first use and lasts until the program ends. Callers get the list itself,
// not a copy, so their changes are seen by the next dialog.
std::deque<std::string>& AudioSearchFolders() {
    static std::deque<std::string> folders;
    return folders;
}

std::deque<std::string>& VideoSearchFolders() {
    static std::deque<std::string> folders;
    return folders;
}

namespace {

std::string Text(int id) {
    return LoadResString(id);
}

// Builds name and pattern pairs split by bars, with an extra bar as the end mark: two pairs give
// "A|*.a|B|*.b||".
std::string FilterOf(std::initializer_list<std::pair<int, int>> pairs) {
    std::string filter;
    for (const auto& [name, pattern] : pairs)
        filter += Text(name) + "|" + Text(pattern) + "|";
    return filter + "|";
}

// Either kind of slash counts. "C:/music/kick.wav" gives 9, the index of the "k"; a path without a
// slash gives 0.
int NameOffsetOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : static_cast<int>(slash + 1);
}

} // namespace

CMissingFileDlg::CMissingFileDlg(const std::string& path, int nameOffset,
                                 const std::string& rootFolder, uint32_t flags,
                                 platform::Window* parent)
    : Dialog(IDD_MISSING_FILE, parent),
      folders_((flags & kVideoList) ? &VideoSearchFolders() : &AudioSearchFolders()), path_(path),
      stored_(path), root_(rootFolder), flags_(flags) {
    // substr throws if it starts past the end, so the offset is limited first; one that is too
    // large gives an empty file name.
    nameOffset_ = std::clamp(nameOffset, 0, static_cast<int>(path_.size()));
    fileName_ = path_.substr(static_cast<size_t>(nameOffset_));
}

void CMissingFileDlg::EnableOk(bool on) {
    if (platform::Window* ok = getItem(platform::IDOK))
        ok->enableWindow(on);
}

// New folders are pushed to the front, so the oldest ones go. This runs at the start and before
// each search; in between, the list may grow past kKeptFolders.
void CMissingFileDlg::TrimFolders() {
    while (Folders().size() > kKeptFolders)
        Folders().pop_back();
}

bool CMissingFileDlg::onInitDialog() {
    char caption[600];
    std::snprintf(caption, sizeof caption, LoadResString(IDS_SEARCH_FILE_CAPTION),
                  fileName_.c_str());
    setText(caption);
    setItemText(IDC_MISSING_STORED_PATH, stored_);
    TrimFolders();
    if (auto* combo = dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_MISSING_FOLDERS))) {
        combo->resetContent();
        for (const std::string& folder : Folders())
            combo->addString(folder);
        combo->setCurSel(combo->getCount() > 0 ? 0 : -1);
    }
    // The folder preselected above is only a suggestion. OK stays off until a selection, a search
    // or the file dialog has set a path.
    EnableOk(false);
    return true;
}

// Joins the selected folder and the missing file's name into the new path. Whether the file exists
// there is not tested here.
void CMissingFileDlg::ApplySelection() {
    auto* combo = dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_MISSING_FOLDERS));
    const int at = combo ? combo->getCurSel() : -1;
    if (!combo || combo->getCount() == 0 || at < 0) {
        MessageBoxId(IDS_FILE_NOT_FOUND);
        setItemText(IDC_MISSING_FOUND_FOLDER, "");
        return;
    }
    const std::string folder = combo->getLBText(at);
    setItemText(IDC_MISSING_FOUND_FOLDER, folder);
    path_ = AppendPathPart(folder, fileName_);
    // The name is the tail of the path, so the difference in length is its start:
    // "D:/songs/kick.wav" has 17 characters and "kick.wav" 8, which gives 9.
    nameOffset_ = static_cast<int>(path_.size() - fileName_.size());
    EnableOk(true);
}

void CMissingFileDlg::OnFind() {
    auto* combo = dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_MISSING_FOLDERS));
    // The combo box must be empty before the search, as WM_FINDER_FOUND adds rows to it while
    // SearchAllDrives runs. The remembered folders are kept, so afterwards the combo box shows the
    // hits of this search alone.
    if (combo)
        combo->resetContent();
    TrimFolders();
    CFileFinder finder(path_, nameOffset_, root_, this);
    if (finder.SearchAllDrives()) {
        path_ = finder.WantedPath();
        nameOffset_ = finder.NameOffset();
        EnableOk(true);
    }
    if (combo)
        combo->setCurSel(combo->getCount() > 0 ? 0 : -1);
    // This has the last word on path_: the first folder in the combo box replaces the path taken
    // from the finder. With no folder there, it shows the message that the file was not found.
    ApplySelection();
}

void CMissingFileDlg::OnBrowse() {
    const bool audio = (flags_ & kAudioFile) != 0;
    platform::FileDialogOptions o;
    o.open = true;
    o.title = Text(audio ? IDS_OPEN_SAMPLE_FILE : IDS_OPEN_VIDEO_FILE);
    o.filter = audio ? FilterOf({{IDS_FILTER_AUDIO, IDS_FILTER_AUDIO_PATTERN},
                                 {IDS_FILTER_WAVE, IDS_FILTER_WAVE_PATTERN},
                                 {IDS_FILTER_MP3, IDS_FILTER_MP3_PATTERN},
                                 {IDS_FILTER_CD, IDS_FILTER_CD_PATTERN},
                                 {IDS_FILTER_WMA, IDS_FILTER_WMA_PATTERN},
                                 {IDS_FILTER_ALL, IDS_FILTER_ALL_PATTERN}})
                     : FilterOf({{IDS_FILTER_AVI, IDS_FILTER_AVI_PATTERN},
                                 {IDS_FILTER_ALL, IDS_FILTER_ALL_PATTERN}});
    o.name = fileName_;
    if (!root_.empty()) {
        const std::string local = StudioFilePath(root_);
        o.folder = local.empty() ? root_ : local;
    }
    // Repeats until a file passes the check or the user cancels. Cancelling turns OK off, even if
    // a path had been found before.
    for (;;) {
        o.path.clear();
        if (!platform::RunFileDialog(this, o)) {
            EnableOk(false);
            return;
        }
        // Video files are judged by the checkVideo callback; while none is set, no video file
        // passes.
        const bool passes =
            audio ? IsPcmWaveFile(o.path.c_str()) != 0 : (checkVideo && checkVideo(o.path));
        if (!passes) {
            MessageBoxId(IDS_NOT_PCM_WAVE);
            // The rejected file's name is offered again when the dialog reopens.
            o.name = o.path.substr(static_cast<size_t>(NameOffsetOf(o.path)));
            continue;
        }
        const std::string lettered = DrivePathOf(o.path);
        // A file under no known drive keeps the path the dialog returned.
        path_ = lettered.empty() ? o.path : lettered;
        nameOffset_ = NameOffsetOf(path_);
        setItemText(IDC_MISSING_FOUND_FOLDER, path_);
        const std::string folder = path_.substr(0, static_cast<size_t>(nameOffset_));
        Folders().push_front(folder);
        if (auto* combo = dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_MISSING_FOLDERS))) {
            // The folder goes to the front of both the combo box and the remembered list, so it is
            // also the first suggestion next time.
            combo->insertString(0, folder);
            combo->setCurSel(0);
        }
        EnableOk(true);
        return;
    }
}

LResult CMissingFileDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_FINDER_FOUND || msg == WM_FINDER_PROGRESS) {
        // wp carries a pointer to the folder text, or 0 for none. The text is copied at once, so
        // the sender has to keep it valid only during the call.
        const std::string folder = wp ? reinterpret_cast<const char*>(wp) : "";
        if (msg == WM_FINDER_PROGRESS) {
            setItemText(IDC_MISSING_FOUND_FOLDER, folder);
        } else {
            if (auto* combo =
                    dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_MISSING_FOLDERS)))
                combo->addString(folder);
            // The combo box lists hits in the order found, while the remembered list has the
            // latest first.
            Folders().push_front(folder);
        }
        return 0;
    }
    if (msg == platform::WM_COMMAND) {
        const int id = static_cast<int>(platform::LoWord(wp));
        const int code = static_cast<int>(platform::HiWord(wp));
        if (id == IDC_MISSING_FOLDERS && code == platform::CBN_SELCHANGE) {
            ApplySelection();
            return 0;
        }
        if (code == platform::BN_CLICKED) {
            if (id == IDC_MISSING_FIND) {
                OnFind();
                return 0;
            }
            if (id == IDC_MISSING_BROWSE) {
                OnBrowse();
                return 0;
            }
            if (id == IDC_MISSING_SKIP) {
                // Ending with the button's own id lets the caller tell skipping from OK and
                // cancel.
                endDialog(IDC_MISSING_SKIP);
                return 0;
            }
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

CFolderDialog::CFolderDialog(const std::string& startFolder, platform::Window* parent,
                             int templateId)
    : Dialog(templateId, parent), current_(startFolder) {}

bool CFolderDialog::onInitDialog() {
    for (int id : {IDC_FOLDER_NAME_LABEL, IDC_FOLDER_TYPE_LABEL, IDC_FOLDER_NAME, IDC_FOLDER_FILES,
                   IDC_FOLDER_TYPES})
        if (platform::Window* w = getItem(id))
            w->showWindow(platform::SW_HIDE);
    // A name so that OK is taken as for a file.
    setItemText(IDC_FOLDER_NAME, "Junk");
    std::error_code ec;
    // An empty start folder, or one that is no longer a directory, falls back to the current
    // directory. The error code overloads keep a failure from throwing.
    if (current_.empty() || !fs::is_directory(platform::Utf8FromCp1252(current_), ec))
        current_ = platform::Cp1252FromUtf8(fs::current_path(ec).string());
    ShowFolder(current_);
    if (platform::Window* folders = getItem(IDC_FOLDER_FOLDERS))
        folders->setFocus();
    // The first row is selected at the first paint, in onMessage, not here.
    firstPaint_ = true;
    centerWindow();
    // By dialog convention, false says that the focus has already been set.
    return false;
}

void CFolderDialog::ShowFolder(const std::string& folder) {
    current_ = folder;
    setItemText(IDC_FOLDER_CURRENT, current_);
    auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_FOLDER_FOLDERS));
    if (!list)
        return;
    list->resetContent();
    // Added before reading, so a folder that cannot be read still offers the way back up.
    list->addString("..");
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(platform::Utf8FromCp1252(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeEc;
        const std::string name = platform::Cp1252FromUtf8(it->path().filename().string());
        if (!name.empty() && name[0] != '.' && it->is_directory(typeEc))
            names.push_back(name);
    }
    // Plain byte order: "Zoo" comes before "apple".
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        list->addString(n);
}

void CFolderDialog::OpenEntry(int index) {
    auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_FOLDER_FOLDERS));
    if (!list || index < 0)
        return;
    const std::string name = list->getText(index);
    fs::path next = fs::path(platform::Utf8FromCp1252(current_));
    // The parent of "/" is "/" itself, so going up from the top shows the same folder again.
    next = name == ".." ? next.parent_path() : next / platform::Utf8FromCp1252(name);
    std::error_code ec;
    // A folder removed since the list was read fails this test, and the list stays as it is.
    if (fs::is_directory(next, ec))
        ShowFolder(platform::Cp1252FromUtf8(next.string()));
}

void CFolderDialog::onOK() {
    // Longer paths are cut to 260 characters.
    result_ = getItemText(IDC_FOLDER_CURRENT).substr(0, 260);
    Dialog::onOK();
}

LResult CFolderDialog::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == platform::WM_PAINT && firstPaint_) {
        // Cleared before the selection is set, so that a repaint caused by it does not select
        // again. The message then goes on to the base class, which still has to handle the paint.
        firstPaint_ = false;
        if (auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_FOLDER_FOLDERS)))
            list->setCurSel(0);
    }
    if (msg == platform::WM_COMMAND && platform::LoWord(wp) == IDC_FOLDER_FOLDERS &&
        platform::HiWord(wp) == platform::LBN_DBLCLK) {
        if (auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_FOLDER_FOLDERS)))
            OpenEntry(list->getCurSel());
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

} // namespace studio
