// Loading an older "VIP " arrangement of 32 tracks of 1,000 objects each
// against loading the same arrangement from its project file, both on one
// open HD project. Each run checks that every object was made before it is
// timed.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/close_projects.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ObjectCount must come to kTracks * kObjects, 32 * 1000 = 32000, for a load to be accepted, so
// changing either number changes both the file and the checks. kMixerRow32 belongs to 32 tracks
// and has to change along with kTracks.
constexpr int32_t kTracks = 32;
constexpr int32_t kObjects = 1000;
constexpr int32_t kSourceFrames = 100000;
// The row of the mixer-channel table that lays out 32 tracks.
constexpr int32_t kMixerRow32 = 12;

// Grows the buffer first and then stores into the last four bytes, so the offset is the new size
// less 4.
void PutI32(Bytes& b, int32_t v) {
    b.resize(b.size() + 4);
    StoreI32(b.data(), static_cast<int>(b.size() - 4), v);
}

// Writes a field of exactly width bytes: shorter text is followed by zeros, longer text is cut and
// then has no closing zero. An empty text gives a field of zeros, which keeps the offsets of what
// follows.
void PutText(Bytes& b, const std::string& text, size_t width) {
    const size_t at = b.size();
    b.resize(at + width, 0);
    std::memcpy(&b[at], text.data(), std::min(text.size(), width));
}

// A "VIP " file of version 262 whose objects all play parts of SRC.HDP.
Bytes OlderArrangement(const std::string& hdFolder) {
    // The fields have no tags, so order and widths are the format. Before the tracks come 308
    // bytes; each track takes 50 bytes and 1,000 records of 262, or 262,050; three zero counts and
    // a block of 488 end the file, 8,386,408 bytes in all.
    Bytes b;
    PutText(b, "ZORP", 4);
    PutText(b, "VIP ", 4);
    // The length of kObjects * 1000 gives 1,000,000 frames, which covers the last object's end at
    // 999 * 1000 + 900 = 999,900.
    for (int32_t v : {0, 0, 0, 0, 262, kMixerRow32, kTracks, kObjects * 1000, 1, 44100})
        PutI32(b, v);
    PutText(b, hdFolder, 130);
    PutText(b, "SRC.HDP", 98);
    PutText(b, "", 30);
    b.push_back(0);
    b.push_back(0);
    for (int32_t t = 0; t < kTracks; ++t) {
        // The object count precedes its records, so it must equal the number of records the inner
        // loop appends.
        PutI32(b, kObjects);
        PutI32(b, 0);
        PutI32(b, 20000);
        PutI32(b, 0);
        PutText(b, "Track " + std::to_string(t + 1), 30);
        PutI32(b, 0);
        for (int32_t i = 0; i < kObjects; ++i) {
            // Here 262 is the size of one record in bytes; the 262 in the header is the version.
            // Bytes not stored below stay zero, which also ends the name.
            Bytes r(262, 0);
            const std::string name = "Obj" + std::to_string(i);
            std::memcpy(r.data(), name.data(), name.size());
            StoreU16(r.data(), 30, 0);
            StoreU16(r.data(), 32, static_cast<uint16_t>(t % 2));
            // Start of the part within the source. For i = 999 this is 96,903, and its end at
            // 97,803 still lies inside the 100,000 source frames. The modulo keeps that true if
            // kObjects grows.
            const int32_t from = (i * 97) % (kSourceFrames - 1000);
            StoreI32(r.data(), 34, from);
            StoreI32(r.data(), 38, from + 900);
            // Objects stand 1,000 frames apart and last 900, so neighbours never overlap: object 1
            // covers 1,000 to 1,900 and object 2 starts at 2,000.
            StoreI32(r.data(), 42, i * 1000);
            StoreI32(r.data(), 46, i * 1000 + 900);
            StoreI32(r.data(), 80, 30000);
            StoreF32(r.data(), 106, 120.0f);
            b.insert(b.end(), r.begin(), r.end());
        }
    }
    for (int list = 0; list < 3; ++list)
        PutI32(b, 0);
    // The closing block is addressed from its own start, because that depends on the number of
    // tracks and objects before it.
    const size_t info = b.size();
    b.resize(info + 488, 0);
    StoreI32(b.data(), static_cast<int>(info + 24), 4);
    StoreI32(b.data(), static_cast<int>(info + 28), 4);
    StoreF32(b.data(), static_cast<int>(info + 32), 120.0f);
    StoreI32(b.data(), static_cast<int>(info + 36), 192);
    return b;
}

// Adds up the entry counts of the tracks, so it shows that the objects were made but not that
// their contents are right.
int32_t ObjectCount(ProjektInfo* a) {
    int32_t n = 0;
    for (SampleInfo* t : Tracks(a))
        n += t->si_EntryCount;
    return n;
}

// Every question is cancelled: a load that asks one is no load to time.
class QuietServices : public RecordingServices {
public:
    // The call is passed to the base class first so that it is kept for Said(), and its answer is
    // then replaced by 2.
    int32_t MessageDlg(const char* a, const char* b, const char* c) override {
        RecordingServices::MessageDlg(a, b, c);
        return 2;
    }
    int32_t MessageHelpDlg(const char* a, const char* b, const char* c, const char* d) override {
        RecordingServices::MessageHelpDlg(a, b, c, d);
        return 2;
    }
    bool RunFileDialog(FileDialogRequest&) override { return false; }
};

struct Setting {
    // Order matters here: strings, defaults, folders and drives come first, then the HD project
    // that the objects refer to, then the older file, and last the project file made by loading
    // that one. A failing step leaves ok false and its reason in why.
    Setting() {
        platform::ResourceError error;
        ok = strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error);
        if (!ok) {
            why = "the string table could not be read";
            return;
        }
        InstallStringResources(&strings);
        // Runs before the directories and option flags are set, so that its defaults cannot
        // replace them.
        InitDefaults();
        // The process id keeps two runs at the same time out of each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("brivio-older-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "hdp");
        std::filesystem::create_directories(folder / "vip");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (folder / "hdp").c_str());
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", (folder / "vip").c_str());
        UndoSwitches = 0;
        OptionFlags = 0;
        drives.setDrive('C', folder.string());
        platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);

        const std::string hd = (folder / "hdp").string();
        NewProjektParams r = PhysicalRecord("SRC.HDP", MEM_DISK, kSourceFrames, 2, hd.c_str());
        source = CreateProjekt(&r);
        // The null test comes first, so a project that could not be created is never passed on to
        // be written.
        ok = source != nullptr && WriteProjectFile(source, (hd + "/SRC.HDP").c_str(), 0) == 1;
        if (!ok) {
            why = "the HD project could not be written";
            return;
        }
        source->pi_Saved = 1;
        older = (folder / "vip" / "OLD.VIP").string();
        const Bytes bytes = OlderArrangement(hd);
        std::ofstream out(older, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the stream; LoadProject reads this file next and could otherwise miss
        // its tail.
        out.close();
        current = (folder / "vip" / "NEW.VIP").string();
        ProjektInfo* a = LoadProject(older.c_str(), nullptr, 0);
        // The -1 tells a failed load from an arrangement without objects. It also fails the next
        // comparison, so WriteProjectFile never receives a null project.
        const int32_t count = a != nullptr ? ObjectCount(a) : -1;
        ok = count == kTracks * kObjects && WriteProjectFile(a, current.c_str(), 0) == 1;
        // A count of 32000 in this message means that the load was right and the save failed.
        if (!ok)
            why = "the older file gave " + std::to_string(count) + " objects" + Said();
        if (a != nullptr)
            Close(a);
    }
    // Projects are closed before their folder is removed. The error code form of remove_all
    // reports a failure through ec instead of throwing out of the destructor.
    ~Setting() {
        if (ok)
            CloseEveryProject(docTemplate);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // What the services were asked, for a setting that failed.
    std::string Said() const {
        std::string text;
        for (const RecordingServices::Call& c : services.Calls())
            text += ", " + c.what + " " + c.text;
        return text;
    }
    // Clears the change mark before closing, so the arrangement does not count as changed when
    // CloseProjekt sees it.
    static void Close(ProjektInfo* a) {
        a->pi_Changes = 0;
        CloseProjekt(a);
    }

    bool ok = false;
    std::string why;
    QuietServices services;
    platform::ResourceScript strings;
    // Must stay declared before docTemplate, which takes its address: members are built in this
    // order and destroyed in reverse.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    platform::DriveTable drives;
    std::filesystem::path folder;
    ProjektInfo* source = nullptr;
    std::string older;
    std::string current;
};

// Built on the first call and shared by both benchmarks, so the files are made once, outside the
// timed loops, and removed when the program exits.
Setting& TheSetting() {
    static Setting s;
    return s;
}

void RunLoad(benchmark::State& state, bool olderForm) {
    Setting& s = TheSetting();
    if (!s.ok) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    const std::string& path = olderForm ? s.older : s.current;
    // An untimed load checks the count before the loop, and has the file read once before timing
    // starts.
    ProjektInfo* first = LoadProject(path.c_str(), nullptr, 0);
    const int32_t count = first != nullptr ? ObjectCount(first) : -1;
    if (first != nullptr)
        Setting::Close(first);
    if (count != kTracks * kObjects) {
        state.SkipWithError(("loaded " + std::to_string(count) + " objects").c_str());
        return;
    }
    for (auto _ : state) {
        ProjektInfo* a = LoadProject(path.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(a);
        // Only LoadProject is timed. Closing happens with the clock stopped, and keeps
        // arrangements from piling up over the iterations.
        state.PauseTiming();
        if (a == nullptr) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("a load failed");
            break;
        }
        Setting::Close(a);
        state.ResumeTiming();
    }
    state.counters["objects"] = kTracks * kObjects;
}

void BM_LoadOlderVipArrangement(benchmark::State& state) {
    RunLoad(state, true);
}
void BM_LoadProjectFileArrangement(benchmark::State& state) {
    RunLoad(state, false);
}

} // namespace

BENCHMARK(BM_LoadOlderVipArrangement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProjectFileArrangement)->Unit(benchmark::kMillisecond);
