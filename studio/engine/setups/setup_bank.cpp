/*
 * Keeps a deck's bank: its slots, their samples, the event sequence and the pool of held notes. A
 * file entry is opened as a converted stream, read whole or as a preload plus ring, and hooked
 * into its slot under the engine lock; for a song a four-event sequence is then written to start
 * and end it. Sequence changes take the sequence mutex, sample changes the engine lock. The Init
 * and Reset functions overwrite pointers without freeing, so whatever a slot holds must be
 * released before they run.
 */
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"

#include "platform/profile/profile.h"
#include "platform/timer/clock.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>

namespace studio {

std::atomic<CSetupBank*> gSetupBanks[2];
SlotSettings gSlotSettings;

namespace {

constexpr uint32_t kDefaultFileBuffer = 262144;
constexpr uint32_t kDefaultDSBuffer = 44100;

// Cuts a text that is too long and still ends it with a zero; a null text becomes an empty one.
void CopyText(char* to, size_t size, const char* text) {
    std::snprintf(to, size, "%s", text ? text : "");
}

// Steps back from the embedded list node to the note around it, so the node must be the member of
// a HeldNote.
HeldNote* NoteOf(ListNode* node) {
    return reinterpret_cast<HeldNote*>(reinterpret_cast<char*>(node) - offsetof(HeldNote, node));
}

// Stops at the first node without a successor, which is not handed to f, or as soon as f returns
// false. The successor is read after f returns, so f must not unlink or free the note it is given.
template <class F> void ForEachNote(ListHead* list, F f) {
    for (ListNode* n = list->head; n && n->succ; n = n->succ)
        if (!f(NoteOf(n)))
            return;
}

// The format a slot's sample is converted to for its output mode.
WaveFormatEx SlotTargetFormat(uint32_t outputMode) {
    switch (outputMode) {
    case 2:
        return MakePcmWaveFormat(22050, 2);
    case 4:
        return MakePcmWaveFormat(22050, 1);
    default:
        return MakePcmWaveFormat(44100, 2);
    }
}

// format points into the same record. A plain copy of a WaveInfo would therefore still point at
// the record it was copied from.
void SetSlotFormat(WaveInfo* wave, const WaveFormatEx& f) {
    wave->sampleFormat = platform::MakePcmFormat(f.samplesPerSec, f.channels, f.bitsPerSample);
    wave->format = &wave->sampleFormat;
    wave->sampleRate = f.samplesPerSec;
}

} // namespace

// Sets one bit per number, 32 to a word: 72 becomes bit 8 of word 2. Numbers outside 0 to 127 are
// ignored.
CEffectSet::CEffectSet(std::initializer_list<int> numbers) {
    for (int n : numbers)
        if (n >= 0 && n < 128)
            words[n / 32] |= 1u << (n % 32);
}

// The lists are made usable here, but the note pool is not allocated until AllocNotePool runs.
CSetupBank::CSetupBank() : data_(new SetupData) {
    NewList(&data_->freeNotes);
    NewList(&data_->heldNotes);
    for (SetupSlot& s : data_->slots)
        NewList(&s.slotNotes);
}

// The slots go first, since releasing their video streams still needs the data block, and the
// stream table follows. The note pool comes from calloc and so goes back through free, not through
// the studio allocator.
CSetupBank::~CSetupBank() {
    FreeAllSlots();
    ReleaseVideoStreamTable(data_);
    FreeSequence();
    std::free(data_->notePool);
    delete data_;
}

// Drops the sample and stream pointers without freeing them, so FreeSlotData has to come first on
// a slot that holds data. engineTrack is left as it was.
void InitWaveInfo(WaveInfo* w) {
    w->sampleData = nullptr;
    w->sampleBytes = 0;
    w->format = nullptr;
    w->volume = 32768;
    w->sampleRate = 22050;
    w->pan = 400;
    std::fill(std::begin(w->reserved), std::end(w->reserved), 0);
    w->releaseTime = 0;
    w->level = 32768;
    w->playFlags = 5;
    w->stateFlags = 0;
    w->voice = 0;
    w->loopPosition = 0;
    w->streamRequest = nullptr;
}

// Resets the whole part by assignment and carries only slotIndex across, so that index must be
// valid before the call.
void InitSlotPlayer(SlotPlayerPart* p) {
    const uint32_t index = p->slotIndex;
    *p = SlotPlayerPart{};
    p->slotIndex = index;
    const int sets[8] = {23, 16, 2, 20, 19, 21, 3, 1};
    for (int i = 0; i < 8; ++i)
        p->effectSets[i] = CEffectSet{sets[i]};
    p->effectWords[0] = 0x4000000; // the standard mix
}

// Works on top of InitSlotPlayer and replaces its effect sets. The flag is added, not or-ed: a
// second call without a reset in between would carry into the next bit.
void InitVideoPadDefaults(SlotPlayerPart* p) {
    p->effectSets[0] = CEffectSet{64, 72};
    const int sets[7] = {32, 43, 50, 35, 21, 46, 3};
    for (int i = 0; i < 7; ++i)
        p->effectSets[i + 1] = CEffectSet{sets[i]};
    p->visualEffects = CEffectSet{62};
    p->restartFlag = 1;
    p->videoFlags += 0x400;
}

// Needs slotIndex and bankNumber set beforehand, because notes, names, channels and the engine
// track are derived from them. It frees nothing.
void InitSlotDefaults(SetupSlot* s) {
    const uint32_t i = s->slotIndex;
    // Slots 0 to 7 get notes 36 to 43, slots 8 to 15 get 84 to 91, slot 16 gets 47, slot 17 gets
    // 95 and the rest 60.
    s->rootNote = i < 8 ? 36 + i : i < 16 ? 76 + i : i == 16 ? 47 : i == 17 ? 95 : 60;
    s->keyLow = s->keyHigh = s->rootNote;
    s->active = 0;
    s->midiInChannel = 0;
    s->midiOutChannel = i % 16;
    s->transpose = 0;
    s->velocityOffset = 0;
    s->velocityLow = 0;
    s->velocityHigh = 127;
    s->sfxFlags = 0;
    for (int v = 0; v < 128; ++v)
        s->velocityMap[v] = static_cast<uint8_t>(v);
    s->oneWord = 1;
    if (i == 16)
        CopyText(s->comment, sizeof s->comment, "Video 1");
    else if (i == 17)
        CopyText(s->comment, sizeof s->comment, "Video 2");
    else
        std::snprintf(s->comment, sizeof s->comment, "Sample %u", i + 1);
    s->showComment = 0;
    s->noteCounter = 0;
    s->playingMannerValue = 1;
    s->noteNumberX = 2;
    s->noteNumberCounter = i;
    s->noteNumberRestart = 1;
    s->controllerTarget = s->aftertouchController = s->pitchWheelController = 1;
    s->noteController = s->velocityController = 1;
    s->monophonyActive = s->pedalActive = s->noteNumberActive = s->playingMannerActive = 0;
    s->triggerMode = kTriggerTuned;
    s->sampleLoaded = 0;
    CopyText(s->filePath, sizeof s->filePath, LoadResString(IDS_NO_SAMPLE_LOADED));
    s->fileNameOffset = 0;
    s->kind = i == 16 ? kSlotVideo : kSlotMidiZone;
    s->splitWord = 8;
    s->sampleTempo = 120;
    s->legacyTempo = s->legacyValue = 0;
    s->crossfadePosition = 63;
    // Mix formats 1 and 2 are taken over as they are and 3 becomes output mode 4. With another
    // value the slot keeps the mode it had.
    const uint32_t f = gSlotSettings.mixFormat;
    if (f >= 1 && f <= 3)
        s->outputMode = f == 3 ? 4 : f;
    s->startOffsetMs = 0;
    s->startOffsetValid = 0;
    s->deckSong = 0;
    s->recording = 0;
    InitWaveInfo(&s->wave);
    // Each bank has 16 tracks of its own: slot 5 of bank 1 gets track 21. Slots from 16 up share
    // the tracks of the first ones, so slot 18 of bank 0 gets track 2.
    s->wave.engineTrack = (s->bankNumber * 16 + i % 16) % 32;
    // Has to precede InitSlotPlayer, which keeps this index and resets the rest.
    s->player.slotIndex = i;
    InitSlotPlayer(&s->player);
    if (i == 16)
        InitVideoPadDefaults(&s->player);
}

// Turns the slot into an inactive MIDI zone over notes 36 to 96. Unlike InitSlotDefaults it keeps
// the comment, file path, output mode and controller settings. The sample must have been freed
// already.
void ResetSlot(SetupSlot* s) {
    s->triggerMode = kTriggerTuned;
    s->deckSong = 0;
    s->kind = kSlotMidiZone;
    s->keyLow = 36;
    s->keyHigh = 96;
    s->rootNote = 60;
    s->active = 0;
    s->zoneWord = 0;
    InitSlotPlayer(&s->player);
    InitWaveInfo(&s->wave);
}

// Frees a slot's sample. The sample is unhooked under the engine lock, with
// the slot's voices stopped there, so no mix reads it while it is freed.
void FreeSlotData(SetupSlot* s) {
    WaveInfo& w = s->wave;
    uint8_t* data;
    uint32_t bytes;
    uint32_t flags;
    SlotStream* stream;
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        if (CSoundEngine* engine = GetMainEngine())
            for (int v = 0; v < kEngineVoices; ++v) {
                EngineVoice* voice = engine->GetVoice(v);
                if (voice->active && voice->slot == s)
                    voice->state = kVoiceStop;
            }
        // Pointers, size and flags are copied out and the slot's pointers cleared under the lock.
        // The slow part, closing the stream and freeing memory, runs after the lock is released
        // and does not hold up the mix.
        data = w.sampleData;
        bytes = w.sampleBytes;
        flags = w.playFlags;
        stream = w.streamRequest;
        w.sampleData = nullptr;
        w.format = nullptr;
        w.streamRequest = nullptr;
    }
    // The stream is closed before its ring and record go, because the fill request made in
    // LoadSlotSample points at the ring and at the mutex and event inside the record.
    if (stream) {
        if (CMediaIO* io = GetMediaIO())
            io->CloseStream(stream->stream);
        else
            delete stream->stream;
        MyFreeGlobalPtr(stream->ring, static_cast<int32_t>(stream->ringBytes), kMemSample);
        delete stream;
    }
    // A slot freed before holds nothing, whatever its flags still say.
    if (data && (flags & (kPlayStreamed | kPlayGlobalMemory)))
        MyFreeGlobalPtr(data, static_cast<int32_t>(bytes), kMemSample);
    else
        std::free(data);
    s->sampleLoaded = 0;
}

// Gives up the samples and video streams, while the slots' kinds and settings stay. A second call
// finds the sample pointers already null and frees no sample twice.
void CSetupBank::FreeAllSlots() {
    for (SetupSlot& s : data_->slots) {
        if (s.kind == kSlotSample)
            FreeSlotData(&s);
        else if (s.kind == kSlotVideo && s.player.firstStream >= 0)
            ReleaseSlotVideoStreams(&s.player, s.player.firstStream, s.player.streamEnd, data_);
    }
    loadedFlag = 0;
}

// Puts the bank into its starting state under number n, named "Setup1" for n = 0. Samples are not
// freed here and InitSlots overwrites their pointers, so a filled bank needs FreeAllSlots first.
// The bank number must be set before InitSlots, which copies it to the slots, and the tempo before
// CreateSequence, which derives the tick length from it.
void CSetupBank::NewSetup(uint32_t n) {
    SetupData& d = *data_;
    d.setupName[0] = 0;
    d.setupPath[0] = 0;
    d.bankNumber = n;
    std::snprintf(d.setupName, sizeof d.setupName, "Setup%u", n + 1);
    d.startMode = 0;
    d.startDelayMs = 0;
    d.startStamp = 0;
    d.startTick = 0;
    d.tempo = d.baseTempo = 120.0;
    d.headerValue = d.spareValue = 0.0;
    // The slots forget their ranges: the table goes with them.
    ReleaseVideoStreamTable(data_);
    std::fill(std::begin(d.videoAccumulators), std::end(d.videoAccumulators), 0.0f);
    InitSlots();
    std::fill(std::begin(d.slotVelocity), std::end(d.slotVelocity), 0);
    FreeSequence();
    // The allocator has told the user; a bank without events records and
    // plays no sequence.
    (void)CreateSequence();
    for (auto& entry : d.controlBlock)
        entry[0] = 0;
    d.controlBlockPresent = 0;
    d.syncRunning = 0;
}

void CSetupBank::InitSlots() {
    data_->tempoFromSetup = 0;
    for (int i = 0; i < kSlotsPerBank; ++i) {
        SetupSlot& s = data_->slots[i];
        s.slotIndex = static_cast<uint32_t>(i);
        s.player.slotIndex = static_cast<uint32_t>(i);
        s.bankNumber = data_->bankNumber;
        InitSlotDefaults(&s);
    }
}

// Resets the slots after n, so n is the last slot kept and -1 resets the whole bank. Smaller
// values would index before the first slot.
void CSetupBank::ResetSlots(int n) {
    for (int i = n + 1; i < kSlotsPerBank; ++i) {
        SetupSlot& s = data_->slots[i];
        // Any one of the three is enough: a slot may hold memory or a stream even when it is not
        // marked as loaded.
        const bool held = s.sampleLoaded || s.wave.sampleData || s.wave.streamRequest;
        if (held)
            FreeSlotData(&s);
        ResetSlot(&s);
        s.wave.sampleData = nullptr;
        s.wave.format = nullptr;
    }
}

// Allocates the event block once; later calls keep the block and reset its contents and timing. On
// failure events stays null and the result is false.
bool CSetupBank::CreateSequence() {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (!q.events) {
        q.events = static_cast<SequenceEvent*>(MyAllocGlobalPtr(
            static_cast<int32_t>(kSequenceEvents * sizeof(SequenceEvent)), kMemSequence));
        if (!q.events)
            return false;
    }
    q.ticksPerQuarter = 384;
    q.beatsPerBar = 4;
    // Microseconds per tick, cut to a whole number: 60,000,000 / (384 * 120) = 1302.08 gives 1302.
    q.tickDurationUs = static_cast<int32_t>(60000000.0 / (q.ticksPerQuarter * data_->tempo));
    q.pendingVoiceValue = 0;
    q.pendingVoiceFlag = 0;
    ClearSequence(false);
    return true;
}

// The size must be the same expression as in CreateSequence, or the memory counter drifts. current
// points into the block, so it is cleared along with it. A bank without events passes through
// unharmed.
void CSetupBank::FreeSequence() {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (q.events)
        MyFreeGlobalPtr(q.events, static_cast<int32_t>(kSequenceEvents * sizeof(SequenceEvent)),
                        kMemSequence);
    q.events = nullptr;
    q.current = nullptr;
    q.eventCount = 0;
    q.eventIndex = 0;
}

// Opens slot->file converted to the slot's output format and fills the wave part from it. The slot
// must not hold a sample, as its pointers are overwritten. On failure the stream is closed, the
// buffers are freed and the wave part is unchanged, though filePath may already name the new file.
bool CSetupBank::LoadSlotSample(SetupSlot* slot, char* folderOut, const char* label, int mode) {
    CMediaIO* io = GetMediaIO();
    if (!slot || !io)
        return false;
    const WaveFormatEx target = SlotTargetFormat(slot->outputMode);
    StreamRecord record;
    const int32_t result = io->OpenStream(&slot->file, &record, &target);
    if (result != kStreamOk) {
        io->ReportOpenError(result, &slot->file);
        return false;
    }
    CopyText(slot->filePath, sizeof slot->filePath, slot->file.path.c_str());
    const char* slash = std::strrchr(slot->filePath, '/');
    // Index of the file name behind the last slash: "/a/b.wav" gives 3, and folderOut then
    // receives "/a/". Without a slash the offset is 0 and the folder empty. folderOut needs room
    // for a whole filePath.
    slot->fileNameOffset = slash ? static_cast<uint32_t>(slash - slot->filePath) + 1 : 0;
    if (folderOut) {
        std::memcpy(folderOut, slot->filePath, slot->fileNameOffset);
        folderOut[slot->fileNameOffset] = 0;
    }
    const uint32_t length = io->GetStreamLength(record.stream);
    const uint32_t block = std::max<uint32_t>(1, record.readSize);
    WaveInfo& w = slot->wave;
    if (w.playFlags & kPlayStreamed) {
        // The voice refills a ring through the drive's fill thread; the first
        // DirectSound buffer of data is read now.
        auto* s = new (std::nothrow) SlotStream;
        const uint32_t fileBuffer =
            GetMainEngine() ? static_cast<uint32_t>(GetMainEngine()->GetFileBufferSize())
                            : kDefaultFileBuffer;
        const uint32_t dsBuffer =
            GetMainEngine() ? GetMainEngine()->GetDSBufferSize() : kDefaultDSBuffer;
        const uint32_t ringBytes = FileBufferBytes(fileBuffer, block);
        uint8_t* ring =
            s ? static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(ringBytes), kMemSample))
              : nullptr;
        const uint32_t preloadBytes = std::min(dsBuffer, length);
        uint8_t* preload = ring ? static_cast<uint8_t*>(MyAllocGlobalPtr(
                                      static_cast<int32_t>(std::max(preloadBytes, 4u)), kMemSample))
                                : nullptr;
        // A failed record or ring leaves preload null too, so this one test covers all three
        // allocations. Both reads begin at position 0: the preload and the ring hold the same
        // start of the file.
        if (!preload ||
            io->ReadSync(record.stream, 0, preloadBytes, preload, kFillAboveNormal) != kStreamOk ||
            io->ReadSync(record.stream, 0, std::min(ringBytes, length), ring, kFillAboveNormal) !=
                kStreamOk) {
            MyFreeGlobalPtr(preload, static_cast<int32_t>(std::max(preloadBytes, 4u)), kMemSample);
            MyFreeGlobalPtr(ring, static_cast<int32_t>(ringBytes), kMemSample);
            delete s;
            io->CloseStream(record.stream);
            return false;
        }
        s->stream = record.stream;
        s->ring = ring;
        s->ringBytes = ringBytes;
        s->streamBytes = length;
        // Refilling goes on where the ring's first contents ended. A file shorter than the ring is
        // already complete, and the position is then its length.
        s->request.nextFilePosition = std::min(ringBytes, length);
        s->request.size = ringBytes;
        s->request.fillBuffer = ring;
        s->request.fillMutex = &s->fillMutex;
        s->request.readyEvent = &s->readyEvent;
        // All reading is finished by now; under the lock the mix sees either no sample or the
        // complete set of fields.
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        w.sampleData = preload;
        w.sampleBytes = preloadBytes;
        w.streamRequest = s;
        SetSlotFormat(&w, target);
    } else {
        auto* data = static_cast<uint8_t*>(
            MyAllocGlobalPtr(static_cast<int32_t>(std::max(length, 4u)), kMemSample));
        // An empty stream counts as success without a read; it still has a block, since at least 4
        // bytes are requested.
        const bool ok = data && (length == 0 || io->ReadSync(record.stream, 0, length, data,
                                                             kFillAboveNormal) == kStreamOk);
        // The data are in memory by now, so the stream is closed whether or not the read
        // succeeded.
        io->CloseStream(record.stream);
        if (!ok) {
            MyFreeGlobalPtr(data, static_cast<int32_t>(std::max(length, 4u)), kMemSample);
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        w.sampleData = data;
        w.sampleBytes = length;
        // Tells FreeSlotData to return the block to the studio allocator. The streamed branch
        // needs no such mark, because kPlayStreamed has the same effect there.
        w.playFlags |= kPlayGlobalMemory;
        SetSlotFormat(&w, target);
    }
    slot->sampleLoaded = 1;
    return true;
}

// Replaces whatever slot n holds with the entry's sample and makes it an active sample slot. The
// old sample is freed before the new one is opened, so after a failed load the slot is an empty
// MIDI zone and the old sound is gone.
bool CSetupBank::AssignEntryToSlot(int n, const FileEntry* entry) {
    if (n < 0 || n >= kSlotsPerBank || !entry)
        return false;
    loadedFlag = 0;
    SetupSlot& s = data_->slots[n];
    if (CSoundEngine* engine = GetMainEngine()) {
        // Slot 23's started voice is released whichever slot is being assigned.
        SetupSlot& last = data_->slots[23];
        if (last.wave.stateFlags & kStateVoiceStarted) {
            engine->ReleaseVoice(last.wave.voice);
            last.wave.stateFlags &= ~kStateVoiceStarted;
        }
        // A running sync loop is muted and the main window told before its voice is released.
        // Clearing the flag keeps the same voice from being released again.
        if (data_->syncRunning && s.triggerMode == kTriggerSync &&
            (s.wave.stateFlags & kStateVoiceStarted)) {
            engine->MuteSlot(&s);
            PostMainWindow(WM_SYNC_LOOPS_CHANGED, 0, data_->bankNumber);
            engine->ReleaseVoice(s.wave.voice);
            s.wave.stateFlags &= ~kStateVoiceStarted;
        }
    }
    const bool empty = !s.sampleLoaded && !s.wave.sampleData;
    // An empty slot takes the two tempo flags from the settings and keeps its others: 0x25 with a
    // default of 0x40 becomes 0x45. A filled slot keeps its own choice below.
    if (empty)
        s.wave.playFlags = (s.wave.playFlags & ~(kPlayStretchTempo | kPlayNoTempo)) |
                           (gSlotSettings.defaultPlayFlags & (kPlayStretchTempo | kPlayNoTempo));
    if (!empty) {
        // Saved because InitWaveInfo sets the flags back to 5. The memory flag described the block
        // just freed and is dropped; LoadSlotSample sets it again when it applies.
        const uint32_t flags = s.wave.playFlags;
        FreeSlotData(&s);
        InitWaveInfo(&s.wave);
        s.wave.playFlags = flags & ~kPlayGlobalMemory;
        s.wave.engineTrack = (s.bankNumber * 16 + s.slotIndex % 16) % 32;
    }
    s.file = *entry;
    const int mode = n == 15 && gSlotSettings.mixFormat == 2 ? 6 : 5;
    if (!LoadSlotSample(&s, nullptr, nullptr, mode)) {
        ResetSlot(&s);
        return false;
    }
    if (s.kind == kSlotVideo)
        InitSlotPlayer(&s.player);
    if (s.active == 0)
        s.active = 1;
    s.kind = kSlotSample;
    const float bpm = GetSampleBpm(s.file.path.c_str(), &s);
    if (bpm > 0)
        s.sampleTempo = static_cast<uint32_t>(bpm);
    // With a wave folder configured, the slot shows that folder plus the bare file name, while
    // s.file keeps the real path. Folder "/w" and "a.wav" give "/w/a.wav" with offset 3. A result
    // that would not fit with its closing zero is not stored.
    const std::string wavePath = GetStudioProfileString("Path", "Wave-Path", "");
    if (!wavePath.empty()) {
        std::string folder = wavePath;
        if (folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        const std::string name = s.filePath + s.fileNameOffset;
        if (folder.size() + name.size() < sizeof s.filePath) {
            CopyText(s.filePath, sizeof s.filePath, (folder + name).c_str());
            s.fileNameOffset = static_cast<uint32_t>(folder.size());
        }
    }
    return true;
}

// Loads a song into slot 8 and writes a sequence that starts and ends it together with the video
// slot 16. The old events are erased even when the entry is null or cannot be played. The result
// tells whether the sample was loaded; it stays true when no event block could be had.
bool CSetupBank::AddFileEntry(const FileEntry* entry, bool freeFirst) {
    if (freeFirst)
        FreeAllSlots();
    SetupSequence& q = data_->sequence;
    {
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        q.eventCount = 0;
        q.eventIndex = 0;
        if (q.events)
            std::fill(q.events, q.events + kSequenceEvents, SequenceEvent{});
    }
    bool ok = false;
    if (entry && entry->fileType != kFileTypeNone && entry->fileType != kFileTypeUnplayable) {
        ok = AssignEntryToSlot(8, entry);
        // A song plays once: the sequence's note-off ends it, and a looped
        // voice would sound its beginning again in the output mixed ahead.
        if (ok) {
            data_->slots[8].wave.playFlags &= ~kPlayLooped;
            data_->slots[8].deckSong = 1;
        }
        if (ok && (q.events || CreateSequence())) {
            std::lock_guard<std::recursive_mutex> lock(q.mutex);
            const double tick = GetTickDuration();
            // The song ends where its data end: a file cut short, or one whose
            // header promised another length, ends with its last sound.
            const SetupSlot& songSlot = data_->slots[8];
            const uint32_t dataBytes = songSlot.wave.streamRequest
                                           ? songSlot.wave.streamRequest->streamBytes
                                           : songSlot.wave.sampleBytes;
            const uint32_t bytesPerSecond = SlotTargetFormat(songSlot.outputMode).avgBytesPerSec;
            const double dataMs = dataBytes * 1000.0 / bytesPerSecond;
            const double ms =
                entry->playTime == 0 ? dataMs : std::min<double>(entry->playTime, dataMs);
            // Milliseconds become microseconds and are divided by the tick length, fractions
            // dropped: 2001 ms at 120 BPM and 384 ticks gives 1536.
            const uint32_t end = static_cast<uint32_t>(ms * 1000.0 / tick);
            const uint32_t perBar = GetTicksPerBar();
            // Splits a tick count into bar, beat and tick. With 4 beats of 384 ticks, 2000 is bar
            // 1, beat 1, tick 80.
            const auto at = [&](uint32_t t, uint32_t message) {
                SequenceEvent e;
                e.bar = static_cast<uint16_t>(t / perBar);
                e.beat = static_cast<uint16_t>(t % perBar / q.ticksPerQuarter);
                e.tick = static_cast<uint16_t>(t % q.ticksPerQuarter);
                e.message = message;
                return e;
            };
            const uint32_t song = data_->slots[8].rootNote, video = data_->slots[16].rootNote;
            // Status, note and velocity are packed from the low byte up: note 84 with velocity 127
            // is 0x7F5490. The two end events carry velocity 0, which MIDI treats as note-off.
            q.events[0] = at(0, 0x7F0090 | (song << 8));
            q.events[1] = at(0, 0x7F0090 | (video << 8));
            q.events[2] = at(end, 0x90 | (song << 8));
            q.events[3] = at(end, 0x90 | (video << 8));
            q.eventCount = 4;
            q.current = q.events;
            q.lengthTicks = end;
        }
    }
    if (entry) {
        // Path and title are taken over even when the sample could not be loaded.
        CopyText(data_->setupPath, sizeof data_->setupPath, entry->path.c_str());
        CopyText(data_->setupName, sizeof data_->setupName, entry->title.c_str());
    }
    return ok;
}

uint32_t CSetupBank::GetTicksPerBar() const {
    return static_cast<uint32_t>(data_->sequence.beatsPerBar) * data_->sequence.ticksPerQuarter;
}

// Takes the pitch in percent and applies it to baseTempo, so successive calls do not add up. A
// base of 120 at +5 gives 126 BPM and a returned tick of 1240 microseconds. At -100 the tempo is
// 0, and 0 is returned instead of dividing by it.
int64_t CSetupBank::SetPitch(double pitch) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    data_->pitch = pitch;
    data_->tempo = data_->baseTempo * (1 + pitch * 0.01);
    q.pendingTempoSync = 1;
    const double ticks = double(q.ticksPerQuarter) * data_->tempo;
    return ticks > 0 ? static_cast<int64_t>(60000000.0 / ticks) : 0;
}

// In microseconds and unrounded, unlike the stored tickDurationUs. Tempo and ticks per quarter
// must not be 0.
double CSetupBank::GetTickDuration() const {
    return 60000000.0 / (data_->sequence.ticksPerQuarter * data_->tempo);
}

// Follows the current tempo, so the pitch changes it: 1536 ticks last 2000 ms at 120 BPM and less
// at a higher tempo.
double CSetupBank::GetSongLengthMs() const {
    return GetTickDuration() * data_->sequence.lengthTicks * 0.001;
}

double CSetupBank::GetSongPosMs() const {
    return GetTickDuration() * data_->sequence.positionTick * 0.001;
}

int CSetupBank::CountVideoSlots() const {
    return static_cast<int>(std::count_if(std::begin(data_->slots), std::end(data_->slots),
                                          [](const SetupSlot& s) { return s.kind == kSlotVideo; }));
}

// Tuned slots are passed over. A note shared by two of the remaining slots is ambiguous and gives
// -1, the same as no match.
int CSetupBank::FindSlotForNote(uint32_t note) const {
    int found = -1;
    for (const SetupSlot& s : data_->slots) {
        if (s.triggerMode == kTriggerTuned || s.rootNote != note)
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int>(s.slotIndex);
    }
    return found;
}

// Unlike FindSlotForNote, this looks at active sample slots alone and takes the first match when
// several share the note.
int CSetupBank::FindSampleSlotByNote(uint32_t note) const {
    for (const SetupSlot& s : data_->slots)
        if (s.active && s.kind == kSlotSample &&
            (s.triggerMode == kTriggerOneShot || s.triggerMode == kTriggerSync) &&
            s.rootNote == note)
            return static_cast<int>(s.slotIndex);
    return -1;
}

bool CSetupBank::IsEntryLoaded(const FileEntry* entry) const {
    if (!entry)
        return false;
    // A setup file is compared with the bank's own path, any other file with the path shown in
    // slot 8; letter case does not matter.
    const char* loaded =
        IsSetupFilePath(entry->path.c_str()) ? data_->setupPath : data_->slots[8].filePath;
    return strcasecmp(entry->path.c_str(), loaded) == 0 && entry->playTime <= GetSongLengthMs();
}

float GetSampleBpm(const char*, const SetupSlot*) {
    return 120.0f;
}

float CSetupBank::GetSampleTempo(const char* path) {
    if (!path)
        return -1.0f;
    std::string stored(path);
    std::replace(stored.begin(), stored.end(), '\\', '/');
    const size_t slash = stored.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : stored.substr(0, slash);
    // bpm.inf in the folder or the nearest parent, up to the drive's root.
    std::string at = folder;
    // For "/music/120 set/a.wav" this tries "/music/120 set", "/music" and then the root. The
    // first bpm.inf found decides: if it has no tempo entry the result is -1, and the folder names
    // are not consulted.
    while (true) {
        const std::string file = SystemFilePath(at + "/bpm.inf");
        if (!file.empty() && std::filesystem::exists(file)) {
            const std::string text = platform::ProfileReadString(file, "Tempo", "BPM", "-1");
            return static_cast<float>(std::atof(text.c_str()));
        }
        const size_t up = at.find_last_of('/');
        if (up == std::string::npos || at.empty())
            break;
        at.erase(up);
    }
    // Else a folder name that begins with a tempo (41 to 299), the last one.
    float tempo = -1.0f;
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        const std::string part = folder.substr(start, end - start);
        if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
            // Reads the leading digits up to the first other character: "128 House" gives 128,
            // while "12 inch" and "300" fall outside the range. Later parts overwrite earlier
            // ones, so the innermost matching folder wins.
            const long n = std::strtol(part.c_str(), nullptr, 10);
            if (n >= 41 && n < 300)
                tempo = static_cast<float>(n);
        }
        start = end + 1;
    }
    return tempo;
}

void CSetupBank::SetStartTime(uint32_t mode, int32_t delayMs) {
    data_->startMode = mode;
    data_->startDelayMs = delayMs;
    data_->startStamp = TimerNowMs();
}

// Time until the position reaches the next multiple of n ticks. At tick 400 with n = 384, 368
// ticks remain, 479 ms at 120 BPM. Exactly on a multiple the answer is a whole n ticks, not 0.
// tickDurationUs is refreshed even when n is 0.
int32_t CSetupBank::GetMsToNextTickMultiple(uint32_t n) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    q.tickDurationUs = static_cast<int32_t>(60000000.0 / (q.ticksPerQuarter * data_->tempo));
    if (n == 0)
        return 0;
    return static_cast<int32_t>(GetTickDuration() * (n - std::fmod(q.positionTick, n)) * 0.001);
}

// Takes every note back at once. The lists are emptied first because AllocNotePool wipes the notes
// and links them all as free; pointers to held notes must not be used afterwards.
void CSetupBank::ResetNoteLists() {
    NewList(&data_->freeNotes);
    NewList(&data_->heldNotes);
    for (SetupSlot& s : data_->slots)
        NewList(&s.slotNotes);
    std::fill(std::begin(data_->channelState), std::end(data_->channelState), 0);
    // Told to the user; without a pool the bank plays no note.
    (void)AllocNotePool();
}

// Allocates the pool on the first call and afterwards just refills the free list. On failure the
// count is 0 and the next call tries again.
bool CSetupBank::AllocNotePool() {
    if (!data_->notePool) {
        data_->notePool = static_cast<HeldNote*>(std::calloc(kNotePoolSize, sizeof(HeldNote)));
        if (!data_->notePool) {
            MessageBoxStr("Kann nicht genügend Speicher allokieren!");
            data_->notePoolCount = 0;
            return false;
        }
        data_->notePoolEnd = data_->notePool + kNotePoolSize;
    }
    NewList(&data_->freeNotes);
    data_->notePoolCount = 0;
    for (HeldNote* n = data_->notePool; n != data_->notePoolEnd; ++n) {
        *n = HeldNote{};
        // Linked only after the note was wiped, since wiping also clears the node's links.
        AddTail(&data_->freeNotes, &n->node);
        ++data_->notePoolCount;
    }
    return true;
}

// Returns the first match in list order, or null. Note -1 matches any note of the channel.
HeldNote* FindHeldNote(int note, int channel, ListHead* list) {
    HeldNote* found = nullptr;
    ForEachNote(list, [&](HeldNote* h) {
        if (h->inChannel == channel && (note == -1 || h->inNote == note)) {
            found = h;
            return false;
        }
        return true;
    });
    return found;
}

// Like FindHeldNote, but a specific note counts only when its slot has a one-shot started or a
// sync loop unmuted. Note -1 skips that test, so it also finds notes without a slot.
HeldNote* FindLatchedNote(int note, int channel, ListHead* list) {
    HeldNote* found = nullptr;
    ForEachNote(list, [&](HeldNote* h) {
        const bool latched =
            note == -1 ||
            (h->slot && (h->slot->wave.stateFlags & (kStateOneShotStarted | kStateSyncUnmuted)));
        if (h->inChannel == channel && (note == -1 || h->inNote == note) && latched) {
            found = h;
            return false;
        }
        return true;
    });
    return found;
}

// An empty list gives 0 here and 127 in LowestHeldNote, so a lowest note above the highest one
// means that no note is held.
int HighestHeldNote(ListHead* list) {
    int high = 0;
    ForEachNote(list, [&](HeldNote* h) {
        high = std::max<int>(high, h->inNote);
        return true;
    });
    return high;
}

int LowestHeldNote(ListHead* list) {
    int low = 127;
    ForEachNote(list, [&](HeldNote* h) {
        low = std::min<int>(low, h->inNote);
        return true;
    });
    return low;
}

// Posts a note-off for each held note that has an output status, then a pedal release. Notes stay
// in their list. An absent bank or a number above 1 does nothing.
void ReleaseHeldNotes(uint32_t bankNumber) {
    CSetupBank* bank = bankNumber < 2 ? gSetupBanks[bankNumber].load() : nullptr;
    if (!bank)
        return;
    const uintptr_t source = bankNumber == 0 ? 10 : 11;
    ForEachNote(&bank->GetData()->heldNotes, [&](HeldNote* h) {
        // Status and channel share the low byte and the note sits above it: channel 2, note 60
        // gives 0x3C82.
        if (h->outStatus != 0xFF)
            PostMainWindow(platform::MM_MIM_DATA, source,
                           static_cast<intptr_t>(0x80 | h->inChannel | (h->inNote << 8)));
        return true;
    });
    // Controller 64, the sustain pedal, with value 0 on the first channel.
    PostMainWindow(platform::MM_MIM_DATA, source, 0x40B0);
}

void ResetNoteListsBothBanks() {
    for (auto& b : gSetupBanks)
        if (CSetupBank* bank = b.load())
            bank->ResetNoteLists();
}

void ApplyCrossfader(int position) {
    CSoundEngine* engine = GetMainEngine();
    for (auto& b : gSetupBanks) {
        CSetupBank* bank = b.load();
        if (!bank)
            continue;
        for (int i = 0; i < 16; ++i) {
            SetupSlot* s = bank->GetSlot(i);
            // Stored before the level is asked for, because GetCrossfadedLevel is given the slot.
            // It is kept without an engine too, limited to 0 to 127. The loop ends at slot 15, so
            // the slots above keep their position.
            s->crossfadePosition = static_cast<uint32_t>(std::clamp(position, 0, 127));
            if (engine)
                engine->SetSlotVoicesVolume(s, engine->GetCrossfadedLevel(s));
        }
    }
}

// Merges the onCdrom words of the slots whose videoState is exactly 1; the result is 0 when there
// are none.
uint32_t CollectActiveEffectBits(const SetupData* data) {
    uint32_t bits = 0;
    for (const SetupSlot& s : data->slots)
        if (s.player.videoState == 1)
            bits |= s.player.onCdrom;
    return bits;
}

} // namespace studio
