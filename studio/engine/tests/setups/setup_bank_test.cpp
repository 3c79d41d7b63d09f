/*
 * Exercises a setup bank from its fresh state to loaded files and held notes. The tests that use a
 * bank object call NewSetup first, since it fills in the slots and the sequence that the other
 * calls work on. Loading also needs a media object published with SetMediaIO, and releasing notes
 * needs the bank in gSetupBanks, because that call takes only a bank number. Results are read
 * straight from the bank's data, or from the messages that the fixture's shell has collected.
 */
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <cstring>

namespace studio {
namespace {

using testing::MediaTest;
using testing::RunTool;

TEST_F(MediaTest, NewSetupDefaults) {
    CSetupBank bank;
    bank.NewSetup(1);
    SetupData* d = bank.GetData();
    // The bank number counts from 0 and the name from 1.
    EXPECT_STREQ(d->setupName, "Setup2");
    EXPECT_EQ(d->tempo, 120.0);
    EXPECT_EQ(d->sequence.ticksPerQuarter, 384);
    EXPECT_EQ(d->sequence.beatsPerBar, 4);
    // Four bars of 4 beats at 384 ticks: 4 * 1536 = 6144. At 120 BPM a beat lasts 500 ms, so the
    // 16 beats take the 8000 ms checked below.
    EXPECT_EQ(bank.GetSongLengthTicks(), 6144.0);
    EXPECT_EQ(d->sequence.eventCount, 0u);
    EXPECT_NE(d->sequence.events, nullptr);
    EXPECT_EQ(bank.GetTicksPerBar(), 1536u);
    EXPECT_NEAR(bank.GetSongLengthMs(), 8000.0, 1e-6);

    // In these rows, slots 0 to 15 use track slot + 16, while slots from 16 on use their own
    // number. Roots run on from 36 at slot 0 and from 84 at slot 8.
    const struct {
        int slot;
        uint32_t kind, root;
        const char* comment;
        uint32_t track;
    } slots[] = {{0, kSlotMidiZone, 36, "Sample 1", 16},  {7, kSlotMidiZone, 43, "Sample 8", 23},
                 {8, kSlotMidiZone, 84, "Sample 9", 24},  {15, kSlotMidiZone, 91, "Sample 16", 31},
                 {16, kSlotVideo, 47, "Video 1", 16},     {17, kSlotMidiZone, 95, "Video 2", 17},
                 {23, kSlotMidiZone, 60, "Sample 24", 23}};
    for (const auto& c : slots) {
        const SetupSlot* s = bank.GetSlot(c.slot);
        EXPECT_EQ(s->kind, c.kind) << c.slot;
        EXPECT_EQ(s->rootNote, c.root) << c.slot;
        EXPECT_EQ(s->keyLow, c.root);
        EXPECT_EQ(s->keyHigh, c.root);
        EXPECT_STREQ(s->comment, c.comment);
        EXPECT_EQ(s->wave.engineTrack, c.track) << c.slot;
        EXPECT_EQ(s->midiOutChannel, static_cast<uint32_t>(c.slot % 16));
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // "c" of the next word is one. The byte 0xE9 is an accented e in Windows-1252.
        EXPECT_STREQ(s->filePath, "aucun \xE9"
                                  "chantillon ou fichier AVI charg\xE9");
    }
    EXPECT_EQ(bank.GetSlot(16)->player.videoFlags, 0x402u);
    EXPECT_EQ(bank.GetSlot(16)->player.effectSets[0].GetWord(2), 1u | 1u << 8);
    EXPECT_EQ(bank.GetSlot(3)->player.effectSets[0].GetWord(0), 1u << 23);
    EXPECT_EQ(bank.GetSlot(3)->player.effectSets[0].GetWord(9), 0u);
    // Slot 17 is labelled as a video but its kind is a MIDI zone, so it isn't counted.
    EXPECT_EQ(bank.CountVideoSlots(), 1);

    // This global is changed before NewSetup so that the new slots are built under it. The checks
    // that follow are EXPECTs, which don't leave the test, so the line that sets it to 1 is still
    // reached.
    gSlotSettings.mixFormat = 3;
    bank.NewSetup(0);
    EXPECT_EQ(bank.GetSlot(0)->outputMode, 4u);
    EXPECT_EQ(bank.GetSlot(0)->wave.engineTrack, 0u);
    gSlotSettings.mixFormat = 1;
}

TEST_F(MediaTest, SlotsByNote) {
    CSetupBank bank;
    bank.NewSetup(0);
    SetupSlot* a = bank.GetSlot(2);
    SetupSlot* b = bank.GetSlot(5);
    // Slots in tuned mode are passed over by the note lookup, so both slots get another mode
    // before their notes are compared.
    a->triggerMode = kTriggerOneShot;
    b->triggerMode = kTriggerSync;
    b->rootNote = a->rootNote; // 38
    EXPECT_EQ(bank.FindSlotForNote(38), -1) << "two slots share the note";
    b->rootNote = 50;
    EXPECT_EQ(bank.FindSlotForNote(38), 2);
    EXPECT_EQ(bank.FindSlotForNote(40), -1) << "only a tuned slot has it";
    EXPECT_EQ(bank.FindSampleSlotByNote(38), -1) << "not an active sample slot";
    a->active = 1;
    a->kind = kSlotSample;
    EXPECT_EQ(bank.FindSampleSlotByNote(38), 2);
    bank.GetSlot(0)->triggerMode = kTriggerTuned;
    EXPECT_EQ(bank.FindSampleSlotByNote(36), -1) << "none is -1, not slot 0";
}

TEST_F(MediaTest, SampleTempoFromFoldersAndBpmInf) {
    Folder("c/Loops/128 House/300/deep");
    Folder("c/Beats/95 Break/sub");
    std::ofstream(Path("c/Beats/bpm.inf")) << "[Tempo]\nBPM=90\n";
    // A folder number outside the accepted range is skipped and the search goes on upwards: 300
    // gives way to 128. The bpm.inf value of 90 wins over the nearer folder's 95. The lower limit
    // lies just above 40, and -1 means no tempo was found.
    const struct {
        const char* path;
        float tempo;
    } cases[] = {
        {"C:\\Loops\\128 House\\a.wav", 128.0f},
        {"C:\\Loops\\128 House\\300\\deep\\a.wav", 128.0f},
        {"C:/Beats/95 Break/sub/a.wav", 90.0f},
        {"C:/Loops/a.wav", -1.0f},
        {"C:/40 slow/a.wav", -1.0f},
        {"C:/41 slow/a.wav", 41.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSetupBank::GetSampleTempo(c.path), c.tempo) << c.path;
}

TEST_F(MediaTest, SongsOnADeck) {
    RunTool("sox -n -r 22050 -c 1 -b 16 " + Path("c/song.wav") + " synth 2 sine 440");
    CMediaIO io(false);
    SetMediaIO(&io);
    CSetupBank bank;
    bank.NewSetup(0);
    FileEntry entry;
    ASSERT_EQ(io.FillFileEntry("C:/song.wav", &entry), 1);
    ASSERT_TRUE(bank.AddFileEntry(&entry, true));
    SetupData* d = bank.GetData();
    const SetupSlot* s = bank.GetSlot(8);
    EXPECT_EQ(s->kind, kSlotSample);
    EXPECT_EQ(s->active, 1u);
    // The source is mono at 22050 Hz, but 2 s are stored as 44100 frames a second of 4 bytes each,
    // 352800 bytes.
    EXPECT_EQ(s->wave.sampleBytes, 2u * 44100 * 4) << "converted to the slot's output mode";
    EXPECT_TRUE(s->wave.playFlags & kPlayGlobalMemory);
    EXPECT_EQ(s->wave.format->samplesPerSec, 44100u);
    EXPECT_STREQ(s->filePath, "C:/song.wav");
    EXPECT_EQ(s->fileNameOffset, 3u);
    EXPECT_STREQ(d->setupPath, "C:/song.wav");
    EXPECT_STREQ(d->setupName, "song");
    ASSERT_EQ(d->sequence.eventCount, 4u);
    // 2,000 ms at 120 BPM and 384 ticks per quarter: 1,536 ticks, one bar.
    const SequenceEvent* e = d->sequence.events;
    // Status, note and velocity are packed from the low byte up: 0x90, 0x54 = 84, 0x7F = 127.
    // Notes 84 and 47 are the default roots of slots 8 and 16. The last two events have velocity
    // 0, which in MIDI ends the note.
    EXPECT_EQ(e[0].message, 0x7F5490u);
    EXPECT_EQ(e[1].message, 0x7F2F90u);
    EXPECT_EQ(e[2].bar, 1);
    EXPECT_EQ(e[2].beat, 0);
    EXPECT_EQ(e[2].message, 0x5490u);
    EXPECT_EQ(e[3].message, 0x2F90u);
    EXPECT_EQ(bank.GetSongLengthTicks(), 1536.0);
    EXPECT_TRUE(bank.IsEntryLoaded(&entry));
    FileEntry longer = entry;
    longer.playTime = 2500;
    EXPECT_FALSE(bank.IsEntryLoaded(&longer)) << "plays longer than the bank's song";
    // The path is matched without regard to case, and a play time equal to the song's 2000 ms is
    // still accepted.
    longer.path = "C:/SONG.WAV";
    longer.playTime = 2000;
    EXPECT_TRUE(bank.IsEntryLoaded(&longer));

    // A streamed sample keeps its stream open with a ring and a first block.
    SetupSlot* streamed = bank.GetSlot(3);
    // The flag must be set before the assignment, which decides there how to load. The first block
    // of 44100 bytes is a quarter of a second, and the ring holds 262144 of the 352800 bytes.
    streamed->wave.playFlags |= kPlayStreamed;
    ASSERT_TRUE(bank.AssignEntryToSlot(3, &entry));
    ASSERT_NE(streamed->wave.streamRequest, nullptr);
    EXPECT_EQ(streamed->wave.streamRequest->ringBytes, 262144u);
    EXPECT_EQ(streamed->wave.sampleBytes, 44100u);
    EXPECT_EQ(streamed->wave.streamRequest->streamBytes, 2u * 44100 * 4);
    EXPECT_EQ(std::memcmp(streamed->wave.sampleData, bank.GetSlot(8)->wave.sampleData, 44100), 0);
    EXPECT_EQ(
        std::memcmp(streamed->wave.streamRequest->ring, bank.GetSlot(8)->wave.sampleData, 262144),
        0);

    FileEntry missing;
    (void)io.FillFileEntry("C:/none.wav", &missing); // the entry of a file that is gone
    EXPECT_FALSE(bank.AssignEntryToSlot(4, &missing));
    EXPECT_EQ(bank.GetSlot(4)->kind, kSlotMidiZone);
    EXPECT_EQ(bank.GetSlot(4)->keyLow, 36u);
    // Valid slots are 0 to 23, so the first number past either end is refused.
    EXPECT_FALSE(bank.AssignEntryToSlot(24, &entry));
    EXPECT_FALSE(bank.AssignEntryToSlot(-1, &entry));
    // Freed while the media object is still set; the stream request and the memory counter are
    // checked afterwards.
    bank.FreeAllSlots();
    EXPECT_EQ(bank.GetSlot(3)->wave.streamRequest, nullptr);
    EXPECT_EQ(GetMemoryCounter(14), 0);
    SetMediaIO(nullptr);
}

TEST_F(MediaTest, NotePool) {
    CSetupBank bank;
    bank.NewSetup(0);
    bank.ResetNoteLists();
    SetupData* d = bank.GetData();
    EXPECT_EQ(d->notePoolCount, kNotePoolSize);
    ListHead* held = &d->heldNotes;
    EXPECT_EQ(HighestHeldNote(held), 0);
    EXPECT_EQ(LowestHeldNote(held), 127);
    const struct { uint8_t channel, note; } notes[] = {{0, 60}, {0, 64}, {1, 40}};
    for (const auto& n : notes) {
        // Nodes move from the free list to the held list without being allocated. The cast relies
        // on the list node being at the start of HeldNote.
        ListNode* node = RemHead(&d->freeNotes);
        ASSERT_NE(node, nullptr);
        HeldNote* h = reinterpret_cast<HeldNote*>(node);
        h->inChannel = n.channel;
        h->inNote = n.note;
        h->slot = bank.GetSlot(0);
        h->outStatus = 0x90;
        AddTail(held, node);
    }
    EXPECT_EQ(HighestHeldNote(held), 64);
    EXPECT_EQ(LowestHeldNote(held), 40);
    EXPECT_EQ(FindHeldNote(64, 0, held)->inNote, 64);
    // A note of -1 matches any note, but the channel must still agree.
    EXPECT_EQ(FindHeldNote(-1, 1, held)->inNote, 40);
    EXPECT_EQ(FindHeldNote(64, 1, held), nullptr);
    EXPECT_EQ(FindLatchedNote(60, 0, held), nullptr);
    // The three held notes share slot 0, so this one flag makes note 60 count as latched.
    bank.GetSlot(0)->wave.stateFlags = kStateOneShotStarted;
    EXPECT_EQ(FindLatchedNote(60, 0, held)->inNote, 60);

    gSetupBanks[1] = &bank;
    ReleaseHeldNotes(1);
    gSetupBanks[1] = nullptr;
    const auto posts = shell_.Posts(platform::MM_MIM_DATA);
    // Three note-offs, then one controller message. 0x3C80 is note 60 off on channel 0, 0x2881 is
    // note 40 off on channel 1, and 0x40B0 sets controller 64, the sustain pedal, to 0. Source 11
    // stands for bank 1, as 10 does for bank 0.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].wparam, 11u);
    EXPECT_EQ(posts[0].lparam, 0x3C80);
    EXPECT_EQ(posts[2].lparam, 0x2881);
    EXPECT_EQ(posts[3].lparam, 0x40B0);
    bank.ResetNoteLists();
    EXPECT_EQ(d->notePoolCount, kNotePoolSize);
    EXPECT_EQ(HighestHeldNote(held), 0);
}

} // namespace
} // namespace studio
