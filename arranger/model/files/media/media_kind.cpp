/*
 * Sorts an open file into one of the kind codes by running tests in a fixed order, where the first
 * match wins and a file that no test claims counts as raw sample data. Project and PCM WAVE files
 * are recognised by walking their RIFF chunks, others by leading bytes, folder or extension. The
 * PCM WAVE probe and the older raw headers also write to CurrentFileFormat, which the loaders read
 * after detection. It is global, so a loader resets it before detecting, and a further detection
 * may overwrite it.
 */
#include "arranger/model/files/media/media_kind.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/samples/mmio_file.h"
#include "libs/paths/paths.h"
#include "libs/smf/midi_file.h"
#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "resources/arranger/resource.h"

FileFormat CurrentFileFormat = {0, 8, 1, 1, 0, 22050, 0};
// ResetFileFormat leaves this alone, so it keeps the offset of an earlier file until a probe or
// loader sets it again.
int64_t CurrentDataOffset = 0;

namespace {

constexpr FourCC kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr FourCC kFmt = MakeFourCC('f', 'm', 't', ' ');
// A fmt chunk larger than this is no PCM header.
constexpr uint32_t kMaxFormatBytes = 1024;

// Rewinds first, so a probe need not care where the one before it stopped. A failed read counts as
// 0 bytes, so callers need only compare the count. The position stays behind the bytes read, which
// DetectFileKind relies on for the older raw header.
int32_t ReadAt0(platform::MmioFile* file, uint8_t* out, int32_t n) {
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    int32_t got = platform::MmioRead(file, out, n);
    return got < 0 ? 0 : got;
}

// The dot must come after the last separator: "/a.b/loop" has no extension and gives "". The
// result points into path.
const char* Extension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* sep = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
    return (dot && (!sep || dot > sep)) ? dot : "";
}

bool HasExtension(const char* path, std::initializer_list<const char*> list) {
    const char* ext = Extension(path);
    for (const char* e : list)
        if (strcasecmp(ext, e) == 0)
            return true;
    return false;
}

} // namespace

// The rate is 64 bits wide so that callers can test a value before narrowing it. The -1 that the
// WAVE probe stores for an oversized rate fails here too.
bool CheckFileRate(const char* path, int64_t rate) {
    if (rate >= kMinFileRate && rate <= kMaxFileRate)
        return true;
    char text[kResStringBufferSize + kMaxPath];
    // The resource text is the format string, so its placeholders must stay a string followed by a
    // long.
    std::snprintf(text, sizeof text, LoadResString(IDS_RATE_UNSUPPORTED), path,
                  static_cast<long>(rate));
    MessageBoxStr(text);
    return false;
}

void ReportDataOutsideFile(const char* path) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(IDS_DATA_OUTSIDE_FILE), path);
    MessageBoxStr(text);
}

void ResetFileFormat() {
    CurrentFileFormat = {0, 8, 1, 1, 0, 22050, 0};
}

// A RIFF "AVI " form whose "hdrl" list holds a whole 56-byte "avih" and
// stream lists with whole 64-byte "strh" chunks, each inside its parent.
bool IsAviFile(platform::MmioFile* file) {
    uint8_t b[12];
    if (ReadAt0(file, b, 12) != 12 || std::memcmp(b, "RIFF", 4) != 0 ||
        std::memcmp(b + 8, "AVI ", 4) != 0)
        return false;
    const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    const auto u32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    };
    // The RIFF size counts from byte 8. The sum is made in 64 bits so that a size near 4 GB cannot
    // wrap, and it is cut to the real file size.
    const int64_t riffEnd = std::min<int64_t>(size, 8 + int64_t(u32(b + 4)));
    // The first chunk of the form: LIST "hdrl".
    uint8_t h[12];
    if (platform::MmioReadAt(file, 12, h, 12) != 12 || std::memcmp(h, "LIST", 4) != 0 ||
        std::memcmp(h + 8, "hdrl", 4) != 0)
        return false;
    // The list header lies at 12 and its size counts from 20: a size of 192 ends the list at 212.
    // Its first chunk follows the "hdrl" type, at 24.
    const int64_t hdrlEnd = 20 + int64_t(u32(h + 4));
    if (hdrlEnd > riffEnd)
        return false;
    int64_t at = 24;
    bool mainHeader = false;
    while (at + 8 <= hdrlEnd) {
        // Twelve bytes also fetch the type of a LIST; eight are enough for a plain chunk that ends
        // the file.
        if (platform::MmioReadAt(file, at, h, 12) < 8)
            return false;
        const int64_t end = at + 8 + int64_t(u32(h + 4));
        if (end > hdrlEnd)
            return false;
        if (std::memcmp(h, "avih", 4) == 0) {
            uint8_t main[56];
            if (end - at - 8 < 56 || platform::MmioReadAt(file, at + 8, main, 56) != 56)
                return false;
            mainHeader = true;
        } else if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "strl", 4) == 0) {
            // The stream header must be the first chunk of the "strl" list: its id and size lie at
            // at + 12, its data at at + 20.
            uint8_t sh[8];
            uint8_t header[64];
            if (platform::MmioReadAt(file, at + 12, sh, 8) != 8 ||
                std::memcmp(sh, "strh", 4) != 0 || u32(sh + 4) < 56 ||
                at + 20 + int64_t(u32(sh + 4)) > end)
                return false;
            // A header of 56 bytes is accepted and read as such; of a longer one, at most 64 bytes
            // are read, to prove that they are there.
            const int32_t want = std::min<int32_t>(64, int32_t(u32(sh + 4)));
            if (platform::MmioReadAt(file, at + 20, header, want) != want)
                return false;
        }
        // Chunks start on even offsets. The length with its 8-byte header is as odd as the data
        // size: a chunk at 24 with 57 bytes ends at 89, and the next starts at 90.
        at = end + ((end - at) & 1);
    }
    return mainHeader;
}

bool (*PictureKindProbe)(platform::MmioFile* file, const char* path) = nullptr;

bool IsPictureFile(platform::MmioFile* file, const char* path) {
    const bool picture = PictureKindProbe != nullptr && PictureKindProbe(file, path);
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    return picture;
}

// Built on the first call and kept, so the pointer stays valid. The text is in code page 1252
// because IsSynthPluginFile compares it byte by byte with the folder of a path.
const char* SynthFolder() {
    static std::string folder = platform::Cp1252FromUtf8(platform::ProgramFolder() + "/Synth");
    return folder.c_str();
}

bool IsSynthPluginFile(platform::MmioFile* file, const char* path) {
    if (!HasExtension(path, {".syn"}))
        return false;
    char folder[kMaxPath];
    if (!GetFolderPart(path, folder))
        return false;
    // SynthFolder has no trailing separator and the comparison is exact, so "Synth/" must become
    // "Synth". A plug-in in a subfolder does not match.
    size_t n = std::strlen(folder);
    while (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\'))
        folder[--n] = 0;
    if (std::strcmp(folder, SynthFolder()) != 0)
        return false;
    uint8_t b[4];
    // The literal is split because an E right after \x7F would be taken as a further hex digit.
    return ReadAt0(file, b, 4) == 4 && std::memcmp(b,
                                                   "\x7F"
                                                   "ELF",
                                                   4) == 0;
}

bool IsAiffFileName(const char* path) {
    return HasExtension(path, {".aif", ".aiff"});
}

bool IsMovFileName(const char* path) {
    return HasExtension(path, {".mov"});
}

namespace {

// A ".wav" name on bytes that are no RIFF form holds no WAVE at all: the
// stream import would refuse it without a word, so it is read as headerless
// sample data instead.
bool IsHeaderlessWave(const char* path, const uint8_t* head, int32_t bytes) {
    // A file shorter than four bytes counts as headerless, and the test of the count keeps unread
    // bytes out of the comparison.
    return HasExtension(path, {".wav"}) && (bytes < 4 || std::memcmp(head, "RIFF", 4) != 0);
}

} // namespace

// ".wav" is in the list for WAVE files with other than PCM data: DetectFileKind has already
// claimed the usable PCM ones when it asks here.
bool IsDirectShowFile(const char* path) {
    return HasExtension(path, {".mp3", ".mp2", ".mpa", ".wma", ".asf", ".wmv", ".mpg", ".mpeg",
                               ".wav", ".ogg", ".flac", ".m4a", ".aac"});
}

// Tries the project form first, where the first known chunk decides and unknown ones are skipped,
// then a PCM WAVE. A damaged WAVE is reported here by a message, yet the 0 returned lets
// DetectFileKind go on with its later tests.
int32_t ReadProjectChunkKind(platform::MmioFile* file) {
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    platform::MmioChunk form{};
    form.formType = kFormZorp;
    if (platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff) == 0) {
        platform::MmioChunk ck{};
        while (platform::MmioDescend(file, &ck, &form, 0) == 0) {
            switch (ck.id) {
            case kChunkSvip:
                return FK_ARRANGEMENT;
            case kChunkShdp:
                return FK_HD_PROJECT;
            case kChunkSrap:
                return FK_RAM_PROJECT;
            case kChunkSobj:
                return FK_OBJECTS;
            case kChunkIntr:
                return FK_NET_TRACK;
            case kChunkInef:
                return FK_NET_NOTICE;
            case kChunkInun:
                return FK_NET_TEMPO;
            default:
                break;
            }
            if (platform::MmioAscend(file, &ck, 0) != 0)
                break;
            ck = {};
        }
        // A project form without a known chunk ends here and is not tried as a WAVE.
        return 0;
    }
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    platform::MmioChunk riff{};
    riff.formType = kWave;
    if (platform::MmioDescend(file, &riff, nullptr, platform::kMmioFindRiff) != 0)
        return 0;
    platform::MmioChunk fmt{};
    fmt.id = kFmt;
    if (platform::MmioDescend(file, &fmt, &riff, platform::kMmioFindChunk) != 0) {
        MessageBoxId(1810, kBoxOk);
        return 0;
    }
    uint8_t header[kMaxFormatBytes] = {};
    // The fields used lie in the first 16 bytes, so a shorter chunk is refused; of a very long one
    // just the first 1024 bytes are read.
    int32_t want = static_cast<int32_t>(std::min(fmt.size, kMaxFormatBytes));
    if (fmt.size < 16 || platform::MmioRead(file, header, want) != want) {
        MessageBoxId(1972, kBoxOk);
        return 0;
    }
    // Format tag 1 is PCM. Other encodings leave without a message and before CurrentFileFormat is
    // touched, so that the stream import can take them.
    if (LoadU16(header, 0) != 1)
        return 0;
    const int32_t channels = LoadU16(header, 2);
    CurrentFileFormat.bits = LoadU16(header, 14);
    CurrentFileFormat.channels = channels;
    const uint32_t rate = LoadU32(header, 4);
    // A rate of 3000000000 does not fit the field and becomes -1, which CheckFileRate refuses
    // later.
    CurrentFileFormat.rate = rate > INT32_MAX ? -1 : static_cast<int32_t>(rate);
    // The WAVE bit 0x20 joined with mono 0x40 or stereo 0x80; other channel counts carry the WAVE
    // bit alone.
    CurrentFileFormat.formatFlags = channels == 1 ? 0x60 : channels == 2 ? 0xA0 : 0x20;
    // Reading: a chunk that cannot be left fails the next descend.
    (void)platform::MmioAscend(file, &fmt, 0);
    platform::MmioChunk data{};
    data.id = kChunkData;
    if (platform::MmioDescend(file, &data, &riff, platform::kMmioFindChunk) != 0) {
        MessageBoxId(1971, kBoxOk);
        return 0;
    }
    // Still bytes here, cut to the 32-bit range; WaveLayout later turns them into frames. 176400
    // bytes of 16-bit stereo are 44100 frames.
    CurrentFileFormat.length = static_cast<int32_t>(std::min<uint32_t>(data.size, 0x7FFFFFFF));
    CurrentFileFormat.kind = FK_WAVE;
    CurrentDataOffset = data.dataOffset;
    if (data.size == 0) {
        MessageBoxId(1896, kBoxOk);
        return 0;
    }
    return FK_WAVE;
}

int32_t DetectFileKind(platform::MmioFile* file, const char* path) {
    const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    int32_t kind = FK_RAW;
    if (size <= 0) {
        kind = FK_EMPTY;
    } else if (IsMidiFile(file, path)) {
        kind = FK_MIDI;
    } else if (IsAviFile(file)) {
        kind = FK_AVI;
    } else if (IsPictureFile(file, path)) {
        kind = FK_PICTURE;
    } else if (int32_t k = ReadProjectChunkKind(file); k != 0) {
        kind = k;
    } else if (IsSynthPluginFile(file, path)) {
        // The host fills the format; one that does not load is a missing
        // plug-in when the object is made.
        if (const auto probe = CurrentSynthInstanceHooks().probe) {
            probe(path);
        }
        kind = FK_SYNTH;
    } else if (IsAiffFileName(path)) {
        // Chosen by name alone; the bytes are checked when ProbeAiff reads the file.
        kind = FK_STREAM;
    } else {
        uint8_t tag[8];
        int32_t n = ReadAt0(file, tag, 8);
        if (n >= 4 && std::memcmp(tag, "ZORP", 4) == 0) {
            // Stays the result for a cut tag, an unknown second tag or a short header, and
            // LoadMediaFile then gives up without a message.
            kind = FK_EMPTY;
            if (n == 8) {
                if (std::memcmp(tag + 4, "QAVH", 4) == 0 || std::memcmp(tag + 4, "QAVR", 4) == 0) {
                    uint8_t h[28];
                    // ReadAt0 left the file at byte 8, so this reads the header at 8 to 35; the
                    // data or lists start at 36.
                    if (platform::MmioRead(file, h, 28) == 28) {
                        // The seven words fill the record in file order, so its fields must keep
                        // their order and width. The first word lands in kind but is the data
                        // layout, which LoadMediaFile saves before it stores the detected kind
                        // there.
                        int32_t* w = &CurrentFileFormat.kind;
                        for (int i = 0; i < 7; ++i)
                            w[i] = LoadI32(h, 4 * i);
                        kind = tag[7] == 'H' ? FK_OLD_HD : FK_OLD_RAM;
                    }
                } else if (std::memcmp(tag + 4, "PLAY", 4) == 0) {
                    kind = FK_OLD_PLAYLIST;
                } else if (std::memcmp(tag + 4, "VIP ", 4) == 0) {
                    kind = FK_OLD_VIP;
                } else if (std::memcmp(tag + 4, "BRV1", 4) == 0) {
                    kind = FK_OLD_BRV1;
                }
            }
        } else if (IsMovFileName(path)) {
            kind = FK_MOVIE;
        } else if (IsDirectShowFile(path) && !IsHeaderlessWave(path, tag, n)) {
            kind = FK_STREAM;
        }
    }
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    return kind;
}
