#pragma once

#include "platform/net/ftp_connection.h"
#include "platform/ui/controls/owner_draw_list.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/cursor.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/studio_messages.h"
#include "studio/lists/small_controls.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace studio {

class CFtpSession;

// Option bits of CreateWithOptions.
enum : uint32_t {
    kListDraggable = 0x4,
    kListNoParentEntry = 0x8,
    kListSeparatorIfNotEmpty = 0x10,
    kListFolderTree = 0x40,
    kListPlayList = 0x80,
    kListIcons = 0x100,
    kListAcceptsDrops = 0x200,
    kListTwoColumns = 0x400,
    kListFrameSelection = 0x2000,
    kListFileEntries = 0x4000,
};

// The option words of the main window's three lists.
inline constexpr uint32_t kFileListOptions = 0x4514;
inline constexpr uint32_t kPlayListOptions = 0x2F84;
inline constexpr uint32_t kFolderListOptions = 0x58;

// Attribute flags of a fill request.
enum : uint32_t {
    kAttrReadOnly = 0x1,
    kAttrHidden = 0x2,
    kAttrSystem = 0x4,
    kAttrFolder = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
    kAttrDrives = 0x4000,
    kAttrExclusive = 0x8000,
};

// The record handed by address with "MyListBox.QueryDrop" and
// "MyListBox.DoDrop"; it lives on the dragging list's stack for one message.
struct ListDragInfo {
    // While moving the entry's list text (file name); on the drop its path.
    std::string text;
    uint32_t sourceId = 0;
    int32_t sourceIndex = 0;
    // 0 for the first entry of a drop, 1 for every further one.
    uint32_t followUp = 0;
    FileEntry* entry = nullptr;
};

// "CTolvarDlg.Status" and its string ids.
uint32_t StatusMessage();
inline constexpr int IDS_STATUS_READY = 17000;
inline constexpr int IDS_STATUS_DRAGGING = 17001;
inline constexpr int IDS_STATUS_TARGET = 17002;
// The drag cursors: no drop, drop, and the special target.
inline constexpr int IDC_NO_DROP_CURSOR = 1006;
inline constexpr int IDC_DROP_CURSOR = 661;
inline constexpr int IDC_SPECIAL_DROP_CURSOR = 660;
// The hidden split list of the main window, which plays the keyboard.
inline constexpr int IDC_SPLIT_LIST = 1015;
// The message shown when a folder or drive cannot be listed.
inline constexpr int IDS_DRIVE_NOT_READY = 12173;

// The type icons of the lists, in this order: default, video, wave,
// compressed media, CD track, MIDI, setup, play list.
enum ListIcon {
    kIconDefault,
    kIconVideo,
    kIconWave,
    kIconMedia,
    kIconCd,
    kIconMidi,
    kIconSetup,
    kIconPlayList,
    kListIconCount
};
// Bitmap resource ids of the icons, in ListIcon order.
inline constexpr int kListIconIds[kListIconCount] = {669, 666, 667, 18024, 18025, 668, 670, 18027};
// The icons of the current resources (a null picture for a missing one).
std::array<platform::Image, kListIconCount> LoadListIcons();
// The application's icons, shared by every list; loaded from the resources
// on first use when not set.
void SetListIcons(const std::array<platform::Image, kListIconCount>& icons);
const std::array<platform::Image, kListIconCount>& ListIcons();
// The icon of a type key (".wav" ...), compared without regard to case.
ListIcon IconForType(const std::string& key);

// The studio's owner-drawn list: a local or FTP folder, a CD root, drives,
// or the songs of the play list, drawn in the skin's colours with type icons,
// a second column for play times and the decks' entries marked.
class CMyListBox : public platform::OwnerDrawListBox, public PlayListBox {
public:
    explicit CMyListBox(int backgroundBitmapId = 0);
    ~CMyListBox() override;

    [[nodiscard]] bool CreateWithOptions(const platform::Rect& rect, platform::Window* parent,
                                         int id, uint32_t options, uint32_t extraStyles = 0);
    uint32_t Options() const { return options_; }

    void SetListFont(const platform::LogFont& lf);
    void SetBackColor(platform::ColorRef c);
    void SetTextColor(platform::ColorRef c);
    void SetSelectionColors(platform::ColorRef text, platform::ColorRef background);
    void SetDeckColors(platform::ColorRef deck0, platform::ColorRef deck1);
    void SetDeckEntry(int index, int deck) override;
    int GetDeckEntry(int deck) const { return deckEntry_[deck & 1]; }
    void SetTabPosition(int pixels);
    // The play list whose songs this list shows (play-list mode).
    void SetPlayList(CPlayList* list) { playList_ = list; }

    // Fills from a folder; 1 when filled, 0 when it cannot be read.
    int FillList(const std::string& folder, uint32_t attributes);
    void SetFtpSession(CFtpSession* session) { ftp_ = session; }
    void SetFtpMode(bool on);
    bool IsFtpMode() const { return ftpMode_; }
    // The FTP folder the list shows (FTP mode).
    const std::string& FtpFolder() const { return currentFolder_; }
    // Called when FTP mode goes off: the owner deletes its connection.
    std::function<void()> ftpClosed;
    // Opens the selected folder, drive or parent entry, or fetches the
    // selected FTP file.
    void OpenSelection();
    // The drive entries with the letter's entry selected.
    void ShowDriveList(char letter);
    std::vector<std::string>& Patterns() { return patterns_; }

    int InsertItem(int index, const std::string& text);
    int AddItem(const std::string& text) override;
    int RemoveItem(int index);
    void ResetItems() override;
    void FillItems(int count, const std::function<std::string(int)>& text) override;
    int GetItemCount() const override { return getCount(); }
    void SetCurSel(int index) override { setCurSel(index); }

    void ScrollPage(int direction); // 1 down, 2 up
    int GetPageSize() const;
    std::string GetItemPath(int index) const;
    FileEntry* GetFileEntry(int index) const;
    int FindText(const std::string& text) const;
    int HitTestItem(int x, int y) const;
    std::string GetCurrentFolder() const;
    const std::string& DownloadFolder() const { return downloadFolder_; }
    void FreeFileEntries();
    bool OnCdRom() const { return onCdRom_; }
    uint32_t LastFillAttributes() const { return lastFill_; }
    uint32_t LastRequestAttributes() const { return lastRequest_; }
    CInPlaceEdit& InPlaceEdit() { return edit_; }

    // The first column's text shortened until it fits its width: its last
    // three characters become "..." one character at a time; texts of three
    // characters or fewer stay.
    static std::string FitColumnText(const platform::Canvas& dc, std::string text, int width);

    static uint32_t QueryDropMessage();
    static uint32_t DoDropMessage();

    void drawItem(platform::DrawItemRequest& request) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;

private:
    friend class ListFiller;
    friend class ListMouse;
    int dragSource_ = -1;
    bool dragging_ = false;
    platform::CursorPicture savedCursor_;
    bool cursorSaved_ = false;
    void Notify();
    void FillBackground(platform::Canvas& dc, const platform::Rect& r) const;
    void DrawEntryText(platform::Canvas& dc, const platform::Rect& r, const std::string& text,
                       int textStart, bool selected) const;
    void SetColumnWidthFor();
    bool HasOption(uint32_t bit) const { return (options_ & bit) != 0; }

    std::vector<FileEntry*> entries_;
    uint32_t options_ = 0;
    platform::LogFont logFont_;
    std::unique_ptr<platform::Font> font_;
    platform::ColorRef back_ = platform::Rgb(0, 0, 0);
    platform::ColorRef text_ = platform::Rgb(255, 255, 0);
    platform::ColorRef selText_ = platform::Rgb(255, 255, 255);
    platform::ColorRef selBack_ = platform::Rgb(0, 0, 128);
    platform::ColorRef deck_[2] = {platform::Rgb(0, 204, 0), platform::Rgb(231, 60, 28)};
    platform::Image pattern_; // the background bitmap, when given
    std::string currentFolder_;
    std::string downloadFolder_;
    uint32_t lastFill_ = 0;
    uint32_t lastRequest_ = 0;
    int deckEntry_[2] = {-1, -1};
    int inverting_ = 1;
    int tabPosition_ = 220;
    bool onCdRom_ = false;
    bool ftpMode_ = false;
    char separator_ = '/';
    std::vector<std::string> patterns_;
    platform::Rect createRect_;
    CInPlaceEdit edit_;
    CPlayList* playList_ = nullptr;
    CFtpSession* ftp_ = nullptr;
};

// Orders an FTP listing in place: folders first, then the files of the
// patterns from the last pattern to the first, each group by name (case
// ignored); names that match no pattern are removed.
void SortFileNames(std::vector<std::string>& names, const std::vector<std::string>& patterns,
                   std::vector<uint32_t>& attributes);

// A folder as the lists name it: a path with a drive letter stays; a path
// of this system becomes the letter of the drive that holds it and the rest
// ("C:/Music"); empty when no drive holds it.
std::string DrivePathOf(const std::string& folder);

// True for a plain base name: no separator, "..", drive or control
// character; the one test both programs put a server's names through.
using platform::net::IsSafeDownloadName;

} // namespace studio
