// Names outside ASCII on the studio's own files: a setup with its sequence,
// a play list and an encoded song saved and read back under the same name,
// and nothing else left in the folder.

#include "platform/core/codepage.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace studio {
namespace {

using testing::MediaTest;
namespace fs = std::filesystem;

// Satisfies the play list's display interface with nothing but a count. AddItem returns the index
// of the new row, 0 for the first, as a list box does.
class NullBox : public PlayListBox {
public:
    void ResetItems() override { count = 0; }
    int AddItem(const std::string&) override { return count++; }
    int GetItemCount() const override { return count; }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
    int count = 0;
};

// Installs the media reader and the sound engine that the studio code finds through globals.
// TearDown clears them in reverse order, before the members and the base fixture's folder go.
class FileNamesTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        SetMediaIO(&io_);
        SetMainEngine(&engine_);
    }
    void TearDown() override {
        SetMainEngine(nullptr);
        SetMediaIO(nullptr);
        MediaTest::TearDown();
    }
    // Lists the folder that stands for drive C:, as a set, so that the order in which the file
    // system returns the names does not matter.
    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / "c"))
            names.insert(e.path().filename().string());
        return names;
    }
    CMediaIO io_{false};
    CSoundEngine engine_{44100};
};

TEST_F(FileNamesTest, SavedUnderTheirNamesAndReadBackFromThem) {
    // The names as the file system shows them (UTF-8).
    const char* const names[] = {"Sétup1", "Liste café", "Grüße",
                                 "Maß",    "two words",  "l'été \"live\""};
    // Grows over all passes and is compared once at the end, so a stray file from any pass shows
    // up.
    std::set<std::string> expected;
    for (const char* utf8 : names) {
        SCOPED_TRACE(utf8);
        // The program's own paths are in code page 1252 while the disk shows UTF-8: é is the one
        // byte E9 here and the two bytes C3 A9 in the folder listing.
        const std::string name = platform::Cp1252FromUtf8(utf8);
        // Emptied per pass, so the check at the end of the loop speaks only of messages shown for
        // this name.
        shell_.texts.clear();

        CSetupBank saved;
        saved.NewSetup(0);
        SetupSequence& q = saved.GetData()->sequence;
        q.eventCount = 2;
        q.events[0] = SequenceEvent{};
        q.events[0].message = 0x643C90;
        q.events[1] = SequenceEvent{};
        q.events[1].bar = 1;
        q.events[1].message = 0x003C80;
        saved.GetSlot(2)->transpose = 7;
        ASSERT_TRUE(saved.SaveSetup(("C:/" + name + ".tvs").c_str()));
        // A second bank, so the transpose and the events checked below can only come from the
        // files.
        CSetupBank loaded;
        loaded.NewSetup(1);
        ASSERT_TRUE(loaded.LoadSetup(("C:/" + name + ".tvs").c_str()));
        EXPECT_EQ(loaded.GetSlot(2)->transpose, 7);
        ASSERT_EQ(loaded.GetData()->sequence.eventCount, 2u) << "the sequence beside it";
        EXPECT_EQ(loaded.GetData()->sequence.events[0].message, 0x643C90u);

        const std::string song = "C:/" + name + ".mp3";
        const uint32_t rate = 44100;
        // One second of stereo: 44100 frames, 88200 interleaved samples.
        std::vector<int16_t> pcm(rate * 2, 0);
        // A sawtooth from -10000 to 9800 that repeats every 100 samples. The subtraction is done
        // in size_t and wraps for the negative half; the cast to 16 bits brings the value back.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>((i % 100) * 200 - 10000);
        MemoryRenderSource source(pcm, rate, 2);
        // The encoder takes the real path on disk, while the reads below go through the C: name;
        // both have to reach the same file.
        ASSERT_EQ(EncodeMp3(Path("c/" + name + ".mp3"), 128, source), EncodeStatus::Done);
        FileEntry entry;
        ASSERT_EQ(io_.FillFileEntry(song.c_str(), &entry), 1);
        EXPECT_GT(entry.playTime, 900u) << "the encoded song is read";
        std::strcpy(entry.songTitle, "Chanson");
        std::strcpy(entry.artist, "Groupe");
        ASSERT_EQ(WriteId3v1Tag(&entry), 1);
        // Read into a fresh entry, because the first one already holds the title in memory.
        FileEntry again;
        ASSERT_EQ(io_.FillFileEntry(song.c_str(), &again), 1);
        // Compares the beginning only, since the title field of an ID3v1 tag has a fixed width and
        // may come back padded.
        EXPECT_EQ(std::string(again.songTitle).rfind("Chanson", 0), 0u)
            << "the tag on the song's own file: " << again.songTitle;

        NullBox box;
        CPlayList list(&box);
        list.AddEntry(again, false);
        ASSERT_TRUE(list.SaveToFile("C:/" + name + ".mpl"));
        CPlayList read(&box);
        read.LoadFromFile("C:/" + name + ".mpl");
        ASSERT_EQ(read.GetCount(), 1);
        EXPECT_STREQ(read.PeekEntry(0)->path.c_str(), song.c_str());
        // The streamed front() is evaluated only when the check fails, and then the list has an
        // element.
        EXPECT_TRUE(shell_.texts.empty()) << shell_.texts.front();

        // Four files per name, 24 in all. The .mid is the sequence that SaveSetup writes beside
        // the .tvs.
        for (const char* ext : {".tvs", ".mid", ".mp3", ".mpl"})
            expected.insert(std::string(utf8) + ext);
    }
    EXPECT_EQ(FolderNames(), expected) << "each file under its own name, no stray file";
}

} // namespace
} // namespace studio
