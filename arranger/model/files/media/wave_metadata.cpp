/*
 * Carries a project's descriptive data (info texts, cursors, loop range, private block) into and
 * out of the chunks of a WAVE file, and writes whole WAVE files. Writers open a chunk with Create,
 * write its data and close it with Ascend, inner chunks before outer ones; the first failure ends
 * the write and reaches SafeFile's Commit as false. Readers find the form, then descend into and
 * ascend from one chunk after another, passing known ones to a helper. Labels refer to cursors and
 * ranges by id, so those entries must exist before the labels are read.
 */
#include "arranger/model/files/media/wave_metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/safe_file.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "resources/arranger/resource.h"

using platform::MakeFourCC;
using platform::MmioChunk;

// The position of an id here is the index of its text in pi_InfoTexts, for reading and writing
// alike, so reordering the list would move texts to other fields.
const char* const kInfoTextIds[9] = {"INAM", "ICMT", "ISBJ", "IKEY", "ISFT",
                                     "IENG", "ITCH", "ICOP", "IART"};

namespace {

constexpr platform::FourCC kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr platform::FourCC kZorp = MakeFourCC('Z', 'O', 'R', 'P');
constexpr platform::FourCC kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr platform::FourCC kData = MakeFourCC('d', 'a', 't', 'a');
constexpr platform::FourCC kSmpl = MakeFourCC('s', 'm', 'p', 'l');
constexpr platform::FourCC kCue = MakeFourCC('c', 'u', 'e', ' ');
constexpr platform::FourCC kAdtl = MakeFourCC('a', 'd', 't', 'l');
constexpr platform::FourCC kLabl = MakeFourCC('l', 'a', 'b', 'l');
constexpr platform::FourCC kInfo = MakeFourCC('I', 'N', 'F', 'O');
constexpr platform::FourCC kBriv = MakeFourCC('b', 'r', 'i', 'v');
constexpr int kSmplHeaderBytes = 36;
constexpr int kLoopBytes = 24;
constexpr int kCuePointBytes = 24;

platform::FourCC IdOf(const char* s) {
    return MakeFourCC(s[0], s[1], s[2], s[3]);
}

bool Create(platform::MmioFile* file, MmioChunk* ck, platform::FourCC id, uint32_t flags,
            platform::FourCC type = 0) {
    *ck = {};
    // With flags the chunk is a RIFF or LIST container, and the type names its content; a plain
    // chunk carries its id instead. The same ck must be kept for the matching Ascend.
    if (flags)
        ck->formType = type;
    else
        ck->id = id;
    int err = platform::MmioCreateChunk(file, ck, flags);
    if (err)
        ReportMmioError(err);
    return err == 0;
}

bool Ascend(platform::MmioFile* file, MmioChunk* ck) {
    int err = platform::MmioAscend(file, ck, 0);
    if (err)
        ReportMmioError(err);
    return err == 0;
}

// With n of 0 an empty chunk is written. After false the chunk may still be open, so callers give
// up the whole file.
bool WriteChunk(platform::MmioFile* file, platform::FourCC id, const void* data, int32_t n,
                const char* path) {
    MmioChunk ck;
    if (!Create(file, &ck, id, 0))
        return false;
    if (n && WriteMmioFile(file, data, n, path, 1) != n)
        return false;
    return Ascend(file, &ck);
}

// Reads at most max bytes of the chunk's data; the count read.
int32_t ReadData(platform::MmioFile* file, const MmioChunk& ck, void* out, int32_t max) {
    // The sizes are compared unsigned, so a chunk size above the int32_t range is cut to max and
    // does not turn negative.
    int32_t n = static_cast<int32_t>(std::min<uint32_t>(ck.size, static_cast<uint32_t>(max)));
    int32_t got = ReadMmioFileQuiet(file, out, n);
    return got < 0 ? 0 : got;
}

// The size to free is worked out from the text itself, which matches the strlen + 1 bytes
// DupString allocates. The old text is freed before the new one is copied, so text must not point
// into *slot. A null text just empties the slot.
void ReplaceText(char** slot, const char* text) {
    if (*slot) {
        MyGlobalFreeMemPtr(*slot, static_cast<int32_t>(std::strlen(*slot) + 1), MemWork);
        *slot = nullptr;
    }
    DupString(slot, text);
}

// Distances in semitones from C, with A counted downwards: A is -3, D is 2, G is 7.
int32_t KeyOffsetOf(char letter) {
    switch (letter) {
    case 'A':
        return -3;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    default:
        return 0;
    }
}

// Takes the key from the first private text, which must be loaded before, and the variation from
// the end of the file name. If the text is not a single letter from A to G, nothing is changed.
void ApplyKey(ProjektInfo* p, const char* path) {
    const char* key = p->pi_PrivateTexts[0];
    if (std::strlen(key) != 1 || key[0] < 'A' || key[0] > 'G')
        return;
    p->pi_KeyLetter = key[0] - 'A';
    p->pi_KeyOffset = KeyOffsetOf(key[0]);
    PathParts parts;
    if (!SplitPath(path, &parts) || parts.name[0] == 0)
        return;
    // Digits count from 1 and letters from a: names ending in "3" or "c" both give variation 2. A
    // final "0" gives -1, the same value as no variation.
    char last = parts.name[std::strlen(parts.name) - 1];
    if (last >= '0' && last <= '9')
        p->pi_Variation = last - '0' - 1;
    else if (last >= 'a' && last <= 'g')
        p->pi_Variation = last - 'a';
}

void ReadInfoList(ProjektInfo* p, platform::MmioFile* file, MmioChunk& list) {
    MmioChunk sub{};
    while (platform::MmioDescend(file, &sub, &list, 0) == 0) {
        for (int i = 0; i < 9; ++i) {
            if (sub.id == IdOf(kInfoTextIds[i]) && sub.size > 0) {
                // The buffer is zeroed and one byte longer than the read, so a text without a
                // terminator in the file still ends. If an id occurs twice, the later text
                // replaces the earlier.
                char text[kInfoTextReadBytes + 1] = {};
                ReadData(file, sub, text, kInfoTextReadBytes);
                ReplaceText(&p->pi_InfoTexts[i], text);
            }
        }
        // Reading: a chunk that cannot be left fails the next descend.
        (void)platform::MmioAscend(file, &sub, 0);
        sub = {};
    }
}

// Names only the first entry with this id and does nothing when there is none. A longer text is
// cut to kEntryNameMax characters, and ple_Name needs one more for the terminator.
void NameById(ListHead* list, int32_t id, const char* text) {
    for (PlayListEntry* e : NodeRange<PlayListEntry>(list)) {
        if (static_cast<int32_t>(e->ple_Id) == id) {
            size_t n = strnlen(text, kEntryNameMax);
            std::memcpy(e->ple_Name, text, n);
            e->ple_Name[n] = 0;
            return;
        }
    }
}

void ReadLabels(ProjektInfo* p, platform::MmioFile* file, MmioChunk& list) {
    MmioChunk sub{};
    while (platform::MmioDescend(file, &sub, &list, 0) == 0) {
        // A label is a 4-byte id followed by its text; a size of exactly 4 therefore gives an
        // empty name.
        if (sub.id == kLabl && sub.size >= 4) {
            uint8_t bytes[4 + kInfoTextReadBytes + 1] = {};
            ReadData(file, sub, bytes, 4 + kInfoTextReadBytes);
            const int32_t id = LoadI32(bytes, 0);
            const char* text = reinterpret_cast<const char*>(bytes + 4);
            // Cursors and ranges are searched separately, so one label can name an entry in each
            // list.
            NameById(&p->pi_Cursors, id, text);
            NameById(&p->pi_Ranges, id, text);
        }
        // Reading: a chunk that cannot be left fails the next descend.
        (void)platform::MmioAscend(file, &sub, 0);
        sub = {};
    }
}

void ReadCuePoints(ProjektInfo* p, platform::MmioFile* file, const MmioChunk& ck) {
    uint8_t head[4];
    if (ck.size < 4 || ReadData(file, ck, head, 4) != 4)
        return;
    // The stored count is limited to the points the chunk has room for: with 52 bytes and a count
    // of 10, (52 - 4) / 24 leaves 2.
    uint32_t count = std::min<uint32_t>(LoadU32(head, 0), (ck.size - 4) / kCuePointBytes);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t point[kCuePointBytes];
        if (ReadMmioFileQuiet(file, point, kCuePointBytes) != kCuePointBytes)
            return;
        const int32_t id = LoadI32(point, 0);
        // The id in decimal serves as the name until a label chunk replaces it.
        char name[16];
        std::snprintf(name, sizeof name, "%ld", static_cast<long>(id));
        PlayListEntry* c = NewCursorEntry(p, {LoadI32(point, 4), name});
        if (c == nullptr)
            return;
        // The entry takes the id from the file, since ReadLabels looks it up by that number.
        c->ple_Id = static_cast<uint32_t>(id);
    }
}

void ReadSampler(ProjektInfo* p, platform::MmioFile* file, const MmioChunk& ck) {
    uint8_t head[kSmplHeaderBytes] = {};
    if (ReadData(file, ck, head, kSmplHeaderBytes) != kSmplHeaderBytes)
        return;
    // The header is kept whole because WriteWaveInfoChunks writes it back when markers are saved.
    std::memcpy(p->pi_SamplerHeader, head, kSmplHeaderBytes);
    // The subtraction cannot wrap: a full header was read, so the chunk has at least
    // kSmplHeaderBytes bytes.
    uint32_t loops =
        std::min<uint32_t>(LoadU32(head, 28), (ck.size - kSmplHeaderBytes) / kLoopBytes);
    for (uint32_t i = 0; i < loops; ++i) {
        uint8_t loop[kLoopBytes];
        if (ReadMmioFileQuiet(file, loop, kLoopBytes) != kLoopBytes)
            return;
        // There is one marked range, so with several loops the last one read remains.
        p->pi_MarkedRange.mr_Start = LoadI32(loop, 8);
        p->pi_MarkedRange.mr_End = LoadI32(loop, 12);
    }
}

// A chunk shorter than the block leaves the block's remaining bytes as they were. The texts lie 30
// bytes apart from offset 34, so the second starts at 64; they are loaded before ApplyKey, which
// reads the first.
void ReadPrivate(ProjektInfo* p, platform::MmioFile* file, const MmioChunk& ck, const char* path) {
    ReadData(file, ck, p->pi_PrivateBlock, kPrivateBlockBytes);
    for (int t = 0; t < kPrivateTexts; ++t)
        LoadText(p->pi_PrivateBlock, 34 + 30 * t, kPrivateTextChars, p->pi_PrivateTexts[t]);
    ApplyKey(p, path);
}

// Finds the form of the given type at the start of the file.
bool FindForm(platform::MmioFile* file, MmioChunk* form, platform::FourCC type) {
    // Seeking back first lets a caller try one form type after another on the same file.
    SeekMmioFile(file, 0, 1);
    *form = {};
    form->formType = type;
    return platform::MmioDescend(file, form, nullptr, platform::kMmioFindRiff) == 0;
}

} // namespace

// Hands the caller a copy to own. With a null text or no memory *out is left untouched, so it
// should be null beforehand if the caller wants to detect that.
void DupString(char** out, const char* text) {
    if (text == nullptr)
        return;
    const int32_t n = static_cast<int32_t>(std::strlen(text) + 1);
    auto* copy = static_cast<char*>(MyGlobalAllocMemPtr(n, MemWork));
    if (copy == nullptr)
        return;
    std::memcpy(copy, text, static_cast<size_t>(n));
    *out = copy;
}

// Gives target its own copies; a text that is null in source is cleared in target. The two must be
// different projects, because ReplaceText frees the old text before copying.
void CopyInfoTexts(ProjektInfo* target, const ProjektInfo* source) {
    for (int i = 0; i < kInfoTexts; ++i)
        ReplaceText(&target->pi_InfoTexts[i], source->pi_InfoTexts[i]);
}

// Each slot is null afterwards, so a second call does no harm.
void FreeInfoTexts(ProjektInfo* projekt) {
    for (int i = 0; i < kInfoTexts; ++i)
        ReplaceText(&projekt->pi_InfoTexts[i], nullptr);
}

// WriteWaveInfoChunks renumbers the cursors when it writes markers, so an id kept from before such
// a call may find another cursor or none.
PlayListEntry* FindCursorById(ProjektInfo* projekt, int32_t id) {
    for (PlayListEntry* e : Cursors(projekt))
        if (static_cast<int32_t>(e->ple_Id) == id)
            return e;
    return nullptr;
}

PlayListEntry* FindRangeById(ProjektInfo* projekt, int32_t id) {
    for (PlayListEntry* e : Ranges(projekt))
        if (static_cast<int32_t>(e->ple_Id) == id)
            return e;
    return nullptr;
}

// Must run while the RIFF chunk is open. The sampler, cue and label chunks are written only when
// withMarkers is exactly 1, the info texts and the private block in either case.
int WriteWaveInfoChunks(ProjektInfo* p, platform::MmioFile* file, const char* path,
                        int withMarkers) {
    MmioChunk ck;
    if (withMarkers == 1) {
        uint8_t smpl[kSmplHeaderBytes + kLoopBytes] = {};
        std::memcpy(smpl, p->pi_SamplerHeader, kSmplHeaderBytes);
        // Exactly one loop follows the header, so the loop count of the kept header is overwritten
        // with 1.
        StoreU32(smpl, 28, 1);
        StoreI32(smpl, kSmplHeaderBytes + 8, p->pi_MarkedRange.mr_Start);
        StoreI32(smpl, kSmplHeaderBytes + 12, p->pi_MarkedRange.mr_End);
        if (!WriteChunk(file, kSmpl, smpl, sizeof smpl, path))
            return 0;

        // The size is a first estimate from pi_CursorCount; the loop enlarges the buffer if the
        // list holds more cursors. What is written follows the entries walked: 3 cursors give 4 +
        // 3 * 24 = 76 bytes.
        std::vector<uint8_t> cue(4 + static_cast<size_t>(p->pi_CursorCount) * kCuePointBytes);
        int32_t index = 0;
        for (PlayListEntry* c : Cursors(p)) {
            // Cursors are renumbered from 0 in list order. The label loop below writes these same
            // ids, so it has to come after this one.
            c->ple_Id = static_cast<uint32_t>(index);
            if (static_cast<size_t>(4 + (index + 1) * kCuePointBytes) > cue.size())
                cue.resize(4 + static_cast<size_t>(index + 1) * kCuePointBytes);
            uint8_t* pt = cue.data() + 4 + index * kCuePointBytes;
            StoreI32(pt, 0, index);
            // The position is stored both at offset 4, where ReadCuePoints takes it, and at offset
            // 20, the sample offset within the data chunk named at offset 8.
            StoreI32(pt, 4, c->ple_SourceStart);
            StoreU32(pt, 8, kData);
            StoreI32(pt, 20, c->ple_SourceStart);
            ++index;
        }
        StoreI32(cue.data(), 0, index);
        if (!WriteChunk(file, kCue, cue.data(), static_cast<int32_t>(4 + index * kCuePointBytes),
                        path))
            return 0;

        if (!Create(file, &ck, 0, platform::kMmioCreateList, kAdtl))
            return 0;
        for (PlayListEntry* c : Cursors(p)) {
            uint8_t label[4 + kEntryNameChars] = {};
            StoreU32(label, 0, c->ple_Id);
            size_t len = strnlen(c->ple_Name, kEntryNameChars - 1);
            std::memcpy(label + 4, c->ple_Name, len);
            MmioChunk lc;
            if (!Create(file, &lc, kLabl, 0))
                return 0;
            // Id, text and terminator are written, not the whole buffer: "Verse" takes 4 + 5 + 1 =
            // 10 bytes. The zeroed buffer supplies the terminator.
            const auto labelBytes = static_cast<int32_t>(4 + len + 1);
            if (WriteMmioFile(file, label, labelBytes, path, 1) != labelBytes || !Ascend(file, &lc))
                return 0;
        }
        if (!Ascend(file, &ck))
            return 0;
    }

    if (!Create(file, &ck, 0, platform::kMmioCreateList, kInfo))
        return 0;
    for (int i = 0; i < kInfoTexts; ++i) {
        const char* text = p->pi_InfoTexts[i];
        // Unset and empty texts get no chunk; the list itself is written even when it stays empty.
        if (text == nullptr || text[0] == 0)
            continue;
        if (!WriteChunk(file, IdOf(kInfoTextIds[i]), text,
                        static_cast<int32_t>(std::strlen(text) + 1), path))
            return 0;
    }
    if (!Ascend(file, &ck))
        return 0;

    uint8_t briv[kPrivateBlockBytes];
    // The fields are changed in a copy, so the project's own block keeps its values.
    std::memcpy(briv, p->pi_PrivateBlock, kPrivateBlockBytes);
    StoreI32(briv, 20, 0);
    StoreI32(briv, 24, p->pi_BeatsPerBar);
    StoreI32(briv, 28, p->pi_GridDivisions);
    return WriteChunk(file, kBriv, briv, kPrivateBlockBytes, path) ? 1 : 0;
}

int ReadWaveInfoChunks(ProjektInfo* p, platform::MmioFile* file, const char* path) {
    // These defaults are set before the form is searched, so they also hold when the file is
    // refused or has no private chunk. ReadPrivate may overwrite them later.
    StoreI32(p->pi_PrivateBlock, 4, -1);
    StoreI32(p->pi_PrivateBlock, 8, -1);
    StoreI32(p->pi_PrivateBlock, 12, -1);
    p->pi_KeyLetter = -1;
    p->pi_Variation = -1;
    MmioChunk form;
    // Either form type is accepted here, while ReadWaveInfoSummary and ReadWaveBars take only
    // kWave.
    if (!FindForm(file, &form, kWave) && !FindForm(file, &form, kZorp))
        return 0;
    MmioChunk ck{};
    while (platform::MmioDescend(file, &ck, &form, 0) == 0) {
        if (ck.id == kCue)
            ReadCuePoints(p, file, ck);
        else if (ck.id == platform::kFourCCList && ck.formType == kInfo)
            ReadInfoList(p, file, ck);
        else if (ck.id == platform::kFourCCList && ck.formType == kAdtl)
            ReadLabels(p, file, ck);
        else if (ck.id == kBriv)
            ReadPrivate(p, file, ck, path);
        else if (ck.id == kSmpl)
            ReadSampler(p, file, ck);
        // A chunk that cannot be left ends the walk, but the result is still 1 and everything read
        // so far stays in the project.
        if (platform::MmioAscend(file, &ck, 0) != 0)
            break;
        ck = {};
    }
    return 1;
}

// Fills a summary without needing a project. All fields are cleared first, so whatever the file
// lacks stays empty.
int ReadWaveInfoSummary(WaveInfoSummary* info, platform::MmioFile* file, const char* path) {
    *info = {};
    MmioChunk form;
    if (!FindForm(file, &form, kWave))
        return 0;
    MmioChunk ck{};
    while (platform::MmioDescend(file, &ck, &form, 0) == 0) {
        if (ck.id == platform::kFourCCList && ck.formType == kInfo) {
            MmioChunk sub{};
            while (platform::MmioDescend(file, &sub, &ck, 0) == 0) {
                char* slot = sub.id == IdOf("INAM")   ? info->name
                             : sub.id == IdOf("ICOP") ? info->copyright
                             : sub.id == IdOf("ISFT") ? info->software
                             : sub.id == IdOf("ICMT") ? info->comment
                                                      : nullptr;
                // ReadData adds no terminator; the zeros set at the start end the text, so each
                // field must be longer than kInfoTextReadBytes.
                if (slot)
                    ReadData(file, sub, slot, kInfoTextReadBytes);
                (void)platform::MmioAscend(file, &sub, 0); // fails the next descend
                sub = {};
            }
        } else if (ck.id == kBriv) {
            uint8_t block[kPrivateBlockBytes] = {};
            ReadData(file, ck, block, kPrivateBlockBytes);
            // Offset 34 is the first private text, the one ApplyKey reads as the key; offset 16 is
            // the tempo that ReadWaveBars also uses.
            LoadText(block, 34, kPrivateTextChars, info->key);
            std::snprintf(info->tempo, sizeof info->tempo, "%ld",
                          static_cast<long>(LoadI32(block, 16)));
        }
        if (platform::MmioAscend(file, &ck, 0) != 0)
            break;
        ck = {};
    }
    return 1;
}

// Writes format, samples, info texts and private block in this order inside one RIFF form. A
// failure returns at once with chunks still open, so the caller must not keep the file.
int WriteWaveFile(ProjektInfo* p, platform::MmioFile* file, const char* path) {
    SampleInfo* first = FirstTrack(p);
    if (first == nullptr)
        return 0;
    // The channel count and the layout are chosen separately: a single track flagged SI_STEREO
    // gives two channels but is written with a one-track layout.
    const bool twoTracks = p->pi_TrackCount == 2;
    const int32_t channels = (twoTracks || (first->si_Flags & SI_STEREO)) ? 2 : 1;
    const int32_t bpv = first->si_BytesPerValue;
    int32_t layout;
    if (twoTracks)
        layout = bpv == 1 ? kLayoutStereo8Unsigned : kLayoutStereo16;
    else
        layout = bpv == 1 ? kLayoutMono8Unsigned : kLayoutMono16Wave;

    MmioChunk riff, ck;
    if (!Create(file, &riff, 0, platform::kMmioCreateRiff, kWave))
        return 0;
    // Format tag 1 is PCM. For 16-bit stereo at 44100 Hz the block is 2 * 2 = 4 bytes and the byte
    // rate 44100 * 4 = 176400.
    uint8_t fmt[kPcmFormatBytes] = {};
    StoreU16(fmt, 0, 1);
    StoreU16(fmt, 2, static_cast<uint16_t>(channels));
    StoreU32(fmt, 4, static_cast<uint32_t>(p->pi_Rate));
    StoreU32(fmt, 8, static_cast<uint32_t>(p->pi_Rate * bpv * channels));
    StoreU16(fmt, 12, static_cast<uint16_t>(bpv * channels));
    StoreU16(fmt, 14, static_cast<uint16_t>(first->si_Bits));
    if (!WriteChunk(file, kFmt, fmt, kPcmFormatBytes, path))
        return 0;
    if (!Create(file, &ck, kData, 0))
        return 0;
    if (!WriteProjektData(p, file, layout, path))
        return 0;
    if (!Ascend(file, &ck))
        return 0;
    if (!WriteWaveInfoChunks(p, file, path, 0))
        return 0;
    return Ascend(file, &riff) ? 1 : 0;
}

// Nothing is opened unless WriteAllPagesForPI succeeds. The result of the write goes to Commit,
// and a failing Commit gives 0 as well.
int SaveWaveFile(const char* path, ProjektInfo* projekt) {
    if (!WriteAllPagesForPI(projekt))
        return 0;
    SafeFile out;
    if (!out.Open(path))
        return 0;
    int ok = WriteWaveFile(projekt, out.File(), path);
    return out.Commit(ok != 0) ? 1 : 0;
}

int SaveProjektAsWave(ProjektInfo* projekt, const char* path) {
    SampleInfo* first = FirstTrack(projekt);
    if (first == nullptr || (first->si_Bits != 8 && first->si_Bits != 16)) {
        MessageBoxId(1796, kBoxOk);
        return 0;
    }
    // The limit of two tracks is checked for physical projects only.
    if (projekt->pi_Kind == KIND_PHYSICAL && projekt->pi_TrackCount > 2) {
        MessageBoxId(1797, kBoxOk);
        return 0;
    }
    char target[kMaxPath];
    if (path == nullptr) {
        char folder[kMaxPath];
        char name[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", ExportDirectory);
        std::snprintf(name, sizeof name, "%s", projekt->pi_Name);
        ChangeFileExtension(name, ".WAV", 1);
        // A cancelled dialog returns 1 like a success, so 1 does not prove that a file was
        // written.
        if (!DoFileDialog(323, folder, name, 1845))
            return 1;
        // The extension is set again because the name may have been changed in the dialog.
        if (!ConcatPath(target, folder, name) || !ChangeFileExtension(target, ".WAV", 1))
            return 0;
    } else {
        std::snprintf(target, sizeof target, "%s", path);
    }
    return SaveWaveFile(target, projekt);
}

// Works out how many bars the file lasts at the tempo in its private block. The result is 0 for a
// file that is not PCM WAVE or whose format chunk cannot be read, and -1 when a needed chunk or
// value is missing. tempo and briv may be null and are filled only on success.
int32_t ReadWaveBars(platform::MmioFile* file, int32_t* tempo, uint8_t* briv) {
    MmioChunk form;
    if (!FindForm(file, &form, kWave))
        return 0;
    uint32_t dataBytes = 0, rate = 0, blockAlign = 0;
    bool haveData = false, haveBriv = false;
    uint8_t block[kPrivateBlockBytes] = {};
    MmioChunk ck{};
    while (platform::MmioDescend(file, &ck, &form, 0) == 0) {
        if (ck.id == kFmt) {
            // The fields used end at byte 14, after the block size at offset 12; the upper limit
            // is the size of the buffer below.
            if (ck.size < 14 || ck.size > 4096) {
                MessageBoxId(IDS_FORMAT_CHUNK_READ_ERROR, kBoxOk);
                return 0;
            }
            uint8_t fmt[4096];
            if (platform::MmioRead(file, fmt, static_cast<int32_t>(ck.size)) !=
                static_cast<int32_t>(ck.size)) {
                MessageBoxId(IDS_FORMAT_CHUNK_READ_ERROR, kBoxOk);
                return 0;
            }
            if ((fmt[0] | fmt[1] << 8) != 1)
                return 0;
            rate = static_cast<uint32_t>(LoadI32(fmt, 4));
            blockAlign = static_cast<uint32_t>(fmt[12] | fmt[13] << 8);
        } else if (ck.id == kData) {
            dataBytes = ck.size;
            haveData = true;
        } else if (ck.id == kBriv) {
            ReadData(file, ck, block, kPrivateBlockBytes);
            haveBriv = true;
        }
        // The chunks may come in any order, so the walk stops only once all the needed values are
        // there.
        if (haveBriv && haveData && rate > 0 && blockAlign > 0)
            break;
        if (platform::MmioAscend(file, &ck, 0) != 0)
            break;
        ck = {};
    }
    if (!(haveBriv && haveData && rate > 0 && blockAlign > 0))
        return -1;
    const int32_t t = LoadI32(block, 16);
    if (tempo)
        *tempo = t;
    if (briv)
        std::memcpy(briv, block, kPrivateBlockBytes);
    // The division is done in integers, so an incomplete last frame is dropped.
    const double frames = double(dataBytes / blockAlign);
    // A bar of four beats lasts 240000 / t milliseconds. With 176400 frames at 44100 Hz and t =
    // 120 this gives (4000 + 1) * 120 / 240000 = 2.0005, which rounds to 2 bars.
    const float bars = static_cast<float>((frames * 1000.0 / rate + 1.0) * t / 240000.0);
    return static_cast<int32_t>(bars + 0.5f);
}
