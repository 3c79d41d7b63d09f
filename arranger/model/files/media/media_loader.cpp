#include "arranger/model/files/media/media_loader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/raw_format.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/legacy_project.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/mmio/mmio.h"
#include "platform/profile/folders.h"
#include "resources/arranger/resource.h"

namespace {

constexpr uint32_t kMonoImport = 0x100000;

uint32_t Be32(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

uint16_t Be16(const uint8_t* b) {
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

double Extended80(const uint8_t* b) {
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | b[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0;
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -v : v;
}

// A layout code that tells the caller the file was refused with a message.
constexpr int32_t kRefused = -1;

// Reads the format of a PCM AIFF or AIFF-C file; the data layout, 0 when the
// file is no PCM audio this loader can hold, or kRefused after a message.
// Offsets and sizes from the file are checked against its size in 64 bits.
int32_t ProbeAiff(platform::MmioFile* file, int64_t fileSize, const char* path) {
    uint8_t head[12];
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    if (platform::MmioRead(file, head, 12) != 12 || std::memcmp(head, "FORM", 4) != 0)
        return 0;
    const bool aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(head + 8, "AIFF", 4) != 0)
        return 0;
    bool littleEndian = false;
    bool haveFormat = false;
    int64_t rate = 0;
    int64_t at = 12;
    int64_t dataOffset = -1;
    int64_t dataBytes = 0;
    while (at + 8 <= fileSize) {
        uint8_t ck[8];
        platform::MmioSeek(file, at, platform::kMmioSeekSet);
        if (platform::MmioRead(file, ck, 8) != 8)
            break;
        const int64_t size = Be32(ck + 4);
        if (std::memcmp(ck, "COMM", 4) == 0 && size >= 18) {
            uint8_t c[22] = {};
            const int32_t want = size >= 22 && aifc ? 22 : 18;
            if (platform::MmioRead(file, c, want) != want)
                return 0;
            CurrentFileFormat.channels = Be16(c);
            CurrentFileFormat.bits = static_cast<int16_t>(Be16(c + 6));
            const double r = Extended80(c + 8);
            rate = (r >= 1.0 && r < 4294967296.0) ? std::llround(r) : 0;
            if (aifc) {
                if (std::memcmp(c + 18, "sowt", 4) == 0)
                    littleEndian = true;
                else if (std::memcmp(c + 18, "NONE", 4) != 0 && std::memcmp(c + 18, "twos", 4) != 0)
                    return 0;
            }
            haveFormat = true;
        } else if (std::memcmp(ck, "SSND", 4) == 0 && size >= 8) {
            uint8_t s[8];
            if (platform::MmioRead(file, s, 8) != 8)
                return 0;
            const int64_t skip = Be32(s);
            dataOffset = at + 16 + skip;
            dataBytes = size - 8 - skip;
            if (dataBytes < 0 || dataOffset > fileSize) {
                ReportDataOutsideFile(path);
                return kRefused;
            }
        }
        at += 8 + size + (size & 1);
    }
    const int32_t ch = CurrentFileFormat.channels;
    const int32_t bits = CurrentFileFormat.bits;
    if (!haveFormat || dataOffset < 0 || (ch != 1 && ch != 2) || (bits != 8 && bits != 16) ||
        dataBytes == 0)
        return 0;
    if (!CheckFileRate(path, rate))
        return kRefused;
    CurrentFileFormat.rate = static_cast<int32_t>(rate);
    // A data chunk cut short by the end of the file loads the frames it holds.
    dataBytes = std::min(dataBytes, fileSize - dataOffset);
    const int64_t frames = dataBytes / (ch * (bits / 8));
    if (frames == 0 || frames > INT32_MAX) {
        ReportDataOutsideFile(path);
        return kRefused;
    }
    CurrentFileFormat.bytesPerValue = bits / 8;
    CurrentFileFormat.length = static_cast<int32_t>(frames);
    CurrentFileFormat.formatFlags = ch == 1 ? 0x40 : 0x80;
    CurrentDataOffset = dataOffset;
    if (bits == 8)
        return ch == 1 ? kLayoutMono8 : kLayoutStereo8;
    if (littleEndian)
        return ch == 1 ? kLayoutMono16Wave : kLayoutStereo16;
    return ch == 1 ? kLayoutMono16Swapped : kLayoutStereo16Swapped;
}

// The whole frames of the probed WAVE data that the file holds.
int64_t WaveFramesPresent(int64_t fileSize) {
    const FileFormat& f = CurrentFileFormat;
    const int64_t frameBytes = static_cast<int64_t>(f.channels) * BitsToBytes(f.bits);
    const int64_t present = std::max<int64_t>(0, fileSize - CurrentDataOffset);
    return frameBytes > 0 ? std::min<int64_t>(f.length, present) / frameBytes : 0;
}

// The WAVE layout of the probed format, 0 for depths the transfer does not
// know, or kRefused after a message.
int32_t WaveLayout(int64_t fileSize, const char* path) {
    FileFormat& f = CurrentFileFormat;
    f.bytesPerValue = BitsToBytes(f.bits);
    if ((f.bits != 8 && f.bits != 16) || (f.channels != 1 && f.channels != 2))
        return 0;
    if (!CheckFileRate(path, f.rate))
        return kRefused;
    // Only whole frames load: the pad byte of an odd chunk is no data. A data
    // chunk that claims more than the file holds loads what is there, and
    // that is reported once.
    const int64_t frameBytes = static_cast<int64_t>(f.channels) * f.bytesPerValue;
    const int64_t present = fileSize - CurrentDataOffset;
    if (f.length / frameBytes > std::max<int64_t>(present, 0) / frameBytes) {
        char text[kResStringBufferSize + kMaxPath];
        std::snprintf(text, sizeof text, LoadResString(1802), CurrentFileName,
                      static_cast<long>(f.length),
                      static_cast<long>(std::max<int64_t>(present, 0)));
        MessageBoxStr(text);
    }
    f.length = static_cast<int32_t>(WaveFramesPresent(fileSize));
    if (f.length == 0)
        return 0;
    if (f.channels == 1)
        return f.bits == 16 ? kLayoutMono16Wave : kLayoutMono8Unsigned;
    return f.bits == 16 ? kLayoutStereo16 : kLayoutStereo8Unsigned;
}

// The layout of an older raw RAM project: its 28-byte header, read by the
// probe into CurrentFileFormat, holds the layout, the format and the length
// in values per channel; the data follow the header. 0 for a format the
// loader cannot hold, kRefused after a message.
int32_t OldRawLayout(int32_t layout, int64_t fileSize, const char* path) {
    FileFormat& f = CurrentFileFormat;
    constexpr int64_t kHeaderEnd = 8 + 28;
    const bool known =
        layout == kLayoutMono16 || (layout >= kLayoutStereo16 && layout <= kLayoutMono8Unsigned);
    if (!known || (f.bits != 8 && f.bits != 16) || (f.channels != 1 && f.channels != 2))
        return 0;
    if (!CheckFileRate(path, f.rate))
        return kRefused;
    f.bytesPerValue = BitsToBytes(f.bits);
    const int64_t need = static_cast<int64_t>(f.length) * f.channels * f.bytesPerValue;
    if (f.length <= 0 || need > fileSize - kHeaderEnd) {
        ReportDataOutsideFile(path);
        return kRefused;
    }
    CurrentDataOffset = kHeaderEnd;
    return layout;
}

// The layout of a headerless file read with the format word: the whole
// file is sample data at 22050 Hz. 0 for a format the word does not name.
int32_t RawLayout(int32_t word, int64_t fileSize) {
    struct Row {
        int32_t bits, channels, layout;
    };
    static constexpr Row kMono[] = {{16, 1, kLayoutMono16},
                                    {16, 1, kLayoutMono16Swapped},
                                    {8, 1, kLayoutMono8Unsigned},
                                    {8, 1, kLayoutMono8}};
    static constexpr Row kStereo[] = {{16, 2, kLayoutStereo16},
                                      {16, 2, kLayoutStereo16Swapped},
                                      {8, 2, kLayoutStereo8Unsigned},
                                      {8, 2, kLayoutStereo8}};
    const int32_t format = word & kRawFormatMask;
    if (format > kRaw8Signed)
        return 0;
    const Row& row = (word & kRawStereoBit) ? kStereo[format] : kMono[format];
    FileFormat& f = CurrentFileFormat;
    f.bits = row.bits;
    f.bytesPerValue = BitsToBytes(row.bits);
    f.channels = row.channels;
    f.length = static_cast<int32_t>(
        std::min<int64_t>(fileSize / (f.bytesPerValue * f.channels), INT32_MAX));
    f.rate = 22050;
    f.formatFlags = (word & kRawRamBit) ? 0x41 : 0x42;
    CurrentDataOffset = 0;
    return f.length > 0 ? row.layout : 0;
}

// "loop.001" becomes "loop001"; then the extension ".HDP" is forced.
void MakeHdName(char* name, size_t size) {
    char* dot = std::strrchr(name, '.');
    if (dot && dot[1] != 0) {
        bool digits = true;
        for (const char* c = dot + 1; *c; ++c)
            digits = digits && std::isdigit(static_cast<unsigned char>(*c));
        if (digits)
            std::memmove(dot, dot + 1, std::strlen(dot));
    }
    ChangeFileExtension(name, size, ".HDP", 1);
}

void FinishProject(ProjektInfo* p, const char* path, platform::MmioFile* file) {
    std::snprintf(p->pi_SourcePath, kPathChars, "%s", path);
    std::snprintf(p->pi_HeaderText1, kPathChars, "%s", path);
    std::snprintf(p->pi_OriginalName, kPathChars, "%s", p->pi_Name);
    p->pi_ViewCount = 1;
    p->pi_ActiveView = 0;
    p->pi_CursorStripRaised = 0;
    MarkActiveView(p);
    ResetViewRanges(p);
    // The metadata come after the views are reset, which would clear the
    // marked range that the sampler loop gives.
    ReadWaveInfoChunks(p, file, path);
}

// A project whose file cannot be written is never written or saved.
void MarkNotWritable(ProjektInfo* p) {
    p->pi_Flags2 |= PI2_NO_WRITE | PI2_FROM_CD;
    for (SampleInfo* track : Tracks(p))
        track->si_TrackFlags |= TF_FROM_CD;
}

// The range and cursor lists and the information record that follow an
// older raw project's header or data at offset.
void ReadOlderRawTail(ProjektInfo* p, platform::MmioFile* file, const char* path, int64_t offset) {
    platform::MmioSeek(file, offset, platform::kMmioSeekSet);
    if (ReadOlderRawLists(p, file, path))
        ReadLegacyProjectInfo(nullptr, file, path, p);
}

// Both older raw layouts: 8 or 16 bits, 1 to 32 tracks, a length of at
// least minLength values and a usable rate, else the message and false.
bool OlderRawHeaderUsable(const FileFormat& f, const char* name, int32_t minLength) {
    if ((f.bits != 8 && f.bits != 16) || f.channels < 1 || f.channels > kMaxTracks ||
        f.length < minLength) {
        if (f.channels > kMaxTracks)
            ReportTrackLimit();
        MessageBoxId(1850, kBoxOk);
        return false;
    }
    return CheckFileRate(name, f.rate);
}

// The project's folder (without a trailing separator) and name from the
// older file's path.
struct OlderRawPlace {
    char folder[kMaxPath];
    char name[kMaxPath];
};

OlderRawPlace PlaceOfOlderRaw(const char* path) {
    OlderRawPlace at{};
    GetFolderPart(path, at.folder);
    for (size_t n = std::strlen(at.folder); n > 1 && at.folder[n - 1] == '/'; --n)
        at.folder[n - 1] = 0;
    GetFileNamePart(path, at.name);
    return at;
}

// The creation record of a sample project of the file's format.
NewProjektParams SampleRecord(const FileFormat& f, const char* name, const char* folder,
                              uint32_t flags) {
    NewProjektParams r{};
    r.np_Length = f.length;
    r.np_Bits = f.bits;
    r.np_Flags = flags;
    r.np_TrackCount = f.channels;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = f.rate;
    r.np_MaxPlayChannels = f.channels;
    return r;
}

ProjektInfo* CreateOlderRawProject(const FileFormat& f, OlderRawPlace& at, uint32_t flags) {
    std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", at.name);
    const NewProjektParams r = SampleRecord(f, at.name, at.folder, flags);
    return CreateProjekt(&r);
}

// What follows the values: the names the project keeps of its file, the
// lists and the record from offset on, and one view over the whole.
void FinishOlderRawProject(ProjektInfo* p, platform::MmioFile* file, const char* path,
                           int64_t offset) {
    std::snprintf(p->pi_SourcePath, kPathChars, "%s", path);
    std::snprintf(p->pi_HeaderText1, kPathChars, "%s", path);
    std::snprintf(p->pi_OriginalName, kPathChars, "%s", p->pi_Name);
    ReadOlderRawTail(p, file, path, offset);
    p->pi_ViewCount = 1;
    p->pi_ActiveView = 0;
    p->pi_CursorStripRaised = 0;
    MarkActiveView(p);
    ResetViewRanges(p);
}

// An older raw HD project: its header, read by the probe, describes the
// sample files beside it, which the project works on as they are.
ProjektInfo* OpenOlderHdProject(const char* name, platform::MmioFile* file) {
    const FileFormat f = CurrentFileFormat;
    if (!OlderRawHeaderUsable(f, name, 0))
        return nullptr;
    OlderRawPlace at = PlaceOfOlderRaw(name);
    const uint32_t flags = (static_cast<uint32_t>(f.formatFlags) & 0xE0) | MEM_DISK;
    char sample[kMaxPath];
    if (!MakeSampleFileName(at.folder, at.name, 0, sample, flags, f.channels)) {
        MessageBoxId(1850, kBoxOk);
        return nullptr;
    }
    // The stated length must lie in the sample file before pages read it.
    if (platform::MmioFile* data = platform::MmioOpen(sample, platform::kMmioRead)) {
        const int64_t size = platform::MmioSeek(data, 0, platform::kMmioSeekEnd);
        platform::MmioClose(data);
        if (size < static_cast<int64_t>(f.length) * BitsToBytes(f.bits)) {
            ReportDataOutsideFile(name);
            return nullptr;
        }
    }
    ProjektInfo* p = CreateOlderRawProject(f, at, flags | SI_OPEN_EXISTING);
    if (p == nullptr)
        return nullptr;
    FinishOlderRawProject(p, file, name, 8 + 28);
    return p;
}

// An older raw RAM project: the header read by the probe, then the values
// of each track after the other as they are held in memory, then the lists
// and the information record.
ProjektInfo* OpenOlderRamProject(const char* name, platform::MmioFile* file) {
    FileFormat f = CurrentFileFormat;
    if (!OlderRawHeaderUsable(f, name, 1))
        return nullptr;
    constexpr int64_t kHeaderEnd = 8 + 28;
    f.bytesPerValue = BitsToBytes(f.bits);
    const int64_t need = static_cast<int64_t>(f.length) * f.channels * f.bytesPerValue;
    if (need > platform::MmioSeek(file, 0, platform::kMmioSeekEnd) - kHeaderEnd) {
        ReportDataOutsideFile(name);
        return nullptr;
    }
    OlderRawPlace at = PlaceOfOlderRaw(name);
    ProjektInfo* p =
        CreateOlderRawProject(f, at, (static_cast<uint32_t>(f.formatFlags) & 0xE0) | MEM_RAM);
    if (p == nullptr)
        return nullptr;
    platform::MmioSeek(file, kHeaderEnd, platform::kMmioSeekSet);
    for (SampleInfo* track : Tracks(p)) {
        if (!ReadTrackData(track, file, name, kConvertNone)) {
            DeleteProjekt(p);
            return nullptr;
        }
    }
    FinishOlderRawProject(p, file, name, kHeaderEnd + need);
    if (!UpdateProjektOverviews(p, 0, p->pi_Size)) {
        DeleteProjekt(p);
        return nullptr;
    }
    return p;
}

} // namespace

ProjektInfo* (*SampleArrangementMatcher)(ProjektInfo*, ProjektInfo*, float) = nullptr;
ProjektInfo* (*VideoProjectCreator)(const char*, ProjektInfo*) = nullptr;
ProjektInfo* (*MovieFileLoader)(const char*, ProjektInfo*, int32_t) = nullptr;
ProjektInfo* (*PictureProjectCreator)(const char*, ProjektInfo*) = nullptr;

ProjektInfo* MatchSampleToArrangement(ProjektInfo* p, ProjektInfo* arrangement,
                                      float arrangementTempo) {
    if (arrangement != nullptr && SampleArrangementMatcher != nullptr)
        return SampleArrangementMatcher(p, arrangement, arrangementTempo);
    if ((p->pi_Flags & MEM_DISK) && !RewriteProjektFile(p))
        return p;
    if (p->pi_Flags & MEM_DISK)
        p->pi_Changes = 0;
    return p;
}

ProjektInfo* (*StreamFileImporter)(const char* path, ProjektInfo* arrangement,
                                   float arrangementTempo, void* context) = nullptr;

namespace {

// The kinds with a loader of their own: the file is closed and the
// loader's project (or none) returned; handled stays false for the others.
ProjektInfo* LoadWithOwnLoader(int32_t kind, const char* name, platform::MmioFile* file,
                               ProjektInfo* arrangement, float arrangementTempo, bool& handled) {
    handled = true;
    ProjektInfo* const receiver = arrangement != nullptr ? arrangement : CurrentProjekt;
    if (kind == FK_HD_PROJECT || kind == FK_RAM_PROJECT) {
        ProjektInfo* p = ReadProject(name, file, 1, nullptr, 0, 0, 1);
        if (p != nullptr)
            ReadWaveInfoChunks(p, file, name);
        CloseMmioFile(file);
        return p;
    }
    if (kind == FK_OLD_HD) {
        // The project works on its sample files where they lie, so nothing
        // here writes over them or over the older file.
        ProjektInfo* p = OpenOlderHdProject(name, file);
        CloseMmioFile(file);
        if (p == nullptr)
            return nullptr;
        if (!platform::MmioCanWrite(name))
            MarkNotWritable(p);
        p->pi_Saved = 1;
        if (arrangement != nullptr && SampleArrangementMatcher != nullptr)
            return SampleArrangementMatcher(p, arrangement, arrangementTempo);
        return p;
    }
    ProjektInfo* p = nullptr;
    if (kind == FK_MIDI) {
        CloseMmioFile(file);
        const auto load = CurrentMidiObjectHooks().load;
        p = load != nullptr ? load(name, arrangement) : nullptr;
    } else if (kind == FK_SYNTH) {
        CloseMmioFile(file);
        const auto create = CurrentSynthInstanceHooks().create;
        p = create != nullptr ? create(name, receiver) : nullptr;
    } else if (kind == FK_AVI || kind == FK_MOVIE || kind == FK_PICTURE) {
        CloseMmioFile(file);
        // The video and picture objects say themselves why a file does not
        // open; only a missing loader is reported here.
        if (kind == FK_AVI && VideoProjectCreator != nullptr)
            return VideoProjectCreator(name, receiver);
        if (kind == FK_MOVIE && MovieFileLoader != nullptr)
            return MovieFileLoader(name, receiver, 0);
        if (kind == FK_PICTURE && PictureProjectCreator != nullptr)
            return PictureProjectCreator(name, receiver);
    } else {
        handled = false;
        return nullptr;
    }
    if (p == nullptr)
        MessageBoxId(1850, kBoxOk);
    return p;
}

// The import options of the settings, then the match to the arrangement.
ProjektInfo* FinishSampleImport(ProjektInfo* p, ProjektInfo* arrangement, float arrangementTempo) {
    if ((OptionFlags & kMonoImport) && p->pi_TrackCount > 1)
        MixChannelsToMono(p);
    return MatchSampleToArrangement(p, arrangement, arrangementTempo);
}

// Compressed and container media, and the WAVE sample formats the pages
// cannot hold, are decoded to 16 bits by the stream importer.
ProjektInfo* ImportThroughStream(const char* name, ProjektInfo* arrangement, float arrangementTempo,
                                 void* context) {
    if (StreamFileImporter == nullptr) {
        MessageBoxId(1850, kBoxOk);
        return nullptr;
    }
    ProjektInfo* p = StreamFileImporter(name, arrangement, arrangementTempo, context);
    if (p == nullptr || p->pi_Kind != KIND_PHYSICAL || p->pi_MoviePath[0] != 0)
        return p;
    return FinishSampleImport(p, arrangement, arrangementTempo);
}

// The creation of the sample project: in memory in the import folder, or on
// disk in the HD folder when it is too large for memory or HD was chosen.
// None when the user cancels the name of an HD project that exists or the
// project cannot be created.
ProjektInfo* CreateSampleProjekt(const FileFormat& f, char* folder, bool hdChosen, bool& inMemory) {
    char projectName[kMaxPath];
    std::snprintf(projectName, sizeof projectName, "%s", CurrentFileName);
    const int64_t bytes = static_cast<int64_t>(f.bits / 8) * f.length * f.channels;
    inMemory = bytes <= MaxWaveLen && !hdChosen;
    if (inMemory) {
        const NewProjektParams r = SampleRecord(f, projectName, folder, MEM_RAM);
        return CreateProjekt(&r);
    }
    char hdFolder[kMaxPath];
    std::snprintf(hdFolder, sizeof hdFolder, "%s", HDDirectory);
    // What would go into the program's folder goes into the user's data
    // folder, which is created when missing.
    if (IsCdRomPath(hdFolder))
        std::snprintf(hdFolder, sizeof hdFolder, "%s",
                      platform::Cp1252FromUtf8(platform::DataFolder("Brivio")).c_str());
    MakeHdName(projectName, sizeof projectName);
    char target[kMaxPath];
    if (ConcatPath(target, hdFolder, projectName) && platform::MmioFileExists(target)) {
        if (!DoFileDialog(2181, hdFolder, projectName, 1842))
            return nullptr;
    }
    const NewProjektParams r = SampleRecord(f, projectName, hdFolder, MEM_DISK);
    return CreateProjekt(&r);
}

// Reads the sample data into the new project and finishes it; the file is
// closed. None, with the project deleted, when the data or its overviews
// cannot be read.
ProjektInfo* ReadSampleProjekt(ProjektInfo* p, platform::MmioFile* file, int32_t kind,
                               int32_t layout, const char* name, const FileFormat& f) {
    platform::MmioSeek(file, CurrentDataOffset, platform::kMmioSeekSet);
    if (!ReadProjektData(p, file, layout, name)) {
        DeleteProjekt(p);
        CloseMmioFile(file);
        return nullptr;
    }
    if (kind == FK_OLD_RAM)
        ReadOlderRawTail(p, file, name,
                         CurrentDataOffset +
                             static_cast<int64_t>(f.length) * f.channels * f.bytesPerValue);
    FinishProject(p, name, file);
    CloseMmioFile(file);
    if (!UpdateProjektOverviews(p, 0, p->pi_Size)) {
        DeleteProjekt(p);
        return nullptr;
    }
    return p;
}

} // namespace

ProjektInfo* LoadMediaFile(const char* path, int32_t importFolderIndex, ProjektInfo* arrangement,
                           float arrangementTempo, void* context) {
    ResetFileFormat();
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 1);
    if (file == nullptr)
        return nullptr;
    GetFileNamePart(name, CurrentFileName);
    char* folder = ImportFolder(importFolderIndex);
    GetFolderPart(name, folder, kSettingsPathChars);
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n)
        folder[n - 1] = 0;
    const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    const int32_t kind = DetectFileKind(file, name);
    const int32_t headerLayout = CurrentFileFormat.kind;
    CurrentFileFormat.kind = kind;
    bool handled = false;
    ProjektInfo* own = LoadWithOwnLoader(kind, name, file, arrangement, arrangementTempo, handled);
    if (handled)
        return own;

    int32_t layout = 0;
    // The WAVE and AIFF data need no question; an older raw project leaves
    // the choice of HD or RAM to the user.
    bool askStorage = false;
    if (kind == FK_WAVE)
        layout = WaveLayout(size, name);
    const bool otherWaveFormat =
        kind == FK_WAVE && layout == 0 &&
        ((CurrentFileFormat.bits != 8 && CurrentFileFormat.bits != 16) ||
         (CurrentFileFormat.channels != 1 && CurrentFileFormat.channels != 2));
    if ((kind == FK_STREAM && !IsAiffFileName(name)) || otherWaveFormat) {
        CloseMmioFile(file);
        return ImportThroughStream(name, arrangement, arrangementTempo, context);
    }
    if (kind == FK_STREAM && IsAiffFileName(name))
        layout = ProbeAiff(file, size, name);
    else if (kind == FK_OLD_RAM) {
        layout = OldRawLayout(headerLayout, size, name);
        askStorage = true;
    }
    // A headerless file: the user names its format and storage, or cancels.
    bool rawOnDisk = false;
    if (kind == FK_RAW) {
        const int32_t word = RunRawFormatDlg();
        if (word < 0) {
            CloseMmioFile(file);
            return nullptr;
        }
        layout = RawLayout(word, size);
        rawOnDisk = (word & kRawRamBit) == 0;
    }
    if (kind == FK_EMPTY || kind == FK_OLD_PLAYLIST || layout == kRefused) {
        CloseMmioFile(file);
        return nullptr;
    }
    if (layout == 0) {
        CloseMmioFile(file);
        if (kind == FK_WAVE)
            MessageBoxStr("Modus nicht implementiert");
        else
            MessageBoxId(1850, kBoxOk);
        return nullptr;
    }
    const FileFormat f = CurrentFileFormat;
    const bool hdChosen =
        rawOnDisk || (askStorage && AskOkCancelId(IDS_PROJECT_KIND_QUESTION, IDS_HD_PROJECT,
                                                  IDS_RAM_PROJECT) == 1);
    bool inMemory = false;
    ProjektInfo* p = CreateSampleProjekt(f, folder, hdChosen, inMemory);
    if (p == nullptr) {
        CloseMmioFile(file);
        return nullptr;
    }
    p = ReadSampleProjekt(p, file, kind, layout, name, f);
    if (p == nullptr)
        return nullptr;
    // A WAVE held in memory is its own file: an arrangement that uses it
    // saves without writing it again, until an edit changes it.
    if (kind == FK_WAVE && inMemory)
        p->pi_Saved = 1;
    return FinishSampleImport(p, arrangement, arrangementTempo);
}

ProjektInfo* OpenMediaFile(const char* path, ProjektInfo* owner, int32_t wanted, int32_t report) {
    ResetFileFormat();
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    // Opened for reading: the user's file keeps its time until it is edited.
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, report);
    if (file == nullptr)
        return nullptr;
    const int32_t kind = DetectFileKind(file, name);
    ProjektInfo* p = nullptr;
    if ((wanted == 2 && kind == FK_HD_PROJECT) || (wanted == 1 && kind == FK_RAM_PROJECT)) {
        p = ReadProject(name, file, 1, nullptr, 0, 0, 1);
        if (p != nullptr) {
            ReadWaveInfoChunks(p, file, name);
            if (wanted == 2 && !platform::MmioCanWrite(name))
                MarkNotWritable(p);
        }
        CloseMmioFile(file);
        return p;
    }
    if (wanted == 2 && kind == FK_OLD_HD) {
        p = OpenOlderHdProject(name, file);
        CloseMmioFile(file);
        if (p == nullptr)
            return nullptr;
        if (!platform::MmioCanWrite(name))
            MarkNotWritable(p);
        CurrentServices().UpdateProjectInfoText(p);
        p->pi_Saved = 1;
        return p;
    }
    if (wanted == 1 && kind == FK_OLD_RAM) {
        p = OpenOlderRamProject(name, file);
        CloseMmioFile(file);
        if (p == nullptr)
            return nullptr;
        CurrentServices().UpdateProjectInfoText(p);
        p->pi_Saved = 1;
        return p;
    }
    const bool writable = kind == FK_WAVE && platform::MmioCanWrite(name);
    if (wanted != 0x20 || kind != FK_WAVE ||
        (CurrentFileFormat.bits != 8 && CurrentFileFormat.bits != 16) ||
        (CurrentFileFormat.channels != 1 && CurrentFileFormat.channels != 2)) {
        CloseMmioFile(file);
        MessageBoxId(1850, kBoxOk);
        return nullptr;
    }
    const int64_t fileSize = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    CloseMmioFile(file);
    if (!CheckFileRate(name, CurrentFileFormat.rate))
        return nullptr;
    // The pages read the file itself, so only the whole frames it holds count.
    const int64_t frames = WaveFramesPresent(fileSize);
    if (frames == 0) {
        ReportDataOutsideFile(name);
        return nullptr;
    }
    const FileFormat f = CurrentFileFormat;
    char folder[kMaxPath];
    char projectName[kMaxPath];
    GetFolderPart(name, folder);
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n)
        folder[n - 1] = 0;
    GetFileNamePart(name, projectName);
    ChangeFileExtension(projectName, ".HDP", 1);
    NewProjektParams r{};
    r.np_Length = static_cast<int32_t>(frames);
    r.np_Bits = f.bits;
    r.np_Flags = f.channels == 1 ? 0x66 : 0xA6;
    r.np_TrackCount = 1;
    r.np_Name = projectName;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = f.rate;
    r.np_MaxPlayChannels = 1;
    (void)owner;
    p = CreateProjekt(&r);
    if (p == nullptr)
        return nullptr;
    file = OpenMmioFile(name, platform::kMmioRead, 0);
    if (file != nullptr) {
        FinishProject(p, name, file);
        CloseMmioFile(file);
    }
    if (!writable)
        MarkNotWritable(p);
    CurrentServices().UpdateProjectInfoText(p);
    p->pi_Saved = 1;
    return p;
}

int32_t DetectKindOfPath(const char* path) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 0);
    if (file == nullptr)
        return FK_EMPTY;
    const int32_t kind = DetectFileKind(file, name);
    CloseMmioFile(file);
    return kind;
}

int ReadFileFormat(const char* path) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 0);
    if (file == nullptr)
        return 0;
    const int32_t length = CurrentFileFormat.length;
    ResetFileFormat();
    CurrentFileFormat.length = length;
    const int32_t kind = DetectFileKind(file, name);
    int result = 0;
    if (kind == FK_WAVE) {
        const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
        CurrentFileFormat.kind = std::max(WaveLayout(size, name), 0);
        result = CurrentFileFormat.kind != 0;
    } else if (kind == FK_HD_PROJECT) {
        ProjectHeaderInfo info{};
        ReadProjectFormHeader(name, file, 1, &info);
        CurrentFileFormat.channels = info.trackCount;
        CurrentFileFormat.length = info.length;
        result = 1;
    } else {
        CurrentFileFormat.length = length;
    }
    CloseMmioFile(file);
    return result;
}

int DeleteTrackFiles(ProjektInfo* projekt, int32_t track) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_PHYSICAL || !(projekt->pi_Flags & MEM_DISK))
        return 0;
    char path[kMaxPath];
    if (MakeSampleFileName(projekt->pi_Folder, projekt->pi_Name, track, path, projekt->pi_Flags,
                           projekt->pi_TrackCount))
        DeleteMmioFile(path, 0);
    if (MakeOverviewFileName(projekt->pi_Folder, projekt->pi_Name, track, path))
        DeleteMmioFile(path, 0);
    return 1;
}

int DeleteHdProjektFiles(const char* path) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 1);
    if (file == nullptr)
        return 0;
    ProjectHeaderInfo info{};
    const int32_t kind = DetectFileKind(file, name);
    uint32_t flags = 0;
    if (kind == FK_HD_PROJECT)
        flags = static_cast<uint32_t>(ReadProjectFormHeader(name, file, 2, &info));
    CloseMmioFile(file);
    if (kind != FK_HD_PROJECT) {
        MessageBoxId(1839, kBoxOk);
        return 1;
    }
    // Only the files the program made for the project go: its raw sample
    // files and overviews, whose names end in the degree sign. A project
    // over a WAVE (opened in place, wherever it lies now) keeps that file.
    const bool ownSampleFiles = (flags & SI_WAVE) == 0;
    for (int32_t n = 0; n < info.trackCount && n < 32; ++n) {
        char track[kMaxPath];
        if (ownSampleFiles &&
            MakeSampleFileNameFor(name, n, track, flags | MEM_DISK, info.trackCount) &&
            !DeleteMmioFile(track, 1))
            return 0;
        if (MakeOverviewFileNameFor(name, n, track) && !DeleteMmioFile(track, 1))
            return 0;
    }
    return DeleteMmioFile(name, 1);
}
