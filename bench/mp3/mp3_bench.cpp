// MP3 encoding of a five-minute 44.1 kHz stereo project at 128 kbit/s
// through EncodeMpegFile, against the lame command on the same PCM at the
// same settings in the same run. The first encoding of each is checked: a
// file the length of the project, as mpg123 decodes it.
//
// And the import of that MP3 as a whole process (the mp3_import tool: an HD
// project of the decoded values, saved) against ffmpeg decoding it to raw
// 16-bit PCM; the first import's values are checked against ffmpeg's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"

namespace {

// Makes five minutes of PCM and compares this program's MP3 code with outside commands on it.
// Project puts the values into a RAM project for EncodeMpegFile and into a WAVE file for lame;
// ImportedMp3 has lame encode them once for the two import benchmarks. Spawn runs each outside
// program, and all files lie in the one folder that Folder makes on its first call. Each benchmark
// does one run before its loop and skips itself with an error when that run fails, so a missing
// tool is reported and not timed.
constexpr int32_t kRate = 44100;
// 13,230,000 frames, or 52,920,000 bytes as 16-bit stereo.
constexpr int32_t kFrames = 300 * kRate;

// The run's files, removed when the program ends.
struct TemporaryFolder {
    TemporaryFolder()
        : path(
              (std::filesystem::temp_directory_path() / ("mp3-bench-" + std::to_string(::getpid())))
                  .string()) {
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

std::string Folder() {
    static const TemporaryFolder folder;
    return folder.path;
}

// Low byte first whatever the host's byte order: 44100, or 0xAC44, goes out as 44 AC 00 00.
void Put32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// The PCM as a WAVE file, which the lame command reads without a word.
void WriteWave(const std::string& path, const std::vector<int16_t>& pcm) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened is passed over here; it shows later, when lame finds nothing to
    // read.
    if (!f)
        return;
    const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    // One 32-bit write fills two 16-bit fields: 0x00020001 goes out as 01 00 02 00.
    Put32(f, 1u | 2u << 16); // PCM, two channels
    Put32(f, kRate);
    Put32(f, kRate * 4);
    Put32(f, 4u | 16u << 16); // four bytes a frame, 16 bits
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    // The values go out as they lie in memory, so the host must be little-endian for the file to
    // be right.
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

int16_t Value(int32_t frame, int32_t channel) {
    // A chord with a slow sweep and a little noise, different per channel.
    const double t = static_cast<double>(frame) / kRate;
    const double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * channel) * t) +
                     0.2 * std::sin(2 * M_PI * (330 + 40 * std::sin(t)) * t) +
                     0.05 * (((frame * 1103515245u + 12345u) >> 16) % 2000 - 1000) / 1000.0;
    return static_cast<int16_t>(v * 32767);
}

// Runs a program found through PATH, waits for it and returns true only when it started, ended
// normally and gave exit status 0. No shell is involved, so spaces in paths need no quoting. args
// is taken by value because posix_spawnp wants writable strings, and they must live as long as
// argv points into them.
bool Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Standard output and standard error are both sent to /dev/null, so the tools' messages do not
    // mix with the benchmark's report.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    // The tests run from left to right, so a child that never started is not waited for, and
    // status is read only after waitpid has filled it.
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The frames mpg123 decodes from a file, -1 when it fails.
int64_t DecodedFrames(const std::string& mp3) {
    const std::string wav = Folder() + "/check.wav";
    if (!Spawn({"mpg123", "-q", "-w", wav, mp3}))
        return -1;
    // Takes off the 44 header bytes and divides by the 4 bytes of a stereo frame: 52,920,044 bytes
    // give 13,230,000 frames.
    return static_cast<int64_t>((std::filesystem::file_size(wav) - 44) / 4);
}

class Project {
public:
    Project() {
        // The services in force before are kept, so that the destructor can put them back.
        previous_ = InstallServices(&services_);
        InitDefaults();
        NewProjektParams r{};
        r.np_Length = kFrames;
        r.np_Bits = 16;
        r.np_Flags = MEM_RAM;
        r.np_TrackCount = 2;
        r.np_Name = "Bench.wav";
        // Points into the member folder_, which lives as long as the project does.
        r.np_Folder = folder_.c_str();
        r.np_Kind = KIND_PHYSICAL;
        r.np_Rate = kRate;
        r.np_MaxPlayChannels = 2;
        p_ = CreateProjekt(&r);
        if (p_ == nullptr)
            return;
        std::vector<int16_t> pcm(static_cast<size_t>(kFrames) * 2);
        for (int32_t f = 0; f < kFrames; ++f)
            for (int32_t c = 0; c < 2; ++c)
                pcm[static_cast<size_t>(f) * 2 + c] = Value(f, c);
        WriteStreamFrames(p_, 0, pcm.data(), kFrames, 2);
        // Written from the same buffer as the project, so that lame encodes exactly the values
        // EncodeMpegFile gets.
        WriteWave(WaveFile(), pcm);
    }
    ~Project() {
        if (p_)
            DeleteProjekt(p_);
        // Comes after the project's deletion, so that the deletion still runs under this object's
        // own services.
        InstallServices(previous_);
    }
    ProjektInfo* get() const { return p_; }
    static std::string WaveFile() { return Folder() + "/bench.wav"; }

private:
    std::string folder_ = Folder();
    RecordingServices services_;
    Services* previous_ = nullptr;
    ProjektInfo* p_ = nullptr;
};

void BM_EncodeMpegFile(benchmark::State& state) {
    Project project;
    if (!project.get()) {
        state.SkipWithError("no project");
        return;
    }
    const std::string out = Folder() + "/ours.QMP";
    // The decoded length must match to the frame; a single missing or extra frame skips the
    // benchmark.
    if (!EncodeMpegFile(project.get(), out.c_str()) || DecodedFrames(out) != kFrames) {
        state.SkipWithError("our MP3 is not the project's length");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeMpegFile(project.get(), out.c_str()));
    // Seconds of sound handled per second of elapsed time: three encodings in 9 s give 900 / 9 =
    // 100.
    state.counters["realtime_factor"] =
        benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeMpegFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_LameCommand(benchmark::State& state) {
    Project project;
    const std::string out = Folder() + "/lame.mp3";
    const std::vector<std::string> args = {"lame",  "--quiet",           "-m", "j", "-b", "128",
                                           "--cbr", Project::WaveFile(), out};
    // Unlike the check on our own encoder, this one accepts a file that decodes to more frames
    // than the project has, but not to fewer.
    if (!Spawn(args) || DecodedFrames(out) < kFrames) {
        state.SkipWithError("lame failed (is lame installed?)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Spawn(args));
    state.counters["realtime_factor"] =
        benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
// lame works in a child process, whose CPU time is not this process's, so the elapsed time is what
// counts.
BENCHMARK(BM_LameCommand)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The project's PCM encoded by lame at 128 kbit/s, made once.
std::string ImportedMp3() {
    // The result is kept even when lame fails: the empty string then stands for the failure on
    // every later call, and lame is not tried again.
    static const std::string mp3 = [] {
        std::vector<int16_t> pcm(static_cast<size_t>(kFrames) * 2);
        for (int32_t f = 0; f < kFrames; ++f)
            for (int32_t c = 0; c < 2; ++c)
                pcm[static_cast<size_t>(f) * 2 + c] = Value(f, c);
        const std::string wav = Folder() + "/import.wav", out = Folder() + "/import.mp3";
        WriteWave(wav, pcm);
        const bool made = Spawn({"lame", "--quiet", "-b", "128", "--cbr", wav, out});
        // Only the MP3 is needed from here on, so the WAVE file goes whether or not lame
        // succeeded.
        std::filesystem::remove(wav);
        return made ? out : std::string();
    }();
    return mp3;
}

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector and no error.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each run starts without the last run's output, as a first import finds it.
void RemoveOutputs(const std::string& folder, const std::string& raw) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // The folder is made again at once, so each run finds it present but empty.
    std::filesystem::create_directories(folder, ec);
    std::filesystem::remove(raw, ec);
}

const std::string& FfmpegValues() {
    static const std::string raw = Folder() + "/ffmpeg.raw";
    return raw;
}

// Asks for raw little-endian 16-bit values without a header, so that the file can be compared byte
// for byte. -y lets ffmpeg overwrite an earlier output without asking.
std::vector<std::string> FfmpegCommand() {
    return {"ffmpeg", "-v", "error", "-y", "-i", ImportedMp3(), "-f", "s16le", FfmpegValues()};
}

void BM_ImportMp3Tool(benchmark::State& state) {
    const std::string mp3 = ImportedMp3(), hd = Folder() + "/hd", raw = Folder() + "/ours.raw";
    if (mp3.empty()) {
        state.SkipWithError("lame failed (is lame installed?)");
        return;
    }
    RemoveOutputs(hd, raw);
    // The extra argument raw is given only in this checked run; the timed runs leave it out and so
    // do not pay for that file.
    if (!Spawn({MP3_IMPORT_TOOL, mp3, hd, raw}) || !Spawn(FfmpegCommand())) {
        state.SkipWithError("the import or ffmpeg failed");
        return;
    }
    const std::vector<char> ours = FileBytes(raw), theirs = FileBytes(FfmpegValues());
    // The size test matters because two missing files would both read as empty and compare equal.
    // At least 52,920,000 bytes are needed before the comparison counts.
    if (ours.size() < size_t(kFrames) * 4 || ours != theirs) {
        state.SkipWithError("the imported values are not ffmpeg's decode");
        return;
    }
    for (auto _ : state) {
        // Clearing the old outputs is kept out of the time, but has to happen before every import.
        state.PauseTiming();
        RemoveOutputs(hd, raw);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Spawn({MP3_IMPORT_TOOL, mp3, hd}));
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportMp3Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FfmpegDecodeCommand(benchmark::State& state) {
    // The first call may have to build the MP3, so it is made here, before the loop starts the
    // clock.
    if (ImportedMp3().empty() || !Spawn(FfmpegCommand())) {
        state.SkipWithError("ffmpeg failed (is it installed?)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the same folder as the import benchmark and ffmpeg's own output, so that both
        // start from the same state.
        RemoveOutputs(Folder() + "/hd", FfmpegValues());
        state.ResumeTiming();
        benchmark::DoNotOptimize(Spawn(FfmpegCommand()));
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegDecodeCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
