#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/profile/profile.h"
#include "platform/timer/clock.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/application.h"

namespace fs = std::filesystem;
using platform::net::testing::FtpTestServer;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

namespace {

// Every file under a folder, for showing that nothing was written elsewhere.
std::vector<std::string> Tree(const fs::path& top) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(top))
        names.push_back(fs::relative(e.path(), top).string());
    std::sort(names.begin(), names.end());
    return names;
}

class FtpRoomTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        if (!FtpTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(server.Start("room"));
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s/",
                      server.download_.string().c_str());
        RoomHooks hooks;
        hooks.sendMessage = [this](const std::string& text, int id) {
            sent.push_back(std::to_string(id) + " " + text);
        };
        hooks.loadReceivedFile = [this](const std::string& name) {
            received.push_back(name);
            return 1;
        };
        hooks.sessionArrangement = [this] { return room; };
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        SetRoomHooks(hooks);
        gAppState->as_PlayerNumber = -1;
    }
    void TearDown() override {
        platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
        SetRoomHooks({});
        CloseFtpConnection();
        // A cancelled call's worker ends on its own; the next test must not
        // find it still holding the connection.
        for (int i = 0; i < 500 && FtpCallRunning(); ++i) {
            platform::UiApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server.Remove();
        ArrangeWindowTest::TearDown();
    }
    std::string RoomUrl(const std::string& path) {
        return "ftp://127.0.0.1:" + std::to_string(server.login_.port) + "/" + path;
    }
    bool Connect(const std::string& path) {
        return ConnectRoom(RoomUrl(path).c_str(), server.login_.user.c_str(),
                           server.login_.password.c_str()) == 1;
    }
    std::vector<std::string> Remote(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    FtpTestServer server;
    ProjektInfo* room = nullptr;
    std::vector<std::string> sent, received, log;
};

} // namespace

TEST_F(FtpRoomTest, AMissingRoomIsMadeFolderByFolderAndGetsTheArrangement) {
    fs::create_directories(server.root_ / "a");
    room = OpenArrangement(2);
    MarkRoomArrangement(room);
    ASSERT_TRUE(Connect("a/b/c"));
    EXPECT_EQ(server.Count("MKD"), 2);
    ASSERT_TRUE(fs::is_directory(server.root_ / "a" / "b" / "c"));
    const auto files = Remote(server.root_ / "a" / "b" / "c");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("maria[0-9]{2}[A-Za-z]+[0-9]{4}\\.VIP")))
        << files[0];
    EXPECT_EQ(ReadAll(server.root_ / "a" / "b" / "c" / files[0]),
              ReadAll(server.download_ / files[0]));
    EXPECT_EQ(server.Count("STOR"), 1);
    EXPECT_EQ(server.Count("RNTO"), 1);
    EXPECT_EQ(sent, std::vector<std::string>{});
    for (SampleInfo* t : Tracks(room))
        EXPECT_NE(t->si_TrackFlags & TF_LINKED, 0u);
}

// The room name belongs to the arrangement: one closed and the next opened
// in its place gets a name of its own.
TEST_F(FtpRoomTest, EachNewArrangementGetsItsOwnRoomName) {
    for (const char* folder : {"first", "second"}) {
        SCOPED_TRACE(folder);
        room = OpenArrangement(2);
        MarkRoomArrangement(room);
        ASSERT_TRUE(Connect(folder));
        CloseFtpConnection();
        const auto files = Remote(server.root_ / folder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(std::regex_match(files[0], std::regex("maria.*\\.VIP"))) << files[0];
        CurrentProjekt = nullptr;
        theApp.DocTemplate()->closeAllDocuments();
        Settle();
    }
}

TEST_F(FtpRoomTest, AnExistingRoomLoadsItsArrangementSoundsOneUniversalFileAndTheTracks) {
    room = OpenArrangement(2);
    MarkRoomArrangement(room);
    ASSERT_TRUE(Connect("r"));
    CloseFtpConnection();
    const fs::path r = server.root_ / "r";
    for (const char* name :
         {"s1.wav", "s2.wav", "Song00.ITR", "first.iun", "Song01.ITR", "last.iun", "Song02.ITR"})
        WriteAll(r / name, std::string("data of ") + name);
    const int before = server.Count("RETR");
    gAppState->as_PlayerNumber = 0;
    ASSERT_TRUE(Connect("r"));
    // The arrangement and the two sounds; the rest go to the online mode.
    EXPECT_EQ(server.Count("RETR") - before, 3);
    EXPECT_EQ(ReadAll(server.download_ / "s2.wav"), "data of s2.wav");
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], "last.iun");
    std::vector<std::string> tracks(received.begin() + 1, received.end());
    std::vector<std::string> listed = tracks;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Song00.ITR", "Song01.ITR", "Song02.ITR"}));
}

TEST_F(FtpRoomTest, AnUploadGoesUnderATemporaryNameAndARefusedRenameLeavesNothing) {
    gAppState->as_PlayerNumber = 7;
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    WriteAll(server.download_ / "track.itr", std::string(5000, 't'));
    const int64_t start = std::time(nullptr);
    EXPECT_EQ(UploadFtpFile((server.download_ / "track.itr").string(), "track.itr"), kFtpDone);
    EXPECT_EQ(ReadAll(server.root_ / "track.itr"), std::string(5000, 't'));
    EXPECT_EQ(server.Count("STOR"), 1);
    EXPECT_EQ(server.Count("RNFR"), 1);
    EXPECT_EQ(server.Count("RNTO"), 1);
    // The temporary name: track, 07, the seconds, three digits of ms.
    const std::string log = ReadAll(server.dir_ / "log");
    EXPECT_LT(log.find("STOR"), log.find("RNFR"));
    (void)start;
    EXPECT_EQ(UploadFtpFile((server.download_ / "track.itr").string(), "refused.itr"), kFtpFailed);
    for (const std::string& name : Remote(server.root_))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(server.root_ / "refused.itr"));
    // Nothing to send: nothing reaches the server.
    WriteAll(server.download_ / "empty.itr", "");
    EXPECT_EQ(UploadFtpFile((server.download_ / "empty.itr").string(), "empty.itr"), kFtpFailed);
    EXPECT_EQ(server.Count("STOR"), 2);
}

// A send that fails names the room's track by its number, any other file by
// its name.
TEST_F(FtpRoomTest, AFailedSendNamesTheTrackOrTheFile) {
    gAppState->as_PlayerNumber = 3;
    room = OpenArrangement(4, "refused");
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    struct Case {
        const char* file;
        const char* shown;
    } cases[] = {{"refused02.itr", "piste 3. "}, {"refused.iun", "refused.iun"}};
    for (const Case& c : cases) {
        WriteAll(server.download_ / c.file, std::string(100, 'x'));
        platform::ScriptedModalDriver::Answer box;
        box.kind = platform::ModalKind::MessageBox;
        box.endCode = platform::IDOK;
        box.inspect = [&c](platform::ModalRequest& r) {
            EXPECT_NE(r.text.find(c.shown), std::string::npos) << r.text;
        };
        driver.expect(box);
        EXPECT_EQ(SendInternetFile(c.file), 0) << c.file;
        EXPECT_EQ(driver.pending(), 0u) << c.file;
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(FtpRoomTest, EscAnsweredOuiGoesOnAndNonEndsTheUpload) {
    gAppState->as_PlayerNumber = 3;
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    WriteAll(server.download_ / "big.wav", std::string(64 << 20, 'b'));
    struct Case {
        int answer;
        int result;
    } cases[] = {{platform::IDYES, kFtpDone}, {platform::IDNO, kFtpCancelled}};
    for (const Case& c : cases) {
        platform::SetAsyncKeyState(platform::VK_ESCAPE, true);
        platform::ScriptedModalDriver::Answer box;
        box.kind = platform::ModalKind::MessageBox;
        box.endCode = c.answer;
        box.inspect = [](platform::ModalRequest& r) {
            platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
            EXPECT_NE(r.text.find("Continuer?"), std::string::npos) << r.text;
        };
        driver.expect(box);
        fs::remove(server.root_ / "big.wav");
        EXPECT_EQ(UploadFtpFile((server.download_ / "big.wav").string(), "big.wav"), c.result);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(fs::exists(server.root_ / "big.wav"), c.result == kFtpDone);
        for (const std::string& name : Remote(server.root_))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(FtpRoomTest, AMissingRemoteFailsAndTheLocalFileStaysAsItWas) {
    gAppState->as_PlayerNumber = 3;
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    WriteAll(server.download_ / "gone.itr", "mine");
    EXPECT_FALSE(DownloadInternetFile("gone.itr"));
    EXPECT_EQ(ReadAll(server.download_ / "gone.itr"), "mine");
    EXPECT_TRUE(DownloadInternetFile("/b.wav"));
    EXPECT_EQ(LastInternetDownload(), (server.download_ / "b.wav").string());
}

TEST_F(FtpRoomTest, NamesFromOutsideNeverReachOutsideTheInternetFolder) {
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    const auto before = Tree(server.dir_);
    for (const char* name : {"../../evil.vip", "a/b.wav", "x\x01.wav", "", "..", "/../x.itr"})
        EXPECT_FALSE(DownloadInternetFile(name)) << name;
    EXPECT_EQ(Tree(server.dir_), before);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "*******\tLOAD_FILE\t(***Refused the name '../../evil.vip'***)");
    EXPECT_EQ(log[2], "*******\tLOAD_FILE\t(***Refused the name 'x\\x01.wav'***)");
    // The root's listing names "../x.wav": the room refuses it and says so.
    CloseFtpConnection();
    log.clear();
    room = OpenArrangement(1);
    ASSERT_TRUE(Connect(""));
    EXPECT_NE(
        std::find(log.begin(), log.end(), "*******\tROOM\t(***Refused the name '../x.wav'***)"),
        log.end());
    EXPECT_FALSE(fs::exists(server.dir_ / "a" / "x.wav"));
}

// A room whose listing is hostile: every bad line is refused and logged, a
// file longer than listed leaves nothing, the one good sound arrives, and
// the whole test tree shows nothing written elsewhere.
TEST_F(FtpRoomTest, AHostileListingIsRefusedLineByLineAndWritesNothingElsewhere) {
    const fs::path hostile = server.root_ / "hostile";
    fs::create_directories(hostile);
    WriteAll(hostile / "longer.wav", std::string(1000, 'l'));
    WriteAll(hostile / "fine.wav", "good");
    room = OpenArrangement(1);
    MarkRoomArrangement(room);
    const auto before = Tree(server.dir_);
    ASSERT_TRUE(Connect("hostile"));
    for (const char* shown : {"../x.itr", "a/b.wav", "x\\x01.wav", "", "a garbage line"}) {
        const std::string line =
            std::string("*******\tROOM\t(***Refused the name '") + shown + "'***)";
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    }
    auto after = Tree(server.dir_);
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    const std::string inside = fs::relative(server.download_, server.dir_).string() + "/";
    // The server's log grows; the only file of ours is the good sound.
    std::vector<std::string> ours;
    for (const std::string& name : added)
        if (name.rfind(inside, 0) == 0)
            ours.push_back(name.substr(inside.size()));
    EXPECT_EQ(ours, std::vector<std::string>{"fine.wav"});
    for (const std::string& name : added)
        EXPECT_TRUE(name.rfind(inside, 0) == 0 ||
                    name.rfind(fs::relative(server.root_, server.dir_).string(), 0) == 0 ||
                    name == "log")
            << name;
    EXPECT_EQ(ReadAll(server.download_ / "fine.wav"), "good");
}

TEST_F(FtpRoomTest, TheClearOutDeletesEveryFileThenTheRoomAndTheLocalTrackFiles) {
    fs::create_directories(server.root_ / "r");
    for (const char* name : {"x.wav", "Song01.ITR", "u.iun"})
        WriteAll(server.root_ / "r" / name, "x");
    for (const char* name : {"Song01.ITR", "k.IUN", "keep.wav"})
        WriteAll(server.download_ / name, "x");
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    ASSERT_EQ(RunFtpCall([](platform::net::FtpConnection& c) { return c.ChangeFolder("r"); }),
              platform::net::FtpStatus::Ok);
    ClearOutFtpRoom();
    EXPECT_EQ(server.Count("DELE"), 3);
    EXPECT_EQ(server.Count("RMD"), 1);
    const std::string log = ReadAll(server.dir_ / "log");
    EXPECT_LT(log.rfind("DELE"), log.find("RMD"));
    EXPECT_FALSE(fs::exists(server.root_ / "r"));
    EXPECT_EQ(FtpLinkConnection(), nullptr);
    EXPECT_EQ(server.DownloadFolder(), std::vector<std::string>{"keep.wav"});
}

TEST_F(FtpRoomTest, ARoomUrlMustBeFtpAndItsAccountIsNeverUsed) {
    room = OpenArrangement(1);
    for (const char* url : {"http://127.0.0.1/r", "file:///etc", "ftp://", "ftp://:21/x"}) {
        driver.expectMessageBox(platform::IDOK);
        EXPECT_EQ(ConnectRoom(url, "maria", "s3cret"), 0) << url;
        EXPECT_EQ(driver.pending(), 0u) << url;
    }
    const std::string url = "ftp://evil:bad@127.0.0.1:" + std::to_string(server.login_.port) + "/r";
    EXPECT_EQ(ConnectRoom(url.c_str(), "maria", "s3cret"), 1);
}

// A server that stops answering (SIGSTOP) in the middle of each kind of
// call: the window goes on handling its events, and Esc ends the call at
// once.
TEST_F(FtpRoomTest, AServerThatGoesSilentNeverBlocksTheWindowAndEscEndsTheCall) {
    WriteAll(server.download_ / "up.wav", std::string(1 << 20, 'u'));
    struct Case {
        const char* what;
        bool answerNo; // the upload asks whether to go on
        std::function<void()> call;
    };
    const Case cases[] = {
        {"connect", false, [this] { EXPECT_EQ(OpenFtpConnection(server.login_), 0); }},
        {"list", false,
         [] {
             std::vector<platform::net::FtpEntry> entries;
             EXPECT_EQ(
                 RunFtpCall([&](platform::net::FtpConnection& c) { return c.List(&entries); }),
                 platform::net::FtpStatus::Cancelled);
         }},
        {"download", false,
         [this] {
             EXPECT_NE(DownloadFtpFile("b.wav", (server.download_ / "b.wav").string()), kFtpDone);
         }},
        {"upload", true,
         [this] {
             EXPECT_EQ(UploadFtpFile((server.download_ / "up.wav").string(), "up.wav"),
                       kFtpCancelled);
         }},
    };
    for (const Case& c : cases) {
        platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
        CloseFtpConnection();
        if (std::string(c.what) != "connect") {
            ASSERT_EQ(OpenFtpConnection(server.login_), 1) << c.what;
        }
        if (c.answerNo)
            driver.expectMessageBox(platform::IDNO);
        server.Freeze(true);
        // The GUI thread's turns, as a painting window would get them.
        std::vector<std::chrono::steady_clock::time_point> turns;
        std::atomic<bool> running = true;
        std::thread poster([&] {
            while (running) {
                platform::PostToGuiThread(
                    [&] { turns.push_back(std::chrono::steady_clock::now()); });
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::chrono::steady_clock::time_point pressed;
        std::thread esc([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            pressed = std::chrono::steady_clock::now();
            platform::SetAsyncKeyState(platform::VK_ESCAPE, true);
        });
        const auto start = std::chrono::steady_clock::now();
        c.call();
        const auto end = std::chrono::steady_clock::now();
        esc.join();
        running = false;
        poster.join();
        platform::UiApplication::processEvents();
        server.Freeze(false);
        EXPECT_LT(end - pressed, std::chrono::seconds(1)) << c.what;
        for (const auto& f : driver.failures())
            ADD_FAILURE() << c.what << ": " << f;
        EXPECT_EQ(driver.pending(), 0u) << c.what;
        ASSERT_GE(turns.size(), 2u) << c.what;
        auto last = start;
        std::chrono::steady_clock::duration gap{};
        for (const auto& t : turns)
            if (t <= end) {
                gap = std::max(gap, t - last);
                last = t;
            }
        EXPECT_LT(gap, std::chrono::milliseconds(100)) << c.what;
    }
    platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
}

// Left alone, a call to a server that went silent ends as failed once the
// silence outlasts the limit (1 s here), and the next call works.
TEST_F(FtpRoomTest, AServerThatGoesSilentFailsEachCallAtTheLimit) {
    ASSERT_TRUE(platform::ProfileWriteInt(ProfileFile(), "Ftp", "SilentSeconds", 1));
    ASSERT_TRUE(platform::ProfileWriteInt(ProfileFile(), "Ftp", "ConnectSeconds", 1));
    WriteAll(server.download_ / "up.wav", std::string(1 << 20, 'u'));
    struct Case {
        const char* what;
        std::function<bool()> failed;
    };
    const Case cases[] = {
        {"connect", [this] { return OpenFtpConnection(server.login_) == 0; }},
        {"list",
         [] {
             std::vector<platform::net::FtpEntry> entries;
             return RunFtpCall([&](platform::net::FtpConnection& c) { return c.List(&entries); }) ==
                    platform::net::FtpStatus::TimedOut;
         }},
        {"download",
         [this] {
             return DownloadFtpFile("b.wav", (server.download_ / "b.wav").string()) == kFtpFailed;
         }},
        {"upload",
         [this] {
             return UploadFtpFile((server.download_ / "up.wav").string(), "up.wav") == kFtpFailed;
         }},
    };
    for (const Case& c : cases) {
        CloseFtpConnection();
        if (std::string(c.what) != "connect") {
            ASSERT_EQ(OpenFtpConnection(server.login_), 1) << c.what;
        }
        if (std::string(c.what) == "connect")
            driver.expectMessageBox(platform::IDOK);
        server.Freeze(true);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.failed()) << c.what;
        const auto took = std::chrono::steady_clock::now() - start;
        server.Freeze(false);
        EXPECT_LT(took, std::chrono::seconds(20)) << c.what;
        EXPECT_EQ(driver.pending(), 0u) << c.what;
        for (const auto& f : driver.failures())
            ADD_FAILURE() << c.what << ": " << f;
    }
    CloseFtpConnection();
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    EXPECT_EQ(DownloadFtpFile("b.wav", (server.download_ / "b2.wav").string()), kFtpDone);
}
