/*
 * Turns the tracks, objects, ranges and cursors of an arrangement into nested chunks of a project
 * file and builds them again from those chunks. Each record passes through a fixed-size byte
 * buffer: the writers fill a record from the entry and encode it, the readers decode it and create
 * the entry. An object names its source by file number and track index, so the source projects
 * must be loaded before the tracks are read. Reading an object inserts it into its track first,
 * because the effect, tempo and synthesizer chunks after it apply to that entry. Chunks kept as
 * raw bytes per project, the chain codec and the equalizer loader are shared state held here.
 */
#include "arranger/model/files/project/track_chunks.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/project/chunk_io.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "platform/core/fixed_text.h"

// Video rectangles are stored as thousandths of this width and the height below, so a rectangle
// fits the window size in force when it is read, not the one it was saved with.
int32_t VideoWindowWidth = 320;
int32_t VideoWindowHeight = 240;
// May stay null: ApplyTrackInfo then still stores the band gains but makes no call.
void (*TrackEqualizerLoader)(ChannelStrip* strip) = nullptr;

namespace {

constexpr char kSource[] = "PLAYL";
// Masked out both when an object is written and when it is read, so a file that has the bit set
// cannot bring it into an entry.
constexpr uint32_t kUnsavedFlag = PLE_PREVIEW;
// A synthesizer state is a few kilobytes; a larger chunk is damage.
constexpr uint32_t kMaxSynthStateBytes = 1 << 20;

// One chunk held as raw bytes. Within a project's list an id occurs once, because KeepProjectChunk
// replaces the bytes of an id it already finds.
struct KeptChunk {
    FourCC id;
    std::vector<uint8_t> bytes;
};

// Keyed by the project's address, without owning the project. The map is a local static, so it
// exists from the first call on, whatever the order in which other globals are set up.
std::unordered_map<const ProjektInfo*, std::vector<KeptChunk>>& KeptChunks() {
    static std::unordered_map<const ProjektInfo*, std::vector<KeptChunk>> chunks;
    return chunks;
}

// -1 is a marker and is stored unscaled; a size of zero or less would break the division, so the
// value then passes unchanged. The product is 64 bits wide because value * 1000 can exceed 32
// bits. With size 320, 160 becomes 500, and 100 becomes 312 because the division drops the
// fraction.
int32_t ToThousandths(int32_t value, int32_t size) {
    if (value == -1 || size <= 0)
        return value;
    return static_cast<int32_t>(static_cast<int64_t>(value) * 1000 / size);
}

// The reverse of ToThousandths, with -1 again kept as it is. Both directions round toward zero, so
// a value can come back one lower: 312 at size 320 gives 99, where 100 was stored.
int32_t FromThousandths(int32_t stored, int32_t size) {
    if (stored == -1)
        return -1;
    return static_cast<int32_t>(static_cast<int64_t>(stored) * size / 1000);
}

} // namespace

// Copies the mute and solo flags into bit 0 of the button states and leaves their other bits
// alone. The mute flag is ORed in unshifted, which relies on TF_MUTED being bit 0; the solo flag
// is first reduced to 0 or 1. Call it after the track flags change, or the buttons show the old
// state.
void SyncTrackButtons(SampleInfo* track) {
    track->si_PlayButton.vb_State =
        (track->si_PlayButton.vb_State & ~1u) | (track->si_TrackFlags & TF_MUTED);
    track->si_SoloButton.vb_State =
        (track->si_SoloButton.vb_State & ~1u) | ((track->si_TrackFlags & TF_SOLO) ? 1u : 0u);
}

namespace {

// Copies a decoded record into the track and its channel strip. The order matters in two places:
// the flags are set before SyncTrackButtons reads them, and the strip's pan is computed last from
// si_Pan, replacing the value that came with the strip words.
void ApplyTrackInfo(SampleInfo* track, const TrackInfoRecord& r) {
    ChannelStrip& cs = track->si_Strip;
    cs.cs_Flags = r.csFlags;
    // The order of these pointers is the order of the words in the file and must match the array
    // in TrackInfoOf; swapping two in one place only would exchange their values on the next load.
    float* words[8] = {&cs.cs_Gain,  &cs.cs_FaderPos, &cs.cs_Pan,      &cs.cs_Spare,
                       &cs.cs_Send0, &cs.cs_Send1,    &cs.cs_MeterDbL, &cs.cs_MeterDbR};
    for (int i = 0; i < 8; ++i)
        *words[i] = r.csWords[i];
    // Gains beyond their range would overflow the mixer's integer products.
    track->si_Volume = std::clamp(r.volume, -32768, 32767);
    track->si_TrackFlags = r.trackFlags;
    std::snprintf(track->si_TrackLabel, sizeof track->si_TrackLabel, "%s", r.label);
    track->si_Spare1 = r.spare1;
    track->si_Spare2 = r.spare2;
    track->si_Send0 = r.send0;
    track->si_Send1 = r.send1;
    // A NaN, an infinity or a value outside the 16-bit range leaves the track's pan as it was.
    // Converting such a float to an integer would be undefined.
    if (std::isfinite(r.pan) && r.pan >= -32768.0f && r.pan <= 32767.0f)
        track->si_Pan = static_cast<int32_t>(r.pan);
    SyncTrackButtons(track);
    // Maps -32768..32767 to 0 to about 2, with the centre at about 1: the factor is 1/32767, so a
    // pan of 0 gives 32768/32767.
    cs.cs_Pan = static_cast<float>((track->si_Pan + 32768) * 3.0518509e-05);
    cs.cs_EqBand1.gainDb = r.bandGain[0];
    cs.cs_EqBand2.gainDb = r.bandGain[1];
    cs.cs_EqBand3.gainDb = r.bandGain[2];
    // The gains are already in the strip here, since the loader is handed nothing but the strip.
    // With all three at zero no call is made.
    if ((r.bandGain[0] != 0 || r.bandGain[1] != 0 || r.bandGain[2] != 0) && TrackEqualizerLoader)
        TrackEqualizerLoader(&cs);
}

// The counterpart of ApplyTrackInfo; a field added to one needs the same place in the other. The
// pan goes out as a float, which holds 16-bit integers exactly.
TrackInfoRecord TrackInfoOf(const SampleInfo* track) {
    const ChannelStrip& cs = track->si_Strip;
    TrackInfoRecord r;
    r.csFlags = cs.cs_Flags;
    const float words[8] = {cs.cs_Gain,  cs.cs_FaderPos, cs.cs_Pan,      cs.cs_Spare,
                            cs.cs_Send0, cs.cs_Send1,    cs.cs_MeterDbL, cs.cs_MeterDbR};
    for (int i = 0; i < 8; ++i)
        r.csWords[i] = words[i];
    r.volume = track->si_Volume;
    r.trackFlags = track->si_TrackFlags;
    std::snprintf(r.label, sizeof r.label, "%s", track->si_TrackLabel);
    r.spare1 = track->si_Spare1;
    r.spare2 = track->si_Spare2;
    r.send0 = track->si_Send0;
    r.send1 = track->si_Send1;
    r.pan = static_cast<float>(track->si_Pan);
    r.bandGain[0] = cs.cs_EqBand1.gainDb;
    r.bandGain[1] = cs.cs_EqBand2.gainDb;
    r.bandGain[2] = cs.cs_EqBand3.gainDb;
    return r;
}

// sourceTrack is the index of the object's sample within its source project, looked up by the
// caller. An entry without a project gets file number -1, which ReadObjectChunks matches to no
// source.
ObjectRecord ObjectRecordOf(const PlayListEntry* e, int32_t sourceTrack) {
    ObjectRecord r;
    r.fileNumber = e->ple_Projekt ? e->ple_Projekt->pi_FileNumber : -1;
    r.sourceTrack = sourceTrack;
    r.sourceStart = e->ple_SourceStart;
    r.sourceEnd = e->ple_SourceEnd;
    r.start = e->ple_Start;
    r.end = e->ple_End;
    // Bit 7 tells that the sample plays from disk. CreateEntryFromRecord does not read it back:
    // the loaded source decides.
    r.onDisk = (e->ple_Sample && (e->ple_Sample->si_Flags & MEM_DISK)) ? 0x80 : 0;
    r.snapOffset = e->ple_SnapOffset;
    r.flags = e->ple_Flags & ~kUnsavedFlag;
    // Saved looped, so that its span beyond the object's length is no
    // question when the arrangement is read again.
    if (IsSynthKind(e->ple_Sample))
        r.flags |= PLE_LOOPED;
    r.colour = e->ple_Colour;
    r.colour2 = e->ple_Colour2;
    r.groupId = e->ple_GroupId;
    r.savedGroupId = e->ple_SavedGroupId;
    r.fadeIn = e->ple_FadeIn;
    r.fadeOut = e->ple_FadeOut;
    r.volume = e->ple_Volume;
    r.spare1 = static_cast<int32_t>(e->ple_Spare1);
    r.loopStart = e->ple_LoopStart;
    r.loopEnd = e->ple_LoopEnd;
    r.crossfadeParam = e->ple_CrossfadeParam;
    r.fadeShape1 = static_cast<int8_t>(e->ple_FadeShape1);
    r.fadeShape2 = static_cast<int8_t>(e->ple_FadeShape2);
    platform::CopyCut(r.name, e->ple_Name);
    r.word160 = 0;
    r.eventChannel = e->ple_EventChannel;
    r.spare2 = static_cast<int32_t>(e->ple_Spare2);
    r.spare3 = static_cast<int32_t>(e->ple_Spare3);
    r.id = static_cast<int32_t>(e->ple_Id);
    return r;
}

// Clears a loop whose end is not after its start; the mixer would never
// leave it.
void CheckLoop(PlayListEntry* e) {
    if ((e->ple_Flags & PLE_LOOPED) && e->ple_LoopEnd <= e->ple_LoopStart)
        e->ple_Flags &= ~PLE_LOOPED;
}

// Brings an object's positions to half the sample rate. Each is halved by itself and rounded
// toward zero, so a length may change by one: 3..6 becomes 1..3. A short loop can become empty
// this way, so CheckLoop has to follow.
void HalveObject(PlayListEntry* e) {
    e->ple_SourceStart /= 2;
    e->ple_SourceEnd /= 2;
    e->ple_Start /= 2;
    e->ple_End /= 2;
    e->ple_SnapOffset /= 2;
    e->ple_LoopStart /= 2;
    e->ple_LoopEnd /= 2;
}

// The object's first track opens the instance, its stereo partner shares
// it; without the host the object stays silent.
void OpenReadSynthInstance(ProjektInfo* arrangement, PlayListEntry* e) {
    // Runs after the entry has been put into its track and before the state chunk is read, because
    // loadState is called only for an entry whose ple_Synth is set.
    if (!IsSynthKind(e->ple_Sample))
        return;
    const SynthInstanceHooks& hooks = CurrentSynthInstanceHooks();
    if (e->ple_Sample == TrackAt(e->ple_Projekt, 0)) {
        if (hooks.open != nullptr)
            hooks.open(e, e->ple_Projekt);
    } else if (hooks.share != nullptr) {
        hooks.share(e, FindSynthStereoPartner(arrangement, e));
    }
}

} // namespace

// Keeps a copy, so the caller's buffer may go away afterwards. A second chunk with the same id
// replaces the first instead of being added. Zero bytes are kept too, as an empty chunk.
void KeepProjectChunk(const ProjektInfo* projekt, FourCC id, const uint8_t* data, uint32_t size) {
    std::vector<KeptChunk>& kept = KeptChunks()[projekt];
    // Copied before anything in the list changes, so data may even point into the bytes about to
    // be replaced.
    std::vector<uint8_t> bytes(data, data + size);
    for (KeptChunk& k : kept)
        if (k.id == id) {
            k.bytes = std::move(bytes);
            return;
        }
    kept.push_back({id, std::move(bytes)});
}

// Null means that no such chunk was kept, while an empty one gives a pointer to an empty vector.
// The pointer leads into the shared map: don't hold it across a KeepProjectChunk or
// DropProjectChunks for the same project, which can move or free the bytes.
const std::vector<uint8_t>* FindProjectChunk(const ProjektInfo* projekt, FourCC id) {
    auto it = KeptChunks().find(projekt);
    if (it == KeptChunks().end())
        return nullptr;
    for (const KeptChunk& k : it->second)
        if (k.id == id)
            return &k.bytes;
    return nullptr;
}

// Needed when a project goes away: the key is an address, and a later project created at the same
// address would otherwise find the old one's chunks. Does nothing for a project without kept
// chunks.
void DropProjectChunks(const ProjektInfo* projekt) {
    KeptChunks().erase(projekt);
}

namespace {
// Borrowed, not owned: the codec must outlive its use here. Null until SetPlugInChainCodec is
// called, so callers of ChainCodec have to check.
const PlugInChainCodec* gChainCodec = nullptr;
} // namespace

void SetPlugInChainCodec(const PlugInChainCodec* codec) {
    gChainCodec = codec;
}

const PlugInChainCodec* ChainCodec() {
    return gChainCodec;
}

// Keeps the track ordered by start, which it also relies on, as the walk stops at the first later
// entry. An entry goes behind those with the same start: 10 inserted into 0, 10, 20 lands after
// the existing 10. The count is kept by hand and must change together with the list.
void InsertEntrySorted(PlayListEntry* entry, SampleInfo* track) {
    PlayListEntry* previous = nullptr;
    for (PlayListEntry* e : Entries(track)) {
        if (e->ple_Start > entry->ple_Start)
            break;
        previous = e;
    }
    InsertNode(&track->si_Entries, &entry->ple_Node,
               previous != nullptr ? &previous->ple_Node : nullptr);
    ++track->si_EntryCount;
}

void ReportTrackLimit() {
    MessageBoxId(3100, kBoxOk | kBoxIconExclamation);
}

// Besides saving, this preloads the record in ReadObjectChunks, so that fields the file does not
// supply start from the entry's own values.
void FillObjectEffectRecord(const PlayListEntry* e, ObjectEffectRecord* r) {
    r->effects = e->ple_VideoEffects;
    r->special = static_cast<int32_t>(e->ple_VideoSpecial);
    r->filters = e->ple_VideoFilters;
    // Positions 0 and 2 are scaled by the window's width, 1 and 3 by its height;
    // ApplyObjectEffectRecord has to pair them the same way.
    for (int i = 0; i < 4; ++i)
        r->rect[i] =
            ToThousandths(e->ple_VideoRect[i], i % 2 == 0 ? VideoWindowWidth : VideoWindowHeight);
    for (int i = 0; i < 9; ++i)
        r->params[i] = static_cast<int32_t>(e->ple_VideoParams[i]);
    for (int i = 0; i < 6; ++i)
        r->params2[i] = static_cast<int32_t>(e->ple_VideoParams2[i]);
    r->stretch = e->ple_Stretch;
}

void ApplyObjectEffectRecord(PlayListEntry* e, const ObjectEffectRecord& r) {
    e->ple_VideoEffects = r.effects;
    e->ple_VideoSpecial = static_cast<uint32_t>(r.special);
    e->ple_VideoFilters = r.filters;
    for (int i = 0; i < 4; ++i)
        e->ple_VideoRect[i] =
            FromThousandths(r.rect[i], i % 2 == 0 ? VideoWindowWidth : VideoWindowHeight);
    for (int i = 0; i < 9; ++i)
        e->ple_VideoParams[i] = static_cast<uint32_t>(r.params[i]);
    for (int i = 0; i < 6; ++i)
        e->ple_VideoParams2[i] = static_cast<uint32_t>(r.params2[i]);
    e->ple_Stretch = r.stretch;
}

// Builds an entry from a record, repairs values that don't fit the source, and inserts it into the
// track. Returns null, with the track unchanged, when the source has no usable track or no entry
// can be created.
PlayListEntry* CreateEntryFromRecord(SampleInfo* track, const ObjectRecord& r,
                                     ProjektInfo* source) {
    // An index outside the source's tracks falls back to the first track, so the object still gets
    // a sample.
    int32_t index = r.sourceTrack;
    if (index <= 0 || index >= source->pi_TrackCount)
        index = 0;
    SampleInfo* sample = TrackAt(source, index);
    if (sample == nullptr)
        return nullptr;
    PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
    if (e == nullptr)
        return nullptr;
    e->ple_Sample = sample;
    e->ple_Projekt = source;
    e->ple_SourceStart = r.sourceStart;
    e->ple_SourceEnd = r.sourceEnd;
    e->ple_Start = r.start;
    e->ple_End = r.end;
    e->ple_SnapOffset = r.snapOffset;
    e->ple_Flags = r.flags & ~kUnsavedFlag;
    e->ple_Colour = r.colour;
    e->ple_Colour2 = r.colour2;
    e->ple_GroupId = r.groupId;
    e->ple_SavedGroupId = static_cast<int32_t>(r.savedGroupId);
    // Taken in 64 bits, as the ends come from a file and their difference may not fit in 32. A
    // fade that is negative or longer than the object is dropped, not shortened: over a span of
    // 1000 a fade of 1200 becomes 0. A negative span clears both fades.
    const int64_t span = static_cast<int64_t>(r.end) - r.start;
    e->ple_FadeIn = (r.fadeIn < 0 || r.fadeIn > span) ? 0 : r.fadeIn;
    e->ple_FadeOut = (r.fadeOut < 0 || r.fadeOut > span) ? 0 : r.fadeOut;
    e->ple_Volume = std::clamp(r.volume, 0, 65535);
    e->ple_Spare1 = static_cast<uint32_t>(r.spare1);
    e->ple_LoopStart = r.loopStart;
    e->ple_LoopEnd = r.loopEnd;
    // For samples in memory or on disk the loop may not run past the source's length. CheckLoop
    // comes after this because the cut can empty the loop: 500..900 in a source of 400 becomes
    // 500..400, and the looped flag is cleared.
    if ((sample->si_Flags & (MEM_RAM | MEM_DISK)) && e->ple_LoopEnd > source->pi_Size)
        e->ple_LoopEnd = source->pi_Size;
    CheckLoop(e);
    e->ple_CrossfadeParam = r.crossfadeParam;
    e->ple_FadeShape1 = static_cast<uint8_t>(r.fadeShape1);
    e->ple_FadeShape2 = static_cast<uint8_t>(r.fadeShape2);
    std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", r.name);
    e->ple_EventChannel = r.eventChannel;
    e->ple_Spare2 = static_cast<uint32_t>(r.spare2);
    e->ple_Spare3 = static_cast<uint32_t>(r.spare3);
    // -1 stands for a record without an id, and the entry then gets a new one.
    e->ple_Id = r.id == -1 ? NewNetObjectId() : static_cast<uint32_t>(r.id);
    // Nothing after this can fail, so the sample is not left locked without an entry that refers
    // to it.
    LockSample(sample);
    InsertEntrySorted(e, track);
    return e;
}

// Writes one object as a list of its own and returns 1, or 0 at the first failure. An object whose
// sample is not found in its project is reported and also gives 0, which ends the whole track
// list, since the callers pass the failure on.
int WriteObjectChunks(PlayListEntry* e, ChunkWriter& out) {
    ProjektInfo* source = e->ple_Projekt;
    const int32_t index = source ? FindSampleInfoNum(source, e->ple_Sample) : -1;
    if (index < 0) {
        MessageBoxId(1968, kBoxOk);
        return 0;
    }
    uint8_t bytes[kObjectBytes];
    EncodeObject(ObjectRecordOf(e, index), bytes);
    // The object record must come first in the list: the reader creates the entry from it and
    // skips the chunks below while there is none.
    if (!out.BeginList(kListObjs) || !out.Chunk(kChunkObjc, bytes, kObjectBytes))
        return 0;
    if (IsVideoKind(e->ple_Sample) || IsPictureKind(e->ple_Sample)) {
        ObjectEffectRecord r;
        FillObjectEffectRecord(e, &r);
        uint8_t b[kObjectEffectBytes];
        EncodeObjectEffect(r, b);
        if (!out.Chunk(kChunkOeff, b, kObjectEffectBytes))
            return 0;
    }
    // Only the object on the source's first track writes the state. Its stereo partner shares the
    // instance, so a second copy would be redundant.
    const auto save = CurrentSynthInstanceHooks().saveState;
    if (IsSynthKind(e->ple_Sample) && index == 0 && e->ple_Synth != nullptr && save != nullptr) {
        // The plug-in writes its state into the open chunk.
        if (!out.Begin(kChunkSynt) || !save(e, out.file()) || !out.End())
            return 0;
    }
    uint8_t tempo[kObjectTempoBytes];
    EncodeObjectTempo({e->ple_Tempo, e->ple_Transpose}, tempo);
    return out.Chunk(kChunkOtrn, tempo, kObjectTempoBytes) && out.End() ? 1 : 0;
}

// Writes the track's settings, its envelope and then its objects into one list. On failure it
// returns 0 at once and leaves the list open, so the file can't be used.
int WriteTrackChunks(ProjektInfo* projekt, SampleInfo* track, ChunkWriter& out) {
    uint8_t info[kTrackInfoBytes];
    EncodeTrackInfo(TrackInfoOf(track), info);
    if (!out.BeginList(kListTrck) || !out.Begin(kChunkTrci, kTrackInfoProvisionalBytes) ||
        !out.Write(info, kTrackInfoBytes) || !out.End())
        return 0;
    uint8_t curve[kCurveHeaderBytes];
    EncodeCurveHeader({0, track->si_EnvelopeTarget}, curve);
    if (!out.Chunk(kChunkCntr, curve, kCurveHeaderBytes))
        return 0;
    // Written in list order, which is all that fixes the order on loading: ReadTrackChunks appends
    // each point at the tail without sorting.
    for (PlayListEntry* p : EnvelopePoints(track)) {
        uint8_t node[kCurveNodeBytes];
        EncodeCurveNode({p->ple_Start, p->ple_TopValue, p->ple_Flags, 0}, node);
        if (!out.Chunk(kChunkRubb, node, kCurveNodeBytes))
            return 0;
    }
    for (PlayListEntry* e : Entries(track))
        if (!WriteObjectChunks(e, out))
            return 0;
    return out.End() ? 1 : 0;
}

int WriteTrackList(ProjektInfo* projekt, ChunkWriter& out) {
    if (!out.BeginList(kListTrks))
        return 0;
    for (SampleInfo* track : Tracks(projekt))
        if (!WriteTrackChunks(projekt, track, out))
            return 0;
    return out.End() ? 1 : 0;
}

int WriteRangeList(ProjektInfo* projekt, ChunkWriter& out) {
    if (!out.BeginList(kListRngs))
        return 0;
    // A range keeps its ends in ple_SourceStart and ple_SourceEnd, not in ple_Start and ple_End as
    // a placed object does.
    for (PlayListEntry* e : Ranges(projekt)) {
        RangeRecord r;
        r.start = e->ple_SourceStart;
        r.end = e->ple_SourceEnd;
        r.bottomValue = e->ple_BottomValue;
        r.topValue = e->ple_TopValue;
        r.colour = e->ple_Colour;
        platform::CopyCut(r.name, e->ple_Name);
        r.spare1 = static_cast<int32_t>(e->ple_Spare1);
        r.eventChannel = e->ple_EventChannel;
        r.spare2 = static_cast<int32_t>(e->ple_Spare2);
        r.spare3 = static_cast<int32_t>(e->ple_Spare3);
        r.rangeWord = static_cast<int32_t>(e->ple_RangeWord);
        r.loopStart = e->ple_LoopStart;
        uint8_t b[kRangeBytes];
        EncodeRange(r, b);
        if (!out.Chunk(kChunkRnge, b, kRangeBytes))
            return 0;
    }
    return out.End() ? 1 : 0;
}

int WriteCursorList(ProjektInfo* projekt, ChunkWriter& out) {
    if (!out.BeginList(kListCrss))
        return 0;
    for (PlayListEntry* e : Cursors(projekt)) {
        CursorRecord r;
        r.position = e->ple_SourceStart;
        r.flags = e->ple_Flags;
        platform::CopyCut(r.name, e->ple_Name);
        // At most 21 characters of the text are stored, fewer if the record's field is smaller;
        // the rest is cut.
        std::snprintf(r.text, sizeof r.text, "%.21s", e->ple_CursorText);
        uint8_t b[kCursorBytes];
        EncodeCursor(r, b);
        if (!out.Chunk(kChunkCrsr, b, kCursorBytes))
            return 0;
    }
    return out.End() ? 1 : 0;
}

// Reads one object list and returns the entry it created last, or null if there was none. A
// position of 0 or more moves the object there; a negative one keeps its stored place. *cancelled
// is set only when the user stops the loading, so null alone does not mean that.
PlayListEntry* ReadObjectChunks(ChunkReader& in, const platform::MmioChunk& list, SampleInfo* track,
                                ProjektInfo* arrangement, int32_t position, int halfRate,
                                bool* cancelled) {
    PlayListEntry* last = nullptr;
    bool haveObject = false;
    const int32_t lostBefore = in.lostObjects();
    platform::MmioChunk ck;
    while (in.Next(list, &ck)) {
        if (ck.id == kChunkObjc) {
            haveObject = true;
            ObjectRecord r;
            uint8_t b[kObjectBytes];
            // The buffer is filled with the record's defaults first, so any bytes Record does not
            // overwrite decode to those defaults. The other readers here preload their buffers for
            // the same reason.
            EncodeObject(r, b);
            if (!in.Record(ck, b, kObjectBytes))
                return last;
            DecodeObject(b, &r);
            // Without the file list no object finds its source: each is lost.
            if (in.filesLost())
                in.LoseObjects(1);
            // A source is found by file number alone. Negative numbers are passed over, so an
            // object saved without a project never matches one.
            for (ProjektInfo* source : PhysicalProjects()) {
                if (source->pi_FileNumber != r.fileNumber || r.fileNumber < 0)
                    continue;
                ObjectRecord placed = r;
                // Moves both ends by the same amount, so the length stays: 1000..4000 placed at
                // 500 becomes 500..3500. The part of the source that plays is not touched.
                if (position >= 0) {
                    const int64_t shift = static_cast<int64_t>(position) - r.start;
                    placed.start = position;
                    placed.end = static_cast<int32_t>(r.end + shift);
                }
                // A synthesizer object plays for as long as it is placed.
                const bool synth = IsSynthKind(TrackAt(source, 0));
                // True when the played part is negative, reversed or reaches past the source, for
                // example an end of 50000 in a source of 44100. An end equal to the size is
                // allowed. Looped objects may exceed the source and are not questioned.
                const bool outside = r.sourceStart < 0 || r.sourceEnd < r.sourceStart ||
                                     r.sourceStart > source->pi_Size ||
                                     r.sourceEnd > source->pi_Size;
                if (!(r.flags & PLE_LOOPED) && !synth && outside) {
                    // OK leaves this one object out and reading goes on. Cancel stops everything:
                    // ReadTrackChunks sees the flag and returns 0, while objects already read stay
                    // in the track.
                    if (AskOkCancelId(1823, 1827, 1948))
                        continue;
                    CurrentServices().RedrawArrangement(arrangement);
                    *cancelled = true;
                    return nullptr;
                }
                if (PlayListEntry* e = CreateEntryFromRecord(track, placed, source)) {
                    OpenReadSynthInstance(arrangement, e);
                    last = e;
                }
            }
        } else if (last != nullptr && ck.id == kChunkOeff) {
            ObjectEffectRecord r;
            FillObjectEffectRecord(last, &r);
            uint8_t b[kObjectEffectBytes];
            EncodeObjectEffect(r, b);
            if (!in.Record(ck, b, kObjectEffectBytes))
                return last;
            DecodeObjectEffect(b, &r);
            ApplyObjectEffectRecord(last, r);
        } else if (last != nullptr && ck.id == kChunkOtrn) {
            ObjectTempoRecord r{last->ple_Tempo, last->ple_Transpose};
            uint8_t b[kObjectTempoBytes];
            EncodeObjectTempo(r, b);
            if (!in.Record(ck, b, kObjectTempoBytes))
                return last;
            DecodeObjectTempo(b, &r);
            // Both values must be in the entry before retime is called, because it is given
            // nothing but the entry.
            last->ple_Tempo = r.tempo;
            last->ple_Transpose = r.transpose;
            // A MIDI object was loaded at the arrangement's tempo; the
            // entry's spans are for the tempo it was stored with.
            if (const auto retime = CurrentMidiObjectHooks().retimeLoaded)
                retime(last);
        } else if (last != nullptr && ck.id == kChunkSynt) {
            // The size is checked before the plug-in is handed the file, so a damaged size never
            // reaches it. Marking the reader damaged is what makes ReadTrackChunks fail, since the
            // return value here does not tell.
            if (ck.size > kMaxSynthStateBytes) {
                in.MarkDamaged();
                return last;
            }
            const auto load = CurrentSynthInstanceHooks().loadState;
            if (last->ple_Synth != nullptr && load != nullptr)
                load(last, in.file(), static_cast<int32_t>(ck.size));
        } else if (ck.id != kChunkOeff && ck.id != kChunkOtrn && ck.id != kChunkSynt) {
            in.PassOver(ck);
        }
        if (!in.Leave(&ck))
            break;
    }
    // Every object list is written with its object: one with room for it
    // but without it is damaged. (A list cut short passes its object to the
    // track list, where it is counted.)
    if (!haveObject && in.lostObjects() == lostBefore && list.size >= 4 + 8 + kObjectBytes)
        in.LoseObjects(1);
    // Done after the list's other chunks, so that those work on the stored positions. Halving can
    // turn a loop of 10..11 into 5..5, hence the second loop check.
    if (halfRate && last != nullptr) {
        HalveObject(last);
        CheckLoop(last);
    }
    return last;
}

// Fills one track from its list. Returns 0 when a chunk can't be read, an entry can't be created,
// the user cancels or the reader has found damage; whatever was read up to then stays in the
// track.
int ReadTrackChunks(ChunkReader& in, const platform::MmioChunk& list, SampleInfo* track,
                    ProjektInfo* projekt, int halfRate) {
    platform::MmioChunk ck;
    while (in.Next(list, &ck)) {
        // Shared by all the branches except the track info, so kTrackCompBytes must not be smaller
        // than a curve header, a curve node or an equalizer band.
        uint8_t b[kTrackCompBytes];
        if (ck.id == kChunkTrci) {
            TrackInfoRecord r;
            // Preset with the present pan, so a record that carries none leaves the track's pan
            // where it is.
            r.pan = static_cast<float>(track->si_Pan);
            uint8_t info[kTrackInfoBytes];
            EncodeTrackInfo(r, info);
            if (!in.Record(ck, info, kTrackInfoBytes))
                return 0;
            DecodeTrackInfo(info, &r);
            ApplyTrackInfo(track, r);
        } else if (ck.id == kChunkCntr) {
            CurveHeader h{0, track->si_EnvelopeTarget};
            EncodeCurveHeader(h, b);
            if (!in.Record(ck, b, kCurveHeaderBytes))
                return 0;
            DecodeCurveHeader(b, &h);
            track->si_EnvelopeTarget = h.target;
        } else if (ck.id == kChunkRubb) {
            CurveNode node;
            EncodeCurveNode(node, b);
            if (!in.Record(ck, b, kCurveNodeBytes))
                return 0;
            DecodeCurveNode(b, &node);
            PlayListEntry* p = CreatePlayListEntry(kSource, __LINE__);
            if (p == nullptr)
                return 0;
            // Only the position depends on the sample rate; the point's value is taken as stored.
            p->ple_Start = halfRate ? node.position / 2 : node.position;
            p->ple_TopValue = node.value;
            p->ple_Flags = node.flags;
            AddTail(&track->si_PlayEntries, &p->ple_Node);
            ++track->si_PlayEntryCount;
        } else if (ck.id == kChunkTcmp || ck.id == kChunkTeco) {
            std::memset(b, 0, sizeof b);
            if (!in.Record(ck, b, kTrackCompBytes))
                return 0;
            // The number of bytes the chunk really holds, up to the buffer's size, lets the
            // decoders tell a short chunk from a full one; the rest of the buffer is zero.
            const size_t n = ck.size < sizeof b ? ck.size : sizeof b;
            if (ck.id == kChunkTcmp)
                ReadTrackComp(b, n, &track->si_Strip);
            else
                ReadTrackEcho(b, n, &track->si_Strip);
        } else if (ck.id == MasterEqChunk(0) || ck.id == MasterEqChunk(1) ||
                   ck.id == MasterEqChunk(2)) {
            EqBand* bands[3] = {&track->si_Strip.cs_EqBand1, &track->si_Strip.cs_EqBand2,
                                &track->si_Strip.cs_EqBand3};
            // The top byte of the id is its fourth character, here '1', '2' or '3', which gives
            // index 0 to 2. The condition above keeps other ids out, so the index stays within the
            // array as long as MasterEqChunk ends its ids that way.
            EqBand* band = bands[(ck.id >> 24) - '1'];
            EncodeEqBand(*band, b);
            if (!in.Record(ck, b, kEqBandBytes))
                return 0;
            DecodeEqBand(b, band);
        } else if (ck.id == platform::kFourCCList && ck.formType == kListObjs) {
            // A separate flag is needed because a null entry is also the normal result for an
            // object whose source was not found. Such an object does not stop the track.
            bool cancelled = false;
            ReadObjectChunks(in, ck, track, projekt, -1, halfRate, &cancelled);
            if (cancelled)
                return 0;
        } else {
            // A track list holds nothing else: this is damage.
            in.PassOver(ck);
        }
        if (!in.Leave(&ck))
            return 0;
    }
    // Waits until all objects are in the track. It also runs when damage was found, but not after
    // one of the early returns.
    UpdateEntryAudibleRanges(projekt, track);
    return in.damaged() ? 0 : 1;
}

int ReadRangeList(ChunkReader& in, const platform::MmioChunk& list, ProjektInfo* projekt) {
    platform::MmioChunk ck;
    while (in.Next(list, &ck)) {
        if (ck.id == kChunkRnge) {
            RangeRecord r;
            uint8_t b[kRangeBytes];
            EncodeRange(r, b);
            if (!in.Record(ck, b, kRangeBytes))
                return 0;
            DecodeRange(b, &r);
            // The constructor-like call takes only the position, values and name; the remaining
            // stored fields are set on the new entry afterwards.
            PlayListEntry* e =
                NewRangeEntry(projekt, {r.start, r.end, r.bottomValue, r.topValue, r.name});
            if (e == nullptr)
                return 0;
            e->ple_Colour = r.colour;
            e->ple_Spare1 = static_cast<uint32_t>(r.spare1);
            e->ple_EventChannel = r.eventChannel;
            e->ple_Spare2 = static_cast<uint32_t>(r.spare2);
            e->ple_Spare3 = static_cast<uint32_t>(r.spare3);
            e->ple_RangeWord = static_cast<uint32_t>(r.rangeWord);
            e->ple_LoopStart = r.loopStart;
        }
        if (!in.Leave(&ck))
            return 0;
    }
    return in.damaged() ? 0 : 1;
}

int ReadCursorList(ChunkReader& in, const platform::MmioChunk& list, ProjektInfo* projekt) {
    platform::MmioChunk ck;
    // Chunks of another kind are stepped over here without being passed to PassOver, as in
    // ReadRangeList.
    while (in.Next(list, &ck)) {
        if (ck.id == kChunkCrsr) {
            CursorRecord r;
            uint8_t b[kCursorBytes];
            EncodeCursor(r, b);
            if (!in.Record(ck, b, kCursorBytes))
                return 0;
            DecodeCursor(b, &r);
            PlayListEntry* e = NewCursorEntry(projekt, {r.position, r.name});
            if (e == nullptr)
                return 0;
            e->ple_Flags = r.flags;
            std::snprintf(e->ple_CursorText, sizeof e->ple_CursorText, "%s", r.text);
            // Cursors named S and E, in either case, also set the start and end of the project's
            // marked range. Each end is set on its own, so a missing one keeps its value, and with
            // duplicates the last one read counts.
            if (strcasecmp(r.name, "S") == 0)
                projekt->pi_MarkedRange.mr_Start = r.position;
            else if (strcasecmp(r.name, "E") == 0)
                projekt->pi_MarkedRange.mr_End = r.position;
        }
        if (!in.Leave(&ck))
            return 0;
    }
    return in.damaged() ? 0 : 1;
}
