// Feeds arbitrary bytes to the project reader as a project file. Built as a
// libFuzzer target with clang, and as a replay program that runs the inputs
// of a corpus and can write the seed corpus.

#include <vector>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/project/legacy_project.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/projekt_records.h"
#include "fuzz_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

size_t Find(const Bytes& b, const char* id, int n = 0) {
    for (size_t i = 12; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0 && n-- == 0)
            return i;
    return 0;
}

// A RAM project whose header and data chunk claim gigabytes the file does
// not hold.
Bytes HugeRamProject() {
    PhysicalHeader h;
    h.size = 486998080;
    h.trackCount = 2;
    h.bits = 16;
    h.bytesPerValue = 2;
    h.flags = MEM_RAM;
    Bytes b(20 + kPhysicalHeaderBytes + 8, 0);
    std::memcpy(&b[0], "RIFF", 4);
    std::memcpy(&b[8], "ZORPSRAP", 8);
    StoreU32(b.data(), 16, kPhysicalHeaderBytes);
    EncodePhysicalHeader(h, &b[20]);
    std::memcpy(&b[20 + kPhysicalHeaderBytes], "data", 4);
    StoreU32(b.data(), 24 + kPhysicalHeaderBytes, 0xFFFFFFFF);
    b.resize(2048, 0);
    StoreU32(b.data(), 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

void PutI32(Bytes& b, int32_t v) {
    b.resize(b.size() + 4);
    StoreI32(b.data(), static_cast<int>(b.size() - 4), v);
}

// Damaged forms of the older seeds: counts, sizes, rate and texts that no
// reader may trust.
void WriteHostileOlderSeeds(const std::string& dir, const Bytes& play) {
    const Bytes vip = ReadFile(dir + "/seed-BRV262.VIP");
    // Offsets in the "BRV1" seed: the header's fields, the first track header
    // after the one file record, and its first entry.
    constexpr size_t kExtraSize = 20, kTracks = 32, kFiles = 40, kRate = 44;
    constexpr size_t kTrack = 48 + kOlderFileBytes, kEntry = kTrack + 46 + 4;
    const size_t info = vip.size() - kLegacyInfoBytes;
    struct Damage {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Damage damages[] = {
        {"old-tracks-0.VIP", kTracks, 0},
        {"old-tracks-33.VIP", kTracks, 33},
        {"old-tracks-2e31.VIP", kTracks, 0x80000000u},
        {"old-files-past-end.VIP", kFiles, 5000},
        {"old-entries-past-end.VIP", kTrack, 0x01000000},
        {"old-extras-count.VIP", kTrack + 4, 0x40000000},
        {"old-extras-size.VIP", kExtraSize, 0x40000000},
        {"old-extras-negative.VIP", kExtraSize, 0xFFFFFFF4u},
        {"old-rate-0.VIP", kRate, 0},
        {"old-file-number.VIP", kEntry + 30, 0x00010001},
        {"old-divisions-0.VIP", info + 28, 0},
        {"old-tempo-nan.VIP", info + 32, 0x7FC00000},
    };
    for (const Damage& d : damages) {
        Bytes b = vip;
        StoreU32(b.data(), static_cast<int>(d.at), d.value);
        WriteFile(dir + "/" + d.name, b);
    }
    Bytes both = vip;
    StoreU32(both.data(), kTrack + 4, 0x40000000);
    StoreU32(both.data(), kExtraSize, 0x40000000);
    WriteFile(dir + "/old-extras-overflow.VIP", both);
    Bytes name = vip;
    std::memset(&name[kEntry], 'x', 30);
    std::memset(&name[48 + 130], 'n', 98);
    WriteFile(dir + "/old-unterminated.VIP", name);

    // "PLAY": tracks at 8, the first track's entry count at 16.
    const Damage playDamages[] = {
        {"old-tracks-0.PLY", 8, 0},
        {"old-tracks-33.PLY", 8, 33},
        {"old-tracks-2e31.PLY", 8, 0x80000000u},
        {"old-entries-past-end.PLY", 16, 0x00800000},
    };
    for (const Damage& d : playDamages) {
        Bytes b = play;
        StoreU32(b.data(), static_cast<int>(d.at), d.value);
        WriteFile(dir + "/" + d.name, b);
    }
    Bytes playName = play;
    std::memset(&playName[20 + 54], 'x', 30 + 130 + 130);
    WriteFile(dir + "/old-unterminated.PLY", playName);
    Bytes playRate = play;
    StoreU32(playRate.data(), static_cast<int>(20 + kLegacyEntryBytes), 0);
    WriteFile(dir + "/old-rate-0.PLY", playRate);
}

// An older arrangement of each layout: a "PLAY" file of one object on
// seed.HDP, and "VIP " and "BRV1" files of one file record and one object
// per entry version, each with its lists and information record.
void WriteOlderSeeds(const std::string& dir) {
    Bytes play;
    for (const char* tag : {"ZORP", "PLAY"})
        play.insert(play.end(), tag, tag + 4);
    PutI32(play, 1);
    PutI32(play, 44100);
    PutI32(play, 1);
    Bytes entry(kLegacyEntryBytes, 0);
    StoreI32(entry.data(), 4, 1000);
    StoreI32(entry.data(), 12, 1000);
    StoreU32(entry.data(), 16, 0x8000);
    std::snprintf(reinterpret_cast<char*>(&entry[84]), 130, "%s", HDDirectory);
    std::memcpy(&entry[214], "seed.HDP", 8);
    play.insert(play.end(), entry.begin(), entry.end());
    PutI32(play, 44100);
    for (int list = 0; list < 3; ++list)
        PutI32(play, 0);
    play.resize(play.size() + kLegacyInfoBytes, 0);
    WriteFile(dir + "/seed.PLY", play);

    const std::pair<const char*, int32_t> layouts[] = {{"VIP ", 106}, {"VIP ", 114}, {"BRV1", 262}};
    for (const auto& [tag, version] : layouts) {
        Bytes b;
        for (const char* t : {"ZORP", tag})
            b.insert(b.end(), t, t + 4);
        for (int32_t v : {0, 0, 0, 8, version, 2, 2, 44100, 1, 44100})
            PutI32(b, v);
        Bytes file(kOlderFileBytes, 0);
        std::snprintf(reinterpret_cast<char*>(file.data()), 130, "%s", HDDirectory);
        std::memcpy(&file[130], "seed.HDP", 8);
        b.insert(b.end(), file.begin(), file.end());
        for (int t = 0; t < 2; ++t) {
            for (int32_t v : {1, 1, 20000, 0})
                PutI32(b, v);
            b.resize(b.size() + 30 + 4, 0);
            Bytes e(static_cast<size_t>(OlderEntryBytes(version)), 0);
            StoreI32(e.data(), 38, 1000);
            StoreI32(e.data(), 42, 100 * t);
            StoreI32(e.data(), 46, 1000 + 100 * t);
            b.insert(b.end(), e.begin(), e.end());
            b.resize(b.size() + 8, 0);
        }
        PutI32(b, 1);
        b.resize(b.size() + 62, 0);
        PutI32(b, 0);
        PutI32(b, 1);
        b.resize(b.size() + 50, 0);
        b.resize(b.size() + kLegacyInfoBytes, 0);
        WriteFile(dir + "/seed-" + std::string(tag, 3) + std::to_string(version) + ".VIP", b);
    }
    WriteHostileOlderSeeds(dir, play);
}

// Seeds: an arrangement with objects on an HD project, the HD project, a RAM
// project, and damaged forms of them.
void WriteSeeds(const std::string& dir) {
    FuzzHarness& h = TheHarness();
    NewProjektParams r = PhysicalRecord("seed.HDP", MEM_DISK, 3000, 2, HDDirectory);
    ProjektInfo* hd = CreateProjekt(&r);
    hd->pi_Flags2 |= PI2_KEEP_FILES;
    NewCursorEntry(hd, {100, "S"});
    const std::string hdPath = std::string(HDDirectory) + "/seed.HDP";
    if (!WriteProjectFile(hd, hdPath.c_str(), 0))
        std::abort(); // a seed that is not written fuzzes nothing
    hd->pi_Saved = 1;
    r.np_Flags = MEM_RAM;
    r.np_Name = "seed.RAP";
    r.np_Length = 64;
    ProjektInfo* ram = CreateProjekt(&r);
    if (!WriteProjectFile(ram, (dir + "/seed.RAP").c_str(), 0))
        std::abort(); // a seed that is not written fuzzes nothing
    NewProjektParams a = ArrangementRecord("seed.VIP", 2, 2);
    a.np_Length = 44100;
    ProjektInfo* arr = NewDocumentFromRecord(&a);
    if (hd == nullptr || ram == nullptr || arr == nullptr) {
        std::fprintf(stderr, "seed projects not made: %d %d %d\n", hd != nullptr, ram != nullptr,
                     arr != nullptr);
        for (const std::string& text : h.services.Texts("MessageBox"))
            std::fprintf(stderr, "%s\n", text.c_str());
        std::exit(1);
    }
    ObjectRecord o;
    o.sourceEnd = 1000;
    o.start = 10;
    o.end = 1010;
    o.fadeIn = 20;
    o.id = 100001;
    CreateEntryFromRecord(FirstTrack(arr), o, hd);
    o.start = 2000;
    o.end = 3000;
    o.id = 100002;
    CreateEntryFromRecord(TrackAt(arr, 1), o, hd);
    NewRangeEntry(arr, {0, 500, -1, 1, "R"});
    NewCursorEntry(arr, {50, "E"});
    if (!WriteProjectFile(arr, (dir + "/seed.VIP").c_str(), 0))
        std::abort(); // a seed that is not written fuzzes nothing
    std::filesystem::copy_file(hdPath, dir + "/seed.HDP",
                               std::filesystem::copy_options::overwrite_existing);
    h.CloseAll();

    const Bytes song = ReadFile(dir + "/seed.VIP");
    struct Damage {
        const char* name;
        void (*apply)(Bytes&);
    };
    const Damage damages[] = {
        {"phys-type.VIP", [](Bytes& b) { b[Find(b, "phys")] = 'q'; }},
        {"trks-type.VIP", [](Bytes& b) { b[Find(b, "trks")] = 'q'; }},
        {"trck-type.VIP", [](Bytes& b) { b[Find(b, "trck", 1) + 3] = 'x'; }},
        {"objs-size.VIP", [](Bytes& b) { StoreU32(b.data(), Find(b, "objs") - 4, 0x7000); }},
        {"objs-short.VIP", [](Bytes& b) { StoreU32(b.data(), Find(b, "objs") - 4, 4); }},
    };
    for (const Damage& d : damages) {
        Bytes b = song;
        d.apply(b);
        WriteFile(dir + "/" + d.name, b);
    }
    WriteFile(dir + "/huge.RAP", HugeRamProject());
    WriteOlderSeeds(dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness& h = TheHarness();
    std::string path = h.WriteInput("input.VIP", data, size);
    char name[260];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    if (platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 0)) {
        // The project forms go to the form reader, the older arrangements
        // to theirs, as the load command sends them.
        const int32_t kind = DetectFileKind(f, name);
        CloseMmioFile(f);
        if (kind == FK_OLD_PLAYLIST || kind == FK_OLD_VIP || kind == FK_OLD_BRV1) {
            LoadProject(name, nullptr, 1);
        } else if ((f = OpenMmioFile(name, platform::kMmioRead, 0)) != nullptr) {
            ReadProject(name, f, 1, nullptr, 0, 0, 1);
            CloseMmioFile(f);
        }
    }
    h.CloseAll();
    return 0;
}

#ifdef BRIVIO_FUZZ_REPLAY
int main(int argc, char** argv) {
    return ReplayMain(argc, argv, WriteSeeds);
}
#endif
