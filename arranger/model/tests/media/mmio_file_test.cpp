/*
 * Tests the file wrappers for opening, deleting, reading, writing, seeking, resizing and renaming,
 * and the sample transfers built on them, with real files in a temporary folder. Message boxes are
 * recorded, and the resource script supplies their French texts, so a test can compare the exact
 * wording. Names go to open and delete in writable buffers, because these calls may change the
 * name they are given. The last argument of open, delete, read and write says whether a failure is
 * reported, and several tests compare the count of open files before and after.
 */
#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/rc/resource_script.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::MmioFile;

namespace {

// Recording services whose message box runs a hook while it is "shown".
class HookedServices : public RecordingServices {
public:
    // Empty unless a test sets it, and then it runs for each message box.
    std::function<void()> whileShown;
    // The hook runs before the call is recorded, so a box raised from inside it would come first
    // in the list. It would also enter the hook again, so a hook must not raise boxes without end.
    int32_t MessageBox(const char* text, uint32_t style) override {
        if (whileShown)
            whileShown();
        return RecordingServices::MessageBox(text, style);
    }
};

class MmioFileTest : public ::testing::Test {
protected:
    // The script is loaded once for the suite and only read afterwards. Each test installs it for
    // itself.
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(script.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
    }

    void SetUp() override {
        // The previous source of strings is kept, so TearDown can put it back and later suites are
        // not left with this script.
        previous = InstallStringResources(&script);
        // The process id keeps test runs at the same time apart, and remove_all clears what an
        // aborted run with the same name may have left.
        dir = fs::temp_directory_path() /
              ("mmio_file_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        InstallStringResources(previous);
        fs::remove_all(dir);
    }

    // A Windows-1252 path in the test folder, in a buffer the calls may edit.
    std::string Path(const char* name) const { return dir.string() + "/" + name; }
    // Writes straight to disk without the wrappers under test. The temporary stream is closed at
    // the end of the statement, so the content is complete when Touch returns.
    void Touch(const char* utf8Name, const std::string& content = "") const {
        std::ofstream(dir / utf8Name, std::ios::binary) << content;
    }

    static platform::ResourceScript script;
    const platform::ResourceScript* previous = nullptr;
    fs::path dir;
    HookedServices services;
};

platform::ResourceScript MmioFileTest::script;

TEST_F(MmioFileTest, DegreeSignNamesFallBackToTheNameWithoutIt) {
    // Byte 0xB0 in memory is "°" (UTF-8 C2 B0) on disk.
    struct Case {
        const char* onDisk; // UTF-8 name of the file present, or null
        const char* asked;  // Windows-1252 name asked for
        bool found;
        // What the caller's buffer holds after the call: the name that was really opened or
        // deleted, or the asked name again when neither form exists.
        const char* nameAfter;
    };
    // In the second row only the plain name exists, so the buffer loses its sign. In the last row
    // nothing exists and the sign is still there afterwards.
    const Case cases[] = {
        {"song.S0\xC2\xB0", "song.S0\xB0", true, "song.S0\xB0"},
        {"song.S0", "song.S0\xB0", true, "song.S0"},
        {"song.S0\xC2\xB0", "song.S0", false, "song.S0"}, // the sign is never added
        {nullptr, "song.S0\xB0", false, "song.S0\xB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // A file left by the previous row could satisfy the fallback and hide a failure, so each
        // row starts with an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.onDisk)
            Touch(c.onDisk);

        char name[260];
        std::strcpy(name, Path(c.asked).c_str());
        int32_t before = GetOpenMmioFileCount();
        MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 0);
        EXPECT_EQ(f != nullptr, c.found);
        EXPECT_EQ(std::string(name), Path(c.nameAfter));
        EXPECT_EQ(GetOpenMmioFileCount(), before + (c.found ? 1 : 0));
        if (f)
            CloseMmioFile(f);
        EXPECT_EQ(GetOpenMmioFileCount(), before);

        // The open may have removed the sign from the buffer, so the delete gets a new copy and
        // has to find the file by itself.
        std::strcpy(name, Path(c.asked).c_str());
        EXPECT_EQ(DeleteMmioFile(name, 0), c.found ? 1 : 0);
        EXPECT_EQ(std::string(name), Path(c.nameAfter));
        if (c.onDisk) {
            // The file is gone exactly when the delete found it. In the third row the name with
            // the sign must survive a request without it.
            EXPECT_EQ(fs::exists(dir / c.onDisk), !c.found);
        }
    }
    // All calls here pass 0 for reporting, so even the rows that find nothing must stay silent.
    EXPECT_EQ(services.Count("MessageBox") + services.Count("MessageBoxHelp"), 0);
}

// The failed open is reported through MessageBoxHelp with 1800 as its argument, the failed delete
// through a plain MessageBox. The expected texts are Windows-1252, where \xEA is ê and \xE9 is é.
TEST_F(MmioFileTest, FailuresAreReportedWhenAsked) {
    char name[260];
    std::strcpy(name, Path("missing.wav").c_str());
    EXPECT_EQ(OpenMmioFile(name, platform::kMmioRead, 1), nullptr);
    EXPECT_EQ(DeleteMmioFile(name, 1), 0);
    EXPECT_EQ(services.Texts("MessageBoxHelp"),
              std::vector<std::string>{"Fichier " + Path("missing.wav") +
                                       " \nne peut pas \xEAtre ouvert!"});
    EXPECT_EQ(services.Calls()[0].args, std::vector<int64_t>{1800});
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"Le fichier \n" + Path("missing.wav") +
                                       "\n ne peut pas \xEAtre supprim\xE9!"});
}

TEST_F(MmioFileTest, ExistTestIsNotCountedAsAnOpenFile) {
    Touch("here.wav");
    char name[260];
    std::strcpy(name, Path("here.wav").c_str());
    int32_t before = GetOpenMmioFileCount();
    // An exist test answers with null or non-null. Passing that answer to CloseMmioFile must leave
    // the count where it started, as it must for a file that was found.
    platform::MmioFile* marker = OpenMmioFile(name, platform::kMmioExist, 0);
    EXPECT_NE(marker, nullptr);
    CloseMmioFile(marker);
    std::strcpy(name, Path("gone.wav").c_str());
    EXPECT_EQ(OpenMmioFile(name, platform::kMmioExist, 0), nullptr);
    EXPECT_EQ(GetOpenMmioFileCount(), before);
}

TEST_F(MmioFileTest, ShortTransfersAreReportedOnce) {
    Touch("data.raw", "abc");
    char name[260];
    std::strcpy(name, Path("data.raw").c_str());
    MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 1);
    ASSERT_NE(f, nullptr);
    // An earlier failure's cause is not the short transfer's.
    char gone[260];
    std::strcpy(gone, Path("gone.raw").c_str());
    ASSERT_EQ(OpenMmioFile(gone, platform::kMmioRead, 0), nullptr);

    // A write to a file open for reading writes nothing. While its report
    // is shown, a second short write returns -1 without a report.
    int32_t nested = 0;
    // The inner write asks for a report too, but it runs while the outer report is still open, so
    // it has to come back with -1 and no second box.
    services.whileShown = [&] { nested = WriteMmioFile(f, "xyz", 3, "data.raw", 1); };
    // With a report the short write returns the bytes really written, 0 here. The same write with
    // reporting off returns -1 further down.
    EXPECT_EQ(WriteMmioFile(f, "wxyz", 4, "data.raw", 1), 0);
    EXPECT_EQ(nested, -1);
    // Without this the report of the short read below would run the nested write again.
    services.whileShown = nullptr;
    EXPECT_EQ(WriteMmioFile(f, "wxyz", 4, "data.raw", 0), -1);

    char buf[8];
    // The file holds 3 bytes and 8 are asked for. Unlike a short write, a short read without a
    // report still returns its count.
    EXPECT_EQ(ReadMmioFile(f, buf, 8, "data.raw", 0), 3); // short, no report
    // The read before ended at the end of the file, so the position goes back to 0 for the same
    // short read with a report.
    EXPECT_EQ(SeekMmioFile(f, 0, 1), 0);
    EXPECT_EQ(ReadMmioFile(f, buf, 8, "data.raw", 1), 3);
    EXPECT_EQ(SeekMmioFile(f, 1, 1), 1);
    // From position 1 two of the three bytes are left, and the quiet read adds no box.
    EXPECT_EQ(ReadMmioFileQuiet(f, buf, 8), 2);
    // Two boxes remain: the outer write and the one read that asked for a report. The literals are
    // split after \xE9 because a following c or e would be taken as another hex digit of the
    // escape.
    EXPECT_EQ(
        services.Texts("MessageBox"),
        (std::vector<std::string>{"Erreur d'\xE9"
                                  "criture dans le fichier data.raw \nD\xFB: 4 R\xE9"
                                  "el: 0 ",
                                  "Erreur de lecture dans le fichier data.raw \nD\xFB: 8 R\xE9"
                                  "el: 3 "}));
    CloseMmioFile(f);
}

// The third argument picks the origin: 1 the start, 2 the current position, 3 the end. In a file
// of 10 bytes this gives 4, then 4 + 2 = 6, then 10 - 3 = 7.
TEST_F(MmioFileTest, SeekModes) {
    Touch("ten.raw", "0123456789");
    char name[260];
    std::strcpy(name, Path("ten.raw").c_str());
    MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SeekMmioFile(f, 4, 1), 4);
    EXPECT_EQ(SeekMmioFile(f, 2, 2), 6);
    EXPECT_EQ(SeekMmioFile(f, -3, 3), 7);
    EXPECT_EQ(SeekMmioFile(f, 99, 0), 99); // no seek
    // A move by 0 from the current position reads the position. It is still 7, so mode 0 handed
    // back its argument without moving.
    EXPECT_EQ(SeekMmioFile(f, 0, 2), 7);
    // A target before the start of the file fails with -1.
    EXPECT_EQ(SeekMmioFile(f, -20, 1), -1);
    CloseMmioFile(f);
}

TEST_F(MmioFileTest, SetFileSizeLeavesAFreshHandleAtTheEnd) {
    Touch("grow.raw", "abc");
    char name[260];
    std::strcpy(name, Path("grow.raw").c_str());
    MmioFile* slot = OpenMmioFile(name, platform::kMmioReadWrite, 0);
    ASSERT_NE(slot, nullptr);
    // The call takes the address of the pointer because it may put another handle there, so code
    // must go on with slot and not with an older copy.
    EXPECT_EQ(SetFileSize(&slot, 5000, name), 5000);
    ASSERT_NE(slot, nullptr);
    // The position is the new end, 5000, and no longer the start of the file.
    EXPECT_EQ(SeekMmioFile(slot, 0, 2), 5000);
    EXPECT_EQ(fs::file_size(dir / "grow.raw"), 5000u);
    EXPECT_EQ(SetFileSize(&slot, 1, name), 1);
    platform::MmioClose(slot);

    std::strcpy(name, Path("none.raw").c_str());
    MmioFile* empty = nullptr;
    // A null handle gives 0, stays null and is reported. That is the one box of this test, so both
    // resizes before it were silent.
    EXPECT_EQ(SetFileSize(&empty, 10, name), 0);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(services.Count("MessageBox"), 1);
}

// Success is -1 and failure is 0. Renaming a file to its own name counts as success, while an
// existing target or a missing source is refused.
TEST_F(MmioFileTest, RenameFileChecked) {
    Touch("a.wav", "A");
    Touch("b.wav", "B");
    const std::string a = Path("a.wav"), b = Path("b.wav"), c = Path("c.wav");
    EXPECT_EQ(RenameFileChecked(a.c_str(), a.c_str()), -1);
    EXPECT_EQ(RenameFileChecked(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(RenameFileChecked(c.c_str(), Path("d.wav").c_str()), 0);
    EXPECT_EQ(RenameFileChecked(a.c_str(), c.c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
    // Names that differ in case are different files here, so it renames.
    EXPECT_EQ(RenameFileChecked(c.c_str(), Path("C.WAV").c_str()), -1);
    EXPECT_TRUE(fs::exists(dir / "C.WAV"));

    auto texts = services.Texts("MessageBox");
    ASSERT_EQ(texts.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the text and leaves its end open.
    EXPECT_EQ(texts[0].rfind("Erreur lors de la r\xE9intitulation " + a + " en " + b, 0), 0u);
    EXPECT_EQ(texts[1], "Fichier " + c + "  \nne peut pas \xEAtre r\xE9intitul\xE9 en " +
                            Path("d.wav") + " !");
}

TEST_F(MmioFileTest, MovePositionTransfersAtTheDataOffset) {
    char name[260];
    std::strcpy(name, Path("track.wav").c_str());
    auto ext = std::make_unique<SIExtension>();
    std::strcpy(ext->sx_FileName, name);
    ext->sx_File = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_NE(ext->sx_File, nullptr);
    // Positions count from the start of the sample data, so position 10 lies at byte 44 + 10 = 54
    // of the file.
    ext->sx_DataOffset = 44;
    auto sample = std::make_unique<SampleInfo>();
    sample->si_Flags = MEM_DISK;
    // The sample only borrows the extension. Both belong to the test, which still needs ext to
    // close the file at the end.
    sample->si_Extension = ext.get();

    EXPECT_EQ(WritePosition(sample.get(), "values", 6, 10), 1);
    char back[6];
    EXPECT_EQ(ReadPosition(sample.get(), back, 6, 10), 1);
    EXPECT_EQ(std::string(back, 6), "values");
    // Six bytes written at 54 end at 60, which is the whole length of the file.
    EXPECT_EQ(fs::file_size(dir / "track.wav"), 60u);
    EXPECT_EQ(ReadPosition(sample.get(), back, 6, 100), 0); // past the end: reported
    EXPECT_EQ(services.Count("MessageBox"), 1);

    sample->si_Flags = MEM_RAM;
    // A sample in RAM has no file to move in. The call logs an internal error but returns 1,
    // unlike the two cases below, which return 0.
    EXPECT_EQ(ReadPosition(sample.get(), back, 6, 0), 1);
    sample->si_Flags = MEM_DISK;
    sample->si_Extension = nullptr;
    EXPECT_EQ(ReadPosition(sample.get(), back, 6, 0), 0);
    EXPECT_EQ(ReadPosition(nullptr, back, 6, 0), 0);
    auto errors = services.InternalErrors();
    // One internal error for each of the three misuses, in the order of the calls. The read past
    // the end is a message box and does not count here.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("SI is MEM_RAM  MovePosition"), std::string::npos);
    EXPECT_NE(errors[1].find("No SI-Extension in MovePosition"), std::string::npos);
    EXPECT_NE(errors[2].find("No SampleInfo in ReadPosition"), std::string::npos);
    CloseMmioFile(ext->sx_File);
}

} // namespace
