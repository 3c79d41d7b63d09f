// Filling a file-manager panel's file list from a folder of 5,000 WAVE
// files with tempo chunks, spread over the list's 17 name groups: as the
// panel fills it (two fields, the bars beside each wave file) and as a plain
// one-field list. The folder is BRIVIO_PANEL_FOLDER when set (the comparison
// script times find and sort on the same folder), else one made here.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "arranger/shell/controls/my_list_box.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 5000;

// 10 ms of stereo silence at 120 BPM: every group's first wave file is
// opened for its bars, the others are estimated from their size.
std::string WaveWithTempo() {
    const auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t data = 441 * 4;
    std::string body = "WAVEfmt ";
    u32(body, 16);
    body += std::string("\x01\x00\x02\x00", 4);
    u32(body, 44100);
    u32(body, 176400);
    body += std::string("\x04\x00\x10\x00", 4);
    body += "data";
    u32(body, data);
    body += std::string(data, '\0');
    std::string briv(124, '\0');
    briv[16] = 120;
    body += "briv";
    u32(body, 124);
    body += briv;
    std::string riff = "RIFF";
    u32(riff, static_cast<uint32_t>(body.size()));
    return riff + body;
}

void WriteFolder(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string wave = WaveWithTempo();
    for (int i = 0; i < kFiles; ++i) {
        const int n = (i * 7919) % kFiles;
        const std::string ext = kListMasks[n % 17] + 1; // ".wav", ".hdp" ...
        std::ofstream(folder / ("loop " + std::to_string(n) + ext), std::ios::binary) << wave;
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
        list.CreateWithOptions(&parent, platform::Rect::fromSize(15, 31, 95, 400), 390, 0x8 | 0x4);
        plain.CreateWithOptions(&parent, platform::Rect::fromSize(15, 31, 95, 400), 391, 0x4);
        platform::LogFont font;
        font.faceName = "Arial";
        font.height = -11;
        list.SetListFont(font);
        plain.SetListFont(font);
        // Both read the folder once before either is timed, so neither pays
        // for the first reading of the folder.
        list.FillList(folder.string(), 0x31, "*.wav");
        plain.FillList(folder.string(), 0x31, "*.wav");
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
    CFilePanelList plain;
};

Panel& ThePanel() {
    static Panel panel;
    return panel;
}

void Fill(benchmark::State& state, CFilePanelList& list, const char* parent, const char* first) {
    Panel& p = ThePanel();
    const std::string folder = p.folder.string();
    // "[..]" and every file, each group in name order.
    if (list.FillList(folder, 0x31, "*.wav") != 1 || list.getCount() != kFiles + 1 ||
        list.getText(0) != parent || list.getText(1) != first)
        throw std::runtime_error("the panel was not filled with the folder in name order");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.FillList(folder, 0x31, "*.wav"));
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FillPanel5000Waves(benchmark::State& state) {
    Fill(state, ThePanel().list, "[..]\t", "loop 0.wav\t0");
}

void BM_FillPlainList5000Waves(benchmark::State& state) {
    Fill(state, ThePanel().plain, "[..]", "loop 0.wav");
}

BENCHMARK(BM_FillPanel5000Waves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPlainList5000Waves)->Unit(benchmark::kMillisecond);

} // namespace
