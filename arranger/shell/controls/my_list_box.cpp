/*
 * Fills an owner-drawn list box with folders, drives, files and audio CD tracks, draws the lines,
 * and turns clicks, drags and keys into previews, drops and navigation. FillList maps a
 * drive-letter path to a real folder, has it read once, builds all text lines, and only then adds
 * them to the box. It remembers folder, attributes and mask, from which OpenOnEnter works out the
 * next fill. The text itself carries the kind of line: "[name]" is a folder, "[-c-]" a drive, and
 * no bracket means a file or track. In two-field lists a tab separates the name from an info
 * column. Names are kept in Windows-1252 and converted to UTF-8 for file calls.
 */
#include "arranger/shell/controls/my_list_box.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "arranger/model/core/services.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/document/document_core.h"
#include "platform/cd/cd_drive.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "platform/ui/drawing/canvas_extras.h"

using namespace platform;

namespace {

bool CaseLess(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool HasDriveLetter(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

struct FolderEntry {
    std::string name; // Windows-1252
    bool folder = false;
    uint32_t attributes = 0;
    int64_t size = -1; // known for the WAVE files of a two-field fill
};

// Counts attempts to open a WAVE file for its bars, failed ones included, because it is raised
// before the open.
int64_t g_waveBarOpens = 0;

std::string FirstField(const std::string& text) {
    return text.substr(0, text.find('\t'));
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWithWav(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
}

// The CD-ROM drive whose root a stored folder names ("D:\\", "d:"), else 0.
char CdRomRootLetter(const std::string& folder) {
    // Only a bare root qualifies: "D:", "D:\" or "D:/". A longer path such as "D:\x" gives 0 even
    // on a CD-ROM drive.
    if (!HasDriveLetter(folder) || folder.size() > 3 ||
        (folder.size() == 3 && folder[2] != '\\' && folder[2] != '/'))
        return 0;
    return Drives().type(folder[0]) == DriveType::CdRom
               ? static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])))
               : 0;
}

// The entries of a folder with their attribute bits; false when it cannot
// be read. The owner's write permission is only asked for when the filter
// needs it, and the size only of WAVE files when asked for (their bars are
// estimated from it), so a large folder lists without a call per file. The
// calls that are made look the name up in the open folder, not the path.
bool ReadFolder(const std::string& folder, bool needReadOnly, bool waveSizes,
                std::vector<FolderEntry>* out) {
    const std::string utf8 = Utf8FromCp1252(folder);
    DIR* dir = opendir(utf8.c_str());
    if (!dir)
        return false;
    // The descriptor belongs to the directory stream: closedir releases it, so it must not be
    // closed separately or used afterwards.
    const int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        FolderEntry entry;
        entry.name = Cp1252FromUtf8(e->d_name);
        bool isDir = e->d_type == DT_DIR;
        bool isReg = e->d_type == DT_REG;
        struct stat st;
        bool statted = false;
        // Links and entries of unknown type need the call to learn what they are. It follows
        // links, so a link to a folder lists as a folder, and a link whose target is gone is
        // skipped.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK || (isReg && needReadOnly) ||
            (waveSizes && !isDir && EndsWithWav(entry.name))) {
            if (fstatat(fd, e->d_name, &st, 0) != 0)
                continue;
            statted = true;
            isDir = S_ISDIR(st.st_mode);
            isReg = S_ISREG(st.st_mode);
            entry.size = static_cast<int64_t>(st.st_size);
        }
        // Sockets, pipes and devices are neither folder nor regular file and are left out.
        if (!isDir && !isReg)
            continue;
        entry.folder = isDir;
        entry.attributes = isDir ? FA_FOLDERS : FA_ARCHIVE;
        if (entry.name.size() > 0 && entry.name[0] == '.' && entry.name != "." &&
            entry.name != "..")
            entry.attributes |= FA_HIDDEN;
        // The read-only bit can appear only on entries that were looked up; for others it stays
        // unset, whatever their permissions.
        if (statted && !(st.st_mode & S_IWUSR))
            entry.attributes |= FA_READONLY;
        out->push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

} // namespace

// Copies the field that starts after the given offset and returns where it ends, which is the
// offset for the next call; -1 starts at the first field. With "kick.wav<tab>4" the first call
// yields "kick.wav" and 8, the second "4" and 10. Past the end the field is empty and the text
// length comes back.
int GetTabField(const std::string& entry, std::string* out, int offset) {
    const size_t from = offset < 0 ? 0 : static_cast<size_t>(offset) + 1;
    if (from > entry.size()) {
        out->clear();
        return static_cast<int>(entry.size());
    }
    size_t end = entry.find('\t', from);
    if (end == std::string::npos)
        end = entry.size();
    *out = entry.substr(from, end - from);
    return static_cast<int>(end);
}

int64_t WaveBarFileOpens() {
    return g_waveBarOpens;
}

// Opens at most one file per group. The first call measures its file and stores bars and size as
// the group's reference; later calls estimate from size alone. The result starts with the tab, so
// the caller can append it straight to the name.
std::string BuildInfoColumn(const std::string& path, int64_t size, ListWaveGroup* group) {
    if (!group->measured) {
        // Set before the open, so a file that fails is not tried again and the next one is not
        // opened in its place.
        group->measured = true;
        // This text stands when the file cannot be opened or yields no bar count.
        std::string info = "\t 2";
        ++g_waveBarOpens;
        if (MmioFile* file = MmioOpen(Utf8FromCp1252(path).c_str(), kMmioRead)) {
            const int32_t bars = ReadWaveBars(file, nullptr, nullptr);
            MmioClose(file);
            if (bars != -1) {
                info = "\t" + std::to_string(bars);
                group->bars = bars;
                group->referenceSize = size;
            }
        }
        group->lastInfo = info;
        return info;
    }
    // Without a usable reference or a known size nothing can be scaled, so the group's last text
    // is repeated.
    if (group->bars < 0 || group->referenceSize <= 0 || size < 0)
        return group->lastInfo;
    // The reference size gives the measured count exactly; other sizes scale it and add one
    // percent before the fraction is cut. With 4 bars for 1,000,000 bytes, a file of 1,999,000
    // bytes comes to 7.996, which the extra percent lifts to about 8.08, so it prints 8 instead of
    // 7.
    if (size == group->referenceSize)
        group->lastInfo = "\t" + std::to_string(group->bars);
    else
        group->lastInfo =
            "\t" + std::to_string(static_cast<long>(static_cast<float>(size) /
                                                    static_cast<float>(group->referenceSize) *
                                                    static_cast<float>(group->bars) * 1.01f));
    return group->lastInfo;
}

// CD audio runs at 75 sectors a second, so 4500 make a minute. Track 5 with 16275 sectors has 3
// whole minutes and 2775 sectors left, or 37 seconds: "05    03:37", then a tab and a blank info
// field.
std::string CdTrackEntry(int32_t track, int32_t lengthSectors) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d    %.2d:%.2d\t ", track, lengthSectors / 4500,
                  lengthSectors % 4500 / 75);
    return text;
}

// Stops at one character, so "/" survives as the root, while "C:\" becomes "C:".
std::string StripSeparators(std::string p) {
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    return p;
}

// Names starting with a dot do not count, which excludes "." and ".." as well as hidden folders. A
// folder that cannot be read gives false.
bool FolderHoldsFolders(const std::string& folder) {
    bool sub = false;
    std::vector<FolderEntry> entries;
    if (ReadFolder(folder, false, false, &entries))
        for (const FolderEntry& e : entries)
            sub = sub || (e.folder && !e.name.empty() && e.name[0] != '.');
    return sub;
}

// Paths without a drive letter pass through unchanged; an empty result means the drive table could
// not translate the letter.
std::string LocalListFolder(const std::string& folder) {
    if (!HasDriveLetter(folder))
        return folder;
    std::string out;
    if (!Drives().translate(folder, &out))
        return {};
    return out;
}

// A bare drive letter counts as a root without asking the drive table. Other paths are compared,
// with trailing separators removed, to each drive's folder, so a mounted folder is a root just as
// "/" is. A path that translates to nothing is also treated as one.
bool IsListRootFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    if (HasDriveLetter(folder) && folder.size() <= 3)
        return true;
    const std::string f = StripSeparators(LocalListFolder(folder));
    if (f == "/" || f.empty())
        return true;
    for (const Drive& d : Drives().drives())
        if (StripSeparators(d.folder) == f)
            return true;
    return false;
}

std::string WithTrailingSeparator(std::string folder, char separator) {
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += separator;
    return folder;
}

CMyListBox::CMyListBox(int bitmapId) : pattern_(LoadPatternBitmap(bitmapId)) {}

CMyListBox::~CMyListBox() = default;

// The options are stored before the window is created because the message handlers, such as the
// background erase, read them.
bool CMyListBox::CreateWithOptions(Window* parent, const Rect& rect, int id, uint32_t options) {
    options_ = options;
    uint32_t style =
        WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_TABSTOP;
    if (options & LB_MULTI_COLUMN)
        style |= LBS_MULTICOLUMN;
    if (options & LB_BORDER)
        style |= WS_BORDER;
    if (options & LB_VSCROLL)
        style |= WS_VSCROLL;
    return create("", style, rect, parent, id);
}

void CMyListBox::SetListFont(const LogFont& lf) {
    logFont_ = lf;
    font_ = std::make_unique<Font>(lf);
    // The row height follows the font and is kept at one pixel or more.
    setItemHeight(std::max(1, font_->cellHeight()));
    if (exists())
        invalidate();
}

void CMyListBox::SetBackColour(ColorRef c) {
    // A pattern brush stays; only a solid one takes the colour.
    back_ = c;
    if (exists())
        invalidate();
}

void CMyListBox::SetTextColour(ColorRef c) {
    text_ = c;
    if (exists())
        invalidate();
}

void CMyListBox::SetSelectionColours(ColorRef text, ColorRef fill) {
    selText_ = text;
    selFill_ = fill;
    // Setting explicit colours ends drawing the selection by inversion; drawItem then fills the
    // cell and uses the selection text colour.
    invertSelection_ = false;
    if (exists())
        invalidate();
}

namespace {

// The folder lines of a fill, sorted, after the parent line unless it is
// hidden; dot folders only when the fill asks for hidden entries.
std::vector<std::string> FolderTexts(const std::vector<FolderEntry>& entries, uint32_t attributes,
                                     bool hideParent, const std::string& parentText) {
    std::vector<std::string> texts;
    std::vector<std::string> folders;
    bool parent = false;
    for (const FolderEntry& e : entries) {
        if (!e.folder || e.name == ".")
            continue;
        if (e.name == "..") {
            // The parent line is only noted here, since readdir gives no fixed order; it is put in
            // front once the folders are sorted.
            parent = !hideParent;
            continue;
        }
        // Dot folders are the system's hidden ones: shown only when the
        // fill asks for hidden entries.
        if ((e.attributes & FA_HIDDEN) && !(attributes & FA_HIDDEN))
            continue;
        folders.push_back("[" + e.name + "]");
    }
    std::sort(folders.begin(), folders.end(), CaseLess);
    if (parent)
        texts.push_back(parentText);
    texts.insert(texts.end(), folders.begin(), folders.end());
    return texts;
}

// The files of each mask group, each file in the first group it matches,
// sorted by name. Files pass the filter by sharing an attribute bit with it,
// or with no bit at all when the fill is not exclusive.
std::vector<std::vector<std::pair<std::string, int64_t>>>
GroupFiles(const std::vector<FolderEntry>& entries, size_t groups, uint32_t filter,
           uint32_t attributes) {
    std::vector<std::vector<std::pair<std::string, int64_t>>> all(groups);
    std::vector<bool> taken(entries.size(), false);
    for (size_t g = 0; g < groups; ++g) {
        std::vector<std::pair<std::string, int64_t>>& files = all[g];
        for (size_t i = 0; i < entries.size(); ++i) {
            const FolderEntry& e = entries[i];
            if (e.folder || taken[i])
                continue;
            if (!((e.attributes & filter) || (e.attributes == 0 && !(attributes & FA_EXCLUSIVE))))
                continue;
            if (fnmatch(kListMasks[g], e.name.c_str(), FNM_CASEFOLD) != 0)
                continue;
            // Claims the file for this group, so a later mask that also matches cannot list it a
            // second time.
            taken[i] = true;
            files.emplace_back(e.name, e.size);
        }
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return CaseLess(a.first, b.first); });
    }
    return all;
}

} // namespace

// Returns 1 when the list was filled and 0 when the folder could not be read. In the second case
// the box is already empty and the new folder, attributes and mask are already stored, so callers
// must refill it, as OpenOnEnter does through FallBackToDrives.
int CMyListBox::FillList(const std::string& folderIn, uint32_t attributes,
                         const std::string& mask) {
    if (ftpMode_)
        return FillFtpList(folderIn, attributes, mask);
    resetContent();
    // Drawing stays off until the lines and the column width are set; each return below has to
    // turn it on again.
    setRedraw(false);
    const bool twoFields = (options_ & LB_TWO_FIELDS) != 0;
    const std::string parentText = twoFields ? "[..]\t" : "[..]";
    // An audio CD has no file system: its drive's root reads as empty and
    // lists the tracks (a folder list only the drives).
    const char rootLetter = CdRomRootLetter(folderIn);
    const char cdLetter = IsFolderList() ? 0 : rootLetter;
    const std::string local = LocalListFolder(folderIn);
    // Adding a separator to an empty path would make it a bare separator, so an untranslated
    // folder stays empty and is rejected below.
    std::string folder = local.empty() ? std::string() : WithTrailingSeparator(local);
    std::vector<FolderEntry> entries;
    // Files pass the filter by sharing an attribute bit with it, or with no
    // bit at all when the fill is not exclusive. Folders never pass.
    const uint32_t filter =
        attributes & (FA_READONLY | FA_HIDDEN | FA_ARCHIVE | FA_FOLDERS | FA_SYSTEM);
    Drive cd;
    const bool noFileSystem =
        rootLetter != 0 && Drives().lookup(rootLetter, &cd) && cd.folder.empty();
    // Files always carry FA_ARCHIVE here, so when the filter has that bit they pass anyway and the
    // write permission need not be looked up.
    bool readable = !noFileSystem && !folder.empty() &&
                    ReadFolder(folder, !(filter & FA_ARCHIVE), twoFields, &entries);
    // A CD-ROM root that cannot be read as a folder still counts as a success with no entries, so
    // its audio tracks can be listed and the drive letter path is remembered.
    if (!readable && rootLetter != 0) {
        folder = std::string(1, rootLetter) + ":\\";
        readable = true;
    }
    folder_ = folder;
    mask_ = mask;
    attributes_ = attributes;
    // An empty folder or a letter the drive table lacks cannot be read.
    if (!readable) {
        setRedraw(true);
        return 0;
    }
    onCdRom_ = rootLetter != 0 || IsCdRomPath(folder.c_str());

    std::vector<std::string> texts;
    if (attributes & FA_FOLDERS)
        texts = FolderTexts(entries, attributes, (options_ & LB_HIDE_PARENT) != 0, parentText);
    if (attributes & FA_DRIVES)
        for (const Drive& d : Drives().drives()) {
            char text[8];
            std::snprintf(text, sizeof text, "[-%c-]",
                          std::tolower(static_cast<unsigned char>(d.letter)));
            texts.push_back(text);
        }
    const size_t groups = (options_ & LB_WAVE_ONLY) ? 1 : std::size(kListMasks);
    const auto fileGroups = GroupFiles(entries, groups, filter, attributes);
    for (size_t g = 0; g < groups; ++g) {
        const std::vector<std::pair<std::string, int64_t>>& files = fileGroups[g];
        if (g == 0 && !files.empty() && !(options_ & LB_WAVE_ONLY))
            OnFirstWaveListed(static_cast<int>(texts.size()), folder + Lower(files.front().first));
        // A new group for each mask, so each mask's WAVE files are estimated from the first one of
        // their own.
        ListWaveGroup group;
        for (const auto& [name, size] : files) {
            std::string text = Lower(name);
            if (twoFields) {
                // Only the group's first file is opened: only it needs a path.
                if (EndsWithWav(name))
                    text += BuildInfoColumn(group.measured ? std::string() : folder + name, size,
                                            &group);
                else
                    text += "\t ";
            }
            texts.push_back(std::move(text));
        }
    }
    if (cdLetter != 0)
        AddCdTracks(std::string(1, cdLetter), &texts);
    // A list with nothing in it still gets the parent line, even when that line is normally
    // hidden. Roots and CD track lists get it in front if it is not there already.
    if (texts.empty())
        texts.push_back(parentText);
    else if (!(options_ & LB_HIDE_PARENT) && (cdLetter != 0 || IsListRootFolder(folder)) &&
             FirstField(texts.front()) != "[..]")
        texts.insert(texts.begin(), parentText);
    for (const std::string& t : texts)
        addString(t);

    if (style() & LBS_MULTICOLUMN) {
        int widest = 0;
        // A one-pixel image is enough here: it only provides a canvas for measuring text in the
        // list's font.
        Image probe = MakeImage(1, 1);
        Canvas dc(&probe);
        dc.selectFont(font_.get());
        for (const std::string& t : texts)
            widest = std::max(widest, dc.textExtent(t).cx);
        int width = widest + 2;
        // Spreads the columns over the client width. At 300 pixels with a widest text of 90, the
        // width starts at 92, three columns fit, and each becomes 102. When not even one fits, the
        // text's own width stays.
        if (const int columns = clientRect().width() / std::max(1, width); columns >= 1)
            width = clientRect().width() / columns + 2;
        setColumnWidth(width);
    }
    setRedraw(true);
    setText(folder + mask);
    return 1;
}

// Uses only the first character of the letter. An unknown drive, one without a device, or an empty
// tray adds nothing, and data tracks are skipped.
void CMyListBox::AddCdTracks(const std::string& letter, std::vector<std::string>* texts) {
    Drive d;
    if (!Drives().lookup(letter[0], &d) || d.device.empty())
        return;
    std::unique_ptr<CdDrive> cd = CdDrive::Open(d.device);
    if (!cd || !cd->hasDisc())
        return;
    for (int32_t t = 1; t <= cd->trackCount(); ++t) {
        CdTrackInfo info;
        if (cd->trackInfo(t, &info) && info.dataTrack == 0)
            texts->push_back(CdTrackEntry(t, info.lengthSectors));
    }
}

// Rounds the column count up so that no entry is left out: 10 entries in 4 rows need (10 + 3) / 4
// = 3 columns.
int CMyListBox::SizeToRows(int n) {
    return n <= 0 ? 0 : SizeToGrid((getCount() + n - 1) / n, n);
}

int CMyListBox::SizeToColumns(int n) {
    return n <= 0 ? 0 : SizeToGrid(n, (getCount() + n - 1) / n);
}

// Resizes without moving: the screen position is converted to the parent's client coordinates,
// which moveWindow takes for a child. An empty list has no item to measure, so nothing changes.
int CMyListBox::SizeToGrid(int columns, int rows) {
    if (getCount() == 0)
        return 0;
    const Rect item = getItemRect(0);
    const Rect r = windowRect();
    const Point at = parent() ? parent()->screenToClient({r.left, r.top}) : Point{r.left, r.top};
    moveWindow(at.x, at.y, item.width() * columns, item.height() * rows);
    return 1;
}

// Scrolls one line per call, near the top or bottom edge or straight above or below the window;
// positions beside it do nothing. Points outside arrive because the button press captured the
// mouse.
void CMyListBox::AutoScrollAt(Point p) {
    const Rect c = clientRect();
    const bool across = p.x > c.left && p.x < c.right;
    if (c.contains(p)) {
        if (p.y < c.top + kAutoScrollBand)
            ScrollPage(LS_LINE | LS_BACK);
        else if (p.y > c.bottom - kAutoScrollBand)
            ScrollPage(LS_LINE | LS_FORWARD);
    } else if (across && p.y < c.top) {
        ScrollPage(LS_LINE | LS_BACK);
    } else if (across && p.y >= c.bottom) {
        ScrollPage(LS_LINE | LS_FORWARD);
    }
}

// Space toggles playback and needs no selection. Enter acts only on bracketed lines: a drive line
// fills from that drive's root, "[..]" goes up, and any other name goes down one level. A refill
// that fails ends in the drive list.
void CMyListBox::OpenOnEnter(uint32_t key) {
    if (folder_.empty() || getCount() == 0)
        return;
    if (key == ' ') {
        CurrentServices().TogglePlayback(CurrentProjekt, false);
        return;
    }
    const int sel = getCurSel();
    if (key != '\r' || sel < 0)
        return;
    const std::string text = EntryText(sel);
    if (text.size() <= 2 || text.front() != '[' || text.back() != ']')
        return;
    const auto selectOr = [this](const std::string& entry, int otherwise) {
        const int i = FindText(entry);
        setCurSel(i >= 0 ? i : otherwise);
    };
    const uint32_t attributes = attributes_;
    const std::string mask = mask_;
    if (text.size() == 5 && text[1] == '-' && text[3] == '-') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[2])));
        Drive d;
        // A letter the drive table lacks leaves the current list as it is.
        if (!Drives().lookup(letter, &d))
            return;
        if (FillList(std::string(1, letter) + ":\\", attributes, mask))
            selectOr(text, 0);
        else
            FallBackToDrives();
        return;
    }
    const std::string name = text.substr(1, text.size() - 2);
    // The folder may have gone since the list was filled; then the list stays unchanged.
    struct stat st;
    if (stat(Utf8FromCp1252(folder_ + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::string target;
    if (name == "..") {
        // Above a drive's root: the drives, this one selected.
        if (IsListRootFolder(folder_)) {
            // When no drive owns the folder, letterOf gives 0; the fill then uses the folder
            // itself and the selection aims at drive c.
            const char letter = Drives().letterOf(StripSeparators(folder_));
            char entry[8];
            std::snprintf(entry, sizeof entry, "[-%c-]",
                          std::tolower(static_cast<unsigned char>(letter ? letter : 'c')));
            FillList(letter ? std::string(1, letter) + ":\\" : folder_, FA_DRIVES | FA_EXCLUSIVE,
                     "*.*");
            // The fill of a root puts a parent line first, but the drive list has no level above
            // it.
            if (getCount() > 0 && FirstField(getText(0)) == "[..]")
                deleteString(0);
            selectOr(entry, 0);
            return;
        }
        const std::string here = StripSeparators(folder_);
        // Keeps the text up to and including the last separator: "/music/loops/" is stripped to
        // "/music/loops" and cut to "/music/".
        target = here.substr(0, here.find_last_of("/\\") + 1);
    } else {
        target = folder_ + name;
    }
    if (FillList(target, attributes, mask))
        setCurSel(0);
    else
        FallBackToDrives();
}

void CMyListBox::FallBackToDrives() {
    CurrentServices().MessageBox(kFolderNotReadyText, MB_OK);
    FillList("C:\\", FA_DRIVES | FA_EXCLUSIVE, "*.*");
    if (getCount() > 0)
        deleteString(0);
    const int c = FindText("[-c-]");
    setCurSel(c);
}

std::string CMyListBox::EntryText(int index) const {
    std::string text = getText(index);
    return (options_ & LB_TWO_FIELDS) ? FirstField(text) : text;
}

// Only places bracketed lines before plain ones; two of the same kind compare equal, so this does
// not order names.
int CMyListBox::CompareItem(const std::string& a, const std::string& b) {
    const bool fa = !a.empty() && a[0] == '[';
    const bool fb = !b.empty() && b[0] == '[';
    return fa == fb ? 0 : fa ? -1 : 1;
}

int CMyListBox::MeasureItem() const {
    return font_ ? font_->cellHeight() : getItemHeight();
}

// Returns the step in entries, even when nothing moved. With 50 entries, 10 visible and 45 on top,
// a page forward stops at 49 instead of 55.
int CMyListBox::ScrollPage(int flags) {
    int step = (flags & LS_LINE) ? 1 : std::max(1, GetVisibleItemCount());
    const int count = getCount();
    if (count == 0)
        return step;
    if (flags & LS_FORWARD)
        setTopIndex(std::min(count - 1, getTopIndex() + step));
    else if (flags & LS_BACK)
        setTopIndex(std::max(0, getTopIndex() - step));
    return step;
}

// Counts whole rows, times whole columns in a multi-column list: a height of 100 with rows of 16
// gives 6, and two columns make 12. A window lower than one row gives 0, which ScrollPage raises
// to 1.
int CMyListBox::GetVisibleItemCount() const {
    int rows = clientRect().height() / std::max(1, getItemHeight());
    if (style() & LBS_MULTICOLUMN)
        rows *= std::max(1, clientRect().width() / std::max(1, getColumnWidth()));
    return rows;
}

int CMyListBox::FindText(const std::string& text) const {
    if (!(options_ & LB_TWO_FIELDS))
        return findStringExact(text);
    // The stored text also holds the tab and the info field, so an exact search for a name would
    // miss; only the first field is compared, ignoring case.
    for (int i = 0; i < getCount(); ++i)
        if (strcasecmp(EntryText(i).c_str(), text.c_str()) == 0)
            return i;
    return -1;
}

void CMyListBox::drawItem(DrawItemRequest& r) {
    Canvas& dc = *r.dc;
    // A negative index is a request without an entry, so only the background is drawn.
    if (r.index < 0) {
        FillBackground(dc, clientRect());
        return;
    }
    const bool selected = (r.state & ODS_SELECTED) != 0;
    Rect cell = r.rect;
    if (style() & LBS_MULTICOLUMN)
        cell.right = cell.left + getColumnWidth();
    if (selected && !invertSelection_)
        dc.fillRect(cell, selFill_);
    else
        FillBackground(dc, cell);
    const ScopedFont font(dc, font_.get());
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(selected && !invertSelection_ ? selText_ : text_);
    if (options_ & LB_TWO_FIELDS) {
        DrawTabbedItem(dc, cell, getText(r.index));
    } else {
        Rect textRect = cell;
        textRect.left += 1;
        dc.drawText(getText(r.index), textRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    }
    // Must come after the text, so that text and background are inverted together.
    if (selected && invertSelection_)
        dc.invertRect(cell);
}

void CMyListBox::FillBackground(Canvas& dc, const Rect& r) const {
    if (!pattern_.isNull())
        FillRectPattern(dc, r, pattern_);
    else
        dc.fillRect(r, back_);
}

static std::string FitNameField(const std::string& name,
                                const std::function<int(const std::string&)>& width) {
    std::string shown = name;
    // Shortened with "..." while it does not fit and has more than three
    // characters.
    while (width(shown) >= kNameFieldWidth && shown.size() > 3) {
        // Each round drops one character and overwrites the last three: "snaredrum.wav" becomes
        // "snaredrum...", then "snaredru...". The loop's length test keeps at least three
        // characters here, so the replace position cannot go below zero.
        shown.resize(shown.size() - 1);
        shown.replace(shown.size() - 3, 3, "...");
        if (shown.size() <= 3)
            break;
    }
    return shown;
}

void CMyListBox::DrawTabbedItem(Canvas& dc, const Rect& cell, const std::string& text) {
    std::string name, info;
    const int end = GetTabField(text, &name, -1);
    GetTabField(text, &info, end);
    const int divider = cell.left + kNameFieldWidth;
    dc.fillRect({divider, cell.top, divider + 1, cell.bottom}, dc.textColor());
    Rect nameRect = {cell.left + 1, cell.top, divider, cell.bottom};
    dc.drawText(FitNameField(name, [&dc](const std::string& s) { return dc.textExtent(s).cx; }),
                nameRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    // Folder and drive lines leave the info column blank, whatever follows their tab.
    if (!text.empty() && text[0] != '[') {
        Rect infoRect = {divider + 1, cell.top, cell.right, cell.bottom};
        dc.drawText(info, infoRect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    }
}

LResult CMyListBox::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN: {
        setCapture();
        // Stays off while the base handler and the preview run, so a mouse move handled during
        // them does not count as a drag.
        dragArmed_ = false;
        const LResult r = OwnerDrawListBox::onMessage(msg, wp, lp);
        setFocus();
        if (itemFromPoint(PointFromLParam(lp)) >= 0)
            PreviewSelection();
        // Folder lists move the panel on a click; only file entries drag.
        dragArmed_ = !IsFolderList();
        return r;
    }
    case WM_MOUSEMOVE:
        // Dragging needs the button still down and the capture still here; if another window took
        // the capture, the move goes to the base class.
        if (dragArmed_ && (wp & MK_LBUTTON) && capture() == this) {
            if (options_ & LB_AUTO_SCROLL)
                AutoScrollAt(PointFromLParam(lp));
            OnDragMove(PointFromLParam(lp));
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (dragArmed_) {
            // Cleared before the capture is released and the drop runs, so a move handled
            // meanwhile is no longer a drag. OnDrop is called even if the mouse never moved, so a
            // plain click on a file list reaches it too.
            dragArmed_ = false;
            releaseCapture();
            OnDrop(PointFromLParam(lp));
            return OwnerDrawListBox::onMessage(msg, wp, lp);
        }
        if (capture() == this)
            releaseCapture();
        break;
    case WM_LBUTTONDBLCLK:
        // The base class goes first so that its handling of the click is done when OpenSelection
        // runs.
        OwnerDrawListBox::onMessage(msg, wp, lp);
        OpenSelection();
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_RETURN) {
            if (getCount() > 0 && !busy_)
                OpenSelection();
            return 0;
        }
        break;
    case WM_CHAR:
        if ((wp == '\r' || wp == ' ') && NavigatesItself()) {
            if (!busy_)
                OpenOnEnter(static_cast<uint32_t>(wp));
            return 0;
        }
        break;
    case WM_NCHITTEST:
        // Reporting the caption makes mouse presses arrive as non-client messages, so the client
        // button handlers above do not run while the list is busy.
        if (busy_)
            return HTCAPTION;
        break;
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp)) {
            FillBackground(*dc, clientRect());
            // Continues the divider below the last entry, where no item draws it.
            if (options_ & LB_TWO_FIELDS)
                dc->fillRect({kNameFieldWidth, 0, kNameFieldWidth + 1, clientRect().bottom}, text_);
        }
        return 1;
    default:
        break;
    }
    return OwnerDrawListBox::onMessage(msg, wp, lp);
}
