#pragma once

// The arranger started for a benchmark: settings and data in a temporary
// folder, the window layer offscreen, the silent sound system, the shell's
// services. The skin and resources are found beside the benchmark.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "arranger/model/core/program_settings.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"

// The temporary folder's path, empty when the program did not start.
inline std::string StartBenchProgram(const char* name) {
    const std::string root = std::filesystem::temp_directory_path().string() + "/" + name + "_" +
                             std::to_string(getpid());
    std::filesystem::create_directories(root + "/config/Brivio");
    std::filesystem::create_directories(root + "/data");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("BRIVIO_AUDIO", "null", 1);
    if (FILE* ini = std::fopen((root + "/config/Brivio/Briv40.ini").c_str(), "w")) {
        std::fputs("[Special]\nNormalAbort=1\n", ini);
        std::fclose(ini);
    }
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    new QApplication(argc, argv);
    static ShellServices services;
    InstallServices(&services);
    if (!theApp.InitInstance("-e"))
        return {};
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", (root + "/data").c_str());
    return root;
}
