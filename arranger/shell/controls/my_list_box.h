#pragma once

// The arranger's media browser list: the owner-drawn list of a
// file-manager panel that shows the folders, drives and media files of a
// local folder, previews an entry on a click and opens it on a double click
// or Enter. What a click, an Enter and a drag do belongs to the panel that
// owns the list: it overrides the hooks below.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/owner_draw_list.h"
#include "platform/ui/drawing/font.h"

// Options of CreateWithOptions.
inline constexpr uint32_t LB_AUTO_SCROLL = 0x1;
inline constexpr uint32_t LB_TWO_FIELDS = 0x8;
inline constexpr uint32_t LB_FOLDER_LIST = 0x10;
inline constexpr uint32_t LB_MULTI_COLUMN = 0x20;
inline constexpr uint32_t LB_BORDER = 0x40;
inline constexpr uint32_t LB_VSCROLL = 0x80;
inline constexpr uint32_t LB_WAVE_ONLY = 0x200;
inline constexpr uint32_t LB_HIDE_PARENT = 0x400;

// Attribute flags of a fill.
inline constexpr uint32_t FA_READONLY = 0x1;
inline constexpr uint32_t FA_HIDDEN = 0x2;
inline constexpr uint32_t FA_SYSTEM = 0x4;
inline constexpr uint32_t FA_FOLDERS = 0x10;
inline constexpr uint32_t FA_ARCHIVE = 0x20;
inline constexpr uint32_t FA_DRIVES = 0x4000;
inline constexpr uint32_t FA_EXCLUSIVE = 0x8000;

// Scroll codes of ScrollPage: 1 a page forward, 2 a page back; with 4 one
// line (5 forward, 6 back).
inline constexpr int LS_FORWARD = 1;
inline constexpr int LS_BACK = 2;
inline constexpr int LS_LINE = 4;

// The mask groups of a local fill, in the order they follow each other.
inline constexpr const char* kListMasks[] = {"*.wav", "*.hdp", "*.mid", "*.syn", "*.avi", "*.bmp",
                                             "*.gif", "*.jpg", "*.pcx", "*.tif", "*.eps", "*.pcd",
                                             "*.mp3", "*.wma", "*.qmp", "*.mpg", "*.asf"};

// A folder as the lists use it: a stored path with a drive letter ("c:\",
// "D:\Loops") becomes the letter's folder through the drive table, the rest
// stays. Empty for a letter the table lacks.
std::string LocalListFolder(const std::string& folder);
// True for the folder of a drive, a drive letter's root or the file system's
// root: above it the lists show the drives.
bool IsListRootFolder(const std::string& folder);
// The folder with one trailing separator.
std::string WithTrailingSeparator(std::string folder, char separator = '/');
// The folder without trailing separators (a lone one stays).
std::string StripSeparators(std::string folder);
// Whether a folder holds a folder besides the dot folders.
bool FolderHoldsFolders(const std::string& folder);

// Copies the field of an entry that starts after offset (-1: the first) up
// to the next tab or the end into out; returns the index where it ends.
int GetTabField(const std::string& entry, std::string* out, int offset);
// The info field of a WAVE file of a two-field list: its bars, "\t 2" when
// they cannot be read. `ListWaveGroup` carries the group's first file's
// figures to the estimate of the others, which are not opened.
struct ListWaveGroup {
    bool measured = false; // the first file was looked at
    int64_t referenceSize = 0;
    int32_t bars = -1;
    std::string lastInfo = "\t 2";
};
std::string BuildInfoColumn(const std::string& path, int64_t size, ListWaveGroup* group);
// WAVE files opened for their bars since the program started.
int64_t WaveBarFileOpens();
// The tracks of an audio CD as the list shows them: "NN    MM:SS\t ".
std::string CdTrackEntry(int32_t track, int32_t lengthSectors);

class CMyListBox : public platform::OwnerDrawListBox {
public:
    explicit CMyListBox(int bitmapId = 0);
    ~CMyListBox() override;

    bool CreateWithOptions(platform::Window* parent, const platform::Rect& rect, int id,
                           uint32_t options);
    uint32_t Options() const { return options_; }
    bool IsFolderList() const { return (options_ & LB_FOLDER_LIST) != 0; }

    void SetListFont(const platform::LogFont& lf);
    const platform::LogFont& ListFont() const { return logFont_; }
    void SetBackColour(platform::ColorRef c);
    void SetTextColour(platform::ColorRef c);
    void SetSelectionColours(platform::ColorRef text, platform::ColorRef fill);
    platform::ColorRef BackColour() const { return back_; }
    // The constructor's bitmap tiles the background; without one it is
    // the solid background colour.
    bool PatternBackground() const { return !pattern_.isNull(); }
    platform::ColorRef TextColour() const { return text_; }
    platform::ColorRef SelectionTextColour() const { return selText_; }
    platform::ColorRef SelectionFillColour() const { return selFill_; }

    // Fills from a local folder: 1, or 0 when it cannot be read.
    virtual int FillList(const std::string& folder, uint32_t attributes, const std::string& mask);
    const std::string& Folder() const { return folder_; }
    const std::string& Mask() const { return mask_; }
    uint32_t Attributes() const { return attributes_; }
    bool OnCdRom() const { return onCdRom_; }
    bool FtpMode() const { return ftpMode_; }
    // In FTP mode a fill lists the server's folder (FillFtpList).
    void SetFtpMode(bool on) { ftpMode_ = on; }

    // Scrolls by the codes above; returns the step.
    int ScrollPage(int flags);
    // Resizes the list to n rows (columns) of its first item, the rest of
    // its entries in columns (rows); 0 for n = 0.
    int SizeToRows(int n);
    int SizeToColumns(int n);
    // A drag near an edge scrolls one line (option 0x1), inside the list
    // within a scroll bar's height of the top or bottom, outside above or
    // below it.
    void AutoScrollAt(platform::Point client);
    // The entry's name: its first field in two-field lists.
    std::string EntryText(int index) const;
    // While busy, hit tests answer the caption and Enter does nothing.
    void SetBusy(bool busy) { busy_ = busy; }
    bool Busy() const { return busy_; }
    // Entries starting with '[' sort before the others; all else is equal.
    static int CompareItem(const std::string& a, const std::string& b);
    int MeasureItem() const;
    int GetVisibleItemCount() const;
    // The first entry equal to the text, case ignored, else -1.
    int FindText(const std::string& text) const;

    int PanelIndex() const { return panel_; }
    void SetPanelIndex(int panel) { panel_ = panel; }
    // Set: the frame's selection stepping previews the new entry.
    bool StepPreview() const { return stepPreview_ != 0; }
    void SetStepPreview(int on) { stepPreview_ = on; }

    // Enter ('\r') and Space of a list that navigates by itself: Enter
    // goes into the selected drive or folder ("[..]" up, above a root the
    // drives), Space starts or stops the current project. Nothing while
    // the list is empty.
    void OpenOnEnter(uint32_t key);

    // The click on an entry.
    virtual void PreviewSelection() {}
    // Double click and Enter.
    virtual void OpenSelection() {}

    // The drag of an entry out of a file list: armed by the press, fed
    // back while moving, dropped on the release (armed no more, capture
    // released).
    virtual void OnDragMove(platform::Point) {}
    virtual void OnDrop(platform::Point) {}

    void drawItem(platform::DrawItemRequest& request) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

protected:
    // Lists of the file-manager panels are navigated by the frame.
    virtual bool NavigatesItself() const { return true; }
    // A fill found the first WAVE file of a full fill: its index (before a
    // "[..]" put in front of a root's entries) and its path.
    virtual void OnFirstWaveListed(int, const std::string&) {}
    // The fill of FTP mode: 1, or 0 when the server's folder cannot be read.
    virtual int FillFtpList(const std::string&, uint32_t, const std::string&) { return 0; }
    // What a fill stores: the folder, its attribute flags and mask.
    void SetFillState(const std::string& folder, uint32_t attributes, const std::string& mask) {
        folder_ = folder;
        attributes_ = attributes;
        mask_ = mask;
    }

private:
    uint32_t options_ = 0;
    int panel_ = 0;
    int stepPreview_ = 0;
    bool onCdRom_ = false;
    bool ftpMode_ = false;
    bool invertSelection_ = true;
    platform::LogFont logFont_;
    std::unique_ptr<platform::Font> font_;
    platform::ColorRef back_ = platform::Rgb(255, 255, 255);
    platform::Image pattern_;
    platform::ColorRef text_ = platform::Rgb(0, 0, 0);
    platform::ColorRef selText_ = platform::Rgb(0, 0, 0);
    platform::ColorRef selFill_ = platform::Rgb(0, 255, 0);
    std::string folder_;
    std::string mask_ = "*.*";
    uint32_t attributes_ = 0;
    bool dragArmed_ = false;
    bool busy_ = false;

    // Paints the background brush: the pattern, else the colour.
    void FillBackground(platform::Canvas& dc, const platform::Rect& r) const;
    // The name field of a two-field entry and the centred info beside it.
    void DrawTabbedItem(platform::Canvas& dc, const platform::Rect& cell, const std::string& text);
    // The CD's audio tracks of a CD-ROM drive root.
    void AddCdTracks(const std::string& letter, std::vector<std::string>* texts);
    // A drive or folder that cannot be listed: the message, then the
    // drive list with drive C selected.
    void FallBackToDrives();
    // The window of columns by rows of the first item's size.
    int SizeToGrid(int columns, int rows);
};

// The band at the top and bottom of a list in which a drag scrolls it.
inline constexpr int kAutoScrollBand = 16;

// What Enter says of a drive or folder it cannot list.
inline constexpr const char* kFolderNotReadyText =
    "Das Laufwerk oder Verzeichnis ist entweder nicht bereit, nicht vorhanden oder unzugreifbar";

// The pixel width of a two-field entry's name field.
inline constexpr int kNameFieldWidth = 73;
