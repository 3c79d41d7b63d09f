/*
 * Exercises the disc-title client at two levels: the free functions are fed literal tables of
 * contents and answer bodies, then a whole Client talks to a local script server. The fixture
 * starts that server and points the settings at it; a test then puts answer files in its folder
 * before making the call that reads them. Settings go to a Client by value, so a test adjusts them
 * before building one. Cache, log and submitted entries live in the server's temporary folder,
 * where tests check what was sent or kept.
 */
#include "platform/cddb/cddb_client.h"
#include "platform/cddb/testing/cddb_test_server.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <chrono>
#include <thread>

namespace platform::cddb {
namespace {

using testing::CddbTestServer;

// An id holds the digit sum, the playing time and the track count. For "150 450 650 750" the
// starts are 2, 6 and 8 seconds, giving sum 16 (10 hex); the lead-out at 10 less the start at 2
// gives 8 (0008), and three tracks give 03. The 40-track case fixes the modulus: its digit sum is
// 392, and 392 mod 255 is 137 (89 hex), whereas wrapping at 256 would give 88.
TEST(CddbDiscId, KnownTablesOfContents) {
    struct Case {
        const char* toc;
        const char* id;
    } cases[] = {
        {"150 450 650 750", "10000803"},
        {"150 18565 36105 52875 71520 89950 107620 126345 144017 161090 178560 196447 214030",
         "a50b230c"},
        // Digit sums above 255 wrap; the id keeps 40 tracks.
        {"150 4649 9148 13647 18146 22645 27144 31643 36142 40641 45140 49639 54138 58637 "
         "63136 67635 72134 76633 81132 85631 90130 94629 99128 103627 108126 112625 117124 "
         "121623 126122 130621 135120 139619 144118 148617 153116 157615 162114 166613 171112 "
         "175611 180110",
         "89095f28"},
        {"182 4458", "02003901"},
    };
    for (const Case& c : cases) {
        std::optional<Toc> toc = ParseTocText(c.toc);
        ASSERT_TRUE(toc) << c.toc;
        EXPECT_EQ(DiscIdText(DiscId(*toc)), c.id) << c.toc;
    }
}

TEST(CddbDiscId, UnusableTablesOfContentsAreRefused) {
    // A lone "150" is a lead-out without a track, and "150 150" shows that equal sectors count as
    // not rising. The long number must fail as an overflow, and "300x" as a number with trailing
    // text.
    for (const char* text : {"", "150", "150 abc 300", "150 100", "150 150", "-5 300",
                             "150 99999999999999999999", "150 300x"})
        EXPECT_FALSE(ParseTocText(text)) << text;
    std::string tooMany;
    // The loop writes 101 numbers: 100 track starts and a lead-out, one track over the limit of
    // 99.
    for (int i = 0; i <= 100; ++i)
        tooMany += std::to_string(150 + i * 100) + " ";
    EXPECT_FALSE(ParseTocText(tooMany));
}

// Code 210 counts as exact when its list holds one entry; with two the user has to choose, so
// exact is false. Code 211 stays inexact even with a single entry. A title without " / " serves as
// both artist and title.
TEST(CddbAnswers, QueryAnswers) {
    struct Case {
        const char* body;
        Status status;
        bool exact;
        size_t count;
        const char* firstArtist;
        const char* firstTitle;
    } cases[] = {
        {"200 rock 10000803 Nina Holt / Salt Roads\r\n", Status::Ok, true, 1, "Nina Holt",
         "Salt Roads"},
        {"210 Found exact matches, list follows (until terminating `.')\r\n"
         "rock 10000803 Nina Holt / Salt Roads\r\nfolk 10000803 Nina Holt / Salt Roads (live)\r\n"
         ".\r\n",
         Status::Ok, false, 2, "Nina Holt", "Salt Roads"},
        {"210 Found exact matches\r\nmisc 10000803 Untitled\r\n.\r\n", Status::Ok, true, 1,
         "Untitled", "Untitled"},
        {"211 Found inexact matches\r\njazz 10000804 Trio Vell / Night\r\n.\r\n", Status::Ok, false,
         1, "Trio Vell", "Night"},
        {"202 No match for disc ID 10000803.\r\n", Status::NotFound, false, 0, "", ""},
        {"403 Database entry is corrupt.\r\n", Status::ServerError, false, 0, "", ""},
        // Damaged: cut short, bad ids, garbage, nothing.
        {"211 Found inexact matches\r\njazz 10000804 Trio Vell / Night\r\n", Status::BadAnswer,
         false, 0, "", ""},
        {"200 rock 1000x803 A / B\r\n", Status::BadAnswer, false, 0, "", ""},
        {"210 list\r\n../../etc 10000803 A / B\r\n.\r\n", Status::BadAnswer, false, 0, "", ""},
        {"210 list\r\n.\r\n", Status::BadAnswer, false, 0, "", ""},
        {"<html>Not here</html>", Status::BadAnswer, false, 0, "", ""},
        {"", Status::BadAnswer, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const QueryAnswer a = ParseQueryAnswer(c.body);
        EXPECT_EQ(a.status, c.status) << c.body;
        EXPECT_EQ(a.exact, c.exact) << c.body;
        // Stops the test on a wrong count, because the lines below index the first match.
        ASSERT_EQ(a.matches.size(), c.count) << c.body;
        if (c.count > 0) {
            EXPECT_EQ(a.matches[0].artist, c.firstArtist) << c.body;
            EXPECT_EQ(a.matches[0].title, c.firstTitle) << c.body;
        }
    }
}

// The candidate whose category and id a read answer has to repeat; an answer for "jazz" is refused
// against it.
const Match kWanted{"rock", "10000803", {}, {}};

TEST(CddbAnswers, ReadAnswerGivesDiscAndTracks) {
    Disc disc;
    // Repeated keys are joined before the value is split at " / ", so the blank ending the first
    // DTITLE line must survive to give "Salt Roads". On the wire a doubled backslash stands for
    // one, and a backslash followed by n becomes a blank: "Tide" plus "s\nof May" reads "Tides of
    // May".
    ASSERT_EQ(ParseReadAnswer("210 rock 10000803 CD database entry follows\r\n# xmcd\r\n"
                              "DISCID=10000803\r\nDTITLE=Nina Holt / Salt \r\nDTITLE=Roads\r\n"
                              "TTITLE0=Harbour\r\nTTITLE1=\r\nTTITLE2=Guest \\\\ Band / Tide\r\n"
                              "TTITLE2=s\\nof May\r\nEXTD=x\r\n.\r\n",
                              kWanted, &disc),
              Status::Ok);
    EXPECT_EQ(disc.artist, "Nina Holt");
    EXPECT_EQ(disc.title, "Salt Roads");
    ASSERT_EQ(disc.tracks.size(), 3u);
    EXPECT_EQ(disc.tracks[0].title, "Harbour");
    EXPECT_EQ(disc.tracks[0].artist, "");
    EXPECT_EQ(disc.tracks[1].title, "");
    EXPECT_EQ(disc.tracks[2].artist, "Guest \\ Band");
    EXPECT_EQ(disc.tracks[2].title, "Tides of May");

    // The cached form reads back as the same disc.
    Disc again;
    // The cached text needs its own status line and final dot, since it goes through the same
    // parser as a server answer. The backslash in track 2 must be escaped again on writing.
    ASSERT_EQ(ParseReadAnswer(DiscEntryText(disc), kWanted, &again), Status::Ok);
    EXPECT_EQ(again.artist, disc.artist);
    EXPECT_EQ(again.tracks[2].artist, "Guest \\ Band");
    EXPECT_EQ(again.tracks[2].title, "Tides of May");
}

TEST(CddbAnswers, DamagedOrHostileReadAnswersAreRefused) {
    // A valid start shared by the track cases, so that each fails for its own last lines.
    // TTITLE4294967297 is 2^32 + 1 and would pass as track 1 if the number were narrowed to 32
    // bits.
    const std::string head = "210 rock 10000803 entry\r\nDTITLE=A / B\r\n";
    struct Case {
        std::string body;
        Status status;
    } cases[] = {
        {head + "TTITLE0=x\r\n", Status::BadAnswer},       // cut short
        {head + "TTITLE99=x\r\n.\r\n", Status::BadAnswer}, // beyond any CD
        {head + "TTITLE-1=x\r\n.\r\n", Status::BadAnswer},
        {head + "TTITLE4294967297=x\r\n.\r\n", Status::BadAnswer},
        {head + "TTITLE=x\r\n.\r\n", Status::BadAnswer},
        {"210 jazz 10000803 entry\r\nDTITLE=A / B\r\n.\r\n", Status::BadAnswer}, // other disc
        {"210 rock 10000803 entry\r\nTTITLE0=x\r\n.\r\n", Status::BadAnswer},    // no title
        {"401 rock 10000803 No such CD entry in database.\r\n", Status::NotFound},
        {"402 Server error.\r\n", Status::ServerError},
        {"garbage", Status::BadAnswer},
    };
    for (const Case& c : cases) {
        Disc disc;
        // A marker for the rule that a failed parse leaves the caller's disc untouched.
        disc.title = "kept";
        EXPECT_EQ(ParseReadAnswer(c.body, kWanted, &disc), c.status) << c.body;
        EXPECT_EQ(disc.title, "kept") << c.body;
    }

    // Overlong fields and control characters are cut and blanked.
    Disc disc;
    // The two long lines belong to one track, so the limit has to hold for the joined value, not
    // just for each line. Each control character becomes one blank, hence two blanks before
    // "[2Jb".
    ASSERT_EQ(ParseReadAnswer(head + "TTITLE0=" + std::string(100000, 'x') + "\r\nTTITLE0=" +
                                  std::string(100000, 'y') + "\r\nTTITLE1=a\x01\x1b[2Jb\r\n.\r\n",
                              kWanted, &disc),
              Status::Ok);
    EXPECT_LE(disc.tracks[0].title.size(), 256u);
    EXPECT_EQ(disc.tracks[1].title, "a  [2Jb");
}

class CddbServerTest : public ::testing::Test {
protected:
    // The server has to start first, because its address and folder are set there. Start also
    // empties the folder, so each test begins without cached discs.
    void SetUp() override {
        if (!CddbTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3";
        ASSERT_TRUE(server_.Start(platform::testing::TestFileName()));
        settings_.server = server_.url();
        settings_.timeoutMs = 2000;
        settings_.cacheFolder = (server_.dir() / "cache").string();
    }
    CddbTestServer server_;
    Settings settings_;
    const Toc toc_ = *ParseTocText("150 450 650 750");
};

TEST_F(CddbServerTest, LooksUpReadsAndCachesADisc) {
    server_.Answer("query_10000803", "200 rock 10000803 Nina Holt / Salt Roads\r\n");
    server_.Answer("read_rock_10000803", "210 rock 10000803\r\nDTITLE=Nina Holt / Salt Roads\r\n"
                                         "TTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\n.\r\n");
    Client client(settings_);
    QueryAnswer answer = client.Query(toc_);
    ASSERT_EQ(answer.status, Status::Ok);
    ASSERT_TRUE(answer.exact);
    Disc disc;
    ASSERT_EQ(client.Read(answer.matches[0], &disc), Status::Ok);
    EXPECT_EQ(disc.tracks[2].title, "Three");
    // One query and one read; neither call was answered from the cache.
    EXPECT_EQ(server_.Requests(), 2);

    // From now on the disc comes from the cache, also with the server gone.
    server_.Stop();
    // A second client shares nothing with the first but the cache folder, so a hit here proves
    // that the disc was stored on disk.
    Client offline(settings_);
    answer = offline.Query(toc_);
    ASSERT_EQ(answer.status, Status::Ok);
    ASSERT_TRUE(answer.exact);
    ASSERT_EQ(offline.Read(answer.matches[0], &disc), Status::Ok);
    EXPECT_EQ(disc.title, "Salt Roads");

    ASSERT_TRUE(offline.ClearCache());
    // With the cache empty the query must go to the stopped server, which confirms that the
    // earlier answer came from the cache.
    EXPECT_EQ(offline.Query(toc_).status, Status::ConnectFailed);
}

TEST_F(CddbServerTest, CandidatesNotFoundAndFailures) {
    server_.Answer("query_10000803", "211 inexact\r\nrock 10000803 A / B\r\nfolk 10000803 A / "
                                     "C\r\n.\r\n");
    Client client(settings_);
    QueryAnswer answer = client.Query(toc_);
    ASSERT_EQ(answer.status, Status::Ok);
    EXPECT_FALSE(answer.exact);
    ASSERT_EQ(answer.matches.size(), 2u);
    Disc disc;
    // There is no read file for the folk candidate, so the server replies with code 401.
    EXPECT_EQ(client.Read(answer.matches[1], &disc), Status::NotFound);

    server_.Answer("query_10000803", "202 No match\r\n");
    EXPECT_EQ(client.Query(toc_).status, Status::NotFound);

    // A damaged read stores nothing in the cache.
    server_.Answer("read_rock_10000803", "210 rock 10000803\r\nDTITLE=A / B\r\nTTITLE0=x\r\n");
    // The candidates still come from the first query, as the later "not found" result was not
    // assigned to answer.
    EXPECT_EQ(client.Read(answer.matches[0], &disc), Status::BadAnswer);
    EXPECT_FALSE(std::filesystem::exists(settings_.cacheFolder + "/10000803"));

    // An answer beyond any disc's size is cut off, not collected.
    server_.Answer("read_rock_10000803", "210 rock 10000803\r\nDTITLE=A / B\r\n" +
                                             std::string(400 * 1024, 'x') + "\r\n.\r\n");
    EXPECT_EQ(client.Read(answer.matches[0], &disc), Status::BadAnswer);

    // A hostile name never reaches the server as a path.
    EXPECT_EQ(client.Read({"../root", "10000803", {}, {}}, &disc), Status::BadAnswer);
}

TEST_F(CddbServerTest, EveryRequestHasATimeLimit) {
    server_.Answer("query_10000803", "SLEEP\n200 rock 10000803 A / B\r\n");
    // Far below the 30 seconds the server sleeps, so the client's own limit has to end the
    // request.
    settings_.timeoutMs = 300;
    Client client(settings_);
    EXPECT_EQ(client.Query(toc_).status, Status::TimedOut);
}

TEST_F(CddbServerTest, CancelFromAnotherThreadEndsARequestAtOnce) {
    server_.Answer("query_10000803", "SLEEP\n200 rock 10000803 A / B\r\n");
    // Longer than the 5 seconds allowed below, so a passing time check cannot be due to the time
    // limit.
    settings_.timeoutMs = 20000;
    Client client(settings_);
    std::thread canceller([&] {
        // Gives the request time to get under way. Were Cancel to come first, the flag would stay
        // set and the query would still end as Cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Query(toc_).status, Status::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The checks above are EXPECT, not ASSERT, so this join is reached even when they fail;
    // destroying a joinable thread would end the program.
    canceller.join();
}

TEST_F(CddbServerTest, SubmitsADiscOfThisTableOfContents) {
    Disc disc{
        "rock", "10000803", "Nina Holt", "Salt Roads", {{"", "One"}, {"Guest", "Two"}, {"", ""}}};
    const std::string url = server_.url().substr(0, server_.url().rfind('/')) + "/submit.cgi";
    Client client(settings_);
    ASSERT_EQ(client.Submit(disc, toc_, url, "maria@studio"), Status::Ok);
    const std::string sent = testing::ReadFile(server_.dir() / "root" / "submitted");
    // The length line gives the lead-out in whole seconds, 750 / 75 = 10, not the playing time of
    // 8 used in the disc id.
    EXPECT_NE(sent.find("#\t150\n#\t450\n#\t650\n#\n# Disc length: 10 seconds"), std::string::npos)
        << sent;
    // A track's own artist is written before its title, and an untitled track keeps its line so
    // that the numbering matches the disc.
    EXPECT_NE(
        sent.find("DTITLE=Nina Holt / Salt Roads\nTTITLE0=One\nTTITLE1=Guest / Two\nTTITLE2=\n"),
        std::string::npos)
        << sent;
    EXPECT_NE(testing::ReadFile(server_.dir() / "log").find("submit rock 10000803 maria@studio"),
              std::string::npos);

    server_.Answer("submit_answer", "501 Entry rejected: bad title.\r\n");
    // The test server sends HTTP status 200 here too, so the refusal has to be read from the code
    // in the body.
    EXPECT_EQ(client.Submit(disc, toc_, url, "maria@studio"), Status::ServerError);
    EXPECT_EQ(client.lastDetail(), "501 Entry rejected: bad title.");

    // A disc of another table of contents, or no address, sends nothing.
    const int sentSoFar = server_.Requests();
    disc.discId = "10000804";
    EXPECT_EQ(client.Submit(disc, toc_, url, "maria@studio"), Status::BadToc);
    disc.discId = "10000803";
    // The id is right again, so the refusal now rests on two tracks against three offsets.
    disc.tracks.pop_back();
    EXPECT_EQ(client.Submit(disc, toc_, url, "maria@studio"), Status::BadToc);
    // The disc is still a track short, so NoServer here shows that the address is checked before
    // the disc.
    EXPECT_EQ(client.Submit(disc, toc_, "", "maria@studio"), Status::NoServer);
    EXPECT_EQ(server_.Requests(), sentSoFar);
}

TEST(CddbClient, NoServerSetAsksNobody) {
    Client client(Settings{});
    // The table of contents is valid, which leaves the missing server as the reason for the
    // status.
    const QueryAnswer answer = client.Query(*ParseTocText("150 450 650 750"));
    EXPECT_EQ(answer.status, Status::NoServer);
    EXPECT_NE(StatusText(Status::NoServer).find("[CDDB] Server"), std::string::npos);
}

} // namespace
} // namespace platform::cddb
