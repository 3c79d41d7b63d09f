/*
 * Runs one Link in the test process against Python peers in processes of their own, over real
 * sockets in a folder made for each test. The fixture opens the link as "arr" and its handler
 * keeps what arrives, with a copy of the sender; a peer works through the commands on its command
 * line and prints its answers to a file that is read once it has ended. Records are handled inside
 * Poll and Send, so waiting for a peer means polling: a blocking wait would leave the peer without
 * its answers.
 */
#include "platform/link/link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/testing/test_name.h"
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::link::Kind;
using platform::link::Link;
using platform::link::Record;
using platform::link::Sender;

namespace {

// Control bytes such as 0x01 and NULs can then travel in a command-line argument. c is unsigned so
// that a byte from 0x80 up does not index digits below zero.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/python3";
        dir_ = fs::temp_directory_path() /
               ("link_" + std::to_string(getpid()) + "_" + platform::testing::TestFileName());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        chmod(dir_.c_str(), 0700);
        link_.SetLog([this](const std::string& line) { log_.push_back(line); });
        // A sync is answered with its wParam plus one, so a test can match an answer to its
        // record; open and close give 1.
        link_.SetHandler([this](const Record& r, const Sender& s) {
            got_.push_back(r);
            senders_.push_back(s);
            return r.kind == Kind::Sync ? r.wParam + 1 : 1;
        });
        ASSERT_TRUE(link_.Open(dir_.string(), "arr"));
    }
    void TearDown() override {
        // A peer killed by its own test is still listed here unreaped, so its pid cannot have
        // passed to another process and the second kill does nothing. waitpid then takes away the
        // zombie.
        for (pid_t pid : running_)
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        link_.Close();
        fs::remove_all(dir_);
    }
    pid_t Start(const std::string& name, const std::vector<std::string>& commands) {
        const std::string out = (dir_ / (name + ".out")).string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            std::vector<std::string> args = {
                "python3", std::string(BRIVIO_SOURCE_DIR) + "/platform/link/tests/link_peer.py",
                dir_.string(), name, "arr"};
            args.insert(args.end(), commands.begin(), commands.end());
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        if (pid > 0)
            running_.push_back(pid);
        return pid;
    }
    // Serves the link until the peer ends; its printed lines.
    std::vector<std::string> Finish(pid_t pid, const std::string& name) {
        // At most 1500 rounds of 10 ms, about 15 s. A peer still running then stays in running_
        // for TearDown, and the lines it has printed so far are returned.
        for (int i = 0; i < 1500; ++i) {
            link_.Poll(10);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the pid may be given to another process, so TearDown must not
                // signal it.
                std::erase(running_, pid);
                break;
            }
        }
        // Takes what came between the last poll and the peer's exit, such as the end of its
        // connection, which gives the close record.
        link_.Poll(0);
        std::ifstream in(dir_ / (name + ".out"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Run(const std::string& name, const std::vector<std::string>& c) {
        return Finish(Start(name, c), name);
    }
    void WaitForSocket(const std::string& name) {
        for (int i = 0; i < 400 && !fs::exists(dir_ / name); ++i)
            link_.Poll(10);
    }

    fs::path dir_;
    Link link_;
    std::vector<std::string> log_;
    std::vector<Record> got_;
    std::vector<Sender> senders_;
    std::vector<pid_t> running_;
};

TEST_F(LinkTest, RecordsArriveAndTheirAnswersGoBack) {
    link_.SetToken("t0k");
    // The text is split after \x01 because a hex escape takes in every hex digit that follows:
    // "\x012" would be the single byte 0x12.
    const auto lines = Run("chat", {"open:" + Hex("chat\x01t0k"), "sync:105:300:",
                                    "sync:403:0:" + Hex("Ann\x01"
                                                        "2")});
    EXPECT_EQ(lines, (std::vector<std::string>{"answer 1", "answer 106", "answer 404"}));
    ASSERT_EQ(got_.size(), 4u); // the last is the close of its socket
    EXPECT_EQ(got_[0].kind, Kind::Open);
    EXPECT_EQ(got_[0].text, "chat"); // the token is not handed on
    EXPECT_EQ(got_[1].lParam, 300);
    EXPECT_EQ(got_[2].text, std::string("Ann\x01"
                                        "2"));
    EXPECT_EQ(got_[3].kind, Kind::Close);
    EXPECT_EQ(got_[3].text, "chat");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(senders_[i].trusted);
    // A connection that ends between two records ends without a log line, unlike one that ends
    // inside a record.
    EXPECT_TRUE(log_.empty());
}

TEST_F(LinkTest, OnlyTheTokenMakesATrustedSender) {
    link_.SetToken("t0k");
    struct Case {
        std::string open;
        bool trusted;
    };
    const Case cases[] = {
        {"p1", false}, {"p2\x01wrong", false}, {"p3\x01t0k", true}, {"p4\x01", false}};
    for (const Case& c : cases) {
        got_.clear();
        senders_.clear();
        Run("p", {"open:" + Hex(c.open), "sync:403:0:" + Hex("x")});
        ASSERT_GE(senders_.size(), 2u) << c.open;
        EXPECT_EQ(senders_[1].trusted, c.trusted) << c.open;
    }
}

TEST_F(LinkTest, HostilePeersAreDroppedAndLogged) {
    struct Case {
        std::string raw;
        std::string line;
    };
    auto header = [](uint32_t kind, uint16_t length) {
        // wParam and lParam stay zero in bytes 4 to 11. The length goes low byte first: 300 is
        // 0x012C, so byte 12 is 2C and byte 13 is 01.
        std::string h(14, '\0');
        for (int i = 0; i < 4; ++i)
            h[i] = static_cast<char>(kind >> (8 * i));
        h[12] = static_cast<char>(length & 0xFF);
        h[13] = static_cast<char>(length >> 8);
        return h;
    };
    // The first case sends a header and no text, so the length must be refused before the text is
    // awaited. The fourth stops after 10 of the 14 header bytes.
    const Case cases[] = {
        {header(3, 0xFFFF), "*******\tLINK\t(***Dropped a program: text of 65535 bytes***)"},
        {header(3, 300) + std::string(300, 'a'),
         "*******\tLINK\t(***Dropped a program: text of 300 bytes***)"},
        {header(9, 0), "*******\tLINK\t(***Dropped a program: unknown kind 9***)"},
        {header(3, 20).substr(0, 10),
         "*******\tLINK\t(***Dropped a program: closed inside a record***)"},
        {header(4, 0), "*******\tLINK\t(***Dropped a program: an answer nobody asked for***)"},
    };
    for (const Case& c : cases) {
        log_.clear();
        got_.clear();
        Run("bad", {"raw:" + Hex(c.raw), "serve:200"});
        EXPECT_EQ(log_, std::vector<std::string>{c.line}) << Hex(c.raw);
        // No close either: none of these peers gave a name with an open.
        EXPECT_TRUE(got_.empty());
    }
    // The link still serves the next program.
    EXPECT_EQ(Run("good", {"sync:100:1:"}), std::vector<std::string>{"answer 101"});
}

TEST_F(LinkTest, APeerThatNeverAnswersCostsOneWaitAndIsDropped) {
    const pid_t mute = Start("mute", {"silent", "serve:6000"});
    const pid_t good = Start("good", {"serve:6000"});
    // Without its socket a peer cannot be reached, and Send would give 0 without the wait that is
    // measured below.
    WaitForSocket("mute");
    WaitForSocket("good");
    bool reached = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link_.Send("mute", {Kind::Sync, 103, 0, {}}, &reached), 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(reached);
    // The default wait is 2000 ms; the bounds leave 100 ms for timer differences below it and room
    // for a busy machine above.
    EXPECT_GE(spent, std::chrono::milliseconds(1900));
    EXPECT_LT(spent, std::chrono::seconds(5));
    ASSERT_FALSE(got_.empty());
    EXPECT_EQ(got_.back().kind, Kind::Close);
    EXPECT_EQ(got_.back().text, "mute");
    EXPECT_EQ(log_.back(), "*******\tLINK\t(***Dropped mute: no answer within 2000 ms***)");
    EXPECT_EQ(link_.Send("good", {Kind::Sync, 103, 0, {}}, &reached), 1);
    EXPECT_TRUE(reached);
    if (mute > 0)
        kill(mute, SIGKILL);
    if (good > 0)
        kill(good, SIGKILL);
}

TEST_F(LinkTest, ASendHandlesRecordsThatArriveWhileItWaits) {
    // The peer opens, is sent an open back from inside the handler, and
    // answers it while its own open waits for the answer.
    link_.SetHandler([this](const Record& r, const Sender& s) {
        got_.push_back(r);
        if (r.kind == Kind::Open) {
            EXPECT_EQ(link_.Send(r.text, {Kind::Open, 0, 0, "arr"}), 7);
        }
        return 1;
    });
    // answer:7 stands first because the link's open arrives before the peer's own open is
    // answered.
    const auto lines = Run("chat", {"answer:7", "open:" + Hex("chat")});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "got 1 0 0 " + Hex("arr"));
    EXPECT_EQ(lines[1], "answer 1");
}

TEST_F(LinkTest, AnotherUserCannotJoin) {
    if (getuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // Let the other user reach the socket, so that only its uid is refused.
    chmod(dir_.c_str(), 0711);
    chmod((dir_ / "arr").c_str(), 0666);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/arr", dir_.c_str());
        // connect succeeds as soon as the connection is queued, before the link looks at the uid;
        // the refusal shows in the read below.
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            _exit(3);
        const std::string open = platform::link::Encode({Kind::Open, 0, 0, "evil"});
        (void)!send(fd, open.data(), open.size(), MSG_NOSIGNAL);
        char c;
        // Closed, or reset when its record was still unread: refused either way.
        _exit(read(fd, &c, 1) <= 0 ? 0 : 4);
    }
    // While this is still -1, WIFEXITED is false, so a child that has not ended within about 3 s
    // fails the test.
    int status = -1;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        link_.Poll(10);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(got_.empty());
    EXPECT_EQ(log_,
              std::vector<std::string>{"*******\tLINK\t(***Refused a program of uid 65534***)"});
}

TEST(LinkFolder, IsMadePrivateAndRefusedWhenOpen) {
    const fs::path base = fs::temp_directory_path() / ("linkfolder_" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    // Later changes to the environment may invalidate the pointer, so the value is copied; old
    // then tells only whether the variable was set.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = platform::link::LinkFolder(base.string());
    EXPECT_EQ(folder, (base / "brivio-link").string());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same folder is now found through the variable, so "/nowhere" plays no part; its mode
    // 0755 must be refused, not repaired.
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    chmod(folder.c_str(), 0755);
    std::string why;
    EXPECT_EQ(platform::link::LinkFolder("/nowhere", &why), "");
    EXPECT_NE(why.find("mode 0700"), std::string::npos);
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(base);
}

} // namespace
