// The play list written as a CD: the burn TOC and the print file read back
// by the TOC reader, their questions and refusals, and the on-the-fly source
// rendering sox-made songs as the off-line render does, then silence.

#include "platform/cd/cd_recorder.h"
#include "studio/cd/cdr/cdr_bar.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/toc/on_the_fly_source.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/cd/toc/toc_reader.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <sstream>
#include <thread>

#include "resources/studio/resource.h"

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;

// Boxes answered from a list (then Yes); every box kept.
class AnswerShell : public testing::RecordingShell {
public:
    struct Box {
        std::string text;
        uint32_t style;
    };
    std::vector<Box> asked;
    std::deque<int> answers;
    // The box is kept before it is answered, so boxes a test gave no answer for are counted too.
    // Answers leave from the front, one a box; once they run out the reply is IDYES, which carries
    // a test without a list through each question.
    int MessageBoxStyled(const std::string& text, const std::string&, uint32_t style) override {
        asked.push_back({text, style});
        if (answers.empty())
            return platform::IDYES;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Shared ground for the list and TOC tests. The program reaches the media reader and the shell
// through pointers set in SetUp. Both are plain members, which die after TearDown, so the pointers
// have to be cleared there, before the base class takes its own part down.
class PlayListCdTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        SetMediaIO(&io_);
        SetStudioShell(&shell_);
    }
    void TearDown() override {
        SetStudioShell(nullptr);
        SetMediaIO(nullptr);
        MediaTest::TearDown();
    }
    // A song on drive C made by sox; its play time as the list gives it.
    FileEntry Song(const std::string& name, const std::string& synth, uint32_t playTime = 0) {
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/" + name) + " synth " + synth);
        FileEntry e{};
        EXPECT_EQ(io_.FillFileEntry(("C:/" + name).c_str(), &e), 1);
        // Zero keeps the play time read from the file. Any other value replaces it, so a 0.2 s
        // file can count as three minutes in a TOC, which goes by the play time.
        if (playTime != 0)
            e.playTime = playTime;
        return e;
    }
    FileEntry Titled(FileEntry e, const char* title) {
        SetEntryText(e.title, title);
        return e;
    }
    std::string Text(const std::string& file) {
        CTocText reader(file, CTocText::Mode::Load);
        return reader.text();
    }

    CMediaIO io_{false};
    AnswerShell shell_;
    CPlayList list_{nullptr};
};

// A frame is 1/75 s, 588 samples at 44,100 Hz, and a begun frame is not counted: 44,099 samples
// are one short of a second and give frame 74. The fifth case puts 13 frames on 61 seconds and
// gives 01:01:13.
TEST(TocTime, SamplePositionsAsMinutesSecondsAndFrames) {
    const struct {
        uint64_t samples;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {88200, "00:02:00"},
        {44099, "00:00:74"},
        {88200 + 7938000, "03:02:00"},
        {588 * 13 + 44100 * 61, "01:01:13"},
        // Past 57,266,230 samples a 32-bit product of samples and 75 wraps.
        {60000000, "22:40:40"},
        {88200 + 195804000, "74:02:00"},
    };
    for (const auto& c : cases) {
        char text[32];
        EXPECT_EQ(FormatTocTime(44100, c.samples, text, sizeof text), 8) << c.text;
        EXPECT_STREQ(text, c.text);
    }
}

// Asked to replace, the function turns .tcx into .TCX; not asked, it leaves .mpl alone yet still
// adds .TCX where there is no extension. The dot in da.ta belongs to a folder and must not pass
// for one.
TEST(TocPath, TheTcxExtensionReplacesOnlyWhenAsked) {
    const struct {
        const char* path;
        bool replace;
        const char* result;
    } cases[] = {
        {"/data/ListName.tcx", true, "/data/ListName.TCX"},
        {"/data/My  -  Album", true, "/data/My  -  Album.TCX"},
        {"/da.ta/List.mpl", false, "/da.ta/List.mpl"},
        {"/da.ta/List", false, "/da.ta/List.TCX"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_TRUE(SetTcxExtension(path, c.replace));
        EXPECT_EQ(path, c.result);
    }
}

TEST_F(PlayListCdTest, TheBurnTocIndexesEverySongAndReadsBack) {
    // Three minutes are 7,938,000 samples; the files themselves are short.
    list_.AddEntry(Titled(Song("one.wav", "0.2 sine 440", 180000), "One"), false);
    // Each quote has to be doubled inside the quoted title, and the percent sign has to come
    // through as plain text.
    list_.AddEntry(Titled(Song("two.wav", "0.2 sine 550", 180000), "Say \"Hi\" 100%"), false);
    list_.AddEntry(Titled(Song("three.wav", "0.2 sine 660", 1001), "Three"), false);
    const std::string path = Path("ListName.tcx");
    // The FILE length expected below is the sum of the songs, 2 x 7,938,000 + 44,144 = 15,920,144
    // samples, placed at 88,200, which is 2 s in.
    ASSERT_TRUE(WriteOnTheFlyToc(path, list_));
    // The two names differ in case alone, so this check needs a file system that tells case apart.
    EXPECT_FALSE(std::filesystem::exists(path)) << "written as .TCX";
    const std::string file = Path("ListName.TCX");
    // 1,001 ms give 176,576 bytes: 44,144 samples.
    EXPECT_EQ(Text(file), "TABLE OF CONTENTS (TOC) FILE\r\n"
                          "Kelvor Ondral CD-R\r\n"
                          "TITLE \"" +
                              path +
                              "\"\r\n"
                              "FILE \"Sondrival CD On The Fly\" AT 88200 FROM 0 TO 15920144\r\n"
                              "INDEX AT 00:02:00 \"One\"\r\n"
                              "INDEX AT 03:02:00 \"Say \"\"Hi\"\" 100%\"\r\n"
                              "INDEX AT 06:02:00 \"Three\"\r\n");
    EXPECT_TRUE(shell_.asked.empty());

    CToc toc;
    ASSERT_TRUE(ReadTocDocument(Text(file), toc));
    EXPECT_EQ(toc.title, path);
    std::vector<std::string> titles;
    std::vector<uint32_t> sectors;
    for (CTocIndex* i = toc.firstIndex; i != nullptr; i = i->chainNext) {
        titles.push_back(i->title);
        // Position and length count bytes, and their sum is the index point. The first song gives
        // 352,800 bytes, sector 150, which is 2 s at 75 sectors a second; the second lies 180 x 75
        // = 13,500 sectors further, at 13,650.
        sectors.push_back((i->position + i->length) / kSectorBytes);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Say \"Hi\" 100%", "Three"}));
    EXPECT_EQ(sectors, (std::vector<uint32_t>{150, 13650, 27150}));
    uint64_t audio = 0;
    // The TOC text has a single FILE line, but the reader cuts it where an index falls, so the
    // lengths are summed over the file entries. The kind is tested before the cast, which holds
    // for a kFile entry only.
    for (CTocEntry* e = toc.first(); e != nullptr; e = toc.after(e))
        if (e->kind == CTocEntry::kFile) {
            EXPECT_EQ(static_cast<CTocFile*>(e)->source, kOnTheFlySourceName);
            audio += e->length;
        }
    EXPECT_EQ(audio, 15920144u * 4) << "the songs after the 2 s pause, split at the indexes";
}

TEST_F(PlayListCdTest, QuestionsOnALongListAndOnWmaSongsEndTheTocOnNo) {
    // 75 minutes: two songs of 37.5.
    const FileEntry a = Titled(Song("a.wav", "0.2 sine 440", 2250000), "A");
    list_.AddEntry(a, false);
    RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.3 -ac 2 -c:a wmav2 " +
            Path("c/b.WMA"));
    FileEntry b{};
    ASSERT_EQ(io_.FillFileEntry("C:/b.WMA", &b), 1);
    list_.AddEntry(Titled(b, "Bee"), false);
    list_.AddEntry(Titled(Song("c.wav", "0.2 sine 660", 2250000), "C"), false);
    const std::string file = Path("list.TCX");

    shell_.answers = {platform::IDNO};
    EXPECT_FALSE(WriteOnTheFlyToc(file, list_));
    ASSERT_EQ(shell_.asked.size(), 1u);
    EXPECT_EQ(shell_.asked[0].text, LoadResString(IDS_BURN_TOO_LONG));
    EXPECT_EQ(shell_.asked[0].style, platform::MB_YESNO | platform::MB_DEFBUTTON2);
    // A No does not delete the file. It keeps what was written before the question, which comes
    // after the FILE line and ahead of the first INDEX line.
    const std::string cut = Text(file);
    EXPECT_NE(cut.find("FILE \"Sondrival CD On The Fly\""), std::string::npos)
        << "the lines up to the question stay";
    EXPECT_EQ(cut.find("INDEX"), std::string::npos);

    shell_.asked.clear();
    // Yes passes the length question so that the WMA question is reached; the No then ends the TOC
    // there.
    shell_.answers = {platform::IDYES, platform::IDNO};
    EXPECT_FALSE(WriteOnTheFlyToc(file, list_));
    ASSERT_EQ(shell_.asked.size(), 2u);
    // The literal is split because a hex escape takes in the hex digits that follow it, and the c
    // of codeur is one. The accented letter is the single byte E9 here, not the two bytes of
    // UTF-8.
    EXPECT_NE(shell_.asked[1].text.find("Windows Media Audio (\"Bee\").\nLe d\xE9"
                                        "codeur ne travaille"),
              std::string::npos)
        << shell_.asked[1].text;
    EXPECT_EQ(Text(file).find("\"Bee\""), std::string::npos);

    shell_.asked.clear();
    // Both earlier answers are used up, so the shell says Yes to each question and the TOC is
    // written to its end.
    EXPECT_TRUE(WriteOnTheFlyToc(file, list_));
    EXPECT_EQ(shell_.asked.size(), 2u);
    // The 2 s pause and the first song's 37 min 30 s put the second index at 37:32:00.
    EXPECT_NE(Text(file).find("INDEX AT 37:32:00 \"Bee\""), std::string::npos) << Text(file);
}

// A song that is gone or holds no audio would leave its track to whatever
// the recorder's buffer held: it is told when the TOC is written.
TEST_F(PlayListCdTest, AMissingOrEmptySongIsToldAndNoTocIsGiven) {
    const FileEntry one = Titled(Song("one.wav", "0.2 sine 440"), "One");
    // Copying a song that plays keeps a title and a nonzero play time, so the refusal has to come
    // from the file and not from a length of zero.
    FileEntry gone = one;
    gone.path = "C:/gone.wav";
    gone.name = "gone.wav";
    // Trimming to no length leaves a WAV file that exists but holds no samples.
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/empty.wav") + " trim 0 0");
    FileEntry empty = one;
    empty.path = "C:/empty.wav";
    for (const FileEntry& bad : {gone, empty}) {
        SCOPED_TRACE(bad.path);
        list_.RemoveAll();
        // The good song goes first: one that can be opened must not hide the bad one after it.
        list_.AddEntry(one, false);
        list_.AddEntry(bad, false);
        shell_.boxes.clear();
        shell_.boxTexts.clear();
        EXPECT_FALSE(WriteOnTheFlyToc(Path("list.tcx"), list_));
        ASSERT_EQ(shell_.boxes, std::vector<int>{IDS_CANNOT_OPEN_SONG});
        EXPECT_NE(shell_.boxTexts[0].find(bad.path), std::string::npos) << shell_.boxTexts[0];
    }
}

TEST_F(PlayListCdTest, ThePrintFileCarriesTheListTitleAndLengthAndStartsTheViewer) {
    list_.AddEntry(Titled(Song("one.wav", "0.2 sine 440", 180000), "One"), false);
    list_.AddEntry(Titled(Song("two.wav", "0.2 sine 550", 180000), "Two"), false);
    FileEntry info{};
    std::strcpy(info.artist, "Band");
    std::strcpy(info.album, "Live");
    list_.SetListInfo(info);
    const std::string viewer = Path("viewer");
    const std::string heard = Path("viewer.txt");
    // The viewer is a shell script that prints its arguments, each followed by a bar, into a .part
    // file and then renames it. The final name thus appears with its content complete, and the
    // wait below cannot end on a half-written file.
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << heard << ".part'\nmv '"
                          << heard << ".part' '" << heard << "'\n";
    ::chmod(viewer.c_str(), 0755);

    const std::string path = Path("Band  -  Live.tcx");
    ASSERT_TRUE(PrintPlayListToc(path, list_, viewer));
    const std::string file = Path("Band  -  Live.TCX");
    // (15,876,000 + 88,200) / 588 + 1 sectors.
    const std::string text = Text(file);
    // 27,151 sectors are 6 minutes (27,000), 2 s (150) and 1 frame, hence 06:02:01. TITLE holds
    // the name without folder and extension, where the burn TOC has the whole path, and no FILE
    // line stands between LENGTH and the first INDEX.
    EXPECT_EQ(text.substr(0, text.find("INDEX")), "TABLE OF CONTENTS (TOC) FILE\r\n"
                                                  "Kelvor Ondral CD-R\r\n"
                                                  "TITLE \"Band  -  Live\"\r\n"
                                                  "LENGTH 06:02:01\r\n");
    EXPECT_EQ(text.substr(text.find("INDEX")), "INDEX AT 00:02:00 \"One\"\r\n"
                                               "INDEX AT 03:02:00 \"Two\"\r\n");
    CToc toc;
    ASSERT_TRUE(ReadTocDocument(text, toc)) << "the reader passes over LENGTH";
    ASSERT_NE(toc.firstIndex, nullptr);
    EXPECT_EQ(toc.firstIndex->title, "One");

    // The viewer runs on its own; a generous bound for its start.
    for (int i = 0; i < 1000 && !std::filesystem::exists(heard); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One bar, at the end, means the viewer got one argument: the spaces in the path did not split
    // it. The name has the .TCX extension the file was written with, not the one passed in.
    EXPECT_EQ(testing::ToolOutput("cat '" + heard + "'"), file + "|");

    EXPECT_TRUE(PrintPlayListToc(path, list_, Path("no-viewer")))
        << "the file is written without a viewer";
}

// The engine on a silent device, the left bank empty.
class OnTheFlyTest : public PlayListCdTest {
protected:
    // The device is opened before the mix buffers are allocated, since their size is read from the
    // output channel. A failed ASSERT here ends the set-up, and gtest then skips the test body.
    void SetUp() override {
        PlayListCdTest::SetUp();
        engine_.SetDeviceFactory(testing::SystemOf(system_));
        ASSERT_TRUE(engine_.OpenDevice());
        ASSERT_TRUE(engine_.AllocMixBuffers(engine_.GetOutputChannel(0)->bufferSize));
        SetMainEngine(&engine_);
        bank_.NewSetup(0);
        bank_.ResetNoteLists();
        gSetupBanks[0] = &bank_;
    }
    // The bank frees its slots while the engine is still the main one, and both global pointers
    // are cleared before the members behind them are destroyed.
    void TearDown() override {
        bank_.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMainEngine(nullptr);
        PlayListCdTest::TearDown();
    }
    // The off-line render of one song alone, pulled by blocks as the
    // encoders pull it.
    std::vector<uint8_t> RenderAlone(const FileEntry& song) {
        CdSourceDecks decks;
        decks.StopDeck(0);
        EXPECT_TRUE(decks.LoadEntryToDeck(song, 0, true));
        EXPECT_TRUE(BeginOfflineRender(&bank_));
        OutputChannel* channel = engine_.GetOutputChannel(0);
        std::vector<uint8_t> block(channel->render.blockBytes), out;
        for (;;) {
            // RenderBlock returns how many bytes at the block's end it left unfilled. Those are
            // cut off before the block is appended, and a negative result counts as none, which
            // keeps the end iterator inside the block. A positive count is the song's end;
            // renderActive is tested as well because a count of 0 does not tell whether more will
            // come.
            const int32_t left =
                bank_.RenderBlock(block.data(), static_cast<int32_t>(block.size()), channel);
            out.insert(out.end(), block.begin(), block.end() - std::max<int32_t>(left, 0));
            if (left > 0 || !channel->render.renderActive)
                break;
        }
        EndOfflineRender(&bank_);
        // Renders of silence would match whatever the source dropped.
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; }))
            << song.path << " sounds";
        return out;
    }
    // A song's render as its track holds it: cut or padded with silence to
    // the bytes of its play time.
    static std::vector<uint8_t> Fit(std::vector<uint8_t> render, const FileEntry& song) {
        // Milliseconds times 176.4 bytes, cut to an integer and then down to a multiple of 4 so
        // that no sample is split: 1,001 ms give 176,576.4, so 176,576 bytes. An empty render
        // gives plain silence of the song's length.
        render.resize(static_cast<uint64_t>(song.playTime * 176400.0 * 0.001) / 4 * 4, 0);
        return render;
    }
    // What the recorder takes: the TOC's audio up to its last whole sector,
    // in requests of the given size, each answered in full.
    std::vector<uint8_t> Record(COnTheFlySource& source, uint32_t request) {
        // The list's bytes are cut to whole samples and rounded up to whole sectors. Songs of 0.5,
        // 0.3 and 0.41 s make 213,444 bytes, 90.75 sectors, so 91 sectors or 214,032 bytes are
        // asked for.
        const uint64_t bytes = list_.GetTotalBytes() / 4 * 4;
        const uint64_t sectors = (bytes + kSectorBytes - 1) / kSectorBytes;
        // Filled with 0xAA, so bytes the source leaves unwritten cannot pass for the silence it
        // owes.
        std::vector<uint8_t> out(sectors * kSectorBytes, 0xAA);
        for (uint64_t at = 0; at < out.size(); at += request) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(request, out.size() - at));
            EXPECT_EQ(source.Render(out.data() + at, n), n);
        }
        return out;
    }

    // Members are built in the order they are declared, so the clock has to stay ahead of the
    // device and the engine that are given it.
    platform::ManualClock clock_;
    platform::NullAudioBackend system_{clock_, false};
    CSoundEngine engine_{44100, clock_};
    CSetupBank bank_;
};

TEST_F(OnTheFlyTest, TheSourceGivesTheSongsOffLineRendersOneAfterTheOtherThenSilence) {
    const FileEntry songs[] = {Song("one.wav", "0.5 sine 440 gain -6"),
                               Song("two.wav", "0.3 square 220 gain -12"),
                               Song("three.wav", "0.41 sine 880 gain -3")};
    std::vector<uint8_t> expected;
    for (const FileEntry& s : songs) {
        const std::vector<uint8_t> alone = Fit(RenderAlone(s), s);
        expected.insert(expected.end(), alone.begin(), alone.end());
        list_.AddEntry(s, false);
    }
    // Requests across the songs' ends, and as large as the recorder's.
    for (const uint32_t request : {10000u, 261120u}) {
        // The first two songs end at 88,200 and 141,120 bytes, which no multiple of 10,000 meets,
        // so some requests run from one song into the next. 261,120 is more than the list's
        // 214,032 bytes, so one request has to carry all three songs.
        SCOPED_TRACE(request);
        COnTheFlySource source(&list_);
        ASSERT_TRUE(source.OnTheFlyBegin(nullptr));
        // A null buffer asks for the 2 s pause, 352,800 bytes. The source counts it as delivered
        // but must not use up audio, which the comparison from the first recorded byte shows.
        EXPECT_EQ(source.Render(nullptr, 352800), 352800u) << "the 2 s pause passes no audio";
        const std::vector<uint8_t> recorded = Record(source, request);
        EXPECT_EQ(recorded.size() % kSectorBytes, 0u);
        ASSERT_GE(recorded.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()))
            << "the off-line renders' bytes";
        EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<ptrdiff_t>(expected.size()),
                                recorded.end(), [](uint8_t b) { return b == 0; }))
            << "silence to the last sector";
        EXPECT_EQ(source.entryIndex(), 3) << "past the last song";
        // A request after the list's end is silence too.
        std::vector<uint8_t> more(8192, 0xAA);
        EXPECT_EQ(source.Render(more.data(), 8192), 8192u);
        EXPECT_TRUE(std::all_of(more.begin(), more.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(source.OnTheFlyEnd(), 1);
        // Ending has to leave the bank stopped and the engine's render free, since the next pass
        // starts a new source on the same pair.
        EXPECT_EQ(bank_.GetPlayState(), 0u);
        EXPECT_EQ(engine_.IsRenderBusy(), 0u);
    }
}

TEST_F(OnTheFlyTest, ASongGoneSinceTheTocKeepsItsTrackAsSilenceAndAnEmptyListGivesNoSource) {
    COnTheFlySource none(&list_);
    EXPECT_FALSE(none.OnTheFlyBegin(nullptr));

    const FileEntry one = Song("one.wav", "0.3 sine 440");
    const FileEntry two = Song("two.wav", "0.3 sine 550");
    const FileEntry three = Song("three.wav", "0.3 sine 660");
    std::vector<uint8_t> expected = Fit(RenderAlone(one), one);
    // The missing song still takes its place: Fit of an empty render gives 300 ms, 52,920 bytes,
    // of zeros, so the third song begins at the same byte as if the second had played.
    expected.resize(expected.size() + Fit({}, two).size(), 0);
    const std::vector<uint8_t> last = Fit(RenderAlone(three), three);
    expected.insert(expected.end(), last.begin(), last.end());
    for (const FileEntry& s : {one, two, three})
        list_.AddEntry(s, false);
    // Removed after the list was filled, so the entry still has its play time and the loss shows
    // up only while the source runs.
    std::filesystem::remove(Path("c/two.wav"));

    COnTheFlySource source(&list_);
    ASSERT_TRUE(source.OnTheFlyBegin(nullptr));
    const std::vector<uint8_t> recorded = Record(source, 65536);
    ASSERT_GE(recorded.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));
    EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<ptrdiff_t>(expected.size()),
                            recorded.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(shell_.boxes.empty() && shell_.texts.empty()) << "the gone song is told";
    source.OnTheFlyEnd();
}

// The whole road as the burn command takes it: the play list's TOC read
// back, then written onto the image recorder with the list as its source.
TEST_F(OnTheFlyTest, ThePlayListBurnsOntoTheImageRecorderTrackByTrack) {
    // Each song lasts over 4 s, the shortest a CD audio track may be.
    const FileEntry songs[] = {Song("one.wav", "4.2 sine 440 gain -6"),
                               Song("two.wav", "4.5 square 220 gain -12"),
                               Song("three.wav", "4.05 sine 880 gain -3")};
    std::vector<uint8_t> expected;
    std::vector<uint32_t> starts;
    uint64_t samples = kOnTheFlyStartSamples;
    for (const FileEntry& s : songs) {
        const std::vector<uint8_t> alone = Fit(RenderAlone(s), s);
        expected.insert(expected.end(), alone.begin(), alone.end());
        list_.AddEntry(s, false);
        // Whole sectors, rounded down. The songs start at samples 88,200, 273,420 and 471,870,
        // which are sectors 150, 465 and 802.5, so the third track is expected at 802, half a
        // sector before its first sample.
        starts.push_back(static_cast<uint32_t>(samples / 588));
        samples += list_.GetEntryBytes(list_.GetCount() - 1) / 4;
    }
    ASSERT_TRUE(WriteOnTheFlyToc(Path("ListName.tcx"), list_));
    CToc toc;
    ASSERT_TRUE(ReadTocDocument(Text(Path("ListName.TCX")), toc));

    const std::string discs = Folder("discs");
    const std::unique_ptr<platform::CdRecorderSystem> image = platform::CreateImageRecorder(discs);
    SetCdRecorderSystem(image.get());
    COnTheFlySource source(&list_);
    ASSERT_TRUE(source.OnTheFlyBegin(nullptr));
    // The source has begun before the TOC pulls audio from it, and it must stay alive until
    // WriteSession is done.
    toc.SetAudioSource(&source);
    HeadlessCdrBar bar;
    {
        CCdRecorder recorder(&bar, 'R');
        ASSERT_TRUE(recorder.isOpen());
        ASSERT_TRUE(recorder.SetSpeed(4, false));
        const platform::RecorderConf conf = *recorder.GetConf();
        ASSERT_TRUE(recorder.BeginWrite());
        ASSERT_TRUE(toc.PrepareSession(recorder, conf, &bar));
        EXPECT_TRUE(toc.WriteSession(recorder, conf, &bar));
        recorder.EndWrite();
    }
    source.OnTheFlyEnd();
    SetCdRecorderSystem(nullptr);

    const std::string info = testing::ToolOutput("cd-info --no-device-info --no-cddb --cue-file='" +
                                                 discs + "/disc1.cue'");
    std::vector<uint32_t> tracks;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        unsigned track = 0, lsn = 0;
        char msf[16] = {}, type[16] = {};
        // A track row has four fields: number, time, sector and type. Rows of another type, such
        // as the lead-out, are not counted. The widths of 15 leave room for the closing zero in
        // the 16-byte arrays.
        if (std::sscanf(line.c_str(), " %u: %15s %u %15s", &track, msf, &lsn, type) == 4 &&
            std::string(type) == "audio")
            tracks.push_back(lsn);
    }
    EXPECT_EQ(tracks, starts) << info;
    const std::vector<uint8_t> disc = FileBytes(discs + "/disc1.bin");
    EXPECT_EQ(disc.size() % kSectorBytes, 0u) << "whole sectors";
    const size_t pause = kOnTheFlyStartSamples * 4;
    ASSERT_GE(disc.size(), pause + expected.size());
    EXPECT_TRUE(std::all_of(disc.begin(), disc.begin() + static_cast<ptrdiff_t>(pause),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.end(), disc.begin() + static_cast<ptrdiff_t>(pause)))
        << "the songs' off-line renders, each for its track's length";
    EXPECT_TRUE(std::all_of(disc.begin() + static_cast<ptrdiff_t>(pause + expected.size()),
                            disc.end(), [](uint8_t b) { return b == 0; }));
    // The songs' 12.75 s are 956.25 sectors, so rounding up leaves 0.75 of a sector of silence;
    // the bound allows less than two.
    EXPECT_LT(disc.size() - pause - expected.size(), 2u * kSectorBytes);
}

// A song's track is its play time: a song that renders longer is cut at
// the next index, one that renders shorter is padded, so every track starts
// at its song.
TEST_F(OnTheFlyTest, EachSongFillsExactlyItsPlayTime) {
    // 0.6 s of sound under a play time of 400 ms: 70,560 of its 105,840 bytes are kept. The next
    // song has 300 ms of sound in 700 ms, so 52,920 bytes of tone are followed by 70,560 of zeros.
    const FileEntry longer = Song("long.wav", "0.6 sine 440 gain -6", 400);
    const FileEntry shorter = Song("short.wav", "0.3 sine 660 gain -6", 700);
    list_.AddEntry(longer, false);
    list_.AddEntry(shorter, false);
    std::vector<uint8_t> expected = Fit(RenderAlone(longer), longer);
    const std::vector<uint8_t> second = Fit(RenderAlone(shorter), shorter);
    expected.insert(expected.end(), second.begin(), second.end());
    COnTheFlySource source(&list_);
    ASSERT_TRUE(source.OnTheFlyBegin(nullptr));
    const std::vector<uint8_t> recorded = Record(source, 10000);
    ASSERT_GE(recorded.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));
    source.OnTheFlyEnd();
}

// The disc carries the song's own samples: the master fader and the
// crossfader set the listening level only.
TEST_F(OnTheFlyTest, TheListeningLevelDoesNotReachTheDisc) {
    const FileEntry song = Song("one.wav", "0.5 sine 440 gain -6");
    list_.AddEntry(song, false);
    const std::vector<uint8_t> full = Fit(RenderAlone(song), song);
    OutputChannel* channel = engine_.GetOutputChannel(0);
    channel->masterVolume = 30;
    ApplyCrossfader(127);
    COnTheFlySource source(&list_);
    ASSERT_TRUE(source.OnTheFlyBegin(nullptr));
    const std::vector<uint8_t> recorded = Record(source, 8192);
    source.OnTheFlyEnd();
    // Both levels are put back before the checks, because a failing ASSERT_GE leaves the test at
    // once.
    ApplyCrossfader(63);
    channel->masterVolume = 65024;
    ASSERT_GE(recorded.size(), full.size());
    EXPECT_TRUE(std::equal(full.begin(), full.end(), recorded.begin()));
    EXPECT_FALSE(engine_.IsDiscRender()) << "the listening level is back after the write";
}

TEST_F(PlayListCdTest, ASongOfNoPlayTimeIsNamedAndGivesNoToc) {
    list_.AddEntry(Titled(Song("one.wav", "0.2 sine 440"), "One"), false);
    FileEntry none = Titled(Song("two.wav", "0.2 sine 550"), "Nothing Long");
    none.playTime = 0;
    list_.AddEntry(none, false);
    EXPECT_FALSE(WriteOnTheFlyToc(Path("ListName.tcx"), list_));
    // The shell answers Yes to this box and the TOC is still not given, so the box tells and does
    // not ask.
    ASSERT_EQ(shell_.asked.size(), 1u);
    EXPECT_NE(shell_.asked[0].text.find("Nothing Long"), std::string::npos) << shell_.asked[0].text;
}

} // namespace
} // namespace studio
