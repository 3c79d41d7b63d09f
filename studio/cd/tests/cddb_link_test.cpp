#include "studio/cd/cddb/cddb_link.h"

#include "platform/cddb/testing/cddb_test_server.h"
#include "platform/profile/profile.h"
#include "resources/studio/cddb_ids.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace studio {
namespace {

namespace fs = std::filesystem;
using platform::cddb::testing::CddbTestServer;

// Keeps message boxes in a list instead of showing them. A box given by id is stored as "#" and
// its number, a box given by text as the text itself, so one comparison checks the kind, content
// and order of the boxes.
class BoxShell : public StudioShell {
public:
    std::vector<std::string> boxes;
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int id, const std::string&) override {
        boxes.push_back("#" + std::to_string(id));
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        boxes.push_back(text);
        return 1;
    }
    void InternalError(const std::string&, const char*, int) override {}
};

// Plays the user: a test sets pick, email and cancelAtMs before a lookup, and reads the counters
// and lists afterwards to see what the link asked for.
class FakeUi : public CddbLinkUi {
public:
    std::vector<std::string> statuses;
    int closed = 0;
    int pick = 0;
    std::vector<std::string> offered;
    int asked = 0;
    std::string email;   // empty: the user cancels
    int cancelAtMs = -1; // the user's click on Cancel during a server call
    int waits = 0;
    // Asks done() before it looks at the clock, so a call that has finished wins over a cancel due
    // at the same moment. The cancel time counts from the start of each wait, and a negative one
    // means no cancel; then just done() can end the loop, and the link's own time limit has to see
    // to that.
    bool Wait(const std::function<bool()>& done) override {
        ++waits;
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (cancelAtMs >= 0 &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(cancelAtMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void CloseStatus() override { ++closed; }
    int ChooseDisc(const std::vector<platform::cddb::Match>& candidates) override {
        for (const auto& m : candidates)
            offered.push_back(m.category + ":" + m.title);
        return pick;
    }
    bool AskUserInfo(std::string* address) override {
        ++asked;
        if (email.empty())
            return false;
        *address = email;
        return true;
    }
};

// "150 18565 ... 214030": twelve tracks, disc id a50b230c.
constexpr char kToc[] = "150 18565 36105 52875 71520 89950 107620 126345 144017 161090 178560 "
                        "196447 214030";

// Builds a whole record answer: the 210 line, the disc's title, twelve track titles and the lone
// dot that ends it. TTITLE numbers start at 0, so i == 4 is track 5, which names an artist of its
// own, and i == 6 is track 7, which has no title.
std::string TwelveTracks(const std::string& category, const std::string& title) {
    std::string body = "210 " + category + " a50b230c\r\nDTITLE=Nina Holt / " + title + "\r\n";
    for (int i = 0; i < 12; ++i) {
        std::string t = "Song " + std::to_string(i + 1);
        if (i == 4)
            t = "Guest Trio / Fifth";
        if (i == 6)
            t = "";
        body += "TTITLE" + std::to_string(i) + "=" + t + "\r\n";
    }
    return body + ".\r\n";
}

class CddbLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
    }
    void SetUp() override {
        if (!CddbTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3";
        const std::string name = platform::testing::TestFileName();
        ASSERT_TRUE(server_.Start("link_" + name));
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            oldConfig_ = old;
        // This comes before the first use of StudioIniPath(), so that the profile written below
        // lies in the test's folder.
        setenv("XDG_CONFIG_HOME", (server_.dir() / "config").c_str(), 1);
        fs::create_directories(server_.dir() / "config" / "Tracvel");
        // With an address in the profile a lookup does not have to ask for one; the registration
        // test deletes it again.
        ASSERT_TRUE(platform::ProfileWriteString(StudioIniPath(), "CDDB", "User", "maria@studio"));
        settings_.server = server_.url();
        settings_.timeoutMs = 2000;
        settings_.cacheFolder = (server_.dir() / "cache").string();
        SetStudioShell(&shell_);
        ASSERT_EQ(link_.Create(settings_, &ui_), 1);
    }
    void TearDown() override {
        SetStudioShell(nullptr);
        if (oldConfig_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    }
    // Scripts one exact match (200) and its record, then looks the disc up. A failed ASSERT leaves
    // just this helper, and the calling test goes on.
    void FindSaltRoads() {
        server_.Answer("query_a50b230c", "200 rock a50b230c Nina Holt / Salt Roads\r\n");
        server_.Answer("read_rock_a50b230c", TwelveTracks("rock", "Salt Roads"));
        ASSERT_EQ(link_.LookupDisc(kToc), 1);
    }

    CddbTestServer server_;
    std::string oldConfig_;
    CddbSettings settings_;
    BoxShell shell_;
    FakeUi ui_;
    CCddbLink link_;
};

// An entry with a name and a marker title, its other texts cleared, so a test can tell whether
// GetTrackTitle wrote to it.
FileEntry Track(const char* name) {
    FileEntry e;
    ClearFileEntry(&e);
    SetEntryText(e.name, name);
    SetEntryText(e.title, "unchanged");
    return e;
}

TEST_F(CddbLinkTest, TrackTitlesFromTheDiscRecord) {
    FindSaltRoads();
    EXPECT_EQ(link_.GetDiscTitle(), "[Nina Holt] Salt Roads");
    EXPECT_EQ(ui_.closed, 1);
    // The track number is the two digits before the dot or the end of the name. "05  CD-Track
    // 05.cda" is track 5, whose title "Guest Trio / Fifth" splits into artist and song. Track 7
    // has an empty title and gets the disc's title and its number. Track 14 lies beyond the twelve
    // known ones: it gets "Salt Roads [14]" and no artist, so its full title starts with " - ".
    struct Case {
        const char* name;
        int renamed;
        const char* title;
        const char* songTitle;
        const char* artist;
        const char* comment;
    } cases[] = {
        {"01  CD-Track 01.cda", 1, "Nina Holt - Song 1", "Song 1", "Nina Holt", "Track 01"},
        {"05  CD-Track 05.cda", 1, "Guest Trio - Fifth", "Fifth", "Guest Trio", "Track 05"},
        {"07  CD-Track 07.cda", 1, "Nina Holt - Salt Roads - 07", "Salt Roads - 07", "Nina Holt",
         "Track 07"},
        {"14  CD-Track 14.cda", 1, " - Salt Roads [14]", "Salt Roads [14]", "", "Track 14"},
        {"Track12", 1, "Nina Holt - Song 12", "Song 12", "Nina Holt", "Track 12"},
        // No track number: the entry stays as it was.
        {"00  CD-Track 00.cda", 0, "unchanged", "", "", ""},
        {"1A.cda", 0, "unchanged", "", "", ""},
        {"5.cda", 0, "unchanged", "", "", ""},
        {".cda", 0, "unchanged", "", "", ""},
        {"", 0, "unchanged", "", "", ""},
    };
    for (const Case& c : cases) {
        FileEntry e = Track(c.name);
        EXPECT_EQ(link_.GetTrackTitle(&e), c.renamed) << c.name;
        EXPECT_STREQ(e.title.c_str(), c.title) << c.name;
        EXPECT_STREQ(e.songTitle, c.songTitle) << c.name;
        EXPECT_STREQ(e.artist, c.artist) << c.name;
        EXPECT_STREQ(e.comment, c.comment) << c.name;
        EXPECT_STREQ(e.album, c.renamed ? "Salt Roads" : "") << c.name;
    }

    // A name filling the whole field without a dot or an end is read
    // within it.
    FileEntry full = Track("");
    full.name.assign(kEntryTextChars, 'x');
    // The last two characters become "09", the number of track 9, at the very end of the field.
    full.name[kEntryTextChars - 2] = '0';
    full.name[kEntryTextChars - 1] = '9';
    EXPECT_EQ(link_.GetTrackTitle(&full), 1);
    EXPECT_STREQ(full.songTitle, "Song 9");
}

TEST_F(CddbLinkTest, SeveralCandidatesAreOfferedAndAFailedLookupKeepsTheDisc) {
    // Just the folk record has an answer, so the lookup succeeds if the category read is that of
    // the candidate picked, index 1.
    server_.Answer("query_a50b230c", "211 inexact\r\nrock a50b230c Nina Holt / Salt Roads\r\n"
                                     "folk a50b230c Nina Holt / Salt Roads (live)\r\n.\r\n");
    server_.Answer("read_folk_a50b230c", TwelveTracks("folk", "Salt Roads (live)"));
    ui_.pick = 1;
    ASSERT_EQ(link_.LookupDisc(kToc), 1);
    EXPECT_EQ(ui_.offered, (std::vector<std::string>{"rock:Salt Roads", "folk:Salt Roads (live)"}));
    EXPECT_EQ(link_.GetDiscTitle(), "[Nina Holt] Salt Roads (live)");
    EXPECT_EQ(ui_.statuses,
              (std::vector<std::string>{
                  "initialisation", LoadResString(IDS_CDDB_READING_TOC),
                  LoadResString(IDS_CDDB_CONNECTING), LoadResString(IDS_CDDB_RECEIVING),
                  LoadResString(IDS_CDDB_SEVERAL), LoadResString(IDS_CDDB_RECEIVING_MATCH),
                  LoadResString(IDS_CDDB_DONE)}));

    // Without the cache: the user picks none; then the server knows the disc
    // no more; then its answer is damaged: each time the first disc stays.
    fs::remove_all(settings_.cacheFolder);
    ui_.pick = -1;
    EXPECT_EQ(link_.LookupDisc(kToc), 0);
    server_.Answer("query_a50b230c", "202 No match\r\n");
    EXPECT_EQ(link_.LookupDisc(kToc), 0);
    // The list breaks off within its first line and lacks the closing dot, which is what makes the
    // answer damaged.
    server_.Answer("query_a50b230c", "211 inexact\r\nrock a50b230c Nina");
    EXPECT_EQ(link_.LookupDisc(kToc), 0);
    // Three lookups failed but there are two boxes: picking none of the discs is the user's own
    // decision and gets no message.
    ASSERT_EQ(shell_.boxes.size(), 2u);
    EXPECT_EQ(shell_.boxes[0], "CD not found on CDDB Server");
    EXPECT_EQ(shell_.boxes[1].rfind("CDDB\xb2 Communication Error (80040208): the answer of the "
                                    "CDDB server is damaged\n",
                                    0),
              0u)
        << shell_.boxes[1];
    EXPECT_EQ(link_.GetDiscTitle(), "[Nina Holt] Salt Roads (live)");
    // One successful and three failed lookups: the status window is closed on each way out.
    EXPECT_EQ(ui_.closed, 4);
}

// A server that takes the connection and never answers: the user's Cancel
// ends the lookup at once without a word; otherwise the one time limit ends
// it with a message that the server did not answer, in the program's words.
TEST_F(CddbLinkTest, ASilentServerEndsAtTheTimeLimitOrAtOnceOnCancel) {
    server_.Answer("query_a50b230c", "SLEEP\n200 rock a50b230c Nina Holt / Salt Roads\r\n");
    char silent[512];
    // The 2 is the time limit in seconds, from the fixture's timeoutMs of 2000.
    std::snprintf(silent, sizeof silent, LoadResString(IDS_CDDB_NO_ANSWER), server_.url().c_str(),
                  2);
    // The cancel comes after 300 ms and must end the lookup within 1500 ms, below the 2000 ms
    // limit, so the limit cannot be what ended it. The second case has no cancel and expects the
    // box.
    const struct {
        int cancelAtMs;
        std::vector<std::string> boxes;
        std::chrono::milliseconds within;
    } cases[] = {
        {300, {}, std::chrono::milliseconds(1500)},
        {-1, {silent}, std::chrono::milliseconds(10000)},
    };
    for (const auto& c : cases) {
        shell_.boxes.clear();
        ui_.cancelAtMs = c.cancelAtMs;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link_.LookupDisc(kToc), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within) << c.cancelAtMs;
        EXPECT_EQ(shell_.boxes, c.boxes) << c.cancelAtMs;
        EXPECT_EQ(link_.GetDiscTitle(), std::nullopt);
    }
    // One wait for each lookup: after a cancel or a timeout no further server call is started.
    EXPECT_EQ(ui_.waits, 2);
    EXPECT_EQ(ui_.closed, 2);
}

// The server is a setting of the running program: a lookup after it was
// set reaches it without a new start.
TEST_F(CddbLinkTest, TheServerSettingIsReadAtEachLookup) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    const std::string oldData = old ? old : "";
    setenv("XDG_DATA_HOME", (server_.dir() / "data").c_str(), 1);
    CCddbLink link;
    // This link gets the function that reads the settings, not fixed settings, which is why the
    // server written to the profile below takes effect without another Create.
    ASSERT_EQ(link.Create(ReadCddbSettings, &ui_), 1);
    EXPECT_EQ(link.LookupDisc(kToc), 0);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_NE(shell_.boxes[0].find("[CDDB] Server"), std::string::npos) << shell_.boxes[0];
    // Without a server setting the lookup stops before it sends anything.
    EXPECT_EQ(server_.Requests(), 0);

    ASSERT_TRUE(platform::ProfileWriteString(StudioIniPath(), "CDDB", "Server", server_.url()));
    server_.Answer("query_a50b230c", "200 rock a50b230c Nina Holt / Salt Roads\r\n");
    server_.Answer("read_rock_a50b230c", TwelveTracks("rock", "Salt Roads"));
    EXPECT_EQ(link.LookupDisc(kToc), 1);
    EXPECT_EQ(link.GetDiscTitle(), "[Nina Holt] Salt Roads");
    EXPECT_TRUE(fs::exists(server_.dir() / "data" / "Tracvel" / "cddb" / "a50b230c"));
    if (oldData.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(CddbLinkTest, RegistrationAndMissingTableOfContents) {
    ASSERT_TRUE(platform::ProfileDeleteKey(StudioIniPath(), "CDDB", "User"));
    // The email of ui_ is still empty, so the question counts as cancelled and the lookup ends
    // before a request.
    EXPECT_EQ(link_.LookupDisc(kToc), 0);
    EXPECT_EQ(ui_.asked, 1);
    EXPECT_EQ(shell_.boxes, std::vector<std::string>{"#" + std::to_string(IDS_CDDB_NO_USER)});
    EXPECT_EQ(server_.Requests(), 0);

    // Given in the dialog, the address is kept and sent.
    ui_.email = "ana@home";
    server_.Answer("query_a50b230c", "202 No match\r\n");
    // The result is 0 because the server has no match, while the request count of 1 shows that the
    // address was accepted.
    EXPECT_EQ(link_.LookupDisc(kToc), 0);
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", ""), "ana@home");
    EXPECT_EQ(server_.Requests(), 1);

    shell_.boxes.clear();
    // A blank table of contents is refused before the server is asked, so the count stays at 1.
    EXPECT_EQ(link_.LookupDisc(" "), 0);
    EXPECT_EQ(shell_.boxes, std::vector<std::string>{"#" + std::to_string(IDS_CDDB_NO_TOC)});
    EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(CddbLinkTest, ClearCacheForgetsTheUserAndOnlyWithTheFlagTheDiscs) {
    FindSaltRoads();
    ASSERT_TRUE(fs::exists(settings_.cacheFolder + "/a50b230c"));
    link_.ClearCache(0);
    EXPECT_TRUE(fs::exists(settings_.cacheFolder + "/a50b230c"));
    // The default "none" comes back because the key is gone; an address still stored would be
    // returned instead.
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", "none"), "none");

    // The address is written again so that the second call has one to forget.
    ASSERT_TRUE(platform::ProfileWriteString(StudioIniPath(), "CDDB", "User", "maria@studio"));
    link_.ClearCache(1);
    EXPECT_FALSE(fs::exists(settings_.cacheFolder));
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", "none"), "none");
}

TEST_F(CddbLinkTest, SubmitsTheDiscFoundForThisCd) {
    // Nothing looked up yet: nothing to send.
    EXPECT_EQ(link_.SubmitDisc(kToc), 0);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_NE(shell_.boxes[0].find("(80040204)"), std::string::npos) << shell_.boxes[0];

    FindSaltRoads();
    shell_.boxes.clear();
    // The disc is known now, but the settings name no submit server; the message names the profile
    // key to set.
    EXPECT_EQ(link_.SubmitDisc(kToc), 0);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_NE(shell_.boxes[0].find("[CDDB] SubmitServer"), std::string::npos) << shell_.boxes[0];

    // Replaces the last part of the server's path with submit.cgi. A new link is created with the
    // changed settings, and it needs a lookup of its own before it has a disc to send.
    settings_.submitServer = server_.url().substr(0, server_.url().rfind('/')) + "/submit.cgi";
    CCddbLink link;
    ASSERT_EQ(link.Create(settings_, &ui_), 1);
    ASSERT_EQ(link.LookupDisc(kToc), 1);
    EXPECT_EQ(link.SubmitDisc(kToc), 1);
    // The record goes out with the track title as the server gave it, artist and song still joined
    // by " / ".
    EXPECT_NE(platform::cddb::testing::ReadFile(server_.dir() / "root" / "submitted")
                  .find("TTITLE4=Guest Trio / Fifth"),
              std::string::npos);
    // Another CD's offsets do not take this disc's record.
    EXPECT_EQ(link.SubmitDisc("150 450 650 750"), 0);
}

// Create was not called. The lookup and the titles report nothing found, and SubmitDisc returns
// -1, unlike the 0 of a submission that failed. ClearCache and EditUserInfo merely have to return.
TEST(CddbLinkWithoutService, EveryOperationDoesNothing) {
    CCddbLink link;
    FileEntry e = Track("01  CD-Track 01.cda");
    EXPECT_EQ(link.LookupDisc(kToc), 0);
    EXPECT_EQ(link.GetDiscTitle(), std::nullopt);
    EXPECT_EQ(link.GetTrackTitle(&e), 0);
    EXPECT_STREQ(e.title.c_str(), "unchanged");
    EXPECT_EQ(link.SubmitDisc(kToc), -1);
    link.ClearCache(1);
    link.EditUserInfo();
}

// A description, when there is one, is used as the text. Otherwise a code above 0x80040200 gives
// its distance from it: 0x80040210 is 0x10 higher, hence "#16". A distance of 0, or a code of
// another range such as 0x80070005, is shown as unknown.
TEST(CddbComError, TextOfACommunicationError) {
    struct Case {
        uint32_t code;
        const char* description;
        const char* start;
    } cases[] = {
        {0x80040205, "the CDDB server cannot be reached",
         "CDDB\xb2 Communication Error (80040205): the CDDB server cannot be reached\n"},
        {0x80040210, "", "CDDB\xb2 Communication Error (80040210): IDispatch error #16\n"},
        {0x80070005, "", "CDDB\xb2 Communication Error (80070005): Unknown error 0x80070005\n"},
        {0x80040200, "", "CDDB\xb2 Communication Error (80040200): Unknown error 0x80040200\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CddbComErrorText(c.code, c.description).rfind(c.start, 0), 0u) << c.start;
}

} // namespace
} // namespace studio
