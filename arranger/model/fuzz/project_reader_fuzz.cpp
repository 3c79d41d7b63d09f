// Feeds arbitrary bytes to the project reader as a project file. Built as a
// libFuzzer target with clang, and as a replay program that runs the inputs
// of a corpus and can write the seed corpus.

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
#include "arranger/model/files/media_kind.h"
#include "arranger/model/files/mmio_file.h"
#include "arranger/model/files/project_file_format.h"
#include "arranger/model/files/project_io.h"
#include "arranger/model/files/track_chunks.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/document_template.h"

namespace {

// Every question is answered with cancel, so a missing file never makes the
// search ask again.
class CancellingServices : public RecordingServices {
public:
    int32_t MessageDlg(const char*, const char*, const char*) override { return 2; }
    int32_t MessageHelpDlg(const char*, const char*, const char*, const char*) override {
        return 2;
    }
};

struct Harness {
    Harness() {
        platform::ResourceError error;
        strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error);
        InstallStringResources(&strings);
        InitDefaults();
        folder =
            std::filesystem::temp_directory_path() / ("brivio-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "hdp");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (folder / "hdp").c_str());
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        UndoSwitches = 0;
        drives.setDrive('C', folder.string());
        platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);
    }

    void CloseAll() {
        for (ListHead* l : {&gAppState->as_Arrangements, &gAppState->as_PhysicalProjects})
            for (ListNode* n = l->head; n->succ != nullptr; n = n->succ)
                reinterpret_cast<ProjektInfo*>(n)->pi_Changes = 0;
        docTemplate.closeAllDocuments();
        CloseAllProjects();
        OptionFlags = 0;
        services.Clear();
    }

    void Run(const uint8_t* data, size_t size) {
        const std::string path = (folder / "input.VIP").string();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        char name[260];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        if (platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 0)) {
            ReadProject(name, f, 1, nullptr, 0, 0, 1);
            CloseMmioFile(f);
        }
        CloseAll();
        // A project that outlives its input is a leak the fuzzer reports.
        if (gAppState->as_PhysicalProjectCount != 0 || gAppState->as_ArrangementCount != 0)
            std::abort();
    }

    // Seeds: an arrangement with objects on an HD project, the HD project and
    // a RAM project.
    void WriteSeeds(const std::string& dir) {
        std::filesystem::create_directories(dir);
        NewProjektParams r = PhysicalRecord("seed.HDP", MEM_DISK, 3000, 2, HDDirectory);
        ProjektInfo* hd = CreateProjekt(&r);
        hd->pi_Flags2 |= PI2_KEEP_FILES;
        NewCursorEntry(hd, {100, "S"});
        const std::string hdPath = std::string(HDDirectory) + "/seed.HDP";
        WriteProjectFile(hd, hdPath.c_str(), 0);
        hd->pi_Saved = 1;
        r.np_Flags = MEM_RAM;
        r.np_Name = "seed.RAP";
        r.np_Length = 64;
        ProjektInfo* ram = CreateProjekt(&r);
        WriteProjectFile(ram, (dir + "/seed.RAP").c_str(), 0);
        NewProjektParams a = ArrangementRecord("seed.VIP", 2, 2);
        a.np_Length = 44100;
        ProjektInfo* arr = NewDocumentFromRecord(&a);
        if (hd == nullptr || ram == nullptr || arr == nullptr) {
            std::fprintf(stderr, "seed projects not made: %d %d %d\n", hd != nullptr,
                         ram != nullptr, arr != nullptr);
            for (const std::string& text : services.Texts("MessageBox"))
                std::fprintf(stderr, "%s\n", text.c_str());
            std::exit(1);
        }
        ObjectRecord o;
        o.sourceEnd = 1000;
        o.start = 10;
        o.end = 1010;
        o.fadeIn = 20;
        o.id = 100001;
        CreateEntryFromRecord(reinterpret_cast<SampleInfo*>(arr->pi_Tracks.head), o, hd);
        NewRangeEntry(arr, {0, 500, -1, 1, "R"});
        NewCursorEntry(arr, {50, "E"});
        WriteProjectFile(arr, (dir + "/seed.VIP").c_str(), 0);
        std::filesystem::copy_file(hdPath, dir + "/seed.HDP",
                                   std::filesystem::copy_options::overwrite_existing);
        CloseAll();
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
Harness& TheHarness() {
    static Harness* harness = [] {
        auto* h = new Harness;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(TheHarness().folder, ec);
        });
        return h;
    }();
    return *harness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TheHarness().Run(data, size);
    return 0;
}

#ifdef BRIVIO_FUZZ_REPLAY
// Replays every file of the given folders; --write-seeds DIR writes the seed
// corpus and --make-folder DIR makes an empty corpus folder.
int main(int argc, char** argv) {
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc) {
            TheHarness().WriteSeeds(argv[++i]);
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
