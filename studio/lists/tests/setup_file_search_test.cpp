// The search for a setup's moved files: each finder step in turn, then the
// missing-file dialog, and its answers as a setup load shows them.

#include "resources/studio/list_ids.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/lists/missing_file_dialog.h"
#include "studio/lists/moved_avi_file.h"
#include "studio/lists/setup_file_search.h"
#include "studio/lists/tests/lists_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace studio {
namespace {

using platform::ScriptedModalDriver;
namespace fs = std::filesystem;

// Gives each kind of search folder its own place on drive C and adds D as a second hard disk. Only
// the folders are named here; the tests create the files, so a search succeeds just where a test
// has put one.
class SetupSearchTest : public testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        testing::EnsureApp();
        platform::SetCurrentResources(&testing::StudioResources());
        platform::InstallModalDriver(&driver);
        // This list is global, so folders left by another test could let a search succeed by
        // chance; it is emptied before and after each test.
        AudioSearchFolders().clear();
        drives_.setDrive('D', Folder("d"), platform::DriveType::Fixed, "OTHER");
        folders.wavePath = "C:\\samples";
        folders.aviPath = "C:\\videos";
        folders.setupPath = "C:\\setups";
        folders.programFolder = "C:\\prog";
        folders.furtherFolder = "C:\\app\\sub";
        Folder("c/app/sub");
    }
    void TearDown() override {
        // An answer still pending means that an expected dialog never opened.
        EXPECT_TRUE(driver.failures().empty());
        EXPECT_EQ(driver.pending(), 0u);
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
        AudioSearchFolders().clear();
        MediaTest::TearDown();
    }
    void Touch(const std::string& name) {
        // ofstream creates no folders, so they are made first. The content is no real media, which
        // is enough where only the name is searched for.
        fs::create_directories(fs::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << "x";
    }
    // Queues one answer for the missing-file dialog; the answers are used in the order of the
    // calls.
    void ExpectDialog(int endCode) {
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_MISSING_FILE;
        a.endCode = endCode;
        driver.expect(a);
    }
    ScriptedModalDriver driver;
    SearchFolders folders;
};

TEST_F(SetupSearchTest, EachStepFindsTheFileWhereTheOthersDoNot) {
    const struct {
        const char* name;
        const char* file;
        bool video;
        const char* found;
    } cases[] = {
        {"setup folder", "c/setups/x.wav", false, "C:\\setups\\x.wav"},
        {"program folder", "c/prog/x.wav", false, "C:\\prog\\x.wav"},
        {"other drive", "d/old/x.wav", false, "D:\\old\\x.wav"},
        {"further folder's parent", "c/app/x.wav", false, "C:\\app\\x.wav"},
        {"video: program folder", "c/prog/x.wav", true, "C:\\prog\\x.wav"},
        {"video: not in the setup folder", "c/app/sub/x.wav", true, "C:\\app\\sub\\x.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both drives are emptied so that the file of the round before cannot be found again.
        fs::remove_all(Path("c"));
        fs::remove_all(Path("d"));
        Folder("c/app/sub");
        Folder("d");
        Touch(c.file);
        // For a video a file of the same name also lies in the setup folder, and the search must
        // pass it by.
        if (c.video)
            Touch("c/setups/x.wav");
        SetupFileSearch search(&folders, nullptr);
        std::string path = "C:\\old\\x.wav";
        int offset = 7;
        EXPECT_EQ(search.Find(0, c.video, &path, &offset), MissingFileSearch::kFound);
        EXPECT_EQ(path, c.found);
        // The offset is the index of the file name after the last backslash: in C:\prog\x.wav that
        // backslash is at 7, so 8.
        EXPECT_EQ(offset, static_cast<int>(std::strrchr(c.found, '\\') - c.found) + 1);
    }
    // `folders` is shared by all rounds. The last sample was found in C:\app, and the two video
    // rounds after it left the sample folder alone.
    EXPECT_EQ(folders.wavePath, "C:\\app") << "the folder found becomes the sample folder";
}

TEST_F(SetupSearchTest, TheDialogAnswersAsTheLoadShowsThem) {
    auto slot = [](int i, uint32_t kind, const char* path) {
        auto s = std::make_unique<SetupSlot>();
        s->slotIndex = static_cast<uint32_t>(i);
        InitSlotDefaults(s.get());
        s->kind = kind;
        std::strcpy(s->filePath, path);
        // The paths used here all begin with C:\gone\, eight characters, so the file name starts
        // at index 8.
        s->fileNameOffset = 8;
        std::vector<uint8_t> out(kSlotChunkBytes);
        EncodeSlotChunk(*s, true, out.data());
        return out;
    };
    std::vector<uint8_t> list = {'S', 'T', 'U', 'P'};
    const std::vector<uint8_t> chunks[] = {
        slot(0, kSlotSample, "C:\\gone\\a.wav"), slot(1, kSlotVideo, "C:\\gone\\v.avi"),
        slot(2, kSlotSample, "C:\\gone\\b.wav"), slot(3, kSlotSample, "C:\\gone\\c.wav")};
    // RIFF sizes are stored with the low byte first: 258 becomes 2, 1, 0, 0.
    auto put32 = [](std::vector<uint8_t>& v, uint32_t n) {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    };
    // The file is built from the inside out, because each header needs the size of what it
    // encloses: first the slot chunks, then the list around them, then the RIFF header.
    for (const auto& s : chunks) {
        list.insert(list.end(), {'S', 'P', 'L', 'T'});
        put32(list, static_cast<uint32_t>(s.size()));
        list.insert(list.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> form = {'T', 'O', 'L', 'V', 'L', 'I', 'S', 'T'};
    put32(form, static_cast<uint32_t>(list.size()));
    form.insert(form.end(), list.begin(), list.end());
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<uint32_t>(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    testing::WriteBytes(Path("c/lost.tvs"), file);

    SetupFileSearch search(&folders, nullptr);
    SetMissingFileSearch(&search);
    // Three answers for four missing files: the cancel on the third ends the questions, and the
    // fourth is dropped without one. A further dialog would find no answer left.
    ExpectDialog(IDC_MISSING_SKIP);
    ExpectDialog(IDC_MISSING_SKIP);
    ExpectDialog(platform::IDCANCEL);
    CSetupBank bank;
    bank.NewSetup(0);
    EXPECT_TRUE(bank.LoadSetup("C:/lost.tvs"));
    // The search is a local variable, so the global pointer to it must not stay set.
    SetMissingFileSearch(nullptr);
    // The texts count segments from 1, so slot 0 is segment 1. The last literal is split because
    // the c after \xE9 is a hex digit and would be read as part of the escape.
    const std::vector<std::string> expected = {
        "Echantillon du segment 1 supprim\xE9 !", "Echantillon du segment 2 AVI supprim\xE9 !",
        "Tous les \xE9"
        "chantillons et fichiers AVI apr\xE8s le segment 3 ont \xE9t\xE9 supprim\xE9s !"};
    EXPECT_EQ(shell_.texts, expected);
    // The load succeeds all the same, and each slot that lost its file, asked about or not, ends
    // up as kSlotMidiZone.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bank.GetSlot(i)->kind, kSlotMidiZone) << i;
}

// A video saved on a CD-ROM drive is looked for on drive C and by name in the
// search folders; only a file the AVI layer reads replaces the stored path.
TEST_F(SetupSearchTest, AVideoSavedOnACdRomIsFoundWhereItWasCopied) {
    // The disc stays empty throughout, so the stored path on E never leads to a file.
    drives_.setDrive('E', Folder("e"), platform::DriveType::CdRom, "DISC");
    // A real AVI is needed because the AVI layer has to read it; ffmpeg must be installed and
    // makes one with a short tone.
    const std::string avi = Path("sound.avi");
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=0.2 "
                             "-c:a pcm_s16le '" +
                             avi + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto place = [&](const std::string& name) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        fs::copy_file(avi, Path(name), fs::copy_options::overwrite_existing);
    };
    // A copy in the same folder on drive C leaves the stored path as it is, since the loader finds
    // that one itself. In the row with both files the unreadable one in the program folder comes
    // first and ends the search, although a good copy lies further on.
    const struct {
        const char* name;
        const char* stored;
        const char* avi;  // a readable copy, or null
        const char* junk; // a file that is no AVI, or null
        const char* result;
    } cases[] = {
        {"a hard disk's path is kept", "C:\\clips\\v.avi", "c/prog/v.avi", nullptr,
         "C:\\clips\\v.avi"},
        {"program folder", "E:\\clips\\v.avi", "c/prog/v.avi", nullptr, "C:\\prog\\v.avi"},
        {"setup folder", "E:\\clips\\v.avi", "c/setups/deep/v.avi", nullptr,
         "C:\\setups\\deep\\v.avi"},
        {"same folder on another drive", "E:\\clips\\v.avi", "d/clips/v.avi", nullptr,
         "D:\\clips\\v.avi"},
        {"further folder", "E:\\clips\\v.avi", "c/app/sub/v.avi", nullptr, "C:\\app\\sub\\v.avi"},
        {"on drive C at once: the loader's own rules", "E:\\clips\\v.avi", "c/clips/v.avi", nullptr,
         "E:\\clips\\v.avi"},
        {"no AVI ends the search", "E:\\clips\\v.avi", "c/app/sub/v.avi", "c/prog/v.avi",
         "E:\\clips\\v.avi"},
        {"nowhere", "E:\\clips\\v.avi", nullptr, nullptr, "E:\\clips\\v.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* d : {"c/prog", "c/setups", "c/clips", "c/app", "d"})
            fs::remove_all(Path(d));
        Folder("c/app/sub");
        Folder("d");
        if (c.avi)
            place(c.avi);
        if (c.junk)
            Touch(c.junk);
        shell_.boxes.clear();
        std::string path = c.stored;
        FindMovedAviFile(&path, folders);
        EXPECT_EQ(path, c.result);
        // A file that is no AVI brings up one message; finding nothing at all brings up none.
        EXPECT_EQ(shell_.boxes.size(), c.junk ? 1u : 0u) << "the AVI layer's text";
    }
    // The loader's search takes a found copy without asking.
    fs::remove_all(Path("c/prog"));
    place("c/prog/v.avi");
    SetupFileSearch search(&folders, nullptr);
    std::string path = "E:\\clips\\v.avi";
    int offset = 9;
    EXPECT_EQ(search.Find(0, true, &path, &offset), MissingFileSearch::kFound);
    EXPECT_EQ(path, "C:\\prog\\v.avi");
    // The name moves from index 9 in E:\clips\v.avi to index 8 in C:\prog\v.avi, so the offset
    // must be updated together with the path.
    EXPECT_EQ(offset, 8);
}

} // namespace
} // namespace studio
