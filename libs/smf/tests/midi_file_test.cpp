// The Standard MIDI file reader against hand-made bytes and files written by
// mido, and the writer against mido and midicsv.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/smf/midi_file.h"
#include "libs/smf/tests/midi_bytes.h"
#include "platform/core/testing/test_name.h"

namespace {

// Everything the tool printed on either stream.
std::string CommandOutput(const std::string& command) {
    std::string out;
    // The redirect folds stderr into the pipe, so a script's traceback lands in the string the
    // test compares and is shown in the failure message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// The bytes of a MidiFileEvent as ints in a type that compares with ==. The last two bytes default
// to 0, so a table row lists only the bytes that matter, such as {5, 0xF0, 0x43}.
struct Event {
    uint32_t delta;
    int status;
    int d0;
    int d1 = 0;
    int d2 = 0;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this overload through the argument's type. The delta goes out before std::hex
// and so stays decimal; std::dec at the end keeps the hex setting from leaking into whatever is
// printed next on the same stream.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.delta << ", " << std::hex << e.status << ", " << e.d0 << ", " << e.d1 << ", "
        << e.d2 << std::dec << "}";
}

// Gives each test a folder under the system's temporary directory and removes it afterwards. The
// process id in the name keeps test processes running at the same time out of each other's files.
class MidiFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() /
            ("brivio-midi-" + std::to_string(::getpid()) + "-" + platform::testing::TestFileName());
        // A run that died before TearDown can leave a folder behind, and process ids are reused.
        // Tests that list the folder need it empty at the start.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // With the default name a second call in the same test replaces the first file, so a handle on
    // the earlier one should be closed before the next call.
    std::string Write(const Bytes& bytes, const std::string& name = "t.mid") const {
        const std::string path = Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    // Every event of the track; at most limit, so a reader that never ends
    // shows as a failure instead of a hang.
    static std::vector<Event> ReadAll(MidiFileHandle* h, int track, size_t limit = 100000) {
        std::vector<Event> out;
        MidiFileEvent e;
        // The limit is tested first, so no event is taken from the reader and then thrown away.
        // Asking for one event at a time makes any result other than 1 the end of the track.
        while (out.size() < limit && ReadTrackEvents(h, track, &e, 1) == 1) {
            out.push_back({e.delta, e.status, e.data[0], e.data[1], e.data[2]});
        }
        return out;
    }

    std::filesystem::path folder;
};

struct ReadCase {
    const char* name;
    Bytes file;
    int track;
    std::vector<Event> events;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// Checks that the search for a track chunk finds a tag split between two blocks of
// kMidiTrackBufferBytes (8192): two letters lie before the border and two after it.
Bytes TagAcrossBorder() {
    // MThd (14 bytes) and a foreign chunk put "MTrk" at 8190..8193.
    Bytes b = MidiHeader(0, 1, 96);
    // The header takes 14 bytes and this chunk's own tag and length 8, so 8190 - 14 - 8 = 8168
    // bytes of filler end exactly at offset 8190, where the next tag begins.
    AppendChunk(b, "XFIL", Bytes(8190 - 14 - 8, 0));
    AppendChunk(b, "MTrk", WithEnd({0x00, 0x90, 0x3C, 0x40}));
    return b;
}

Bytes TruncatedAtFileEnd() {
    // The chunk claims 100 bytes; the file ends after one note and half of
    // the next.
    Bytes b = MidiHeader(0, 1, 96);
    // After the complete note come delta 0x10 and status 0x90 without data bytes. The reader must
    // drop that half event instead of delivering it with made-up data.
    b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 100, 0x00, 0x90, 0x3C, 0x40, 0x10, 0x90});
    return b;
}

// Deltas carry seven bits per byte, high part first: 81 00 is 1 * 128 + 0 = 128 and FF 7F is 127 *
// 128 + 127 = 16383. A meta event that is not delivered passes its delta on, so 0x10 and 0x05
// arrive as 0x15 on the note. In a system-exclusive run the first byte carries the delta and the
// rest carry 0. An F7 packet is delivered the same way, but without an F0 byte in front, because
// its content need not begin a message.
const ReadCase kReadCases[] = {
    {"VariableLengthDeltas",
     MidiBytes(0, 96, {WithEnd({0x81, 0x00, 0x90, 0x3C, 0x40, 0xFF, 0x7F, 0x80, 0x3C, 0x00})}),
     0,
     {{128, 0x90, 0x3C, 0x40}, {16383, 0x80, 0x3C, 0x00}}},
    {"RunningStatus",
     MidiBytes(0, 96, {WithEnd({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40})}),
     0,
     {{0, 0x90, 0x3C, 0x40}, {0, 0x90, 0x3E, 0x40}}},
    {"OneDataByteStatus",
     MidiBytes(0, 96, {WithEnd({0x00, 0xC1, 0x05, 0x02, 0x06})}),
     0,
     {{0, 0xC1, 0x05}, {2, 0xC1, 0x06}}},
    {"SetTempoHasStatusZero",
     MidiBytes(0, 96, {WithEnd({0x05, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})}),
     0,
     {{5, 0x00, 0x07, 0xA1, 0x20}}},
    {"SkippedMetaAddsItsDelta",
     MidiBytes(0, 96, {WithEnd({0x10, 0xFF, 0x03, 0x02, 'a', 'b', 0x05, 0x90, 0x3C, 0x40})}),
     0,
     {{0x15, 0x90, 0x3C, 0x40}}},
    {"SysexIsARunOfF0",
     MidiBytes(0, 96,
               {WithEnd({0x04, 0xF0, 0x05, 0x43, 0x12, 0x00, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40})}),
     0,
     {{4, 0xF0, 0xF0},
      {0, 0xF0, 0x43},
      {0, 0xF0, 0x12},
      {0, 0xF0, 0x00},
      {0, 0xF0, 0x01},
      {0, 0xF0, 0xF7},
      {0, 0x90, 0x3C, 0x40}}},
    {"EscapedPacket",
     MidiBytes(0, 96, {WithEnd({0x03, 0xF7, 0x02, 0xF3, 0x01})}),
     0,
     {{3, 0xF0, 0xF3}, {0, 0xF0, 0x01}}},
    {"TagAcrossBlockBorder", TagAcrossBorder(), 0, {{0, 0x90, 0x3C, 0x40}}},
    {"TrackWithoutEndStopsAtChunkLength",
     MidiBytes(1, 96, {{0x00, 0x90, 0x3C, 0x40}, WithEnd({0x00, 0x91, 0x40, 0x40})}),
     0,
     {{0, 0x90, 0x3C, 0x40}}},
    {"TrackCutByFileEndEnds", TruncatedAtFileEnd(), 0, {{0, 0x90, 0x3C, 0x40}}},
    {"TrackTheFileHoldsBeforeMissingOnes",
     [] {
         // The header promises three tracks and one chunk follows. Track 0 must still be readable
         // in full.
         Bytes b = MidiHeader(1, 3, 96);
         AppendChunk(b, "MTrk", WithEnd({0x00, 0x92, 0x30, 0x20}));
         return b;
     }(),
     0,
     {{0, 0x92, 0x30, 0x20}}},
    {"MissingTrackIsEmpty",
     [] {
         // The same bytes as the row above, read at track 2: a promised track without a chunk
         // gives no events, while the open still succeeds.
         Bytes b = MidiHeader(1, 3, 96);
         AppendChunk(b, "MTrk", WithEnd({0x00, 0x92, 0x30, 0x20}));
         return b;
     }(),
     2,
     {}},
    {"NoTrackChunkAtAll", MidiHeader(1, 2, 96), 1, {}},
};

class MidiReadCases : public MidiFileTest, public ::testing::WithParamInterface<ReadCase> {};

// Reads the track to its end, asks once more, then rewinds and reads it again. The second pass
// must match the first, so a rewind has to reset everything reading changed, such as running
// status and a delta carried over from a skipped meta event.
TEST_P(MidiReadCases, DeliversTheEventsAndEnds) {
    const ReadCase& c = GetParam();
    MidiFileHandle* h = nullptr;
    int32_t format = -1;
    // The result is the track count, so this also proves that c.track is a valid index before it
    // is used. Promised tracks without a chunk are counted: the row that reads track 2 needs at
    // least 3.
    ASSERT_GE(OpenMidiFile(&h, Write(c.file).c_str(), &format, 'r'), c.track + 1);
    EXPECT_EQ(ReadAll(h, c.track), c.events);
    MidiFileEvent e;
    EXPECT_EQ(ReadTrackEvents(h, c.track, &e, 1), 0) << "an ended track stays ended";
    RewindMidiFile(h);
    EXPECT_EQ(ReadAll(h, c.track), c.events) << "after a rewind";
    EXPECT_EQ(CloseMidiFile(&h), 0);
    EXPECT_EQ(h, nullptr);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Files, MidiReadCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiFileTest, HeaderGivesFormatAndDivisionOrRefusesTheFile) {
    struct Case {
        uint16_t format;
        uint16_t division;
        int32_t division_read; // -1: the file is refused
        int32_t format_read;
    };
    // A negative high byte is a frame rate and the low byte the ticks per frame; the reader turns
    // them into ticks per half second, one quarter note at 120 beats a minute. 0xE750 is 25 frames
    // of 80 ticks: 25 * 80 / 2 = 1000. For 24 and 29 the results match the 1000/1001 rates, cut to
    // whole numbers: 23.976 * 40 = 959.04 gives 959 and 29.97 * 40 = 1198.8 gives 1198. 0xE4 means
    // 28 frames, which is refused, as is 0xE700 with no ticks per frame.
    const Case cases[] = {
        {0, 96, 96, 0},       {1, 480, 480, 1},    {2, 96, 96, 1},       {1, 0xE750, 1000, 1},
        {1, 0xE250, 1200, 1}, {1, 0xE850, 959, 1}, {1, 0xE350, 1198, 1}, {1, 0xE450, -1, 0},
        {1, 0, -1, 0},        {1, 0xE700, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << std::hex << c.division);
        MidiFileHandle* h = nullptr;
        int32_t format = -1;
        const std::string path = Write(MidiBytes(c.format, c.division, {WithEnd({})}));
        const int32_t tracks = OpenMidiFile(&h, path.c_str(), &format, 'r');
        // A refused file must leave the handle null, so there is nothing to close, and format_read
        // is not looked at in these rows.
        if (c.division_read < 0) {
            EXPECT_EQ(tracks, -1);
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_EQ(tracks, 1);
        EXPECT_EQ(GetMidiDivision(h), c.division_read);
        EXPECT_EQ(format, c.format_read);
        EXPECT_EQ(CloseMidiFile(&h), 0);
    }
}

TEST_F(MidiFileTest, FilesWithoutHeaderAreRefused) {
    // The length field says 6 bytes, but only 2 follow.
    const Bytes truncated = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // This header is complete by its own length of 4, yet too short to hold format, track count
    // and division.
    Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1};
    for (const Bytes& b : {Bytes{'R', 'I', 'F', 'F'}, truncated, shortHeader}) {
        MidiFileHandle* h = nullptr;
        EXPECT_EQ(OpenMidiFile(&h, Write(b).c_str(), nullptr, 'r'), -1);
    }
    MidiFileHandle* h = nullptr;
    EXPECT_EQ(OpenMidiFile(&h, Path("missing.mid").c_str(), nullptr, 'r'), -1);
    // The file itself is valid, so the refusal can only come from the mode.
    EXPECT_EQ(OpenMidiFile(&h, Write(MidiBytes(0, 96, {WithEnd({})})).c_str(), nullptr, 'x'), -1);
}

TEST_F(MidiFileTest, FindMidiMetaReturnsSuccessiveEventsThenNone) {
    // Absolute times: text "a" at 10, a note at 15, a second note at 20 using running status, text
    // "bc" at 30. The literal already holds an End of Track, and WithEnd adds another behind it
    // that reading never reaches.
    const Bytes track = WithEnd({0x0A, 0xFF, 0x01, 0x01, 'a',  0x05, 0x90, 0x3C, 0x40, 0x05, 0x3E,
                                 0x40, 0x0A, 0xFF, 0x01, 0x02, 'b',  'c',  0x00, 0xFF, 0x2F, 0x00});
    MidiFileHandle* h = nullptr;
    ASSERT_EQ(OpenMidiFile(&h, Write(MidiBytes(0, 96, {track})).c_str(), nullptr, 'r'), 1);
    MidiFileEvent first;
    // Takes one note before searching, so the reading position is already past the text at 10. The
    // search must find that text all the same, because it keeps its own position for each type.
    ASSERT_EQ(ReadTrackEvents(h, 0, &first, 1), 1);
    const uint8_t* data = nullptr;
    int32_t length = -1;
    EXPECT_EQ(FindMidiMeta(h, 0, 0x01, &data, &length), 10);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 1), "a");
    EXPECT_EQ(FindMidiMeta(h, 0, 0x01, &data, &length), 30);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 2), "bc");
    EXPECT_EQ(FindMidiMeta(h, 0, 0x01, &data, &length), -1);
    // Asked again on purpose: once a type is exhausted the search must not start over from the
    // beginning.
    EXPECT_EQ(FindMidiMeta(h, 0, 0x01, &data, &length), -1);
    EXPECT_EQ(FindMidiMeta(h, 0, 0x03, &data, &length), -1);
    MidiFileEvent second;
    ASSERT_EQ(ReadTrackEvents(h, 0, &second, 1), 1) << "the search leaves the reading where it was";
    EXPECT_EQ(second.status, 0x90);
    // 0x3E was stored without a status byte, so this also shows that the searches did not disturb
    // the track's running status.
    EXPECT_EQ(second.data[0], 0x3E);
    EXPECT_EQ(CloseMidiFile(&h), 0);
}

// Our reader's lines for a file: track, absolute tick, status, data bytes.
std::string DeliveryLines(const std::string& path) {
    MidiFileHandle* h = nullptr;
    const int32_t tracks = OpenMidiFile(&h, path.c_str(), nullptr, 'r');
    std::ostringstream out;
    // A failed open gives -1, the loop does not run and the result is an empty string. Callers
    // therefore have to make sure that the text they compare with is not empty.
    for (int32_t t = 0; t < tracks; ++t) {
        int64_t tick = 0;
        MidiFileEvent e;
        while (ReadTrackEvents(h, t, &e, 1) == 1) {
            tick += e.delta;
            // The bytes are widened to int because a stream would print a uint8_t as a character.
            out << t << " " << tick << " " << int{e.status} << " " << int{e.data[0]} << " "
                << int{e.data[1]} << " " << int{e.data[2]} << "\n";
        }
    }
    if (h != nullptr) {
        EXPECT_EQ(CloseMidiFile(&h), 0);
    }
    return out.str();
}

std::string FileText(const std::string& path) {
    // A file that cannot be opened gives an empty string, not a failure.
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// BRIVIO_SOURCE_DIR is a macro holding a string literal, joined here to the path, so the script is
// found whatever the working directory is.
const std::string kTools = BRIVIO_SOURCE_DIR "/libs/smf/tests/midi_tools.py";

// The script's make command fills the folder with .mid files, each with its expected lines beside
// it in a file of the same name plus ".expected". Delivered events are compared with those lines
// as text.
TEST_F(MidiFileTest, FilesWrittenByMidoReadEventForEvent) {
    ASSERT_EQ(
        std::system(("/usr/bin/python3 '" + kTools + "' make '" + folder.string() + "'").c_str()),
        0);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".mid") {
            continue;
        }
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string expected = FileText(entry.path().string() + ".expected");
        // Without this check a file that does not open and expected lines that were not written
        // would both be empty and count as equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DeliveryLines(entry.path().string()), expected);
    }
    // Guards against a loop that compared too few files, or none, and passed.
    EXPECT_EQ(files, 4);
}

TEST_F(MidiFileTest, WriterRefusesMetaLengthsThatDoNotFitTheType) {
    struct Case {
        int type;
        int32_t length;
        bool written;
    };
    // Covers accepted lengths and their neighbours. 0x2F is refused even at its proper length 0,
    // because the writer places End of Track itself.
    const Case cases[] = {
        {0x00, 2, true},  {0x00, 3, false}, {0x01, 0, true},  {0x03, 9, true},  {0x07, 1, true},
        {0x7F, 6, true},  {0x20, 1, true},  {0x20, 0, false}, {0x51, 3, true},  {0x51, 2, false},
        {0x51, 4, false}, {0x54, 5, true},  {0x54, 3, false}, {0x58, 4, true},  {0x58, 3, false},
        {0x59, 2, true},  {0x59, 1, false}, {0x21, 0, true},  {0x21, 1, false}, {0x2F, 0, false},
        {0x85, 0, true},  {0x85, 2, false},
    };
    // As long as the largest length in the table, 9, so each row can take its data from here; the
    // content plays no part in the length check.
    const uint8_t data[9] = {'t', 'e', 'x', 't', 's', 0x21, 0x10, 0x18, 0x08};
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    const std::string path = Path("metas.mid");
    ASSERT_EQ(OpenMidiFile(&h, path.c_str(), &format, 'w'), 0);
    int64_t bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.length);
        const int64_t before = h->mf_FilePos;
        EXPECT_EQ(WriteMidiMeta(h, 0, 3, c.type, data, c.length), c.written ? 0 : -1);
        if (!c.written) {
            EXPECT_EQ(h->mf_FilePos, before) << "nothing written";
        } else {
            // Counts one byte for delta 3, two for FF and the type, one for the length, then the
            // data. The first event, written at position 14 right behind the file header, also
            // brings the 8-byte track header: 1 + 2 + 1 + 2 + 8 = 14 bytes for type 0x00.
            bytes += 1 + 2 + 1 + c.length + (before == 14 ? 8 : 0);
        }
    }
    EXPECT_EQ(h->mf_FilePos - 14, bytes);
    EXPECT_EQ(CloseMidiFile(&h), 0);
    MidiFileHandle* r = nullptr;
    ASSERT_EQ(OpenMidiFile(&r, path.c_str(), &format, 'r'), 1);
    const uint8_t* found = nullptr;
    int32_t length = 0;
    // Refused events must not move the time: 0x51 is the seventh accepted row, so its tick is 7 *
    // 3 = 21.
    EXPECT_EQ(FindMidiMeta(r, 0, 0x51, &found, &length), 21)
        << "the seventh written, 3 ticks apart";
    ASSERT_EQ(length, 3);
    EXPECT_EQ(found[0], 't');
    EXPECT_EQ(CloseMidiFile(&r), 0);
}

// Builds the expected dump line by line beside the write calls, then has two independent readers,
// mido and midicsv, print the finished file in that same form.
TEST_F(MidiFileTest, WrittenFilesReadTheSameInMidoAndMidicsv) {
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    const std::string path = Path("written.mid");
    ASSERT_EQ(OpenMidiFile(&h, path.c_str(), &format, 'w'), 0);
    const uint8_t tempo[3] = {0x07, 0xA1, 0x20};
    const uint8_t number[2] = {0x00, 0x07};
    const uint8_t prefix[1] = {0x03};
    const uint8_t smpte[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    const uint8_t time[4] = {0x03, 0x02, 0x18, 0x08};
    const uint8_t key[2] = {0x02, 0x01};
    const uint8_t sequencer[3] = {0x00, 0x00, 0x41};
    const std::string title = "Ouverture";
    std::ostringstream expected;
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x00, number, 2), 0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x03, reinterpret_cast<const uint8_t*>(title.data()),
                            static_cast<int32_t>(title.size())),
              0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x51, tempo, 3), 0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x54, smpte, 5), 0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x58, time, 4), 0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 0, 0x59, key, 2), 0);
    ASSERT_EQ(WriteMidiMeta(h, 0, 200, 0x7F, sequencer, 3), 0);
    // The dump gives meta types in decimal, so 0x51 appears as 81 and 0x7F as 127, and their data
    // in hex. The long string is "Ouverture" byte by byte.
    expected << "0 0 meta 0 0007\n0 0 meta 3 "
             << "4f75766572747572"
             << "65\n"
             << "0 0 meta 81 07a120\n0 0 meta 84 0102030405\n0 0 meta 88 03021808\n"
             << "0 0 meta 89 0201\n0 200 meta 127 000041\n";
    for (int t = 1; t <= 3; ++t) {
        ASSERT_EQ(WriteMidiMeta(h, t, 0, 0x20, prefix, 1), 0);
        expected << t << " 0 meta 32 03\n";
        int64_t tick = 0;
        for (int k = 0; k < 4; ++k) {
            // Track 1 gets deltas 7, 107, 207 and 307, so its notes fall on ticks 7, 114, 321 and
            // 628. The deltas above 127 need two bytes in the file.
            const uint32_t delta = 100u * k + 7u * t;
            tick += delta;
            const int status = 0x90 + t;
            ASSERT_EQ(WriteMidiEvent(h, t, delta, static_cast<uint8_t>(status),
                                     static_cast<uint8_t>(50 + k), 90),
                      0);
            char line[64];
            // 5a is the velocity 90 passed to each note.
            std::snprintf(line, sizeof line, "%d %lld event %02x%02x5a\n", t,
                          static_cast<long long>(tick), status, 50 + k);
            expected << line;
        }
        ASSERT_EQ(WriteMidiEvent(h, t, 1, 0xE0, 0x00, 0x40), 0);
        // A program change has one data byte, so the second argument must not reach the file; the
        // expected line ends after c005.
        ASSERT_EQ(WriteMidiEvent(h, t, 1, 0xC0, 0x05, 0x00), 0);
        char line[96];
        std::snprintf(line, sizeof line, "%d %lld event e00040\n%d %lld event c005\n", t,
                      static_cast<long long>(tick + 1), t, static_cast<long long>(tick + 2));
        expected << line;
    }
    ASSERT_EQ(CloseMidiFile(&h), 0);
    const std::string out = CommandOutput("/usr/bin/python3 '" + kTools + "' dump '" + path + "'");
    // Both sections are compared with the same text, so a mistake that only one of the two readers
    // tolerates still shows.
    EXPECT_EQ(out, "mido\n" + expected.str() + "midicsv\n" + expected.str());
    MidiFileHandle* r = nullptr;
    ASSERT_EQ(OpenMidiFile(&r, path.c_str(), &format, 'r'), 4);
    EXPECT_EQ(format, 1) << "a second track makes the file format 1";
    // The division was not set here, so this is the writer's default.
    EXPECT_EQ(GetMidiDivision(r), 480);
    EXPECT_EQ(CloseMidiFile(&r), 0);
}

} // namespace

namespace {

// The casts are needed because narrowing an int inside braces does not compile.
MidiFileEvent Ev(uint32_t delta, int status, int d0, int d1 = 0, int d2 = 0) {
    return {delta,
            static_cast<uint8_t>(status),
            {static_cast<uint8_t>(d0), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)}};
}

// Builds a message in the reader's form, one event per byte, F0 and F7 included. Only the begin
// event has the delta. The inner bytes must not contain F0 or F7, which would be taken for a new
// begin or an early end.
std::vector<MidiFileEvent> Sysex(uint32_t delta, const Bytes& inner) {
    std::vector<MidiFileEvent> out = {Ev(delta, 0xF0, 0xF0)};
    for (uint8_t b : inner) {
        out.push_back(Ev(0, 0xF0, b));
    }
    out.push_back(Ev(0, 0xF0, 0xF7));
    return out;
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take each byte as it is; formatted reading would skip bytes that
    // look like white space.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The track data the writer made from the events: what lies between the
// track header and the End of Track; the header and chunk length checked.
Bytes WrittenTrack(const std::string& path, const std::vector<MidiFileEvent>& events,
                   int32_t division = 0) {
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    EXPECT_EQ(OpenMidiFile(&h, path.c_str(), &format, 'w'), 0);
    if (division != 0) {
        EXPECT_EQ(SmfSetDivision(h, division), division);
    }
    // The result equals the number of events passed in even when some are dropped, such as
    // system-exclusive bytes without a begin, so this check holds for those rows too.
    EXPECT_EQ(SmfWriteEvent(h, 1, events.data(), static_cast<uint32_t>(events.size())),
              static_cast<int32_t>(events.size()));
    EXPECT_EQ(CloseMidiFile(&h), 0);
    const Bytes file = FileBytes(path);
    // The smallest file with a track is 14 bytes of header, 8 of track header and 4 of End of
    // Track. Anything shorter would put the indexes and slices below out of range.
    if (file.size() < 26) {
        ADD_FAILURE() << "file of " << file.size() << " bytes";
        return {};
    }
    const Bytes header(file.begin(), file.begin() + 14);
    // The events went to track number 1, yet the header must say one track and format 0: the
    // chunks written are counted, not the highest number used.
    EXPECT_EQ(header, MidiHeader(0, 1, static_cast<uint16_t>(division != 0 ? division : 480)));
    // The chunk length is big-endian and follows the four letters of the tag at offset 14, hence
    // bytes 18 to 21.
    const uint32_t length = (uint32_t{file[18]} << 24) | (uint32_t{file[19]} << 16) |
                            (uint32_t{file[20]} << 8) | file[21];
    // 22 is the file header plus the track header. The chunk length includes the four bytes of End
    // of Track.
    EXPECT_EQ(length, file.size() - 22) << "chunk length = bytes up to the End of Track";
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
    return Bytes(file.begin() + 22, file.end() - 4);
}

struct WriteCase {
    const char* name;
    std::vector<MidiFileEvent> events;
    Bytes track;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// Lets a row mix single events with the several events that Sysex returns.
std::vector<MidiFileEvent> Join(std::initializer_list<std::vector<MidiFileEvent>> parts) {
    std::vector<MidiFileEvent> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Delta 200 is 1 * 128 + 72, written 81 48; 16384 needs three bytes, 81 80 00. The length of a
// system-exclusive message counts the closing F7, so three inner bytes give 4. A repeated channel
// status is left out, but a tempo or system-exclusive event in between cancels that and the status
// must appear again. System statuses such as F2 are written out each time. A message left open
// leaves no bytes behind, not even its delta.
const WriteCase kWriteCases[] = {
    {"RunningStatusForTheSameStatus",
     {Ev(0, 0x90, 60, 100), Ev(10, 0x90, 62, 90), Ev(5, 0x80, 60, 0)},
     {0x00, 0x90, 60, 100, 0x0A, 62, 90, 0x05, 0x80, 60, 0}},
    {"TempoAtDeltaZero",
     {Ev(0, 0x00, 0x07, 0xA1, 0x20)},
     {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
    {"Deltas",
     {Ev(0, 0xB0, 7, 1), Ev(127, 0xB0, 7, 2), Ev(128, 0xB0, 7, 3), Ev(200, 0xB0, 7, 4),
      Ev(16384, 0xB0, 7, 5)},
     {0x00, 0xB0, 7, 1, 0x7F, 7, 2, 0x81, 0x00, 7, 3, 0x81, 0x48, 7, 4, 0x81, 0x80, 0x00, 7, 5}},
    {"ProgramOneBytePitchWheelTwo",
     {Ev(0, 0xC3, 5, 99), Ev(1, 0xE3, 0x00, 0x40), Ev(1, 0xD3, 9, 99)},
     {0x00, 0xC3, 5, 0x01, 0xE3, 0x00, 0x40, 0x01, 0xD3, 9}},
    {"SysexOfThreeBytes", Sysex(3, {0x43, 0x10, 0x4C}), {0x03, 0xF0, 0x04, 0x43, 0x10, 0x4C, 0xF7}},
    {"StatusAgainAfterTempo",
     {Ev(0, 0x90, 60, 100), Ev(0, 0x00, 0x07, 0xA1, 0x20), Ev(0, 0x90, 62, 100)},
     {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 62, 100}},
    {"StatusAgainAfterSysex",
     Join({{Ev(0, 0x91, 60, 100)}, Sysex(2, {0x01}), {Ev(4, 0x91, 61, 100)}}),
     {0x00, 0x91, 60, 100, 0x02, 0xF0, 0x02, 0x01, 0xF7, 0x04, 0x91, 61, 100}},
    {"SysexBytesWithoutBeginAreDropped",
     {Ev(0, 0xF0, 0x01), Ev(0, 0xF0, 0xF7), Ev(3, 0x90, 60, 1)},
     {0x03, 0x90, 60, 1}},
    {"SysexLeftOpenIsDropped",
     {Ev(1, 0x90, 60, 1), Ev(2, 0xF0, 0xF0), Ev(0, 0xF0, 0x05)},
     {0x01, 0x90, 60, 1}},
    {"SystemStatusesKeepNoRunningStatus",
     {Ev(0, 0xF2, 1, 2), Ev(0, 0xF2, 3, 4), Ev(0, 0xF1, 5), Ev(0, 0xF6, 9)},
     {0x00, 0xF2, 1, 2, 0x00, 0xF2, 3, 4, 0x00, 0xF1, 5, 0x00, 0xF6}},
};

class SmfWriteCases : public MidiFileTest, public ::testing::WithParamInterface<WriteCase> {};

// An equal byte vector proves the encoding; the checks inside WrittenTrack prove the header, the
// chunk length and the closing End of Track.
TEST_P(SmfWriteCases, WritesTheBytesAndCountsThemInTheTrack) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(WrittenTrack(Path("w.mid"), c.events), c.track);
}

INSTANTIATE_TEST_SUITE_P(Events, SmfWriteCases, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiFileTest, DivisionIsWrittenOnlyWithATrackAndOnlyForWriting) {
    const std::string path = Path("d.mid");
    MidiFileHandle* h = nullptr;
    int32_t format = 1;
    ASSERT_EQ(OpenMidiFile(&h, path.c_str(), &format, 'w'), 0);
    EXPECT_EQ(SmfSetDivision(h, 96), 96);
    EXPECT_EQ(SmfSetDivision(h, 0), 0);
    EXPECT_EQ(SmfSetDivision(h, 40000), 0) << "a time-code division is not ticks";
    ASSERT_EQ(CloseMidiFile(&h), 0);
    // Setting the division changes only the handle. The file keeps the 480 written by the open,
    // because the header is brought up to date only when there is a track.
    EXPECT_EQ(FileBytes(path), MidiHeader(1, 0, 480)) << "no track: the header of the open";

    const Bytes track = WrittenTrack(path, {Ev(0, 0x90, 60, 1)}, 96);
    EXPECT_EQ(track, (Bytes{0x00, 0x90, 60, 1}));
    MidiFileHandle* r = nullptr;
    ASSERT_EQ(OpenMidiFile(&r, path.c_str(), &format, 'r'), 1);
    const MidiFileEvent e = Ev(0, 0x90, 1, 2);
    EXPECT_EQ(SmfSetDivision(r, 96), 0);
    EXPECT_EQ(SmfWriteEvent(r, 0, &e, 1), 0);
    EXPECT_EQ(GetMidiDivision(r), 96);
    EXPECT_EQ(CloseMidiFile(&r), 0);
    // 14 bytes of file header, 8 of track header, 4 for the note and 4 for End of Track.
    EXPECT_EQ(FileBytes(path).size(), 30u) << "the file read is unchanged";
}

// Swaps the handle's file for one that refuses data, then checks that each way of writing, and the
// close, passes the failure on.
TEST_F(MidiFileTest, WriteFailuresAreReported) {
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    ASSERT_EQ(OpenMidiFile(&h, Path("f.mid").c_str(), &format, 'w'), 0);
    const MidiFileEvent note = Ev(0, 0x90, 60, 100);
    // Sent while the file still works, so the header of track 1 is already out and the next
    // failure on that track comes from the event itself.
    ASSERT_EQ(SmfWriteEvent(h, 1, &note, 1), 1);
    // On Linux this device opens normally, but a write to it fails as if the disk were full.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ::close(h->mf_File);
    // The descriptor now belongs to the handle and is closed along with it, so the test does not
    // close it.
    h->mf_File = full;
    const MidiFileEvent other = Ev(0, 0x80, 60, 100);
    EXPECT_EQ(SmfWriteEvent(h, 1, &other, 1), -1);
    EXPECT_EQ(SmfWriteEvent(h, 2, &note, 1), -1) << "a new track header does not go out";
    EXPECT_EQ(SmfWriteByte(h, 0x90), -1);
    const std::vector<MidiFileEvent> sysex = Sysex(0, {1, 2, 3});
    EXPECT_EQ(SmfWriteOneEvent(h, sysex[0]), 0) << "a begin is only collected";
    EXPECT_EQ(SmfWriteOneEvent(h, sysex[1]), 0);
    // The end event is the moment the collected message goes out, so this is the first of the
    // three calls that can meet the full device.
    EXPECT_EQ(SmfWriteOneEvent(h, sysex.back()), -1);
    EXPECT_EQ(CloseMidiFile(&h), -1);
}

TEST_F(MidiFileTest, LongSysexGrowsItsBufferAndReadsBack) {
    Bytes inner(2500);
    for (size_t i = 0; i < inner.size(); ++i) {
        // Keeps the values below 0x80, so no inner byte can be mistaken for the F0 or F7 that
        // frames the message.
        inner[i] = static_cast<uint8_t>(i % 128);
    }
    const std::string path = Path("long.mid");
    const Bytes track = WrittenTrack(path, Sysex(9, inner));
    // One byte of delta, F0, two bytes of length, the content and F7.
    ASSERT_EQ(track.size(), 1 + 1 + 2 + inner.size() + 1);
    // The length is 2500 + 1 for F7 = 2501 = 19 * 128 + 69, written as 0x80 + 19 = 93 and 45.
    EXPECT_EQ(Bytes(track.begin(), track.begin() + 4), (Bytes{0x09, 0xF0, 0x93, 0x45}));
    const std::string out =
        CommandOutput("/usr/bin/python3 '" + kTools + "' deliver '" + path + "'");
    EXPECT_EQ(out, DeliveryLines(path));
}

// Every file mido wrote, read by our reader and written back track by track:
// mido and midicsv see the events again at their times, running status and
// sysex included.
TEST_F(MidiFileTest, FilesReadFromMidoAreWrittenBackTheSame) {
    ASSERT_EQ(
        std::system(("/usr/bin/python3 '" + kTools + "' make '" + folder.string() + "'").c_str()),
        0);
    for (const char* name : {"forty_tracks.mid", "format0.mid", "running_status.mid"}) {
        SCOPED_TRACE(name);
        const std::string original = Path(name);
        MidiFileHandle* r = nullptr;
        int32_t format = 0;
        const int32_t tracks = OpenMidiFile(&r, original.c_str(), &format, 'r');
        ASSERT_GT(tracks, 0);
        MidiFileHandle* w = nullptr;
        const std::string copy = Path(std::string(name) + ".copy");
        int32_t written = format;
        ASSERT_EQ(OpenMidiFile(&w, copy.c_str(), &written, 'w'), 0);
        // The copy needs the same division: ticks are copied as they are, so another value would
        // change the tempo of the music.
        ASSERT_EQ(SmfSetDivision(w, GetMidiDivision(r)), GetMidiDivision(r));
        for (int32_t t = 0; t < tracks; ++t) {
            std::vector<MidiFileEvent> events(1);
            // The last element is always a spare slot for the next event. Each successful read
            // adds a new one, and the slot left unfilled at the end of the track is removed after
            // the loop.
            while (ReadTrackEvents(r, t, &events.back(), 1) == 1) {
                events.emplace_back();
            }
            events.pop_back();
            // Also called for a track without events: a count of 0 still selects the track, so the
            // copy keeps the same track numbers.
            ASSERT_EQ(SmfWriteEvent(w, t, events.data(), static_cast<uint32_t>(events.size())),
                      static_cast<int32_t>(events.size()));
        }
        ASSERT_EQ(CloseMidiFile(&w), 0);
        ASSERT_EQ(CloseMidiFile(&r), 0);
        const std::string expected = FileText(original + ".expected");
        EXPECT_EQ(DeliveryLines(copy), expected);
        EXPECT_EQ(CommandOutput("/usr/bin/python3 '" + kTools + "' deliver '" + copy + "'"),
                  expected);
        const std::string dump =
            CommandOutput("/usr/bin/python3 '" + kTools + "' dump '" + copy + "'");
        const size_t split = dump.find("midicsv\n");
        ASSERT_NE(split, std::string::npos);
        // The dump is "mido\n", its lines, "midicsv\n", its lines. Skipping 5 and 8 characters
        // drops the two headings and leaves the sections to be compared with each other.
        EXPECT_EQ(dump.substr(5, split - 5), dump.substr(split + 8)) << "midicsv agrees with mido";
    }
}

} // namespace
