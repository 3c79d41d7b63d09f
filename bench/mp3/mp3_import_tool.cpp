// mp3_import IN.mp3 FOLDER [VALUES.raw]: imports an MP3 file as the
// arranger's importer does (long files become an HD project in FOLDER, the
// HD folder), saves the project and ends. With VALUES.raw, the project's
// values are written there afterwards as interleaved 16-bit PCM, for the
// benchmark's check.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "libs/paths/paths.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mp3_import IN.mp3 FOLDER [VALUES.raw]\n");
        return 2;
    }
    RecordingServices services;
    InstallServices(&services);
    if (InitDefaults() != 1)
        return 1;
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s",
                  std::filesystem::absolute(argv[2]).string().c_str());
    GetFileNamePart(argv[1], CurrentFileName);
    int32_t length = 0, channels = 0;
    ProjektInfo* p = ImportStreamFile(argv[1], &length, &channels, 0);
    if (p == nullptr || SaveProjekt(p, 0) != 1)
        return 1;
    int status = 0;
    if (argc == 4) {
        std::vector<int16_t> values(static_cast<size_t>(p->pi_Size) * channels);
        std::FILE* f = std::fopen(argv[3], "wb");
        status = f != nullptr && ReadProjectFrames(p, 0, p->pi_Size, values.data()) == p->pi_Size &&
                         std::fwrite(values.data(), 2, values.size(), f) == values.size() &&
                         std::fclose(f) == 0
                     ? 0
                     : 1;
    }
    // The project stays as the import left it: its files are the output.
    return status;
}
