// Test tool: imports one picture file into a picture project and writes its
// picture block as a 24-bit BMP file. The messages of a refused file go to
// standard error and the exit status is 1.

#include <cstdio>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/pictures/picture_project.h"
#include "arranger/video/tools/bmp_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pic_import IN OUT.bmp\n");
        return 2;
    }
    RecordingServices services;
    if (InitDefaults() != 1)
        return 1;
    ProjektInfo* p = CreatePictureProject(argv[1], nullptr);
    for (const std::string& t : services.Texts("MessageBox"))
        std::fprintf(stderr, "%s\n", t.c_str());
    if (p == nullptr)
        return 1;
    const bool ok = WriteBmp(argv[2], static_cast<const uint8_t*>(p->pi_PictureBlock));
    DeleteProjekt(p);
    return ok ? 0 : 1;
}
