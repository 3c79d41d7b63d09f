// Setup files: a save read back into the other bank, the file's layout as an
// outside walker sees it, damaged and odd files, and the search for moved
// samples.

#include "libs/smf/midi_file.h"
#include "platform/mmio/mmio.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/setups/engine_records.h"
#include "studio/engine/setups/setup_file.h"
#include "studio/engine/tests/media_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;
using testing::ToolOutput;
using testing::WriteBytes;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Works out an event's position as one count of ticks, so two events can be compared even when one
// keeps a whole offset in tick and the other splits it into beats. At 384 ticks per quarter and 3
// beats per bar, bar 1, beat 1, tick 10 gives 1152 + 384 + 10 = 1546.
uint32_t EventTime(const CSetupBank& bank, const SequenceEvent& e) {
    const SetupSequence& q = const_cast<CSetupBank&>(bank).GetData()->sequence;
    return e.bar * bank.GetTicksPerBar() + e.beat * q.ticksPerQuarter + e.tick;
}

// Fixture whose I/O layer and engine are members but are reached by the code under test through
// global pointers. The pointers are set once the base is ready and cleared before the members die.
class SetupFileTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        SetMediaIO(&io_);
        SetMainEngine(&engine_);
    }
    // The missing-file search is cleared here because a test may have installed one that lived on
    // its own stack.
    void TearDown() override {
        SetMainEngine(nullptr);
        SetMediaIO(nullptr);
        SetMissingFileSearch(nullptr);
        MediaTest::TearDown();
    }
    // Makes a mono 16-bit sine in the folder that the tests address as C:/. The default 0.2
    // seconds at 22050 Hz is 4410 frames, or 8820 bytes of sound.
    void Sample(const std::string& name, const char* seconds = "0.2") {
        RunTool("sox -n -r 22050 -c 1 -b 16 " + Path("c/" + name) + " synth " + seconds +
                " sine 440");
    }
    // A failed assertion here returns from this helper only. The calling test goes on, with the
    // slot unassigned.
    void AssignSample(CSetupBank& bank, int slot, const std::string& stored) {
        FileEntry entry;
        ASSERT_EQ(io_.FillFileEntry(stored.c_str(), &entry), 1) << stored;
        ASSERT_TRUE(bank.AssignEntryToSlot(slot, &entry)) << stored;
    }
    CMediaIO io_{false};
    CSoundEngine engine_{44100};
};

// A bank far from its defaults: every slot kind, its own tracks, the
// program-change table, a header and a long sequence.
void FillBank(CSetupBank& bank, uint16_t beatsPerBar) {
    // The bank must already have been through NewSetup. Nearly every value depends on the slot
    // index, so a slot read back in the wrong place shows up.
    SetupData& d = *bank.GetData();
    // The doubles chosen here have exact binary forms, so the test can compare them with plain
    // equality after the round trip.
    d.baseTempo = d.tempo = 133.25;
    d.headerValue = 7.5;
    d.spareValue = -2.0;
    d.startTick = 96;
    for (int i = 0; i < kSlotsPerBank; ++i) {
        SetupSlot& s = d.slots[i];
        s.transpose = i - 12;
        s.velocityOffset = -i;
        // Channel, keys and root note stay within what the loader accepts: channel below 16,
        // keyLow not above keyHigh, root below 128. A slot outside these limits would come back as
        // an empty zone and spoil the comparison.
        s.midiInChannel = static_cast<uint32_t>(i % 16);
        s.keyLow = 20 + i;
        s.keyHigh = 40 + i;
        s.rootNote = 30 + i;
        s.velocityMap[5] = static_cast<uint8_t>(100 - i);
        std::snprintf(s.comment, sizeof s.comment, "pad %d", i);
        s.storedValues[3] = static_cast<uint8_t>(i);
        s.triggerMode = 1u << (i % 3);
        s.crossfadePosition = static_cast<uint32_t>(i * 5);
        s.player.onCdrom = 0x100u + i;
        // One bit in the first 32-bit word and one in the second. Slot 3 gets bit 3 of word 0 and
        // bit 40 - 32 = 8 of word 1, so a loader that kept only one word would be noticed.
        s.player.effectSets[2] = CEffectSet{i, 40};
        s.player.videoMode = static_cast<uint32_t>(i % 3);
    }
    d.controlBlockPresent = 1;
    // Two entries far apart in the table, so that a wrong entry size would misplace the second.
    std::snprintf(d.controlBlock[0], 260, "C:/songs/first.wav");
    std::snprintf(d.controlBlock[126], 260, "C:/songs/last.wav");
    SetupSequence& q = d.sequence;
    // The metre is set before the bar length is read, so the positions below are cut by the metre
    // asked for.
    q.beatsPerBar = beatsPerBar;
    const uint32_t perBar = bank.GetTicksPerBar();
    q.eventCount = 3000;
    for (uint32_t i = 0; i < q.eventCount; ++i) {
        // Times rise strictly, by 38 or, when i % 7 wraps, by 31, so saved and loaded events can
        // be matched index by index. The last is 2999 * 37 + 3 = 110966, which is bar 72, tick 374
        // with bars of 1536 ticks.
        const uint32_t t = i * 37 + (i % 7);
        SequenceEvent& e = q.events[i];
        e = {};
        e.bar = static_cast<uint16_t>(t / perBar);
        // The beat stays 0 and the tick runs through the whole bar, past one quarter. The loader
        // may split the same time differently, which is why EventTime is used to compare.
        e.tick = static_cast<uint16_t>(t % perBar);
        // Packs status, note and velocity from the low byte up. Event 0 is 0x642490, a note-on for
        // note 36 at velocity 100; event 1 is 0x2581, a note-off for note 37 on the next channel.
        e.message =
            (i % 2 ? 0x80u : 0x90u) | (i % 16) | (36 + i % 60) << 8 | (i % 2 ? 0 : 100) << 16;
    }
}

// A slot as loaded into bank 1 (y) beside the slot it was saved from (x).
void ExpectSlotLoaded(const SetupSlot& x, const SetupSlot& y) {
    EXPECT_EQ(y.kind, x.kind);
    EXPECT_EQ(y.transpose, x.transpose);
    EXPECT_EQ(y.velocityOffset, x.velocityOffset);
    EXPECT_EQ(y.midiInChannel, x.midiInChannel);
    EXPECT_EQ(y.keyLow, x.keyLow);
    EXPECT_EQ(y.keyHigh, x.keyHigh);
    EXPECT_EQ(y.rootNote, x.rootNote);
    EXPECT_EQ(0, std::memcmp(y.velocityMap, x.velocityMap, 128));
    EXPECT_STREQ(y.comment, x.comment);
    EXPECT_EQ(y.storedValues[3], x.storedValues[3]);
    EXPECT_EQ(y.triggerMode, x.triggerMode);
    EXPECT_EQ(y.crossfadePosition, x.crossfadePosition);
    EXPECT_EQ(y.outputMode, x.outputMode);
    EXPECT_STREQ(y.filePath, x.filePath);
    EXPECT_EQ(y.fileNameOffset, x.fileNameOffset);
    EXPECT_EQ(y.player.onCdrom, x.player.onCdrom);
    EXPECT_EQ(y.player.videoMode, x.player.videoMode);
    // All 128 bits of each set are compared, not only the word that holds the slot's own number.
    for (int k = 0; k < 8; ++k)
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(y.player.effectSets[k].GetWord(w), x.player.effectSets[k].GetWord(w));
    EXPECT_EQ(y.bankNumber, 1u);
    // Bank 1 plays on engine tracks 16 to 31, so a slot saved on track 9 has to come back on track
    // 25.
    EXPECT_EQ(y.wave.engineTrack, x.wave.engineTrack % 16 + 16);
    EXPECT_EQ(y.wave.pan, x.wave.pan);
    EXPECT_EQ(y.wave.playFlags, x.wave.playFlags);
    if (x.kind == kSlotSample) {
        // The volume does not come back exactly from the file for every value, so a slot saved at
        // 40000 may return anywhere from 39989 to 40011. The round-trip test checks 0, 32768 and
        // 65536 more strictly.
        EXPECT_NEAR(double(y.wave.volume), double(x.wave.volume), 11.0);
        EXPECT_EQ(y.sampleLoaded, 1u);
        // The sound itself is loaded again from the path, so the pointer only has to be set while
        // the byte count has to match.
        EXPECT_NE(y.wave.sampleData, nullptr);
        EXPECT_EQ(y.wave.sampleBytes, x.wave.sampleBytes);
        EXPECT_STREQ(y.file.path.c_str(), x.file.path.c_str()) << "the file entry is made again";
    }
}

// The parameter is the number of beats per bar, given to both the saving and the loading bank.
class SetupRoundTrip : public SetupFileTest, public ::testing::WithParamInterface<uint16_t> {};

// Saves bank 0 and loads the file into bank 1 while both share one engine. What was put on tracks
// 0 to 15 must therefore appear on tracks 16 to 31, and any message shown to the user counts as a
// failure.
TEST_P(SetupRoundTrip, ASavedSetupLoadsTheSameIntoTheOtherBank) {
    Sample("a.wav");
    Sample("b.wav");
    // An empty file is enough here: it gives the path stored in slot 16 something to name.
    RunTool("touch " + Path("c/clip.avi"));
    CSetupBank saved;
    saved.NewSetup(0);
    FillBank(saved, GetParam());
    // Each sample is used by two slots, so the load also has to cope with the same file appearing
    // twice.
    AssignSample(saved, 0, "C:/a.wav");
    AssignSample(saved, 1, "C:/b.wav");
    AssignSample(saved, 2, "C:/a.wav");
    AssignSample(saved, 9, "C:/b.wav");
    const uint32_t volumes[4] = {0, 32768, 65536, 40000};
    const int sampleSlots[4] = {0, 1, 2, 9};
    for (int k = 0; k < 4; ++k)
        saved.GetSlot(sampleSlots[k])->wave.volume = volumes[k];
    saved.GetSlot(9)->wave.pan = 123;
    SetupSlot& video = *saved.GetSlot(16);
    std::snprintf(video.filePath, sizeof video.filePath, "C:/clip.avi");
    // Index of the file name within the path, just past the three characters of "C:/".
    video.fileNameOffset = 3;
    // Every track gets its own values, so two tracks swapped on the way would be caught.
    for (int n = 0; n < 16; ++n) {
        EngineTrack* t = engine_.GetTrack(n);
        t->volume = 1000 + n;
        t->pan = 10 + n;
        t->filterController = 20 + n;
        t->cutoff = 3000 + n;
    }
    ASSERT_TRUE(saved.SaveSetup("C:/set.tvs"));
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(shell_.texts.empty()) << shell_.texts.front();
    ASSERT_TRUE(saved.SaveSetup("C:/set.tvs")) << "a second save replaces the first";
    EXPECT_TRUE(shell_.texts.empty()) << shell_.texts.front();

    CSetupBank loaded;
    loaded.NewSetup(1);
    // Set before the load so that both banks cut bars alike: 1536 ticks at 4 beats, 1152 at 3.
    loaded.GetData()->sequence.beatsPerBar = GetParam();
    ASSERT_TRUE(loaded.LoadSetup("C:/set.tvs"));
    EXPECT_TRUE(shell_.texts.empty()) << shell_.texts.front();
    const SetupData& a = *saved.GetData();
    const SetupData& b = *loaded.GetData();
    for (int i = 0; i < kSlotsPerBank; ++i) {
        SCOPED_TRACE(i);
        ExpectSlotLoaded(a.slots[i], b.slots[i]);
    }
    // Only the first three sample slots are held to an exact volume. The fourth, at 40000, falls
    // under the tolerance in ExpectSlotLoaded.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(b.slots[sampleSlots[k]].wave.volume, volumes[k])
            << "exact at the ends and middle";
    for (int n = 0; n < 16; ++n) {
        const EngineTrack* t = engine_.GetTrack(16 + n);
        EXPECT_EQ(t->volume, 1000 + n);
        EXPECT_EQ(t->pan, 10 + n);
        EXPECT_EQ(t->filterController, 20 + n);
        EXPECT_EQ(t->cutoff, 3000 + n);
    }
    EXPECT_EQ(b.controlBlockPresent, 1u);
    EXPECT_STREQ(b.controlBlock[126], "C:/songs/last.wav");
    EXPECT_EQ(b.baseTempo, 133.25);
    EXPECT_EQ(b.headerValue, 7.5);
    EXPECT_EQ(b.startTick, 96u);
    EXPECT_STREQ(b.setupName, "set.tvs");
    EXPECT_EQ(loaded.loadedFlag, 1u);
    ASSERT_EQ(b.sequence.eventCount, a.sequence.eventCount);
    for (uint32_t i = 0; i < a.sequence.eventCount; ++i) {
        // Asserts rather than expects, so a shifted sequence stops at its first wrong event
        // instead of reporting up to 3000.
        ASSERT_EQ(EventTime(loaded, b.sequence.events[i]), EventTime(saved, a.sequence.events[i]))
            << i;
        ASSERT_EQ(b.sequence.events[i].message, a.sequence.events[i].message) << i;
    }

    // An outside walker checks the layout from the file's tables.
    const std::string walker = BRIVIO_SOURCE_DIR "/studio/engine/tests/setups/setup_walker.py";
    EXPECT_EQ(ToolOutput("python3 '" + walker + "' '" + Path("c/set.tvs") + "'"), "ok");
    // The sequence is saved beside the setup under the same stem. It must be a single-track format
    // 0 file with the bank's own 384 ticks per quarter, so no scaling is lost on the way.
    MidiFileHandle* h = nullptr;
    int32_t format = -1;
    ASSERT_EQ(OpenMidiFile(&h, "C:/set.mid", &format, 'r'), 1);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(GetMidiDivision(h), 384);
    EXPECT_EQ(CloseMidiFile(&h), 0);
}

INSTANTIATE_TEST_SUITE_P(Metres, SetupRoundTrip, ::testing::Values(4, 3));

// Blocks the sequence half of a save and checks that the setup half is not replaced either, since
// the two files only make sense as a pair.
TEST_F(SetupFileTest, AFailedSaveLeavesTheOldFilesAndSetsNothing) {
    CSetupBank bank;
    bank.NewSetup(0);
    ASSERT_TRUE(bank.SaveSetup("C:/keep.tvs"));
    const Bytes setup = FileBytes(Path("c/keep.tvs"));
    const Bytes mid = FileBytes(Path("c/keep.mid"));
    ASSERT_FALSE(mid.empty());
    // Makes the bank differ from what is on disk, so a setup file that was rewritten would no
    // longer match the saved bytes. The flag is zeroed by hand to show whether a failed save
    // touches it.
    bank.GetSlot(3)->transpose = 5;
    bank.loadedFlag = 0;
    // The sequence cannot be written: its temporary name is a folder.
    fs::create_directories(Path("c/keep.mid.new"));
    EXPECT_FALSE(bank.SaveSetup("C:/keep.tvs"));
    EXPECT_EQ(FileBytes(Path("c/keep.tvs")), setup);
    EXPECT_EQ(FileBytes(Path("c/keep.mid")), mid);
    EXPECT_FALSE(fs::exists(Path("c/keep.tvs.new")));
    EXPECT_EQ(bank.loadedFlag, 0u);
    EXPECT_EQ(shell_.texts.size(), 1u);
    EXPECT_FALSE(bank.SaveSetup("Q:/nowhere.tvs")) << "a drive the table lacks";
}

// A setup whose slot 3 and sequence length tell which save wrote them.
void MarkBank(CSetupBank& bank, int mark) {
    // Starts from a fresh bank, then stores the mark twice: as a transpose, which goes into the
    // setup file, and as an event count, which goes into the sequence file. Loading a mixed pair
    // gives two different marks.
    bank.NewSetup(0);
    bank.GetSlot(3)->transpose = mark;
    SetupSequence& q = bank.GetData()->sequence;
    q.eventCount = static_cast<uint32_t>(mark);
    for (int i = 0; i < mark; ++i) {
        q.events[i] = SequenceEvent{};
        q.events[i].bar = static_cast<uint16_t>(i);
        // Adds i to the status byte's channel, which stays a note-on for marks up to 16. With mark
        // 3 the last event is 0x643C92.
        q.events[i].message = 0x643C90u + static_cast<uint32_t>(i);
    }
}

// Returns bare names in a sorted set, so the order in which the directory lists its files does not
// matter.
std::set<std::string> FolderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Repeats one save over an older pair, stopping it one rename later each time, until a run
// completes without being stopped. After each run the loaded setup and sequence must carry the
// same mark, 2 for the old pair or 3 for the new.
TEST_F(SetupFileTest, ASaveStoppedAtAnyRenameLeavesTheOldPairOrTheNewOne) {
    const fs::path folder = Folder("c/stops");
    int stops = 0;
    // Ten is only an upper bound; the loop normally leaves through the break below.
    for (int stop = 0; stop < 10; ++stop) {
        SCOPED_TRACE("stopped at rename " + std::to_string(stop));
        fs::remove_all(folder);
        fs::create_directories(folder);
        CSetupBank old, next;
        MarkBank(old, 2);
        ASSERT_TRUE(old.SaveSetup("C:/stops/s.tvs"));
        MarkBank(next, 3);
        platform::MmioStopAtRename(stop);
        const bool saved = next.SaveSetup("C:/stops/s.tvs");
        // Read before disarming. The stop must be off before the load and the next save, which
        // would otherwise be run with it still armed.
        const bool stopped = platform::MmioStopped();
        platform::MmioStopAtRename(-1);
        CSetupBank loaded;
        loaded.NewSetup(1);
        ASSERT_TRUE(loaded.LoadSetup("C:/stops/s.tvs"));
        const int mark = loaded.GetSlot(3)->transpose;
        EXPECT_TRUE(mark == 2 || mark == 3) << mark;
        EXPECT_EQ(loaded.GetData()->sequence.eventCount, static_cast<uint32_t>(mark))
            << "the setup's own sequence";
        // The next save takes up what the stopped one left.
        ASSERT_TRUE(loaded.SaveSetup("C:/stops/s.tvs"));
        // Any temporary file left by the stopped save must be gone by now, so the folder holds the
        // pair and nothing else.
        EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"s.mid", "s.tvs"}));
        // A run that was not stopped has passed every rename, so only the new pair is right. Its
        // files stay in the folder and are used after the loop.
        if (!stopped) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(mark, 3);
            break;
        }
        ++stops;
    }
    EXPECT_GE(stops, 2) << "the setup's and the sequence's renames";

    // A setup written before it named its sequence takes the one beside it.
    Bytes file = FileBytes((folder / "s.tvs").string());
    // Skips the RIFF id, the size and the form type, four bytes each, to reach the first chunk.
    size_t at = 12;
    while (at + 8 <= file.size() && std::memcmp(file.data() + at, "SMID", 4) != 0) {
        const uint32_t n = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                           static_cast<uint32_t>(file[at + 7]) << 24;
        // Moves past the eight-byte chunk header, the data and the pad byte that follows an odd
        // length. A chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + n + (n & 1);
    }
    ASSERT_LT(at + 8, file.size()) << "the link chunk";
    // Drops the link chunk and whatever follows it. The RIFF size then has to be written again, as
    // the file length less the first eight bytes, or it would claim data that is gone.
    file.resize(at);
    const uint32_t size = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    WriteBytes((folder / "s.tvs").string(), file);
    CSetupBank older;
    older.NewSetup(1);
    ASSERT_TRUE(older.LoadSetup("C:/stops/s.tvs"));
    EXPECT_EQ(older.GetData()->sequence.eventCount, 3u);
}

// RIFF bytes for hand-made files.
void Chunk(Bytes& out, const char* id, const Bytes& data) {
    // The size is written low byte first and leaves out the pad byte. Three bytes of data give a
    // size field of 3 and twelve bytes in all.
    out.insert(out.end(), id, id + 4);
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    if (n & 1)
        out.push_back(0);
}
// Builds only the body of a list, the type followed by its children. The result still has to go
// through Chunk, as "LIST" or as the outer "RIFF".
Bytes List(const char* type, const Bytes& children) {
    Bytes data(type, type + 4);
    data.insert(data.end(), children.begin(), children.end());
    return data;
}
// Encodes one slot as the chunk body the loader reads. The index is set first, then the defaults,
// then the caller's change, so the change has the last word.
Bytes SlotBytes(const std::function<void(SetupSlot&)>& change, int index, bool fileForm = true) {
    auto s = std::make_unique<SetupSlot>();
    s->slotIndex = static_cast<uint32_t>(index);
    InitSlotDefaults(s.get());
    change(*s);
    Bytes out(kSlotChunkBytes);
    EncodeSlotChunk(*s, fileForm, out.data());
    return out;
}
// Builds a header chunk that is zero except for the tempo, stored at two offsets low byte first,
// and the flags, of which only the low byte is written.
Bytes Header(double tempo, uint32_t flags) {
    Bytes h(kHeaderChunkBytes);
    uint64_t bits;
    std::memcpy(&bits, &tempo, 8);
    for (int i = 0; i < 8; ++i)
        h[8 + i] = h[40 + i] = static_cast<uint8_t>(bits >> (8 * i));
    h[24] = static_cast<uint8_t>(flags);
    return h;
}
// Wraps each setup in its own STUP list. In a plain setup file these sit directly in the form; in
// a bank file they lie one level deeper, inside a STPS list. An empty vector gives a plain file
// with no setup in it.
Bytes SetupFile(const std::vector<Bytes>& setups, bool bankFile = false) {
    Bytes lists;
    for (const Bytes& s : setups)
        Chunk(lists, "LIST", List("STUP", s));
    Bytes form(List("TOLV", {}));
    Chunk(form, "PROJ", {1, 0, 0, 0});
    if (bankFile) {
        Chunk(form, "LIST", List("STPS", lists));
    } else {
        form.insert(form.end(), lists.begin(), lists.end());
    }
    Bytes out;
    Chunk(out, "RIFF", form);
    return out;
}

const auto kSame = [](SetupSlot&) {};

// One file to read and what must come of it. The file is a function, so its bytes are built when
// the test runs. The check may be null, and messages is the exact number of texts shown to the
// user.
struct ReadCase {
    const char* name;
    std::function<Bytes()> file;
    bool loads;
    std::function<void(const CSetupBank&)> check;
    size_t messages;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

const ReadCase kReadCases[] = {
    {"LargerControlTableKeepsItsFirstBytes",
     [] {
         // The whole table is filled with text except for one zero, which ends entry 0 at 259
         // characters. Entry 126 has no end of its own in the file, so the zero checked below must
         // come from the loader.
         Bytes sctl(kControlChunkBytes + 100, 'x');
         sctl[259] = 0;
         Bytes s;
         Chunk(s, "SCTL", sctl);
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) {
         auto& d = *const_cast<CSetupBank&>(b).GetData();
         EXPECT_EQ(d.controlBlockPresent, 1u);
         EXPECT_EQ(std::strlen(d.controlBlock[0]), 259u);
         EXPECT_EQ(d.controlBlock[126][258], 'x');
         EXPECT_EQ(d.controlBlock[126][259], 0) << "every entry ends";
     },
     0},
    {"WithoutEffectSetsTheMasksGiveSetsOneToSeven",
     [] {
         Bytes s;
         Bytes slot = SlotBytes(
             [](SetupSlot& x) {
                 // Bit 5 fits in a 32-bit mask but bit 70 lies in the third word. With no chunk
                 // for the full sets, only 1 << 5 can come back.
                 x.player.effectSets[3] = CEffectSet{5, 70};
             },
             0);
         Chunk(s, "SPLT", slot);
         // The player part is cut out of the slot's own encoded bytes, so both chunks agree.
         Chunk(s, "AVII",
               Bytes(slot.begin() + kSlotPlayerOffset,
                     slot.begin() + kSlotPlayerOffset + kPlayerChunkBytes));
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) {
         const SlotPlayerPart& p = const_cast<CSetupBank&>(b).GetSlot(0)->player;
         EXPECT_EQ(p.effectSets[3].GetWord(0), 1u << 5);
         EXPECT_EQ(p.effectSets[3].GetWord(2), 0u) << "a mask has one word";
         EXPECT_EQ(p.effectSets[0].GetWord(0), 1u << 23) << "set 0 keeps its value";
     },
     0},
    {"OldFileTakesTracksAndTempoFromTheSlots",
     [] {
         Bytes s;
         Chunk(s, "SPLT",
               SlotBytes(
                   [](SetupSlot& x) {
                       x.kind = kSlotSample;
                       x.wave.volume = 3000;
                       // This track is expected to be ignored: slot 0 must land on 16, not on 9 +
                       // 16 = 25.
                       x.wave.engineTrack = 9;
                       x.legacyTempo = 90;
                   },
                   0, false));
         Chunk(s, "SPLT",
               SlotBytes(
                   [](SetupSlot& x) {
                       x.kind = kSlotSample;
                       x.wave.volume = 0;
                   },
                   1, false));
         // With flags of 0 the header's tempo of 150 gives way to the 90 stored in slot 0. The
         // file is made as a bank file so that its sample slots are not looked up on disk.
         Chunk(s, "STNF", Header(150, 0));
         return SetupFile({s}, true);
     },
     true,
     [](const CSetupBank& b) {
         auto& d = *const_cast<CSetupBank&>(b).GetData();
         EXPECT_EQ(d.slots[0].wave.volume, 65536u);
         EXPECT_EQ(d.slots[1].wave.volume, 32768u);
         EXPECT_EQ(d.slots[0].wave.engineTrack, 16u) << "slot mod 16, plus 16 for bank 1";
         EXPECT_EQ(d.tempo, 90.0);
     },
     0},
    {"BankFileKeepsItsLastSetupAndLoadsNoSamples",
     [] {
         Bytes first, second;
         Chunk(first, "SPLT", SlotBytes([](SetupSlot& x) { x.transpose = 1; }, 0));
         Chunk(second, "SPLT",
               SlotBytes(
                   [](SetupSlot& x) {
                       x.transpose = 2;
                       x.kind = kSlotSample;
                       // The path names no file. If the loader went to look for it, the slot would
                       // not stay a sample slot.
                       std::strcpy(x.filePath, "C:/gone.wav");
                   },
                   0));
         return SetupFile({first, second}, true);
     },
     true,
     [](const CSetupBank& b) {
         auto& s = *const_cast<CSetupBank&>(b).GetSlot(0);
         EXPECT_EQ(s.transpose, 2);
         EXPECT_EQ(s.kind, kSlotSample) << "no sample search for a bank file";
         EXPECT_EQ(s.sampleLoaded, 0u);
     },
     0},
    {"ChunksAfterTheTwentyFourthSlotAreIgnored",
     [] {
         Bytes s;
         // The last pass aims a 25th chunk at slot 0 again with transpose 124, so slot 0 keeping
         // 100 proves that it was dropped.
         for (int i = 0; i < 25; ++i) {
             Chunk(s, "SPLT", SlotBytes([i](SetupSlot& x) { x.transpose = 100 + i; }, i % 24));
             Chunk(s, "WAVI", Bytes(kWaveChunkBytes, static_cast<uint8_t>(i)));
         }
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) {
         auto& d = *const_cast<CSetupBank&>(b).GetData();
         EXPECT_EQ(d.slots[23].transpose, 123);
         // The wave chunk for slot 23 is filled with the byte 0x17, so a four-byte field reads the
         // same in any byte order.
         EXPECT_EQ(d.slots[23].wave.pan, 0x17171717u);
         EXPECT_EQ(d.slots[0].transpose, 100);
     },
     0},
    {"BadSlotsBecomeEmptyZonesWithAMessageEach",
     [] {
         Bytes s;
         // Each entry breaks a single rule, so every one of the six must be enough on its own to
         // empty its slot.
         const std::function<void(SetupSlot&)> bad[] = {
             [](SetupSlot& x) { x.kind = 4; },
             [](SetupSlot& x) { x.outputMode = 3; },
             [](SetupSlot& x) { x.midiInChannel = 16; },
             [](SetupSlot& x) { x.keyLow = 70, x.keyHigh = 60; },
             [](SetupSlot& x) { x.rootNote = 128; },
             [](SetupSlot& x) { x.fileNameOffset = 300; },
         };
         for (int i = 0; i < 6; ++i)
             Chunk(s, "SPLT", SlotBytes(bad[i], i));
         // Fills the 20-byte comment without a terminator. This slot is repaired rather than
         // emptied, which is why six messages are expected and not seven.
         Chunk(s, "SPLT", SlotBytes([](SetupSlot& x) { std::memset(x.comment, 'c', 20); }, 6));
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) {
         auto& d = *const_cast<CSetupBank&>(b).GetData();
         for (int i = 0; i < 6; ++i) {
             EXPECT_EQ(d.slots[i].kind, kSlotMidiZone) << i;
             // Back to the default low key, even in slot 3, where the file said 70.
             EXPECT_EQ(d.slots[i].keyLow, 36u) << i;
             EXPECT_EQ(d.slots[i].fileNameOffset, 0u) << i;
         }
         EXPECT_EQ(std::strlen(d.slots[6].comment), 19u) << "the comment is ended";
     },
     6},
    {"BadTempoReadsAs120",
     [] {
         Bytes s;
         Chunk(s, "STNF", Header(-5, 1));
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) { EXPECT_EQ(const_cast<CSetupBank&>(b).GetData()->tempo, 120.0); }, 0},
    {"NotANumberTempoReadsAs120",
     [] {
         Bytes s;
         // Every ordered comparison with a NaN is false, so a check such as tempo <= 0 would let
         // it through. The case needs its own place beside the negative tempo.
         Chunk(s, "STNF", Header(std::nan(""), 1));
         return SetupFile({s});
     },
     true,
     [](const CSetupBank& b) { EXPECT_EQ(const_cast<CSetupBank&>(b).GetData()->tempo, 120.0); }, 0},
    {"TruncatedSlotIsRefused",
     [] {
         Bytes s;
         Chunk(s, "SPLT", SlotBytes(kSame, 0));
         Bytes f = SetupFile({s});
         // Cuts the end off while the sizes written earlier still claim the full length.
         f.resize(f.size() - 700);
         return f;
     },
     false, nullptr, 1},
    {"ChunkLongerThanItsListIsRefused",
     [] {
         Bytes s;
         Chunk(s, "SPLT", SlotBytes(kSame, 0));
         Bytes f = SetupFile({s});
         // The slot chunk comes last, so its four size bytes stand just before its data. Raising
         // the low byte makes the chunk claim to run past the end of its list.
         f[f.size() - kSlotChunkBytes - 4] = 0xFF; // SPLT's size
         return f;
     },
     false, nullptr, 1},
    {"NoSetupListIsRefused", [] { return SetupFile({}); }, false, nullptr, 1},
    {"NotARiffFileIsRefused", [] { return Bytes(100, 'z'); }, false, nullptr, 1},
};

class SetupReadCases : public SetupFileTest, public ::testing::WithParamInterface<ReadCase> {};

// Uses bank 1, which the expected track numbers rely on. The 77 in slot 5 is a marker: a refused
// file must leave it alone, so the loader may not touch the bank until it has accepted the file.
TEST_P(SetupReadCases, ReadsOrRefusesWithTheBankKept) {
    const ReadCase& c = GetParam();
    WriteBytes(Path("c/case.tvs"), c.file());
    CSetupBank bank;
    bank.NewSetup(1);
    bank.GetSlot(5)->transpose = 77;
    EXPECT_EQ(bank.LoadSetup("C:/case.tvs"), c.loads);
    if (c.check)
        c.check(bank);
    if (!c.loads) {
        EXPECT_EQ(bank.GetSlot(5)->transpose, 77) << "the bank as it was";
    }
    EXPECT_EQ(shell_.texts.size(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Files, SetupReadCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupFileTest, MissingFileIsNamed) {
    CSetupBank bank;
    bank.NewSetup(0);
    EXPECT_FALSE(bank.LoadSetup("C:/none.tvs"));
    ASSERT_EQ(shell_.texts.size(), 1u);
    EXPECT_NE(shell_.texts[0].find("C:/none.tvs"), std::string::npos);
}

TEST_F(SetupFileTest, SequenceTakesTheBanksTicksPerBarAndIgnoresOtherEvents) {
    MidiFileHandle* h = nullptr;
    int32_t format = 1;
    ASSERT_EQ(OpenMidiFile(&h, "C:/seq.mid", &format, 'w'), 0);
    ASSERT_EQ(SmfSetDivision(h, 96), 96);
    // The times are steps from the previous event, not positions. The note-off comes at 96 + 288 =
    // 384 file ticks, and at four bank ticks to each of the file's that makes 1536.
    const MidiFileEvent a[] = {
        {0, 0x00, {0x07, 0xA1, 0x20}}, {96, 0x90, {60, 100, 0}}, {96 * 3, 0x80, {60, 0, 0}}};
    const MidiFileEvent b[] = {{96, 0x91, {62, 90, 0}}, {500, 0xC1, {4, 0, 0}}};
    ASSERT_EQ(SmfWriteEvent(h, 0, a, 3), 3);
    ASSERT_EQ(SmfWriteEvent(h, 1, b, 2), 2);
    ASSERT_EQ(CloseMidiFile(&h), 0);
    CSetupBank bank;
    bank.NewSetup(0);
    bank.GetData()->sequence.beatsPerBar = 3;
    ASSERT_TRUE(bank.LoadMidiFile("C:/seq.mid"));
    const SetupSequence& q = bank.GetData()->sequence;
    // Five events were written and four are kept, because the tempo event at the start is not a
    // channel message.
    ASSERT_EQ(q.eventCount, 4u);
    // Both tracks are merged by time, and at the tie on 384 the event of the first track comes
    // first. The last event is at (96 + 500) * 4 = 2384.
    const uint32_t times[] = {384, 384, 1536, 2384};
    const uint32_t messages[] = {0x643C90, 0x5A3E91, 0x3C80, 0x04C1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(EventTime(bank, q.events[i]), times[i]) << i;
        EXPECT_EQ(q.events[i].message, messages[i]) << i;
    }
    // A bar of 3 beats is 1152 ticks, and 2384 lies in the third, so the length is 3456.
    EXPECT_EQ(q.lengthTicks, 3 * 1152.0) << "whole bars up to the last event";
    EXPECT_FALSE(bank.LoadMidiFile("C:/gone.mid"));
    EXPECT_EQ(q.eventCount, 4u) << "a file that is not there changes nothing";
}

// The header counts 256 tracks and the file holds one: the missing tracks
// are empty, so the sequence holds the file's events once.
TEST_F(SetupFileTest, SequenceOfAFileLackingTracksItsHeaderCountsHoldsEachEventOnce) {
    MidiFileHandle* h = nullptr;
    int32_t format = 1;
    ASSERT_EQ(OpenMidiFile(&h, "C:/seq.mid", &format, 'w'), 0);
    ASSERT_EQ(SmfSetDivision(h, 96), 96);
    const MidiFileEvent a[] = {{96, 0x90, {60, 100, 0}}, {96, 0x80, {60, 0, 0}}};
    ASSERT_EQ(SmfWriteEvent(h, 0, a, 2), 2);
    ASSERT_EQ(CloseMidiFile(&h), 0);
    std::FILE* f = std::fopen(Path("c/seq.mid").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // In a Standard MIDI File the track count is a big-endian word after the 8-byte chunk header
    // and the 2-byte format, so the bytes 01 00 at offset 10 mean 256.
    ASSERT_EQ(std::fseek(f, 10, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("\x01\x00", 1, 2, f), 2u);
    std::fclose(f);
    CSetupBank bank;
    bank.NewSetup(0);
    ASSERT_TRUE(bank.LoadMidiFile("C:/seq.mid"));
    const SetupSequence& q = bank.GetData()->sequence;
    ASSERT_EQ(q.eventCount, 2u);
    EXPECT_EQ(q.events[0].message, 0x643C90u);
    EXPECT_EQ(q.events[1].message, 0x3C80u);
}

// The search: a fake that answers as the missing-file dialog would.
struct FakeSearch : MissingFileSearch {
    std::vector<Answer> answers;
    std::string found;
    std::vector<int> asked;
    // Takes the answers in order and skips once they run out. Only a found answer writes the path
    // and the offset, which is 3 because the name follows "C:/". The slots asked about are kept so
    // that a test can see where the search ended.
    Answer Find(int slot, bool, std::string* path, int* offset) override {
        asked.push_back(slot);
        const Answer a = answers.empty() ? kSkip : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        if (a == kFound) {
            *path = found;
            *offset = 3;
        }
        return a;
    }
};

// Four slots name files that do not exist, and the answers are found, skip and cancel. The cancel
// at slot 2 also drops slot 3 without asking about it.
TEST_F(SetupFileTest, MovedSamplesAreSearchedSkippedOrTheRestDropped) {
    Sample("moved.wav");
    Bytes s;
    for (int i = 0; i < 4; ++i)
        Chunk(s, "SPLT",
              SlotBytes(
                  [i](SetupSlot& x) {
                      x.kind = kSlotSample;
                      x.active = 1;
                      std::snprintf(x.filePath, sizeof x.filePath, "C:/old/s%d.wav", i);
                  },
                  i));
    WriteBytes(Path("c/moved.tvs"), SetupFile({s}));
    FakeSearch search;
    search.found = "C:/moved.wav";
    search.answers = {MissingFileSearch::kFound, MissingFileSearch::kSkip,
                      MissingFileSearch::kCancel};
    SetMissingFileSearch(&search);
    CSetupBank bank;
    bank.NewSetup(0);
    ASSERT_TRUE(bank.LoadSetup("C:/moved.tvs"));
    EXPECT_EQ(search.asked, (std::vector<int>{0, 1, 2}));
    EXPECT_STREQ(bank.GetSlot(0)->filePath, "C:/moved.wav");
    EXPECT_EQ(bank.GetSlot(0)->sampleLoaded, 1u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(bank.GetSlot(i)->kind, kSlotMidiZone) << i;
        EXPECT_EQ(bank.GetSlot(i)->sampleLoaded, 0u) << i;
    }
    ASSERT_EQ(shell_.texts.size(), 2u);
    // Messages count segments from 1, so the skipped slot 1 is called segment 2 and the cancel at
    // slot 2 names segment 3. Slot 3 gets no message of its own.
    EXPECT_EQ(shell_.texts[0], "Echantillon du segment 2 supprim\xE9 !");
    EXPECT_NE(shell_.texts[1].find("apr\xE8s le segment 3"), std::string::npos);
    // The cancel must not outlast this load, or it could cut short the next one.
    EXPECT_EQ(bank.abortLoad, 0u);
}

struct RefusingVideo : VideoSlotLoader {
    int checks = 0;
    // The comma counts the call and then yields false, so the file is refused each time it is
    // checked.
    bool CheckAviFile(const char*) override { return ++checks, false; }
    bool OpenVideoSlot(SetupData*, int, const char*) override { return true; }
};

// The file exists but is empty, so this is a refusal by the video layer and not a missing file.
// The load as a whole still succeeds, with the slot emptied and one message shown.
TEST_F(SetupFileTest, AVideoTheAviLayerRefusesIsGivenUpOnce) {
    RunTool("touch " + Path("c/bad.avi"));
    Bytes s;
    Chunk(s, "SPLT",
          SlotBytes(
              [](SetupSlot& x) {
                  x.kind = kSlotVideo;
                  std::strcpy(x.filePath, "C:/bad.avi");
              },
              0));
    WriteBytes(Path("c/video.tvs"), SetupFile({s}));
    RefusingVideo video;
    SetVideoSlotLoader(&video);
    CSetupBank bank;
    bank.NewSetup(0);
    EXPECT_TRUE(bank.LoadSetup("C:/video.tvs"));
    // The loader is a local and TearDown does not clear this pointer, so it is done here. The
    // check above is not an assertion, so a failed load still reaches this line.
    SetVideoSlotLoader(nullptr);
    EXPECT_EQ(video.checks, 1);
    EXPECT_EQ(bank.GetSlot(0)->kind, kSlotMidiZone);
    EXPECT_EQ(shell_.texts.size(), 1u);
}

} // namespace
} // namespace studio
