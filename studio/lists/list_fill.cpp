/*
 * Fills a list box with the rows of one folder, either on a local drive or on an FTP server.
 * FillList creates a ListFiller for a single fill and sends it down one of two paths, which gather
 * names with attributes, filter and sort them, then add rows through Insert. When the list keeps
 * file entries, Insert holds entries_ in step with the rows, so item and entry share one index.
 * Both paths empty the rows and the entries together, add the parent row after the others and end
 * with Finish, which turns drawing back on. Names are handled in code page 1252 and turned into
 * UTF-8 for file system calls.
 */
#include "studio/lists/ftp_session.h"
#include "studio/lists/my_list_box.h"

#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/studio_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace studio {

namespace {

// Flags also carry requests such as kAttrDrives and kAttrExclusive; this mask keeps just the bits
// that describe an entry.
constexpr uint32_t kAttrMask =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrFolder | kAttrArchive;

int CompareNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str());
}

struct Found {
    std::string name;
    uint32_t attributes = 0;
};

// The folder's entries with their attributes; false when it cannot be read.
// The read-only bit is looked up only when the request asks for it.
bool ListFolder(const std::string& codePageFolder, uint32_t flags, std::vector<Found>* out) {
    // The folder comes in as code page text, while opendir, stat and access here get UTF-8; names
    // go back to the code page when stored.
    const std::string folder = platform::Utf8FromCp1252(codePageFolder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == ".")
            continue;
        const std::string full = folder + "/" + name;
        bool isFolder = d->d_type == DT_DIR, isFile = d->d_type == DT_REG;
        // Some file systems report no type, and a link reports only that it is a link. stat
        // follows the link, so a link to a folder is listed as a folder, and a link whose target
        // is gone is skipped.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            if (::stat(full.c_str(), &st) != 0)
                continue;
            isFolder = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        // Sockets, pipes and devices get no row.
        if (!isFolder && !isFile)
            continue;
        // An entry starts with exactly one of the folder and archive bits, so its attributes are
        // never 0.
        Found f{platform::Cp1252FromUtf8(name), isFolder ? kAttrFolder : kAttrArchive};
        // A leading dot means hidden, but ".." is exempt; otherwise the way up would vanish
        // whenever hidden folders are not requested.
        if (name.size() > 1 && name[0] == '.' && name != "..")
            f.attributes |= kAttrHidden;
        if ((flags & kAttrReadOnly) && ::access(full.c_str(), W_OK) != 0)
            f.attributes |= kAttrReadOnly;
        out->push_back(std::move(f));
    }
    ::closedir(dir);
    // The search must succeed as a whole: a folder that cannot be entered
    // gives nothing.
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// The pattern must cover the whole name, ignoring case: "*.WAV" matches "kick.wav" but not
// "kick.wav.bak".
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

std::string Bracketed(const std::string& name) {
    return "[" + name + "]";
}

// The part from the last '.' on, or the whole text.
std::string TypePart(const std::string& name) {
    // "kick.wav" and the pattern "*.wav" both give ".wav", which lets a file's type be compared
    // with a pattern's.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot);
}

// The caller owns the new entry until it passes it to Insert.
FileEntry* ZeroEntry(const std::string& title) {
    auto* e = new FileEntry;
    *e = FileEntry{};
    SetEntryText(e->title, title);
    return e;
}

} // namespace

// Turns a folder into its drive letter form. Text with a colon in second place is returned
// unchanged, while an empty or relative path, or one under no known drive, gives an empty string.
// If drive D has the folder "/media/disk", then "/media/disk/songs" becomes "D:/songs" and
// "/media/disk" itself becomes "D:/".
std::string DrivePathOf(const std::string& folder) {
    if (folder.size() >= 2 && folder[1] == ':')
        return folder;
    if (folder.empty() || folder[0] != '/')
        return {};
    const char letter = platform::Drives().letterOf(platform::Utf8FromCp1252(folder));
    platform::Drive d;
    if (!letter || !platform::Drives().lookup(letter, &d))
        return {};
    // A drive whose folder is "/" has nothing to cut off: its one slash already begins the rest.
    std::string rest = folder.substr(d.folder == "/" ? 0 : d.folder.size());
    if (rest.empty() || rest[0] != '/')
        rest.insert(rest.begin(), '/');
    return std::string{letter, ':'} + rest;
}

// Sorts both vectors together and drops files whose type equals no pattern's type. Folders come
// first, then the files of the last pattern back to those of the first, each group in name order.
// With "*.wav" and "*.mp3", the input a.wav, b.mp3 and a folder x comes out as x, b.mp3, a.wav.
// The two vectors must have the same length on entry.
void SortFileNames(std::vector<std::string>& names, const std::vector<std::string>& patterns,
                   std::vector<uint32_t>& attributes) {
    // Indices are sorted instead of the names, so that each name can still find its attributes.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return CompareNoCase(names[a], names[b]) < 0; });
    std::vector<std::pair<uint32_t, size_t>> keyed;
    for (size_t i : order) {
        uint32_t key = UINT32_MAX;
        if (!(attributes[i] & kAttrFolder)) {
            // This value stands for "no pattern found yet". It also ends the loop at the first
            // equal type, so the lowest pattern index wins.
            key = UINT32_MAX - 1;
            const std::string type = TypePart(names[i]);
            for (size_t p = 0; p < patterns.size() && key == UINT32_MAX - 1; ++p)
                if (CompareNoCase(type, TypePart(patterns[p])) == 0)
                    key = static_cast<uint32_t>(p);
            if (key == UINT32_MAX - 1)
                continue;
        }
        keyed.push_back({key, i});
    }
    // Highest key first puts folders, with UINT32_MAX, on top. The sort has to be stable, because
    // the name order made above must survive within equal keys.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> sortedNames;
    std::vector<uint32_t> sortedAttributes;
    for (const auto& [key, i] : keyed) {
        // Moving the name out is fine because each index occurs at most once in keyed.
        sortedNames.push_back(std::move(names[i]));
        sortedAttributes.push_back(attributes[i]);
    }
    names = std::move(sortedNames);
    attributes = std::move(sortedAttributes);
}

// Does the work of one fill. The list must outlive it, since it is held by reference.
class ListFiller {
public:
    explicit ListFiller(CMyListBox& list) : l(list) {}

    // The list-box operation itself: the reset's notice tells the parent.
    void Insert(int at, const std::string& text, FileEntry* entry) {
        // Insert takes over the entry in every case: it is stored, or deleted when the list keeps
        // none. A null entry is replaced by an empty one, since a missing entry would shift the
        // index of each later row. The position must not exceed the current count; callers pass 0
        // or getCount().
        l.insertString(at, text);
        if (l.HasOption(kListFileEntries)) {
            if (!entry)
                entry = ZeroEntry({});
            l.entries_.insert(l.entries_.begin() + at, entry);
        } else {
            delete entry;
        }
    }

    // A file of this system's folder: an entry or the play time.
    void AddFile(int at, const std::string& folder, const std::string& name) {
        const std::string path = folder + name;
        // File entries take precedence over two columns: with both options set, the row shows the
        // name alone and the play time is not formatted.
        if (l.HasOption(kListFileEntries)) {
            FileEntry* e = ZeroEntry({});
            // A file that cannot be read is listed all the same, with an
            // empty entry: opening it reports why.
            if (CMediaIO* io = GetMediaIO())
                (void)io->FillFileEntry(path.c_str(), e);
            Insert(at, name, e);
        } else if (l.HasOption(kListTwoColumns)) {
            char time[32] = {};
            FormatEntryPlayTime(path.c_str(), time);
            Insert(at, name + time, nullptr);
        } else {
            Insert(at, name, nullptr);
        }
    }

    // One pattern's files in name order after the entries before them; a
    // stable sort gives the order of inserting each at its sorted place.
    void AddMatchingFiles(const std::string& folder, const std::string& pattern,
                          const std::vector<Found>& found, uint32_t flags) {
        const bool exclusive = (flags & kAttrExclusive) != 0;
        // These pointers refer into found, which must stay unchanged until the rows are added. A
        // file that matches two patterns gets a row for each, as this runs once per pattern.
        std::vector<const std::string*> names;
        for (const Found& f : found) {
            if ((f.attributes & kAttrFolder) || !MatchesPattern(f.name, pattern))
                continue;
            if (!(f.attributes & flags & kAttrMask) && !(f.attributes == 0 && !exclusive))
                continue;
            names.push_back(&f.name);
        }
        std::stable_sort(
            names.begin(), names.end(),
            [](const std::string* a, const std::string* b) { return CompareNoCase(*a, *b) < 0; });
        for (const std::string* name : names)
            AddFile(l.getCount(), folder, *name);
    }

    // True for the root of a CD drive, three characters such as "D:/", with a disc in it that
    // reports at least one track. Local asks this when a path has no local folder.
    static bool AudioCdRoot(const std::string& folder) {
        CMediaIO* io = GetMediaIO();
        const int drive = GetPathDriveNumber(folder.c_str());
        if (folder.size() != 3 || !io || !io->IsCdDrive(drive))
            return false;
        io->CheckVolume(drive);
        int32_t tracks = 0;
        return io->IsMediaPresent(drive) && io->GetTrackCount(drive, &tracks) && tracks > 0;
    }

    void AddCdTracks(const std::string& folder) {
        CMediaIO* io = GetMediaIO();
        const int drive = GetPathDriveNumber(folder.c_str());
        if (!io || drive < 0 || drive >= kMediaDrives)
            return;
        io->CheckVolume(drive);
        int32_t tracks = 0;
        if (!io->IsMediaPresent(drive) || !io->GetTrackCount(drive, &tracks))
            return;
        for (int t = 0; t < tracks; ++t) {
            // Tracks count from 0 here and from 1 in the name. Data tracks are left out without
            // renumbering: if the first track is data, the first row is "02  CD-Track 02.cda".
            if (!io->IsAudioTrack(drive, t))
                continue;
            char name[64];
            std::snprintf(name, sizeof name, "%.2d  CD-Track %.2d.cda", t + 1, t + 1);
            AddFile(l.getCount(), folder, name);
        }
    }

    void AddDrives() {
        for (const platform::Drive& d : platform::Drives().drives()) {
            char text[8];
            // The text takes five characters and the terminator, as in "[-c-]". The cast is needed
            // because tolower is undefined for negative char values.
            std::snprintf(text, sizeof text, "[-%c-]",
                          std::tolower(static_cast<unsigned char>(d.letter)));
            Insert(l.getCount(), text, l.HasOption(kListFileEntries) ? ZeroEntry(text) : nullptr);
        }
    }

    // Must run after the other rows are in, since it looks at the count and at row 0. An empty
    // list gets the parent row whatever the options say. Otherwise it is added just for a drive
    // root or an FTP folder with more than three slashes; other local folders get theirs from the
    // ".." in the folder listing.
    void AddParent(const std::string& folder) {
        const std::string parent = l.HasOption(kListTwoColumns) ? "[..]\t" : "[..]";
        if (l.getCount() == 0) {
            Insert(0, parent, l.HasOption(kListFileEntries) ? ZeroEntry("[..]") : nullptr);
            return;
        }
        if (l.HasOption(kListNoParentEntry) || Text(0) == "[..]" || Text(0) == "[..]\t")
            return;
        const bool root = folder.size() == 3;
        const bool deepFtp = l.ftpMode_ && std::count(folder.begin(), folder.end(), '/') > 3;
        if (root || deepFtp)
            Insert(0, parent, l.HasOption(kListFileEntries) ? ZeroEntry("[..]") : nullptr);
    }

    // Needs currentFolder_ to be set already, because it becomes the text of the list box.
    void Finish() {
        l.SetColumnWidthFor();
        l.setRedraw(true);
        l.setText(l.currentFolder_);
        if (l.style() & platform::LBS_EXTENDEDSEL)
            l.setSel(-1, false);
        l.setCurSel(l.getCount() > 0 ? 0 : -1);
    }

    // The whole directory is read before the list is touched, so a failed connection or first find
    // returns 0 and leaves the old rows in place.
    int Ftp(std::string folder, uint32_t flags) {
        CFtpSession* ftp = l.ftp_;
        if (!ftp || !ftp->Reconnect())
            return 0;
        FtpFindData f;
        if (!ftp->FindFirstFile("*.*", &f)) {
            ftp->Disconnect();
            return 0;
        }
        // Folders pass this filter regardless of the request, and the loop below drops them when
        // kAttrFolder is not set.
        const uint32_t mask = kAttrMask | ((flags & kAttrExclusive) ? 0u : uint32_t{kAttrNormal});
        std::vector<std::string> names;
        std::vector<uint32_t> attributes;
        do {
            // The server's name is joined to the download folder further down, so a name that
            // fails this check gets no row.
            if (!IsSafeDownloadName(f.name))
                continue;
            const bool folderEntry = (f.attributes & kAttrFolder) != 0;
            if (folderEntry || (f.attributes & mask) ||
                (f.attributes == 0 && !(flags & kAttrExclusive))) {
                names.push_back(f.name);
                attributes.push_back(f.attributes);
            }
        } while (ftp->FindNextFile(&f));
        SortFileNames(names, l.patterns_, attributes);
        l.ResetItems();
        l.FreeFileEntries();
        l.setRedraw(false);
        l.currentFolder_ = folder;
        l.lastFill_ = flags;
        for (size_t i = 0; i < names.size(); ++i) {
            if (attributes[i] & kAttrFolder) {
                if (flags & kAttrFolder)
                    Insert(l.getCount(), Bracketed(names[i]),
                           l.HasOption(kListFileEntries) ? ZeroEntry(Bracketed(names[i]))
                                                         : nullptr);
                continue;
            }
            FileEntry* e = nullptr;
            if (l.HasOption(kListFileEntries)) {
                // The entry describes the place in the download folder; nothing is read from the
                // file here. For "kick.wav" the title is "kick" and the name "kick.wav". No
                // separator is added, so downloadFolder_ has to end with one.
                const std::string path = l.downloadFolder_ + names[i];
                const size_t dot = names[i].rfind('.');
                e = ZeroEntry(dot == std::string::npos ? names[i] : names[i].substr(0, dot));
                SetEntryText(e->path, path);
                SetEntryText(e->name, names[i]);
            }
            Insert(l.getCount(), names[i], e);
        }
        AddParent(folder);
        ftp->Disconnect();
        Finish();
        return 1;
    }

    // Unlike Ftp, this clears the list first: a folder that cannot be listed returns 0 with an
    // empty list, while currentFolder_ and lastFill_ keep their former values.
    int Local(std::string folder, uint32_t flags) {
        l.ResetItems();
        l.FreeFileEntries();
        l.setRedraw(false);
        // The ending separator matters later: file names are appended directly, and a root is
        // recognised by its length of 3, as in "C:/". An empty folder gets one too, unless
        // kListSeparatorIfNotEmpty is set; it then stays empty and the fill returns 0.
        if (folder.empty() ? !l.HasOption(kListSeparatorIfNotEmpty)
                           : folder.back() != '/' && folder.back() != '\\')
            folder += l.separator_;
        std::vector<Found> found;
        // Only folders of the drive table are listed, under their letter.
        folder = DrivePathOf(folder);
        const std::string local = folder.empty() ? std::string() : StudioFilePath(folder);
        // An audio CD is never mounted: its root has no folder, only tracks.
        if (!(local.empty() && AudioCdRoot(folder)) &&
            (local.empty() || !ListFolder(local, flags, &found))) {
            // Drawing was switched off above and Finish is not reached on this path, so it has to
            // be restored here.
            l.setRedraw(true);
            return 0;
        }
        l.currentFolder_ = folder;
        l.lastFill_ = flags;
        l.onCdRom_ = IsCdromPath(folder.c_str());
        const bool root = folder.size() == 3;
        if (flags & kAttrFolder) {
            std::vector<std::string> folders;
            for (const Found& f : found)
                if ((f.attributes & kAttrFolder) && (f.name == ".." ? !root : true) &&
                    (!(f.attributes & kAttrHidden) || (flags & kAttrHidden)))
                    folders.push_back(Bracketed(f.name));
            // The brackets take part in the order: "[ab c]" comes before "[ab]", because a space
            // sorts before "]".
            std::stable_sort(folders.begin(), folders.end(),
                             [](const auto& a, const auto& b) { return CompareNoCase(a, b) < 0; });
            for (const std::string& text : folders)
                Insert(l.getCount(), text,
                       l.HasOption(kListFileEntries) ? ZeroEntry(text) : nullptr);
        }
        // A request for drives replaces the pattern files, but folders are still listed if asked
        // for.
        if (!(flags & kAttrDrives))
            for (const std::string& pattern : l.patterns_)
                AddMatchingFiles(folder, pattern, found, flags);
        if (l.onCdRom_ && root && !l.HasOption(kListFolderTree))
            AddCdTracks(folder);
        if (flags & kAttrDrives)
            AddDrives();
        AddParent(folder);
        Finish();
        return 1;
    }

private:
    std::string Text(int i) const { return l.getText(i); }
    CMyListBox& l;
};

int CMyListBox::FillList(const std::string& folder, uint32_t attributes) {
    // Kept even if the fill fails, whereas lastFill_ changes only once a folder has been read. The
    // result is 1 for a filled list and 0 for a failure.
    lastRequest_ = attributes;
    ListFiller filler(*this);
    return ftpMode_ ? filler.Ftp(folder, attributes) : filler.Local(folder, attributes);
}

} // namespace studio
