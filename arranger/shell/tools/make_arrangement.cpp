// Writes an arrangement over WAVE, AVI or picture files, one object a track
// from position 0, for trying the program by hand: make_arrangement OUT.VIP
// A.wav [B.avi C.jpg ...]; a file given as loop:C.wav makes an object that
// repeats the file three times, invert:D.avi a video or picture object shown
// inverted;
// synth:PATH/Ravlin.syn places that plug-in's object for four bars at 120 BPM
// (made from the plug-in of this program's Synth folder, stored under PATH,
// where the program that opens the file finds it).

#include <cstdio>
#include <filesystem>
#include <string>

#include "arranger/audio/midi/synth_host.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/pictures/picture_project.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"

namespace {

// A synthesizer object of four bars on track i, its plug-in from the
// program's synthesizer folder; its end, or -1 when it cannot be placed.
int32_t PlaceSynth(ProjektInfo* a, int i, const std::string& file, const char* arg) {
    const std::filesystem::path stored = std::filesystem::absolute(file);
    const std::string own = std::string(SynthFolder()) + "/" + stored.filename().string();
    ProjektInfo* object = CreateSynthObject(own.c_str(), a);
    if (object == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", own.c_str());
        return -1;
    }
    std::snprintf(object->pi_Folder, sizeof object->pi_Folder, "%s", stored.parent_path().c_str());
    ObjectRecord o;
    o.start = 0;
    o.end = o.sourceEnd = 4 * 2 * a->pi_Rate; // four bars of two seconds
    o.volume = 32768;
    std::snprintf(o.name, sizeof o.name, "%s", stored.stem().c_str());
    o.colour = 0x6E0000;
    o.colour2 = 0x80C0F0;
    SampleInfo* track = TrackAt(a, i);
    PlayListEntry* e = track != nullptr ? CreateEntryFromRecord(track, o, object) : nullptr;
    // The instance whose state the arrangement saves.
    if (e == nullptr || OpenSynthInstance(e) != 1) {
        std::fprintf(stderr, "cannot place %s\n", arg);
        return -1;
    }
    return o.end;
}

// A sample, video or picture object on track i ("invert:" for a negative
// picture), three times as long when looped; its end, or -1 when it cannot
// be loaded or placed.
int32_t PlaceMedia(ProjektInfo* a, int i, std::string file, bool looped, const char* arg,
                   const RecordingServices& services) {
    const bool inverted = file.rfind("invert:", 0) == 0;
    if (inverted)
        file = file.substr(7);
    const std::string path = std::filesystem::absolute(file).string();
    // Video and picture objects are made by the media loader.
    const std::string ext = std::filesystem::path(path).extension().string();
    const bool video = ext == ".avi" || ext == ".jpg" || ext == ".gif" || ext == ".bmp" ||
                       ext == ".pcx" || ext == ".tif" || ext == ".eps" || ext == ".pcd";
    ProjektInfo* wave = video ? LoadMediaFile(path.c_str(), 0, a, 120.0f, nullptr)
                              : OpenMediaFile(path.c_str(), nullptr, 0x20, 1);
    if (wave == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        for (const auto& c : services.Calls())
            std::fprintf(stderr, "  %s %s\n", c.what.c_str(), c.text.c_str());
        return -1;
    }
    ObjectRecord o;
    o.sourceEnd = wave->pi_Size;
    o.start = 0;
    o.end = wave->pi_Size * (looped ? 3 : 1);
    // A video object's level is its opacity: full.
    o.volume = video ? 65535 : 32768;
    // The object's label: the file's name.
    std::snprintf(o.name, sizeof o.name, "%s", std::filesystem::path(file).stem().string().c_str());
    // Dark waves on light boxes, one box colour a track.
    static const uint32_t boxes[] = {0x80C0F0, 0xA0E0A0, 0xE0B080, 0xC0A0E0, 0x90D0D0};
    o.colour = 0x6E0000;
    o.colour2 = boxes[i % 5];
    if (looped) {
        o.flags |= 0x40;
        o.loopStart = 0;
        o.loopEnd = wave->pi_Size;
    }
    SampleInfo* track = TrackAt(a, i);
    PlayListEntry* placed = track != nullptr ? CreateEntryFromRecord(track, o, wave) : nullptr;
    if (placed == nullptr) {
        std::fprintf(stderr, "cannot place %s\n", arg);
        return -1;
    }
    if (inverted)
        placed->ple_VideoEffects |= 0x10000;
    return o.end;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_arrangement OUT.VIP A.wav [B.wav ...]\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    RecordingServices services;
    InstallServices(&services);
    platform::ResourceScript strings;
    platform::ResourceError error;
    if (!strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 1;
    }
    InstallStringResources(&strings);
    if (InitDefaults() != 1)
        return 1;
    InstallVideoObjects();
    InstallPictureObjects();
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s", out.parent_path().c_str());
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", out.parent_path().c_str());
    UndoSwitches = 0;
    // Stored paths and names of any case find the files, as in the program.
    platform::DriveTable drives = platform::DriveTable::FromSystem(nullptr);
    platform::InstallDriveTable(&drives);
    InstallSynthHost();
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    SetDocumentTemplate(&docTemplate);

    const int tracks = argc - 2;
    // The record keeps a pointer to the name, which must outlive it.
    const std::string name = out.filename().string();
    NewProjektParams r = ArrangementRecord(name.c_str(), tracks <= 4 ? 2 : 3, tracks);
    ProjektInfo* a = NewDocumentFromRecord(&r);
    if (a == nullptr) {
        std::fprintf(stderr, "no arrangement\n");
        return 1;
    }
    int32_t length = 0;
    bool synths = false;
    for (int i = 0; i < tracks; ++i) {
        std::string arg = argv[2 + i];
        const bool looped = arg.rfind("loop:", 0) == 0;
        if (looped)
            arg = arg.substr(5);
        const bool synth = arg.rfind("synth:", 0) == 0;
        synths = synths || synth;
        const int32_t end = synth ? PlaceSynth(a, i, arg.substr(6), argv[2 + i])
                                  : PlaceMedia(a, i, arg, looped, argv[2 + i], services);
        if (end < 0)
            return 1;
        length = std::max(length, end);
    }
    a->pi_Size = length;
    ResetViewRanges(a);
    // At 80 BPM in 4/4 a bar lasts 3 s (2 s at the synthesizer's 120 BPM); the markers "S" and "E"
    // let the bar keys mark whole bars.
    a->pi_Tempo = synths ? 120.0 : 80.0;
    a->pi_GridDivisions = 4;
    a->pi_SamplesPerBeat = a->pi_Rate * 240.0 / (a->pi_GridDivisions * a->pi_Tempo);
    a->pi_SnapOn = 1;
    a->pi_SnapMode = 2;
    a->pi_CursorStripRaised = 1; // the ruler above the first row
    NewCursorEntry(a, {0, "S"});
    NewCursorEntry(a, {static_cast<int32_t>(4 * a->pi_SamplesPerBeat), "E"});
    if (SaveProject(0, a) != 1) {
        for (const std::string& t : services.Texts("MessageBox"))
            std::fprintf(stderr, "%s\n", t.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    docTemplate.closeAllDocuments();
    return 0;
}
