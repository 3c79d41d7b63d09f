/*
 * Turns MIDI files into time-ordered records, attaches them to projects without samples and sends
 * them to the player in step with the mixer. Loading and previewing share MergeMidiFile; playback
 * and drawing find their first record by binary search, which relies on that order. For a play,
 * PrepareMidiPlayback sets the start position, StartMidiClock starts the player, and
 * RenderMidiEntry then passes pieces of an entry to ScheduleMidiEvents buffer by buffer. Notes
 * switched on are counted by track, channel and key in SoundingNotes, so that entry ends, range
 * wraps and orphaned tracks can release them.
 */
#include "arranger/audio/midi/midi_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "libs/smf/midi_file.h"
#include "platform/midi/midi_out.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"
#include "resources/arranger/resource.h"

namespace {

constexpr int32_t kMaxMergedTracks = 256;
constexpr int32_t kDefaultTempo = 120;
constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kPreviewRate = 44100;
constexpr int32_t kProgressStep = 1000;

// Held notes per track, so that a buffer asks one number, not 2048 counters.
int32_t gHeld[kMidiTracks];
// The renderer's batch, made before play: scheduling allocates nothing.
MidiEventRecord gBatch[kMidiBatch];
// Records waiting in gBatch. It is 0 again whenever ScheduleMidiEvents or SendNoteOffs returns, as
// both flush what they queued.
int32_t gBatchCount = 0;

// Path of the running preview, set by PreviewMidiFile and cleared by StopMidiPlayback.
// PreviewEndTime has a meaning only while this name is set.
char PreviewFileName[kPathChars];
std::atomic<int64_t> PreviewEndTime{0};

std::atomic<platform::MidiPlayer*> gInstalledPlayer{nullptr};
std::atomic<platform::Clock*> gInstalledClock{nullptr};
// The program's player once something has played MIDI.
std::atomic<platform::MidiPlayer*> gProgramPlayer{nullptr};

// The player when one exists; a play without MIDI objects makes none, so no
// port opens.
platform::MidiPlayer* ExistingPlayer() {
    platform::MidiPlayer* p = gInstalledPlayer.load();
    return p != nullptr ? p : gProgramPlayer.load();
}

// The player keeps a reference to the ports, so ports must stay declared first: members are built
// in this order and destroyed in reverse.
struct ProgramPlayer {
    std::unique_ptr<platform::MidiOutSystem> ports = platform::CreateRtMidiOutSystem();
    platform::MidiPlayer player{*ports, platform::SystemClock(),
                                std::make_unique<platform::PeriodicTimer>()};
};

} // namespace

// Asks a temporary MIDI system, which is gone when the list is returned; the program's player is
// neither needed nor made.
std::vector<std::string> MidiOutputPortNames() {
    return platform::CreateRtMidiOutSystem()->ports();
}

namespace {

platform::Clock& CurrentMidiClock() {
    platform::Clock* c = gInstalledClock.load();
    return c != nullptr ? *c : platform::SystemClock();
}

// Rounds towards zero: at 44100 Hz, 100 frames give 2 ms, and MsToSamples turns 2 ms back into
// frame 88. A round trip can thus land before its starting point, which ScheduleMidiEvents allows
// for.
int32_t SamplesToMs(const ProjektInfo* p, int64_t frames) {
    const int32_t rate = p != nullptr && p->pi_Rate > 0 ? p->pi_Rate : kDefaultRate;
    return static_cast<int32_t>(frames * 1000 / rate);
}

int32_t MsToSamples(const ProjektInfo* p, int64_t ms) {
    const int32_t rate = p != nullptr && p->pi_Rate > 0 ? p->pi_Rate : kDefaultRate;
    return static_cast<int32_t>(std::trunc(static_cast<double>(rate) * ms * 0.001));
}

int64_t EventMs(const MidiEventRecord& e) {
    return int64_t{e.seconds} * 1000 + e.milliseconds;
}

// Clamps to what the record can hold: 0 at the low end, 65535 s and 999 ms at the high end.
// Without it a later time would wrap in the 16-bit seconds and sort before its neighbours.
void SetEventMs(MidiEventRecord* e, int64_t ms) {
    ms = std::clamp<int64_t>(ms, 0, int64_t{65535} * 1000 + 999);
    e->seconds = static_cast<uint16_t>(ms / 1000);
    e->milliseconds = static_cast<uint16_t>(ms % 1000);
}

// The count comes from the byte size. An object without an array gives null and a count of 0, so
// callers need to test only the pointer.
MidiEventRecord* EventsOf(const ProjektInfo* object, int32_t* count) {
    *count = object != nullptr && object->pi_MidiObject != nullptr
                 ? object->pi_MidiEventBytes / static_cast<int32_t>(sizeof(MidiEventRecord))
                 : 0;
    return *count > 0 ? static_cast<MidiEventRecord*>(object->pi_MidiObject) : nullptr;
}

bool IsMidiObject(const ProjektInfo* p) {
    return p != nullptr && (p->pi_Flags & SI_MIDI_SOURCE) != 0;
}

// Without a player the batch is dropped, not kept: the count returns to 0 either way, so old
// events cannot turn up in a later play.
void FlushBatch() {
    if (gBatchCount > 0) {
        if (platform::MidiPlayer* player = ExistingPlayer()) {
            MidiPlay().MidiJobResult.store(player->startMidiJob(gBatchCount, 0, gBatch));
        }
        gBatchCount = 0;
    }
}

bool HasMidiObjects(const ProjektInfo* document) {
    if (document == nullptr) {
        return false;
    }
    for (const TrackObject& o : Objects(document)) {
        if (IsMidiObject(o.entry->ple_Projekt)) {
            return true;
        }
    }
    return false;
}

// Flushing as soon as the array is full keeps gBatchCount below kMidiBatch on entry, so the store
// above the test stays inside gBatch.
void Queue(const MidiEventRecord& e) {
    gBatch[gBatchCount++] = e;
    if (gBatchCount == kMidiBatch) {
        FlushBatch();
    }
}

bool ValidTrack(int32_t index) {
    return index >= 0 && index < kMidiTracks;
}

// gHeld moves only when the counter does, which keeps it equal to the sum of the track's counters.
// A counter stops at 255 instead of wrapping to 0, which would lose the notes it stands for.
void CountOn(int32_t track, int channel, int key) {
    uint8_t& n = MidiPlay().SoundingNotes[track][channel][key];
    if (n < 255) {
        ++n;
        ++gHeld[track];
    }
}

// A note-off without a counted note-on changes nothing, so neither number goes below zero.
void CountOff(int32_t track, int channel, int key) {
    uint8_t& n = MidiPlay().SoundingNotes[track][channel][key];
    if (n > 0) {
        --n;
        --gHeld[track];
    }
}

// The file's events merged over its tracks (the lowest track first on equal
// ticks) into records at q ticks per second. The array is of memory type 16.
struct MergedFile {
    MidiEventRecord* events = nullptr;
    int32_t count = 0;
    int64_t lastTick = 0; // the latest event of all tracks
    int64_t q = 0;
    int32_t division = 0;
};

bool MergeMidiFile(const char* path, int32_t tempo, bool progress, MergedFile* out) {
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    const int32_t found = OpenMidiFile(&h, path, &format, 'r');
    if (found < 0) {
        return false;
    }
    // Tracks beyond the limit are left out of the merge without an error.
    const int32_t tracks = std::min(found, kMaxMergedTracks);
    out->division = GetMidiDivision(h);
    // One rate holds for the whole file: tempo 120 and division 480 give 120 * 480 / 60 = 960
    // ticks per second. A result below 1 is refused, because q is a divisor from here on.
    out->q = int64_t{tempo} * out->division / 60;
    if (out->q <= 0) {
        (void)CloseMidiFile(&h);
        return false;
    }
    // A first pass only counts the events, so that the array can be allocated once at its full
    // size. It reads every track to its end, hence the rewind before the merge.
    int64_t total = 0;
    {
        MidiFileEvent chunk[256];
        for (int32_t t = 0; t < tracks; ++t) {
            int32_t n;
            while ((n = ReadTrackEvents(h, t, chunk, 256)) > 0) {
                total += n;
            }
        }
    }
    RewindMidiFile(h);
    const int64_t bytes = total * static_cast<int64_t>(sizeof(MidiEventRecord));
    // The allocator takes a 32-bit size, so a larger total must be refused before the cast.
    if (bytes > INT32_MAX) {
        (void)CloseMidiFile(&h);
        return false;
    }
    auto* events = total > 0 ? static_cast<MidiEventRecord*>(
                                   MyGlobalAllocMemPtr(static_cast<int32_t>(bytes), MemMidiData))
                             : nullptr;
    if (total > 0 && events == nullptr) {
        (void)CloseMidiFile(&h);
        return false;
    }
    struct Next {
        int64_t tick;
        int32_t track;
        bool operator>(const Next& o) const {
            return tick != o.tick ? tick > o.tick : track > o.track;
        }
    };
    // Holds one unread event per track. The heap orders these by absolute tick, has at most one
    // entry per track and so never outgrows its reserve.
    std::vector<MidiFileEvent> pending(static_cast<size_t>(tracks));
    std::vector<Next> heapStore;
    heapStore.reserve(static_cast<size_t>(tracks));
    std::priority_queue<Next, std::vector<Next>, std::greater<>> heap(std::greater<>{},
                                                                      std::move(heapStore));
    for (int32_t t = 0; t < tracks; ++t) {
        if (ReadTrackEvents(h, t, &pending[static_cast<size_t>(t)], 1) == 1) {
            // The first delta counts from tick 0 and is therefore already an absolute tick.
            heap.push({pending[static_cast<size_t>(t)].delta, t});
        }
    }
    Services& services = CurrentServices();
    if (progress) {
        services.BeginStatusProgress(IDS_IMPORTING, 0, 1);
    }
    const int64_t q = out->q;
    int32_t written = 0;
    // The second condition keeps the writes within the array counted by the first pass.
    while (!heap.empty() && written < total) {
        const Next n = heap.top();
        heap.pop();
        MidiFileEvent& e = pending[static_cast<size_t>(n.track)];
        MidiEventRecord& r = events[written++];
        const int64_t seconds = n.tick / q;
        r = MidiEventRecord{};
        // Each time is worked out from the absolute tick, so rounding does not add up from event
        // to event. With q 960, tick 1000 is 1 s and 40 ticks over; 40 * 1000 / 960 gives 41, so
        // the record is set to 1041 ms.
        SetEventMs(&r, seconds * 1000 + (n.tick - q * seconds) * 1000 / q);
        r.status = e.status;
        r.data1 = e.data[0];
        r.data2 = e.data[1];
        out->lastTick = std::max(out->lastTick, n.tick);
        // Only the track just taken from is read on, into the same pending slot. This must follow
        // the copy into the record, since e is overwritten. A track with nothing left drops out of
        // the heap.
        if (ReadTrackEvents(h, n.track, &e, 1) == 1) {
            heap.push({n.tick + e.delta, n.track});
        }
        if (progress && written % kProgressStep == 0) {
            services.StepStatusProgress(0, static_cast<int32_t>(total), written);
        }
    }
    if (progress) {
        services.ClearStatusProgress();
    }
    (void)CloseMidiFile(&h);
    // The array now belongs to the caller, who gives it to an object or releases it with
    // FreeMerged.
    out->events = events;
    out->count = written;
    return true;
}

void FreeMerged(MergedFile* m) {
    if (m->events != nullptr) {
        MyGlobalFreeMemPtr(m->events, m->count * static_cast<int32_t>(sizeof(MidiEventRecord)),
                           MemMidiData);
        m->events = nullptr;
    }
}

ProjektInfo* LoadHook(const char* path, ProjektInfo* arrangement) {
    return LoadMidiObject(path, arrangement);
}

// The object was loaded at the tempo of the arrangement being read; the
// entry's spans were stored for its own tempo.
void RetimeLoadedEntry(PlayListEntry* e) {
    ProjektInfo* object = e != nullptr ? e->ple_Projekt : nullptr;
    if (!IsMidiObject(object) || e->ple_Tempo <= 0 || object->pi_Tempo <= 0 ||
        object->pi_Tempo == e->ple_Tempo) {
        return;
    }
    int32_t count = 0;
    MidiEventRecord* events = EventsOf(object, &count);
    // The mixing thread reads these records, so the times and the tempo they are valid for change
    // together under the lock. An object loaded at 120 for an entry stored at 100 has its times
    // multiplied by 1.2.
    EngineEditLock lock;
    ScaleMidiEventTimes(events, count, object->pi_Tempo, e->ple_Tempo);
    object->pi_Tempo = e->ple_Tempo;
}

} // namespace

// Neither pointer is owned, so both must outlive their use here. Null for either one brings back
// the program's player or the system clock. Only the player is returned, not the clock it ran on.
platform::MidiPlayer* InstallMidiPlayer(platform::MidiPlayer* player, platform::Clock* clock) {
    gInstalledClock.store(clock);
    return gInstalledPlayer.exchange(player);
}

platform::MidiPlayer& CurrentMidiPlayer() {
    if (platform::MidiPlayer* p = gInstalledPlayer.load()) {
        return *p;
    }
    // Built on the first call that finds no installed player, then published in gProgramPlayer.
    // ExistingPlayer can so report it without ever creating one.
    static ProgramPlayer program;
    gProgramPlayer.store(&program.player);
    return program.player;
}

void InstallMidiObjects() {
    MidiObjectHooks hooks;
    hooks.load = LoadHook;
    hooks.retimeLoaded = RetimeLoadedEntry;
    hooks.duplicate = DuplicateMidiObject;
    InstallMidiObjectHooks(hooks);
}

void SplitFolderAndFileName(const char* path, char* folder, char* name) {
    folder[0] = 0;
    name[0] = 0;
    if (path == nullptr) {
        return;
    }
    GetFileNamePart(path, name, kPathChars);
    GetFolderPart(path, folder, kPathChars);
    // Strips trailing slashes but leaves a lone one: "/music/" becomes "/music", while "/" stays
    // the root.
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n) {
        folder[n - 1] = 0;
    }
}

ProjektInfo* LoadMidiObject(const char* path, ProjektInfo* arrangement) {
    // The tempo is cut to a whole number, and the object later stores this same value as pi_Tempo,
    // so its event times and its tempo agree.
    const int32_t tempo = arrangement != nullptr && arrangement->pi_Tempo >= 1
                              ? static_cast<int32_t>(arrangement->pi_Tempo)
                              : kDefaultTempo;
    const int32_t rate =
        arrangement != nullptr && arrangement->pi_Rate > 0 ? arrangement->pi_Rate : kDefaultRate;
    MergedFile m;
    if (!MergeMidiFile(path, tempo, false, &m)) {
        return nullptr;
    }
    // A bar is taken as four times the division. The division is above 0 here, since MergeMidiFile
    // would otherwise have failed.
    const int64_t bar = int64_t{4} * m.division;
    // An object is at least one bar long, so that an empty file still makes
    // an object to place.
    const int64_t bars = std::max<int64_t>((m.lastTick + bar - 1) / bar, 1);
    // Four beats last 240 / tempo seconds. With division 480 a last tick of 2000 rounds up to 2
    // bars, which at tempo 120 and 44100 Hz make 2 * 240 / 120 * 44100 = 176400 frames.
    const double length = std::trunc(static_cast<double>(bars) * 240 / tempo * rate);
    char folder[kPathChars];
    char name[kPathChars];
    SplitFolderAndFileName(path, folder, name);
    NewProjektParams r{};
    r.np_Length = static_cast<int32_t>(std::min<double>(length, INT32_MAX));
    r.np_Bits = 16;
    r.np_Flags = SI_MIDI_SOURCE;
    r.np_TrackCount = 1;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = rate;
    r.np_MaxPlayChannels = 1;
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr) {
        FreeMerged(&m);
        return nullptr;
    }
    // From here the object owns the array. For a file without events the pointer is null and the
    // byte size 0, which EventsOf reads as no events.
    p->pi_MidiObject = m.events;
    p->pi_MidiEventBytes = m.count * static_cast<int32_t>(sizeof(MidiEventRecord));
    std::snprintf(p->pi_SourcePath, sizeof p->pi_SourcePath, "%s", path);
    StoreI32(p->pi_PrivateBlock, 4, -1);
    StoreI32(p->pi_PrivateBlock, 8, -1);
    StoreI32(p->pi_PrivateBlock, 12, -1);
    p->pi_Tempo = tempo;
    p->pi_Saved = 1;
    p->pi_Changes = 0;
    return p;
}

// Must run before the mixer schedules anything: send times are counted from the MidiPlayStart set
// here. The range can be marked backwards, so the smaller end is the start.
void PrepareMidiPlayback(ProjektInfo* document) {
    const int32_t start = document != nullptr ? std::min(document->pi_MarkedRange.mr_Start,
                                                         document->pi_MarkedRange.mr_End)
                                              : 0;
    MidiPlay().MidiPlayStart.store(start);
    MidiPlay().MidiPlayStartMs.store(SamplesToMs(document, start));
    for (int32_t t = 0; t < kMidiTracks; ++t) {
        // Counts left from an earlier play are forgotten, not sent as note-offs. Tracks with gHeld
        // at 0 have clear counters already and are skipped.
        if (gHeld[t] != 0) {
            std::memset(MidiPlay().SoundingNotes[t], 0, sizeof MidiPlay().SoundingNotes[t]);
            gHeld[t] = 0;
        }
    }
    gBatchCount = 0;
    if (ExistingPlayer() == nullptr && !HasMidiObjects(document)) {
        return;
    }
    const platform::MidiPlayParams params;
    (void)CurrentMidiPlayer().startMidi(MidiPlayDevice, &params);
    StopMidiPlayback();
}

void StartMidiClock() {
    if (platform::MidiPlayer* player = ExistingPlayer()) {
        const platform::MidiPlayParams params;
        (void)player->startMidi(MidiPlayDevice, &params);
    }
}

void StopMidiPlayback() {
    if (platform::MidiPlayer* player = ExistingPlayer()) {
        player->stopMidi();
    }
    PreviewFileName[0] = 0;
}

// Needs the records in ascending time. Of several at the same time it gives the first, so a chord
// is not cut. It returns -1 when all are earlier.
int32_t FindFirstMidiEvent(const MidiEventRecord* events, int32_t count, int32_t seconds,
                           int32_t milliseconds) {
    if (events == nullptr || count <= 0) {
        return -1;
    }
    const int64_t at = int64_t{seconds} * 1000 + milliseconds;
    const MidiEventRecord* first =
        std::lower_bound(events, events + count, at,
                         [](const MidiEventRecord& e, int64_t t) { return EventMs(e) < t; });
    return first == events + count ? -1 : static_cast<int32_t>(first - events);
}

void ScheduleMidiEvents(ProjektInfo* arrangement, SampleInfo* track, const PlayListEntry* entry,
                        const PlayListEntry* piece, int32_t windowStart, int32_t windowEnd,
                        int32_t pieceEnd, int32_t trackIndex, int32_t* peak) {
    int32_t count = 0;
    const MidiEventRecord* events = EventsOf(piece->ple_Projekt, &count);
    if (events == nullptr || !ValidTrack(trackIndex)) {
        return;
    }
    // Three scales meet here: source frames in the object, arrangement frames, which are source
    // frames plus offset, and milliseconds since the play began. With a piece at 88200 whose
    // source starts at 44100, offset is 44100; an event at 1500 ms is source frame 66150 and
    // arrangement frame 110250. If the play began at 44100, sendBase is 0 and the event goes out
    // at 1500 ms.
    const int64_t sourceFrom = piece->ple_SourceStart;
    const int64_t sourceTo = sourceFrom + int64_t{pieceEnd} - piece->ple_Start;
    const int64_t offset = int64_t{piece->ple_Start} - piece->ple_SourceStart;
    // The search starts at the window, not at the piece: a long object is
    // not walked from its start in every buffer.
    const int32_t fromMs =
        SamplesToMs(arrangement, std::max(sourceFrom, int64_t{windowStart} - offset));
    int32_t i = FindFirstMidiEvent(events, count, fromMs / 1000, fromMs % 1000);
    if (i < 0) {
        return;
    }
    const int32_t sendBase = SamplesToMs(arrangement, offset - MidiPlay().MidiPlayStart.load());
    const double sync = SyncFX;
    // Without a track the gain is full, 65535; a si_Volume of 0 gives 32768, about half.
    const int32_t gain = track != nullptr ? track->si_Volume + 32768 : 65535;
    const int32_t fadeIn = entry->ple_FadeInLen;
    const int32_t fadeOut = entry->ple_FadeOutLen;
    int32_t loudest = 0;
    for (; i < count; ++i) {
        const MidiEventRecord& source = events[i];
        const int64_t ms = EventMs(source);
        const int64_t frame = MsToSamples(arrangement, ms);
        // The records are in order, so the first one past the piece or the window ends the walk.
        // Both ends are exclusive: an event exactly on windowEnd is left to the next buffer and is
        // not sent twice.
        if (frame >= sourceTo) {
            break;
        }
        const int64_t g = frame + offset;
        // The search time was rounded down, so the first hit can lie just before the window. For a
        // start at frame 100 the search begins at 2 ms, which is frame 88; that event belongs to
        // the buffer before.
        if (frame < sourceFrom || g < windowStart) {
            continue;
        }
        if (g >= windowEnd) {
            break;
        }
        MidiEventRecord e = source;
        int64_t at = sendBase + ms;
        // A SyncFX of 0 means no scaling. NoteOffsAt applies the same factor, so that note-offs
        // stay on the same time scale as these events.
        if (sync != 0) {
            at = static_cast<int64_t>(std::trunc(static_cast<double>(at) * sync));
        }
        SetEventMs(&e, at);
        const uint8_t kind = e.status & 0xF0;
        if (kind == 0x90 || kind == 0x80) {
            // Note-offs are transposed like note-ons, or they would miss the key that sounds. Key
            // 120 with a transposition of 12 gives 132, and both its events are dropped uncounted.
            const int key = e.data1 + entry->ple_Transpose;
            // A key transposed out of the keyboard is not played at all.
            if (key < 0 || key > 127) {
                continue;
            }
            e.data1 = static_cast<uint8_t>(key);
            const int channel = e.status & 0x0F;
            // Tests the velocity of the source, not the scaled one: a note faded down to 0 is
            // still counted, so its later note-off finds a count to take back.
            if (kind == 0x90 && source.data2 != 0) {
                // Entry volume and track gain each scale by their share of 65535. Velocity 100 at
                // full entry volume and a gain of 32768 gives 50.
                double v = static_cast<double>(entry->ple_Volume) * source.data2 / 65535.0 * gain /
                           65535.0;
                // Fades are linear and measured on the entry, not on the piece, so a looped entry
                // does not fade again at each repeat. Where the two overlap, the fade-in wins.
                if (fadeIn > 0 && g <= entry->ple_Start + int64_t{fadeIn}) {
                    v *= static_cast<double>(g - entry->ple_Start) / fadeIn;
                } else if (fadeOut > 0 && g >= entry->ple_PlayEnd - int64_t{fadeOut}) {
                    v *= static_cast<double>(entry->ple_PlayEnd - g) / fadeOut;
                }
                const auto velocity = static_cast<int32_t>(std::clamp(v, 0.0, 127.0));
                e.data2 = static_cast<uint8_t>(velocity);
                loudest = std::max(loudest, velocity);
                CountOn(trackIndex, channel, key);
            } else {
                // A note-on of velocity 0 ends a note as a note-off does.
                CountOff(trackIndex, channel, key);
            }
        }
        Queue(e);
    }
    // Sends the rest now; otherwise up to 99 events would wait for a later call.
    FlushBatch();
    if (peak != nullptr) {
        *peak = std::max(*peak, loudest << 8);
    }
}

// Sends one note-off for each counted note-on, so a key struck twice gets two. All counters of the
// track end at 0, and gHeld is set to match. The early return spares the walk over 2048 counters.
void SendNoteOffs(int32_t trackIndex, int32_t seconds, int32_t milliseconds) {
    if (!ValidTrack(trackIndex) || gHeld[trackIndex] == 0) {
        return;
    }
    MidiEventRecord e{};
    e.seconds = static_cast<uint16_t>(std::clamp(seconds, 0, 65535));
    e.milliseconds = static_cast<uint16_t>(std::clamp(milliseconds, 0, 999));
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key) {
            uint8_t& n = MidiPlay().SoundingNotes[trackIndex][channel][key];
            for (; n > 0; --n) {
                e.status = static_cast<uint8_t>(0x80 + channel);
                e.data1 = static_cast<uint8_t>(key);
                e.data2 = 0;
                Queue(e);
            }
        }
    }
    gHeld[trackIndex] = 0;
    FlushBatch();
}

// Converts the position as ScheduleMidiEvents does: frames since the play start to milliseconds,
// then SyncFX. A position before the start is sent at 0.
void NoteOffsAt(ProjektInfo* arrangement, int32_t position, int32_t trackIndex) {
    int64_t ms = SamplesToMs(arrangement, int64_t{position} - MidiPlay().MidiPlayStart.load());
    if (SyncFX != 0) {
        ms = static_cast<int64_t>(std::trunc(static_cast<double>(ms) * SyncFX));
    }
    ms = std::max<int64_t>(ms, 0);
    SendNoteOffs(trackIndex, static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000));
}

void AllTracksNoteOffs(ProjektInfo* arrangement, int32_t position) {
    for (int32_t t = 0; t < kMidiTracks; ++t) {
        NoteOffsAt(arrangement, position, t);
    }
}

void NoteOffsAtEntryEnd(ProjektInfo* arrangement, const PlayListEntry*, int32_t entryEnd,
                        int32_t windowStart, int32_t windowEnd, int32_t trackIndex) {
    // The end counts in the buffer that starts at it: windows are half-open.
    if (windowStart <= entryEnd && entryEnd < windowEnd) {
        NoteOffsAt(arrangement, entryEnd, trackIndex);
    }
}

void MidiRangeWrap(ProjektInfo* arrangement, int32_t rangeEnd, int32_t length) {
    // Must come before the start is moved, since the note-offs are timed with the old one. With a
    // play from 44100 and a range of 44100 to 132300, the end lies at 2000 ms. The start then
    // becomes 44100 - 88200 = -44100, and position 44100 is again 2000 ms, so time runs on without
    // a jump.
    AllTracksNoteOffs(arrangement, rangeEnd);
    // Positions start again at the range's start while time goes on.
    MidiPlay().MidiPlayStart.fetch_sub(length);
    MidiPlay().MidiPlayStartMs.store(SamplesToMs(arrangement, MidiPlay().MidiPlayStart.load()));
}

void ReleaseOrphanNotes(ProjektInfo* arrangement, int32_t trackIndex, int32_t position) {
    if (ValidTrack(trackIndex) && gHeld[trackIndex] != 0) {
        NoteOffsAt(arrangement, position, trackIndex);
    }
}

int32_t CountSoundingNotes(int32_t trackIndex) {
    return ValidTrack(trackIndex) ? gHeld[trackIndex] : 0;
}

int32_t RenderMidiEntry(PlayUnit* u, PlayListEntry* e, int32_t frames, SampleInfo* track,
                        int32_t trackIndex) {
    ProjektInfo* p = u->pu_Project;
    const int32_t w0 = u->pu_PlayPosition;
    const int32_t w1 = w0 + frames;
    int32_t end = e->ple_PlayEnd;
    // The next entry cuts this one off where it starts, unless it is crossfaded in; then both play
    // on.
    if (const PlayListEntry* next = Next(e);
        next != nullptr && !(next->ple_Flags & PLE_CROSSFADE)) {
        end = std::min(end, next->ple_Start);
    }
    // An end exactly at w0 passes this test on purpose: no event is left to schedule, but the
    // note-offs for that end are due in this buffer.
    if (e->ple_Start > w1 || end < w0 || !ValidTrack(trackIndex) || ExistingPlayer() == nullptr) {
        return 1;
    }
    int32_t* peak = u->pu_PeakSlot >= 0 && u->pu_PeakSlot < kTrackPeakSlots && track != nullptr
                        ? &track->si_PeaksL[u->pu_PeakSlot]
                        : nullptr;
    const int32_t loop = e->ple_LoopEnd - e->ple_LoopStart;
    // A loop without length is played straight through; below, loop is a divisor.
    if (!(e->ple_Flags & PLE_LOOPED) || loop <= 0) {
        ScheduleMidiEvents(p, track, e, e, w0, w1, end, trackIndex, peak);
    } else {
        const int32_t b = std::max(w0, e->ple_Start);
        int32_t f = std::min(w1, end) - b;
        // h is the source position heard at b. Before the loop, play runs up to its start; inside
        // or past it, h is folded back by whole loops. With source start 0, entry start 0, a loop
        // of 1000 to 3000 and b 4900, h becomes 4900 - 2000 = 2900.
        int32_t h = e->ple_SourceStart + b - e->ple_Start;
        int32_t to;
        if (h < e->ple_LoopStart) {
            to = std::min(e->ple_LoopStart, h + f);
        } else {
            h -= ((h - e->ple_LoopStart) / loop) * loop;
            to = std::min(e->ple_LoopEnd, h + f);
        }
        int32_t at = b;
        PlayListEntry piece = *e;
        // Cuts the buffer at each loop end. In that example 512 frames become source 2900 to 3000
        // at 4900, then 1000 to 1412 at 5000. A stretch of no length, as when the entry ends at
        // w0, skips the walk.
        while (f > 0 && to > h) {
            piece.ple_SourceStart = h;
            piece.ple_SourceEnd = to;
            piece.ple_Start = at;
            piece.ple_End = at + (to - h);
            ScheduleMidiEvents(p, track, e, &piece, w0, w1, piece.ple_End, trackIndex, peak);
            f -= to - h;
            at += to - h;
            h = e->ple_LoopStart;
            to = std::min(e->ple_LoopEnd, e->ple_LoopStart + f);
        }
    }
    // Comes after the scheduling, so that notes started in this same buffer are already counted
    // and get released too.
    NoteOffsAtEntryEnd(p, e, end, w0, w1, trackIndex);
    return 1;
}

void DrawMidiNotes(const ProjektInfo* object, const ViewRect& view, MidiNotePlotter& dc) {
    int32_t count = 0;
    const MidiEventRecord* events = EventsOf(object, &count);
    if (events == nullptr || view.vr_End <= view.vr_Start) {
        return;
    }
    const int32_t fromMs = SamplesToMs(object, view.vr_Start);
    const int32_t toMs = SamplesToMs(object, view.vr_End);
    // A view mode outside the display words falls back to the first one. Its lowest bit chooses
    // the larger block.
    const int32_t word = object->pi_ViewMode >= 0 && object->pi_ViewMode < kObjectDisplayWords
                             ? object->pi_ViewMode
                             : 0;
    const int size = (ObjectDisplayOptions[word] & 1) ? 2 : 1;
    int32_t i = FindFirstMidiEvent(events, count, fromMs / 1000, fromMs % 1000);
    if (i < 0) {
        return;
    }
    const int32_t height = view.vr_Height;
    for (; i < count && EventMs(events[i]) <= toMs; ++i) {
        const MidiEventRecord& e = events[i];
        const int v = e.data2 & 0x7F;
        if ((e.status & 0xF0) != 0x90 || v == 0) {
            continue;
        }
        const int x = SampleToPixelX(&view, MsToSamples(object, EventMs(e)));
        // Keys 36 to 96 spread over the full height, and keys outside stick to the edge. In a
        // height of 120, key 66 gives k 30 and lands 60 pixels below the top.
        const int k = std::clamp(e.data1 - 36, 0, 60);
        const int y = view.vr_Top + height - k * height / 60;
        // Brightness follows velocity, and the lowest channel bit picks the hue. Velocity 100
        // gives 200, hence grey 0x00C8C8C8 when the bit is set and yellow 0x0000C8C8 when it is
        // not.
        const uint32_t c = static_cast<uint32_t>(2 * v);
        const uint32_t colour = (e.status & 1) ? (c | c << 8 | c << 16) : (c | c << 8);
        dc.plot(x, y, size, colour);
    }
}

int32_t PreviewMidiFile(ProjektInfo* document, const char* path) {
    (void)document;
    // The tempo is that of CurrentProjekt, not of the document passed in.
    const int32_t tempo = CurrentProjekt != nullptr && CurrentProjekt->pi_Tempo >= 1
                              ? static_cast<int32_t>(CurrentProjekt->pi_Tempo)
                              : kDefaultTempo;
    StopMidiPlayback();
    MergedFile m;
    if (path == nullptr || !MergeMidiFile(path, tempo, true, &m)) {
        return 0;
    }
    // Rounds the end up to a whole second. With q 960, a last tick of 1000 becomes 1920, so the
    // preview counts as running for 2000 ms and 88200 samples are returned.
    const int64_t endTicks = (m.lastTick + m.q - 1) / m.q * m.q;
    const int32_t playable = m.count;
    int32_t result = 0;
    if (playable > 0) {
        platform::MidiPlayer& player = CurrentMidiPlayer();
        const platform::MidiPlayParams params;
        (void)player.startMidi(MidiPlayDevice, &params);
        MidiPlay().MidiJobResult.store(player.startMidiJob(m.count, 0, m.events));
        std::snprintf(PreviewFileName, sizeof PreviewFileName, "%s", path);
        PreviewEndTime.store(CurrentMidiClock().nowMs() + endTicks * 1000 / m.q);
        result = static_cast<int32_t>(std::min<int64_t>(endTicks * kPreviewRate / m.q, INT32_MAX));
    }
    FreeMerged(&m);
    return result;
}

// Nothing resets the name when a preview runs out; the end time, taken from the same clock, makes
// the answer false from then on.
bool IsMidiFilePlaying(const char* path) {
    return path != nullptr && PreviewFileName[0] != 0 && std::strcmp(PreviewFileName, path) == 0 &&
           CurrentMidiClock().nowMs() < PreviewEndTime.load();
}

void ScaleMidiEventTimes(MidiEventRecord* events, int32_t count, double oldTempo, double newTempo) {
    if (events == nullptr || count <= 0 || oldTempo <= 0 || newTempo <= 0) {
        return;
    }
    // One positive factor for all times, cut to whole milliseconds, keeps the records in order for
    // the binary search. Going from tempo 120 to 60 turns 1041 ms into 2082. Callers hold the
    // engine lock.
    const float r = static_cast<float>(oldTempo / newTempo);
    for (int32_t i = 0; i < count; ++i) {
        SetEventMs(&events[i],
                   static_cast<int64_t>(std::trunc(static_cast<double>(r) * EventMs(events[i]))));
    }
}

void RetimeMidiEntry(PlayListEntry* e, ProjektInfo* project) {
    if (e == nullptr || project == nullptr || project->pi_Tempo <= 0 || e->ple_Tempo <= 0 ||
        !IsMidiObject(e->ple_Projekt)) {
        return;
    }
    // Taken before ple_Tempo is overwritten below. Going from 120 to 100 gives 1.2, so a source
    // position of 44100 moves to 52920.
    const float r = static_cast<float>(e->ple_Tempo / project->pi_Tempo);
    const auto scale = [r](int32_t v) {
        return static_cast<int32_t>(std::trunc(static_cast<double>(r) * v));
    };
    ProjektInfo* object = e->ple_Projekt;
    int32_t count = 0;
    MidiEventRecord* events = EventsOf(object, &count);
    EngineEditLock lock;
    // The events go from the tempo they are timed for, once: a second entry
    // of the same object only has its own span scaled.
    const double eventTempo = object->pi_Tempo > 0 ? object->pi_Tempo : e->ple_Tempo;
    if (eventTempo != project->pi_Tempo)
        ScaleMidiEventTimes(events, count, eventTempo, project->pi_Tempo);
    object->pi_Tempo = project->pi_Tempo;
    e->ple_Tempo = static_cast<float>(project->pi_Tempo);
    e->ple_SourceStart = scale(e->ple_SourceStart);
    e->ple_SourceEnd = scale(e->ple_SourceEnd);
    e->ple_LoopStart = scale(e->ple_LoopStart);
    e->ple_LoopEnd = scale(e->ple_LoopEnd);
    // The entry keeps its place in the arrangement; only its length is scaled.
    e->ple_End = e->ple_Start + scale(e->ple_End - e->ple_Start);
}

// A transposition replaces the earlier one and is cut towards zero, so 2.7 gives 2. The tempo
// command ignores parameter and uses the tempo the document already has. Other commands do
// nothing.
void ApplyMidiEffectCommand(ProjektInfo* document, PlayListEntry* entry, uint32_t command,
                            float parameter) {
    if (entry == nullptr || !IsMidiObject(entry->ple_Projekt)) {
        return;
    }
    if (command == kMidiTransposeCommand) {
        EngineEditLock lock;
        entry->ple_Transpose = static_cast<int32_t>(std::trunc(parameter));
    } else if (command == kMidiTempoCommand) {
        RetimeMidiEntry(entry, document);
    }
}

// The copy gets its own event array, so re-timing one object leaves the other alone. The array is
// allocated before the project, and each failure frees what was made until then.
ProjektInfo* DuplicateMidiObject(ProjektInfo* object) {
    if (!IsMidiObject(object)) {
        return nullptr;
    }
    int32_t count = 0;
    const MidiEventRecord* events = EventsOf(object, &count);
    const int32_t bytes = count * static_cast<int32_t>(sizeof(MidiEventRecord));
    void* copy = nullptr;
    if (count > 0) {
        copy = MyGlobalAllocMemPtr(bytes, MemMidiData);
        if (copy == nullptr) {
            return nullptr;
        }
        std::memcpy(copy, events, static_cast<size_t>(bytes));
    }
    NewProjektParams r{};
    r.np_Length = object->pi_Size;
    r.np_Bits = 16;
    r.np_Flags = SI_MIDI_SOURCE;
    r.np_TrackCount = 1;
    r.np_Name = object->pi_Name;
    r.np_Folder = object->pi_Folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = object->pi_Rate;
    r.np_MaxPlayChannels = 1;
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr) {
        if (copy != nullptr) {
            MyGlobalFreeMemPtr(copy, bytes, MemMidiData);
        }
        return nullptr;
    }
    p->pi_MidiObject = copy;
    p->pi_MidiEventBytes = copy != nullptr ? bytes : 0;
    std::snprintf(p->pi_SourcePath, sizeof p->pi_SourcePath, "%s", object->pi_SourcePath);
    StoreI32(p->pi_PrivateBlock, 4, -1);
    StoreI32(p->pi_PrivateBlock, 8, -1);
    StoreI32(p->pi_PrivateBlock, 12, -1);
    // The copied times are valid for this tempo, so it must go along with them.
    p->pi_Tempo = object->pi_Tempo;
    p->pi_Changes = 0;
    p->pi_Saved = 1;
    return p;
}
