// Writes the 20 thumbnails of a video object as BMP files:
// avi_thumbs CLIP.avi DIR makes DIR/thumb00.bmp ... DIR/thumb19.bmp and
// prints the time and frame of each.

#include <cstdio>
#include <filesystem>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/tools/bmp_file.h"

// The exit status is 2 for wrong arguments, 1 when the start, the project or at least one
// thumbnail fails, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: avi_thumbs CLIP.avi DIR\n");
        return 2;
    }
    // Message boxes are recorded here instead of shown, so this has to exist before the model
    // starts; the texts are printed if the project cannot be made.
    RecordingServices services;
    if (InitDefaults() != 1)
        return 1;
    ProjektInfo* p = CreateVideoProject(argv[1], nullptr);
    if (p == nullptr) {
        for (const std::string& t : services.Texts("MessageBox"))
            std::fprintf(stderr, "%s\n", t.c_str());
        return 1;
    }
    std::filesystem::create_directories(argv[2]);
    int status = 0;
    for (int k = 0; k < kVideoThumbnails; ++k) {
        const VideoThumbnail* t = MakeThumbnail(p, k);
        char name[32];
        std::snprintf(name, sizeof name, "thumb%02d.bmp", k);
        const std::string path = (std::filesystem::path(argv[2]) / name).string();
        // The null test comes first because the frame is read through t. A failure is remembered
        // in status, but the loop goes on, so the remaining thumbnails are still written.
        if (t == nullptr || !WriteBmp(path, t->frame.data())) {
            std::fprintf(stderr, "thumbnail %d not made\n", k);
            status = 1;
            continue;
        }
        // The frame is worked out from the thumbnail's time on the clip's first video stream: at
        // 25 frames a second, 526 ms is frame 13.
        const platform::AviStream& s = *p->pi_Avi->streams[p->pi_Avi->firstVideoStream];
        std::printf("%s %d ms frame %lld\n", name, t->timeMs,
                    static_cast<long long>(s.SampleAtTime(t->timeMs)));
    }
    DeleteProjekt(p);
    return status;
}
