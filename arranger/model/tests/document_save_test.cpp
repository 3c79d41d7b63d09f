/*
 * Saves arrangements and physical projects through the save-as function and through routed
 * commands, then judges the outcome from the project record, the files on disk and the dialogs
 * logged by the recording services. A test queues its dialog answers before it triggers the save,
 * because the dialog runs inside that call. Physical projects are filled with a known ramp of
 * 16-bit values, and sox reads the written sound files back independently of the program. Dialog
 * counts add up until the services are cleared, so the place of a Clear matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/commands/document_save.h"
#include "arranger/model/files/file_dialog.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/sox_tools.h"
#include "platform/ui/core/command.h"
#include "project_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// Lends a project to a document for one command. The derived destructor runs before the base one,
// so the base finds a null project and the caller's pointer outlives the document.
struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

class DocumentSaveTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        fs::create_directories(folder / "out");
    }

    // The result is the one of the routing. Whether the save itself worked has to be read from the
    // project and the files.
    bool Run(ProjektInfo* p, int id) {
        BorrowedDoc doc(p);
        return platform::RouteCommand({&doc}, id);
    }

    // The start name matters: tests compare against NEW.VIP to show that a cancelled or failed
    // save left the name alone.
    ProjektInfo* Song() {
        NewProjektParams r = ArrangementRecord("NEW.VIP", 2);
        return CreateProjekt(&r);
    }

    // Every track a ramp in steps of 37, each going on from the last.
    static void Fill(ProjektInfo* p) {
        // Declared outside the track loop so that the ramp runs on: with 4410 frames the second
        // track starts at 4410 * 37 = 163170, which wraps to 32098 in 16 bits.
        int16_t v = 0;
        for (SampleInfo* track : Tracks(p)) {
            VPointer* w = CreateVPointer(track, 0, VP_WRITE, 2, __FILE__, __LINE__);
            // The cast wraps the ramp: value 885 is 32745, value 886 would be 32782 and becomes
            // -32754.
            for (int32_t i = 0; i < track->si_Length; ++i, v = static_cast<int16_t>(v + 37)) {
                SetCurrentShort(w, v);
                StepOn(w);
            }
            FreeVPointer(w, __FILE__, __LINE__);
        }
    }

    ProjektInfo* Ram(int32_t frames = 1000) {
        NewProjektParams r = PhysicalRecord("Take.RAP", MEM_RAM, frames, 2, HDDirectory);
        ProjektInfo* p = CreateProjekt(&r);
        Fill(p);
        return p;
    }

    // The 16-bit values sox reads from a sound file.
    std::vector<int16_t> SoxValues(const std::string& path, const std::string& raw,
                                   const std::string& type = "wav") {
        // The type goes into the command unquoted on purpose: a raw file's type string carries its
        // rate, channels and encoding as further options. The output is forced to signed
        // little-endian 16-bit values, whatever the input was.
        CommandOutput("sox -t " + type + " '" + path + "' -t raw -e signed -b 16 -L '" + raw + "'");
        const std::vector<uint8_t> bytes = ReadBytes(raw);
        std::vector<int16_t> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            // Low byte first, matching the -L output: the bytes 0x25 and 0x00 give 37.
            values[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return values;
    }

    std::string Out(const std::string& name) const { return (folder / "out" / name).string(); }
};

// A missing, a foreign and a lower-case extension must all end as the same upper-case .VIP, in the
// name and on disk.
TEST_F(DocumentSaveTest, SaveAsForcesTheExtensionOfTheKind) {
    ProjektInfo* song = Song();
    ASSERT_NE(song, nullptr);
    for (const char* typed : {"song", "song.txt", "song.vip"}) {
        // Without this the file of the previous pass would satisfy the exists check below and
        // would also bring up the question about replacing it.
        fs::remove(Out("song.VIP"));
        services.AcceptFileDialog(Out(typed));
        EXPECT_EQ(SaveProjektAs(song, 0), 1) << typed;
        EXPECT_STREQ(song->pi_Name, "song.VIP") << typed;
        EXPECT_TRUE(fs::exists(Out("song.VIP"))) << typed;
        EXPECT_EQ(song->pi_Saved, 1);
    }
    const auto dialogs = services.Texts("RunFileDialog");
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs[0].find("|Arrangements (*.vip)|*.vip|"), std::string::npos) << dialogs[0];

    ProjektInfo* take = Ram();
    // The typed .wav does not turn the save into an export: a RAM project keeps its own kind and
    // becomes take.RAP.
    services.AcceptFileDialog(Out("take.wav"));
    EXPECT_EQ(SaveProjektAs(take, 0), 1);
    EXPECT_STREQ(take->pi_Name, "take.RAP");
    EXPECT_NE(services.Texts("RunFileDialog").back().find("Projets RAM (*.rap)"),
              std::string::npos);
}

// A new arrangement is saved where the user says, never unseen into the
// arrangement folder; once it has a name, saving asks no more.
TEST_F(DocumentSaveTest, TheFirstSaveOfANewArrangementAsksForItsNameAndFolder) {
    ProjektInfo* song = Song();
    // The place where a save without a dialog would have put the file under the project's start
    // name.
    const fs::path unseen = fs::path(VipDirectory) / "NEW.VIP";
    services.Clear();
    // No answer is queued, so the dialog counts as cancelled.
    Run(song, 33072);
    EXPECT_EQ(services.Count("RunFileDialog"), 1);
    EXPECT_NE(services.Texts("RunFileDialog")[0].find("*.vip"), std::string::npos);
    EXPECT_FALSE(fs::exists(unseen)) << "a cancelled dialog writes nothing";
    EXPECT_STREQ(song->pi_Name, "NEW.VIP");
    EXPECT_EQ(song->pi_Saved, 0);

    services.AcceptFileDialog(Out("mine"));
    Run(song, 57603);
    // The services were not cleared since the cancelled dialog, so 2 means one more dialog for
    // this save.
    EXPECT_EQ(services.Count("RunFileDialog"), 2);
    EXPECT_STREQ(song->pi_Name, "mine.VIP");
    ASSERT_TRUE(fs::exists(Out("mine.VIP")));
    EXPECT_FALSE(fs::exists(unseen));

    // A pending change and a missing file make the next save provable: it has to write the file
    // again and set the count back to 0, still without a third dialog.
    ++song->pi_Changes;
    fs::remove(Out("mine.VIP"));
    Run(song, 33072);
    EXPECT_EQ(services.Count("RunFileDialog"), 2);
    EXPECT_TRUE(fs::exists(Out("mine.VIP")));
    EXPECT_EQ(song->pi_Changes, 0);
}

TEST_F(DocumentSaveTest, AnExistingTargetAsksOnceAndCancelKeepsFileAndName) {
    ProjektInfo* song = Song();
    { std::ofstream(Out("song.VIP")) << "old"; }
    services.Clear();
    // Typed without an extension: the question can only come if the target is looked up as
    // song.VIP, after the extension is added.
    services.AcceptFileDialog(Out("song"));
    // Answers follow the order of the buttons in the question: 1 is Remplacer, 2 is Annuler.
    services.AnswerNext(2);
    EXPECT_EQ(SaveProjektAs(song, 0), 0);
    EXPECT_EQ(services.Count("MessageDlg"), 1);
    EXPECT_NE(services.Texts("MessageDlg")[0].find("Remplacer?|Remplacer|Annuler"),
              std::string::npos);
    EXPECT_STREQ(song->pi_Name, "NEW.VIP");
    EXPECT_EQ(ReadBytes(Out("song.VIP")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    services.AcceptFileDialog(Out("song"));
    services.AnswerNext(1);
    EXPECT_EQ(SaveProjektAs(song, 0), 1);
    EXPECT_STREQ(song->pi_Name, "song.VIP");
    // More than the three bytes of "old" shows that the project took the place of the former
    // content.
    EXPECT_GT(ReadBytes(Out("song.VIP")).size(), 3u);
}

TEST_F(DocumentSaveTest, AnOpticalDriveIsRefusedBeforeTheQuestion) {
    // The target exists on the drive, so a replace question would appear if the drive were checked
    // too late. Zero message dialogs below prove the order.
    fs::create_directories(folder / "cd");
    { std::ofstream(folder / "cd" / "song.VIP") << "old"; }
    drives.setDrive('R', (folder / "cd").string(), platform::DriveType::CdRom);
    ProjektInfo* song = Song();
    services.Clear();
    services.AcceptFileDialog((folder / "cd" / "song").string());
    EXPECT_EQ(SaveProjektAs(song, 0), 0);
    EXPECT_EQ(services.Count("MessageDlg"), 0);
    const auto boxes = services.Texts("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("CD-ROM"), std::string::npos);
    EXPECT_STREQ(song->pi_Name, "NEW.VIP");
}

TEST_F(DocumentSaveTest, ASaveIntoAFileAsFolderFailsAndKeepsNameAndState) {
    // A regular file stands where the path needs a folder, so nothing can be created below it.
    ProjektInfo* song = Song();
    { std::ofstream(Out("blocker")) << "x"; }
    const int32_t saved = song->pi_Saved;
    // Copied into a string, since comparing the project's own field with itself later would prove
    // nothing.
    const std::string oldFolder = song->pi_Folder;
    services.AcceptFileDialog(Out("blocker") + "/song");
    EXPECT_EQ(SaveProjektAs(song, 0), 0);
    EXPECT_STREQ(song->pi_Name, "NEW.VIP");
    EXPECT_EQ(oldFolder, song->pi_Folder);
    EXPECT_EQ(song->pi_Saved, saved);
}

TEST_F(DocumentSaveTest, TheSaveCommandsRunOnTheDocumentsProject) {
    ProjektInfo* song = Song();
    services.AcceptFileDialog(Out("viaCommand"));
    EXPECT_TRUE(Run(song, 57604));
    EXPECT_TRUE(fs::exists(Out("viaCommand.VIP")));
    song->pi_Changes = 3;
    EXPECT_TRUE(Run(song, 57603));
    EXPECT_EQ(song->pi_Changes, 0);

    // The export command is handled for an arrangement too, but only to answer with one box saying
    // that it needs physical projects.
    services.Clear();
    EXPECT_TRUE(Run(song, 33003));
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u);
    EXPECT_NE(services.Texts("MessageBox")[0].find("physiques"), std::string::npos);
}

TEST_F(DocumentSaveTest, TheWaveExportReadsBackWithTheProjectsFormatAndSamples) {
    ProjektInfo* take = Ram(4410);
    ASSERT_NE(take, nullptr);
    // The command's enabled state is asked for first, through the same document routing that runs
    // the command.
    platform::CmdUI ui(33003);
    BorrowedDoc doc(take);
    platform::RouteUpdateCommandUI({&doc}, ui);
    EXPECT_TRUE(ui.enabled());
    services.AcceptFileDialog(Out("take.wav"));
    EXPECT_TRUE(Run(take, 33003));
    // The export forces its extension as well: take.wav was typed, take.WAV is written.
    const std::string wav = Out("take.WAV");
    ASSERT_TRUE(fs::exists(wav)) << testing::PrintToString(services.Texts("MessageBox"))
                                 << testing::PrintToString(services.Texts("RunFileDialog"));
    const std::string info = CommandOutput("soxi '" + wav + "'");
    EXPECT_EQ(LabelledNumber(info, "Sample Rate"), take->pi_Rate) << info;
    EXPECT_EQ(LabelledNumber(info, "Channels"), 2) << info;
    EXPECT_EQ(LabelledNumber(info, "Precision"), 16) << info;
    EXPECT_EQ(CommandOutput("soxi -s '" + wav + "'"), "4410\n");
    const std::vector<int16_t> values = SoxValues(wav, Out("take.raw"));
    ASSERT_EQ(values.size(), 4410u * 2);
    int16_t left = 0;
    // The second track continues the ramp of the first, so the right channel begins 4410 steps
    // further on, wrapped to 32098.
    int16_t right = static_cast<int16_t>(4410 * 37);
    for (size_t i = 0; i < 4410; ++i) {
        ASSERT_EQ(values[i * 2], left) << i;
        ASSERT_EQ(values[i * 2 + 1], right) << i;
        left = static_cast<int16_t>(left + 37);
        right = static_cast<int16_t>(right + 37);
    }
}

} // namespace

namespace {

// Saves three kinds of HD project under a new name and checks the new project as well as the sound
// file written beside it.
TEST_F(DocumentSaveTest, AnHdProjectIsSavedAsACopyWithItsExtensionAndItsTrackFile) {
    // A WAVE project's track file has its header; a raw one holds the
    // values only, which sox reads in the project's format.
    const struct {
        uint32_t flags;
        const char* trackFile;
        const char* soxType;
        int channels;
    } kinds[] = {
        {MEM_DISK | SI_WAVE, "copy.WAV", "wav", 1},
        {MEM_DISK, "copy.S0\xC2\xB0", "raw -r 44100 -c 1 -e signed -b 16", 1},
        // An interleaved stereo copy keeps the length in frames.
        {MEM_DISK | SI_WAVE | SI_STEREO, "copy.WAV", "wav", 2},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.trackFile);
        // Emptied for each kind, so that a track file left by the kind before cannot pass for this
        // one's.
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out");
        NewProjektParams r = PhysicalRecord("Disk.HDP", kind.flags, 2000, 1, HDDirectory);
        ProjektInfo* hd = CreateProjekt(&r);
        ASSERT_NE(hd, nullptr);
        Fill(hd);
        services.AcceptFileDialog(Out("copy.rap"));
        EXPECT_EQ(SaveProjektAs(hd, 0), 1);
        EXPECT_NE(services.Texts("RunFileDialog").back().find("Projets HD (*.hdp)"),
                  std::string::npos);
        // The copy takes the place of the project, which is closed.
        ProjektInfo* copy = nullptr;
        // The old pointer is no longer valid after the save, so the new project is looked up by
        // its name.
        for (ProjektInfo* p : PhysicalProjects()) {
            if (std::string(p->pi_Name) == "copy.HDP") {
                copy = p;
            }
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->pi_Size, 2000);
        EXPECT_EQ(std::string(copy->pi_Folder), (folder / "out").string());
        EXPECT_FALSE(fs::exists(Out("copy.rap")));

        const std::string file = Out(kind.trackFile);
        ASSERT_TRUE(fs::exists(file));
        if (kind.flags & SI_WAVE) {
            const std::string info = CommandOutput("soxi '" + file + "'");
            EXPECT_EQ(LabelledNumber(info, "Sample Rate"), 44100) << info;
            EXPECT_EQ(LabelledNumber(info, "Channels"), kind.channels) << info;
            EXPECT_EQ(LabelledNumber(info, "Precision"), 16) << info;
            EXPECT_EQ(CommandOutput("soxi -s '" + file + "'"), "2000\n");
        }
        const std::vector<int16_t> values = SoxValues(file, Out("copy.raw"), kind.soxType);
        // Frames times channels: the stereo copy has 2000 frames but 4000 values, and its ramp
        // runs across the interleaved values, so the left value of frame 1 is 2 * 37 = 74.
        ASSERT_EQ(values.size(), 2000u * kind.channels);
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(values[i], static_cast<int16_t>(i * 37)) << i;
        }
        // Closed before the next pass, whose search for copy.HDP would otherwise meet two projects
        // of that name.
        DeleteProjekt(copy);
    }
}

} // namespace
