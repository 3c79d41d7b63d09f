/*
 * Checks the link to other programs: the table of linked programs, the sync codes in both
 * directions, and the online messages with their log lines. What the link does inside the program
 * is seen through a fake host, whose lists of calls and log lines are compared with expected ones.
 * What it sends is seen from the other end, by a Python peer process that meets it in a scratch
 * folder and prints what it got to a file. The link's state is global, so the fixture resets it
 * before each test and detaches host, token and transport afterwards.
 */
#include "arranger/tools/cm_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "platform/core/testing/test_name.h"

namespace fs = std::filesystem;

namespace {

// The peer prints texts in this form and takes them so in its open command, which keeps the 0x01
// separators readable: "Bob" and 0x01 give "426f6201". Going through unsigned char keeps bytes
// from 0x80 up from becoming negative indexes.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Queries are answered from the public fields, which a test sets beforehand; commands are recorded
// as text in the order they come. Log lines go to a list of their own, so the order between a call
// and a log line is not recorded.
class FakeHost : public CmHost {
public:
    ProjektInfo* CurrentProject() override { return project; }
    bool IsPlaying() override { return playing; }
    bool RecordDialogOpen() override { return recording; }
    void StopPlayback() override { calls.push_back("stop"); }
    void PreparePlay(ProjektInfo*) override { calls.push_back("prepare"); }
    void StartPrepared(ProjektInfo*) override { calls.push_back("start"); }
    void MoveCursor(ProjektInfo*, int32_t position) override {
        calls.push_back("cursor " + std::to_string(position));
    }
    void ShowRange(ProjektInfo*, int32_t a, int32_t b) override {
        calls.push_back("range " + std::to_string(a) + " " + std::to_string(b));
    }
    void CenterOnNextObjectBorder(ProjektInfo*) override { calls.push_back("center"); }
    // The expected window places follow from these numbers: the lower edge is 980 + 20 = 1000, and
    // the upper half ends at 1000 / 2 = 500.
    void ScreenMetrics(int32_t* w, int32_t* h, int32_t* c) override {
        *w = 1600;
        *h = 980;
        *c = 20;
    }
    // The word "active" is added only for true, so an expected text without it also checks that
    // the frame was not activated.
    void PlaceFrame(int32_t l, int32_t t, int32_t r, int32_t b, bool activate) override {
        calls.push_back("place " + std::to_string(l) + " " + std::to_string(t) + " " +
                        std::to_string(r) + " " + std::to_string(b) + (activate ? " active" : ""));
    }
    void AppendLog(const std::string& line) override { log.push_back(line); }
    int32_t PlayerNumber() override { return player; }
    bool FtpOpen() override { return ftp; }
    const std::string& UserName() override { return user; }
    void LoadFile(const std::string& name) override { calls.push_back("load " + name); }
    void GoUrl(const std::string& url, const std::string& u, const std::string& password) override {
        calls.push_back("gourl " + url + " " + u + " " + password);
    }
    void GimmeTrack(const std::string& text) override { calls.push_back("gimme " + text); }
    void TakeTrack(int32_t index) override { calls.push_back("take " + std::to_string(index)); }
    void UserLeaves(const std::string& name) override { calls.push_back("leaves " + name); }
    void MyUserName(const std::string& name) override { calls.push_back("name " + name); }
    void ClearOutRoom() override { calls.push_back("clearout"); }

    ProjektInfo* project = nullptr;
    bool playing = false, recording = false, ftp = true;
    int32_t player = -1;
    // A YOUR_TRACK message must carry this name for its track to be taken; the same message for
    // Bob is only logged.
    std::string user = "Ann";
    std::vector<std::string> calls, log;
};

// Gives each test a folder for the link, a host and two projects, and keeps the peers it starts so
// that none outlives the test. The link is registered under the name "arr".
class CmLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("cmlink_" + std::to_string(getpid()) + "_" + platform::testing::TestFileName());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        chmod(dir_.c_str(), 0700);
        ResetCmLink();
        SetCmHost(&host);
        ASSERT_TRUE(RegisterCmMessages(dir_.string(), "arr"));
        // A physical project of a single sample, so nearly every position lies past its end. The
        // arrangement below is 441000 samples long, which is 10 seconds at 44100.
        sample->pi_Kind = KIND_PHYSICAL;
        sample->pi_Rate = 44100;
        sample->pi_Size = 1;
        song->pi_Kind = KIND_ARRANGEMENT;
        song->pi_Rate = 44100;
        song->pi_Size = 441000;
        host.project = song.get();
    }
    // The host pointer must be taken back here, because the fake host is a member and goes away
    // with the fixture. The folder is removed last, after the peers and the transport that use it
    // have ended.
    void TearDown() override {
        for (auto& [name, pid] : peers_)
            Stop(pid);
        CmTransport().Close();
        SetCmHost(nullptr);
        SetCmToken("");
        fs::remove_all(dir_);
    }
    // Only ever a child of this test, never a process group or all.
    static void Stop(pid_t& pid) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            // Waiting collects the killed child, so it does not stay behind as a zombie.
            waitpid(pid, nullptr, 0);
        }
        // The pid is a reference into peers_, so a peer that Got has already stopped is passed
        // over in TearDown.
        pid = 0;
    }
    // A program that serves the link for a while and prints what it got.
    void StartPeer(const std::string& name, std::vector<std::string> commands = {"serve:4000"}) {
        const std::string out = (dir_ / (name + ".out")).string();
        // What an earlier peer of the same name left must go first: its entry in the folder would
        // end the wait below at once, and its output would be read as the new peer's.
        fs::remove(dir_ / name);
        fs::remove(out);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Descriptor 1 is standard output, so all the peer prints lands in its .out file.
            dup2(fd, 1);
            std::vector<std::string> args = {
                "python3", std::string(BRIVIO_SOURCE_DIR) + "/platform/link/tests/link_peer.py",
                dir_.string(), name, "arr"};
            args.insert(args.end(), commands.begin(), commands.end());
            // The pointers refer to the strings in args, so args must be complete before this loop
            // and stay unchanged until execv.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            // Reached only when execv fails. _exit ends the child without running the exit
            // handlers it inherited from the test program.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        peers_.emplace_back(name, pid);
        // The peer is ready when its entry shows up in the folder. Polling instead of plain
        // sleeping keeps this side's transport served meanwhile. After 400 rounds the wait ends
        // without an error of its own.
        for (int i = 0; i < 400 && !fs::exists(dir_ / name); ++i)
            CmTransport().Poll(10);
    }
    // The open message is handed in directly, as if the peer had sent it; the link answers by
    // sending its own open to the peer.
    void Link(const std::string& name) {
        StartPeer(name);
        ASSERT_EQ(OnCmOpenMessage(name), 1);
    }
    // What a peer got, once it has ended.
    std::vector<std::string> Got(const std::string& name) {
        // A loaded machine may not have run the peer yet: let it print what
        // was sent until its output rests, within a generous bound.
        const fs::path out = dir_ / (name + ".out");
        std::error_code ec;
        uintmax_t last = 0;
        // Rest means five checks in a row, 10 ms apart, with the same size. An empty or absent
        // file sets the count back to 0, so a peer that has not printed yet is not taken for one
        // that has finished. The bound is 500 checks, about 5 seconds.
        for (int i = 0, still = 0; i < 500 && still < 5; ++i) {
            usleep(10000);
            const uintmax_t size = fs::file_size(out, ec);
            still = !ec && size > 0 && size == last ? still + 1 : 0;
            last = ec ? 0 : size;
        }
        for (auto& [n, pid] : peers_)
            if (n == name)
                Stop(pid);
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The line a peer prints for a sync code: SyncLine(101, 500) is "got 3 101 500 " with a blank
    // at the end, since the text is empty. The line for an open begins with "got 1" instead.
    static std::string SyncLine(int w, int l, const std::string& text = {}) {
        return "got 3 " + std::to_string(w) + " " + std::to_string(l) + " " + Hex(text);
    }

    // Each case on a fresh state with one linked program: the codes it sends
    // after the open, and the host calls it makes.
    struct SyncCase {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and get the test as an
        // argument.
        void (*run)(CmLinkTest&);
        std::vector<std::string> sent;
        std::vector<std::string> calls;
    };
    // Runs each case with a new peer: reset, link, run, then compare what the peer printed and
    // what the host was told. A failed ASSERT leaves this function, so the cases after it do not
    // run.
    void ExpectSync(std::initializer_list<SyncCase> cases) {
        for (const SyncCase& c : cases) {
            // Undoes the time factor, muting and pending marks of the case before; the position
            // cases rely on a factor that is no longer 2.
            ResetCmLink();
            host.calls.clear();
            // A case may have switched the project or turned recording on, so both are set again.
            host.project = song.get();
            host.recording = false;
            StartPeer("peer");
            ASSERT_EQ(OnCmOpenMessage("peer"), 1) << c.what;
            c.run(*this);
            std::vector<std::string> got = Got("peer");
            ASSERT_FALSE(got.empty()) << c.what;
            got.erase(got.begin()); // the open back
            EXPECT_EQ(got, c.sent) << c.what;
            EXPECT_EQ(host.calls, c.calls) << c.what;
            // Every case names its peer "peer" and Got looks peers up by name, so the ended one
            // must leave the list.
            peers_.clear();
            // Closing and registering again gives the next case a transport without the old peer's
            // connection.
            CmTransport().Close();
            ASSERT_TRUE(RegisterCmMessages(dir_.string(), "arr"));
        }
    }

public:
    // Public, because the case lambdas reach host and sample through a CmLinkTest reference, which
    // protected access from the derived test class would not allow.
    fs::path dir_;
    FakeHost host;
    std::unique_ptr<ProjektInfo> sample = std::make_unique<ProjektInfo>();
    std::unique_ptr<ProjektInfo> song = std::make_unique<ProjektInfo>();
    std::vector<std::pair<std::string, pid_t>> peers_;
};

TEST_F(CmLinkTest, TheTableKeepsEachProgramOnceAndInOrder) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    Link("a");
    EXPECT_EQ(OnCmOpenMessage("a"), 1); // not added twice, not answered again
    Link("b");
    Link("c");
    // An empty name and the link's own name are answered with 1 as well, but neither enters the
    // table.
    EXPECT_EQ(OnCmOpenMessage(""), 1);
    EXPECT_EQ(OnCmOpenMessage("arr"), 1);
    EXPECT_EQ(CmLinkedPrograms(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(OnCmCloseMessage("b"), 1);
    EXPECT_EQ(OnCmCloseMessage("nobody"), 1);
    EXPECT_EQ(CmLinkedPrograms(), (std::vector<std::string>{"a", "c"}));
    // A single line proves that the second open from "a" was not answered; the text of the answer
    // is the link's own name.
    EXPECT_EQ(Got("a"), std::vector<std::string>{"got 1 0 0 " + Hex("arr")});
}

TEST_F(CmLinkTest, AnEleventhProgramIsRefused) {
    // No peer stands behind these names, so they must not use up any of the ten places.
    for (int i = 0; i < 10; ++i)
        OnCmOpenMessage("gone" + std::to_string(i));
    EXPECT_EQ(CmLinkedPrograms().size(), 0u); // unreachable ones are dropped at once
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    for (int i = 0; i < 10; ++i)
        Link("p" + std::to_string(i));
    ASSERT_EQ(CmLinkedPrograms().size(), 10u);
    // This peer is running and reachable, so only the full table can be the cause of the refusal.
    StartPeer("p10");
    EXPECT_EQ(OnCmOpenMessage("p10"), 0);
    EXPECT_EQ(CmLinkedPrograms().size(), 10u);
    EXPECT_EQ(host.log.back(), "*******\tLINK\t(***Refused p10: ten programs are linked***)");
}

TEST_F(CmLinkTest, OwnSyncCodesAreSentScaledOrHeldBack) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    ExpectSync({
        {"factor 2: preload 1000 sends 500",
         [](CmLinkTest&) {
             // Times going out are divided by the factor, 1000 / 2 = 500; times coming in are
             // multiplied by it.
             SetCmTimeFactor(2.0);
             SendCmPreload(1000);
         },
         {SyncLine(101, 500)},
         {}},
        {"after a received code the next own code is skipped, the one after goes",
         [](CmLinkTest&) {
             // The received position moves the cursor and holds back one own code: 10 is dropped
             // and 20 goes out.
             OnCmSyncMessage(100, 0, {}, false);
             SendCmPosition(10);
             SendCmPosition(20);
         },
         {SyncLine(100, 20)},
         {"cursor 0"}},
        {"a stop with both pending marks sends nothing and clears them",
         [](CmLinkTest&) {
             // The first stop finds the marks, clears them and sends nothing. The second finds
             // none, so the one 103 that the peer gets is its own.
             SetStartedByLink(true);
             SetLinkLoopWrapped(true);
             SendCmStop();
             EXPECT_FALSE(StartedByLink());
             EXPECT_FALSE(LinkLoopWrapped());
             SendCmStop();
         },
         {SyncLine(103, 0)},
         {}},
        {"a muted link sends nothing and refuses codes",
         [](CmLinkTest&) {
             // Muting works both ways: the start is not sent, and the received stop returns 0
             // without reaching the host.
             SetCmLinkMuted(true);
             SendCmStart();
             EXPECT_EQ(OnCmSyncMessage(103, 0, {}, false), 0);
         },
         {},
         {}},
        {"the half screen command takes the upper half and tells the programs",
         [](CmLinkTest&) { ArrangeWindowForCm(); },
         {SyncLine(105, 500)},
         {"place 0 0 1600 500"}},
    });
}

// A received time becomes a sample position as ms * factor * rate / 1000, cut to a whole number: 1
// ms at factor 1 is 44.1, so 44, and 20000 ms is 882000.
TEST_F(CmLinkTest, ReceivedSyncCodesMoveThePlayAndTheWindow) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    ExpectSync({
        {"factor 2: a preload of 500 ms at 44100 is sample 44100",
         [](CmLinkTest& t) {
             // 500 * 2 * 44100 / 1000 = 44100. A preload moves the cursor first and then prepares
             // the play there.
             SetCmTimeFactor(2.0);
             EXPECT_EQ(OnCmSyncMessage(101, 500, {}, false), 1);
             (void)t;
         },
         {},
         {"cursor 44100", "prepare"}},
        {"a position of 1 ms is sample 44",
         [](CmLinkTest&) { EXPECT_EQ(OnCmSyncMessage(100, 1, {}, false), 1); },
         {},
         {"cursor 44"}},
        {"a position past a sample's end is ignored",
         [](CmLinkTest& t) {
             // One second is sample 44100, far past the single sample. The code still returns 1
             // and just makes no host call.
             t.host.project = t.sample.get();
             EXPECT_EQ(OnCmSyncMessage(100, 1000, {}, false), 1);
         },
         {},
         {}},
        {"a position past an arrangement's end is taken",
         [](CmLinkTest&) { EXPECT_EQ(OnCmSyncMessage(100, 20000, {}, false), 1); },
         {},
         {"cursor 882000"}},
        {"a preload while recording is refused",
         [](CmLinkTest& t) {
             // Refusing differs from ignoring: the return value is 0, where the position past the
             // end gave 1.
             t.host.recording = true;
             EXPECT_EQ(OnCmSyncMessage(101, 10, {}, false), 0);
         },
         {},
         {}},
        {"105 with 300 places the frame from 300 to the bottom and a caption",
         [](CmLinkTest&) { EXPECT_EQ(OnCmSyncMessage(105, 300, {}, false), 1); },
         {},
         {"place 0 300 1600 1000 active"}},
        {"a range is shown from 106 to 107",
         [](CmLinkTest&) {
             // An end without a start shows nothing. 106 only stores its 10 ms, and the next 107
             // shows the range from 441 to 882.
             OnCmSyncMessage(107, 10, {}, false); // no start yet
             OnCmSyncMessage(106, 10, {}, false);
             OnCmSyncMessage(107, 20, {}, false);
         },
         {},
         {"range 441 882"}},
        {"a start begins the prepared play and marks it the link's",
         [](CmLinkTest&) {
             // The mark set here is one of the two that a later SendCmStop looks at and clears.
             OnCmSyncMessage(102, 0, {}, false);
             EXPECT_TRUE(StartedByLink());
         },
         {},
         {"start"}},
    });
}

// Fields of a text are separated by 0x01. A track is taken only when the message names this user,
// holds a number and ends in 1. For 402 the log shows the address without the login, while the
// host gets all of it.
TEST_F(CmLinkTest, OnlineMessagesAreLoggedByteForByte) {
    host.player = 0;
    struct Case {
        int32_t id;
        std::string text;
        std::vector<std::string> log;
        std::vector<std::string> calls;
    };
    // Literals are split after \x01 where a hex digit follows, since the escape would otherwise
    // swallow it: "\x0112" is read as one character.
    const Case cases[] = {
        {401, "Song03.ITR", {"<<<<<<<\tLOAD_FILE\t(Song03.ITR)"}, {"load Song03.ITR"}},
        {402,
         "ftp://x:y@h/r\x01maria\x01Zq7-Pw9",
         {"<<<<<<<\tGOURL\t\t(URL: ftp://h/r)"},
         {"gourl ftp://x:y@h/r maria Zq7-Pw9"}},
        {403,
         "Bob\x01"
         "2",
         {"<<<<<<<\tGIMME_TRACK\t(Bob\x01"
          "2)"},
         {"gimme Bob\x01"
          "2"}},
        {404,
         "Ann\x01"
         "12\x01"
         "1",
         {"<<<<<<<\tYOUR_TRACK\t(Ann\x01"
          "12\x01"
          "1)"},
         {"take 12"}},
        {404,
         "Ann\x01"
         "12\x01"
         "0",
         {"<<<<<<<\tYOUR_TRACK\t(Ann\x01"
          "12\x01"
          "0)"},
         {}},
        {404,
         "Bob\x01"
         "12\x01"
         "1",
         {"<<<<<<<\tYOUR_TRACK\t(Bob\x01"
          "12\x01"
          "1)"},
         {}},
        {404,
         "Ann\x01"
         "x1\x01"
         "1",
         {"<<<<<<<\tYOUR_TRACK\t(Ann\x01"
          "x1\x01"
          "1)",
          "*******\tYOUR_TRACK\t(***No track x1***)"},
         {}},
        {405, "Bob", {"<<<<<<<\tUSER_LEAVES\t(Bob)"}, {"leaves Bob"}},
        {406, "J a!-_9", {"<<<<<<<\tMY_USERNAME\t(J a!-_9)"}, {"name J_a_-_9"}},
        {407, "", {"<<<<<<<\tCM_INTERNET_ERROR\t(5)"}, {}},
        {408, "", {"<<<<<<<\tCLEAROUT_FTP"}, {"clearout"}},
        {104, "", {"<<<<<<<\tUNEXPECTED MESSAGE, ID:104\t(5)"}, {}},
    };
    for (const Case& c : cases) {
        host.log.clear();
        host.calls.clear();
        // The 5 is the number that comes with a code; the lines for 407 and 104 show it. The last
        // argument, true, marks the message as coming from the holder of the token.
        EXPECT_EQ(OnCmSyncMessage(c.id, 5, c.text, true), 1) << c.id;
        EXPECT_EQ(host.log, c.log) << c.id << " " << c.text;
        EXPECT_EQ(host.calls, c.calls) << c.id << " " << c.text;
    }
}

TEST_F(CmLinkTest, OnlineMessagesWithoutTheTokenAreRefused) {
    host.player = 0;
    // Covers each online code from 401 to 408 with one text. Each must return 0, reach no host
    // call and leave exactly one log line.
    for (int32_t id = 401; id <= 408; ++id) {
        host.calls.clear();
        host.log.clear();
        EXPECT_EQ(OnCmSyncMessage(id, 0, "../../evil.vip\x01u\x01p", false), 0) << id;
        EXPECT_TRUE(host.calls.empty()) << id;
        ASSERT_EQ(host.log.size(), 1u) << id;
        // A search from the back limited to position 0 is a test for the prefix, here the mark of
        // the link's own remarks.
        EXPECT_EQ(host.log[0].rfind("*******\t", 0), 0u) << host.log[0];
    }
    // Sync codes stay open.
    EXPECT_EQ(OnCmSyncMessage(103, 0, {}, false), 1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"stop"});
}

TEST_F(CmLinkTest, ATokenPeerOverTheLinkIsHeardAndAnotherIsNot) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    host.player = 0;
    SetCmToken("tok3n");
    // The open text is the name, 0x01 and the token. The second peer opens with its name alone and
    // then sends the same 408.
    StartPeer("chat", {"open:" + Hex("chat\x01tok3n"), "sync:408:0:", "serve:300"});
    StartPeer("other", {"open:" + Hex("other"), "sync:408:0:", "serve:300"});
    // The two peers may arrive in any order, so this waits for both the call and two log lines,
    // for at most 300 rounds with a pause of 10 ms.
    for (int i = 0; i < 300 && (host.calls.empty() || host.log.size() < 2); ++i)
        PollCmLink(), usleep(10000);
    EXPECT_EQ(host.calls, std::vector<std::string>{"clearout"});
    EXPECT_NE(std::find(host.log.begin(), host.log.end(),
                        "*******\tCLEAROUT_FTP\t(***Not from the chat program***)"),
              host.log.end());
}

TEST_F(CmLinkTest, SentMessagesAreLoggedOnlyWhenAProgramGotThem) {
    // With no program linked the return value is 0 and the log stays empty, since its lines stand
    // for messages that were delivered.
    EXPECT_EQ(SendCmMessage("x.ITR", 400), 0);
    EXPECT_TRUE(host.log.empty());
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    Link("chat");
    EXPECT_EQ(SendCmMessage("Song01.ITR", 400), 1);
    EXPECT_EQ(SendCmMessage("Ann\x01"
                            "1",
                            403),
              1);
    // The arguments run the other way round from the peer's line: the number comes first and the
    // code second, so this arrives as 407 0.
    SendCmCode(0, 407);
    EXPECT_EQ(host.log, (std::vector<std::string>{">>>>>>>\tSENT_FILE\t(Song01.ITR)",
                                                  ">>>>>>>\tGIMME_TRACK\t(Ann\x01"
                                                  "1)",
                                                  ">>>>>>>\tCM_INTERNET_ERROR\t(0)"}));
    const auto got = Got("chat");
    // The answer to the open comes first, then the three messages in the order they were sent.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], SyncLine(400, 0, "Song01.ITR"));
    EXPECT_EQ(got[3], SyncLine(407, 0));
}

} // namespace
