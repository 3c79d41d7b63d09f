// The missing-file walk over 20,000 files in 2,000 folders (the script times
// find -name over the same tree in the same run), and CopyAll's insertion of
// 5,000 songs into the play list against a std::vector insert of them.

#include "platform/drives/drives.h"
#include "studio/engine/media/play_list.h"
#include "studio/lists/file_finder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kFolders = 2000, kFilesPerFolder = 10, kSongs = 5000;

// The tree of BRIVIO_FINDER_FOLDER (the script's), else one made here:
// 2,000 folders two levels deep with ten files each; "wanted.wav" only in
// the last folder.
struct Tree {
    Tree() {
        // A folder that is given is used as it stands: owned stays false, so the destructor does
        // not delete it.
        if (const char* given = std::getenv("BRIVIO_FINDER_FOLDER")) {
            root = given;
        } else {
            root =
                fs::temp_directory_path() / ("tracvel-finder-bench-" + std::to_string(::getpid()));
            owned = true;
            // Fifty folders go to each group, so 2,000 make g0 to g39. Folder 1999 falls in group
            // 1999 / 50 = 39, the place where wanted.wav is put below; a change of kFolders has to
            // change that path too.
            for (int f = 0; f < kFolders; ++f) {
                const fs::path folder =
                    root / ("g" + std::to_string(f / 50)) / ("f" + std::to_string(f));
                fs::create_directories(folder);
                for (int i = 0; i < kFilesPerFolder; ++i)
                    std::ofstream(folder / ("take " + std::to_string(i) + ".wav"));
            }
            std::ofstream(root / "g39" / "f1999" / "wanted.wav");
        }
        drives.setDrive('C', root.string(), platform::DriveType::Fixed, "BENCH");
        // The installed table is a member, so the destructor uninstalls it before the members go.
        platform::InstallDriveTable(&drives);
    }
    ~Tree() {
        platform::InstallDriveTable(nullptr);
        // With an error code remove_all reports failures there instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        if (owned)
            fs::remove_all(root, ec);
    }
    fs::path root;
    bool owned = false;
    platform::DriveTable drives;
};

void BM_SearchFolder20000Files(benchmark::State& state) {
    // Built on the first call and kept, as the library may call this function several times to
    // settle the iteration count.
    static Tree tree;
    for (auto _ : state) {
        // The old path names a folder that the tree made here does not have, so the file must be
        // found by its name. A new finder each time carries nothing over from the last search.
        studio::CFileFinder finder("C:\\old\\wanted.wav", 7, "", nullptr);
        if (!finder.SearchFolder("C:\\")) {
            state.SkipWithError("the file was not found");
            return;
        }
        benchmark::DoNotOptimize(finder.WantedPath().data());
    }
}
// Wall time, because waiting for the file system would not show in processor time.
BENCHMARK(BM_SearchFolder20000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the texts in a plain vector, so the list is timed without a real window behind it.
class CountingBox : public studio::PlayListBox {
public:
    void ResetItems() override { items.clear(); }
    int AddItem(const std::string& text) override {
        items.push_back(text);
        // The index of the item just added, as a list box returns it.
        return static_cast<int>(items.size()) - 1;
    }
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
    std::vector<std::string> items;
};

std::vector<studio::FileEntry> Songs() {
    std::vector<studio::FileEntry> songs(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        songs[static_cast<size_t>(i)].path = "C:/Music/Song " + std::to_string(i) + ".wav";
        songs[static_cast<size_t>(i)].name = "Song " + std::to_string(i) + ".wav";
        songs[static_cast<size_t>(i)].title = "Song " + std::to_string(i);
        songs[static_cast<size_t>(i)].playTime = 180000;
    }
    return songs;
}

void BM_CopyAll5000Songs(benchmark::State& state) {
    const std::vector<studio::FileEntry> songs = Songs();
    for (auto _ : state) {
        CountingBox box;
        studio::CPlayList list(&box);
        // One song is already there, so the 5,000 go in behind an existing entry at index 0. The
        // count must then be 5,001.
        list.AddEntry(songs[0], false);
        benchmark::DoNotOptimize(list.InsertEntries(songs, 0));
        if (list.GetCount() != kSongs + 1) {
            state.SkipWithError("songs were lost");
            return;
        }
    }
}
BENCHMARK(BM_CopyAll5000Songs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorInsert5000Songs(benchmark::State& state) {
    const std::vector<studio::FileEntry> songs = Songs();
    for (auto _ : state) {
        // Starts with one song and inserts at position 1, to match the play list's case. Building
        // and destroying the container is timed on both sides.
        std::vector<studio::FileEntry> list(1, songs[0]);
        list.insert(list.begin() + 1, songs.begin(), songs.end());
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_VectorInsert5000Songs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
