// Filling a file-manager panel's file list from a folder of 5,000 WAVE
// files. The folder is BRIVIO_PANEL_FOLDER when set (the comparison script
// times find and sort on the same folder), else one made here.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "arranger/shell/frame/file_panel_list.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 5000;

void WriteFolder(const fs::path& folder) {
    fs::create_directories(folder);
    const uint8_t wave[48] = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W', 'A', 'V',
                              'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                              2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                              0,   16,  0,    'd',  'a', 't', 'a',  4,    0,   0,   0};
    for (int i = 0; i < kFiles; ++i) {
        const int n = (i * 7919) % kFiles;
        std::ofstream(folder / ("loop " + std::to_string(n) + ".wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(wave), sizeof wave);
    }
}

struct Panel {
    Panel() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (const char* given = std::getenv("BRIVIO_PANEL_FOLDER")) {
            folder = given;
        } else {
            folder = fs::temp_directory_path() / ("brivio-panel-bench-" + std::to_string(getpid()));
            WriteFolder(folder);
            owned = true;
        }
        platform::EnsureUiApplication();
        parent.create("bench", platform::WS_POPUP, platform::Rect::fromSize(0, 0, 143, 600),
                      nullptr);
        list.CreateWithOptions(&parent, platform::Rect::fromSize(15, 31, 95, 400), 390, 12);
        platform::LogFont font;
        font.faceName = "Arial";
        font.height = -11;
        list.SetListFont(font);
    }
    ~Panel() {
        if (owned) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    fs::path folder;
    bool owned = false;
    platform::Window parent;
    CFilePanelList list;
};

Panel& ThePanel() {
    static Panel panel;
    return panel;
}

void BM_FillPanel5000Waves(benchmark::State& state) {
    Panel& p = ThePanel();
    const std::string folder = p.folder.string();
    // "[..]" and every file, in name order.
    if (p.list.FillList(folder, 0x31, "*.wav") != 1 || p.list.getCount() != kFiles + 1 ||
        p.list.getText(0) != "[..]" || p.list.getText(1) != "loop 0.wav" ||
        p.list.getText(2) != "loop 1.wav" || p.list.getText(kFiles) != "loop 999.wav")
        throw std::runtime_error("the panel was not filled with the folder in name order");
    for (auto _ : state)
        benchmark::DoNotOptimize(p.list.FillList(folder, 0x31, "*.wav"));
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_FillPanel5000Waves)->Unit(benchmark::kMillisecond);

} // namespace
