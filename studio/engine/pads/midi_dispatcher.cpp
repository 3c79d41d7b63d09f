// The bank's MIDI dispatcher: every channel message that plays something in
// the studio is matched here against the bank's slots, with each slot's MIDI
// effects, and the bank's sync-loop and release operations.

#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/output/sync_play.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cstring>

namespace studio {

// Taken by the next sustain pedal release on any channel, which then clears the pedal state of the
// whole bank, not just its own channel.
std::atomic<uint32_t> gSustainResetPending{0};

namespace {

std::atomic<platform::MidiOutPort*> gMidiOut{nullptr};

// The port is loaded once into a local, so a sink changed between the test and the send cannot
// turn it null here. With no sink set the message is dropped.
void MidiOut(uint32_t word) {
    if (platform::MidiOutPort* port = gMidiOut.load())
        port->sendShort(word);
}

// Packs a short message with the status in the low byte: Word(0x90, 60, 100) gives 0x643C90. Each
// part is cut to 8 bits, so an out-of-range value cannot spill into its neighbour.
uint32_t Word(int status, int data1, int data2) {
    return static_cast<uint32_t>(status & 0xFF) | (static_cast<uint32_t>(data1 & 0xFF) << 8) |
           (static_cast<uint32_t>(data2 & 0xFF) << 16);
}

uint32_t NoteWord(const HeldNote* n) {
    return Word(n->outStatus, n->outNote, n->outVelocity);
}

// The list node is embedded in the note, so stepping back by its offset yields the note. Pass real
// nodes only: a list's sentinel has no note around it.
HeldNote* NodeNote(ListNode* node) {
    return reinterpret_cast<HeldNote*>(reinterpret_cast<char*>(node) - offsetof(HeldNote, node));
}

// Slot index from bit 16 up, bank number below: slot 3 of bank 2 gives 0x30002. The bank must stay
// under 65,536 or it would run into the slot.
uintptr_t SlotParam(const SetupSlot* s, uint32_t bank) {
    return (static_cast<uintptr_t>(s->slotIndex) << 16) + bank;
}

constexpr uint32_t kMonophony = 0x1 | 0x2;
constexpr uint32_t kPlayingManner = 0x800 | 0x1000;
constexpr uint32_t kNoteNumber = 0x4000 | 0x8000;

// A controller value to a slot's controller: sent when the number is a MIDI
// controller, kept in the slot's stored values otherwise.
void SendController(SetupSlot* s, uint8_t controller, int value) {
    if (controller <= 127) {
        MidiOut(Word(0xB0 + static_cast<int>(s->midiOutChannel), controller, value));
    } else {
        s->storedValues[s->storedValueIndex % sizeof s->storedValues] = static_cast<uint8_t>(value);
    }
}

} // namespace

void SetMidiOutSink(platform::MidiOutPort* port) {
    gMidiOut.store(port);
}

// Returns a blank note, or null when the pool is empty. The note is on no list and notePoolCount
// is unchanged; HoldNote does both steps.
HeldNote* CSetupBank::TakeNote() {
    ListNode* node = RemHead(&data_->freeNotes);
    if (!node)
        return nullptr;
    HeldNote* n = NodeNote(node);
    // The reset below also covers the embedded node, so its links are saved and put back around
    // it.
    const ListNode keep = n->node;
    *n = HeldNote{};
    n->node = keep;
    return n;
}

// Recording comes before decoding and matching, so in play state 2 a message is recorded even if
// no slot takes it.
void CSetupBank::DispatchMidiEvent(uint32_t message) {
    const int status = static_cast<int>(message & 0xFF);
    const int kind = status & 0xF0;
    // System messages, 0xF0 to 0xFF, are neither recorded nor played.
    if (kind == 0xF0)
        return;
    if (data_->sequence.playState == 2) {
        // Writes the crossfader's position ahead of the message, as controller 16 on channel 0.
        // ControlChange hands that same controller to ApplyCrossfader.
        if (recordResync)
            AddRecordedEvent(Word(0xB0, 16, static_cast<int>(data_->slots[0].crossfadePosition)));
        AddRecordedEvent(message);
    }
    // A word whose low byte is not a status byte may have been recorded above, but it plays
    // nothing.
    if (status < 0x80)
        return;
    const int channel = status & 0x0F;
    const int data1 = static_cast<int>((message >> 8) & 0x7F);
    const int data2 = static_cast<int>((message >> 16) & 0x7F);
    switch (kind) {
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off.
        if (data2 == 0)
            NoteOff(channel, data1);
        else
            NoteOn(channel, data1, data2);
        break;
    case 0x80:
        NoteOff(channel, data1);
        break;
    case 0xB0:
        ControlChange(channel, data1, data2);
        break;
    case 0xC0:
        // Programs 0 to 126 have entries; 127 has none.
        if (data1 < kProgramEntries && data_->controlBlock[data1][0])
            PostMainWindow(WM_PROGRAM_CHANGE, static_cast<uintptr_t>(channel),
                           reinterpret_cast<intptr_t>(data_->controlBlock[data1]));
        break;
    // Leaves key pressure (0xA0), channel pressure (0xD0) and pitch bend (0xE0).
    default:
        ThruMessage(static_cast<uint32_t>(kind), channel, data1, data2);
        break;
    }
}

namespace {

// Whether a note falls in the slot's channel, key and velocity ranges.
bool SlotTakesNote(const SetupSlot& s, int channel, int key, int velocity) {
    // The map is read at the velocity as played, before the slot's offset is added. A zero entry
    // makes the slot ignore that velocity.
    return s.active == 1 && s.midiInChannel == static_cast<uint32_t>(channel) &&
           static_cast<uint32_t>(key) >= s.keyLow && static_cast<uint32_t>(key) <= s.keyHigh &&
           static_cast<uint32_t>(velocity) >= s.velocityLow &&
           static_cast<uint32_t>(velocity) <= s.velocityHigh && s.velocityMap[velocity] != 0;
}

// The note is an int because transposing can take it outside 0 to 127; NoteOn checks the range
// before narrowing it to a byte.
struct OutNote {
    int note;
    int velocity;
};

// The key and velocity the slot sends for a key played at v (its velocity
// with the slot's offset).
OutNote SlotOutNote(const SetupSlot& s, int key, int v) {
    const uint32_t sfx = s.sfxFlags;
    // With both bits set the map is indexed by key and gives the note, and the velocity goes out
    // as it is.
    if ((sfx & 0x200) && (sfx & 0x4000000))
        return {s.velocityMap[key], v};
    // Each key plays the same note, set by the transpose alone: -12 gives note 48 whatever key was
    // struck.
    if (sfx & 0x200)
        return {static_cast<int>(s.transpose) + 60, s.velocityMap[v]};
    return {static_cast<int>(s.transpose) + key, s.velocityMap[v]};
}

} // namespace

// The pool must hold a note, because TakeNote's result is used unchecked; NoteOn tests
// notePoolCount before it gets here. Adding at the tail keeps a list in the order the keys were
// played.
HeldNote* CSetupBank::HoldNote(int channel, int key, SetupSlot* slot, ListHead* list) {
    HeldNote* n = TakeNote();
    --data_->notePoolCount;
    n->inChannel = static_cast<uint8_t>(channel);
    n->inNote = static_cast<uint8_t>(key);
    n->slot = slot;
    AddTail(list, &n->node);
    return n;
}

// Decides whether a played key goes on to sound. The order of the steps matters: an early step may
// already have moved a counter or added to slotNotes when a later one drops the note. At most two
// pool notes are used, counting the one NoteOn takes for a note that passes, which is why NoteOn
// asks for two under monophony.
bool CSetupBank::PassesSlotEffects(SetupSlot& s, int channel, int key, int v) {
    const uint32_t sfx = s.sfxFlags;
    // A note the effects drop may still be held, marked, so that its
    // note-off finds it.
    auto mark = [&](uint8_t marker) {
        // The markers 0xFE and 0xFF stand where a status byte would be. NoteOff finishes such a
        // note without sending or releasing anything.
        HoldNote(channel, key, &s, &data_->heldNotes)->outStatus = marker;
    };
    // Bit 0x4 drops notes while the channel's pedal is down, and bit 0x8 drops them while it is
    // up.
    if ((sfx & 0x4) && data_->channelState[channel] == 127)
        return false;
    if ((sfx & 0x8) && data_->channelState[channel] == 0)
        return false;
    if (sfx & 0x800) {
        // FinishNote counts back down, so this follows the keys held. With a value of 2 the first
        // two held keys play and a third is marked.
        if (++s.noteCounter > static_cast<int32_t>(s.playingMannerValue)) {
            mark(0xFE);
            return false;
        }
    }
    if (sfx & 0x1000) {
        // The reverse case: with a value of 2 the first two held keys are marked and the third one
        // plays.
        if (++s.noteCounter <= static_cast<int32_t>(s.playingMannerValue)) {
            mark(0xFE);
            return false;
        }
    }
    if (sfx & kMonophony) {
        const bool highest = (sfx & 0x2) != 0;
        // Read before the new key joins slotNotes; afterwards the key would be compared with
        // itself.
        const int edge = highest ? HighestHeldNote(&s.slotNotes) : LowestHeldNote(&s.slotNotes);
        HoldNote(channel, key, &s, &s.slotNotes);
        // An equal key loses too. In highest mode with 60 held, 64 goes on while 55 or a second 60
        // is marked. The key stays in slotNotes either way, until FinishNote takes it out.
        if (highest ? key <= edge : key >= edge) {
            mark(0xFF);
            return false;
        }
    }
    bool dropped = false;
    if (sfx & 0x4000) {
        // Lets one note in noteNumberX through: with 3, counts 1 and 2 are dropped, and the third
        // plays and sets the counter back to 0.
        if (++s.noteNumberCounter < s.noteNumberX)
            dropped = true;
        else
            s.noteNumberCounter = 0;
    }
    if (!dropped && (sfx & 0x8000)) {
        // At least 1, since x is the divisor of the modulo below.
        const uint32_t x = std::max<uint32_t>(1, s.noteNumberX);
        // Drops one note in x, with the phase set by the slot index so that neighbouring slots can
        // drop different notes. For slot 4 and x = 3 the drop comes at count 4 and the counter
        // returns to 1, so two notes pass before the next drop.
        if (++s.noteNumberCounter == s.slotIndex % x + x) {
            s.noteNumberCounter = s.slotIndex % x;
            dropped = true;
        }
    }
    if (dropped) {
        // The steps above have already counted this note or put it in slotNotes. It has to be held
        // as well, or its note-off would find nothing to undo that with.
        if (sfx & kPlayingManner)
            mark(0xFE);
        else if (sfx & kMonophony)
            mark(0xFF);
        return false;
    }
    bool silent = false;
    if (sfx & 0x400000) {
        const int value = (sfx & 0x800000) ? s.velocityMap[key] : key;
        SendController(&s, s.noteController, value);
        // Controller 129 keeps the note from sounding. There is no early return, so the velocity
        // controller below still gets its value.
        silent = silent || s.noteController == 129;
    }
    if (sfx & 0x1000000) {
        const int value = (sfx & 0x2000000) ? s.velocityMap[v] : v;
        SendController(&s, s.velocityController, value);
        silent = silent || s.velocityController == 129;
    }
    return !silent;
}

// Starts or unmutes the slot's sample for a held note. PlaySlot is given the address of the note's
// own voice field, which is what NoteOff later releases by.
void CSetupBank::StartSampleNote(SetupSlot& s, HeldNote* n, CSoundEngine* engine) {
    WaveInfo& w = s.wave;
    const int outNote = n->outNote, outVelocity = n->outVelocity;
    if (s.triggerMode == kTriggerSync) {
        if (static_cast<uint32_t>(outNote) != s.rootNote)
            return;
        // A sync loop's voice is started once and keeps running between notes; NoteOff mutes it
        // and a later note-on unmutes it. StopSyncLoops clears the flag.
        if (!(w.stateFlags & kStateVoiceStarted)) {
            std::lock_guard<std::recursive_mutex> lock(gEngineLock);
            engine->PlaySlot(&s, &n->voice, outNote, outVelocity, 0);
            engine->UnmuteSlot(&s, outVelocity);
            w.stateFlags |= kStateVoiceStarted;
        }
        // The first sync note of a stopped bank sets the other sync loops going too, so that they
        // run together from here.
        if (!data_->syncRunning)
            StartSyncLoops(0);
        if (w.playFlags & kPlaySyncRestart) {
            // Cleared before the call, because RestartFlaggedSyncLoops posts a note-on for each
            // active sync slot still carrying the flag, and this slot is being played already.
            w.playFlags &= ~kPlaySyncRestart;
            RestartFlaggedSyncLoops();
        }
        if (!(w.stateFlags & kStateSyncUnmuted) && data_->syncRunning)
            engine->UnmuteSlot(&s, outVelocity);
    } else if ((w.playFlags & kPlayLatching) && s.keyLow == static_cast<uint32_t>(outNote)) {
        // Further note-ons for a latching slot start nothing while this flag is set.
        if (!(w.stateFlags & kStateOneShotStarted)) {
            engine->PlaySlot(&s, &n->voice, outNote, outVelocity, 1);
            w.stateFlags |= kStateOneShotStarted;
        }
    } else if (s.triggerMode == kTriggerTuned || s.keyLow == static_cast<uint32_t>(outNote)) {
        // A tuned slot plays at any note it is given; other slots reaching this point play just at
        // their lowest key.
        engine->PlaySlot(&s, &n->voice, outNote, outVelocity, 1);
        w.stateFlags |= kStateVoiceStarted;
    }
}

// One key may sound several slots, and each of them gets a held note of its own. A slot that
// refuses the key does not stop the search.
void CSetupBank::NoteOn(int channel, int key, int velocity) {
    CSoundEngine* engine = GetMainEngine();
    for (SetupSlot& s : data_->slots) {
        if (!SlotTakesNote(s, channel, key, velocity))
            continue;
        // Velocity 120 with an offset of 20 gives 127, which keeps v a valid index into the 128
        // MIDI values.
        const int v = std::clamp(velocity + s.velocityOffset, 0, 127);
        // Monophony holds the key twice, in slotNotes and in heldNotes. The test comes before the
        // effects, so a short pool skips the slot without moving its counters.
        const int needed = (s.sfxFlags & kMonophony) ? 2 : 1;
        if (data_->notePoolCount < needed)
            continue;
        if (s.sfxFlags && !PassesSlotEffects(s, channel, key, v))
            continue;
        const OutNote out = SlotOutNote(s, key, v);
        // A transposed key outside the MIDI range is not played.
        if (out.note < 0 || out.note > 127)
            continue;
        HeldNote* n = HoldNote(channel, key, &s, &data_->heldNotes);
        n->inVelocity = static_cast<uint8_t>(v);
        n->outStatus = static_cast<uint8_t>(0x90 + s.midiOutChannel);
        n->outNote = static_cast<uint8_t>(out.note);
        n->outVelocity = static_cast<uint8_t>(out.velocity);
        // Stands for no voice until PlaySlot is handed this field; a slot that starts nothing
        // leaves it so.
        n->voice = -1;
        n->onTime = TimerNowMs();
        if (s.kind == kSlotSample) {
            if (engine)
                StartSampleNote(s, n, engine);
        } else if (s.kind == kSlotVideo) {
            PostMainWindow(WM_VIDEO_NOTE_ON, SlotParam(&s, data_->bankNumber),
                           static_cast<intptr_t>(NoteWord(n)));
        } else {
            MidiOut(NoteWord(n));
        }
    }
}

// A note's end: back to the pool with its slot's bookkeeping.
void CSetupBank::FinishNote(HeldNote* n) {
    SetupSlot* s = n->slot;
    const int channel = n->inChannel;
    // 255 replaces the key of a note that the pedal kept after its note-off. It becomes -2 here
    // and is searched for as -1 below.
    const int key = n->inNote == 255 ? -2 : n->inNote;
    RemoveNode(&n->node);
    AddTail(&data_->freeNotes, &n->node);
    ++data_->notePoolCount;
    if (!s)
        return;
    if (s->sfxFlags & kMonophony) {
        // A note the pedal held has lost its key; its place in the slot's
        // list is the first of its channel.
        HeldNote* k = FindHeldNote(key == -2 ? -1 : key, channel, &s->slotNotes);
        // Returns the second pool note that monophony took, so the count comes out where it was
        // before the key.
        if (k) {
            RemoveNode(&k->node);
            AddTail(&data_->freeNotes, &k->node);
            ++data_->notePoolCount;
        }
    }
    // The test keeps the counter from going below zero.
    if ((s->sfxFlags & kPlayingManner) && s->noteCounter > 0)
        --s->noteCounter;
}

// Ends each held note of the key, since several slots may have answered it. FinishNote unlinks the
// note, so after each one the search begins again from a node that is still in the list.
void CSetupBank::NoteOff(int channel, int key) {
    CSoundEngine* engine = GetMainEngine();
    ListHead* held = &data_->heldNotes;
    // Nodes the pedal holds stay in the list; the search starts after them.
    ListNode* from = StartSentinel(held);
    while (true) {
        HeldNote* n = nullptr;
        // The closing sentinel has no successor, which ends the walk before it could be taken for
        // a note.
        for (ListNode* node = from->succ; node && node->succ; node = node->succ) {
            HeldNote* h = NodeNote(node);
            if (h->inNote == key && h->inChannel == channel) {
                n = h;
                break;
            }
        }
        if (!n)
            return;
        if (n->outStatus == 0xFE || n->outStatus == 0xFF) {
            FinishNote(n);
            continue;
        }
        // Keeps just the low nibble. A status under 0x10 marks a note whose key is up, and the
        // pedal branch of ControlChange looks for exactly that.
        n->outStatus &= 0x0F;
        SetupSlot* s = n->slot;
        if (s->kind == kSlotSample) {
            if (data_->channelState[channel] != 0 && !(s->sfxFlags & 0x8)) {
                // With the pedal down the voice goes on. The key is replaced by 255 so that a
                // later note-off for the same key cannot match this note, and the search moves on
                // past it.
                n->inNote = 255;
                from = &n->node;
                continue;
            }
            WaveInfo& w = s->wave;
            if (s->triggerMode == kTriggerSync && s->keyLow == n->outNote) {
                // A sync loop is muted, not released, so it keeps its place in time with the other
                // loops.
                if ((w.stateFlags & kStateSyncUnmuted) && data_->syncRunning && engine)
                    engine->MuteSlot(s);
            } else if (s->triggerMode == kTriggerTuned || s->keyLow == n->outNote) {
                if (engine)
                    engine->ReleaseVoice(n->voice);
                // Without this the slot's next note-on could find its voice marked as started and
                // play nothing.
                w.stateFlags &= ~(kStateVoiceStarted | kStateOneShotStarted);
            }
        } else if (s->kind == kSlotVideo) {
            PostMainWindow(WM_VIDEO_NOTE_OFF, SlotParam(s, data_->bankNumber),
                           static_cast<intptr_t>(NoteWord(n)));
        } else {
            // MIDI output needs a full note-off status; the low nibble left above is replaced by
            // 0x80 plus the slot's output channel.
            n->outStatus = static_cast<uint8_t>(0x80 + s->midiOutChannel);
            MidiOut(NoteWord(n));
        }
        FinishNote(n);
    }
}

// Handles the controllers that have a meaning in the studio first, then offers the same message to
// the slots listening on the channel. The second part runs whichever branch was taken.
void CSetupBank::ControlChange(int channel, int controller, int value) {
    CSoundEngine* engine = GetMainEngine();
    if (controller == 7) {
        // Volume is matched on the slot's output channel, unlike the loop at the end, which
        // matches on the input channel.
        for (SetupSlot& s : data_->slots)
            if (s.active && s.kind != kSlotVideo &&
                s.midiOutChannel == static_cast<uint32_t>(channel) && engine)
                engine->UpdateSlotVelocity(&s, value);
    } else if (controller == 70) {
        // Sixteen tracks to a bank: channel 3 of bank 2 is track 35.
        if (engine)
            engine->SetTrackFilter(static_cast<int>(data_->bankNumber * 16 + channel), value);
    } else if (controller == 64) {
        // Values from 64 up count as pedal down. The state is held as 127 or 0 because
        // PassesSlotEffects compares with exactly those two.
        data_->channelState[channel] = value >= 64 ? 127 : 0;
        if (value < 64) {
            ListNode* node = data_->heldNotes.head;
            while (node && node->succ) {
                // Fetched first, because FinishNote moves the node to the free list and its
                // successor would then lead into the pool.
                ListNode* next = node->succ;
                HeldNote* n = NodeNote(node);
                // Keys still down keep their 0x9n status and are passed over; this ends the notes
                // whose note-off came while the pedal was down.
                if (n->inChannel == channel && n->outStatus < 0x10) {
                    SetupSlot* s = n->slot;
                    if (s->kind == kSlotSample) {
                        WaveInfo& w = s->wave;
                        const bool latched =
                            (w.playFlags & kPlayLatching) || (w.stateFlags & kStateOneShotStarted);
                        // A latched sample at the slot's lowest key keeps sounding, though its
                        // held note is still finished below.
                        if (!(latched && s->keyLow == n->outNote) &&
                            (s->triggerMode == kTriggerTuned || s->keyLow == n->outNote)) {
                            if (engine)
                                engine->ReleaseVoice(n->voice);
                            w.stateFlags &= ~kStateVoiceStarted;
                        }
                    } else if (s->kind == kSlotVideo) {
                        PostMainWindow(WM_VIDEO_NOTE_OFF, SlotParam(s, data_->bankNumber),
                                       static_cast<intptr_t>(NoteWord(n)));
                    }
                    FinishNote(n);
                }
                node = next;
            }
            // The exchange lets one release do the reset. The other channels' pedals are cleared
            // here and told so on the output, so none stays down.
            if (gSustainResetPending.exchange(0)) {
                std::fill(std::begin(data_->channelState), std::end(data_->channelState), 0);
                for (int c = 0; c < 16; ++c)
                    MidiOut(Word(0xB0 + c, 64, 0));
            }
        }
    } else if (controller == 16) {
        ApplyCrossfader(value);
    }
    for (SetupSlot& s : data_->slots) {
        if (!s.active || s.midiInChannel != static_cast<uint32_t>(channel))
            continue;
        const uint32_t sfx = s.sfxFlags;
        if (controller == 64) {
            // The pedal is passed on for slots with bit 0x10 or 0x4, but not if bit 0x8 is set.
            if ((sfx & (0x10 | 0x4)) && !(sfx & 0x8))
                MidiOut(Word(0xB0 + static_cast<int>(s.midiOutChannel), 64, value));
            // Both pressing and releasing the pedal put the note counter back to its restart
            // value.
            if (sfx & kNoteNumber)
                s.noteNumberCounter = s.noteNumberRestart;
        } else if (sfx & 0x10) {
            // Controllers 120 to 127 are MIDI channel mode messages, so they are never redirected
            // and go out under their own number.
            if ((sfx & 0x10000) && controller < 120)
                SendController(&s, s.controllerTarget,
                               (sfx & 0x20000) ? s.velocityMap[value] : value);
            else
                MidiOut(Word(0xB0 + static_cast<int>(s.midiOutChannel), controller, value));
        }
    }
}

// Forwards pressure and pitch bend to the slots on the channel. Pitch bend has its own set of flag
// bits, while both kinds of pressure share the other set.
void CSetupBank::ThruMessage(uint32_t kind, int channel, int data1, int data2) {
    const bool pitch = kind == 0xE0;
    for (SetupSlot& s : data_->slots) {
        if (!s.active || s.midiInChannel != static_cast<uint32_t>(channel))
            continue;
        const uint32_t sfx = s.sfxFlags;
        if (!(sfx & (pitch ? 0x20u : 0x40u)))
            continue;
        const int out = static_cast<int>(kind) + static_cast<int>(s.midiOutChannel);
        if (!(sfx & (pitch ? 0x100000u : 0x40000u))) {
            // Channel pressure carries one data byte, so the second is sent as 0.
            MidiOut(kind == 0xD0 ? Word(out, data1, 0) : Word(out, data1, data2));
            continue;
        }
        // The value is in the first byte for channel pressure and in the second for the rest. For
        // pitch bend that is the upper seven bits, so a centred wheel gives 64.
        const int value = kind == 0xD0 ? data1 : data2;
        const bool mapped = (sfx & (pitch ? 0x200000u : 0x80000u)) != 0;
        SendController(&s, pitch ? s.pitchWheelController : s.aftertouchController,
                       mapped ? s.velocityMap[value] : value);
    }
}

// Starts the bank's sync samples together, startTicks into the sequence. Loops already unmuted are
// left playing. The voices start at velocity 0, and a slot's own note unmutes it later.
void CSetupBank::StartSyncLoops(double startTicks) {
    CSoundEngine* engine = GetMainEngine();
    data_->syncRunning = 1;
    // Microseconds per tick to milliseconds: at 5000, 400 ticks give an offset of 2000 ms. Slots
    // are given an offset only when it is above 0.
    const int32_t offset = static_cast<int32_t>(GetTickDuration() * startTicks * 0.001);
    for (SetupSlot& s : data_->slots) {
        if (!s.active || s.kind != kSlotSample || s.triggerMode != kTriggerSync ||
            (s.wave.stateFlags & kStateSyncUnmuted))
            continue;
        if (offset > 0) {
            s.startOffsetMs = offset;
            s.startOffsetValid = 1;
        }
        // No held note stands behind these voices, so the number written here is discarded;
        // StopSyncLoops releases by the slot's wave.voice.
        int16_t scratch = -1;
        if (engine)
            engine->PlaySlot(&s, &scratch, static_cast<uint8_t>(s.rootNote + s.transpose), 0, 1);
    }
    {
        // Marks the voices as started, so that StartSampleNote does not start a second one when
        // the slot's key is played.
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        for (SetupSlot& s : data_->slots)
            if (s.active && s.kind == kSlotSample && s.triggerMode == kTriggerSync)
                s.wave.stateFlags |= kStateVoiceStarted;
    }
    if (!engine || !engine->IsRenderBusy())
        PostMainWindow(WM_SYNC_LOOPS_CHANGED, 0, data_->bankNumber);
}

void CSetupBank::RestartFlaggedSyncLoops() {
    for (SetupSlot& s : data_->slots)
        if (s.active && s.triggerMode == kTriggerSync && (s.wave.playFlags & kPlaySyncRestart)) {
            // Cleared before posting, so a second call cannot queue the same restart again.
            s.wave.playFlags &= ~kPlaySyncRestart;
            // The restart is queued as a note-on from input 1000 plus the bank, on channel 0 at
            // full velocity, so it does not run inside the NoteOn that may have led here.
            PostMainWindow(platform::MM_MIM_DATA, 1000 + data_->bankNumber,
                           static_cast<intptr_t>(Word(0x90, static_cast<int>(s.rootNote), 127)));
        }
    PostMainWindow(WM_SYNC_LOOPS_CHANGED, 0, data_->bankNumber);
}

// Ends the bank's sync play: unmuted slots get a note-off queued, and started voices are released
// directly.
void CSetupBank::StopSyncLoops() {
    CSoundEngine* engine = GetMainEngine();
    for (SetupSlot& s : data_->slots) {
        if (!s.active || s.kind != kSlotSample || s.triggerMode != kTriggerSync)
            continue;
        if (s.wave.stateFlags & kStateSyncUnmuted)
            PostMainWindow(platform::MM_MIM_DATA, 1000 + data_->bankNumber,
                           static_cast<intptr_t>(Word(0x80, static_cast<int>(s.rootNote), 0)));
        if (s.wave.stateFlags & kStateVoiceStarted) {
            if (engine)
                engine->ReleaseVoice(s.wave.voice);
            s.wave.stateFlags &= ~kStateVoiceStarted;
        }
    }
    data_->syncRunning = 0;
    // Makes the next SyncPlayPosition call take a new baseline, so the shown position begins at 0
    // again.
    gSyncBaselineTaken = 0;
    PostMainWindow(WM_SYNC_LOOPS_CHANGED, 0, data_->bankNumber);
}

// Queues a note-off for a one-shot slot that is sounding. A null slot, another trigger mode or a
// slot not started does nothing.
void CSetupBank::ReleaseLatchedSlot(SetupSlot* s) {
    if (s && s->triggerMode == kTriggerOneShot && (s->wave.stateFlags & kStateOneShotStarted))
        PostMainWindow(platform::MM_MIM_DATA, 1000 + data_->bankNumber,
                       static_cast<intptr_t>(Word(0x80, static_cast<int>(s->rootNote), 0)));
}

void CSetupBank::ReleaseLatchedSlots() {
    for (SetupSlot& s : data_->slots)
        if (s.active && s.kind == kSlotSample && s.triggerMode == kTriggerOneShot)
            ReleaseLatchedSlot(&s);
}

void CSetupBank::ReleaseHeldSlots() {
    for (SetupSlot& s : data_->slots)
        if (s.player.holdFlags & 1) {
            // Slots without the hold bit keep their last note and velocity, and the other hold
            // bits are left as they are.
            s.player.lastVelocity = 0;
            s.player.lastNote = 0;
            s.player.holdFlags &= ~1u;
        }
}

void CSetupBank::RewindVideoSlots() {
    // The video pads' playing range and position are not kept yet: a video
    // slot has nothing to go back to.
}

// Sync loops are stopped first, then latched slots, then the held notes, and last the players'
// hold state.
void CSetupBank::ReleaseAll() {
    if (data_->syncRunning)
        StopSyncLoops();
    ReleaseLatchedSlots();
    ReleaseHeldNotes(data_->bankNumber);
    ReleaseHeldSlots();
    RewindVideoSlots();
}

// Moves a playing sequence to a percentage of its length. The engine lock is taken before the
// sequence lock; code that needs both must keep that order or risk a deadlock.
void CSetupBank::SeekPercent(float percent) {
    std::lock_guard<std::recursive_mutex> engineLock(gEngineLock);
    SetupSequence& q = data_->sequence;
    double length = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        // Bit 0 must be set in the play state for a seek to do anything. The return comes before a
        // queue rebuild is requested, so nothing needs undoing.
        if (!(q.playState & 1))
            return;
        length = GetSongLengthTicks();
    }
    // 25 percent of 7680 ticks is 1920. Values above 100 stop at the length and take the end
    // branch below.
    const double target = std::clamp(length * percent * 0.01, 0.0, length);
    // The deck starts again from the new place as a resumed deck does, and
    // what it had queued of the old place gives way at once.
    CSoundEngine* engine = GetMainEngine();
    // Switched off again at the end of the function; a return added in between would leave it on.
    if (engine)
        engine->SetQueuedRebuild(true);
    // The notes the sequence holds end here at once, not through the main
    // window's queue, where their note-offs would end the notes chased below.
    std::vector<std::pair<int, int>> keys;
    // The keys are copied out first, because NoteOff unlinks nodes from the very list walked here.
    // Monophony's marked notes and notes the pedal holds are left for ReleaseAll.
    for (ListNode* node = StartSentinel(&data_->heldNotes)->succ; node && node->succ;
         node = node->succ)
        if (const HeldNote* h = NodeNote(node); h->outStatus != 0xFF && h->inNote != 255)
            keys.push_back({h->inChannel, h->inNote});
    for (const auto& [channel, key] : keys)
        NoteOff(channel, key);
    if (engine)
        for (SetupSlot& slot : data_->slots)
            if (slot.active && slot.kind == kSlotSample && slot.triggerMode == kTriggerSync &&
                (slot.wave.stateFlags & kStateSyncUnmuted))
                engine->MuteSlot(&slot);
    ReleaseAll();
    if (engine)
        engine->StopBankVoices(data_->bankNumber);
    if (target < length) {
        // ReleaseAll has cleared syncRunning, so the loops are started anew at the target before
        // the sequence is chased to the same tick.
        StartSyncLoops(target);
        ChaseSequence(static_cast<uint32_t>(target));
    } else {
        // At the end nothing is left to sound: the next tick ends the song.
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        q.eventIndex = q.eventCount;
        // One past the last event, in step with eventIndex; with no events there is no array to
        // point into.
        q.current = q.events ? q.events + q.eventCount : nullptr;
        q.startTick = q.positionTick = length;
        q.clockTaken = 0;
    }
    if (engine)
        engine->SetQueuedRebuild(false);
}

// False when there is no media I/O, no path or no entry for it, and the slot is then not touched.
// The entry is a local, so its address is good just for the call below.
bool CSetupBank::AssignPathToSlot(int slot, const char* path) {
    CMediaIO* io = GetMediaIO();
    FileEntry entry;
    if (!io || !path || !io->FillFileEntry(path, &entry))
        return false;
    return AssignEntryToSlot(slot, &entry);
}

} // namespace studio
