/*
 * Locates the skin folder from the loaded library's path and holds every picture to a fixed pixel
 * size.
 */
#include "synth/editor/skin.h"

#include <dlfcn.h>

#include <string>

namespace ravlin {

using namespace platform;

namespace {

Image Picture(const std::string& folder, const char* name, int w, int h) {
    Image image = LoadImageFile(folder + "/" + name);
    // A readable picture of another size is replaced as well: a 100 x 11 power strip becomes a
    // grey 116 x 11 one.
    if (image.isNull() || image.width() != w || image.height() != h) {
        image = MakeImage(w, h);
        image.fill(PixelFromColorRef(Rgb(128, 128, 128)));
        return image;
    }
    return OpaqueCopy(image);
}

} // namespace

std::string SkinFolder() {
    Dl_info info{};
    // The address of a function in this library makes dladdr report the library's own file, not
    // the host program's.
    if (dladdr(reinterpret_cast<void*>(&SkinFolder), &info) == 0 || info.dli_fname == nullptr) {
        return "Ravlin";
    }
    std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    // "/opt/a/synth.so" gives "/opt/a/Ravlin"; a bare file name without a slash gives "./Ravlin".
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/Ravlin";
}

SynthSkin LoadSynthSkin(const std::string& folder) {
    SynthSkin s;
    s.background = Picture(folder, "Background.bmp", 726, 311);
    s.knobImage = Picture(folder, "KnobImage.bmp", 8, 8);
    s.led[0] = Picture(folder, "led1.bmp", 19, 9);
    s.led[1] = Picture(folder, "led2.bmp", 19, 9);
    s.led[2] = Picture(folder, "led3.bmp", 19, 9);
    s.ledOff = Picture(folder, "ledoff.bmp", 19, 9);
    s.power = Picture(folder, "ilpower.bmp", 116, 11);
    s.saw = Picture(folder, "ilsaw.bmp", 78, 22);
    s.square = Picture(folder, "ilsquare.bmp", 78, 22);
    s.logo = Picture(folder, "ilLogo.bmp", 394, 20);
    s.about = Picture(folder, "About.bmp", 326, 120);
    return s;
}

} // namespace ravlin
