#pragma once

// A room on the test FTP server: the internet folder is the server's
// download folder, the room's messages, loads and log lines are kept.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "arrange_fixture.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/files/import_folders.h"
#include "arranger/model/project/header_buttons.h"
#include "arranger/model/project/records.h"
#include "arranger/shell/frame/ftp_link.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/profile/profile.h"
#include "platform/timer/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/core/key_state.h"

namespace fs = std::filesystem;
using platform::net::testing::FtpTestServer;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

// Every file under a folder, for showing that nothing was written elsewhere.
inline std::vector<std::string> Tree(const fs::path& top) {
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
