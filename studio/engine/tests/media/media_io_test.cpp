/*
 * Runs CMediaIO against a table of simulated drives whose contents are plain folders or a CD
 * image. A typical test adds drives, builds a CMediaIO, fills a FileEntry from a path, then opens,
 * reads and closes a stream through that entry. The entry carries the medium's identity from the
 * fill to the open, so a test can move or remove the medium in between. Drives added before the
 * CMediaIO exists post no volume notice, while later changes do, so the order of these steps
 * decides the expected notices. Expected bytes come from the wave file or the image, not from the
 * streams under test.
 */
#include "platform/cd/testing/cd_image.h"
#include "platform/profile/profile.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/tests/media_fixture.h"

#include <cstring>

namespace studio {
namespace {

using platform::DriveType;
using testing::MediaTest;
using testing::RunTool;
using testing::WaveData;
namespace fs = std::filesystem;

// A drive's number is its letter counted from 'A' as 0. It is also the drive's bit in the unitMask
// of a device event, so drive E is 1u << 4.
constexpr int kDriveA = 0, kDriveC = 2, kDriveD = 3, kDriveE = 4, kDriveF = 5, kDriveG = 6;

// Puts a wave file of one second, s.wav, on drive C before each test. With 44100 samples a second,
// 2 channels and 2 bytes a sample it plays 1000 ms, the play time expected wherever a copy of it
// is used.
class MediaIoTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The noise keeps the samples from repeating, so that a read from a wrong position cannot
        // match the expected bytes by chance.
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/s.wav") + " synth 1 sine 300 pinknoise");
    }
    // A drive of the table with an identity of its own.
    void AddDrive(char letter, const std::string& folder, DriveType type, const char* label,
                  uint32_t serial, const std::string& device = {}) {
        platform::Drive d = platform::MakeDrive(letter, folder, type, label);
        // An open compares the serial with the one kept in the entry, so a medium that is to be
        // known again must be added with the same value.
        d.serial = serial;
        d.fileSystem = "test";
        d.device = device;
        drives_.setDrive(d);
    }
    // Gives the drive numbers in the order the notices were posted. Repeats are kept, so a drive
    // that leaves and returns shows up twice.
    std::vector<uintptr_t> VolumeNotices() {
        std::vector<uintptr_t> drives;
        for (const platform::Message& m : shell_.Posts(WM_DRIVE_VOLUME_CHANGED))
            drives.push_back(m.wparam);
        return drives;
    }
};

// The counters belong to the whole program and may already hold counts from other work, so compare
// with a value taken before the calls. A name that is not found counts as 0.
uint32_t CounterCalls(const char* name) {
    for (CPerfCounter* c : GetPerfCounters())
        if (c->GetName() == name)
            return c->GetCount();
    return 0;
}

TEST_F(MediaIoTest, DrivesAndTheFloppyAtStart) {
    AddDrive('A', Folder("floppy"), DriveType::Removable, "FLOPPY", 0xA);
    testing::RunTool("cp " + Path("c/s.wav") + " " + Path("floppy/f.wav"));
    CMediaIO io(false);
    EXPECT_EQ(io.IsMediaPresent(kDriveC), 1);
    EXPECT_EQ(io.IsMediaPresent(kDriveA), 0) << "the floppy is not read at start";
    // Drive numbers run from 0 to 25. A number outside that range is answered as a drive without a
    // medium.
    for (int outside : {-1, 26, 1000})
        EXPECT_EQ(io.IsMediaPresent(outside), 0);
    EXPECT_STREQ(io.GetVolume(kDriveC).label, "DISK");
    EXPECT_GE(io.GetFillPriority(kDriveC), kFillNormal);
    // Drive D is not in the table, and such a drive has the priority -1.
    EXPECT_EQ(io.GetFillPriority(kDriveD), -1);

    FileEntry entry;
    // The entry can be filled although the floppy has not been read yet. Only the open needs the
    // volume, and it fails until the arrival event below has made the drive known. The same entry
    // then opens without being filled again.
    ASSERT_EQ(io.FillFileEntry("A:/f.wav", &entry), 1);
    StreamRecord record;
    EXPECT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamNoVolume);
    DevBroadcastVolume volume;
    volume.unitMask = 1u << kDriveA;
    EXPECT_EQ(io.OnDeviceChange(kDbtDeviceArrival, &volume), 1);
    EXPECT_EQ(io.IsMediaPresent(kDriveA), 1);
    ASSERT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamOk);
    io.CloseStream(record.stream);

    // With true the floppy is read at the start, without waiting for an arrival event.
    CMediaIO seeking(true);
    EXPECT_EQ(seeking.IsMediaPresent(kDriveA), 1);
}

TEST_F(MediaIoTest, FileEntries) {
    std::ofstream(Path("c/List.mpl")) << "[LISTINFO]\nPlaytime=123456\n";
    std::ofstream(Path("c/bad.mpl")) << "[LISTINFO]\nPlaytime=-5\n";
    std::ofstream(Path("c/t.txt")) << "text";
    testing::RunTool("cp " + Path("c/s.wav") + " " + Path("c/LOUD.MP3"));
    CMediaIO io(false);
    // Result 1 stands for a path that already has a drive letter and 8 for a host path that was
    // turned into one. The type follows the name's ending, so a file that does not exist still
    // gives an entry, with play time 0. Letter case is ignored in finding the file but kept in the
    // entry: c:/list.mpl reads the 123456 ms of List.mpl. In C:/a.b/LOUD.MP3 the dot of the folder
    // must not be taken for the start of the ending.
    const struct {
        std::string path;
        int32_t result;
        const char* full;
        const char* name;
        const char* title;
        int32_t type;
        uint32_t playTime;
    } cases[] = {
        {"C:\\x\\..\\s.wav", 1, "C:/s.wav", "s.wav", "s", kFileTypeWave, 1000},
        {Path("c/s.wav"), 8, "C:/s.wav", "s.wav", "s", kFileTypeWave, 1000},
        {"c:/list.mpl", 1, "c:/list.mpl", "list.mpl", "list", kFileTypePlayList, 123456},
        {"C:/bad.mpl", 1, "C:/bad.mpl", "bad.mpl", "bad", kFileTypePlayList, 0},
        {"C:/t.txt", 1, "C:/t.txt", "t.txt", "t", kFileTypeUnplayable, 0},
        {"C:/none.avi", 1, "C:/none.avi", "none.avi", "none", kFileTypeMedia, 0},
        {"C:/a.b/LOUD.MP3", 1, "C:/a.b/LOUD.MP3", "LOUD.MP3", "LOUD", kFileTypeMpeg, 0},
        // A WAVE file named .MP3 has no MPEG frame header: the decoded
        // stream gives the play time.
        {"C:/LOUD.MP3", 1, "C:/LOUD.MP3", "LOUD.MP3", "LOUD", kFileTypeMpeg, 1000},
        {"Q:/Track01.cda", 1, "Q:/Track01.cda", "Track01.cda", "Track01", kFileTypeCdTrack, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileEntry e;
        ASSERT_EQ(io.FillFileEntry(c.path.c_str(), &e), c.result);
        EXPECT_STREQ(e.path.c_str(), c.full);
        EXPECT_STREQ(e.name.c_str(), c.name);
        EXPECT_STREQ(e.title.c_str(), c.title);
        EXPECT_EQ(e.fileType, c.type);
        EXPECT_EQ(e.playTime, c.playTime);
        EXPECT_EQ(e.genre, -1);
    }
    // A failed fill must leave the entry alone, so that the caller can go on using what it held.
    FileEntry untouched;
    untouched.path = "untouched";
    EXPECT_EQ(io.FillFileEntry(Path("c/missing.wav").c_str(), &untouched), 0);
    EXPECT_EQ(io.FillFileEntry("/proc/self/status", &untouched), 0) << "on no drive";
    EXPECT_EQ(untouched.path, "untouched");

    FileEntry e;
    ASSERT_EQ(io.FillFileEntry("C:/s.wav", &e), 1);
    EXPECT_STREQ(e.medium.label, "DISK");
    EXPECT_EQ(GetEntryDriveNumber(&e), kDriveC);
    EXPECT_EQ(GetEntryDriveNumber(nullptr), -1);
    // The new drive letter is written in lower case: number 4 gives 'e', which the encoded path
    // below starts with.
    io.SetEntryDrive(kDriveE, &e);
    EXPECT_STREQ(e.path.c_str(), "e:/s.wav");
    std::strcpy(e.songTitle, "Song");
    std::strcpy(e.artist, "Band");
    // Artist and song title together make the shown title. Once the song title is empty, the title
    // falls back to the whole file name with its ending, although the artist is still set.
    EXPECT_EQ(CleanUpTagText(&e), 1);
    EXPECT_STREQ(e.title.c_str(), "Band - Song");
    e.songTitle[0] = 0;
    CleanUpTagText(&e);
    EXPECT_STREQ(e.title.c_str(), "s.wav");

    // The record's file form keeps every field at its place.
    uint8_t bytes[kFileEntryBytes];
    // The name starts at byte 0, the path at 260, the medium at 520, the type at 580, the title at
    // 584 and the genre at 978. The genre is still -1, which is two bytes of 0xFF. Encoding the
    // decoded entry once more and comparing all bytes also covers the fields that are not compared
    // one by one.
    EncodeFileEntry(e, bytes);
    EXPECT_EQ(bytes[260], 'e');
    EXPECT_EQ(std::memcmp(bytes + 520, "DISK", 4), 0);
    EXPECT_EQ(bytes[580], kFileTypeWave);
    EXPECT_EQ(bytes[978], 0xFF);
    EXPECT_EQ(bytes[979], 0xFF);
    FileEntry back;
    ClearFileEntry(&back);
    DecodeFileEntry(bytes, &back);
    uint8_t again[kFileEntryBytes];
    EncodeFileEntry(back, again);
    EXPECT_EQ(std::memcmp(again, bytes, kFileEntryBytes), 0);
    EXPECT_EQ(back.path, e.path);
    EXPECT_EQ(back.name, e.name);
    EXPECT_EQ(back.title, e.title);
}

// The long texts live at their own length; the 988-byte form gives each 260
// bytes: the text cut to 259, then zeros, and reads back as stored.
TEST(FileEntryForm, LongTextsAreStoredCutToTheirFieldAndZeroFilled) {
    // 15 and 16 lie on both sides of the inline buffer of a common std::string. kEntryTextChars is
    // the longest text that fits uncut, and 300 has to be cut.
    for (const size_t length : {size_t{0}, size_t{15}, size_t{16}, kEntryTextChars, size_t{300}}) {
        SCOPED_TRACE(length);
        FileEntry e;
        ClearFileEntry(&e);
        e.name.assign(length, 'n');
        e.path.assign(length, 'p');
        e.title.assign(length, 't');
        uint8_t bytes[kFileEntryBytes];
        // A byte that the encoder skips keeps 0xEE and fails the compare with zero below.
        std::memset(bytes, 0xEE, sizeof bytes);
        EncodeFileEntry(e, bytes);
        const size_t kept = std::min(length, kEntryTextChars);
        // For length 300, kept is 259: bytes 0 to 258 of each field hold the letter and byte 259
        // is the closing zero.
        for (const auto& [offset, c] : {std::pair{0, 'n'}, {260, 'p'}, {584, 't'}})
            for (size_t i = 0; i < 260; ++i)
                ASSERT_EQ(bytes[offset + i], i < kept ? c : 0) << offset << " + " << i;
        FileEntry back;
        DecodeFileEntry(bytes, &back);
        EXPECT_EQ(back.name, std::string(kept, 'n'));
        EXPECT_EQ(back.path, std::string(kept, 'p'));
        EXPECT_EQ(back.title, std::string(kept, 't'));
    }
}

TEST_F(MediaIoTest, ResultTexts) {
    // The index of a text is its result code, so a code and its text must be changed together. The
    // numbers just outside the range, -1 and 11, get the fallback text.
    const char* texts[] = {"operation succeeded",
                           "invalid parameter in function call",
                           "audio file format not supported",
                           "read request incomplete",
                           "handle specified is invalid",
                           "could not open file",
                           "out of memory",
                           "wait on specified handle failed",
                           "unspecified error in multithreading",
                           "ACM could not convert formats",
                           "volume not in drive"};
    for (int i = 0; i <= 10; ++i)
        EXPECT_STREQ(GetStreamResultText(i), texts[i]);
    EXPECT_STREQ(GetStreamResultText(11), "unknown error code");
    EXPECT_STREQ(GetStreamResultText(-1), "unknown error code");
}

// Reads through the fill thread: a voice's request never waits and is told
// by its ready event; synchronous and whole reads wait for the thread.
TEST_F(MediaIoTest, FillThreadReads) {
    CMediaIO io(false);
    FileEntry entry;
    ASSERT_EQ(io.FillFileEntry("C:/s.wav", &entry), 1);
    // Both counts are taken before the first open, because only the difference at the end says
    // something about this test.
    const uint32_t opens = CounterCalls("file IO");
    const uint32_t fills = CounterCalls("fill thread");
    StreamRecord record;
    ASSERT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamOk);
    const std::vector<uint8_t> data = WaveData(Path("c/s.wav"));
    // Length and positions count sample data only, without the header of the file. The read size
    // is one frame: 2 channels of 2 bytes make 4.
    EXPECT_EQ(io.GetStreamLength(record.stream), data.size());
    EXPECT_EQ(record.readSize, 4u);
    EXPECT_EQ(record.format.samplesPerSec, 44100u);

    FillMutex fillMutex;
    CEvent ready(true);
    std::vector<uint8_t> buffer(8192);
    StreamRequest request{4000, 8192, buffer.data(), &fillMutex, &ready};
    for (int32_t priority : {kFillNormal, kFillHighest, kFillAboveNormal}) {
        // The event is set before the request, so Wait would return at once if RequestRead did not
        // reset it. The 0xEE bytes then reveal a buffer that was compared too early or filled only
        // in part.
        ready.Set();
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        ASSERT_EQ(io.RequestRead(record.stream, &request, priority), kStreamOk);
        ready.Wait();
        // The fill thread was given this mutex along with the buffer, so the buffer is looked at
        // only while holding it.
        std::lock_guard<FillMutex> lock(fillMutex);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin() + 4000));
    }
    StreamRequest empty{0, 0, buffer.data(), &fillMutex, &ready};
    EXPECT_EQ(io.RequestRead(record.stream, &empty, 0), kStreamInvalid);
    EXPECT_EQ(io.RequestRead(nullptr, &request, 0), kStreamInvalid);
    // A stream of no drive has no fill thread to ask: refused, and the event
    // stays set, so that nobody waits for a read that never comes.
    CConvertStream unopened;
    ready.Set();
    EXPECT_EQ(io.RequestRead(&unopened, &request, 0), kStreamThreadError);
    EXPECT_TRUE(ready.IsSet());

    std::vector<uint8_t> sync(1000);
    ASSERT_EQ(io.ReadSync(record.stream, 100, 1000, sync.data(), kFillNormal), kStreamOk);
    EXPECT_TRUE(std::equal(sync.begin(), sync.end(), data.begin() + 100));
    uint8_t* whole = nullptr;
    uint32_t size = 0;
    // The block comes from malloc and belongs to the caller, who must release it with std::free.
    ASSERT_EQ(io.ReadWholeStream(record.stream, &whole, &size, kFillNormal), kStreamOk);
    ASSERT_EQ(size, data.size());
    EXPECT_EQ(std::memcmp(whole, data.data(), size), 0);
    std::free(whole);
    io.CloseStream(record.stream);
    EXPECT_GE(CounterCalls("file IO"), opens + 3);
    // Five reads went through the thread: three requests of the loop, one synchronous read and one
    // whole read. The bound is a lower one, so further passes of the thread do no harm.
    EXPECT_GE(CounterCalls("fill thread"), fills + 5);

    // Entries of files that cannot be played or are gone, for the opens.
    FileEntry text;
    (void)io.FillFileEntry("C:/t.txt", &text);
    // The type kept in the entry decides these results: an unplayable one is unsupported, while
    // none at all counts as an invalid call.
    EXPECT_EQ(io.OpenStream(&text, &record, nullptr), kStreamUnsupported);
    text.fileType = kFileTypeNone;
    EXPECT_EQ(io.OpenStream(&text, &record, nullptr), kStreamInvalid);
    EXPECT_EQ(io.OpenStream(nullptr, &record, nullptr), kStreamInvalid);
    FileEntry gone;
    (void)io.FillFileEntry("C:/gone.wav", &gone);
    EXPECT_EQ(io.OpenStream(&gone, &record, nullptr), kStreamCannotOpen);
    // The record was used for an earlier stream. A failed open sets the pointer to null, so that a
    // closed stream cannot be reached through it.
    EXPECT_EQ(record.stream, nullptr);
}

// A CD (a removable medium with its identity) that moved to another drive
// opens from there; when it is in no drive the open gives 10 and the message
// names it.
TEST_F(MediaIoTest, MovedAndMissingMedia) {
    const std::string cd = Folder("cd");
    testing::RunTool("cp " + Path("c/s.wav") + " " + cd + "/song.wav");
    AddDrive('D', cd, DriveType::CdRom, "SONGS", 0x1111);
    CMediaIO io(false);
    FileEntry entry;
    ASSERT_EQ(io.FillFileEntry("D:/song.wav", &entry), 1);
    EXPECT_STREQ(entry.medium.label, "SONGS");
    EXPECT_EQ(entry.medium.serial, 0x1111u);
    EXPECT_EQ(entry.playTime, 1000u);

    drives_.removeDrive('D');
    AddDrive('E', cd, DriveType::CdRom, "SONGS", 0x1111);
    // Drive D was added before the CMediaIO, so its first notice is the one for its removal,
    // followed by the arrival of E.
    EXPECT_EQ(VolumeNotices(), (std::vector<uintptr_t>{kDriveD, kDriveE}));
    StreamRecord record;
    ASSERT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamOk);
    // The open looks for the recorded identity in the other drives and writes the drive it found
    // into the entry, so OpenStream may change the caller's path.
    EXPECT_EQ(entry.path[0], 'e');

    // The drive of an open stream refuses to be removed until it is closed.
    DevBroadcastVolume volume;
    volume.unitMask = 1u << kDriveE;
    EXPECT_EQ(io.OnDeviceChange(kDbtDeviceQueryRemove, &volume), kBroadcastQueryDeny);
    io.CloseStream(record.stream);
    EXPECT_EQ(io.OnDeviceChange(kDbtDeviceQueryRemove, &volume), 1);
    // A change of configuration is refused even with no stream open. An arrival that names no
    // volume gives -1, and an event with no special handling gives 1.
    EXPECT_EQ(io.OnDeviceChange(kDbtQueryChangeConfig, nullptr), kBroadcastQueryDeny);
    EXPECT_EQ(io.OnDeviceChange(kDbtDeviceArrival, nullptr), -1);
    EXPECT_EQ(io.OnDeviceChange(0x0007, nullptr), 1);

    drives_.removeDrive('E');
    ASSERT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamNoVolume);
    io.ReportOpenError(kStreamNoVolume, &entry);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    // The message depends on the medium: 12200 for a CD with files, 12199 for a fixed drive and
    // 12201 for an audio track. The text shows the serial in decimal, 0x1111 as 4369, and the song
    // without its ending.
    EXPECT_EQ(shell_.boxes[0], 12200);
    EXPECT_EQ(
        shell_.boxTexts[0],
        "Impossible de trouver le CD \"SONGS\" (N\xB0: 4369) avec le fichier \"song\" dans un "
        "de vos lecteurs");

    FileEntry fixed;
    ASSERT_EQ(io.FillFileEntry("C:/s.wav", &fixed), 1);
    // The file is still on C and only the serial differs, so the identity is checked even where
    // the path alone would lead to the file.
    fixed.medium.serial = 99;
    EXPECT_EQ(io.OpenStream(&fixed, &record, nullptr), kStreamNoVolume)
        << "no search on a fixed drive";
    io.ReportOpenError(kStreamNoVolume, &fixed);
    EXPECT_EQ(shell_.boxes.back(), 12199);
    io.ReportOpenError(kStreamCannotOpen, &fixed);
    EXPECT_EQ(shell_.boxes.back(), IDS_CANNOT_OPEN_SONG);
    EXPECT_NE(shell_.boxTexts.back().find("\"C:/s.wav\""), std::string::npos)
        << shell_.boxTexts.back();
    // This result opens no message box. It goes out as a plain text made of the result's text and
    // the path.
    io.ReportOpenError(kStreamNoMemory, &fixed);
    ASSERT_EQ(shell_.texts.size(), 1u);
    EXPECT_EQ(shell_.texts.back(), "out of memory: C:/s.wav");

    // An entry that recorded no identity opens from its own drive.
    std::memset(&fixed.medium, 0, sizeof fixed.medium);
    ASSERT_EQ(io.OpenStream(&fixed, &record, nullptr), kStreamOk);
    io.CloseStream(record.stream);
}

// A drive that goes away while a voice streams from it gives silence; the
// ready event still comes, and the voice goes on when the medium is back.
TEST_F(MediaIoTest, DriveRemovedWhileStreaming) {
    const std::string stick = Folder("stick");
    testing::RunTool("cp " + Path("c/s.wav") + " " + stick + "/s.wav");
    AddDrive('F', stick, DriveType::Removable, "STICK", 0xF00D);
    CMediaIO io(false);
    FileEntry entry;
    ASSERT_EQ(io.FillFileEntry("F:/s.wav", &entry), 1);
    StreamRecord record;
    ASSERT_EQ(io.OpenStream(&entry, &record, nullptr), kStreamOk);
    const std::vector<uint8_t> data = WaveData(Path("c/s.wav"));
    FillMutex fillMutex;
    CEvent ready(true);
    std::vector<uint8_t> buffer(4096);
    StreamRequest request{0, 4096, buffer.data(), &fillMutex, &ready};
    // Returns a copy made while the lock is still held, so a later fill cannot change a result
    // that the test keeps.
    const auto fill = [&](uint32_t position) {
        request.nextFilePosition = position;
        EXPECT_EQ(io.RequestRead(record.stream, &request, kFillAboveNormal), kStreamOk);
        ready.Wait();
        std::lock_guard<FillMutex> lock(fillMutex);
        return buffer;
    };
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), fill(0).begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, fill(0).begin()));
    drives_.removeDrive('F');
    EXPECT_EQ(io.IsMediaPresent(kDriveF), 0);
    // The stream stays open and the request is still accepted. All 4096 bytes come back as zero
    // instead of old data.
    const std::vector<uint8_t> silent = fill(4096);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), 4096);
    AddDrive('F', stick, DriveType::Removable, "STICK", 0xF00D);
    // The position comes from the request, so reading goes on at 8192. The block that was silent
    // is not delivered late.
    const std::vector<uint8_t> back = fill(8192);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 8192));
    io.CloseStream(record.stream);
    EXPECT_EQ(VolumeNotices(), (std::vector<uintptr_t>{kDriveF, kDriveF}));
}

TEST_F(MediaIoTest, CdDriveOnADiscImage) {
    // The disc has two audio tracks of 300 and 200 sectors and a data track of 100.
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(Folder("disc"), "disc", {300, 200}, 100);
    AddDrive('G', Path("no-folder"), DriveType::CdRom, "", 0, image.cue);
    CMediaIO io(false);
    EXPECT_TRUE(io.IsCdDrive(kDriveG));
    EXPECT_FALSE(io.IsCdDrive(kDriveC));
    EXPECT_EQ(io.IsMediaPresent(kDriveG), 1);
    EXPECT_STREQ(io.GetVolume(kDriveG).label, "Audio CD");
    int32_t count = -1;
    ASSERT_TRUE(io.GetTrackCount(kDriveG, &count));
    EXPECT_EQ(count, 3);
    // A failed call sets the count to 0, overwriting the 3 from the call before.
    EXPECT_FALSE(io.GetTrackCount(kDriveC, &count));
    EXPECT_EQ(count, 0);
    // Tracks are numbered from 0 here but from 1 in the file names, so track 1 is Track02.cda, and
    // track 2 is the data track.
    EXPECT_TRUE(io.IsAudioTrack(kDriveG, 1));
    EXPECT_FALSE(io.IsAudioTrack(kDriveG, 2));
    // The first track starts at sector 150, two seconds of 75 sectors. Adding the lengths gives
    // 150 + 300 = 450, 450 + 200 = 650 and 650 + 100 = 750, the end of the disc.
    EXPECT_EQ(io.GetTrackOffsets(kDriveG), "150 450 650 750");
    EXPECT_EQ(io.GetTrackOffsets(kDriveC), "");
    EXPECT_EQ(io.GetCdDriveCount(), 1);
    int drive = -1;
    CdDriveDescriptor descriptor;
    ASSERT_TRUE(io.FindCdDrive(0, &drive, &descriptor));
    EXPECT_EQ(drive, kDriveG);
    EXPECT_NE(descriptor.drive, nullptr);
    EXPECT_FALSE(io.FindCdDrive(1, &drive, &descriptor));
    EXPECT_EQ(GetStudioProfileInt("DAC_DRIVE0", "drivenum", -1), kDriveG)
        << "the scan stores the drive's parameters";

    FileEntry track;
    ASSERT_EQ(io.FillFileEntry("G:/Track02.cda", &track), 1);
    EXPECT_EQ(track.fileType, kFileTypeCdTrack);
    // A sector of 2352 bytes is 1/75 of a second at 176400 bytes a second, so 200 sectors last
    // 2666 ms, rounded down.
    EXPECT_EQ(track.playTime, 200u * 2352 * 1000 / 176400);
    StreamRecord record;
    ASSERT_EQ(io.OpenStream(&track, &record, nullptr), kStreamOk);
    std::vector<uint8_t> sector(2352);
    ASSERT_EQ(io.ReadSync(record.stream, 2352 * 3, 2352, sector.data(), kFillHighest), kStreamOk);
    // The stream's position 0 is the start of the second track, which follows 300 sectors in the
    // image. Its sector 3 is therefore sector 303 of the image.
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), image.bytes.begin() + 303 * 2352));

    platform::CdReadSettings settings;
    settings.maxSectors = 13;
    EXPECT_FALSE(io.SetCdDriveInfo(0, kDriveG, settings, 5, 1)) << "a stream is open";
    io.CloseStream(record.stream);
    EXPECT_TRUE(io.SetCdDriveInfo(0, kDriveG, settings, 5, 1));
    EXPECT_FALSE(io.SetCdDriveInfo(0, kDriveC, settings, 5, 1));
    EXPECT_EQ(GetStudioProfileInt("DAC_DRIVE0", "maxSektors", 0), 13);
    EXPECT_EQ(GetStudioProfileInt("DAC_DRIVE0", "lazyCheck", 0), 1);

    FileEntry data; // a data track: its open fails
    (void)io.FillFileEntry("G:/Track03.cda", &data);
    EXPECT_EQ(io.OpenStream(&data, &record, nullptr), kStreamCannotOpen);
    fs::remove(image.cue);
    drives_.removeDrive('G');
    EXPECT_EQ(io.IsMediaPresent(kDriveG), 0);
    EXPECT_EQ(io.OpenStream(&track, &record, nullptr), kStreamNoVolume);
    io.ReportOpenError(kStreamNoVolume, &track);
    EXPECT_EQ(shell_.boxes.back(), 12201);
    EXPECT_EQ(VolumeNotices(), (std::vector<uintptr_t>{kDriveG}));
}

} // namespace
} // namespace studio
