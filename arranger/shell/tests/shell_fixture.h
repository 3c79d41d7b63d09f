#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/frame_control_host.h"
#include "arranger/shell/host/neighbours.h"
#include "libs/report/report_sink.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/shell_open.h"
#include "platform/ui/windows/window.h"

// Neighbours that record what the shell asked of them.
class RecordingNeighbours : public ShellNeighbours {
public:
    std::vector<std::string> calls;
    bool playing = false;
    int closeAll = 1;
    std::vector<std::vector<std::string>> started;
    bool startResult = true;

    void EnableDirectSoundOutput() override {
        calls.push_back("DirectSound");
        ShellNeighbours::EnableDirectSoundOutput();
    }
    void EnableWaveOutOutput() override {
        calls.push_back("WaveOut");
        ShellNeighbours::EnableWaveOutOutput();
    }
    void ToggleTransportDialog() override { calls.push_back("Transport"); }
    void ToggleMouseModeWindow() override { calls.push_back("MouseModes"); }
    void ToggleMixerWindow() override { calls.push_back("Mixer"); }
    void RunNewProjectDialog() override { calls.push_back("NewProject"); }
    bool OpenDocumentFile(const char* path) override {
        calls.push_back(std::string("Open ") + path);
        return true;
    }
    bool IsPlaying() override { return playing; }
    void StopPlayback() override { calls.push_back("StopPlayback"); }
    void CloseAllPlayUnits() override { calls.push_back("CloseAllPlayUnits"); }
    int CloseAllProjects() override { return closeAll; }
    void TogglePlayback() override { calls.push_back("TogglePlayback"); }
    bool StartProgram(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return startResult;
    }
    // The operations it records count as built.
    bool Offers(Offer) override { return true; }
    PlayClockValues clock;
    PlayClockValues ReadPlayClock() override { return clock; }
    int count(const std::string& what) const {
        int n = 0;
        for (const auto& c : calls)
            n += c == what;
        return n;
    }
};

// The shell's tests: a temporary settings and data folder, the program's
// resources, the shell's services, a scripted modal driver, recording
// neighbours, the frame's host of the controls and a manual clock.
class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder goes with the process.
        struct RemovedAtExit {
            std::string path;
            ~RemovedAtExit() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        };
        static const RemovedAtExit folder{[] {
            std::string r = ::testing::TempDir() + "shell_test_" + std::to_string(getpid());
            // Process ids come round again: never read what an earlier
            // process of the same id left behind.
            std::filesystem::remove_all(r);
            std::filesystem::create_directories(r + "/config");
            std::filesystem::create_directories(r + "/data");
            setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
            // The lock of a running instance lies here, never beside the
            // user's own program.
            std::filesystem::create_directories(r + "/run");
            setenv("XDG_RUNTIME_DIR", (r + "/run").c_str(), 1);
            // The silent sound system, paced by the clock.
            setenv("BRIVIO_AUDIO", "null", 1);
            // The desktop's opener is a recorder: what it is asked to open
            // goes to one line of its log.
            std::FILE* opener = std::fopen((r + "/opener").c_str(), "w");
            if (opener != nullptr) {
                std::fputs("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n", opener);
                std::fclose(opener);
            }
            std::filesystem::permissions(r + "/opener", std::filesystem::perms::owner_all);
            return r;
        }()};
        openerPath = folder.path + "/opener";
        platform::EnsureUiApplication();
        // A first start speaks the built-in texts, whatever the language of
        // the machine that runs the tests (set after the application has
        // taken its locale).
        unsetenv("LC_ALL");
        setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
        ASSERT_TRUE(theApp.LoadOwnResources());
    }
    void SetUp() override {
        previousServices = InstallServices(&services);
        previousSink = InstallReportSink(&ServicesReportSink());
        platform::InstallModalDriver(&driver);
        InstallNeighbours(&neighbours);
        InstallControlHost(&controlHost);
        platform::InstallUiClock(&clock);
        platform::SetShellOpenProgram(openerPath);
        std::filesystem::remove(openerPath + ".log");
    }
    void TearDown() override {
        platform::SetShellOpenProgram({});
        platform::InstallUiClock(nullptr);
        InstallControlHost(nullptr);
        InstallNeighbours(nullptr);
        platform::InstallModalDriver(nullptr);
        InstallReportSink(previousSink);
        InstallServices(previousServices);
        EXPECT_TRUE(driver.failures().empty()) << driver.failures().front();
        // A monitor left open would be saved as open by the next test's exit.
        EXPECT_FALSE(IsVideoPreviewOpen()) << "the video monitor was left open";
        CloseVideoPreview();
        ClearSettingsAndData();
    }
    // The settings and data folders are the process's: what a test wrote
    // there (a start without its exit leaves the crash marker) goes, so the
    // next test starts as a first start.
    static void ClearSettingsAndData() {
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* folder = std::getenv(variable);
            if (folder == nullptr) {
                continue;
            }
            std::error_code ignored;
            for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
                std::filesystem::remove_all(e.path(), ignored);
            }
        }
    }
    static std::string ProfileFile();
    // The targets the recording opener was started with, one a line; the
    // opener runs on its own, so this waits a little for the count wanted.
    static std::vector<std::string> OpenedTargets(size_t wanted) {
        std::vector<std::string> lines;
        for (int tries = 0; tries < 500; ++tries) {
            lines.clear();
            std::FILE* f = std::fopen((openerPath + ".log").c_str(), "r");
            if (f != nullptr) {
                char line[4096];
                while (std::fgets(line, sizeof line, f)) {
                    std::string s = line;
                    if (!s.empty() && s.back() == '\n')
                        s.pop_back();
                    lines.push_back(s);
                }
                std::fclose(f);
            }
            if (lines.size() >= wanted)
                break;
            usleep(10000);
        }
        return lines;
    }
    static inline std::string openerPath;

    ShellServices services;
    Services* previousServices = nullptr;
    ReportSink* previousSink = nullptr;
    platform::ScriptedModalDriver driver;
    RecordingNeighbours neighbours;
    FrameControlHost controlHost;
    platform::ManualClock clock;
};

// The shell started as the program starts it without a project.
class StartedShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(theApp.InitInstance("-e"));
    }
    void TearDown() override {
        theApp.ExitInstance();
        ShellTest::TearDown();
    }
};

inline std::string ShellTest::ProfileFile() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Brivio/Briv40.ini";
}
