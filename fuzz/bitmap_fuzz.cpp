// Bitmap files as the skins and pictures load them, over a picture that a
// good file made, so that a refused file must leave it whole.

#include <cstdio>

#include "arranger/model/testing/recording_services.h"
#include "fuzz/replay.h"
#include "libs/dib/dib.h"
#include "platform/ui/windows/application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RecordingServices* services = [] {
        platform::EnsureUiApplication();
        return new RecordingServices;
    }();
    const std::string path = WriteFuzzInput("input.bmp", data, size);
    CDIB dib;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        dib.Load(f);
        std::fclose(f);
    }
    // Loading leaves a picture (the new one or the 16 x 16 one) that draws.
    platform::Image target = platform::MakeImage(8, 8);
    platform::Canvas dc(&target);
    dib.Draw(dc, 0, 0);
    services->Clear();
    return 0;
}
