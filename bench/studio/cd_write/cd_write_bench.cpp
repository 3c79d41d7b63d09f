// Writing a 74-minute session into the image recorder from a memory source,
// as a multiple of 1x (176,400 bytes a second), against the same bytes
// written to a file in plain 256 KB writes in the same run (goal: at least
// 0.9 of the plain writes); a 10-minute play list of WAVE and MP3 songs
// burned through the on-the-fly source against the memory-source write of
// the same bytes in the same run (goal: at least 16x and half the memory
// source's rate); and reading a TOC text of 65,520 bytes with its lines
// ascending and reversed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/null_backend.h"
#include "platform/cd/cd_recorder.h"
#include "platform/drives/drives.h"
#include "platform/timer/clock.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/toc/on_the_fly_source.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/cd/toc/toc.h"
#include "studio/cd/toc/toc_reader.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"

namespace {

namespace fs = std::filesystem;

constexpr double kOneX = 176400.0;
// Counted in stereo samples of 4 bytes: 74 x 60 x 44,100 = 195,804,000, so the session holds
// kSamples * 4 = 783,216,000 bytes.
constexpr uint64_t kSamples = 74ull * 60 * 44100;

// Answers each post and message box at once, with true or button value 1, so a message raised
// while a session is timed does not wait for a user.
class QuietShell : public studio::StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int, const std::string&) override { return 1; }
    int MessageBoxStr(const std::string&) override { return 1; }
    int MessageBoxStyled(const std::string&, const std::string&, uint32_t) override { return 1; }
    void InternalError(const std::string&, const char*, int) override {}
};

int32_t Quiet(const studio::MsgStruct*) {
    return 0;
}

// An endless source: it repeats a 1 MB pattern and delivers the full count on each call, so the
// session's length comes from the TOC text alone. The position carries over from one Render to the
// next, which makes a session one continuous stream.
class MemorySource : public studio::CdAudioSource {
public:
    MemorySource() : pattern_(1 << 20) {
        for (size_t i = 0; i < pattern_.size(); ++i)
            pattern_[i] = static_cast<uint8_t>(i * 31);
    }
    uint32_t Render(void* buffer, uint32_t count) override {
        // A null buffer copies nothing but still moves the position on, as if the bytes had been
        // read.
        if (buffer != nullptr) {
            auto* to = static_cast<uint8_t*>(buffer);
            for (uint32_t done = 0; done < count;) {
                const size_t at = (at_ + done) % pattern_.size();
                // A copy stops at the end of the pattern and the loop goes on from its start. With
                // the position at 1,048,000 and a count of 2,352, the first pass copies 576 bytes
                // and the second the other 1,776.
                const uint32_t n =
                    std::min<uint32_t>(count - done, static_cast<uint32_t>(pattern_.size() - at));
                std::memcpy(to + done, pattern_.data() + at, n);
                done += n;
            }
        }
        at_ += count;
        return count;
    }
    const std::vector<uint8_t>& pattern() const { return pattern_; }

private:
    std::vector<uint8_t> pattern_;
    size_t at_ = 0;
};

// The process id in the name keeps two runs at the same time apart. Calling it again in one
// process gives the same folder.
fs::path Folder() {
    const fs::path dir =
        fs::temp_directory_path() / ("cd-write-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Returns the seconds from before the open to after the close, or 0 when the file cannot be
// opened. Copying out of the pattern is timed too, since the session also pays for its source's
// copy.
double PlainWrites(const fs::path& file, uint64_t bytes, const MemorySource& source) {
    std::vector<uint8_t> chunk(262144);
    const auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        return 0;
    // Without a stdio buffer each fwrite hands its 256 KB on directly, with no second copy. It has
    // to be set before the first write to the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    for (uint64_t at = 0; at < bytes; at += chunk.size()) {
        // The last chunk is shorter: 783,216,000 bytes are 2,987 full chunks and 191,872 bytes.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - at));
        // The pattern is exactly four chunks long, so a chunk starts at a multiple of 256 KB in it
        // and does not run past its end. A chunk size that does not divide 1 MB would lose this.
        std::memcpy(chunk.data(), source.pattern().data() + at % source.pattern().size(),
                    std::min(n, source.pattern().size() - at % source.pattern().size()));
        if (std::fwrite(chunk.data(), 1, n, f) != n)
            break;
    }
    std::fclose(f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One session of the TOC text from the source, timed.
double WriteSession(const std::string& text, studio::CdAudioSource& source, const fs::path& discs,
                    benchmark::State& state) {
    // Emptied first, so that each session meets a blank image folder and not the discs of the one
    // before.
    fs::remove_all(discs);
    fs::create_directories(discs);
    auto image = platform::CreateImageRecorder(discs.string());
    // Only a raw pointer is handed over, while the image belongs to this function. It must be
    // registered before the CCdRecorder below is made.
    studio::SetCdRecorderSystem(image.get());
    // Reading the text and attaching the source are done before the clock starts, so parsing is
    // not part of the write rate.
    studio::CToc toc;
    studio::ReadTocDocument(text, toc);
    toc.SetAudioSource(&source);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner scope ends before the clock is read, so the recorder's construction and
        // destruction both count as session time.
        studio::CCdRecorder recorder(nullptr, 'R');
        const platform::RecorderConf conf = *recorder.GetConf();
        recorder.BeginWrite();
        // The session is written only when its preparation succeeded. A failure marks the
        // benchmark as skipped but does not return, so EndWrite still follows BeginWrite and the
        // cleanup below still runs.
        if (!toc.PrepareSession(recorder, conf, nullptr) ||
            !toc.WriteSession(recorder, conf, nullptr))
            state.SkipWithError("the session was not written");
        recorder.EndWrite();
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Withdrawn while the image still exists, as the image is destroyed on return and the global
    // pointer would dangle.
    studio::SetCdRecorderSystem(nullptr);
    fs::remove_all(discs);
    return s;
}

void BM_WriteSession74Minutes(benchmark::State& state) {
    // Static because its address is given to SetStudioShell and is not taken back when the
    // benchmark ends.
    static QuietShell shell;
    std::string error;
    if (!studio::LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    studio::SetStudioShell(&shell);
    studio::MsgRegisterCallback(Quiet, "bench");
    // The same folder becomes XDG_CONFIG_HOME, so that a configuration looked up through it comes
    // from here and not from the user's own.
    const fs::path dir = Folder();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // One index and one file line make a single track. The length after TO is in stereo samples,
    // not bytes.
    const std::string text = "INDEX AT 0\nFILE \"list\" TO " + std::to_string(kSamples) + "\n";
    double sessionSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        // A new source for each iteration starts the pattern at 0 again. PlainWrites reads only
        // its pattern and leaves the position alone.
        MemorySource source;
        const double s = WriteSession(text, source, dir / "discs", state);
        // The reported time is the session's alone; the plain writes reach the output only through
        // the counters.
        state.SetIterationTime(s);
        sessionSeconds += s;
        plainSeconds += PlainWrites(dir / "plain.bin", kSamples * 4, source);
        fs::remove(dir / "plain.bin");
    }
    const double bytes =
        static_cast<double>(kSamples * 4) * static_cast<double>(state.iterations());
    // The bytes are 4,440 seconds of sound at 1x, so a session written in 10 seconds shows 444.
    state.counters["session_x"] = bytes / kOneX / sessionSeconds;
    state.counters["plain_x"] = bytes / kOneX / plainSeconds;
    // Both sides write the same bytes, so the ratio of rates is the inverse ratio of times: 9
    // seconds plain against 10 for the session gives 0.9.
    state.counters["ratio"] = plainSeconds / sessionSeconds;
    fs::remove_all(dir);
}
// One iteration is enough, as each writes 783 MB twice. UseManualTime is what makes the
// SetIterationTime value the reported one.
BENCHMARK(BM_WriteSession74Minutes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// True only when the shell command exits with 0. Its output is thrown away, so the exit status is
// all the caller learns.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void BM_BurnPlayList10Minutes(benchmark::State& state) {
    static QuietShell shell;
    std::string error;
    if (!studio::LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    studio::SetStudioShell(&shell);
    studio::MsgRegisterCallback(Quiet, "bench");
    const fs::path dir = Folder() / "list";
    const std::string c = (dir / "c").string();
    fs::create_directories(c);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // Two WAVE and two MP3 songs of 2.5 minutes each.
    const std::string sox = "sox -n -r 44100 -c 2 -b 16 ";
    // Both MP3 songs are encoded from t.wav, which is made at 660 Hz for c.mp3 and then
    // overwritten at 880 Hz for d.mp3. The command chain below runs strictly from left to right
    // and stops at the first failure, which keeps each encode behind its own tone.
    const std::string mp3 = "ffmpeg -v error -y -i '" + c + "/t.wav' -c:a libmp3lame -b:a 192k ";
    if (!Run(sox + "'" + c + "/a.wav' synth 150 sine 440 gain -6") ||
        !Run(sox + "'" + c + "/b.wav' synth 150 square 220 gain -12") ||
        !Run(sox + "'" + c + "/t.wav' synth 150 sine 660 gain -6") ||
        !Run(mp3 + "'" + c + "/c.mp3'") || !Run(sox + "'" + c + "/t.wav' synth 150 sine 880") ||
        !Run(mp3 + "'" + c + "/d.mp3'")) {
        state.SkipWithError("sox or ffmpeg failed");
        return;
    }
    platform::DriveTable drives;
    drives.setDrive('C', c);
    // The table lives on this stack, so the previous one is kept and put back before returning.
    // Until then "C:/a.wav" means the file in the folder c.
    platform::DriveTable* previous = platform::InstallDriveTable(&drives);
    studio::CMediaIO io(false);
    studio::SetMediaIO(&io);
    platform::ManualClock clock;
    platform::NullAudioBackend system(clock, false);
    studio::CSoundEngine engine(44100, clock);
    // The empty deleter keeps the shared_ptr from deleting a stack object. The backend is declared
    // before the engine and is therefore destroyed after it.
    engine.SetDeviceFactory([&system] {
        return std::shared_ptr<platform::AudioBackend>(&system, [](platform::AudioBackend*) {});
    });
    studio::CSetupBank bank;
    studio::CPlayList list(nullptr);
    // The device is opened first, because the buffer size is read from its output channel. When
    // either call fails the list stays empty, and the count test below ends in "no burn TOC".
    if (engine.OpenDevice() && engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize)) {
        studio::SetMainEngine(&engine);
        bank.NewSetup(0);
        bank.ResetNoteLists();
        studio::gSetupBanks[0] = &bank;
        // WAVE and MP3 songs alternate, so the burn passes from one kind to the other at each song
        // change.
        for (const char* name : {"C:/a.wav", "C:/c.mp3", "C:/b.wav", "C:/d.mp3"}) {
            studio::FileEntry e{};
            if (io.FillFileEntry(name, &e) == 1)
                list.AddEntry(e, false);
        }
    }
    const std::string tcx = (dir / "ListName.tcx").string();
    if (list.GetCount() == 4 && studio::WriteOnTheFlyToc(tcx, list)) {
        const std::string text =
            studio::CTocText((dir / "ListName.TCX").string(), studio::CTocText::Mode::Load).text();
        // Rounded down to whole 4-byte stereo samples, since the memory TOC gives its length in
        // them: 105,840,003 bytes would count as 105,840,000.
        const uint64_t bytes = list.GetTotalBytes() / 4 * 4;
        const std::string memoryText =
            "INDEX AT 0\nFILE \"list\" TO " + std::to_string(bytes / 4) + "\n";
        double listSeconds = 0, memorySeconds = 0;
        for (auto _ : state) {
            studio::COnTheFlySource source(&list);
            // Started before WriteSession and ended after it, so neither step is inside the timed
            // part.
            if (!source.OnTheFlyBegin(nullptr)) {
                state.SkipWithError("the source did not start");
                break;
            }
            const double s = WriteSession(text, source, dir / "discs", state);
            source.OnTheFlyEnd();
            state.SetIterationTime(s);
            listSeconds += s;
            // The memory session follows in the same iteration, under the same conditions, and
            // adds to the counters only.
            MemorySource memory;
            memorySeconds += WriteSession(memoryText, memory, dir / "discs", state);
        }
        const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
        state.counters["list_x"] = total / kOneX / listSeconds;
        state.counters["memory_x"] = total / kOneX / memorySeconds;
        // A list burn of 4 seconds against a memory write of 2 gives 0.5, the goal of half the
        // rate.
        state.counters["ratio"] = memorySeconds / listSeconds;
    } else {
        state.SkipWithError("no burn TOC");
    }
    // The globals point at locals of this function, so each is cleared before those locals are
    // destroyed.
    studio::gSetupBanks[0] = nullptr;
    bank.FreeAllSlots();
    studio::SetMainEngine(nullptr);
    studio::SetMediaIO(nullptr);
    platform::InstallDriveTable(previous);
    fs::remove_all(dir);
}
BENCHMARK(BM_BurnPlayList10Minutes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Index and file lines up to 65,520 bytes.
std::vector<std::string> TocLines() {
    std::vector<std::string> lines;
    size_t size = 0;
    // The loop has no condition of its own; the size test inside is its only way out.
    for (uint32_t i = 0;; ++i) {
        // Index lines step by 150 CD frames and file lines by 88,200 samples. At 588 samples a
        // frame both are 2 seconds, so each index falls on the start of its song.
        const std::string index = "INDEX AT " + std::to_string(i * 150) + "\n";
        const std::string file = "FILE \"song" + std::to_string(i) + ".wav\" AT " +
                                 std::to_string(uint64_t{i} * 88200) + " TO 88200\n";
        // Tested for the pair before either line is added, so an index never stays without its
        // file and the text never exceeds the limit.
        if (size + index.size() + file.size() > 65520)
            break;
        lines.push_back(index);
        lines.push_back(file);
        size += index.size() + file.size();
    }
    return lines;
}

void BM_ParseToc(benchmark::State& state) {
    static QuietShell shell;
    studio::SetStudioShell(&shell);
    std::vector<std::string> lines = TocLines();
    // Reversal works on whole lines, so it also puts each file line ahead of its index line.
    if (state.range(0) != 0)
        std::reverse(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines)
        text += l;
    for (auto _ : state) {
        // A new CToc each time, so a read starts from an empty table; its construction and
        // destruction are timed too.
        studio::CToc toc;
        benchmark::DoNotOptimize(studio::ReadTocDocument(text, toc));
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
    state.SetLabel(state.range(0) != 0 ? "reversed" : "ascending");
}
BENCHMARK(BM_ParseToc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
