// Trigger modes and the bank's sequence: playback, recording, chase, start,
// stop and the clean-up of older sequences.

#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace studio {

// A running latched note that is let go sooner than this many milliseconds keeps sounding:
// ApplyTriggerModes drops a note-off after 150 ms and passes one at 200 ms or later.
std::atomic<int32_t> gTriggerTimeMs{200};

namespace {

// The absolute tick of an event. With 384 ticks a bar and 96 a quarter, bar 2, beat 1, tick 10
// gives 768 + 96 + 10 = 874.
uint32_t EventTick(const SequenceEvent& e, uint32_t ticksPerBar, uint32_t ticksPerQuarter) {
    return e.bar * ticksPerBar + e.beat * ticksPerQuarter + e.tick;
}

// Messages are packed with the status in the low byte, then note, then velocity. A note-on with
// velocity 0 counts as a note-off, as MIDI defines it.
bool IsNoteOff(uint32_t m) {
    const uint32_t kind = m & 0xF0;
    return kind == 0x80 || (kind == 0x90 && ((m >> 16) & 0xFF) == 0);
}

bool IsNoteOn(uint32_t m) {
    return (m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0;
}

uint32_t Note(uint32_t m) {
    return (m >> 8) & 0x7F;
}

uint32_t Channel(uint32_t m) {
    return m & 0x0F;
}

} // namespace

// Returns the message to dispatch, or 0 to drop it. Channel messages that are not notes pass
// unchanged; a note passes only if a matching slot counts it. All slots share one result, so a
// latching slot can change or drop the note for the others on the same key.
uint32_t CSetupBank::ApplyTriggerModes(uint32_t message) {
    const uint32_t status = message & 0xFF;
    if (status >= 0xF0)
        return 0;
    const bool off = IsNoteOff(message);
    const bool on = IsNoteOn(message);
    if (!off && !on)
        return message;
    const uint32_t channel = Channel(message);
    const uint32_t key = Note(message);
    const uint32_t velocity = (message >> 16) & 0x7F;
    const uint32_t now = TimerNowMs();
    const uint32_t triggerTime = static_cast<uint32_t>(gTriggerTimeMs.load());
    uint32_t result = message;
    bool counted = false;
    for (SetupSlot& s : data_->slots) {
        if (!s.active || s.midiInChannel != channel || key < s.keyLow || key > s.keyHigh)
            continue;
        // The velocity window is tested for note-ons alone, so a note-off still reaches a slot
        // whatever velocity it carries.
        if (on &&
            (velocity < s.velocityLow || velocity > s.velocityHigh || s.velocityMap[velocity] == 0))
            continue;
        const bool latching = s.kind == kSlotSample && (s.wave.playFlags & kPlayLatching);
        if (!latching) {
            counted = true;
            continue;
        }
        // The state flag that tells whether the latched slot sounds at present; for sync loops
        // UnmuteSlot sets it and MuteSlot clears it. Other trigger modes do not latch here.
        uint32_t runningBit;
        if (s.triggerMode == kTriggerSync)
            runningBit = kStateSyncUnmuted;
        else if (s.triggerMode == kTriggerOneShot)
            runningBit = kStateOneShotStarted;
        else
            continue;
        HeldNote* held =
            FindLatchedNote(static_cast<int>(key), static_cast<int>(channel), &data_->heldNotes);
        if (off) {
            // Letting go of a short press is dropped, so the slot stays latched; after a long
            // press the note-off passes and the pad acts as a held key. A sync slot that is not
            // running does not count the note-off at all.
            const bool running = (s.wave.stateFlags & runningBit) != 0;
            if (!running && s.triggerMode == kTriggerSync)
                continue;
            counted = true;
            if (!running)
                result = 0;
            else if (held && now - held->onTime < triggerTime)
                result = 0;
        } else {
            counted = true;
            // A second press of a running latched note becomes its note-off: key 60 on channel 2
            // turns into 0x3C82.
            if ((s.wave.stateFlags & runningBit) && held)
                result = 0x80 | channel | (key << 8);
        }
    }
    return counted ? result : 0;
}

// With clearBuffer false the old events stay in the buffer, but nothing reads them because
// eventCount is 0. Clearing clockTaken makes the next tick take a new time base.
void CSetupBank::ClearSequence(bool clearBuffer) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    q.eventCount = 0;
    q.eventIndex = 0;
    q.lengthTicks = 6144.0;
    q.current = q.events;
    q.clockTaken = 0;
    q.clockBase = 0;
    q.startTick = 0;
    q.positionTick = 0;
    q.playState = 0;
    if (clearBuffer && q.events)
        std::fill(q.events, q.events + kSequenceEvents, SequenceEvent{});
}

// Producer side of a ring that keeps one place empty to tell full from empty, so it holds
// kQueueSize - 1 events. False means full, and the event is not stored.
bool CSetupBank::QueueEvent(uint32_t message, uint32_t tick) {
    const uint32_t head = queueHead_.load(std::memory_order_relaxed);
    const uint32_t next = (head + 1) % kQueueSize;
    if (next == queueTail_.load(std::memory_order_acquire))
        return false;
    queue_[head] = {message, tick};
    // The release store comes after the event is written, so a consumer that sees the new head
    // also sees the whole event.
    queueHead_.store(next, std::memory_order_release);
    return true;
}

int CSetupBank::DrainSequenceEvents() {
    int n = 0;
    while (true) {
        const uint32_t tail = queueTail_.load(std::memory_order_relaxed);
        if (tail == queueHead_.load(std::memory_order_acquire))
            return n;
        // The event is copied before the tail moves on, because from then on the producer may
        // overwrite its place.
        const QueuedEvent e = queue_[tail];
        queueTail_.store((tail + 1) % kQueueSize, std::memory_order_release);
        DispatchMidiEvent(e.message);
        ++n;
    }
}

void CSetupBank::PlaySequenceTick(OutputChannel* channel) {
    const int32_t clock = channel && channel->playClock ? channel->playClock->GetPosition() : 0;
    PlaySequenceTickAt(clock);
}

// One step of the sequence: works out the position from the clock, queues the events that are due
// or stores the recorded ones, and posts the position to the main window.
void CSetupBank::PlaySequenceTickAt(int32_t clockMs) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    const double d = GetTickDuration();
    const uint32_t perBar = GetTicksPerBar();
    if (!q.clockTaken) {
        q.clockBase = clockMs;
        q.clockTaken = 1;
    }
    // The clock is in milliseconds and d in microseconds per tick. With 500 ms passed, d = 5000
    // and startTick 96, the position is 100 + 96 = 196.
    q.positionTick = (clockMs - q.clockBase) * 1000.0 / d + q.startTick;
    if (q.playState == 1 && q.events) {
        while (q.eventIndex < q.eventCount) {
            const SequenceEvent& e = q.events[q.eventIndex];
            const uint32_t t = EventTick(e, perBar, q.ticksPerQuarter);
            if (t > q.positionTick)
                break;
            // When the queue is full the index stays on this event, so the next tick tries it
            // again and no note is lost.
            if (!QueueEvent(e.message, t))
                break;
            ++q.eventIndex;
            q.current = q.events + q.eventIndex;
        }
        if (q.eventIndex >= q.eventCount)
            q.playState = 3;
    }
    if (q.playState == 2 && pendingFlag) {
        // Restarts the time base at this tick, so that the first pending events land on startTick,
        // however long the recording had waited for them.
        if (recordResync) {
            q.clockBase = clockMs;
            q.positionTick = q.startTick;
            recordResync = 0;
        }
        // All events pending at this tick get the same position, not the time each arrived.
        const uint32_t at = static_cast<uint32_t>(q.positionTick);
        for (uint16_t i = 0; i < pendingCount && q.eventCount < kSequenceEvents && q.events; ++i) {
            SequenceEvent& e = q.events[q.eventIndex];
            e.message = pendingEvents[i];
            // The beat stays 0 and the tick counts from the bar's start: 874 with 384 ticks a bar
            // is stored as bar 2, tick 106, which EventTick turns back into 874.
            e.bar = static_cast<uint16_t>(at / perBar);
            e.beat = 0;
            e.tick = static_cast<uint16_t>(at - e.bar * perBar);
            ++q.eventIndex;
            ++q.eventCount;
            q.current = q.events + q.eventIndex;
        }
        q.lengthTicks = std::trunc(q.positionTick + 0.5);
        pendingCount = 0;
        pendingFlag = 0;
    }
    const intptr_t bank = static_cast<intptr_t>(data_->bankNumber);
    if (q.playState == 2)
        PostMainWindow(WM_RECORD_POSITION, static_cast<uintptr_t>(q.positionTick), bank);
    PostMainWindow(WM_PLAY_POSITION, static_cast<uintptr_t>(q.positionTick), bank);
}

// Holds up to 16 messages until a recording tick stores them; further ones are dropped.
void CSetupBank::AddRecordedEvent(uint32_t message) {
    std::lock_guard<std::recursive_mutex> lock(data_->sequence.mutex);
    if (pendingCount >= 16)
        return;
    pendingEvents[pendingCount++] = message;
    pendingFlag = 1;
}

// Prepares playback from tick p: finds the notes still held there, starts them partway through,
// and leaves eventIndex on the first event not before p.
void CSetupBank::ChaseSequence(uint32_t p) {
    SetupSequence& q = data_->sequence;
    std::vector<std::pair<uint32_t, uint32_t>> held; // note-on, its tick
    {
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        const uint32_t perBar = GetTicksPerBar();
        q.current = q.events;
        q.eventIndex = 0;
        while (q.events && q.eventIndex < q.eventCount) {
            const SequenceEvent& e = q.events[q.eventIndex];
            const uint32_t t = EventTick(e, perBar, q.ticksPerQuarter);
            // An event exactly at p is left to normal playback; chasing it too would start it
            // twice.
            if (t >= p)
                break;
            const uint32_t m = e.message;
            if ((m & 0xFF) < 0xF0) {
                if (IsNoteOn(m)) {
                    held.push_back({m, t});
                } else if (IsNoteOff(m)) {
                    // One note-off ends every earlier note-on of the same note and channel.
                    held.erase(std::remove_if(held.begin(), held.end(),
                                              [&](const auto& h) {
                                                  return Note(h.first) == Note(m) &&
                                                         Channel(h.first) == Channel(m);
                                              }),
                               held.end());
                }
            }
            ++q.eventIndex;
            q.current = q.events + q.eventIndex;
        }
    }
    const double d = GetTickDuration();
    // The held notes are copies, so they are dispatched without the sequence lock.
    for (const auto& [m, t] : held) {
        int n = FindSlotForNote(Note(m));
        // A deck's song is a tuned slot that its own note starts: it too
        // starts where the sequence is.
        for (const SetupSlot& s : data_->slots)
            if (n < 0 && s.deckSong && s.rootNote == Note(m))
                n = static_cast<int>(s.slotIndex);
        if (n >= 0 && data_->slots[n].triggerMode != kTriggerSync) {
            // How long the note would have sounded by p, in milliseconds: d = 5000, p = 480 and t
            // = 384 give 480 ms. It is set before the dispatch because PlaySlot reads the offset
            // once, when the voice starts.
            data_->slots[n].startOffsetMs = static_cast<int32_t>(d * (p - t) * 0.001);
            data_->slots[n].startOffsetValid = 1;
        }
        // The chase runs on the GUI thread: the dispatcher takes it at once.
        DispatchMidiEvent(0x90 | Channel(m) | (Note(m) << 8) | (m & 0xFF0000));
    }
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    q.startTick = p;
    q.positionTick = p;
    // The next tick takes its time base afresh, so the time spent starting the held notes does not
    // move the position.
    q.clockTaken = 0;
}

// Silences the bank first, even when there is nothing to play and it returns false. The play state
// is set last, once the chase has placed eventIndex, since a tick in state 1 queues from that
// index.
bool CSetupBank::Start() {
    ReleaseAll();
    if (CSoundEngine* engine = GetMainEngine())
        engine->StopBankVoices(data_->bankNumber);
    SetupSequence& q = data_->sequence;
    if (!q.events || q.eventCount == 0) {
        q.playState = 0;
        return false;
    }
    StartSyncLoops(q.startTick);
    ChaseSequence(static_cast<uint32_t>(q.startTick));
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    q.playState = 1;
    return true;
}

bool CSetupBank::Stop() {
    // Set before the voices are released, so that later ticks queue no new notes behind the
    // release.
    data_->sequence.playState = 0;
    ReleaseAll();
    if (CSoundEngine* engine = GetMainEngine())
        engine->StopBankVoices(data_->bankNumber);
    std::lock_guard<std::recursive_mutex> lock(data_->sequence.mutex);
    data_->sequence.startTick = 0;
    return true;
}

// Rewrites the events in place. Only notes of sample slots and controllers 103 and 104 are changed
// or removed; each event read yields at most one kept, so the result fits the buffer.
void CSetupBank::NormalizeSequence() {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (!q.events)
        return;
    std::vector<SequenceEvent> kept;
    kept.reserve(q.eventCount);
    // Note-ons of sample slots that no later event has closed yet, with the flags they were given.
    std::vector<SequenceEvent> open;
    bool mark104 = false, mark103 = false;
    auto sampleSlot = [&](uint32_t note) -> SetupSlot* {
        const int n = FindSlotForNote(note);
        return n >= 0 && data_->slots[n].kind == kSlotSample ? &data_->slots[n] : nullptr;
    };
    for (uint32_t i = 0; i < q.eventCount; ++i) {
        SequenceEvent e = q.events[i];
        const uint32_t m = e.message;
        if (IsNoteOff(m)) {
            SetupSlot* s = sampleSlot(Note(m));
            if (!s) {
                kept.push_back(e);
                continue;
            }
            const uint32_t p = s->wave.playFlags;
            bool met = false, stays = false;
            for (auto it = open.begin(); it != open.end();) {
                if (Note(it->message) != Note(m) || Channel(it->message) != Channel(m)) {
                    ++it;
                    continue;
                }
                met = true;
                const uint16_t f = it->flags;
                // Flag 1 selects which play flag decides, 0x8 or else 0x10, and flag 2 whether
                // that bit must be set or clear. With playFlags 0x8, a note with flags 3 closes
                // and one with flags 1 stays open.
                bool closes;
                if ((f & 1) && (f & 2))
                    closes = (p & 0x8) != 0;
                else if (f & 1)
                    closes = (p & 0x8) == 0;
                else if (f & 2)
                    closes = (p & 0x10) != 0;
                else
                    closes = (p & 0x10) == 0;
                if (closes) {
                    it = open.erase(it);
                    stays = true;
                } else {
                    ++it;
                }
            }
            // A note-off is kept only if it closed an open note; one without a note-on before it
            // is dropped.
            if (met && stays)
                kept.push_back(e);
            continue;
        }
        if ((m & 0xF0) == 0xB0 && (Note(m) == 103 || Note(m) == 104)) {
            // Note() reads the controller number here, as it lies in the same byte. A value above
            // 64 marks the next note-on of a sample slot; the controller event itself is not kept.
            if (((m >> 16) & 0x7F) > 64)
                (Note(m) == 104 ? mark104 : mark103) = true;
            continue;
        }
        if (IsNoteOn(m)) {
            if (!sampleSlot(Note(m))) {
                kept.push_back(e);
                continue;
            }
            auto it = std::find_if(open.begin(), open.end(), [&](const SequenceEvent& o) {
                return Note(o.message) == Note(m) && Channel(o.message) == Channel(m);
            });
            if (it != open.end()) {
                // A repeated note-on while the note is open ends it: velocity 0 makes it a
                // note-off, 0x643C90 becoming 0x3C90. A duplicate at the same position is dropped,
                // yet also closes the open entry.
                const bool sameTime = it->bar == e.bar && it->beat == e.beat && it->tick == e.tick;
                if (!sameTime) {
                    e.message &= 0xFFFF;
                    kept.push_back(e);
                }
                open.erase(it);
                mark104 = mark103 = false;
                continue;
            }
            e.flags = static_cast<uint16_t>((mark104 ? 1 : 0) | (mark103 ? 2 : 0));
            open.push_back(e);
            kept.push_back(e);
            mark104 = mark103 = false;
            continue;
        }
        kept.push_back(e);
    }
    std::copy(kept.begin(), kept.end(), q.events);
    q.eventCount = static_cast<uint32_t>(kept.size());
}

// The source selects the bank and the treatment: keyboard sources get the set velocity, and 1000,
// 1001 and 2000 skip the trigger modes. A deck number above 1 has no bank, and its message is
// dropped.
void OnMidiInData(uintptr_t source, uint32_t message, uint32_t currentDeck,
                  int32_t keyboardVelocity) {
    auto bankOf = [](uint32_t n) { return n < 2 ? gSetupBanks[n].load() : nullptr; };
    CSetupBank* bank = nullptr;
    bool keyboard = false;
    bool filter = true;
    switch (source) {
    case 1:
        bank = bankOf(currentDeck);
        keyboard = true;
        break;
    case 10:
    case 11:
        bank = bankOf(static_cast<uint32_t>(source - 10));
        keyboard = true;
        break;
    case 1000:
    case 1001:
        bank = bankOf(static_cast<uint32_t>(source - 1000));
        filter = false;
        break;
    case 2000:
        bank = bankOf(currentDeck);
        filter = false;
        break;
    default:
        bank = bankOf(currentDeck);
        break;
    }
    if (!bank)
        return;
    // A nonzero third byte makes the message a note-on at the keyboard velocity: 0x7F3C91 with
    // velocity 100 becomes 0x643C91. With a zero there it stays as it came, so key releases remain
    // note-offs.
    if (keyboard && ((message >> 16) & 0xFF) != 0)
        message = 0x90 | (message & 0x0F) | (message & 0xFF00) |
                  (static_cast<uint32_t>(keyboardVelocity & 0x7F) << 16);
    if (filter)
        message = bank->ApplyTriggerModes(message);
    if (message)
        bank->DispatchMidiEvent(message);
}

} // namespace studio
