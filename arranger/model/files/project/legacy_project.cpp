/*
 * Loads and saves arrangements in older binary layouts. A load takes the rest of the file into
 * memory, walks it once to check its counts and texts, then creates the arrangement and walks the
 * same bytes again to add the entries, so both walks must step by identical sizes. In between, the
 * source files that the entries refer to are matched with open projects or opened, if need be
 * after asking the user. Saving streams the tracks, rate, lists and an info block in the order the
 * reader expects. The path globals such as HDDirectory and CurrentFileName are overwritten along
 * the way.
 */
#include "arranger/model/files/project/legacy_project.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/files/project/safe_file.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/time_format.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"

namespace {

// This bit and kMonoImport are tested in the program-wide OptionFlags, not in any value read from
// a file.
constexpr uint32_t kHalfRateFlag = 0x80000;
constexpr uint32_t kMonoImport = 0x100000;
constexpr int32_t kHalfRateLimit = 22050;
// This bit and kSpanMayPassEnd belong to the file flags of a "PLAY" entry, while kLoopedEntry is
// tested in the entry flags of a "VIP " record.
constexpr uint32_t kOnHardDisk = 0x8000;
constexpr uint32_t kSpanMayPassEnd = 0x4000;
constexpr uint32_t kLoopedEntry = 0x40;
constexpr uint32_t kListCursorFlag = 0x200;
constexpr int32_t kBarsFormat = 6;
// The files hold a few hundred kilobytes; a larger one is no arrangement.
constexpr int64_t kMaxOlderFileBytes = 64 << 20;

// The "VIP " and "BRV1" file record and header fields.
constexpr int kHeaderBytes = 36;
constexpr int kFolderChars = 130;
constexpr int kNameChars = 98;
constexpr int kLabelChars = 30;
constexpr int kEntryNameWidth = 30;
constexpr int kPathWidth = 130;

// The lists of the older raw files.
constexpr int kOlderRangeBytes = 62;
// The raw lists differ from the written ones in the width of the name. A range is 32 bytes of
// values plus 30 of name, which gives 62, and a cursor is 20 + 30 = 50.
constexpr int kOlderSecondBytes = 64;
constexpr int kOlderCursorBytes = 50;
// The lists the "PLAY" writer appends.
constexpr int kPlayRangeBytes = 64;
// Here names are 32 bytes wide, so a range takes 32 + 32 = 64 bytes and a cursor 20 + 32 = 52.
constexpr int kPlayCursorBytes = 52;

void Refuse() {
    MessageBoxId(1850, kBoxOk);
}

bool HalfRate() {
    return (OptionFlags & kHalfRateFlag) != 0;
}

// A tempo a division can use: anything else is the default 120 BPM.
double UsableTempo(double tempo) {
    // A tempo of exactly 40 is kept; 39.9, zero, a negative value, infinity or NaN becomes 120.
    // The result is used as a divisor in SetSamplesPerBeat, so it must not reach zero.
    return std::isfinite(tempo) && tempo >= 40.0 ? tempo : 120.0;
}

// A record that could not be taken is no text either.
bool Terminated(const uint8_t* b, int off, int width) {
    // The zero has to lie inside the field itself, so a field of 30 bytes holds at most 29
    // characters. Without this check a text could run on into the next field.
    return b != nullptr && std::memchr(b + off, 0, static_cast<size_t>(width)) != nullptr;
}

// A view over the bytes of a file after its tags: every take checks what
// is left, so no count of the file reads outside it.
struct Bytes {
    const std::vector<uint8_t>& data;
    size_t pos = 0;

    int64_t Left() const { return static_cast<int64_t>(data.size() - pos); }
    // Returns the next n bytes and moves past them, or returns null and leaves the position where
    // it was. The pointer looks into the vector, so it lasts only as long as the vector is neither
    // resized nor destroyed.
    const uint8_t* Take(int64_t n) {
        if (n < 0 || n > Left())
            return nullptr;
        const uint8_t* p = data.data() + pos;
        pos += static_cast<size_t>(n);
        return p;
    }
    // On failure the target keeps its old value, which is why callers set it to zero first or rely
    // on an earlier check.
    bool I32(int32_t* v) {
        const uint8_t* p = Take(4);
        if (p != nullptr)
            *v = LoadI32(p, 0);
        return p != nullptr;
    }
};

// The rest of the file from its position; false for a file of no sense.
bool ReadRest(platform::MmioFile* file, std::vector<uint8_t>* out) {
    // The end is found by seeking there, so the old position has to be restored before the read.
    // The size limit is applied before the resize, and it also keeps the byte count within the 32
    // bits that the read call takes.
    const int64_t here = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
    const int64_t end = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    platform::MmioSeek(file, here, platform::kMmioSeekSet);
    if (here < 0 || end < here || end - here > kMaxOlderFileBytes)
        return false;
    out->resize(static_cast<size_t>(end - here));
    return out->empty() ||
           ReadMmioFileQuiet(file, out->data(), static_cast<int32_t>(out->size())) ==
               static_cast<int32_t>(out->size());
}

void SeekTo(platform::MmioFile* file, int64_t offset) {
    platform::MmioSeek(file, offset, platform::kMmioSeekSet);
}

// Splits the path into VipDirectory and CurrentFileName, both of them globals, and creates an
// arrangement of 16 bits with the given tracks, rate and mixer row. It holds no entries from the
// file yet; the callers add those afterwards. Returns null when the creation fails.
ProjektInfo* NewOlderArrangement(const char* path, int32_t length, int32_t tracks, int32_t rate,
                                 int32_t mixerRow, ProjektInfo* target) {
    char name[kMaxPath];
    GetFolderPart(path, VipDirectory);
    size_t n = std::strlen(VipDirectory);
    // Trailing slashes are cut, so "/songs/" becomes "/songs". The test for n > 1 keeps the root
    // folder "/" from turning into an empty text.
    while (n > 1 && VipDirectory[n - 1] == '/')
        VipDirectory[--n] = 0;
    GetFileNamePart(path, name);
    std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", name);
    NewProjektParams record{};
    record.np_Length = length;
    record.np_Bits = 16;
    record.np_Flags = MEM_RAM;
    record.np_TrackCount = tracks;
    record.np_Name = name;
    record.np_Folder = VipDirectory;
    record.np_Kind = KIND_ARRANGEMENT;
    record.np_WindowFlag = 1;
    record.np_Rate = rate;
    record.np_MaxPlayChannels = tracks;
    record.np_MixerRow = mixerRow;
    (void)target; // the creation record has no place for it
    ProjektInfo* a = NewDocumentFromRecord(&record);
    if (a == nullptr)
        return nullptr;
    a->pi_ViewCount = 1;
    a->pi_CursorStripRaised = 1;
    a->pi_ActiveView = 0;
    MarkActiveView(a);
    ResetViewRanges(a);
    return a;
}

// Needs pi_Rate, pi_Tempo and pi_GridDivisions to be final, so it must run after they were read
// from the file. It replaces an unusable tempo or division count first, which keeps the divisor
// below above zero.
void SetSamplesPerBeat(ProjektInfo* a) {
    a->pi_Tempo = UsableTempo(a->pi_Tempo);
    if (a->pi_GridDivisions < 1)
        a->pi_GridDivisions = 4;
    a->pi_CursorStripRaised = 1;
    a->pi_SnapOn = 1;
    a->pi_SnapMode = 2;
    // Four beats last 240 / tempo seconds, and the division count splits that time. At 44100 Hz,
    // 120 BPM and 4 divisions this gives 44100 * 240 / 480 = 22050 samples, and with 8 divisions
    // 11025.
    a->pi_SamplesPerBeat = a->pi_Rate * 240.0 / (a->pi_GridDivisions * a->pi_Tempo);
}

// The cursor of that name, made at position with the list flag when missing;
// its position.
int32_t EnsureCursor(ProjektInfo* a, const char* name, int32_t position) {
    // A cursor that exists already wins over the position passed in, and its flags stay as they
    // are.
    if (PlayListEntry* c = FindCursorEntry(a, name))
        return c->ple_SourceStart;
    if (PlayListEntry* c = NewCursorEntry(a, {position, name}))
        c->ple_Flags |= kListCursorFlag;
    return position;
}

void ShowLoaded(ProjektInfo* a) {
    ActivateProjectWindow(a);
    CurrentServices().RedrawArrangement(a);
}

PlayListEntry* AppendEntry(SampleInfo* track) {
    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
    if (e == nullptr)
        return nullptr;
    AddTail(&track->si_Entries, &e->ple_Node);
    ++track->si_EntryCount;
    return e;
}

SampleInfo* SourceTrack(ProjektInfo* source, uint32_t index) {
    // An index past the source's tracks falls back to its first track. This also catches the
    // 0xFFFF that WriteLegacyTrack stores when it cannot find the sample.
    if (index >= static_cast<uint32_t>(source->pi_TrackCount))
        index = 0;
    return TrackAt(source, static_cast<int32_t>(index));
}

// Fades that do not fit the placed span are dropped.
void SetFades(PlayListEntry* e, int32_t fadeIn, int32_t fadeOut) {
    // Reads the entry's start and end, so those must be set first. The sums are made in 64 bits
    // because the fades come unchecked from the file. For a span from 1000 to 5000 a fade of 4000
    // is kept and one of 4001 becomes 0. Each fade is tested on its own, so the two may still
    // overlap.
    const int64_t start = e->ple_Start;
    const int64_t end = e->ple_End;
    e->ple_FadeIn = (fadeIn < 0 || end < start + fadeIn) ? 0 : fadeIn;
    e->ple_FadeOut = (fadeOut < 0 || start > end - fadeOut) ? 0 : fadeOut;
}

// ---- "PLAY" files ----------------------------------------------------------

// Offsets of the "PLAY" entry record.
enum PlayField {
    // The text fields follow one another without a gap: the name runs from 54 to 84, the folder
    // from 84 to 214 and the project name from 214 to 344. The track and the two groups are 16-bit
    // values. Reader and writer share these offsets, so a change here changes the file format.
    kPlaySourceStart = 0,
    kPlaySourceEnd = 4,
    kPlayStart = 8,
    kPlayEnd = 12,
    kPlayFileFlags = 16,
    kPlaySnap = 20,
    kPlayFlags = 24,
    kPlayColour = 28,
    kPlayGroup = 32,
    kPlaySavedGroup = 34,
    kPlayColour2 = 36,
    kPlayFadeIn = 40,
    kPlayFadeOut = 44,
    kPlayVolume = 48,
    kPlayTrack = 52,
    kPlayName = 54,
    kPlayFolder = 84,
    kPlayProject = 214,
};

// The smallest of the rows of 1, 2, 4, 8, 16 and 32 tracks that holds them
// all: a row of fewer tracks would make an arrangement without any.
int32_t PlayMixerRow(int32_t tracks) {
    // The rows are tried from small to large, and the first that is wide enough is taken; 5
    // tracks, for instance, pass over the rows of 1, 2 and 4 and take the one of 8.
    for (int32_t row : {0, 1, 2, 3, 8, 12})
        if (MixerChannelTable[row].mc_TrackCount >= tracks)
            return row;
    return 12;
}

int32_t OlderMixerRow(int32_t row, int32_t tracks) {
    // The row stored in the file is an index into a table, so its range must be tested before the
    // lookup. A row that is out of range or too narrow for the tracks is replaced by a fitting
    // one.
    if (row >= 0 && row < kMixerTableRows && MixerChannelTable[row].mc_TrackCount >= tracks)
        return row;
    return PlayMixerRow(tracks);
}

// Every count and text of a "PLAY" file fits the bytes it holds.
bool PlayListFits(const std::vector<uint8_t>& data, int32_t* tracks, int32_t* length) {
    Bytes in{data};
    if (!in.I32(tracks) || !in.I32(length))
        return false;
    // Too many tracks get a message of their own, ahead of the general refusal by the caller. A
    // count below 1 only gets the refusal.
    if (*tracks < 1 || *tracks > kMaxTracks) {
        if (*tracks > kMaxTracks)
            ReportTrackLimit();
        return false;
    }
    if (*length < 0)
        return false;
    for (int32_t t = 0; t < *tracks; ++t) {
        int32_t count = 0;
        // The product is made in 64 bits and compared before the loop, so an absurd count fails at
        // once and cannot wrap round to a small number.
        if (!in.I32(&count) || count < 0 ||
            static_cast<int64_t>(count) * kLegacyEntryBytes > in.Left())
            return false;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* r = in.Take(kLegacyEntryBytes);
            if (!Terminated(r, kPlayName, kEntryNameWidth) ||
                !Terminated(r, kPlayFolder, kPathWidth) || !Terminated(r, kPlayProject, kPathWidth))
                return false;
        }
    }
    // The rate stands behind the last track, so it can be checked only after every entry has been
    // stepped over. ReadLegacyPlayList later takes it without another test.
    int32_t rate = 0;
    return in.I32(&rate) && rate > 0 && rate <= kMaxFileRate;
}

ProjektInfo* FindPhysicalByName(const char* name) {
    return FindProjektByName(name, 1);
}

// ---- "VIP " and "BRV1" files -----------------------------------------------

struct OlderHeader {
    int32_t extraBytes = 0;
    int32_t version = 0;
    int32_t mixerRow = 0;
    int32_t tracks = 0;
    int32_t length = 0;
    int32_t files = 0;
    int32_t rate = 0;
};

// One record of the file list. The text arrays are one byte longer than the fields they are loaded
// from. Entries refer to a record by its index in the list, so the order of the list must not
// change.
struct OlderFile {
    char folder[kFolderChars + 1] = {};
    char name[kNameChars + 1] = {};
    char label[kLabelChars + 1] = {};
    int16_t kind = 0;
    // Set by MarkFound; the later passes skip such a record and ask only about what is still
    // missing.
    bool found = false;
};

// Offsets of the "VIP " entry record.
enum OlderField {
    // The offsets depend on the version. The shortest record ends at 106, before the tempo; the
    // next adds tempo and transpose and ends at 114; the video fields and the stretch exist only
    // in the longest. The rectangle is four values from 126 to 142, and the parameters are nine
    // from 142 to 178.
    kOldName = 0,
    kOldFile = 30,
    kOldTrack = 32,
    kOldSourceStart = 34,
    kOldSourceEnd = 38,
    kOldStart = 42,
    kOldEnd = 46,
    kOldSnap = 52,
    kOldFlags = 56,
    kOldColour = 60,
    kOldColour2 = 64,
    kOldGroup = 68,
    kOldSavedGroup = 70,
    kOldFadeIn = 72,
    kOldFadeOut = 76,
    kOldVolume = 80,
    kOldLoopStart = 88,
    kOldLoopEnd = 92,
    kOldCrossfade = 100,
    kOldTempo = 106,
    kOldTranspose = 110,
    kOldVideoEffects = 114,
    kOldVideoSpecial = 118,
    kOldVideoFilters = 122,
    kOldVideoRect = 126,
    kOldVideoParams = 142,
    kOldStretch = 178,
};

bool ReadOlderHeader(Bytes& in, OlderHeader* h) {
    // Four bytes precede the header block and are passed over. Together they make 4 + 36 = 40
    // bytes, which is where ReadLegacyArrangement starts its second walk.
    if (in.Take(4) == nullptr)
        return false;
    const uint8_t* b = in.Take(kHeaderBytes);
    if (b == nullptr)
        return false;
    h->extraBytes = LoadI32(b, 8);
    h->version = LoadI32(b, 12);
    h->mixerRow = LoadI32(b, 16);
    h->tracks = LoadI32(b, 20);
    h->length = LoadI32(b, 24);
    h->files = LoadI32(b, 28);
    h->rate = LoadI32(b, 32);
    return true;
}

// The whole layout of the file holds: the header's values, the file
// records and every track's entries and extra records.
bool OlderFileFits(const std::vector<uint8_t>& data, OlderHeader* h) {
    Bytes in{data};
    if (!ReadOlderHeader(in, h))
        return false;
    if (h->tracks < 1 || h->tracks > kMaxTracks) {
        if (h->tracks > kMaxTracks)
            ReportTrackLimit();
        return false;
    }
    if (h->extraBytes < 0 || h->version < 0 || h->length < 0 || h->files < 0 || h->rate <= 0 ||
        h->rate > kMaxFileRate)
        return false;
    // Tested before the records are walked, and before the caller sizes its vector from the same
    // count.
    if (static_cast<int64_t>(h->files) * kOlderFileBytes > in.Left())
        return false;
    for (int32_t i = 0; i < h->files; ++i) {
        const uint8_t* r = in.Take(kOlderFileBytes);
        if (!Terminated(r, 0, kFolderChars) || !Terminated(r, kFolderChars, kNameChars) ||
            !Terminated(r, kFolderChars + kNameChars, kLabelChars))
            return false;
    }
    const int32_t entryBytes = OlderEntryBytes(h->version);
    for (int32_t t = 0; t < h->tracks; ++t) {
        // The second walk takes the same number of bytes for a track header. If one of the two
        // changes alone, all that follows is read from the wrong place.
        const uint8_t* th = in.Take(kOlderTrackHeaderBytes + 4);
        if (th == nullptr || !Terminated(th, 16, kLabelChars))
            return false;
        const int32_t entries = LoadI32(th, 0);
        const int32_t extras = LoadI32(th, 4);
        // Both counts and the size of an extra record come from the file. The products are made in
        // 64 bits, where even the largest 32-bit values stay in range when added.
        if (entries < 0 || extras < 0 ||
            static_cast<int64_t>(entries) * entryBytes +
                    static_cast<int64_t>(extras) * h->extraBytes >
                in.Left())
            return false;
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t* r = in.Take(entryBytes);
            // An entry names its file by index, so the index must be below the number of file
            // records. A file without records can therefore hold no entries.
            if (!Terminated(r, kOldName, kEntryNameWidth) || LoadU16(r, kOldFile) >= h->files)
                return false;
        }
        in.Take(static_cast<int64_t>(extras) * h->extraBytes);
    }
    return true;
}

// The index of the file record becomes the project's file number. That number is the only link
// from an entry to its source when ReadLegacyArrangement adds the entries.
void MarkFound(OlderFile& f, int32_t index, ProjektInfo* p) {
    p->pi_Changes = 0;
    p->pi_FileNumber = index;
    p->pi_Saved = 1;
    f.found = true;
}

// Opens a path in the form the file stores it, after translating it to one of this system. A path
// that translates to nothing counts as not found.
ProjektInfo* OpenStored(const std::string& stored, int kind, ProjektInfo* arrangement, int reuse) {
    const std::string path = TranslateStoredPath(stored);
    if (path.empty())
        return nullptr;
    return OpenProjectFile(path.c_str(), 0, 0, kind, arrangement, reuse, 120.0f);
}

// Looks for the same folder under other drive letters. The letter is taken off the stored folder
// and the rest is tried on one drive after another, so "D:/Audio" is also looked for as "C:/Audio"
// and "E:/Audio". The first file that opens ends the search.
ProjektInfo* OpenOnDrives(const std::string& folder, const char* name, int kind,
                          ProjektInfo* arrangement, int reuse) {
    const platform::DriveTable& drives = platform::Drives();
    std::string rest;
    if (folder.size() >= 2 && folder[1] == ':') {
        rest = folder.substr(2);
    } else {
        // A folder without a letter is translated first, and the drive that contains it is looked
        // up. Cutting that drive's own folder off the front leaves the part that can be joined to
        // other letters.
        const std::string here = TranslateStoredPath(folder);
        const char letter = drives.letterOf(here);
        if (letter == 0)
            return nullptr;
        rest = here.substr(drives.find(letter)->folder.size());
    }
    for (const platform::Drive& d : drives.drives()) {
        // Drives outside C to Y are passed over, and so are those whose free space cannot be read.
        if (d.letter < 'C' || d.letter > 'Y' || !drives.freeSpace(d.letter, nullptr))
            continue;
        if (ProjektInfo* p = OpenStored(JoinSearchPath(std::string(1, d.letter) + ":" + rest, name),
                                        kind, arrangement, reuse))
            return p;
    }
    return nullptr;
}

// The state that the passes share. Each pass sets missing back to zero and counts again, so after
// a pass it tells how many files are still to be found. lastMissing points into the vector, which
// must not grow during the search.
struct OlderSearch {
    ProjektInfo* arrangement;
    std::vector<OlderFile>& files;
    int32_t missing = 0;
    OlderFile* lastMissing = nullptr;

    void Count(OlderFile& f) {
        ++missing;
        lastMissing = &f;
    }
};

// The first pass, which asks nothing. For each file it tries the open projects, the stored folder,
// the arrangement's own folder and finally the other drives, and stops at the first hit.
void AutomaticPass(OlderSearch& s) {
    s.missing = 0;
    for (size_t i = 0; i < s.files.size(); ++i) {
        OlderFile& f = s.files[i];
        // Files of kinds 2, 3 and 4 are opened without reuse, so the search among the open
        // projects is left out for them.
        const int reuse = (f.kind == 2 || f.kind == 3 || f.kind == 4) ? 0 : 1;
        const std::string folder = TrimmedSearchFolder(f.folder);
        ProjektInfo* p = nullptr;
        if (reuse) {
            // The translated folder needs a variable of its own, because the query holds only a
            // pointer to its text during the search.
            const std::string here = TranslateStoredPath(folder);
            NewProjektParams q{};
            q.np_Name = f.name;
            q.np_Folder = here.c_str();
            p = FindOpenProjekt(&q);
        }
        if (p == nullptr)
            p = OpenStored(JoinSearchPath(folder, f.name), f.kind, s.arrangement, reuse);
        if (p == nullptr)
            p = OpenStored(JoinSearchPath(s.arrangement->pi_Folder, f.name), f.kind, s.arrangement,
                           reuse);
        if (p == nullptr)
            p = OpenOnDrives(folder, f.name, f.kind, s.arrangement, reuse);
        if (p != nullptr)
            MarkFound(f, static_cast<int32_t>(i), p);
        else
            s.Count(f);
    }
}

// Tries the stored folder and the other drives once more for what is still missing, for example
// after a disk has been mounted. Files found earlier keep their project.
void RetryPass(OlderSearch& s) {
    s.missing = 0;
    for (size_t i = 0; i < s.files.size(); ++i) {
        OlderFile& f = s.files[i];
        if (f.found)
            continue;
        const std::string folder = TrimmedSearchFolder(f.folder);
        ProjektInfo* p = OpenStored(JoinSearchPath(folder, f.name), f.kind, s.arrangement, 1);
        if (p == nullptr)
            p = OpenOnDrives(folder, f.name, f.kind, s.arrangement, 1);
        if (p != nullptr)
            MarkFound(f, static_cast<int32_t>(i), p);
        else
            s.Count(f);
    }
}

ProjektInfo* AskForOlderFile(OlderFile& f, ProjektInfo* arrangement) {
    return AskForMissingFile(f.kind, f.folder, f.name, [&](const std::string& path) {
        return OpenStored(path, 1, arrangement, 1);
    });
}

// Tries other places for each missing file: an open project of the same name, then the alternative
// folder for kinds 0 and 1, and last a question to the user.
void FolderPass(OlderSearch& s) {
    s.missing = 0;
    for (size_t i = 0; i < s.files.size(); ++i) {
        OlderFile& f = s.files[i];
        if (f.found)
            continue;
        ProjektInfo* p = FindPhysicalByName(f.name);
        if (p == nullptr) {
            std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", f.name);
            if (f.kind == 0 && AltHDDirectory[0]) {
                std::snprintf(HDDirectory, sizeof HDDirectory, "%s", AltHDDirectory);
                p = OpenMediaFile(JoinSearchPath(AltHDDirectory, f.name).c_str(), nullptr, 2, 0);
            } else if (f.kind == 1 && AlternateImportDirectory[0]) {
                // The import folder is replaced for good as far as this pass is concerned;
                // ReadLegacyArrangement puts the earlier one back before it returns.
                std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s",
                              AlternateImportDirectory);
                p = OpenStored(JoinSearchPath(AlternateImportDirectory, f.name), 1, s.arrangement,
                               1);
            }
        }
        if (p == nullptr)
            p = AskForOlderFile(f, s.arrangement);
        if (p != nullptr)
            MarkFound(f, static_cast<int32_t>(i), p);
        else
            s.Count(f);
    }
}

// Needs at least one missing file, since it names the one counted last. The text depends on
// whether that record has a label. The arrangements are redrawn after the dialog, and the answer
// goes back to FindOlderFiles.
int32_t Prompt(const OlderSearch& s) {
    const OlderFile& f = *s.lastMissing;
    const std::string path = JoinSearchPath(TrimmedSearchFolder(f.folder), f.name);
    char text[kResStringBufferSize + 2 * kMaxPath];
    if (f.label[0])
        std::snprintf(text, sizeof text, LoadResString(305), path.c_str(), f.label);
    else
        std::snprintf(text, sizeof text, LoadResString(306), path.c_str());
    const int32_t answer = AskThreeButtons(text, 1946, 1828, 2013);
    for (ProjektInfo* p : Arrangements())
        CurrentServices().RedrawArrangement(p);
    return answer;
}

void FindOlderFiles(ProjektInfo* arrangement, std::vector<OlderFile>& files) {
    // Held through the whole search, dialogs included. The mutex is recursive, so the same thread
    // can take it again while it opens a file.
    std::lock_guard<std::recursive_mutex> hold(ProjectFileLock);
    // An arrangement named by a file record is not read inside this one.
    FileSearchScope scope;
    OlderSearch s{arrangement, files};
    AutomaticPass(s);
    // Runs until nothing is missing or the user gives any answer other than 1 and 5. Files still
    // missing then have no project with their number, so their entries are left out of the
    // arrangement and the load goes on.
    while (s.missing > 0) {
        const int32_t answer = Prompt(s);
        if (answer == 1)
            RetryPass(s);
        else if (answer == 5)
            FolderPass(s);
        else
            return;
    }
}

// Scales a value stored in thousandths to the current size: 500 of a width of 640 gives 320. A
// stored -1 is passed on unscaled, as the division would turn it into 0. The product is made in 64
// bits.
int32_t FromThousandths(int32_t stored, int32_t size) {
    if (stored == -1)
        return -1;
    return static_cast<int32_t>(static_cast<int64_t>(stored) * size / 1000);
}

// ---- writing ---------------------------------------------------------------

bool Write(platform::MmioFile* file, const void* data, int32_t count, const char* path) {
    return WriteMmioFile(file, data, count, path, 1) == count;
}

bool WriteI32(platform::MmioFile* file, int32_t v, const char* path) {
    uint8_t b[4];
    StoreI32(b, 0, v);
    return Write(file, b, 4, path);
}

// A text too long for its field is refused, never cut; 0.
int ReportTooLong(const char* text) {
    char message[kResStringBufferSize + kMaxPath];
    std::snprintf(message, sizeof message, LoadResString(3101), text);
    MessageBoxStr(message);
    return 0;
}

// Writes the count and then one record of 64 bytes per entry. The count is passed in and not taken
// from the list, so the two must agree or a reader loses its place.
bool WriteEntryList(ProjektInfo* p, const ListHead& list, int32_t count, bool extra,
                    platform::MmioFile* file, const char* path) {
    if (!WriteI32(file, count, path))
        return false;
    for (PlayListEntry* e : NodeRange<PlayListEntry>(&list)) {
        // Zeroed for each entry, so the bytes that are not set below go into the file as zeros and
        // not as leftovers.
        uint8_t b[kPlayRangeBytes] = {};
        StoreI32(b, 0, e->ple_SourceStart);
        StoreI32(b, 4, e->ple_SourceEnd);
        StoreI32(b, 8, e->ple_BottomValue);
        StoreI32(b, 12, e->ple_TopValue);
        if (extra)
            StoreU32(b, 20, e->ple_Spare1);
        StoreText(b, 32, 32, e->ple_Name);
        if (!Write(file, b, kPlayRangeBytes, path))
            return false;
    }
    (void)p;
    return true;
}

// The order is fixed: ranges, regions, cursors, each list with its count in front. Only the
// regions carry the extra value at offset 20.
bool WritePlayLists(ProjektInfo* p, platform::MmioFile* file, const char* path) {
    if (!WriteEntryList(p, p->pi_Ranges, p->pi_RangeCount, false, file, path) ||
        !WriteEntryList(p, p->pi_Regions, p->pi_RegionCount, true, file, path) ||
        !WriteI32(file, p->pi_CursorCount, path))
        return false;
    for (PlayListEntry* c : Cursors(p)) {
        uint8_t b[kPlayCursorBytes] = {};
        StoreI32(b, 0, c->ple_SourceStart);
        StoreText(b, 20, 32, c->ple_Name);
        if (!Write(file, b, kPlayCursorBytes, path))
            return false;
    }
    return true;
}

} // namespace

// Version 100 gives 106 bytes, 110 gives 114 and 115 gives 262. The limits must match the version
// tests in AddOlderEntry, which decide which fields may be read.
int32_t OlderEntryBytes(int32_t version) {
    return version <= 106 ? 106 : version <= 114 ? 114 : 262;
}

// Adds one "PLAY" entry to the track. It returns 0 when the span does not fit the source or
// something cannot be made; ReadLegacyPlayList ignores that result, so the arrangement loads
// without the entry.
int AddLegacyEntry(SampleInfo* track, const uint8_t* r, ProjektInfo* source) {
    const int32_t sourceStart = LoadI32(r, kPlaySourceStart);
    const int32_t sourceEnd = LoadI32(r, kPlaySourceEnd);
    const uint32_t fileFlags = LoadU32(r, kPlayFileFlags);
    // The flag lifts the test of the end only. A start beyond the source is refused in either
    // case.
    if (sourceStart > source->pi_Size ||
        (!(fileFlags & kSpanMayPassEnd) && sourceEnd > source->pi_Size)) {
        MessageBoxId(1823, kBoxOk);
        return 0;
    }
    // Looked up before the entry is appended, so a failure here leaves no half-filled entry in the
    // track's list.
    SampleInfo* sample = SourceTrack(source, LoadU16(r, kPlayTrack));
    if (sample == nullptr)
        return 0;
    PlayListEntry* e = AppendEntry(track);
    if (e == nullptr)
        return 0;
    e->ple_SourceStart = sourceStart;
    e->ple_SourceEnd = sourceEnd;
    e->ple_Start = LoadI32(r, kPlayStart);
    e->ple_End = LoadI32(r, kPlayEnd);
    e->ple_SnapOffset = LoadI32(r, kPlaySnap);
    e->ple_Colour = LoadU32(r, kPlayColour);
    e->ple_Colour2 = LoadU32(r, kPlayColour2);
    e->ple_Flags = LoadU32(r, kPlayFlags);
    e->ple_GroupId = LoadU16(r, kPlayGroup);
    e->ple_SavedGroupId = LoadU16(r, kPlaySavedGroup);
    e->ple_Projekt = source;
    // Must follow the start and end above, which the fades are measured against.
    SetFades(e, LoadI32(r, kPlayFadeIn), LoadI32(r, kPlayFadeOut));
    e->ple_Volume = std::clamp(LoadI32(r, kPlayVolume), 0, 65535);
    e->ple_Sample = sample;
    LockSample(sample);
    LoadText(r, kPlayName, kEntryNameWidth, e->ple_Name);
    return 1;
}

// Adds one "VIP " entry. Here 0 makes the caller end the whole load, while 1 also covers entries
// that were left out on purpose.
int AddOlderEntry(SampleInfo* track, const uint8_t* r, ProjektInfo* source, int halfRate,
                  int32_t version) {
    // At half rate every position and length in samples is divided by 2, so a start of 88200
    // becomes 44100. Tempo, volume and colours do not depend on the rate and stay as stored.
    const int32_t divisor = halfRate ? 2 : 1;
    const uint32_t flags = LoadU32(r, kOldFlags);
    const uint32_t trackIndex = LoadU16(r, kOldTrack);
    // The positions are compared as the entry will hold them: halved when
    // the arrangement plays at half the file's rate.
    const int32_t sourceStart = LoadI32(r, kOldSourceStart) / divisor;
    const int32_t sourceEnd = LoadI32(r, kOldSourceEnd) / divisor;
    // A looped entry may pass the end of its source and skips this test. For the others the user
    // decides: a nonzero answer goes on without the entry, zero ends the load.
    if (!(flags & kLoopedEntry) && (sourceStart > source->pi_Size || sourceEnd > source->pi_Size))
        return AskOkCancelId(1823, 1827, 1948) != 0 ? 1 : 0;
    // With mono import only entries that use the first track of the source are taken. The others
    // count as done, so the load continues.
    if ((OptionFlags & kMonoImport) && trackIndex > 0)
        return 1;
    SampleInfo* sample = SourceTrack(source, trackIndex);
    if (sample == nullptr)
        return 0;
    PlayListEntry* e = AppendEntry(track);
    if (e == nullptr)
        return 0;
    e->ple_SourceStart = sourceStart;
    e->ple_SourceEnd = sourceEnd;
    e->ple_Start = LoadI32(r, kOldStart) / divisor;
    e->ple_End = LoadI32(r, kOldEnd) / divisor;
    e->ple_SnapOffset = LoadI32(r, kOldSnap) / divisor;
    e->ple_LoopStart = LoadI32(r, kOldLoopStart) / divisor;
    e->ple_LoopEnd = LoadI32(r, kOldLoopEnd) / divisor;
    e->ple_Colour = LoadU32(r, kOldColour);
    e->ple_Colour2 = LoadU32(r, kOldColour2);
    e->ple_Flags = flags;
    e->ple_GroupId = LoadU16(r, kOldGroup);
    e->ple_SavedGroupId = LoadU16(r, kOldSavedGroup);
    e->ple_Projekt = source;
    // Shorter records end before these fields. Reading them anyway would take bytes of the
    // following entry.
    if (version > 106) {
        const float tempo = LoadF32(r, kOldTempo);
        e->ple_Tempo = std::isfinite(tempo) ? tempo : 120.0f;
        e->ple_Transpose = LoadI32(r, kOldTranspose);
    }
    if (version > 114) {
        e->ple_VideoEffects = LoadU32(r, kOldVideoEffects);
        e->ple_VideoSpecial = LoadU32(r, kOldVideoSpecial);
        e->ple_VideoFilters = LoadU32(r, kOldVideoFilters);
        // Even places are scaled by the width of the video window and odd ones by its height.
        for (int i = 0; i < 4; ++i)
            e->ple_VideoRect[i] =
                FromThousandths(LoadI32(r, kOldVideoRect + 4 * i),
                                i % 2 == 0 ? VideoWindowWidth : VideoWindowHeight);
        for (int i = 0; i < 9; ++i)
            e->ple_VideoParams[i] = LoadU32(r, kOldVideoParams + 4 * i);
        e->ple_Stretch = LoadF32(r, kOldStretch);
    }
    SetFades(e, LoadI32(r, kOldFadeIn) / divisor, LoadI32(r, kOldFadeOut) / divisor);
    e->ple_Volume = std::clamp(LoadI32(r, kOldVolume), 0, 65535);
    e->ple_CrossfadeParam = LoadI32(r, kOldCrossfade);
    e->ple_Sample = sample;
    LockSample(sample);
    LoadText(r, kOldName, kEntryNameWidth, e->ple_Name);
    // A MIDI object's events are timed for 120 BPM; the entry plays them at
    // its own tempo (the hook leaves a tempo of 0 or less alone).
    if (source->pi_MidiObject != nullptr)
        if (const auto retime = CurrentMidiObjectHooks().retimeLoaded)
            retime(e);
    return 1;
}

// Works in two ways. With a target it copies only flags and times and leaves the projekt alone;
// without one it sets beats, divisions, tempo and ticks of the projekt. It returns 1 in both
// cases, even after a short read.
int ReadLegacyProjectInfo(ProjektInfo* projekt, platform::MmioFile* file, const char* path,
                          ProjektInfo* target) {
    uint8_t b[kLegacyInfoBytes] = {};
    if (target == nullptr && projekt != nullptr) {
        // The current values are put into the buffer before the read. Whatever a short or empty
        // record does not reach then comes back unchanged below.
        StoreI32(b, 24, projekt->pi_BeatsPerBar);
        StoreI32(b, 28, projekt->pi_GridDivisions);
        StoreF32(b, 32, static_cast<float>(projekt->pi_Tempo));
        StoreI32(b, 36, projekt->pi_TicksPerBeat);
    }
    const int32_t got = ReadMmioFileQuiet(file, b, kLegacyInfoBytes);
    (void)path;
    if (target != nullptr) {
        // Flags and times are taken from a whole record only.
        if (got == kLegacyInfoBytes) {
            target->pi_Flags2 = LoadU32(b, 200);
            target->pi_TimeCreated = LoadI32(b, 352);
            target->pi_TimeSaved = LoadI32(b, 356);
        }
        return 1;
    }
    if (projekt == nullptr)
        return 1;
    const int32_t beats = LoadI32(b, 24);
    const int32_t divisions = LoadI32(b, 28);
    const int32_t ticks = LoadI32(b, 36);
    // Values below 1 are replaced by 4 beats, 4 divisions and 96 ticks. SetSamplesPerBeat divides
    // by the divisions and the tempo.
    projekt->pi_BeatsPerBar = beats >= 1 ? beats : 4;
    projekt->pi_GridDivisions = divisions >= 1 ? divisions : 4;
    projekt->pi_Tempo = UsableTempo(LoadF32(b, 32));
    projekt->pi_TicksPerBeat = ticks >= 1 ? ticks : 96;
    return 1;
}

// Reads ranges and cursors straight from the file at its current position. It returns 0 as soon as
// a count or record does not fit; what was added up to then stays in the arrangement, and the file
// position is left somewhere inside the lists.
int ReadOlderRawLists(ProjektInfo* p, platform::MmioFile* file, const char* path) {
    (void)path;
    const int64_t here = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
    const int64_t end = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    SeekTo(file, here);
    int64_t left = end - here;
    // A count that the bytes left cannot hold ends the lists.
    const auto count = [&](int32_t recordBytes, int32_t* n) {
        uint8_t b[4];
        if (left < 4 || ReadMmioFileQuiet(file, b, 4) != 4)
            return false;
        left -= 4;
        *n = LoadI32(b, 0);
        if (*n < 0 || static_cast<int64_t>(*n) * recordBytes > left)
            return false;
        // The bytes of the announced list are subtracted at once, ahead of reading them. With 628
        // bytes left, a count of 10 ranges leaves 628 - 4 - 620 = 4 bytes for what follows, while
        // a count of 11 needs 682 and ends the lists.
        left -= static_cast<int64_t>(*n) * recordBytes;
        return true;
    };
    int32_t n = 0;
    if (!count(kOlderRangeBytes, &n))
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b[kOlderRangeBytes];
        if (ReadMmioFileQuiet(file, b, kOlderRangeBytes) != kOlderRangeBytes)
            return 0;
        char name[kEntryNameChars];
        LoadText(b, 32, kEntryNameWidth, name);
        NewRangeEntry(p, {LoadI32(b, 0), LoadI32(b, 4), LoadI32(b, 8), LoadI32(b, 12), name});
    }
    if (!count(kOlderSecondBytes, &n))
        return 0;
    // The second list is not taken over. It still has to be stepped across to reach the cursors.
    SeekTo(file, platform::MmioSeek(file, 0, platform::kMmioSeekCur) +
                     static_cast<int64_t>(n) * kOlderSecondBytes);
    if (!count(kOlderCursorBytes, &n))
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b[kOlderCursorBytes];
        if (ReadMmioFileQuiet(file, b, kOlderCursorBytes) != kOlderCursorBytes)
            return 0;
        char name[kEntryNameChars];
        LoadText(b, 20, kEntryNameWidth, name);
        // Cursors of these names are not taken from the file. ReadLegacyArrangement makes sure of
        // both afterwards, with the start and the size of the arrangement as defaults.
        if (std::strcmp(name, "S") == 0 || std::strcmp(name, "E") == 0)
            continue;
        if (PlayListEntry* c = NewCursorEntry(p, {LoadI32(b, 0), name}))
            c->ple_Flags |= kListCursorFlag;
    }
    return 1;
}

// Loads a "PLAY" file whose position is already behind its tags. Nothing is created before the
// whole layout has been checked, so a refused file leaves no arrangement behind.
ProjektInfo* ReadLegacyPlayList(platform::MmioFile* file, const char* path, ProjektInfo* target) {
    std::vector<uint8_t> data;
    int32_t tracks = 0;
    int32_t length = 0;
    if (!ReadRest(file, &data) || !PlayListFits(data, &tracks, &length)) {
        Refuse();
        return nullptr;
    }
    ProjektInfo* a =
        NewOlderArrangement(path, length, tracks, kHalfRateLimit, PlayMixerRow(tracks), target);
    if (a == nullptr)
        return nullptr;
    a->pi_Rate = kHalfRateLimit;
    // Starts behind the track count and the length, which PlayListFits has read. As that check
    // stepped over the same bytes, the results of Take and I32 are not tested again here.
    Bytes in{data, 8};
    for (int32_t t = 0; t < tracks; ++t) {
        SampleInfo* track = TrackAt(a, t);
        int32_t count = 0;
        in.I32(&count);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* r = in.Take(kLegacyEntryBytes);
            char project[kPathWidth + 1];
            LoadText(r, kPlayProject, kPathWidth, project);
            ProjektInfo* source = FindPhysicalByName(project);
            // A source that is not open yet is opened only if its entry is marked as lying on
            // disk. The others must be open already, or their entries are left out.
            if (source == nullptr && (LoadU32(r, kPlayFileFlags) & kOnHardDisk)) {
                char folder[kPathWidth + 1];
                LoadText(r, kPlayFolder, kPathWidth, folder);
                std::snprintf(HDDirectory, sizeof HDDirectory, "%s",
                              TranslateStoredPath(TrimmedSearchFolder(folder)).c_str());
                std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", project);
                const std::string hd = JoinSearchPath(HDDirectory, project);
                if (!hd.empty())
                    OpenMediaFile(hd.c_str(), nullptr, 2, 1);
                // Searched by name again after the open, so the entry gets its source in the same
                // way as with a project that was open before.
                source = FindPhysicalByName(project);
            }
            if (source != nullptr && track != nullptr)
                AddLegacyEntry(track, r, source);
        }
    }
    // The true rate comes last in the file and replaces the provisional 22050. It has to be in
    // place before SetSamplesPerBeat computes with it.
    in.I32(&a->pi_Rate);
    SetSamplesPerBeat(a);
    EnsureCursor(a, "S", 0);
    EnsureCursor(a, "E", a->pi_Size);
    SetTimeFormat(a, kBarsFormat);
    ShowLoaded(a);
    a->pi_Saved = 1;
    CreateUndoProjekt(a);
    return a;
}

// Loads a "VIP " or "BRV1" file: checks the layout, creates the arrangement, finds the source
// files, adds the entries and finally reads the lists and the info block. It returns null if the
// layout is refused, the arrangement cannot be created or an entry ends the load.
ProjektInfo* ReadLegacyArrangement(platform::MmioFile* file, const char* path,
                                   ProjektInfo* target) {
    const int64_t start = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
    std::vector<uint8_t> data;
    OlderHeader h;
    if (!ReadRest(file, &data) || !OlderFileFits(data, &h)) {
        Refuse();
        return nullptr;
    }
    // A file of 22050 Hz or less turns the half-rate option on for the whole program, but is not
    // halved itself. With the option on, a file of 44100 Hz and 441000 samples is loaded at 22050
    // Hz with 220500 samples.
    if (h.rate <= kHalfRateLimit)
        OptionFlags |= kHalfRateFlag;
    int32_t rate = h.rate;
    int32_t length = h.length;
    const int halfRate = HalfRate() && h.rate > kHalfRateLimit ? 1 : 0;
    if (halfRate) {
        rate /= 2;
        length /= 2;
    }
    // When the only arrangement open holds no objects it is closed first, so the loaded one takes
    // its place.
    if (gAppState->as_ArrangementCount == 1) {
        ProjektInfo* only = Arrangements().front();
        if (CountArrangementObjects(only) == 0)
            CloseProjekt(only);
    }
    ProjektInfo* a = NewOlderArrangement(path, length, h.tracks, rate,
                                         OlderMixerRow(h.mixerRow, h.tracks), target);
    if (a == nullptr)
        return nullptr;
    // Numbers from an earlier load would match the entries of this file. They have to be cleared
    // before FindOlderFiles hands out new ones.
    for (ProjektInfo* p : PhysicalProjects())
        p->pi_FileNumber = -1;
    // FolderPass may overwrite the import folder. The returns from here on copy the saved text
    // back, and a new return must do the same.
    char savedImport[kSettingsPathChars];
    std::memcpy(savedImport, ImportDirectory1, sizeof savedImport);

    Bytes in{data, 4 + kHeaderBytes};
    std::vector<OlderFile> files(static_cast<size_t>(h.files));
    for (OlderFile& f : files) {
        const uint8_t* r = in.Take(kOlderFileBytes);
        LoadText(r, 0, kFolderChars, f.folder);
        LoadText(r, kFolderChars, kNameChars, f.name);
        LoadText(r, kFolderChars + kNameChars, kLabelChars, f.label);
        f.kind = LoadI16(r, kFolderChars + kNameChars + kLabelChars);
    }
    if (!files.empty())
        FindOlderFiles(a, files);

    const int32_t entryBytes = OlderEntryBytes(h.version);
    // The second walk over the tracks. OlderFileFits has taken exactly these sizes, so the
    // pointers are used without a null test.
    for (int32_t t = 0; t < h.tracks; ++t) {
        SampleInfo* track = TrackAt(a, t);
        const uint8_t* th = in.Take(kOlderTrackHeaderBytes + 4);
        const int32_t entries = LoadI32(th, 0);
        const int32_t extras = LoadI32(th, 4);
        track->si_Volume = std::clamp(LoadI32(th, 8), -32768, 32767);
        track->si_TrackFlags = LoadU32(th, 12);
        SyncTrackButtons(track);
        LoadText(th, 16, kLabelChars, track->si_TrackLabel);
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t* r = in.Take(entryBytes);
            const int32_t number = LoadU16(r, kOldFile);
            for (ProjektInfo* p : PhysicalProjects()) {
                if (p->pi_FileNumber != number)
                    continue;
                // The entry goes to the first project with the file's number. If it ends the load,
                // the arrangement is redrawn and the import folder put back before null is
                // returned.
                if (!AddOlderEntry(track, r, p, halfRate, h.version)) {
                    CurrentServices().RedrawArrangement(a);
                    std::memcpy(ImportDirectory1, savedImport, sizeof savedImport);
                    return nullptr;
                }
                break;
            }
        }
        in.Take(static_cast<int64_t>(extras) * h.extraBytes);
    }
    // ReadRest has left the file at its end, while the lists are read from the file and not from
    // memory. The position is set to the first byte behind the tracks.
    SeekTo(file, start + static_cast<int64_t>(in.pos));
    // If the lists break off, the position inside them means nothing to the next reader. Moving to
    // the end makes the info read come up empty, so the arrangement keeps its current tempo and
    // grid.
    if (ReadOlderRawLists(a, file, path) == 0)
        SeekTo(file, start + static_cast<int64_t>(data.size()));
    ReadLegacyProjectInfo(a, file, path, nullptr);

    a->pi_Saved = 1;
    CreateUndoProjekt(a);
    SetTimeFormat(a, kBarsFormat);
    // Runs after the info block was read, since it computes with the tempo and the divisions from
    // there.
    SetSamplesPerBeat(a);
    a->pi_MarkedRange.mr_Start = EnsureCursor(a, "S", 0);
    a->pi_MarkedRange.mr_End = EnsureCursor(a, "E", a->pi_Size);
    ShowLoaded(a);
    // While something is playing, the current project is not switched.
    if (!CurrentServices().IsPlaying())
        CurrentProjekt = a;
    std::memcpy(ImportDirectory1, savedImport, sizeof savedImport);
    return a;
}

int WriteLegacyMagic(ProjektInfo*, platform::MmioFile* file, const char* path) {
    return Write(file, "ZORP", 4, path) && Write(file, "PLAY", 4, path) ? 1 : 0;
}

// Writes the entry count and one fixed record per entry. A source is stored by folder and name
// only, so the reader has to find or open it again.
int WriteLegacyTrack(ProjektInfo*, platform::MmioFile* file, SampleInfo* track, const char* path) {
    if (!WriteI32(file, track->si_EntryCount, path))
        return 0;
    for (PlayListEntry* e : Entries(track)) {
        ProjektInfo* source = e->ple_Projekt;
        uint8_t b[kLegacyEntryBytes] = {};
        StoreI32(b, kPlaySourceStart, e->ple_SourceStart);
        StoreI32(b, kPlaySourceEnd, e->ple_SourceEnd);
        StoreI32(b, kPlayStart, e->ple_Start);
        StoreI32(b, kPlayEnd, e->ple_End);
        // This bit decides whether ReadLegacyPlayList may open the source itself or must find it
        // open.
        const bool onDisk = e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & MEM_DISK);
        StoreU32(b, kPlayFileFlags, onDisk ? kOnHardDisk : 0);
        StoreI32(b, kPlaySnap, e->ple_SnapOffset);
        StoreU32(b, kPlayFlags, e->ple_Flags);
        StoreU32(b, kPlayColour, e->ple_Colour);
        StoreU16(b, kPlayGroup, static_cast<uint16_t>(e->ple_GroupId));
        StoreU16(b, kPlaySavedGroup, static_cast<uint16_t>(e->ple_SavedGroupId));
        StoreU32(b, kPlayColour2, e->ple_Colour2);
        StoreI32(b, kPlayFadeIn, e->ple_FadeIn);
        StoreI32(b, kPlayFadeOut, e->ple_FadeOut);
        StoreI32(b, kPlayVolume, e->ple_Volume);
        // An entry without a source, or whose sample is not among its tracks, is reported but
        // still written. Its index is stored as 0xFFFF, which SourceTrack turns into the first
        // track.
        const int32_t index = source != nullptr ? FindSampleInfoNum(source, e->ple_Sample) : -1;
        if (index < 0)
            MessageBoxId(1968, kBoxOk);
        StoreU16(b, kPlayTrack, index < 0 ? 0xFFFF : static_cast<uint16_t>(index));
        StoreText(b, kPlayName, kEntryNameWidth, e->ple_Name);
        if (source != nullptr) {
            // A folder or name the field cannot hold would name another file.
            const std::string folder = TrimmedSearchFolder(source->pi_Folder);
            // The comparison leaves room for the closing zero, so 129 characters are the longest
            // text. PlayListFits refuses a field without a zero.
            if (folder.size() >= static_cast<size_t>(kPathWidth))
                return ReportTooLong(folder.c_str());
            if (std::strlen(source->pi_Name) >= static_cast<size_t>(kPathWidth))
                return ReportTooLong(source->pi_Name);
            StoreText(b, kPlayFolder, kPathWidth, folder.c_str());
            StoreText(b, kPlayProject, kPathWidth, source->pi_Name);
        }
        if (!Write(file, b, kLegacyEntryBytes, path))
            return 0;
    }
    return 1;
}

// Fills one block of fixed offsets and writes it in one go. The offsets 24 to 36, 200, 352 and 356
// are read back by ReadLegacyProjectInfo and must stay the same on both sides.
int WriteLegacyProjectInfo(ProjektInfo* p, platform::MmioFile* file, const char* path) {
    uint8_t b[kLegacyInfoBytes] = {};
    StoreI32(b, 0, p->pi_ViewCount);
    StoreI32(b, 4, p->pi_ActiveView);
    StoreI32(b, 8, p->pi_ViewMode);
    StoreI32(b, 12, p->pi_CursorStripRaised);
    StoreI32(b, 16, p->pi_MarkFullHeight);
    StoreI32(b, 20, p->pi_Rate);
    StoreI32(b, 24, p->pi_BeatsPerBar);
    StoreI32(b, 28, p->pi_GridDivisions);
    StoreF32(b, 32, static_cast<float>(p->pi_Tempo));
    StoreI32(b, 36, p->pi_TicksPerBeat);
    // Stored as a whole number, so 11025.7 becomes 11025. The reader does not use it; the value is
    // computed anew from rate, tempo and divisions.
    StoreI32(b, 40, static_cast<int32_t>(std::trunc(p->pi_SamplesPerBeat)));
    StoreI32(b, 44, p->pi_GridOffset);
    StoreI16(b, 48, static_cast<int16_t>(p->pi_SnapOn));
    StoreI16(b, 50, static_cast<int16_t>(p->pi_SnapMode));
    StoreI32(b, 52, p->pi_Spare2);
    StoreI32(b, 56, p->pi_TimeFormat);
    const MarkedRange& mr = p->pi_MarkedRange;
    const int32_t marked[6] = {mr.mr_Start,       mr.mr_End,         mr.mr_TopValue,
                               mr.mr_BottomValue, mr.mr_Reserved[0], mr.mr_Reserved[1]};
    for (int i = 0; i < 6; ++i)
        StoreI32(b, 60 + 4 * i, marked[i]);
    StoreI32(b, 84, p->pi_DragLine);
    // The views are taken from the first track alone. Each has 36 bytes, starting at 88, 124 and
    // 160, of which the first 16 are filled.
    if (SampleInfo* first = FirstTrack(p)) {
        for (int v = 0; v < 3; ++v) {
            const ViewRect& r = first->si_Views[v];
            StoreI32(b, 88 + 36 * v, r.vr_TopValue);
            StoreI32(b, 92 + 36 * v, r.vr_BottomValue);
            StoreI32(b, 96 + 36 * v, r.vr_Start);
            StoreI32(b, 100 + 36 * v, r.vr_End);
        }
    }
    StoreU32(b, 200, p->pi_Flags2);
    StoreI32(b, 208, p->pi_Spare1);
    StoreText(b, 212, 120, p->pi_AviFile);
    StoreU32(b, 332, p->pi_VideoFlags & ~0x4u);
    StoreI32(b, 336, p->pi_VideoOffset);
    StoreF64(b, 344, p->pi_VideoRate);
    StoreI32(b, 352, p->pi_TimeCreated);
    // The time of this save comes from the clock; the arrangement's own pi_TimeSaved is neither
    // used nor changed here.
    StoreI32(b, 356, ProjectSaveClock());
    StoreI32(b, 360, p->pi_FormatCode);
    StoreI32(b, 364, p->pi_PlayEnable);
    // The space up to 424 holds 14 devices, and the one from there to 456 holds 8 faders. Larger
    // tables would run into the fields behind them.
    for (int i = 0; i < kChannelDevices; ++i)
        StoreI32(b, 368 + 4 * i, p->pi_ChannelDevices[i]);
    for (int i = 0; i < kMixerStrips; ++i)
        if (const ChannelStrip* s = ShownStrips[i])
            StoreI32(b, 424 + 4 * i, static_cast<int32_t>(s->cs_FaderPos));
    if (const MixerBlock* mb = CurrentMixerBlock) {
        // Maps the gain to a scale with 25 in the middle and two steps per decibel: 0 dB gives 25,
        // 6 dB gives 37 and -12.5 dB gives 0. Fractions are cut off by the cast.
        for (int i = 0; i < 5; ++i)
            StoreI32(b, 456 + 4 * i, static_cast<int32_t>(2.0f * mb->mb_EqBands[i].gainDb + 25.0f));
        StoreI32(b, 476, static_cast<int32_t>(mb->mb_FaderL));
        StoreI32(b, 480, static_cast<int32_t>(mb->mb_FaderR));
    }
    return Write(file, b, kLegacyInfoBytes, path) ? 1 : 0;
}

int WriteLegacyPlayList(ProjektInfo* a) {
    if (a == nullptr)
        return 0;
    if (a->pi_Kind != KIND_ARRANGEMENT) {
        MessageBoxId(1803, kBoxOk);
        return 0;
    }
    // The file names its sources only by path, so they are checked before any output is opened.
    for (SampleInfo* track : Tracks(a))
        if (!CheckTrackSourcesSaved(track))
            return 0;
    char path[kMaxPath];
    if (!ConcatPath(path, a->pi_Folder, a->pi_Name))
        return 0;
    // The new file replaces the earlier one only when every byte was written.
    SafeFile out;
    if (!out.Open(path))
        return 0;
    platform::MmioFile* file = out.File();
    // The order matches the two walks of the reader: track count, length, tracks, rate. The track
    // count must equal the number of tracks written below.
    bool ok = WriteLegacyMagic(a, file, path) && WriteI32(file, a->pi_TrackCount, path) &&
              WriteI32(file, a->pi_Size, path);
    // After a failure nothing more is written, and the false value reaches Commit at the end.
    for (SampleInfo* track : Tracks(a))
        ok = ok && WriteLegacyTrack(a, file, track, path);
    ok = ok && WriteI32(file, a->pi_Rate, path) && WritePlayLists(a, file, path) &&
         WriteLegacyProjectInfo(a, file, path);
    return out.Commit(ok) ? 1 : 0;
}
