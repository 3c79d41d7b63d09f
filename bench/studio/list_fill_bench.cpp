// Filling the file list from a folder of 10,000 WAVE files, names only and
// with a file entry for each file, against a std::filesystem listing sorted
// with std::sort in the same run.

#include "platform/drives/drives.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/my_list_box.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <strings.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;

// A folder of small WAVE files written out of name order, as drive C.
struct Folder {
    Folder() {
        // The last argument 0 leaves a platform chosen by the caller in place. All three variables
        // are set before the QApplication is made, since Qt picks its platform there.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        root = fs::temp_directory_path() / ("tracvel-list-bench-" + std::to_string(::getpid()));
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        fs::create_directories(root / "c");
        // A complete 48-byte WAVE file: the RIFF size is 48 - 8 = 40, the format 44,100 Hz stereo
        // with 16 bits, and the data a single silent stereo sample of 4 bytes.
        const uint8_t wave[48] = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W', 'A', 'V',
                                  'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                  2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                  0,   16,  0,    'd',  'a', 't', 'a',  4,    0,   0,   0};
        for (int i = kFiles - 1; i >= 0; --i) {
            // 7919 shares no factor with 10,000, so each number comes up exactly once. The first
            // files written are Song 2081, 4162 and 6243, far from name order, which leaves the
            // sorting to the list.
            const int n = (i * 7919) % kFiles;
            std::ofstream((root / "c" / ("Song " + std::to_string(n) + ".wav")).string(),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(wave), sizeof wave);
        }
        drives.setDrive('C', (root / "c").string(), platform::DriveType::Fixed, "BENCH");
        platform::InstallDriveTable(&drives);
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // hence the statics.
        static int argc = 1;
        static char name[] = "list_fill_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        parent.create("bench", platform::WS_POPUP, platform::Rect::fromSize(0, 0, 400, 300),
                      nullptr);
        io = std::make_unique<studio::CMediaIO>(false);
        studio::SetMediaIO(io.get());
    }
    ~Folder() {
        // Withdrawn before the io member is destroyed, as the global holds only its raw pointer.
        studio::SetMediaIO(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    platform::DriveTable drives;
    // Members are destroyed in reverse order, so the parent window below goes before the
    // application it depends on.
    std::unique_ptr<QApplication> app;
    platform::Window parent;
    std::unique_ptr<studio::CMediaIO> io;
};

// The files are written on the first call only, and the benchmarks then share the one folder,
// drive table and application.
Folder& TheFolder() {
    static Folder folder;
    return folder;
}

void BM_FillList(benchmark::State& state, uint32_t options) {
    Folder& f = TheFolder();
    studio::CMyListBox list;
    if (!list.CreateWithOptions(platform::Rect{3, 3, 303, 163}, &f.parent, 1808, options))
        throw std::runtime_error("the list window could not be made");
    // Checked once before timing. Row 0 is not one of the files, so the count is 10,001 and the
    // songs start at row 1. With entries asked for, the last row must have one too.
    if (list.FillList("C:/", 0x30) != 1 || list.getCount() != kFiles + 1 ||
        strcasecmp(list.getText(1).c_str(), "Song 0.wav") != 0 || list.getText(2) != "Song 1.wav" ||
        ((options & studio::kListFileEntries) && !list.GetFileEntry(kFiles)))
        throw std::runtime_error("the list was not filled in name order");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.FillList("C:/", 0x30));
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FilesystemSorted(benchmark::State& state) {
    Folder& f = TheFolder();
    auto run = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(f.root / "c"))
            names.push_back(e.path().filename().string());
        // Ignores case, like the name check in BM_FillList. The order is by characters, so "Song
        // 10.wav" comes before "Song 2.wav".
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        return names;
    };
    // Besides checking the count, this first run reads the directory once before timing begins.
    if (run().size() != kFiles)
        throw std::runtime_error("the listing is short");
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The two captures differ only in the options: 0 lists names, while kFileListOptions also makes a
// file entry for each file.
BENCHMARK_CAPTURE(BM_FillList, Names, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillList, FileEntries, uint32_t{studio::kFileListOptions})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesystemSorted)->Unit(benchmark::kMillisecond);

} // namespace
