#include "ftp_room_fixture.h"

// The calls to a silent server run on the link's worker thread while the
// GUI thread goes on with its events: these also run under ThreadSanitizer.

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
