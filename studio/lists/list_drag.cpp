/*
 * Turns a list box's mouse and keyboard messages into selection, drag and drop and notices to the
 * parent, and opens the drives, folders and FTP files the list shows. HandleListInput makes a new
 * ListMouse for each message, so state that must outlast one, such as dragging_ and dragSource_,
 * lives in the CMyListBox. During a drag MouseMove asks the window under the pointer whether it
 * would accept; LButtonUp then sends it each entry as a query followed by a drop. A receiving list
 * answers these in QueryDrop and DoDrop. OpenSelection refills the list through FillList or
 * downloads the selected file.
 */
#include "studio/lists/ftp_session.h"
#include "studio/lists/my_list_box.h"
#include "studio/lists/song_info_dialog.h"

#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/registered_message.h"
#include "platform/ui/windows/window_services.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/skin/key_forward.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace studio {

using platform::LParam;
using platform::LResult;
using platform::Point;
using platform::WParam;

namespace fs = std::filesystem;

// The number is assigned at run time from the name, so it is fetched once and kept.
uint32_t StatusMessage() {
    static const uint32_t id = platform::RegisterWindowMessage("CTolvarDlg.Status");
    return id;
}

namespace {

bool IsBracketedName(const std::string& text) {
    return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

// "[-c-]": the drive letter, else 0.
char DriveLetterOf(const std::string& text) {
    if (text.size() == 5 && text[0] == '[' && text[1] == '-' && text[3] == '-' && text[4] == ']')
        return text[2];
    return 0;
}

bool IsDrivePresent(char letter) {
    return platform::Drives().find(letter) != nullptr;
}

// A path without a local form, or an error while looking, counts as no folder.
bool IsFolder(const std::string& studioPath) {
    const std::string local = StudioFilePath(studioPath);
    std::error_code ec;
    return !local.empty() && fs::is_directory(platform::Utf8FromCp1252(local), ec);
}

// Whether a folder holds a folder whose name does not begin with ".".
bool HasRealSubfolder(const std::string& studioPath) {
    const std::string local = StudioFilePath(studioPath);
    std::error_code ec;
    // An unreadable folder ends the loop at once and so counts as having no subfolder.
    for (fs::directory_iterator it(platform::Utf8FromCp1252(local), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeEc;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_directory(typeEc))
            return true;
    }
    return false;
}

// "C:/" for a letter of either case.
std::string DriveRootOf(char letter) {
    return {static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), ':', '/'};
}

// Builds the form DriveLetterOf reads back: 'C' gives "[-c-]". FindText needs this exact text to
// select a drive's row.
std::string DriveEntryText(char letter) {
    char text[8];
    std::snprintf(text, sizeof text, "[-%c-]", std::tolower(static_cast<unsigned char>(letter)));
    return text;
}

// Packs y into the high and x into the low 16 bits. Coordinates can be negative on a second
// monitor: x = -5 travels as 0xFFFB, and QueryDrop's int16_t cast makes it -5 again.
LParam ScreenPointParam(Point p) {
    return static_cast<LParam>((static_cast<uint32_t>(p.y & 0xFFFF) << 16) |
                               static_cast<uint32_t>(p.x & 0xFFFF));
}

} // namespace

// The list's mouse, keyboard and drag handling.
class ListMouse {
public:
    explicit ListMouse(CMyListBox& list) : l(list) {}

    bool PlayListMode() const { return l.HasOption(kListPlayList); }
    bool Extended() const { return (l.style() & platform::LBS_EXTENDEDSEL) != 0; }
    // Outside play-list mode an empty folder or list takes no input.
    bool Inert() const {
        return !PlayListMode() && (l.GetCurrentFolder().empty() || l.getCount() == 0);
    }

    void Status(int id) {
        if (platform::Window* p = l.parent())
            p->sendMessage(StatusMessage(), static_cast<WParam>(id), 0);
    }
    void Notify(int code) { platform::NotifyParent(&l, code); }

    void SetCursor(int id) {
        // Saved only on the first change of a drag; a later save would keep a drag picture as the
        // list's own cursor.
        if (!l.cursorSaved_) {
            l.savedCursor_ = platform::WindowCursorPicture(&l);
            l.cursorSaved_ = true;
        }
        const platform::CursorPicture picture = platform::LoadResourceCursor(id);
        if (!picture.isNull())
            platform::SetWindowCursor(&l, picture);
    }
    void RestoreCursor() {
        if (!l.cursorSaved_)
            return;
        // A null saved picture means there is nothing to put back, so the arrow is used.
        if (l.savedCursor_.isNull())
            platform::SetWindowCursor(&l, platform::CursorShape::Arrow);
        else
            platform::SetWindowCursor(&l, l.savedCursor_);
        l.cursorSaved_ = false;
    }

    std::string FirstColumn(int index) const {
        std::string text = l.getText(index);
        // "name\tsize" becomes "name". Without a tab, find returns npos and the whole text stays.
        if (l.HasOption(kListTwoColumns))
            text = text.substr(0, text.find('\t'));
        return text;
    }

    void LButtonDown(WParam wp, LParam lp) {
        if (l.edit_.exists())
            l.edit_.destroy();
        const Point p = platform::PointFromLParam(lp);
        if (PlayListMode()) {
            if (l.getCount() == 0)
                return;
            // The base class must see the click first, so that getCurSel below returns the newly
            // clicked row as the drag source.
            l.OwnerDrawListBox::onMessage(platform::WM_LBUTTONDOWN, wp, lp);
            if (l.HasOption(kListDraggable)) {
                // With the capture, moves and the button release still reach this list when the
                // pointer is outside it.
                l.setCapture();
                l.dragging_ = true;
            }
            l.dragSource_ = l.getCurSel();
            return;
        }
        if (Inert())
            return;
        // A click on an entry that is already selected keeps a multiple
        // selection, and tells nothing: the selection did not change.
        const int index = l.itemFromPoint(p);
        if (index < 0 || !l.getSel(index))
            l.OwnerDrawListBox::onMessage(platform::WM_LBUTTONDOWN, wp, lp);
        if (l.HasOption(kListDraggable)) {
            l.setCapture();
            l.dragging_ = true;
        }
        // The clicked row comes first because the base class did not see a click on a selected
        // entry, so the current selection may be another row.
        l.dragSource_ = index >= 0 ? index : l.getCurSel();
    }

    bool Dragging() const {
        // The flag alone is not enough: another window can take the capture without a button
        // release arriving here.
        return l.dragging_ && platform::Window::capture() == &l && l.HasOption(kListDraggable);
    }

    void MouseMove(LParam lp) {
        if (l.getCount() == 0 || (!PlayListMode() && l.GetCurrentFolder().empty()))
            return;
        if (!Dragging()) {
            Status(IDS_STATUS_READY);
            return;
        }
        // The record lives on the stack and lends its entry pointer, so a target must not keep
        // either after the message returns.
        ListDragInfo info;
        info.sourceId = static_cast<uint32_t>(l.id());
        info.sourceIndex = l.dragSource_;
        info.text = FirstColumn(l.dragSource_);
        if (FileEntry* e = l.GetFileEntry(l.dragSource_)) {
            if (e->name[0])
                info.text = e->name;
            info.entry = e;
        }
        const Point screen = l.clientToScreen(platform::PointFromLParam(lp));
        platform::Window* target = platform::WindowFromPoint(screen);
        const LResult answer =
            target ? target->sendMessage(CMyListBox::QueryDropMessage(),
                                         static_cast<WParam>(ScreenPointParam(screen)),
                                         reinterpret_cast<LParam>(&info))
                   : 0;
        // The target answers 0 to refuse and 1 to accept; 2 shows the special cursor and leaves
        // the status as it was. No window under the pointer counts as a refusal.
        if (answer == 0) {
            Status(IDS_STATUS_DRAGGING);
            SetCursor(IDC_NO_DROP_CURSOR);
        } else if (answer == 1) {
            Status(IDS_STATUS_TARGET);
            SetCursor(IDC_DROP_CURSOR);
        } else if (answer == 2) {
            SetCursor(IDC_SPECIAL_DROP_CURSOR);
        }
    }

    // Fills the record for one dragged index; false when the entry ends the
    // whole drop (a present drive or an existing folder).
    bool FillRecord(int index, ListDragInfo* info) {
        info->entry = nullptr;
        if (PlayListMode()) {
            info->text.clear();
            if (l.playList_) {
                l.playList_->GetEntryPath(&info->text, index, false);
                info->entry = l.playList_->GetEntry(index, false);
            }
            return true;
        }
        std::string text = FirstColumn(index);
        if (FileEntry* e = l.GetFileEntry(index)) {
            info->entry = e;
            // The entry's own name replaces the list text, except for a bracketed row, whose
            // brackets are still needed by the drive and folder tests below.
            if (e->name[0] && !IsBracketedName(text))
                text = e->name;
        }
        if (const char letter = DriveLetterOf(text); letter && IsDrivePresent(letter))
            return false;
        const std::string folder = l.GetCurrentFolder();
        std::string name = text;
        // The folder test needs the bare name: "[Live]" in "C:/Music/" is looked up as
        // "C:/Music/Live", while info->text keeps the brackets.
        if (IsBracketedName(name))
            name = name.substr(1, name.size() - 2);
        info->text = folder + text;
        const bool cda = text.size() >= 3 && strcasecmp(text.c_str() + text.size() - 3, "cda") == 0;
        // FTP names are not on a local disk, so the test is skipped for them, as it is for names
        // ending in "cda".
        if (!cda && !l.ftpMode_ && IsFolder(folder + name))
            return false;
        return true;
    }

    void LButtonUp(WParam wp, LParam lp) {
        if (Dragging()) {
            // The drag is ended before Drop sends its messages, so code that runs in answer to
            // them finds no drag in progress. Dragging() needs the capture and therefore had to be
            // asked before this.
            platform::Window::releaseCapture();
            l.dragging_ = false;
            RestoreCursor();
            const Point screen = l.clientToScreen(platform::PointFromLParam(lp));
            if (platform::Window* target = platform::WindowFromPoint(screen))
                Drop(target, screen);
        }
        // Clears the flag also when the capture was lost during the drag and the block above was
        // skipped.
        l.dragging_ = false;
        l.OwnerDrawListBox::onMessage(platform::WM_LBUTTONUP, wp, lp);
    }

    // Sends the selected entries in list order, or just the drag source in a single-selection
    // list. A drive or folder among them stops the drop there; entries before it have already been
    // delivered. The drop message goes out only after a nonzero answer to the query, because the
    // query also sets the target's row.
    void Drop(platform::Window* target, Point screen) {
        std::vector<int> indexes;
        if (Extended())
            indexes = l.getSelItems();
        else
            indexes.push_back(l.dragSource_);
        ListDragInfo info;
        info.sourceId = static_cast<uint32_t>(l.id());
        // An index of -1 means that no row was under the drag, so nothing is sent.
        for (size_t n = 0; n < indexes.size() && indexes[n] != -1; ++n) {
            if (!FillRecord(indexes[n], &info))
                return;
            info.sourceIndex = indexes[n];
            // Only the first entry is placed by the pointer; followUp = 1 tells the target to go
            // on from its selected row.
            info.followUp = n == 0 ? 0 : 1;
            const LParam record = reinterpret_cast<LParam>(&info);
            if (target->sendMessage(CMyListBox::QueryDropMessage(),
                                    static_cast<WParam>(ScreenPointParam(screen)), record) != 0 &&
                target->sendMessage(CMyListBox::DoDropMessage(), info.sourceId, record) != 0)
                Status(IDS_STATUS_READY);
        }
    }

    // Selects the row a drop would go to, and DoDrop later reads it back as the current selection.
    // A follow-up entry keeps the row already selected. Otherwise the row under the pointer is
    // taken, or the first visible row when the pointer is above the list, or the last row when it
    // is past the entries.
    LResult QueryDrop(WParam wp, LParam lp) {
        if (!l.HasOption(kListAcceptsDrops))
            return 0;
        const auto* info = reinterpret_cast<const ListDragInfo*>(lp);
        int row = l.getCurSel();
        if (!info || !info->followUp || row < 0) {
            const Point screen{static_cast<int16_t>(wp & 0xFFFF),
                               static_cast<int16_t>((wp >> 16) & 0xFFFF)};
            const Point p = l.screenToClient(screen);
            row = l.itemFromPoint(p);
            if (row < 0)
                row = p.y < 0 ? l.getTopIndex() : l.getCount() - 1;
        }
        l.setCurSel(row);
        return 1;
    }

    LResult DoDrop(WParam wp, LParam lp) {
        auto* info = reinterpret_cast<ListDragInfo*>(lp);
        const int row = l.getCurSel();
        if (!info)
            return 1;
        // wp is the id of the list the drag came from. An entry from another list is passed to the
        // parent with the row in the high and this list's id in the low 16 bits: row 3 of list 10
        // is 0x0003000A. In an empty list the row is -1 and arrives as 0xFFFF.
        if (static_cast<int>(wp) != l.id()) {
            if (platform::Window* p = l.parent())
                p->sendMessage(WM_LIST_DROP,
                               (static_cast<WParam>(row & 0xFFFF) << 16) |
                                   static_cast<WParam>(l.id() & 0xFFFF),
                               lp);
            return 1;
        }
        if (PlayListMode() && l.playList_) {
            // Within the play list a drop moves the entry by the distance between the rows: from 7
            // to 4 is MoveUp(7, 3), from 4 to 7 is MoveDown(4, 3), and the same row changes
            // nothing.
            const int source = l.dragSource_;
            if (source > row)
                l.playList_->MoveUp(source, source - row);
            else if (row > source)
                l.playList_->MoveDown(source, row - source);
        }
        return 1;
    }

    void DoubleClick(LParam lp) {
        const int index = l.itemFromPoint(platform::PointFromLParam(lp));
        if (Extended())
            l.setSel(-1, false);
        if (index >= 0)
            l.setCurSel(index);
        if (!PlayListMode()) {
            if (Inert())
                return;
            // When the last request was for drives alone, the row is not opened here and the
            // parent just gets the notice.
            if (l.lastRequest_ != kAttrDrives)
                l.OpenSelection();
        }
        // Sent after OpenSelection, so the parent finds the list as it is after opening.
        Notify(platform::LBN_DBLCLK);
    }

    // Returns true when the key is used up here. Return opens the selection before the parent is
    // notified, as a double click does.
    bool Char(WParam wp) {
        if (!PlayListMode() && Inert())
            return true;
        if (wp == platform::VK_RETURN) {
            l.OpenSelection();
            Notify(platform::LBN_DBLCLK);
        }
        return false;
    }

    bool KeyDown(WParam wp, LParam lp) {
        // The bit is set on auto-repeat, so holding Delete down sends the parent one message, not
        // a stream of them.
        if (lp & platform::kKeyPreviousState)
            return true;
        platform::Window* main = l.parent();
        if (wp == platform::VK_INSERT || wp == platform::VK_DELETE) {
            if (PlayListMode() && main)
                main->sendMessage(wp == platform::VK_INSERT ? WM_LIST_INSERT_KEY
                                                            : WM_LIST_DELETE_KEY,
                                  static_cast<WParam>(l.getCurSel()), 0);
        } else if (platform::Window* split = main ? main->item(IDC_SPLIT_LIST) : nullptr) {
            split->sendMessage(platform::WM_KEYDOWN, wp, lp);
        }
        return false;
    }

    bool KeyUp(WParam wp, LParam lp) {
        platform::Window* main = l.parent();
        ForwardKeyUp(wp, lp, main ? main->item(IDC_SPLIT_LIST) : nullptr);
        return false;
    }

    void RightButton(LParam lp) {
        const int index = l.itemFromPoint(platform::PointFromLParam(lp));
        if (index < 0 || index >= l.getCount())
            return;
        l.setCurSel(index);
        FileEntry* entry = nullptr;
        if (PlayListMode()) {
            entry = l.playList_ ? l.playList_->GetEntry(index, true) : nullptr;
        } else {
            entry = l.GetFileEntry(index);
            // Set before the dialog opens and left set after it closes.
            if (entry)
                entry->tagsLocked = 1;
        }
        if (!entry)
            return;
        CSongInfoDlg dlg(entry, l.parent());
        dlg.doModal();
        if (PlayListMode() && l.playList_) {
            // The dialog may have changed the entry's texts, so the box is filled again, and the
            // row is selected anew after that.
            l.playList_->FillListBox();
            l.setCurSel(index);
        }
    }

private:
    CMyListBox& l;
};

// Returns true when the message is dealt with, and *result then holds the answer. A mouse move
// returns false even though it was processed, so that other handling can still follow.
bool HandleListInput(CMyListBox& list, uint32_t msg, WParam wparam, LParam lparam,
                     LResult* result) {
    ListMouse mouse(list);
    *result = 0;
    switch (msg) {
    case platform::WM_LBUTTONDOWN:
        mouse.LButtonDown(wparam, lparam);
        return true;
    case platform::WM_MOUSEMOVE:
        mouse.MouseMove(lparam);
        return false;
    case platform::WM_LBUTTONUP:
        mouse.LButtonUp(wparam, lparam);
        return true;
    case platform::WM_LBUTTONDBLCLK:
        mouse.DoubleClick(lparam);
        return true;
    case platform::WM_CHAR:
        return mouse.Char(wparam);
    case platform::WM_KEYDOWN:
        return mouse.KeyDown(wparam, lparam);
    case platform::WM_KEYUP:
        return mouse.KeyUp(wparam, lparam);
    case platform::WM_RBUTTONDOWN:
        mouse.RightButton(lparam);
        return true;
    default:
        break;
    }
    // These two numbers are known only at run time, so they cannot be case labels above.
    if (msg == CMyListBox::QueryDropMessage()) {
        *result = mouse.QueryDrop(wparam, lparam);
        return true;
    }
    if (msg == CMyListBox::DoDropMessage()) {
        *result = mouse.DoDrop(wparam, lparam);
        return true;
    }
    return false;
}

// Switching on needs a session in ftp_ and fills the list from its address. Switching off leaves
// the old rows in place, so the caller has to fill the list with something else.
void CMyListBox::SetFtpMode(bool on) {
    if (on) {
        if (!ftp_)
            return;
        ftpMode_ = true;
        separator_ = '/';
        FillList(ftp_->GetUrl(), lastFill_);
        return;
    }
    // Read before the fields are cleared, so that ftpClosed is called once and a second switch-off
    // does nothing.
    const bool was = ftpMode_ || ftp_;
    ftpMode_ = false;
    ftp_ = nullptr;
    separator_ = '/';
    if (was && ftpClosed)
        ftpClosed();
}

void CMyListBox::ShowDriveList(char letter) {
    // FillList is called with drive flags here; restoring lastFill_ afterwards lets the next
    // folder open with the list's usual flags.
    const uint32_t flags = lastFill_;
    const std::string root = DriveRootOf(letter);
    if (!FillList(root, kAttrDrives | kAttrExclusive))
        return;
    lastFill_ = flags;
    setRedraw(false);
    if (getCount() > 0) {
        // Row 0 and the first record go together, as rows and entries_ are matched by index. The
        // records are held by plain pointers, so each must be deleted before it is erased.
        deleteString(0);
        if (!entries_.empty()) {
            delete entries_.front();
            entries_.erase(entries_.begin());
        }
    }
    setCurSel(FindText(DriveEntryText(letter)));
    setRedraw(true);
    Notify();
}

// Handles the selected row by its form: an unbracketed name is downloaded in FTP mode and
// otherwise ignored, "[-c-]" opens a drive, and another bracketed name opens that folder or, for
// "[..]", its parent.
void CMyListBox::OpenSelection() {
    const int index = getCurSel();
    if (index < 0)
        return;
    std::string text = getText(index);
    if (HasOption(kListTwoColumns))
        text = text.substr(0, text.find('\t'));
    const bool bracketed = IsBracketedName(text);

    if (ftpMode_ && !bracketed) {
        // The download lands in the data folder's "internet" under the
        // file's plain name; any other name is refused.
        FileEntry* entry = GetFileEntry(index);
        const std::string name = entry && entry->name[0] ? std::string(entry->name) : text;
        if (!ftp_ || !IsSafeDownloadName(name))
            return;
        std::string remote = currentFolder_;
        if (!remote.empty() && remote.back() != '/')
            remote += '/';
        // Kept in code page 1252 like the list's texts; the download and the file test get it
        // converted to UTF-8.
        const std::string local = downloadFolder_ + name;
        // A local copy that exists already (0) is used as it is.
        if (ftp_->DownloadFile(remote + name, platform::Utf8FromCp1252(local)) >= 0 && entry &&
            access(platform::Utf8FromCp1252(local).c_str(), F_OK) == 0)
            if (CMediaIO* io = GetMediaIO())
                (void)io->FillFileEntry(local.c_str(), entry);
        return;
    }
    if (!bracketed || text.size() < 3)
        return;
    if (HasOption(kListFolderTree) && strcasecmp(text.c_str(), "[Setups]") == 0)
        return;
    // Remembered before FillList replaces the rows, for the return to this folder at the end.
    const int oldTop = getTopIndex();
    const int oldSel = index;
    const std::string oldFolder = currentFolder_;
    const std::string name = text.substr(1, text.size() - 2);

    if (const char letter = DriveLetterOf(text); letter && IsDrivePresent(letter)) {
        // A drive row leads back to local folders, so the FTP mode ends before the list is filled.
        if (ftpMode_)
            SetFtpMode(false);
        const std::string root = DriveRootOf(letter);
        if (FillList(root, lastFill_)) {
            if (const int at = FindText(DriveEntryText(letter)); at >= 0)
                setCurSel(at);
        } else {
            MessageBoxId(IDS_DRIVE_NOT_READY);
            ShowDriveList('c');
        }
        return;
    }

    std::string path;
    if (ftpMode_) {
        std::string folder = currentFolder_;
        if (name == "..") {
            while (!folder.empty() && folder.back() == '/')
                folder.pop_back();
            path = folder.substr(0, folder.rfind('/') + 1);
        } else {
            path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        }
    } else {
        path = GetCurrentFolder() + name;
        if (name != ".." && !IsFolder(path))
            return;
        if (name == "..") {
            std::string folder = GetCurrentFolder();
            while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
                folder.pop_back();
            // Two characters left, as "C:" from "C:/", mean the root of a drive. It has no parent,
            // so the list of drives is shown with this one selected.
            if (folder.size() == 2) {
                ShowDriveList(folder[0]);
                return;
            }
            path = folder.substr(0, folder.find_last_of("/\\") + 1);
        }
    }
    if (!FillList(path, lastFill_)) {
        MessageBoxId(IDS_DRIVE_NOT_READY);
        if (!ftpMode_)
            ShowDriveList('c');
        return;
    }
    // In a folder tree a folder without subfolders is opened only for a moment: the list goes back
    // to the old folder with its selection. This comes after the fill because the check looks at
    // currentFolder_.
    if (HasOption(kListFolderTree) && name != ".." && !ftpMode_ &&
        !HasRealSubfolder(currentFolder_)) {
        if (FillList(oldFolder, lastFill_)) {
            setCurSel(oldSel);
            // Comes after setCurSel, which may scroll the list to show the selected row.
            setTopIndex(oldTop);
        }
    }
}

} // namespace studio
