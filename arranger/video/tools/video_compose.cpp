// Composes an arrangement's picture at a position, as the preview shows it:
// video_compose ARR.VIP --pos N OUT.bmp [--size WxH]; N in samples, the
// picture 320 x 240 unless given.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/tools/bmp_file.h"
#include "arranger/video/video_preview.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"

int main(int argc, char** argv) {
    if (argc < 5 || std::string(argv[2]) != "--pos") {
        std::fprintf(stderr, "usage: video_compose ARR.VIP --pos N OUT.bmp [--size WxH]\n");
        return 2;
    }
    int w = 320, h = 240;
    // The size is parsed inside the condition: "640x480" fills both numbers, while "640" fills one
    // and is refused. Without --size the defaults stay.
    if (argc >= 7 && std::string(argv[5]) == "--size" &&
        std::sscanf(argv[6], "%dx%d", &w, &h) != 2) {
        std::fprintf(stderr, "bad size %s\n", argv[6]);
        return 2;
    }
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return 2;
    // Messages raised during loading are collected here, so that they can go to stderr if
    // LoadProject returns null.
    RecordingServices services;
    platform::ResourceScript strings;
    platform::ResourceError error;
    if (!strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 1;
    }
    // The strings, the drive table, the frame factory and the template are passed on by address.
    // They are locals of main, so they last through loading and drawing.
    InstallStringResources(&strings);
    if (InitDefaults() != 1)
        return 1;
    InstallVideoObjects();
    // The path is made absolute first because a bare "song.vip" has an empty parent path; both
    // directories are then set to the arrangement's own folder.
    const std::filesystem::path arr = std::filesystem::absolute(argv[1]);
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s", arr.parent_path().c_str());
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", arr.parent_path().c_str());
    platform::DriveTable drives = platform::DriveTable::FromSystem(nullptr);
    platform::InstallDriveTable(&drives);
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    SetDocumentTemplate(&docTemplate);
    ProjektInfo* a = LoadProject(arr.c_str(), nullptr, 0);
    if (a == nullptr) {
        for (const std::string& t : services.Texts("MessageBox"))
            std::fprintf(stderr, "%s\n", t.c_str());
        return 1;
    }
    VideoPreviewSurface surface;
    surface.Resize(w, h);
    // DrawVideoPreview is given only the project and the position, so the surface that sets the
    // picture size has to be installed before the call.
    SetVideoPreviewSurface(&surface);
    // A position that does not begin with a number is read by strtol as 0, the start of the
    // arrangement.
    const uint8_t* picture = DrawVideoPreview(a, int32_t(std::strtol(argv[3], nullptr, 10)));
    // The picture is written while the surface is still installed, and a null picture skips the
    // writing and ends in status 1.
    const bool ok = picture != nullptr && WriteBmp(argv[4], picture);
    // The surface is a local, so the global pointer to it is taken back before main ends.
    SetVideoPreviewSurface(nullptr);
    // The documents are closed while the template and its frame factory still exist.
    docTemplate.closeAllDocuments();
    return ok ? 0 : 1;
}
