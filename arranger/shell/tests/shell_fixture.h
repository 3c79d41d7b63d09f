#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/shell/frame/app.h"
#include "arranger/shell/frame/frame_control_host.h"
#include "arranger/shell/frame/neighbours.h"
#include "arranger/shell/frame/shell_services.h"
#include "platform/ui/application.h"
#include "platform/ui/core/modal_driver.h"
#include "platform/ui/window.h"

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
        static std::string root = [] {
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
            return r;
        }();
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
        platform::InstallModalDriver(&driver);
        InstallNeighbours(&neighbours);
        InstallControlHost(&controlHost);
        platform::InstallUiClock(&clock);
    }
    void TearDown() override {
        platform::InstallUiClock(nullptr);
        InstallControlHost(nullptr);
        InstallNeighbours(nullptr);
        platform::InstallModalDriver(nullptr);
        InstallServices(previousServices);
        EXPECT_TRUE(driver.failures().empty()) << driver.failures().front();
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

    ShellServices services;
    Services* previousServices = nullptr;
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
