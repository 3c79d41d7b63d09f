/*
 * Feeds small hand-made files and samples to the media loading code and checks the kind each file
 * is given, the project a load returns and the peak overviews kept beside the sample values. Byte
 * builders make the file heads, and the fixture turns bytes into a detected kind or a list of
 * values into a project in memory. Refused and damaged loads are judged by the returned pointer
 * together with the message box texts recorded in services, so a test that loads several files
 * clears that record in between. Loader hooks, the current project and the simulated write failure
 * stay in force after the call they were set for, so the tests that set them also restore or
 * switch them off.
 */
#include "arranger/model/files/media/media_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/overview_values.h"
#include "arranger/model/tests/project_file_fixture.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/profile/folders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 44-byte WAVE header followed by present bytes of data. The data chunk claims dataSize
// bytes, whatever present is, so passing a dataSize larger than present gives a truncated file.
Bytes Wave(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t dataSize, size_t present) {
    Bytes b(44 + present, 0);
    std::memcpy(&b[0], "RIFF", 4);
    // The RIFF size counts everything after its own 8-byte header: the other 36 header bytes plus
    // the data really present, not the claimed dataSize.
    StoreU32(b.data(), 4, static_cast<uint32_t>(36 + present));
    std::memcpy(&b[8], "WAVEfmt ", 8);
    StoreU32(b.data(), 16, 16);
    StoreU16(b.data(), 20, tag);
    StoreU16(b.data(), 22, channels);
    StoreU32(b.data(), 24, 22050);
    // Bytes per second and, below, bytes per frame follow from the format: 2 channels of 16 bits
    // give 4 bytes a frame and 88200 bytes a second.
    StoreU32(b.data(), 28, 22050u * channels * bits / 8);
    StoreU16(b.data(), 32, static_cast<uint16_t>(channels * bits / 8));
    StoreU16(b.data(), 34, bits);
    std::memcpy(&b[36], "data", 4);
    StoreU32(b.data(), 40, dataSize);
    // Data bytes count up from 1 and wrap to 0 after 255, so the first sample value is known and
    // is not silence.
    for (size_t i = 0; i < present; ++i)
        b[44 + i] = static_cast<uint8_t>(i + 1);
    return b;
}

// Smallest RIFF file with one chunk: form type at 8, chunk id at 12 and a chunk size left at zero.
// Both arguments must have at least 4 characters, since exactly 4 bytes are copied from each.
Bytes Riff(const char* form, const char* first) {
    Bytes b(20, 0);
    std::memcpy(&b[0], "RIFF", 4);
    StoreU32(b.data(), 4, 12);
    std::memcpy(&b[8], form, 4);
    std::memcpy(&b[12], first, 4);
    return b;
}

// The head of an AVI file: "hdrl" with its main header and one stream list
// whose stream header is strhBytes long.
Bytes AviHead(uint32_t strhBytes) {
    // The terms are, in order, the RIFF header, the hdrl list header, the avih chunk header and
    // its 56 bytes, the strl list header, the strh chunk header and its body. With strhBytes 56
    // that makes 164 bytes. strhBytes must be at least 4, because the stream type is written at
    // the start of the body.
    Bytes b(12 + 12 + 8 + 56 + 12 + 8 + strhBytes, 0);
    std::memcpy(&b[0], "RIFF", 4);
    StoreU32(b.data(), 4, uint32_t(b.size() - 8));
    std::memcpy(&b[8], "AVI LIST", 8);
    // A list size counts from its type name onward, and the name hdrl starts at offset 20; hence
    // 144 for a 164-byte file.
    StoreU32(b.data(), 16, uint32_t(b.size() - 20));
    std::memcpy(&b[20], "hdrlavih", 8);
    StoreU32(b.data(), 28, 56);
    std::memcpy(&b[88], "LIST", 4);
    // 12 is the name strl plus the 8-byte strh chunk header.
    StoreU32(b.data(), 92, 12 + strhBytes);
    std::memcpy(&b[96], "strlstrh", 8);
    StoreU32(b.data(), 104, strhBytes);
    std::memcpy(&b[108], "vids", 4);
    return b;
}

// Adds to the project fixture the steps the tests share: classify bytes under a given name, make a
// one-track sample from listed values, and read back one overview value.
class MediaLoader : public ProjectFileTest {
protected:
    // The bytes go to disk first because detection works on an open file together with its name;
    // the same bytes can be of different kinds under different names. An existing file at path is
    // replaced, which lets a test try other contents under one name.
    int32_t KindOf(const Bytes& bytes, const std::string& path) {
        WriteBytes(path, bytes);
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 1);
        EXPECT_NE(f, nullptr);
        int32_t kind = DetectFileKind(f, name);
        CloseMmioFile(f);
        return kind;
    }

    // A sample of the values, padded with zeros to length.
    ProjektInfo* Sample(int32_t bits, std::initializer_list<int> values, int32_t length = 0) {
        NewProjektParams r{};
        // The longer of the two wins, so a length below the number of values cuts nothing off, and
        // leaving it at 0 means exactly the listed values.
        r.np_Length = std::max(length, static_cast<int32_t>(values.size()));
        r.np_Bits = bits;
        r.np_Flags = MEM_RAM;
        r.np_TrackCount = 1;
        r.np_Name = "s";
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_WindowFlag = 1;
        r.np_Rate = 22050;
        r.np_MaxPlayChannels = 1;
        ProjektInfo* p = CreateProjekt(&r);
        // The pointer's value width must match the track: 1 byte for 8 bits, otherwise 2. The
        // setter chosen in the loop follows the same test.
        VPointer* w = CreateVPointer(FirstTrack(p), 0, VP_WRITE, bits == 8 ? 1 : 2, "T", 1);
        std::vector<int> all(values);
        all.resize(static_cast<size_t>(r.np_Length), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            if (bits == 8)
                SetCurrentByte(w, static_cast<int8_t>(all[i]));
            else
                SetCurrentShort(w, static_cast<int16_t>(all[i]));
            // Stepping is skipped after the last value, so the write pointer stays inside the
            // track.
            if (i + 1 < all.size())
                StepOn(w);
        }
        FreeVPointer(w, "T", 1);
        return p;
    }

    // Reads one value of the first track's overview. The index counts overview values, not
    // samples: index 1 stands for samples 128 to 255. The width is taken from the overview itself,
    // so 8 and 16 bit samples both work.
    int Overview(ProjektInfo* p, int index) {
        SampleInfo* o = FirstTrack(p)->si_Overview;
        VPointer* w = CreateVPointer(o, index, VP_READ, o->si_BytesPerValue, "T", 1);
        int v = o->si_BytesPerValue == 1 ? CurrentByte(w) : CurrentShort(w);
        FreeVPointer(w, "T", 1);
        return v;
    }
};

// Runs each case through KindOf, with names and contents chosen to show which of the two decides.
// The float WAVE bytes, for instance, are a stream under .wav but raw under .raw, and the ELF
// bytes are raw here because the file lies outside the synth folder.
TEST_F(MediaLoader, FilesAreClassifiedInTheProbeOrder) {
    Bytes zorp = {'Z', 'O', 'R', 'P', 'Q', 'A', 'V', 'H'};
    zorp.resize(36, 0);
    const Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t kind;
    } cases[] = {
        {"empty.wav", {}, FK_EMPTY},
        {"one.bin", {'x'}, FK_RAW},
        {"song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, FK_MIDI},
        {"clip.avi", AviHead(56), FK_AVI},
        // A RIFF AVI form without its headers is no video.
        {"bare.avi", Riff("AVI ", "LIST"), FK_RAW},
        {"short.avi", AviHead(40), FK_RAW},
        // Pictures are the picture readers' to recognise.
        {"pic.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0}, FK_RAW},
        {"pcm.wav", Wave(1, 2, 16, 8, 8), FK_WAVE},
        {"float.wav", Wave(3, 1, 32, 8, 8), FK_STREAM},
        {"float.raw", Wave(3, 1, 32, 8, 8), FK_RAW},
        // A WAVE name on bytes without a RIFF header is headerless data.
        {"headerless.wav", {0x10, 0x00, 0xFF, 0x7F, 0x80, 0x01}, FK_RAW},
        {"HEADERLESS.WAV", {'R', 'I', 'F', 0}, FK_RAW},
        {"song.vip", Riff("ZORP", "SVIP"), FK_ARRANGEMENT},
        {"take.hdp", Riff("ZORP", "SHDP"), FK_HD_PROJECT},
        {"net.itr", Riff("ZORP", "INTR"), FK_NET_TRACK},
        {"old.hdp", zorp, FK_OLD_HD},
        {"old.vip", {'Z', 'O', 'R', 'P', 'P', 'L', 'A', 'Y'}, FK_OLD_PLAYLIST},
        {"sound.aif", {'F', 'O', 'R', 'M'}, FK_STREAM},
        {"tune.mp3", {0xFF, 0xFB, 0x90, 0x00}, FK_STREAM},
        {"movie.mov", {0, 0, 0, 8, 'f', 't'}, FK_MOVIE},
        {"elsewhere.syn", elf, FK_RAW},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KindOf(c.bytes, Path(c.name)), c.kind) << c.name;
}

// Both checks use the same path in the program's Synth folder, so only the contents can account
// for the different kinds.
TEST_F(MediaLoader, OnlyAnElfFileInTheSynthFolderIsAPlugIn) {
    const std::string synth = platform::ProgramFolder() + "/Synth";
    // True only if the folder was created here; a folder that was already there is left in place
    // at the end.
    const bool made = std::filesystem::create_directories(synth);
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's probe file.
    const std::string plugin = synth + "/probe-" + std::to_string(::getpid()) + ".syn";
    EXPECT_EQ(KindOf({0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, plugin), FK_SYNTH);
    EXPECT_EQ(KindOf({'#', '!', '/', 'b'}, plugin), FK_RAW);
    std::filesystem::remove(plugin);
    if (made)
        std::filesystem::remove(synth);
}

TEST_F(MediaLoader, PcmWaveAndAiffLoadAndOtherDataIsRefused) {
    WriteBytes(Path("mono8.wav"), Wave(1, 1, 8, 4, 4));
    ProjektInfo* p = LoadMediaFile(Path("mono8.wav").c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FirstTrack(p)->si_Bits, 8);
    VPointer* w = CreateBytePointer(FirstTrack(p), 0, VP_READ, "T", 1);
    // The first data byte is 1. Unsigned 8-bit audio has its zero at 128, so the value held in
    // memory is 1 - 128 = -127.
    EXPECT_EQ(CurrentByte(w), 1 - 128) << "unsigned file bytes become signed";
    FreeVPointer(w, "T", 1);

    // Clearing makes text 0 in the check below the message of this load and not of an earlier one.
    services.Clear();
    WriteBytes(Path("deep.wav"), Wave(1, 1, 24, 6, 6));
    EXPECT_EQ(LoadMediaFile(Path("deep.wav").c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(services.Texts("MessageBox").at(0), LoadResString(1850))
        << "other sample formats go to the stream importer, absent here";

    services.Clear();
    WriteBytes(Path("tune.mp3"), {0xFF, 0xFB, 0x90, 0x00});
    EXPECT_EQ(LoadMediaFile(Path("tune.mp3").c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(services.Texts("MessageBox").at(0), LoadResString(1850));

    const std::string aiff = Path("tone.aiff");
    // Needs the sox command on the path. 0.01 seconds at 22050 Hz is about 220 frames, which
    // leaves value 50, compared further down, well inside the tone.
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 -b 16 " + aiff + " synth 0.01 sine 300").c_str()),
              0);
    ProjektInfo* a = LoadMediaFile(aiff.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pi_TrackCount, 2);
    EXPECT_EQ(a->pi_Rate, 22050);

    // The same tone as WAVE gives the same values.
    const std::string wave = Path("tone.wav");
    ASSERT_EQ(std::system(("sox " + aiff + " " + wave).c_str()), 0);
    ProjektInfo* b = LoadMediaFile(wave.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->pi_Size, b->pi_Size);
    VPointer* wa = CreateShortPointer(TrackAt(a, 1), 50, VP_READ, "T", 1);
    VPointer* wb = CreateShortPointer(TrackAt(b, 1), 50, VP_READ, "T", 1);
    // Rules out that the two files agree merely because both are silent. At value 50 a 300 Hz tone
    // has run through about 0.68 of a period, far from a zero crossing.
    EXPECT_NE(CurrentShort(wa), 0);
    EXPECT_EQ(CurrentShort(wa), CurrentShort(wb));
    FreeVPointer(wa, "T", 1);
    FreeVPointer(wb, "T", 1);
}

// What the kinds' own loaders were handed, and the project they give back.
ProjektInfo* gLoaded = nullptr;
// Both records are written by RecordLoad and emptied before each load, so a loader that was not
// called shows up as an empty path.
std::string gLoaderPath;
ProjektInfo* gLoaderReceiver = nullptr;

ProjektInfo* RecordLoad(const char* path, ProjektInfo* receiver) {
    gLoaderPath = path;
    gLoaderReceiver = receiver;
    return gLoaded;
}

// Fits the movie loader's signature, which has a third argument; that argument is dropped, so
// movie loads are recorded like the others.
ProjektInfo* RecordMovieLoad(const char* path, ProjektInfo* receiver, int32_t) {
    return RecordLoad(path, receiver);
}

// Each kind is loaded with a receiver, without one, and then with its loader removed. A null
// receiver becomes the current project for AVI and movie files but stays null for MIDI; without a
// loader the load returns null and shows message 1850.
TEST_F(MediaLoader, KindsWithALoaderOfTheirOwnGetTheFileAndTheReceiver) {
    ProjektInfo* const arrangement = Sample(16, {0});
    ProjektInfo* const current = Sample(16, {0});
    gLoaded = Sample(16, {0});
    ProjektInfo* const previousCurrent = CurrentProjekt;
    CurrentProjekt = current;
    // Only the MIDI loader is handed the arrangement as it is, none included.
    struct Case {
        const char* name;
        Bytes bytes;
        // Sets the kind's hook when true and clears it when false. The lambdas capture nothing,
        // which is what lets them convert to a plain function pointer.
        void (*install)(bool);
        bool receivesCurrent;
    } cases[] = {
        {"song.mid",
         {'M', 'T', 'h', 'd', 0, 0, 0, 6},
         [](bool on) {
             InstallMidiObjectHooks({on ? RecordLoad : nullptr, nullptr, nullptr});
         },
         false},
        {"clip.avi", AviHead(56), [](bool on) { VideoProjectCreator = on ? RecordLoad : nullptr; },
         true},
        {"movie.mov",
         {0, 0, 0, 8, 'f', 't'},
         [](bool on) { MovieFileLoader = on ? RecordMovieLoad : nullptr; },
         true},
    };
    const MidiObjectHooks previousMidi = CurrentMidiObjectHooks();
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        WriteBytes(path, c.bytes);
        for (ProjektInfo* given : {arrangement, static_cast<ProjektInfo*>(nullptr)}) {
            c.install(true);
            // Both rounds load the same path, so without this reset the record of the first round
            // would pass for a call in the second.
            gLoaderPath.clear();
            gLoaderReceiver = nullptr;
            EXPECT_EQ(LoadMediaFile(path.c_str(), 0, given, 120.0f, nullptr), gLoaded) << c.name;
            EXPECT_EQ(gLoaderPath, path) << c.name;
            EXPECT_EQ(gLoaderReceiver, given == nullptr && c.receivesCurrent ? current : given)
                << c.name;
        }
        c.install(false);
        services.Clear();
        EXPECT_EQ(LoadMediaFile(path.c_str(), 0, arrangement, 120.0f, nullptr), nullptr) << c.name;
        ASSERT_FALSE(services.Texts("MessageBox").empty()) << c.name;
        EXPECT_EQ(services.Texts("MessageBox").at(0), LoadResString(1850)) << c.name;
    }
    // Puts back the MIDI hooks saved before the loop. The video and movie hooks are already null
    // from their last install(false).
    InstallMidiObjectHooks(previousMidi);
    CurrentProjekt = previousCurrent;
}

TEST_F(MediaLoader, ATruncatedWaveLoadsWhatIsThereWithTheReadMessage) {
    // The header claims 1000 bytes but 601 follow: 300 whole 16-bit mono frames and one byte over.
    WriteBytes(Path("cut.wav"), Wave(1, 1, 16, 1000, 601));
    ProjektInfo* p = LoadMediaFile(Path("cut.wav").c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 300) << "the half frame at the end is no data";
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u) << "reported once";
    EXPECT_NE(services.Texts("MessageBox")[0].find("Erreur de lecture"), std::string::npos);

    // Here the cut falls between frames: 600 bytes at 4 bytes a stereo frame are 150 frames. The
    // missing data must still be reported, although no frame is broken.
    WriteBytes(Path("whole.wav"), Wave(1, 2, 16, 1000, 600));
    services.Clear();
    p = LoadMediaFile(Path("whole.wav").c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 150);
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u) << "an end on a whole frame";
    EXPECT_NE(services.Texts("MessageBox")[0].find("Erreur de lecture"), std::string::npos);
}

// An overview value is the largest magnitude in its group of 128, so -300 outweighs 100 and gives
// 300. The lowest values have no positive counterpart in their width and are held at the maximum:
// -32768 gives 32767 and -128 gives 127.
TEST_F(MediaLoader, OverviewsHoldOnePeakPerGroup) {
    ProjektInfo* p16 = Sample(16, {100, -300, 50}, 128);
    ProjektInfo* low = Sample(16, {-32768}, 128);
    ProjektInfo* p8 = Sample(8, {-128, 3}, 128);
    for (ProjektInfo* p : {p16, low, p8})
        UpdateProjektOverviews(p, 0, 128);
    EXPECT_EQ(Overview(p16, 0), 300);
    EXPECT_EQ(Overview(low, 0), 32767);
    EXPECT_EQ(Overview(p8, 0), 127);
    // The overview holds length / 128 values, so the short last group of a
    // 200-value sample has no value of its own.
    ProjektInfo* odd = Sample(16, {5}, 200);
    EXPECT_EQ(FirstTrack(odd)->si_Overview->si_Length, 1);
    EXPECT_EQ(UpdateProjektOverviews(odd, 0, 200), 1);
    EXPECT_EQ(Overview(odd, 0), 5);

    NewProjektParams r{};
    r.np_Length = 2000;
    r.np_Bits = 16;
    r.np_Flags = MEM_RAM;
    r.np_TrackCount = 1;
    r.np_Name = "long";
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_Rate = 22050;
    ProjektInfo* p = CreateProjekt(&r);
    SampleInfo* o = FirstTrack(p)->si_Overview;
    for (int i = 0; i < o->si_Length; ++i)
        EXPECT_EQ(Overview(p, i), 0) << "a new overview is silent";
    VPointer* w = CreateShortPointer(FirstTrack(p), 0, VP_WRITE, "T", 1);
    for (int i = 0; i < 2000; ++i) {
        SetCurrentShort(w, 1000);
        if (i + 1 < 2000)
            StepOn(w);
    }
    FreeVPointer(w, "T", 1);
    // Marks every overview value with -7. A peak is a magnitude and cannot be negative, so entries
    // the partial update leaves alone can be told from those it rewrites.
    w = CreateShortPointer(o, 0, VP_WRITE, "T", 1);
    for (int i = 0; i < o->si_Length; ++i) {
        SetCurrentShort(w, -7);
        if (i + 1 < o->si_Length)
            StepOn(w);
    }
    FreeVPointer(w, "T", 1);
    UpdateOverview(FirstTrack(p), 1000, 500);
    // The update starts at sample 1000, in group 1000 / 128 = 7, and entries 7 to 10 take the new
    // peak. Entries before and after must keep the mark.
    for (int i = 0; i < o->si_Length; ++i)
        EXPECT_EQ(Overview(p, i), i >= 7 && i <= 10 ? 1000 : -7) << i;
}

// Writes the values from the start of a 16-bit track or overview, which must be at least as long
// as the list. An empty list writes nothing.
void FillShorts(SampleInfo* s, const std::vector<int16_t>& values) {
    VPointer* w = CreateShortPointer(s, 0, VP_WRITE, "T", 1);
    for (size_t i = 0; i < values.size(); ++i) {
        SetCurrentShort(w, values[i]);
        if (i + 1 < values.size())
            StepOn(w);
    }
    FreeVPointer(w, "T", 1);
}

// Compares two ways to the same overviews: reading the finished track back, and collecting peaks
// while the values are handed over in chunks. The read-back result is the reference. Many chunk
// sizes, such as 1001 or 7, are no multiple of 128, so groups are split across calls.
TEST_F(MediaLoader, OverviewsBuiltFromWrittenValuesEqualTheOnesReadBack) {
    enum Signal { kNoise, kSilent, kFullScale, kLowest, kSilentThenLoud };
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t tracks;
        int32_t frames;
        Signal signal;
        int32_t chunk; // values handed over at a time
    };
    const Case cases[] = {
        {"mono, whole groups", MEM_RAM, 1, 128 * 300, kNoise, 8192},
        {"mono, a short last group", MEM_RAM, 1, 128 * 131 + 77, kNoise, 1000},
        {"stereo, odd length", MEM_RAM | SI_STEREO, 1, 128 * 129 + 33, kNoise, 1001},
        {"left and right", MEM_RAM, 2, 128 * 140 + 5, kNoise, 777},
        {"silent", MEM_RAM, 1, 20000, kSilent, 4096},
        {"full scale", MEM_RAM | SI_STEREO, 1, 20000, kFullScale, 4096},
        {"the lowest value", MEM_RAM, 2, 20000, kLowest, 333},
        {"silence, then one loud value", MEM_RAM, 1, 128 * 130, kSilentThenLoud, 1},
        {"shorter than a group", MEM_RAM, 1, 100, kNoise, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProjektParams r{};
        r.np_Length = c.frames;
        r.np_Bits = 16;
        r.np_Flags = c.flags;
        r.np_TrackCount = c.tracks;
        r.np_Name = "peaks";
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_Rate = 22050;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        std::vector<std::vector<int16_t>> values;
        // A fixed seed for each case makes the noise repeatable. It is not reset between tracks,
        // so left and right get different values and a mix-up of tracks would show.
        uint32_t seed = 12345;
        for (SampleInfo* t : Tracks(p)) {
            // Sized by the track's own length and not by c.frames, so the values fill the track
            // whatever its flags make of a frame.
            std::vector<int16_t> v(static_cast<size_t>(t->si_Length));
            for (size_t i = 0; i < v.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = static_cast<int16_t>(seed >> 16);
                switch (c.signal) {
                case kNoise:
                    v[i] = noise;
                    break;
                case kSilent:
                    v[i] = 0;
                    break;
                case kFullScale:
                    v[i] = i % 2 ? 32767 : -32768;
                    break;
                case kLowest:
                    // The lowest value comes once in 300, so some groups of 128 contain it and
                    // others hold only noise, which the division keeps within 4096 of zero.
                    v[i] = i % 300 == 0 ? -32768 : static_cast<int16_t>(noise / 8);
                    break;
                case kSilentThenLoud:
                    // With 16640 values the loud one is at 16510, which is position 126 of group
                    // 128, the last group but one. Every other group must stay at 0.
                    v[i] = i == v.size() - 130 ? 9000 : 0;
                    break;
                }
            }
            FillShorts(t, v);
            values.push_back(std::move(v));
        }
        ASSERT_EQ(UpdateProjektOverviews(p, 0, c.frames), 1);
        const std::vector<int16_t> readBack = OverviewValues(p);
        // Overviews of an earlier take, which the new values must replace.
        for (SampleInfo* t : Tracks(p)) {
            // Follows the chain, since an overview can have an overview of its own; the stale 1234
            // has to be replaced on all of these levels.
            for (SampleInfo* o = t->si_Overview; o != nullptr; o = o->si_Overview)
                FillShorts(o, std::vector<int16_t>(static_cast<size_t>(o->si_Length), 1234));
        }
        std::vector<OverviewPeaks> peaks(values.size());
        for (size_t t = 0; t < values.size(); ++t) {
            peaks[t].Reset(static_cast<int32_t>(values[t].size()));
            for (size_t at = 0; at < values[t].size(); at += static_cast<size_t>(c.chunk)) {
                // The last chunk is cut to the values that remain.
                const size_t n = std::min(values[t].size() - at, static_cast<size_t>(c.chunk));
                peaks[t].Add(values[t].data() + at, static_cast<int32_t>(n));
            }
        }
        ASSERT_EQ(
            StoreProjektOverviews(p, peaks.data(), static_cast<int32_t>(peaks.size()), c.frames),
            1);
        EXPECT_EQ(OverviewValues(p), readBack);
        DeleteProjekt(p);
    }
}

// Reset announces 25600 values but Add delivers only 12800. The store must still succeed, and the
// result must equal the read-back overviews: neither the 5 of the partial peaks nor the 1234
// written beforehand may remain.
TEST_F(MediaLoader, OverviewPeaksThatMissValuesLeaveTheTrackToBeReadBack) {
    ProjektInfo* p = Sample(16, {100, -300, 50, 7000}, 128 * 200);
    ASSERT_EQ(UpdateProjektOverviews(p, 0, 128 * 200), 1);
    const std::vector<int16_t> readBack = OverviewValues(p);
    FillShorts(FirstTrack(p)->si_Overview, std::vector<int16_t>(200, 1234));
    OverviewPeaks peaks;
    peaks.Reset(128 * 200);
    const std::vector<int16_t> some(128 * 100, 5);
    peaks.Add(some.data(), static_cast<int32_t>(some.size()));
    ASSERT_EQ(StoreProjektOverviews(p, &peaks, 1, 128 * 200), 1);
    EXPECT_EQ(OverviewValues(p), readBack);
}

// Reading into a disk track also writes, to the track's own file, so a full disk has to make
// ReadTrackData return 0 even though the source file is readable.
TEST_F(MediaLoader, ADiskTrackWhoseFileCannotTakeTheDataFailsTheRead) {
    ProjektInfo* p = Sample(16, {1, 2, 3, 4, 5});
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", Path("s16.raw").c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteTrackData(FirstTrack(p), f, name, kConvertNone), 1);
    CloseMmioFile(f);
    NewProjektParams r{};
    r.np_Length = 5;
    r.np_Bits = 16;
    r.np_Flags = MEM_DISK;
    r.np_TrackCount = 1;
    r.np_Name = "d.HDP";
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = 22050;
    r.np_MaxPlayChannels = 1;
    ProjektInfo* disk = CreateProjekt(&r);
    ASSERT_NE(disk, nullptr);
    f = OpenMmioFile(name, platform::kMmioRead, 1);
    // Fails writes from the first one on. It is set only after the source file is written and the
    // disk project created, as both need working writes, and it is lifted again right after the
    // read.
    platform::MmioFailWritesAfter(0, ENOSPC);
    EXPECT_EQ(ReadTrackData(FirstTrack(disk), f, name, kConvertNone), 0);
    platform::MmioFailWritesAfter(-1, 0);
    CloseMmioFile(f);
    disk->pi_Flags2 |= PI2_NO_WRITE;
    DeleteProjekt(disk);
}

// kConvertSign8 shifts values by 128 in both directions: -128 is stored as 0 and 127 as 255, and
// reading restores them.
TEST_F(MediaLoader, EightBitTracksTravelUnsignedAndComeBackSigned) {
    ProjektInfo* p = Sample(8, {-128, -1, 0, 5, 127});
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", Path("u8.raw").c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteTrackData(FirstTrack(p), f, name, kConvertSign8), 1);
    CloseMmioFile(f);
    const Bytes file = ReadBytes(name);
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[4], 255);
    // Filled with 9, a value absent from the file, so the check below can pass only on data that
    // was read.
    ProjektInfo* q = Sample(8, {9, 9, 9, 9, 9});
    f = OpenMmioFile(name, platform::kMmioRead, 1);
    ASSERT_EQ(ReadTrackData(FirstTrack(q), f, name, kConvertSign8), 1);
    CloseMmioFile(f);
    VPointer* w = CreateBytePointer(FirstTrack(q), 0, VP_READ, "T", 1);
    for (int v : {-128, -1, 0, 5, 127}) {
        EXPECT_EQ(CurrentByte(w), v);
        StepOn(w);
    }
    FreeVPointer(w, "T", 1);
    VPointer* v = CreateBytePointer(FirstTrack(p), 0, VP_READ, "T", 1);
    EXPECT_EQ(CurrentByte(v), -128) << "the track itself is unchanged after the write";
    FreeVPointer(v, "T", 1);
}

} // namespace

namespace {

// The key is already down when the load starts. Abandoning must return null and also leave no
// physical project counted, so nothing half loaded stays behind. The same file then loads once the
// key is up, which shows that the key alone stopped it.
TEST_F(MediaLoader, EscDuringTheLoadAbandonsIt) {
    WriteBytes(Path("stereo.wav"), Wave(1, 2, 16, 4000, 4000));
    services.SetKeyDown(0x1B, true);
    EXPECT_EQ(LoadMediaFile(Path("stereo.wav").c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
    services.SetKeyDown(0x1B, false);
    EXPECT_NE(LoadMediaFile(Path("stereo.wav").c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
}

} // namespace
