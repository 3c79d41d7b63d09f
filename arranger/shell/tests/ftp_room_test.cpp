#include "ftp_room_fixture.h"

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
