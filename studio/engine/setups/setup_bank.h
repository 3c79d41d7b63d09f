#pragma once

#include "libs/lists/lists.h"
#include "platform/audio/audio_format.h"
#include "platform/midi/midi_out.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/studio_messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A deck's setup bank: 24 pad slots, the sequence that triggers them, tempo
// and metre, the program-change table and the note bookkeeping of the MIDI
// dispatcher.
namespace studio {

inline constexpr int kSlotsPerBank = 24;
inline constexpr int kSequenceEvents = 10000;
inline constexpr int kNotePoolSize = 512;
inline constexpr int kProgramEntries = 127;

// Trigger modes of a slot.
enum : uint32_t { kTriggerTuned = 1, kTriggerOneShot = 2, kTriggerSync = 4 };

// Slot kinds.
enum : uint32_t { kSlotMidiZone = 1, kSlotSample = 2, kSlotVideo = 3 };

// Play flags of a slot's sample.
enum : uint32_t {
    kPlayLooped = 0x1,
    kPlaySyncRestart = 0x2,
    kPlayLatching = 0x4,
    kPlayStretchTempo = 0x20,
    kPlayNoTempo = 0x40,
    kPlayStreamed = 0x100,
    kPlayGlobalMemory = 0x200,
};

// A video slot with this bit of its videoFlags starts afresh whenever its
// deck becomes current.
inline constexpr uint32_t kVideoRearm = 0x40;

// State flags of a slot's sample.
enum : uint32_t {
    kStateVoiceStarted = 0x1,
    kStateOneShotStarted = 0x2,
    kStateSyncUnmuted = 0x4,
};

// A set of visual-effect numbers: number n is bit n mod 32 of word n / 32.
struct CEffectSet {
    uint32_t count = 4;
    uint32_t words[4] = {};

    CEffectSet() = default;
    // Brace lists name effect numbers; four words in parentheses give the
    // words themselves, word 0 first.
    CEffectSet(std::initializer_list<int> numbers);
    CEffectSet(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : words{w0, w1, w2, w3} {}
    uint32_t GetWord(uint32_t n) const { return n < count && n < 4 ? words[n] : 0; }

    CEffectSet Intersect(const CEffectSet& other) const {
        CEffectSet r = *this;
        r.AndAssign(other);
        return r;
    }
    void AndAssign(const CEffectSet& other) {
        for (uint32_t i = 0; i < count && i < 4; ++i)
            words[i] &= other.GetWord(i);
    }
    CEffectSet Unite(const CEffectSet& other) const {
        CEffectSet r = *this;
        r.OrAssign(other);
        return r;
    }
    void OrAssign(const CEffectSet& other) {
        for (uint32_t i = 0; i < count && i < 4; ++i)
            words[i] |= other.GetWord(i);
    }
    CEffectSet Complement() const {
        CEffectSet r = *this;
        for (uint32_t i = 0; i < count && i < 4; ++i)
            r.words[i] = ~words[i];
        return r;
    }
    void Remove(const CEffectSet& other) {
        for (uint32_t i = 0; i < count && i < 4; ++i)
            words[i] &= ~other.GetWord(i);
    }
    bool Equals(const CEffectSet& other) const {
        for (uint32_t i = 0; i < count && i < 4; ++i)
            if (words[i] != other.GetWord(i))
                return false;
        return true;
    }
    uint32_t Any() const {
        uint32_t any = 0;
        for (uint32_t i = 0; i < count && i < 4; ++i)
            any |= words[i];
        return any;
    }
    bool Meets(const CEffectSet& other) const { return Intersect(other).Any() != 0; }
    bool Has(int number) const {
        return number >= 0 && number < 128 &&
               (GetWord(uint32_t(number) / 32) >> (number % 32)) & 1u;
    }
};

// The video-pad and visual-effect part of a slot, as far as the studio's
// sample side reads it.
struct SlotPlayerPart {
    uint32_t slotIndex = 0;
    // The slot's range in its bank's stream table, end exclusive; -1 and -1
    // without a file.
    int32_t firstStream = -1;
    int32_t streamEnd = -1;
    // The stream's frames, the frame shown, and while restartFlag is set the
    // position stays at playStart.
    int32_t firstFrame = 0;
    int32_t lastFrame = 1000;
    int32_t currentFrame = 0;
    uint32_t restartFlag = 0;
    // The note that started the video pad.
    uint32_t lastVelocity = 0;
    uint32_t lastNote = 0;
    // The slot's file lies on a CD-ROM drive.
    uint32_t onCdrom = 0;
    int32_t speedAdd = 1; // frames added to each step
    // A jump the next render makes.
    int32_t jumpRequest = 0;
    int32_t jumpFrame = 0;
    int32_t playStart = 0;
    int32_t playEnd = 1000;
    int32_t loopStart[8] = {};
    int32_t loopEnd[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    uint32_t videoFlags = 2;
    uint32_t videoState = 0;
    uint32_t videoMode = 0;
    // The pad's hold (bit 0): a held pad keeps its picture after the key is
    // let go.
    uint32_t holdFlags = 0;
    // Effect slot i is the per-key range and effect set of the key root
    // note - 12 + i; a disabled slot gives its key no range.
    uint32_t effectSlotEnabled[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    CEffectSet effectSets[8];
    CEffectSet visualEffects;
    // The main window's video notes: whether keys switch effects, the key
    // range in use (-1: the base range), the speed word, how keys map to
    // sample slots (1 same index, 2 index + 8, else the sample slot of that
    // note) and what each key's note on added to the active set.
    uint8_t keyEffectsOn = 1;
    uint8_t videoActive = 0;
    int32_t keyRangeIndex = -1;
    uint32_t speedWord = 0xFE00;
    uint32_t keyMapMode = 0;
    CEffectSet keyAdded[24];
    // The picture side of a video slot: fade, effect numbers 0-63 (one bit
    // each), the layer's place in the mixed picture and the key levels of
    // the box mixes (low byte of each).
    uint32_t fadeLevel = 65535; // 65535: no fade
    uint32_t effectWords[2] = {};
    int32_t mixRect[4] = {-1, 0, 0, 0}; // x, y, width, height; x -1: whole picture
    uint32_t blackBoxLevel = 0;
    uint32_t whiteBoxLevel = 0;
    uint32_t blueBoxLevel = 0;
    uint32_t colourRange[6] = {}; // red low, red high, green low, green high, blue low, blue high
    // While set the layer keeps the picture its buffer holds.
    uint32_t holdFrame = 0;
    // The fade factor the single-layer pass gave the layer; the mix reads it.
    uint32_t layerFade = 255;
};

// Bits of a video slot's videoFlags and videoState.
enum : uint32_t {
    kVideoClearStep = 0x1,
    kVideoWrap = 0x2,
    kVideoFade = 0x4,
    kVideoShowStopped = 0x40,
    kVideoVisualisation = 0x400,
};
enum : uint32_t { kVideoPlaying = 0x1, kVideoStepRequest = 0x2, kVideoReloadRange = 0x4 };

// A streamed sample's link to the media I/O manager: the stream and the
// request the voice refills its ring through.
// The file buffer of a streamed slot: the engine's file buffer size rounded
// up to whole read blocks of the stream.
inline uint32_t FileBufferBytes(uint32_t fileBuffer, uint32_t block) {
    block = block ? block : 1;
    return (fileBuffer + block - 1) / block * block;
}

struct SlotStream {
    CConvertStream* stream = nullptr;
    StreamRequest request;
    FillMutex fillMutex;
    CEvent readyEvent{true, true};
    uint8_t* ring = nullptr; // memory type 14
    uint32_t ringBytes = 0;
    uint32_t streamBytes = 0; // the converted length
};

// A streamed voice's double buffer: it plays from the play buffer while the
// drive's fill thread fills the other; they swap when the play buffer is used
// up and the fill is done.
// Resampling and stretching read the stream through a window of taken
// values: the resampler keeps the frames it has not passed at the window's
// start, the stretch uses it as a ring with history behind its read points.
inline constexpr int32_t kStreamWindowValues = 16384;

enum : uint32_t { kStreamCopy = 0, kStreamResample = 1, kStreamStretch = 2 };

struct VoiceStream {
    SlotStream* source = nullptr;
    uint32_t size = 0;
    uint8_t* play = nullptr;
    uint8_t* fill = nullptr;
    uint32_t readOffset = 0;
    FillMutex fillMutex;
    CEvent ready{true, true};
    StreamRequest request;
    // A fill was refused: the play buffer holds the last of the stream.
    bool dried = false;
    // The sample position of the next byte taken from the play buffer; it
    // runs ahead of the voice's position by what the window holds.
    uint32_t cursor = 0;
    bool wrapped = false; // the cursor went round the loop since the window began
    uint32_t path = kStreamCopy;
    int16_t* window = nullptr; // kStreamWindowValues values, kMemSample
    uint32_t held = 0;         // resampler: frames at the window's start
    int64_t written = 0;       // stretch: values taken into the ring
    int64_t readA = 0;         // stretch: the read points as value counts
    int64_t readB = 0;
};

// The sample part of a slot.
struct WaveInfo {
    // Sample bytes; with kPlayGlobalMemory held by the studio allocator
    // (kMemSample), otherwise by malloc. Published and replaced under the engine lock.
    uint8_t* sampleData = nullptr;
    uint32_t sampleBytes = 0;
    const platform::WaveFormat* format = nullptr;
    uint32_t volume = 32768;
    uint32_t sampleRate = 22050;
    uint32_t pan = 400; // 0..800, 400 = centre
    uint32_t reserved[3] = {};
    uint32_t releaseTime = 0;
    uint32_t reserved2 = 0;
    uint32_t level = 32768;
    uint32_t playFlags = 5;
    uint32_t stateFlags = 0;
    int16_t voice = 0;
    // Where a looped voice returns; the write position while recording (the
    // timer thread writes it, the GUI thread reads it).
    std::atomic<uint32_t> loopPosition{0};
    uint32_t engineTrack = 0;
    SlotStream* streamRequest = nullptr;
    // The format the sample was converted to.
    platform::WaveFormat sampleFormat;
};

struct HeldNote {
    ListNode node;
    ListNode slotNode; // on the slot's own list
    uint8_t inChannel = 0;
    uint8_t inNote = 0;
    uint8_t inVelocity = 0;
    uint8_t outStatus = 0;
    uint8_t outNote = 0;
    uint8_t outVelocity = 0;
    struct SetupSlot* slot = nullptr;
    int16_t voice = 0;
    uint32_t onTime = 0;
};

struct SetupSlot {
    uint32_t active = 0;
    uint32_t engineWord = 0;
    uint32_t midiInChannel = 0;
    uint32_t midiOutChannel = 0;
    int32_t transpose = 0;
    int32_t velocityOffset = 0;
    uint32_t velocityLow = 0;
    uint32_t velocityHigh = 127;
    uint32_t keyLow = 60;
    uint32_t keyHigh = 60;
    uint32_t zoneWord = 0;
    uint32_t zoneWord2 = 0;
    uint32_t sfxFlags = 0;
    uint8_t velocityMap[128] = {};
    uint32_t oneWord = 1;
    char comment[20] = {};
    uint32_t showComment = 0;
    ListHead slotNotes{};
    int32_t noteCounter = 0;
    uint32_t playingMannerValue = 1;
    uint32_t noteNumberX = 2;
    uint32_t noteNumberCounter = 0;
    uint32_t noteNumberRestart = 1;
    uint8_t controllerTarget = 1;
    uint8_t aftertouchController = 1;
    uint8_t pitchWheelController = 1;
    uint8_t noteController = 1;
    uint8_t velocityController = 1;
    uint8_t storedValueIndex = 0;
    uint8_t storedValues[21] = {};
    uint32_t monophonyActive = 0;
    uint32_t pedalActive = 0;
    uint32_t noteNumberActive = 0;
    uint32_t playingMannerActive = 0;
    uint32_t triggerMode = kTriggerTuned;
    uint32_t sampleLoaded = 0;
    uint32_t rootNote = 60;
    char filePath[260] = {};
    uint32_t fileNameOffset = 0;
    uint32_t kind = kSlotMidiZone;
    uint32_t splitWord = 8;
    uint32_t sampleTempo = 120;
    uint32_t legacyTempo = 0;
    uint32_t legacyValue = 0;
    uint32_t crossfadePosition = 63;
    uint32_t slotIndex = 0;
    uint32_t outputMode = 1;
    uint32_t bankNumber = 0;
    int32_t startOffsetMs = 0;
    uint32_t startOffsetValid = 0;
    // The song of a deck (slot 8 of AddFileEntry): it plays faster or slower
    // with the deck's pitch, as its sequence does.
    uint32_t deckSong = 0;
    // While set the engine appends every mixed block to the sample.
    std::atomic<uint32_t> recording{0};
    SlotPlayerPart player;
    WaveInfo wave;
    FileEntry file{};
};

// The sequence file a setup was saved with: its size and CRC-32 and its
// name beside the setup, stored in the setup's "SMID" chunk.
struct SequenceLink {
    uint32_t size = 0;
    uint32_t crc = 0;
    std::string name;
};

struct SequenceEvent {
    uint16_t bar = 0;
    uint16_t beat = 0;
    uint16_t tick = 0;
    uint16_t flags = 0;
    uint32_t message = 0;
};

struct SetupSequence {
    // The sequence mutex: the engine takes it after the engine lock, never
    // the other way round.
    std::recursive_mutex mutex;
    SequenceEvent* events = nullptr; // room for kSequenceEvents, memory type 10
    uint32_t eventCount = 0;
    uint32_t eventIndex = 0;
    double lengthTicks = 6144.0;
    int32_t tickDurationUs = 0;
    uint16_t ticksPerQuarter = 384;
    uint16_t beatsPerBar = 4;
    SequenceEvent* current = nullptr;
    uint32_t clockTaken = 0;
    double clockBase = 0;
    double startTick = 0;
    // Handed to the bank's voices by the engine's next tick, which clears both.
    double pendingVoiceValue = 0;
    uint32_t pendingVoiceFlag = 0;
    // The bank's tempo or pitch changed: its voices follow at the next tick.
    uint32_t pendingTempoSync = 0;
    double positionTick = 0;
    // 0 stopped, 1 playing, 2 recording, 3 end, 4 end reported; read without
    // the sequence mutex by the timer and the dispatcher.
    std::atomic<uint32_t> playState{0};
};

// The video engine's streams of a bank (studio/engine/video).
struct VideoStreamTable;

struct SetupData {
    uint32_t startTick = 0;
    double tempo = 120.0;
    double headerValue = 0.0;
    uint32_t headerFlags = 0;
    double spareValue = 0.0;
    double baseTempo = 120.0;
    // The deck's pitch knob in percent.
    double pitch = 0.0;
    SetupSlot slots[kSlotsPerBank];
    uint32_t bankNumber = 0;
    char setupPath[260] = {};
    char setupName[260] = {};
    uint32_t tempoFromSetup = 0;
    uint32_t syncRunning = 0;
    uint32_t startMode = 0;
    int32_t startDelayMs = 0;
    uint32_t startStamp = 0;
    uint32_t videoStreamCount = 0;
    int32_t videoHighest = -1;
    // The video engine's stream table (made at the first open) and each
    // video slot's fraction of a frame.
    VideoStreamTable* videoTable = nullptr;
    float videoAccumulators[kSlotsPerBank] = {};
    SetupSequence sequence;
    uint32_t controlBlockPresent = 0;
    char controlBlock[kProgramEntries][260] = {};
    ListHead freeNotes{};
    ListHead heldNotes{};
    HeldNote* notePool = nullptr;
    HeldNote* notePoolEnd = nullptr;
    uint16_t notePoolCount = 0;
    uint8_t channelState[16] = {};
    uint32_t slotVelocity[kSlotsPerBank] = {};
};

class CSoundEngine;
struct OutputChannel;
} // namespace studio
namespace platform {
class MmioFile;
}
namespace studio {

class CSetupBank {
public:
    CSetupBank();
    virtual ~CSetupBank();
    CSetupBank(const CSetupBank&) = delete;
    CSetupBank& operator=(const CSetupBank&) = delete;

    SetupData* GetData() { return data_; }
    SetupSlot* GetSlot(int n) { return &data_->slots[n]; }
    SetupSequence* GetSequence() { return &data_->sequence; }

    void FreeAllSlots();
    void NewSetup(uint32_t bankNumber);
    void InitSlots();
    void ResetSlots(int n);
    [[nodiscard]] bool CreateSequence();
    void FreeSequence();

    [[nodiscard]] bool AssignEntryToSlot(int n, const FileEntry* entry);
    bool AddFileEntry(const FileEntry* entry, bool freeFirst);
    [[nodiscard]] bool LoadSlotSample(SetupSlot* slot, char* folderOut, const char* label,
                                      int mode);

    uint32_t GetTicksPerBar() const;
    double GetTickDuration() const;
    // The deck's pitch knob (percent): the bank's tempo becomes the base
    // tempo scaled by it, and the engine's next tick re-syncs the bank's
    // voices. The new tick interval in microseconds, or 0 when the tempo
    // gives none.
    int64_t SetPitch(double pitch);
    double GetSongLengthTicks() const { return data_->sequence.lengthTicks; }
    double GetSongLengthMs() const;
    double GetSongPosTicks() const { return data_->sequence.positionTick; }
    double GetSongPosMs() const;
    uint32_t GetPlayState() const { return data_->sequence.playState; }
    void SetPlayState(uint32_t state) { data_->sequence.playState = state; }
    int CountVideoSlots() const;
    int FindSlotForNote(uint32_t note) const;
    // The first active sample slot in trigger mode 2 or 4 with the root note;
    // -1 when none.
    int FindSampleSlotByNote(uint32_t note) const;
    bool IsEntryLoaded(const FileEntry* entry) const;
    static float GetSampleTempo(const char* path);
    void SetStartTime(uint32_t mode, int32_t delayMs);
    int32_t GetMsToNextTickMultiple(uint32_t n);

    void ResetNoteLists();
    [[nodiscard]] bool AllocNotePool();

    // The MIDI dispatcher (GUI thread): one channel message word.
    void DispatchMidiEvent(uint32_t message);
    void StartSyncLoops(double startTicks);
    void RestartFlaggedSyncLoops();
    void StopSyncLoops();
    void ReleaseLatchedSlot(SetupSlot* slot);
    void ReleaseLatchedSlots();
    // Let go of the video pads that a hold keeps, without a note-off.
    void ReleaseHeldSlots();
    // Video slots back to the start of their playing range.
    void RewindVideoSlots();
    void ReleaseAll();
    void SeekPercent(float percent);
    // The main window's answer to a program change: the path becomes a file
    // entry that is assigned to the slot.
    [[nodiscard]] bool AssignPathToSlot(int slot, const char* path);

    // Trigger modes and the sequence.
    uint32_t ApplyTriggerModes(uint32_t message);
    void ClearSequence(bool clearBuffer);
    // The engine timer's tick (it holds the play-position mutex): due events
    // go into the bank's event queue, never to the GUI thread directly.
    void PlaySequenceTick(OutputChannel* channel);
    void PlaySequenceTickAt(int32_t clockMs);
    // GUI thread: dispatches the events the ticks queued; their number.
    int DrainSequenceEvents();
    void AddRecordedEvent(uint32_t message);
    void ChaseSequence(uint32_t tick);
    bool Start();
    bool Stop();
    void NormalizeSequence();

    // Setup files. The setup and its sequence (the ".mid" beside it) are
    // written to temporary files; the setup names its sequence, so a save
    // stopped at any point leaves the old pair or the new one. A failure is
    // shown with its reason and leaves the old files and no temporary.
    [[nodiscard]] bool SaveSetup(const char* path);
    bool WriteSetupRiff(platform::MmioFile* file, const SequenceLink* link);
    bool WriteSetupChunks(platform::MmioFile* file);
    // GUI thread: the setup or bank file into the bank, then (for a setup)
    // its samples and videos with the missing-file search, and the sequence.
    // False, with the bank as it was, when the file cannot be read.
    [[nodiscard]] bool LoadSetup(const char* path);
    // The file's chunks read aside and, when whole, into the slots (their
    // files not loaded). fileForm: written by the current save.
    // link: the sequence the setup was saved with (all zero for an older
    // file that does not name it).
    [[nodiscard]] bool ReadSetupFile(const char* path, bool* bankFile, bool* fileForm,
                                     SequenceLink* link = nullptr);
    // Slots first..last: their sample and video files; false after Cancel.
    bool LoadSlotFiles(int first, int last);
    bool LoadSlotSampleFile(int n);
    bool LoadSlotVideoFile(int n, int mode);
    // Makes slot n an AVI pad of the file: video number 1 on keys 36..47,
    // 2 on 84..95 (the second blue box), others 36..47; setMode also makes
    // it wrap. False, the slot as it was, when the file is not found or
    // refused.
    bool LoadSlotVideo(int n, const char* path, int videoNumber, bool setMode,
                       uint32_t searchFlags);
    // The sequence from a Standard MIDI file: channel messages of every
    // track in time order (the lower track first at the same time), scaled
    // to the bank's ticks per bar. False, with the sequence unchanged, when
    // the file cannot be read.
    bool LoadMidiFile(const char* path);
    // Format 0, one track, the sequence's division; false on any failure.
    [[nodiscard]] bool SaveMidiFile(const char* path);
    void UpgradePlayFlags();

    // Offline renders (GUI thread, the timer idle). How far the sequence
    // may go from its position, at most wanted ticks: never past the next
    // event or the song's end; the events due are sent first.
    double NextRenderStep(OutputChannel* channel, double wanted);
    // bytes of the deck's output into buffer, cut at event times; the bytes
    // not rendered (more than 0 once the song has ended). The same pieces
    // make every render, so a pull gives the WAVE render's bytes.
    int32_t RenderBlock(uint8_t* buffer, int32_t bytes, OutputChannel* channel);
    // RenderBlock, with the engine lock held around each mix when lock.
    int32_t RenderPieces(uint8_t* buffer, int32_t bytes, OutputChannel* channel, bool lock);

    uint32_t loadedFlag = 0;
    uint32_t abortLoad = 0;
    uint32_t recordResync = 0;
    uint32_t pendingEvents[16] = {};
    uint16_t pendingCount = 0;
    uint32_t pendingFlag = 0;

private:
    // Events of the sequence tick on their way to the GUI thread: one writer
    // (the timer), one reader (the GUI), no lock.
    struct QueuedEvent {
        uint32_t message;
        uint32_t tick;
    };
    static constexpr uint32_t kQueueSize = 4096;
    QueuedEvent queue_[kQueueSize] = {};
    std::atomic<uint32_t> queueHead_{0};
    std::atomic<uint32_t> queueTail_{0};
    bool QueueEvent(uint32_t message, uint32_t tick);
    // The slot's stored file, or one the missing-file search gives; false
    // with the slot emptied (and abortLoad on Cancel) when there is none.
    bool FindSlotFile(int n, bool video);

    void NoteOn(int channel, int key, int velocity);
    // Steps of a note-on in a slot: a note of the pool held in the list; the
    // slot's effect flags, false when they drop the note (v its velocity
    // with the slot's offset); the sample's start for the held note.
    HeldNote* HoldNote(int channel, int key, SetupSlot* slot, ListHead* list);
    bool PassesSlotEffects(SetupSlot& slot, int channel, int key, int v);
    void StartSampleNote(SetupSlot& slot, HeldNote* note, CSoundEngine* engine);
    void NoteOff(int channel, int key);
    void ControlChange(int channel, int controller, int value);
    void ThruMessage(uint32_t kind, int channel, int data1, int data2);
    void FinishNote(HeldNote* note);
    HeldNote* TakeNote();

    SetupData* data_;
};

// The two banks, left deck first, indexed by bank number; null while absent.
extern std::atomic<CSetupBank*> gSetupBanks[2];

// What new slots take from the program's settings: the mix format (1
// 44.1 kHz stereo, 2 22.05 kHz stereo, 3 22.05 kHz mono) and the default
// play flags 0x20 and 0x40.
struct SlotSettings {
    uint32_t mixFormat = 1;
    uint32_t defaultPlayFlags = 0;
};
extern SlotSettings gSlotSettings;

// The setting the trigger-mode filter reads: [Keyboard] "TriggerTime" (ms),
// read and written with the studio's settings.
extern std::atomic<int32_t> gTriggerTimeMs;

// The main window's MM_MIM_DATA handler: the source picks the bank (1 the
// current deck's, 10 left, 11 right with the keyboard velocity and the
// trigger modes; 1000, 1001 and 2000 straight to the dispatcher; any other
// the current deck's through the trigger modes).
void OnMidiInData(uintptr_t source, uint32_t message, uint32_t currentDeck,
                  int32_t keyboardVelocity);

// Where the dispatcher's MIDI output goes; null (the default) drops it.
void SetMidiOutSink(platform::MidiOutPort* port);
// Set by the main window whenever the current deck changes.
extern std::atomic<uint32_t> gSustainResetPending;

void InitSlotDefaults(SetupSlot* slot);
void ResetSlot(SetupSlot* slot);
void FreeSlotData(SetupSlot* slot);
void InitWaveInfo(WaveInfo* wave);
void InitSlotPlayer(SlotPlayerPart* player);
void InitVideoPadDefaults(SlotPlayerPart* player);
uint32_t CollectActiveEffectBits(const SetupData* data);
// The crossfader (0..127) over the first 16 slots of both banks.
void ApplyCrossfader(int position);
float GetSampleBpm(const char* path, const SetupSlot* slot);

HeldNote* FindHeldNote(int note, int channel, ListHead* list);
HeldNote* FindLatchedNote(int note, int channel, ListHead* list);
int HighestHeldNote(ListHead* list);
int LowestHeldNote(ListHead* list);
void ReleaseHeldNotes(uint32_t bankNumber);
void ResetNoteListsBothBanks();

} // namespace studio
