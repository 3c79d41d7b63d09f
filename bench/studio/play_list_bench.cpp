// Loading and saving a play list of 100,000 songs, against reading and
// writing the same file with python3's configparser in the same run.

#include "platform/drives/drives.h"
#include "studio/engine/media/play_list.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
// The last song has number 99999, and the load check compares against that name as a literal, so a
// change here needs that literal changed too.
constexpr int kSongs = 100000;

// Entry fields that are strings take this overload and plain char arrays the template below, so
// the list builder fills both kinds with the same call.
void Put(std::string& out, const std::string& text) {
    studio::SetEntryText(out, text);
}

// N is deduced from the field itself; snprintf cuts longer text to N - 1 characters and still ends
// it with a zero.
template <size_t N> void Put(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

// A saved list of kSongs songs with every key filled, as the studio writes
// one, in a temporary folder that stands for drive C.
struct ListFile {
    ListFile() {
        root =
            fs::temp_directory_path() / ("tracvel-play-list-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        drives.setDrive('C', root.string(), platform::DriveType::Fixed, "BENCH");
        // The table is installed by address and is a member of this object, so the object must
        // outlive the loads and saves that use it; File() keeps it until the program ends.
        platform::InstallDriveTable(&drives);
        studio::CPlayList list(nullptr);
        for (int i = 0; i < kSongs; ++i) {
            studio::FileEntry e{};
            const std::string n = std::to_string(i);
            // Odd songs get a drive path and even ones a Unix path, so both forms go through
            // saving and loading: 3 gives "C:/Music/Album 3/Song 3.mp3", 2 gives
            // "/home/user/Music/Song 2.wav".
            Put(e.path, i % 2 ? "C:/Music/Album " + n + "/Song " + n + ".mp3"
                              : "/home/user/Music/Song " + n + ".wav");
            Put(e.name, "Song " + n + (i % 2 ? ".mp3" : ".wav"));
            Put(e.title, "Artist " + n + " - Song " + n);
            // A different time for each song, 279999 for the last, lets the load check notice
            // entries that were lost or moved.
            e.playTime = 180000u + static_cast<uint32_t>(i);
            Put(e.artist, "Artist " + n);
            Put(e.album, "Album " + n);
            Put(e.songTitle, "Song " + n);
            Put(e.year, "1999");
            e.genre = static_cast<int16_t>(i % 120);
            list.AddEntry(e, false);
        }
        if (list.GetCount() != kSongs || !list.SaveToFile(path()))
            throw std::runtime_error("the play list could not be written");
    }
    // The error_code form reports a failed removal without throwing, since an exception leaving a
    // destructor would end the program.
    ~ListFile() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string path() const { return (root / "StartUp.mpl").string(); }
    fs::path root;
    platform::DriveTable drives;
};

// Binary mode keeps the bytes as they are for the comparison. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first caller pays for building the list. Every benchmark here calls this before its timed
// loop, so the building is never measured.
ListFile& File() {
    static ListFile file;
    return file;
}

void BM_LoadPlayList100k(benchmark::State& state) {
    studio::CPlayList list(nullptr);
    list.LoadFromFile(File().path());
    const studio::FileEntry* last = list.PeekEntry(kSongs - 1);
    if (list.GetCount() != kSongs || !last ||
        std::strcmp(last->name.c_str(), "Song 99999.mp3") != 0 ||
        last->playTime != 180000u + kSongs - 1) {
        state.SkipWithError("the loaded list differs from the saved one");
        return;
    }
    for (auto _ : state) {
        list.LoadFromFile(File().path());
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.counters["songs"] = kSongs;
}
BENCHMARK(BM_LoadPlayList100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// A list loaded and saved again must match the first file byte for byte. The saves go to Copy.mpl,
// so the file the other benchmarks read stays as it was built.
void BM_SavePlayList100k(benchmark::State& state) {
    studio::CPlayList list(nullptr);
    list.LoadFromFile(File().path());
    const std::string copy = (File().root / "Copy.mpl").string();
    if (!list.SaveToFile(copy) || ReadAll(copy) != ReadAll(File().path())) {
        state.SkipWithError("the saved list differs from the one read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(list.SaveToFile(copy));
    state.counters["songs"] = kSongs;
}
// Real time counts the waiting for the disk, which processor time would leave out.
BENCHMARK(BM_SavePlayList100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a configparser script that prints the songs it saw and the seconds
// of its timed part, measured inside python3 so its start-up is not counted.
void RunConfigParser(benchmark::State& state, const std::string& script) {
    // The shell gets the script in single quotes, so a script may hold double quotes only. After
    // -c, sys.argv[1] is the saved list and sys.argv[2] the file to write.
    const std::string command = "python3 -c '" + script + "' '" + File().path() + "' '" +
                                (File().root / "parser.mpl").string() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        int songs = 0;
        double seconds = 0;
        // Both numbers must be read. A script that fails prints no such line, so the run stops
        // with an error and no false time is recorded.
        const bool read = pipe && std::fscanf(pipe, "%d %lf", &songs, &seconds) == 2;
        if (pipe)
            ::pclose(pipe);
        if (!read || songs != kSongs) {
            state.SkipWithError("configparser did not read the list");
            return;
        }
        // This time counts only because both registrations ask for UseManualTime.
        state.SetIterationTime(seconds);
    }
}

// Reading the file and finding every song's path.
void BM_ConfigParserRead100k(benchmark::State& state) {
    RunConfigParser(state, "import configparser, sys, time\n"
                           "t = time.perf_counter()\n"
                           "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                           "c.read(sys.argv[1], encoding=\"utf-8\")\n"
                           "n = sum(1 for k in c[\"LIST\"] if c[\"LIST\"][k])\n"
                           "print(n, time.perf_counter() - t)");
}
BENCHMARK(BM_ConfigParserRead100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Writing the same sections and keys as a file, flushed to the disk as the
// studio's save is.
void BM_ConfigParserWrite100k(benchmark::State& state) {
    // Setting optionxform to str keeps the case of the keys, which configparser would otherwise
    // write in lower case. The clock starts after the read, so only writing and flushing are
    // timed.
    RunConfigParser(state, "import configparser, os, sys, time\n"
                           "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                           "c.optionxform = str\n"
                           "c.read(sys.argv[1], encoding=\"utf-8\")\n"
                           "t = time.perf_counter()\n"
                           "with open(sys.argv[2], \"w\", encoding=\"utf-8\") as f:\n"
                           "    c.write(f, space_around_delimiters=False)\n"
                           "    f.flush()\n"
                           "    os.fsync(f.fileno())\n"
                           "print(len(c[\"LIST\"]), time.perf_counter() - t)");
}
BENCHMARK(BM_ConfigParserWrite100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
