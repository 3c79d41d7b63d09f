/*
 * Builds sound and project files byte by byte, feeds them to the two ways in, LoadMediaFile and
 * OpenMediaFile, and checks the project, the message boxes and the files left on disk. Broken
 * input has to be refused with a message and leave no project behind. A WAVE opened in place stays
 * the user's own file, so several tests compare its bytes and time before and after. Changed
 * samples reach the disk through WriteAllPagesForPI, which is why tests call it before they read a
 * file back. Some switches are global, such as the allocation failure and MaxWaveLen, and are put
 * back after use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "arranger/model/core/memory.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/project_file_fixture.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Copies exactly four characters and no terminator, so the tag must be at least that long; "fmt "
// needs its trailing space.
void Put(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}

// Least significant byte first, as RIFF files need it: 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Most significant byte first, the order of AIFF chunks.
void PutBe32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PCM WAVE of the data bytes; an odd data chunk gets its pad byte, and
// extra chunks follow the data.
Bytes Wave(uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& data,
           const Bytes& after = {}) {
    Bytes b;
    Put(b, "RIFF");
    // Only a place for the size, which is known once all the chunks are in and is stored at offset
    // 4 at the end.
    Put32(b, 0);
    Put(b, "WAVE");
    Put(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, channels);
    Put32(b, rate);
    // Unsigned arithmetic, so the huge rates of the rate test wrap here without harm; the rate
    // field itself keeps the full value.
    Put32(b, rate * channels * bits / 8);
    Put16(b, static_cast<uint16_t>(channels * bits / 8));
    Put16(b, bits);
    Put(b, "data");
    // The true length of the data. The pad byte is not counted in it, though it does count in the
    // RIFF size.
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0x5A);
    b.insert(b.end(), after.begin(), after.end());
    StoreU32(b.data(), 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// An 8-bit unsigned sine, the way WAVE files hold 8-bit data.
Bytes Sine8(int frames) {
    // The values swing between 28 and 228 around the 128 that means silence in unsigned 8-bit
    // data.
    Bytes b;
    for (int i = 0; i < frames; ++i)
        b.push_back(static_cast<uint8_t>(128 + std::lround(100 * std::sin(i * 0.05))));
    return b;
}

// Frame i holds i * 7, so a test can tell from one value which frame it read. Beyond 16 bits the
// values wrap.
Bytes Ramp16(int frames) {
    Bytes b;
    for (int i = 0; i < frames; ++i)
        Put16(b, static_cast<uint16_t>(i * 7));
    return b;
}

// Adds file writing and sample reading to the project file fixture, and undoes the global hooks
// that tests here install.
class MediaInput : public ProjectFileTest {
protected:
    void TearDown() override {
        // Runs before the base class cleans up, so that cleaning up never meets a failing
        // allocation, even when a test stopped early.
        FailAllocationAfter(-1);
        SampleArrangementMatcher = nullptr;
        ProjectFileTest::TearDown();
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = Path(name);
        // Lets a test name a file in a folder that does not exist yet, such as mine/take.wav.
        fs::create_directories(fs::path(path).parent_path());
        WriteBytes(path, bytes);
        return path;
    }

    static std::vector<int> Values8(ProjektInfo* p) {
        SampleInfo* t = FirstTrack(p);
        std::vector<int> out;
        VPointer* w = CreateVPointer(t, 0, VP_READ, 1, "T", 1);
        for (int32_t i = 0; i < t->si_Length; ++i) {
            out.push_back(CurrentByte(w));
            // Steps only between values, so the pointer never moves past the last one.
            if (i + 1 < t->si_Length)
                StepOn(w);
        }
        FreeVPointer(w, "T", 1);
        return out;
    }

    std::vector<std::string> Boxes() { return services.Texts("MessageBox"); }
};

TEST_F(MediaInput, AnAiffWhoseSoundDataLieOutsideTheFileIsRefused) {
    Bytes b;
    Put(b, "FORM");
    PutBe32(b, 0);
    Put(b, "AIFF");
    Put(b, "COMM");
    PutBe32(b, 18);
    const uint8_t comm[18] = {0, 1, 0, 0, 0, 100, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), comm, comm + 18);
    Put(b, "SSND");
    PutBe32(b, 760);
    PutBe32(b, 5000); // the data would start past the end of the file
    PutBe32(b, 0);
    // The file is 800 bytes long, so a data offset of 5000 points well beyond it.
    b.resize(800, 0);
    StoreU32(b.data(), 4, 0);
    const std::string path = Write("far.aif", b);
    services.Clear();
    EXPECT_EQ(LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("far.aif"), std::string::npos);
    // The refusal must leave nothing behind: no project in the count and no sample file in the HD
    // folder.
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
    EXPECT_TRUE(fs::is_empty(HDDirectory));
}

TEST_F(MediaInput, ARamProjectIsCheckedAgainstTheBytesItHoldsBeforeAnyAllocation) {
    PhysicalHeader h;
    // With two tracks of 2-byte values this claims 1,947,992,320 bytes of samples in a file of
    // 2,048 bytes.
    h.size = 486998080;
    h.trackCount = 2;
    h.bits = 16;
    h.bytesPerValue = 2;
    h.rate = 44100;
    h.flags = MEM_RAM;
    uint8_t head[kPhysicalHeaderBytes];
    EncodePhysicalHeader(h, head);
    Bytes b;
    Put(b, "RIFF");
    Put32(b, 0);
    Put(b, "ZORP");
    Put(b, "SRAP");
    Put32(b, kPhysicalHeaderBytes);
    b.insert(b.end(), head, head + kPhysicalHeaderBytes);
    Put(b, "data");
    // The chunk length is the largest possible, so it cannot serve as the check. Only the real
    // size of the file shows that the samples are missing.
    Put32(b, 0xFFFFFFFF);
    b.resize(2048, 0);
    StoreU32(b.data(), 4, static_cast<uint32_t>(b.size() - 8));
    const std::string path = Write("huge.RAP", b);
    services.Clear();
    // Makes the very next allocation fail. The format message expected below can then only come
    // from a check made before memory was asked for.
    FailAllocationAfter(0);
    EXPECT_EQ(LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    FailAllocationAfter(-1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"This is not a real Kelvor Brivio File!"});
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
}

TEST_F(MediaInput, RatesThatCannotPlayAreRefusedByBothLoadersWithOneMessage) {
    // Zero, the first value above the limit, and two values that would be negative as signed
    // 32-bit numbers, the last one being -1.
    for (uint32_t rate : {0u, 384001u, 0x80000000u, 0xFFFFFFFFu}) {
        const std::string path = Write("rate.wav", Wave(1, 16, rate, Ramp16(100)));
        services.Clear();
        // Both loaders get the same file in one pass, so the two boxes collected can be compared
        // word for word.
        EXPECT_EQ(LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr), nullptr) << rate;
        EXPECT_EQ(OpenMediaFile(path.c_str(), nullptr, 0x20, 1), nullptr) << rate;
        ASSERT_EQ(Boxes().size(), 2u) << rate;
        EXPECT_NE(Boxes()[0].find("384000 Hz"), std::string::npos) << Boxes()[0];
        EXPECT_EQ(Boxes()[0], Boxes()[1]);
    }
    // The limit itself still loads.
    const std::string path = Write("fast.wav", Wave(1, 16, 384000, Ramp16(100)));
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Rate, 384000);
}

TEST_F(MediaInput, OnlyWholeFramesLoadAndThePadByteIsNoData) {
    Bytes data = Ramp16(1000);
    data.push_back(0x11); // an odd chunk: half a frame, then the pad byte
    const std::string path = Write("odd.wav", Wave(1, 16, 22050, data));
    services.Clear();
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    // 2,001 data bytes hold 1,000 whole frames. Counting the pad byte as data would make 1,001.
    EXPECT_EQ(p->pi_Size, 1000);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
    ProjektInfo* q = OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->pi_Size, 1000);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MediaInput, TheInfoTextsGoWithTheirProject) {
    Bytes info;
    Put(info, "LIST");
    // The list's length: 4 for the INFO tag, 8 for the header of the INAM chunk and 6 for "title"
    // with its terminator.
    Put32(info, 4 + 8 + 6);
    Put(info, "INFO");
    Put(info, "INAM");
    Put32(info, 6);
    info.insert(info.end(), {'t', 'i', 't', 'l', 'e', 0});
    const std::string path = Write("named.wav", Wave(1, 16, 22050, Ramp16(50), info));
    // Taken before the load, so that the equal count after the deletion shows that the texts were
    // released with the project.
    const int32_t before = GetMemTypeCounter(MemWork);
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->pi_InfoTexts[0], nullptr);
    EXPECT_STREQ(p->pi_InfoTexts[0], "title");
    EXPECT_GT(GetMemTypeCounter(MemWork), before);
    DeleteProjekt(p);
    EXPECT_EQ(GetMemTypeCounter(MemWork), before);
}

TEST_F(MediaInput, AWaveInPlaceKeepsItsNameWhateverTheCaseOfItsExtension) {
    for (const char* name : {"take.wav", "Take.Wav", "TAKE.WAV"}) {
        const std::string path = Write(name, Wave(1, 16, 22050, Ramp16(300)));
        services.Clear();
        ProjektInfo* p = OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
        ASSERT_NE(p, nullptr) << name << ": " << (Boxes().empty() ? "" : Boxes()[0]);
        EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
        SampleInfo* t = FirstTrack(p);
        ASSERT_NE(t->si_Extension, nullptr);
        // The name is compared with its case as written, so a forced upper-case extension would
        // fail here.
        EXPECT_EQ(fs::path(t->si_Extension->sx_FileName).filename(), name);
        // The last frame, 299 * 7 = 2093, shows that the samples are reached up to the end.
        VPointer* w = CreateShortPointer(t, 299, VP_READ, "T", 1);
        EXPECT_EQ(CurrentShort(w), 299 * 7);
        FreeVPointer(w, "T", 1);
        DeleteProjekt(p);
        EXPECT_TRUE(fs::exists(path)) << name;
        // The names differ only in case, so on a file system that ignores case the next one would
        // meet this file.
        fs::remove(path);
    }
}

TEST_F(MediaInput, AnEightBitWaveInPlaceSoundsAsTheSameFileInMemory) {
    const Bytes sine = Sine8(3000);
    const std::string path = Write("sine8.wav", Wave(1, 8, 22050, sine));
    ProjektInfo* ram = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(ram, nullptr);
    ProjektInfo* disk = OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
    ASSERT_NE(disk, nullptr);
    const std::vector<int> inMemory = Values8(ram);
    ASSERT_EQ(inMemory.size(), sine.size());
    EXPECT_EQ(Values8(disk), inMemory);
    // Samples are signed in memory: the file's 128 becomes 0, and its peak of 228 becomes 100.
    EXPECT_EQ(inMemory[0], 0);
    EXPECT_EQ(*std::max_element(inMemory.begin(), inMemory.end()), 100);

    // Written back in place, the file holds unsigned bytes again.
    VPointer* w = CreateVPointer(FirstTrack(disk), 10, VP_WRITE, 1, "T", 1);
    SetCurrentByte(w, -100);
    FreeVPointer(w, "T", 1);
    // The edit is still in pages in memory. It has to be written out before the file is read back.
    ASSERT_EQ(WriteAllPagesForPI(disk), 1);
    DeleteProjekt(disk);
    const Bytes back = ReadBytes(path);
    // Sample 10 lies behind the 44-byte header, and -100 is stored as 128 - 100 = 28. The
    // neighbour below must keep its old value.
    EXPECT_EQ(back[44 + 10], 28);
    EXPECT_EQ(back[44 + 11], sine[11]);
}

// The user's WAVE opened in place: played, saved as the HD project beside it
// and closed, then that project deleted, it keeps its bytes and its time; only
// an edit writes it.
TEST_F(MediaInput, AWaveOpenedInPlaceIsOnlyWrittenByAnEditAndOutlivesItsHdProject) {
    const Bytes original = Wave(1, 16, 22050, Ramp16(4000));
    const std::string path = Write("mine/take.wav", original);
    // Two days back, so a write at any time during the test gives a clearly different time,
    // however coarse the file system's clock is.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(path, old);
    const std::string project = Path("mine/take.HDP");

    ProjektInfo* p = OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fs::last_write_time(path), old) << "opening";
    VPointer* r = CreateShortPointer(FirstTrack(p), 3999, VP_READ, "T", 1);
    EXPECT_EQ(CurrentShort(r), static_cast<int16_t>(3999 * 7));
    FreeVPointer(r, "T", 1);
    // Nothing was changed, so this succeeds without touching the file, which the time check after
    // closing confirms.
    ASSERT_EQ(WriteAllPagesForPI(p), 1);
    ASSERT_EQ(SaveProjekt(p, 0), 1);
    DeleteProjekt(p);
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(fs::last_write_time(path), old) << "playing, saving and closing";
    EXPECT_EQ(ReadBytes(path), original);

    services.Clear();
    EXPECT_EQ(DeleteHdProjektFiles(project.c_str()), 1);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
    EXPECT_FALSE(fs::exists(project));
    // The WAVE has to be the only thing left: overviews and other files made for the project go
    // with it.
    for (const auto& f : fs::directory_iterator(Path("mine")))
        EXPECT_EQ(f.path().filename(), "take.wav") << "left behind";
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(fs::last_write_time(path), old) << "deleting the project";

    // Reopened through its project, an edit writes the file.
    p = OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
    ASSERT_NE(p, nullptr);
    VPointer* w = CreateVPointer(FirstTrack(p), 0, VP_WRITE, 2, "T", 1);
    SetCurrentShort(w, 1234);
    FreeVPointer(w, "T", 1);
    ASSERT_EQ(WriteAllPagesForPI(p), 1);
    DeleteProjekt(p);
    EXPECT_NE(fs::last_write_time(path), old);
    const Bytes edited = ReadBytes(path);
    // An edit in place changes samples, never the length of the file or its header size, so sample
    // 0 is still at byte 44.
    ASSERT_EQ(edited.size(), original.size());
    EXPECT_EQ(edited[44] | (edited[45] << 8), 1234);
}

// The folder that holds a project moves with everything in it; deleting the
// project there removes what the program made for it (its raw sample files,
// the overviews ending in the degree sign, the project file) and never the
// WAVE it was opened on.
TEST_F(MediaInput, DeletingAMovedHdProjectRemovesOnlyTheFilesMadeForIt) {
    struct Case {
        const char* name;
        bool inPlace;
        std::vector<std::string> left;
    };
    const Bytes original = Wave(1, 16, 22050, Ramp16(4000));
    // The WAVE lies in the project's folder both times. Only in the second case do the samples
    // have a file of their own, which has to be deleted too.
    for (const Case& c : {Case{"opened in place", true, {"tone.wav"}},
                          Case{"loaded to disk", false, {"tone.wav"}}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("song"));
        fs::remove_all(Path("moved"));
        const std::string wave = Write("song/tone.wav", original);
        ProjektInfo* p = nullptr;
        if (c.inPlace) {
            p = OpenMediaFile(wave.c_str(), nullptr, 0x20, 1);
        } else {
            // Puts the project and its files next to the WAVE, so that they move together with it.
            std::snprintf(HDDirectory, sizeof HDDirectory, "%s", Path("song").c_str());
            const int32_t keep = MaxWaveLen;
            // Lowered for this one load, so that the 4000 frames go to disk and not into RAM, then
            // put back because the limit is global.
            MaxWaveLen = 100;
            p = LoadMediaFile(wave.c_str(), 0, nullptr, 0.0f, nullptr);
            MaxWaveLen = keep;
            // Kept as an arrangement that uses it keeps it.
            p->pi_Flags2 |= PI2_KEEP_FILES;
        }
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(WriteAllPagesForPI(p), 1);
        ASSERT_EQ(SaveProjekt(p, 0), 1);
        DeleteProjekt(p);
        size_t made = 0;
        for (const auto& f : fs::directory_iterator(Path("song")))
            made += f.path().filename() != "tone.wav";
        EXPECT_GE(made, c.inPlace ? 2u : 3u) << "the project file and the files made for it";

        // The move comes after the project is closed and saved, so paths written down at that time
        // now lead to a folder that is gone.
        fs::rename(Path("song"), Path("moved"));
        services.Clear();
        EXPECT_EQ(DeleteHdProjektFiles(Path("moved/tone.HDP").c_str()), 1);
        EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
        std::vector<std::string> left;
        for (const auto& f : fs::directory_iterator(Path("moved")))
            left.push_back(f.path().filename().string());
        // One name is expected, so the unspecified order of a directory listing does not matter.
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ReadBytes(Path("moved/tone.wav")), original);
    }
}

// The sample file of an open HD project cut short: the blocks it no longer
// holds cannot be read. A walk over them reports the read once and writes
// nothing over the file, neither from the walk nor from a later edit.
TEST_F(MediaInput, ASampleFileCutShortUnderItsProjectIsNotOverwrittenByAWalk) {
    constexpr int32_t kFrames = 60000; // four blocks of 16-bit values
    // Keeps the first 24,576 of the 60,000 values; all later ones are lost.
    constexpr int32_t kKeptBytes = 49152;
    // The first walk reads through the loss and then tries a write behind it. The second holds a
    // write pointer all the way, so every page it passes could end up written.
    enum class Walk { ReadThenEdit, RewriteEveryValue };
    struct Case {
        const char* name;
        Walk walk;
    };
    for (const Case& c : {Case{"read, then an edit in a lost block", Walk::ReadThenEdit},
                          Case{"every value written back as read", Walk::RewriteEveryValue}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("cut"));
        const std::string wave = Write("cut/long.wav", Wave(1, 16, 22050, Ramp16(kFrames)));
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", Path("cut").c_str());
        const int32_t keep = MaxWaveLen;
        MaxWaveLen = 100;
        ProjektInfo* p = LoadMediaFile(wave.c_str(), 0, nullptr, 0.0f, nullptr);
        MaxWaveLen = keep;
        ASSERT_NE(p, nullptr);
        SampleInfo* t = FirstTrack(p);
        ASSERT_EQ(t->si_Length, kFrames);
        // Pages are written and then dropped from memory, so that the walk has to read from the
        // shortened file and not from copies it still holds.
        ASSERT_EQ(WriteAllPagesForPI(p), 1);
        ASSERT_EQ(FreeAllPagesForSI(t), 1);
        std::string sampleFile;
        // The sample file is recognised by the start of its extension only, since more characters
        // follow the .S0.
        for (const auto& f : fs::directory_iterator(Path("cut")))
            if (f.path().extension().string().rfind(".S0", 0) == 0)
                sampleFile = f.path().string();
        ASSERT_FALSE(sampleFile.empty());
        fs::resize_file(sampleFile, kKeptBytes);
        const Bytes before = ReadBytes(sampleFile);

        services.Clear();
        if (c.walk == Walk::ReadThenEdit) {
            VPointer* r = CreateShortPointer(t, 0, VP_READ, "T", 1);
            ASSERT_NE(r, nullptr);
            for (int32_t i = 1; i < kFrames; ++i)
                StepOn(r);
            FreeVPointer(r, "T", 1);
            // Ten values before the end, at byte 119,980 and so far behind the 49,152 bytes that
            // are left.
            VPointer* w = CreateVPointer(t, kFrames - 10, VP_WRITE, 2, "T", 1);
            EXPECT_EQ(w, nullptr) << "a block that could not be read is not mapped";
            // If a pointer is handed out after all, the edit goes ahead, so the byte comparison
            // below also shows whether the file was harmed.
            if (w != nullptr) {
                SetCurrentShort(w, 1234);
                FreeVPointer(w, "T", 1);
            }
        } else {
            VPointer* w = CreateShortPointer(t, 0, VP_WRITE, "T", 1);
            ASSERT_NE(w, nullptr);
            for (int32_t i = 0; i < kFrames; ++i) {
                // The values do not change, yet each one counts as a write. For lost blocks this
                // would put made-up samples into the file.
                SetCurrentShort(w, CurrentShort(w));
                StepOn(w);
            }
            FreeVPointer(w, "T", 1);
        }
        (void)WriteAllPagesForPI(p);
        EXPECT_EQ(ReadBytes(sampleFile), before);
        const std::vector<std::string> boxes = Boxes();
        ASSERT_FALSE(boxes.empty()) << "the failed read is reported";
        EXPECT_NE(boxes[0].find("Erreur de lecture"), std::string::npos) << boxes[0];
        // Two are allowed because the edit may report its own failed read after the one from the
        // walk.
        EXPECT_LE(boxes.size(), 2u) << "reported once, not at every step";
        p->pi_Flags2 |= PI2_KEEP_FILES;
        DeleteProjekt(p);
    }
}

// Only the folder directly around the file counts: the 325 further up is ignored, a folder without
// a number gives 120, and 090bpm is read as 90.
TEST_F(MediaInput, TheTempoComesFromTheNameOfTheFilesOwnFolder) {
    struct Case {
        const char* file;
        double tempo;
    };
    for (const Case& c :
         {Case{"take325/loops/100/beat.wav", 100.0}, Case{"take325/loops/beat.wav", 120.0},
          Case{"take325/loops/090bpm/beat.wav", 90.0}}) {
        const std::string path = Write(c.file, Wave(1, 16, 22050, Ramp16(20)));
        ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr) << c.file;
        EXPECT_DOUBLE_EQ(GetTempoFromPath(p), c.tempo) << c.file << " in " << p->pi_Folder;
        DeleteProjekt(p);
    }
}

// An older raw RAM project: its tags, the 28-byte format header, the data.
Bytes OldRawProject(int32_t frames) {
    Bytes b;
    Put(b, "ZORP");
    Put(b, "QAVR");
    // Seven 32-bit words make up the 28 bytes; the fifth is the number of frames.
    for (int32_t w : {11, 16, 2, 1, frames, 22050, 0x41})
        Put32(b, static_cast<uint32_t>(w));
    const Bytes data = Ramp16(frames);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(MediaInput, AnOlderRawProjectAsksWhetherItBecomesAnHdOrARamProject) {
    const std::string path = Write("old.raw", OldRawProject(400));
    // 1 picks the HD project and 0 the RAM project. The samples must come out the same either way,
    // up to frame 399 with 399 * 7 = 2793.
    for (int answer : {1, 0}) {
        services.Clear();
        services.AnswerNext(answer);
        ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(services.Texts("MessageDlg"),
                  std::vector<std::string>{"Quel type de projet?|Projet HD|Projet RAM"});
        EXPECT_EQ((p->pi_Flags & MEM_DISK) != 0, answer == 1);
        EXPECT_EQ(p->pi_Size, 400);
        VPointer* w = CreateShortPointer(FirstTrack(p), 399, VP_READ, "T", 1);
        EXPECT_EQ(CurrentShort(w), 399 * 7);
        FreeVPointer(w, "T", 1);
        DeleteProjekt(p);
    }
}

// The matcher hook is a plain function with no object to write to, so what it was called with is
// kept here.
ProjektInfo* gMatched = nullptr;
ProjektInfo* gMatchArrangement = nullptr;
float gMatchTempo = 0;

// Hands the project back unchanged, so the loader's result can be compared with the one recorded.
ProjektInfo* RecordMatch(ProjektInfo* p, ProjektInfo* arrangement, float tempo) {
    gMatched = p;
    gMatchArrangement = arrangement;
    gMatchTempo = tempo;
    return p;
}

TEST_F(MediaInput, ALoadForAnArrangementIsMatchedToItsTempo) {
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2);
    ProjektInfo* song = NewDocumentFromRecord(&r);
    const std::string path = Write("loop.wav", Wave(1, 16, 22050, Ramp16(50)));
    SampleArrangementMatcher = RecordMatch;
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, song, 133.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gMatched, p);
    EXPECT_EQ(gMatchArrangement, song);
    EXPECT_FLOAT_EQ(gMatchTempo, 133.0f);
    // Cleared so that a call during the next load would show. Without an arrangement the hook must
    // not run, even though a tempo is given.
    gMatched = nullptr;
    EXPECT_NE(LoadMediaFile(path.c_str(), 0, nullptr, 133.0f, nullptr), nullptr);
    EXPECT_EQ(gMatched, nullptr);
}

} // namespace
