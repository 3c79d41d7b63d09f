/*
 * Locates files below the program folder, loads skin pictures from there and builds the program's
 * palette. LoadSkinBitmap takes a name such as those in kSkinFiles, has ProgramFilePath turn it
 * into a real path despite backslashes and differing letter case, and hands back a picture with an
 * optional palette made from it. BuildProgramPalette needs no file: it writes fixed colours and
 * lets FillPaletteRamp compute some of the gradients. DrawDibTopDown serves callers that count
 * source rows from the top.
 */
#include "arranger/shell/host/skin.h"

#include <cstdio>
#include <filesystem>
#include <strings.h>

#include "platform/profile/folders.h"
#include "platform/ui/core/documents/codepage.h"

// The position in the list is the image's index, so an entry may not be moved or dropped; names
// that occur twice, such as object.bmp, fill two indices on purpose of that order. A list shorter
// than kSkinImageCount would still compile and leave null names at the end.
const char* const kSkinFiles[kSkinImageCount] = {
    "bitmaps\\mixerst_bg.bmp",
    "bitmaps\\mix_title.bmp",
    "bitmaps\\mix_closetitle.bmp",
    "bitmaps\\mix_closetitledn.bmp",
    "bitmaps\\MixerLEDactive.bmp",
    "bitmaps\\MixerLEDinactive.bmp",
    "bitmaps\\mainfram.bmp",
    "bitmaps\\slider_se.bmp",
    "bitmaps\\slider_un.bmp",
    "bitmaps\\vslider_se.bmp",
    "bitmaps\\vslider_un.bmp",
    "bitmaps\\arrangerbottom.bmp",
    "bitmaps\\arrangertop.bmp",
    "bitmaps\\arrangerleft.bmp",
    "bitmaps\\arrangerright.bmp",
    "bitmaps\\arrangerTitle.bmp",
    "bitmaps\\Transport.bmp",
    "bitmaps\\TransportTitle.bmp",
    "bitmaps\\TransportCloseTitle.bmp",
    "bitmaps\\TransportCloseDnTitle.bmp",
    "bitmaps\\DefaultDlgTitle.bmp",
    "bitmaps\\DefaultDlgClose.bmp",
    "bitmaps\\DefaultDlgCloseDn.bmp",
    "bitmaps\\DefaultDlgL.bmp",
    "bitmaps\\DefaultDlgR.bmp",
    "bitmaps\\DefaultDlgB.bmp",
    "bitmaps\\VideoBkg.bmp",
    "bitmaps\\FL_VidCloseDn.bmp",
    "bitmaps\\FL_VidCloseUp.bmp",
    "bitmaps\\VidTitle.bmp",
    "bitmaps\\VidTitleText.bmp",
    "bitmaps\\AuxKnob.bmp",
    "bitmaps\\PANKnob.bmp",
    "bitmaps\\EQKnob.bmp",
    "bitmaps\\ArrangerBorderL.bmp",
    "bitmaps\\ArrangerBorderR.bmp",
    "bitmaps\\ArrangerBorderB.bmp",
    "bitmaps\\MainTitle.bmp",
    "bitmaps\\TitleForeGround.bmp",
    "bitmaps\\TitleForeGroundOther.bmp",
    "bitmaps\\CloseUp.bmp",
    "bitmaps\\CloseDn.bmp",
    "bitmaps\\MainBorderL.bmp",
    "bitmaps\\MainBorderR.bmp",
    "bitmaps\\MainBorderB.bmp",
    "bitmaps\\MenuBackground.bmp",
    "bitmaps\\PbMenuUp.bmp",
    "bitmaps\\PbMenuDown.bmp",
    "bitmaps\\CascUp.bmp",
    "bitmaps\\CascDn.bmp",
    "bitmaps\\MinUp.bmp",
    "bitmaps\\MinDn.bmp",
    "bitmaps\\MaxUp.bmp",
    "bitmaps\\MaxDn.bmp",
    "bitmaps\\CloseUpOther.bmp",
    "bitmaps\\CloseDnOther.bmp",
    "bitmaps\\CascUpOther.bmp",
    "bitmaps\\CascDnOther.bmp",
    "bitmaps\\MinUpOther.bmp",
    "bitmaps\\MinDnOther.bmp",
    "bitmaps\\MaxUpOther.bmp",
    "bitmaps\\MaxDnOther.bmp",
    "bitmaps\\CloseTitle.bmp",
    "bitmaps\\object.bmp",
    "bitmaps\\object.bmp",
    "bitmaps\\ToolBar.bmp",
    "bitmaps\\EdgeLeftTop.bmp",
    "bitmaps\\EdgeLeftBottom.bmp",
    "bitmaps\\EdgeRightTop.bmp",
    "bitmaps\\EdgeRightBottom.bmp",
    "bitmaps\\unmag-up.bmp",
    "bitmaps\\unmag-up.bmp",
    "bitmaps\\mag-up.bmp",
    "bitmaps\\mag-up.bmp",
    "bitmaps\\unmag-dn.bmp",
    "bitmaps\\unmag-dn.bmp",
    "bitmaps\\mag-dn.bmp",
    "bitmaps\\mag-dn.bmp",
    "bitmaps\\ViewLeft.bmp",
    "bitmaps\\ViewRight.bmp",
    "bitmaps\\ViewUp.bmp",
    "bitmaps\\ViewDown.bmp",
    "bitmaps\\ViewLeft_d.bmp",
    "bitmaps\\ViewRight_d.bmp",
    "bitmaps\\ViewUp_d.bmp",
    "bitmaps\\ViewDown_d.bmp",
    "bitmaps\\RubberSelectedGadget.bmp",
    "bitmaps\\RubberUnSelectedGadget.bmp",
    "bitmaps\\MuteSelectedGadget.bmp",
    "bitmaps\\MuteUnSelectedGadget.bmp",
    "bitmaps\\SoloSelectedGadget.bmp",
    "bitmaps\\SoloUnSelectedGadget.bmp",
    "bitmaps\\PartnerSelectedGadget.bmp",
    "bitmaps\\PartnerUnSelectedGadget.bmp",
    "bitmaps\\RubberModeSelectedGadget.bmp",
    "bitmaps\\RubberModeUnSelectedGadget.bmp",
    "bitmaps\\OwnerSelectedGadget.bmp",
    "bitmaps\\OwnerUnSelectedGadget.bmp",
    "bitmaps\\SendSelectedGadget.bmp",
    "bitmaps\\SendUnSelectedGadget.bmp",
    "bitmaps\\ControlBackground.bmp",
    "bitmaps\\ControlBackgroundSmall.bmp",
    "bitmaps\\StartCursor.bmp",
    "bitmaps\\EndCursor.bmp",
    "bitmaps\\hole.bmp",
    "bitmaps\\hole2.bmp",
    "bitmaps\\HoleMixer.bmp",
    "bitmaps\\GreenLED.bmp",
    "bitmaps\\YellowLED.bmp",
    "bitmaps\\RedLED.bmp",
    "bitmaps\\GrayLightLED.bmp",
    "bitmaps\\GrayLightLED.bmp",
    "bitmaps\\GrayDarkLED.bmp",
    "bitmaps\\GrayDarkLED.bmp",
};

platform::Palette g_ProgramPalette;

// Writes 16 entries from e on. The first is exactly the start colour, but the end colour is only
// approached, because the step is a sixteenth of the distance and k stops at 15: red from 115 to
// 10 has step -6 and ends at 25.
void FillPaletteRamp(platform::PaletteEntry* e, platform::PaletteEntry start,
                     platform::PaletteEntry end) {
    // The step is an 8-bit quotient, truncated toward zero.
    auto step = [](uint8_t a, uint8_t b) {
        // The difference lies within -255 to 255, so the quotient is at most 15 either way and
        // fits the signed byte.
        return static_cast<int8_t>((static_cast<int>(b) - static_cast<int>(a)) / 16);
    };
    int8_t dr = step(start.red, end.red), dg = step(start.green, end.green),
           db = step(start.blue, end.blue);
    // Truncated steps cannot overshoot the end colour, so the sums stay within a byte and the
    // casts do not wrap.
    for (int k = 0; k < 16; ++k)
        e[k] = {static_cast<uint8_t>(start.red + k * dr),
                static_cast<uint8_t>(start.green + k * dg),
                static_cast<uint8_t>(start.blue + k * db), 0};
}

// Layout: 0-19 fixed colours, 20-83 four computed gradients, 84-115 two ramps, 116 and 117 single
// colours, 118-165 three more ramps. The writes go through a raw pointer, so kProgramPaletteSize
// has to be at least 166.
void BuildProgramPalette(platform::Palette& pal) {
    static const uint8_t kSystem[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // The version number that a Windows logical palette carries.
    pal.version = 0x300;
    // Resets every entry to zero, which also clears old contents on a second call. The data
    // pointer is taken afterwards because assign may reallocate.
    pal.entries.assign(kProgramPaletteSize, {});
    auto* e = pal.entries.data();
    for (int i = 0; i < 20; ++i)
        e[i] = {kSystem[i][0], kSystem[i][1], kSystem[i][2], 0};
    for (int i = 0; i < 16; ++i) {
        // The narrowing is harmless for i up to 15: the falling terms end at 15, 75 and 30, the
        // rising ones at 120 and 240. Entry 35, for example, becomes 15, 120, 120.
        auto u = [](int v) { return static_cast<uint8_t>(v); };
        e[20 + i] = {u(255 - 16 * i), u(8 * i), u(8 * i), 0};
        e[36 + i] = {u(8 * i), u(8 * i), u(255 - 16 * i), 0};
        e[52 + i] = {u(255 - 12 * i), u(16 * i), u(255 - 12 * i), 0};
        e[68 + i] = {u(16 * i), u(210 - 12 * i), u(210 - 12 * i), 0};
    }
    FillPaletteRamp(e + 84, {115, 114, 169, 0}, {10, 10, 121, 0});
    FillPaletteRamp(e + 100, {0, 0, 0, 0}, {0, 0, 0, 0});
    e[116] = {221, 221, 221, 0};
    e[117] = {0, 0, 96, 0};
    FillPaletteRamp(e + 118, {192, 192, 192, 0}, {160, 160, 160, 0});
    FillPaletteRamp(e + 134, {41, 41, 66, 0}, {132, 132, 156, 0});
    FillPaletteRamp(e + 150, {115, 115, 140, 0}, {198, 198, 206, 0});
}

// Resolves the name one folder level at a time, since each level may be spelled with other letter
// case on disk. "Bitmaps\closeup.bmp" finds bitmaps/CloseUp.bmp. Null or an empty name gives the
// program folder itself.
std::string ProgramFilePath(const char* relative) {
    std::string rel = platform::Utf8FromCp1252(relative ? relative : "");
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    std::string path = platform::ProgramFolder();
    size_t start = 0;
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        const std::string part = rel.substr(start, slash - start);
        start = slash + 1;
        // Leading, doubled and trailing slashes produce empty parts; skipping them keeps a name
        // with a leading slash below the program folder.
        if (part.empty())
            continue;
        std::string exact = path + "/" + part;
        std::error_code ec;
        // The exact spelling wins, and the folder is scanned only when it does not exist. A folder
        // that cannot be opened yields an empty scan instead of an exception, because the error
        // code is passed.
        if (!std::filesystem::exists(exact, ec)) {
            // Names the code spells with other case ("Bitmaps\").
            for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
                const std::string name = e.path().filename().string();
                if (strcasecmp(name.c_str(), part.c_str()) == 0) {
                    exact = path + "/" + name;
                    break;
                }
            }
        }
        // Without a match this is still the requested spelling, so the caller gets a path that
        // does not exist and has to test for it.
        path = exact;
    }
    return path;
}

// Returns 1 only when a picture was loaded. The picture object is created before any check, so a
// caller that ignores a 0 still holds a valid, empty one. Earlier values of the out pointers are
// overwritten, not freed.
int LoadSkinBitmap(const char* relative, CDIB** image, platform::Palette** palette) {
    *image = new CDIB();
    if (palette)
        *palette = new platform::Palette();
    if (!relative || !*relative)
        return 0;
    const std::string path = ProgramFilePath(relative);
    std::error_code ec;
    // Keeps a folder of that name from being passed to fopen, which can open folders on some
    // systems.
    if (!std::filesystem::is_regular_file(path, ec))
        return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    // A missing skin file is silent; a damaged one is reported by the
    // loader and leaves the empty picture.
    int ok = (*image)->Load(f);
    // Closed before the result is tested, so the failure return does not leak the file.
    std::fclose(f);
    if (!ok)
        return 0;
    // A failed palette does not fail the load: the result stays 1 and the palette pointer becomes
    // null, so callers must test it separately.
    if (palette && !CreateDibPalette(**palette, **image)) {
        delete *palette;
        *palette = nullptr;
    }
    return 1;
}

void DrawDibTopDown(const CDIB* dib, platform::Canvas& dc, int x, int y, int w, int h, int sx,
                    int sy, int sw, int sh) {
    if (!dib)
        return;
    // Converts the row offset to one counted from the bottom. With a height of 100, sy 10 and sh
    // 20, the source starts at row 70.
    dib->Draw(dc, x, y, w, h, sx, dib->Height() - sy - sh, sw, sh);
}
