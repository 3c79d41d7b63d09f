#pragma once

// What the fuzz targets of the data model share: a program state with the
// arranger's strings, headless frames, a drive table over a temporary folder
// and services that cancel every question; the replay program that runs the
// inputs of corpus folders and writes the seed corpus.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/testing/close_projects.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"

// Every question is answered with cancel and every file dialog is cancelled,
// so a missing file never makes a search ask again.
class CancellingServices : public RecordingServices {
public:
    int32_t MessageDlg(const char*, const char*, const char*) override { return 2; }
    int32_t MessageHelpDlg(const char*, const char*, const char*, const char*) override {
        return 2;
    }
    bool RunFileDialog(FileDialogRequest&) override { return false; }
};

struct FuzzHarness {
    FuzzHarness() {
        platform::ResourceError error;
        if (!strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            std::abort(); // without the program's texts nothing is fuzzed
        InstallStringResources(&strings);
        InitDefaults();
        folder =
            std::filesystem::temp_directory_path() / ("brivio-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "hdp");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (folder / "hdp").c_str());
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", folder.c_str());
        UndoSwitches = 0;
        drives.setDrive('C', folder.string());
        platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);
    }

    void CloseAll() {
        CloseEveryProject(docTemplate);
        OptionFlags = 0;
        services.Clear();
        // A project that outlives its input is a leak the fuzzer reports.
        if (gAppState->as_PhysicalProjectCount != 0 || gAppState->as_ArrangementCount != 0)
            std::abort();
    }

    // Writes the input to a file of that name in the folder; its path.
    std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
        const std::string path = (folder / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

    CancellingServices services;
    platform::ResourceScript strings;
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    platform::DriveTable drives;
    std::filesystem::path folder;
};

// The harness lives until the process ends (the fuzzer never returns from its
// loop); only its temporary folder is removed at exit.
inline FuzzHarness& TheHarness() {
    static FuzzHarness* harness = [] {
        auto* h = new FuzzHarness;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(TheHarness().folder, ec);
        });
        return h;
    }();
    return *harness;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#ifdef BRIVIO_FUZZ_REPLAY
// Replays every file of the given folders; --write-seeds DIR writes the seed
// corpus and --make-folder DIR makes an empty corpus folder.
inline int ReplayMain(int argc, char** argv, void (*writeSeeds)(const std::string& dir)) {
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc) {
            std::filesystem::create_directories(argv[i + 1]);
            writeSeeds(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--make-folder") == 0 && i + 1 < argc) {
            std::filesystem::create_directories(argv[++i]);
            continue;
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++runs;
        }
    }
    std::printf("replayed %d inputs\n", runs);
    return 0;
}
#endif
