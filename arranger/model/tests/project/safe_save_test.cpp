/*
 * Saves projects and wave files under difficult conditions and checks what is left on disk and
 * what the user is told. A save writes to a temporary file beside its target, so a failure must
 * leave the old file unchanged and no temporary behind. Write errors are injected through a global
 * switch in the platform layer, which each test turns on just before the save and off after it.
 * Links, permissions and leftovers of earlier saves are set up with real files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/safe_file.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// A process id that ran and no longer runs.
long DeadProcess() {
    // The child exits at once and is then waited for. Without the wait it would remain as a
    // zombie, and its id would still count as an existing process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void Fill(SampleInfo* track) {
    VPointer* w = CreateShortPointer(track, 0, VP_WRITE, "TEST", __LINE__);
    for (int32_t i = 0; i < track->si_Length; ++i) {
        // The cast wraps: frame 2978 holds 32758, while frame 2979 would be 32769 and is stored as
        // -32767.
        SetCurrentShort(w, static_cast<int16_t>(i * 11));
        // No step is taken after the last value, so the pointer does not move past the end of the
        // track.
        if (i + 1 < track->si_Length)
            StepOn(w);
    }
    FreeVPointer(w, "TEST", __LINE__);
}

class SafeSave : public ProjectFileTest {
protected:
    void TearDown() override {
        // A test that stops early at a failed assertion could leave the switch on, and the tests
        // after it would then fail to write.
        platform::MmioFailWritesAfter(-1, 0);
        ProjectFileTest::TearDown();
    }

    ProjektInfo* Song() {
        NewProjektParams r = ArrangementRecord("SONG.VIP", 2);
        return NewDocumentFromRecord(&r);
    }

    // An HD project whose samples were changed since they were written.
    ProjektInfo* ChangedHd(const char* name) {
        NewProjektParams r = PhysicalRecord(name, MEM_DISK, 40000, 1, HDDirectory);
        ProjektInfo* p = CreateProjekt(&r);
        Fill(FirstTrack(p));
        // Marks the project as unsaved by hand. The failed save below must leave it this way.
        p->pi_Saved = 0;
        return p;
    }

    static mode_t Mode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask drops the file type and keeps the permission bits. A path that cannot be read
        // gives 0, because the structure starts zeroed.
        return st.st_mode & 07777;
    }

    // The message boxes that hold every one of the words.
    int BoxesWith(std::initializer_list<std::string> words) {
        int n = 0;
        for (const std::string& text : services.Texts("MessageBox")) {
            bool all = true;
            for (const std::string& w : words)
                all = all && text.find(w) != std::string::npos;
            // A box counts once, and only if it holds all the words itself; words spread over
            // several boxes do not add up.
            n += all;
        }
        return n;
    }
};

// The second save puts a new file in the place of the first, so the mode set in between survives
// only if the save copies it over.
TEST_F(SafeSave, TheNewFileKeepsTheOldPermissions) {
    ProjektInfo* a = Song();
    const std::string path = Path("vip/SONG.VIP");
    ASSERT_EQ(WriteProjectFile(a, path.c_str(), 0), 1);
    ::chmod(path.c_str(), 0600);
    ASSERT_EQ(WriteProjectFile(a, path.c_str(), 0), 1);
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(SafeSave, ASaveThroughALinkReplacesItsTarget) {
    ProjektInfo* a = Song();
    fs::create_directories(folder / "elsewhere");
    const std::string target = Path("elsewhere/REAL.VIP");
    WriteBytes(target, {'o', 'l', 'd'});
    const std::string link = Path("vip/SONG.VIP");
    // A relative link is resolved from the folder it lies in, vip, and not from the working
    // directory.
    fs::create_symlink("../elsewhere/REAL.VIP", link);
    ASSERT_EQ(WriteProjectFile(a, link.c_str(), 0), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(target), 3u);
    EXPECT_EQ(ReadBytes(target), ReadBytes(link));
    // The target is the only file in its folder, so no temporary stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "elsewhere"), {}), 1);
}

// A temporary's name holds its target and the id of the process that wrote it. Only one that
// belongs to this target and to an ended process may go; the parent process serves as one that is
// still running.
TEST_F(SafeSave, LeftoverTemporariesOfDeadSavesGo) {
    ProjektInfo* a = Song();
    const std::string path = Path("vip/SONG.VIP");
    const std::string dead = SafeFile::TemporaryName(path, DeadProcess());
    const std::string running = SafeFile::TemporaryName(path, ::getppid());
    const std::string other = SafeFile::TemporaryName(Path("vip/OTHER.VIP"), DeadProcess());
    for (const std::string& f : {dead, running, other})
        WriteBytes(f, {'x'});
    ASSERT_EQ(WriteProjectFile(a, path.c_str(), 0), 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(SafeSave, AFailedWriteOfTheSamplesFailsTheSave) {
    ProjektInfo* p = ChangedHd("take.HDP");
    const std::string path = std::string(HDDirectory) + "/take.HDP";
    // Creating a disk project may already have written this file, so the test notes its state and
    // expects exactly that afterwards.
    const bool existed = fs::exists(path);
    const std::vector<uint8_t> before = existed ? ReadBytes(path) : std::vector<uint8_t>{};
    services.Clear();
    // With 0 the very first write fails, which hits the changed samples.
    platform::MmioFailWritesAfter(0, ENOSPC);
    EXPECT_EQ(WriteProjectFile(p, path.c_str(), 0), 0);
    platform::MmioFailWritesAfter(-1, 0);
    EXPECT_EQ(p->pi_Saved, 0);
    EXPECT_EQ(fs::exists(path), existed);
    if (existed) {
        EXPECT_EQ(ReadBytes(path), before);
    }
    EXPECT_EQ(services.Count("MessageBox"), 1);
    EXPECT_EQ(BoxesWith({"take", std::strerror(ENOSPC)}), 1);
}

TEST_F(SafeSave, AFailedWriteOfTheSamplesFailsTheWaveSave) {
    ProjektInfo* p = ChangedHd("wave.HDP");
    const std::string path = Path("wave.WAV");
    services.Clear();
    platform::MmioFailWritesAfter(0, ENOSPC);
    EXPECT_EQ(SaveWaveFile(path.c_str(), p), 0);
    platform::MmioFailWritesAfter(-1, 0);
    // There was no wave file before, so a failed save must not leave a partial one.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(services.Count("MessageBox"), 1);
}

TEST_F(SafeSave, AWriteErrorNamesTheFileAndTheSystemsReason) {
    ProjektInfo* a = Song();
    const std::string path = Path("vip/SONG.VIP");
    WriteBytes(path, {'o', 'l', 'd'});
    services.Clear();
    // The failure comes later than in the tests above, when part of the file has already been
    // written.
    platform::MmioFailWritesAfter(40, ENOSPC);
    EXPECT_EQ(WriteProjectFile(a, path.c_str(), 0), 0);
    platform::MmioFailWritesAfter(-1, 0);
    EXPECT_EQ(services.Count("MessageBox"), 1);
    EXPECT_EQ(BoxesWith({path, std::strerror(ENOSPC)}), 1);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Only the old file is left in the folder, so the unfinished temporary was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "vip"), {}), 1);
}

} // namespace
