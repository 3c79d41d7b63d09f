// MIDI objects: loading and merging, the loader's road, re-timing, copies,
// drawing and the preview.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "arranger/audio/tests/midi_fixture.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/files/media_loader.h"
#include "arranger/model/files/project_io.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/entry_operations.h"
#include "arranger/model/project/media_drop.h"
#include "arranger/model/project/view_geometry.h"
#include "arranger/model/testing/sox_tools.h"
#include "libs/smf/midi_file.h"
#include "platform/ui/core/document_template.h"

namespace platform {

// Found by the tests' comparisons through the record's namespace.
bool operator==(const MidiEventRecord& a, const MidiEventRecord& b) {
    // Compares whole records, including bytes that no field names, so an expected record has to
    // start zeroed, as Record makes it.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest calls this for failed comparisons. The bytes are widened to int, or they would print
// as characters, and the stream is set back to decimal.
void PrintTo(const MidiEventRecord& r, std::ostream* os) {
    *os << r.seconds << "s " << r.milliseconds << "ms " << std::hex << int{r.status} << " "
        << int{r.data1} << " " << int{r.data2} << std::dec;
}

} // namespace platform

namespace {

// Starts from a zeroed record so that the bytewise comparison above holds.
MidiEventRecord Record(int seconds, int ms, uint8_t status, uint8_t d1, uint8_t d2) {
    MidiEventRecord r{};
    r.seconds = static_cast<uint16_t>(seconds);
    r.milliseconds = static_cast<uint16_t>(ms);
    r.status = status;
    r.data1 = d1;
    r.data2 = d2;
    return r;
}

int32_t SourceColourWord(const ProjektInfo* p) {
    // Signed, so that a colour word with its bits all set compares equal to -1.
    return static_cast<int32_t>(SourceObjectColour(p));
}

TEST_F(MidiObjectTest, LoadMergesTracksInTimeOrderLowestTrackFirst) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    const std::string path =
        WriteMidi({{{0, 0x90, 60, 100}, {480, 0x80, 60, 0}},
                   {{0, 0x91, 62, 90}, {385, 0x81, 62, 0}, {385, 0xE0, 0x10, 0x20}}});
    ProjektInfo* p = LoadObject(path, song);
    ASSERT_NE(p, nullptr);
    // At 120 BPM and division 96 a second has 192 ticks: 385 is 2.005 s and 480 is 2.5 s. At tick
    // 0 the lower track comes first; the two events at tick 385 share a track and keep their order
    // in the file.
    const std::vector<MidiEventRecord> expected = {
        Record(0, 0, 0x90, 60, 100), Record(0, 0, 0x91, 62, 90), Record(2, 5, 0x81, 62, 0),
        Record(2, 5, 0xE0, 0x10, 0x20), Record(2, 500, 0x80, 60, 0)};
    EXPECT_EQ(EventsOf(p), expected);
    // A bar is 384 ticks or 88200 frames, and the length is rounded up to whole bars.
    EXPECT_EQ(p->pi_Size, 176400) << "tick 480 of division 96 lies in the second bar";
    EXPECT_EQ(p->pi_Rate, 44100);
    EXPECT_EQ(p->pi_TrackCount, 1);
    EXPECT_TRUE(p->pi_Flags & SI_MIDI_SOURCE);
    EXPECT_EQ(FirstTrack(p)->si_Flags & SI_MIDI_SOURCE, SI_MIDI_SOURCE);
    EXPECT_STREQ(p->pi_SourcePath, path.c_str());
    EXPECT_STREQ(p->pi_Name, "song.mid");
    EXPECT_EQ(SourceColourWord(p), -1);
    EXPECT_EQ(p->pi_Tempo, 120.0);
}

// The header counts 256 tracks and the file holds one: the missing tracks
// are empty, so the object holds the file's events once.
TEST_F(MidiObjectTest, TracksTheHeaderCountsButTheFileLacksAreEmpty) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    const std::string path = WriteMidi({{{0, 0x90, 60, 100}, {480, 0x80, 60, 0}}});
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Offset 10 is the header's track count, after the 4-byte tag, 4-byte length and 2-byte
    // format. It is stored high byte first, so 01 00 reads as 256.
    ASSERT_EQ(std::fseek(f, 10, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("\x01\x00", 1, 2, f), 2u);
    std::fclose(f);
    ProjektInfo* p = LoadObject(path, song);
    ASSERT_NE(p, nullptr);
    const std::vector<MidiEventRecord> expected = {Record(0, 0, 0x90, 60, 100),
                                                   Record(2, 500, 0x80, 60, 0)};
    EXPECT_EQ(EventsOf(p), expected);
}

TEST_F(MidiObjectTest, LengthAndTimesFollowTheArrangementTempo) {
    struct Case {
        double tempo;
        uint16_t division;
        uint32_t lastTick;
        int32_t frames;  // -1: refused
        int seconds, ms; // of the last event
    };
    // The size is counted in whole bars, at least one. Tick 385 is one past the first bar and
    // needs two; with division 1, tick 4 lies on the bar line and needs one; a last tick of 0
    // still gets one. At 60 BPM tick 480 falls at 5 s and two bars last 8 s. At 30 BPM and
    // division 1 there is half a tick per second, which counts as none.
    const Case cases[] = {
        {120, 96, 4 * 96 + 1, 176400, 2, 5},
        {120, 96, 480, 176400, 2, 500},
        {60, 96, 480, 352800, 5, 0},
        {120, 96, 0, 88200, 0, 0},
        {30, 1, 4, -1, 0, 0},
        {120, 1, 4, 88200, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tempo << " BPM, division " << c.division << ", tick " << c.lastTick);
        ProjektInfo* song = Arrangement(1, 2, 441000);
        // Set before loading, because the loader converts ticks to time with the arrangement's
        // tempo.
        song->pi_Tempo = c.tempo;
        const std::string path =
            WriteMidi({{{0, 0x90, 60, 1}, {c.lastTick, 0x80, 60, 0}}}, c.division);
        ProjektInfo* p = LoadObject(path, song);
        if (c.frames < 0) {
            EXPECT_EQ(p, nullptr) << "no tick per second at this tempo";
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_Size, c.frames);
        EXPECT_EQ(EventsOf(p).back().seconds, c.seconds);
        EXPECT_EQ(EventsOf(p).back().milliseconds, c.ms);
    }
}

TEST_F(MidiObjectTest, MediaLoaderLoadsMidiFilesAndReportsRefusedOnes) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p =
        LoadMediaFile(WriteMidi({{{96, 0x90, 60, 100}}}).c_str(), 0, song, 120.0f, nullptr);
    ASSERT_NE(p, nullptr);
    // This object came through the media loader and not LoadObject, so it is registered here.
    projects.insert(projects.begin(), p);
    EXPECT_TRUE(p->pi_Flags & SI_MIDI_SOURCE);
    EXPECT_TRUE(services.Texts("MessageBox").empty());

    const std::string broken = (folder / "broken.mid").string();
    // The division has its top bit set, which in a MIDI file means frame-based time instead of
    // ticks per quarter note; such a file is refused.
    WriteBytes(broken, MidiBytes(1, 0xE450, {WithEnd({})}));
    EXPECT_EQ(LoadMediaFile(broken.c_str(), 0, song, 120.0f, nullptr), nullptr);
    // The first load showed no box, so this one belongs to the refused file.
    EXPECT_EQ(services.Texts("MessageBox").size(), 1u);
}

TEST_F(MidiObjectTest, RetimingScalesEventsAndEntrySpans) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p = LoadObject(WriteMidi({{{480, 0x90, 60, 100}, {500, 0x80, 60, 0}}}), song);
    ASSERT_NE(p, nullptr);
    PlayListEntry* e = Place(song, 0, p, 1000, 100, 176300);
    e->ple_Tempo = 120.0f;
    e->ple_LoopStart = 0;
    e->ple_LoopEnd = 88200;
    song->pi_Tempo = 60.0;
    // The new tempo comes from the arrangement; the value argument is 0 and plays no part in this
    // command.
    ApplyMidiEffectCommand(song, e, kMidiTempoCommand, 0.0f);
    EXPECT_EQ(EventsOf(p)[0], Record(5, 0, 0x90, 60, 100));
    EXPECT_EQ(EventsOf(p)[1], Record(5, 208, 0x80, 60, 0)) << "2604 ms doubled";
    // Halving the tempo doubles positions inside the source: start 100 to 200, end 176400 to
    // 352800, loop end 88200 to 176400. The place in the arrangement stays at 1000, and the end
    // follows from the new length, 352800 - 200.
    EXPECT_EQ(e->ple_SourceStart, 200);
    EXPECT_EQ(e->ple_SourceEnd, 352800);
    EXPECT_EQ(e->ple_LoopEnd, 176400);
    EXPECT_EQ(e->ple_Start, 1000);
    EXPECT_EQ(e->ple_End, 1000 + 352600);
    EXPECT_EQ(e->ple_Tempo, 60.0f);
    EXPECT_EQ(p->pi_Tempo, 60.0);

    ApplyMidiEffectCommand(song, e, kMidiTransposeCommand, -3.9f);
    // The fraction is cut off toward zero; rounding would give -4.
    EXPECT_EQ(e->ple_Transpose, -3);
    ApplyMidiEffectCommand(song, e, 33104, 7.0f);
    EXPECT_EQ(e->ple_Transpose, -3) << "other commands leave the entry";

    // The project reader: an entry stored for 100 BPM whose object was just
    // loaded at 60.
    e->ple_Tempo = 100.0f;
    // Scales from the object's tempo to the entry's, with the arrangement still at 60: 5 s * 60 /
    // 100 is 3 s.
    CurrentMidiObjectHooks().retimeLoaded(e);
    EXPECT_EQ(EventsOf(p)[0], Record(3, 0, 0x90, 60, 100));
    EXPECT_EQ(p->pi_Tempo, 100.0);
}

TEST_F(MidiObjectTest, CopyingAnEntryDuplicatesItsObject) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p = LoadObject(WriteMidi({{{480, 0x90, 60, 100}}}), song);
    ASSERT_NE(p, nullptr);
    // Counted after the original is loaded, so the difference at the end is the two duplicates.
    const int32_t physical = gAppState->as_PhysicalProjectCount;
    // Both ways of copying an entry must duplicate the object behind it; each gets a track of its
    // own.
    for (int copyBy : {0, 1}) {
        SCOPED_TRACE(copyBy == 0 ? "DuplicateEntry" : "CopyObjectOffset");
        PlayListEntry* e = Place(song, copyBy, p, 0, 0, 176400);
        SampleInfo* track = TrackAt(song, copyBy);
        if (copyBy == 0) {
            ASSERT_NE(DuplicateEntry(track, e), nullptr);
        } else {
            ASSERT_EQ(CopyObjectOffset(track, e, 1000), 1);
        }
        // Both functions put the copy directly behind the original in the track's list.
        PlayListEntry* copy = Next(e);
        ASSERT_NE(copy, nullptr);
        ProjektInfo* d = copy->ple_Projekt;
        ASSERT_NE(d, p);
        projects.insert(projects.begin(), d);
        EXPECT_EQ(copy->ple_Sample, FirstTrack(d));
        EXPECT_EQ(EventsOf(d), EventsOf(p));
        // Equal events in separate memory, so re-timing one object leaves the other's times alone.
        EXPECT_NE(d->pi_MidiObject, p->pi_MidiObject);
        EXPECT_EQ(d->pi_Size, p->pi_Size);
        EXPECT_EQ(d->pi_Tempo, p->pi_Tempo);
        EXPECT_STREQ(d->pi_Name, p->pi_Name);
        EXPECT_EQ(d->pi_Changes, 0);
        EXPECT_EQ(d->pi_Saved, 1);
        EXPECT_EQ(SourceColourWord(d), -1);
    }
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, physical + 2);
}

TEST_F(MidiObjectTest, NotesDrawAsPixelsByKeyAndChannel) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    // The events probe the limits: keys 36 and 96 are the bottom and top of the view, 110 and 20
    // lie beyond them, velocity 0 and a note-off draw nothing, and tick 960 falls at 5 s.
    ProjektInfo* p = LoadObject(WriteMidi({{{0, 0x90, 36, 50},
                                            {96, 0x91, 96, 10},
                                            {192, 0x91, 110, 127},
                                            {288, 0x90, 66, 0},
                                            {384, 0x80, 66, 0},
                                            {480, 0x92, 20, 64},
                                            {960, 0x90, 60, 100}}}),
                                song);
    ASSERT_NE(p, nullptr);
    struct Plot {
        int x, y, size;
        uint32_t colour;
        bool operator==(const Plot&) const = default;
    };
    // Collects the plots in the order they are drawn, so the comparison checks that order as well.
    struct Recorder : MidiNotePlotter {
        void plot(int x, int y, int size, uint32_t colour) override {
            plots.push_back({x, y, size, colour});
        }
        std::vector<Plot> plots;
    };
    ViewRect view;
    view.vr_Left = 10;
    view.vr_Top = 5;
    view.vr_Width = 100;
    view.vr_Height = 60;
    view.vr_Start = 0;
    view.vr_End = 176400; // 4 s: the event at 5 s is outside
    // Milliseconds to frames at 44100 in whole numbers: 500 gives 22050.
    const auto x = [&](int32_t ms) { return SampleToPixelX(&view, ms * 441 / 10); };
    for (uint32_t option : {0u, 1u}) {
        ObjectDisplayOptions[0] = option;
        const int size = option ? 2 : 1;
        Recorder r;
        DrawMidiNotes(p, view, r);
        // Keys outside the range are held at the edges, y 5 and 65. Brightness is twice the
        // velocity: 50 gives 0x64, 127 gives 0xFE. The channel selects the colour bytes that carry
        // it.
        const std::vector<Plot> expected = {{x(0), 65, size, 0x006464},
                                            {x(500), 5, size, 0x141414},
                                            {x(1000), 5, size, 0xFEFEFE},
                                            {x(2500), 65, size, 0x008080}};
        EXPECT_EQ(r.plots, expected) << "option " << option;
    }
    // The option is global and must not stay set for later tests.
    ObjectDisplayOptions[0] = 0;
}

TEST_F(MidiObjectTest, PreviewQueuesTheWholeFileAndTellsItsLength) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    CurrentProjekt = song;
    const std::string path = WriteMidi({{{0, 0x90, 60, 100}, {480, 0x80, 60, 0}}});
    // The last event at 2.5 s rounds up to 3 s, which is 576 ticks at 192 a second, or 132300
    // frames.
    EXPECT_EQ(PreviewMidiFile(song, path.c_str()), 576 * 44100 / 192)
        << "the end rounded up to a whole second";
    EXPECT_EQ(player.queued(), 2u);
    EXPECT_TRUE(IsMidiFilePlaying(path.c_str()));
    EXPECT_FALSE(IsMidiFilePlaying((folder / "other.mid").c_str()));
    ASSERT_FALSE(services.Calls().empty());
    bool progress = false;
    for (const auto& call : services.Calls()) {
        progress = progress || (call.what == "BeginStatusProgress" && !call.args.empty() &&
                                call.args[0] == 1899);
    }
    EXPECT_TRUE(progress) << "a progress window shows the import";
    // The timer has not fired yet, so nothing was sent: whether the file plays is decided by the
    // clock, up to but not including 3000 ms.
    clock.advance(2999);
    EXPECT_TRUE(IsMidiFilePlaying(path.c_str()));
    clock.advance(1);
    EXPECT_FALSE(IsMidiFilePlaying(path.c_str()));

    clock.advance(10);
    // At 3010 ms both events are overdue, and one firing sends them together.
    ASSERT_TRUE(midiTimer->fire());
    EXPECT_EQ(ports.sent().size(), 2u) << "both sent once due";

    const std::string texts = (folder / "texts.mid").string();
    // A single text event and no notes: a valid file with nothing to play, so its length is 0.
    Bytes onlyMeta = {0x00, 0xFF, 0x03, 0x01, 'x'};
    WriteBytes(texts, MidiBytes(0, 96, {WithEnd(onlyMeta)}));
    EXPECT_EQ(PreviewMidiFile(song, texts.c_str()), 0);
    EXPECT_EQ(player.queued(), 0u);
    EXPECT_FALSE(IsMidiFilePlaying(texts.c_str()));
    EXPECT_EQ(PreviewMidiFile(song, (folder / "missing.mid").c_str()), 0);
    song->pi_Tempo = 30.0;
    const std::string slow = WriteMidi({{{0, 0x90, 60, 100}}}, 1, "slow.mid");
    EXPECT_EQ(PreviewMidiFile(song, slow.c_str()), 0) << "no tick per second at 30 BPM";
    EXPECT_EQ(player.queued(), 0u);
}

TEST_F(MidiObjectTest, TrackIndexesOutsideTheCountersAreRefused) {
    // Values just outside the range on both sides, plus larger ones; the calls must return without
    // touching a counter.
    for (int32_t index : {-1, kMidiTracks, 63, 64}) {
        SendNoteOffs(index, 0, 0);
        NoteOffsAt(nullptr, 0, index);
        EXPECT_EQ(CountSoundingNotes(index), 0);
    }
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p = LoadObject(WriteMidi({{{0, 0x90, 60, 100}}}), song);
    ASSERT_NE(p, nullptr);
    PlayListEntry* e = Place(song, 0, p, 0, 0, 176400);
    e->ple_Volume = 65535;
    e->ple_PlayEnd = e->ple_End;
    PlayUnit unit{};
    unit.pu_Project = song;
    unit.pu_PeakSlot = -1;
    // A refused index still returns 1, so the empty queue is what shows that nothing was
    // scheduled; index 3 then queues the note from the same entry.
    EXPECT_EQ(RenderMidiEntry(&unit, e, 8192, TrackAt(song, 0), kMidiTracks), 1);
    EXPECT_EQ(player.queued(), 0u);
    EXPECT_EQ(RenderMidiEntry(&unit, e, 8192, TrackAt(song, 0), 3), 1);
    EXPECT_EQ(player.queued(), 1u);
    EXPECT_EQ(CountSoundingNotes(3), 1);
    AllTracksNoteOffs(song, 8192);
    EXPECT_EQ(CountSoundingNotes(3), 0);
    // The note-on and the note-off that ended it.
    EXPECT_EQ(player.queued(), 2u);
}

TEST_F(MidiObjectTest, SynthesizerRendersTheFileWrittenFromAnObject) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    std::vector<TickEvent> melody = {{0, 0xC0, 0, 0}};
    for (uint32_t k = 0; k < 6; ++k) {
        melody.push_back({k * 96, 0x90, static_cast<uint8_t>(60 + 2 * k), 100});
        melody.push_back({k * 96 + 90, 0x80, static_cast<uint8_t>(60 + 2 * k), 0});
    }
    ProjektInfo* p = LoadObject(WriteMidi({melody}), song);
    ASSERT_NE(p, nullptr);
    // 480 ticks a quarter at 500000 us: 960 ticks a second.
    const std::string path = (folder / "object.mid").string();
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    ASSERT_EQ(OpenMidiFile(&h, path.c_str(), &format, 'w'), 0);
    // The three bytes are 0x07A120, or 500000 microseconds per quarter note.
    const uint8_t tempo[3] = {0x07, 0xA1, 0x20};
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x51, tempo, 3), 0);
    int64_t at = 0;
    int64_t lastMs = 0;
    for (const MidiEventRecord& e : EventsOf(p)) {
        const int64_t ms = int64_t{e.seconds} * 1000 + e.milliseconds;
        // 960 ticks a second, so a millisecond is 96/100 tick: 2968 ms gives 2849. Deltas are
        // taken between absolute ticks, which keeps the rounding from adding up.
        const int64_t tick = ms * 96 / 100;
        ASSERT_EQ(
            WriteMidiEvent(h, 0, static_cast<uint32_t>(tick - at), e.status, e.data1, e.data2), 0);
        at = tick;
        lastMs = ms;
    }
    EXPECT_EQ(lastMs, 2968) << "the last note-off at tick 570";
    // The file lasts as long as the object: two bars, 4 s.
    const int64_t endMs = int64_t{p->pi_Size} * 1000 / p->pi_Rate;
    ASSERT_EQ(endMs, 4000);
    const uint8_t marker[3] = {'E', 'n', 'd'};
    // The marker stretches the file to the object's end: 4000 ms is tick 3840, 991 after the last
    // note-off.
    ASSERT_EQ(WriteMidiMeta(h, 0, static_cast<uint32_t>(endMs * 96 / 100 - at), 0x06, marker, 3),
              0);
    ASSERT_EQ(CloseMidiFile(&h), 0);
    const std::string wav = (folder / "object.wav").string();
    const std::string log =
        CommandOutput("timidity -c /etc/timidity/timgm6mb.cfg -Ow -o '" + wav + "' '" + path + "'");
    const std::string stat = CommandOutput("sox '" + wav + "' -n stat");
    const double seconds = LabelledNumber(stat, "Length (seconds)");
    EXPECT_NEAR(seconds, endMs / 1000.0, 1.0) << log;
    // A file of the right length could still be silent, so the level is checked too.
    EXPECT_GT(LabelledNumber(stat, "RMS     amplitude"), 0.001) << stat;
}

TEST_F(MidiObjectTest, AnEntryReadForAnotherTempoIsRetimed) {
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate documents{1, &frames};
    // Loading a project needs a document template. This one is a local, so the pointer is cleared
    // again at the end of the test.
    SetDocumentTemplate(&documents);
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p = LoadObject(WriteMidi({{{480, 0x90, 60, 100}, {576, 0x80, 60, 0}}}), song);
    ASSERT_NE(p, nullptr);
    PlayListEntry* e = Place(song, 0, p, 0, 0, 176400);
    // Makes the entry disagree with its object, whose events were loaded at 120, so reading the
    // project back has to re-time them.
    e->ple_Tempo = 100.0f;
    e->ple_Transpose = 3;
    ASSERT_EQ(SaveProject(0, song), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    for (ProjektInfo* q : {song, p}) {
        DeleteProjekt(q);
        // Taken out of the fixture's list because both are already deleted here.
        projects.erase(std::find(projects.begin(), projects.end(), q));
    }

    ProjektInfo* loaded = LoadProject((folder / "Song").c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr) << ::testing::PrintToString(services.Texts("MessageBox"));
    // Checked before front() is used on the entries.
    ASSERT_EQ(TrackAt(loaded, 0)->si_EntryCount, 1);
    PlayListEntry* read = Entries(TrackAt(loaded, 0)).front();
    ASSERT_NE(read, nullptr);
    ProjektInfo* object = read->ple_Projekt;
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->pi_Flags & SI_MIDI_SOURCE);
    EXPECT_EQ(read->ple_Tempo, 100.0f);
    EXPECT_EQ(read->ple_Transpose, 3);
    EXPECT_EQ(object->pi_Tempo, 100.0);
    EXPECT_EQ(EventsOf(object)[0], Record(3, 0, 0x90, 60, 100))
        << "2.5 s at 120 BPM is 3 s at 100 BPM";
    // The documents are closed while the template is still installed.
    documents.closeAllDocuments();
    CloseAllProjects();
    SetDocumentTemplate(nullptr);
}

} // namespace
