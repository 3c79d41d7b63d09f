#pragma once

// The skin: the bitmap files under "bitmaps" in the program folder that the
// main frame loads once and every skinned window draws from, the program
// palette, and the loader that windows use for further skin files.

#include <array>
#include <string>

#include "libs/dib/dib.h"
#include "platform/ui/core/geometry/colour.h"

// The skin images in the order the frame loads them (some files twice).
inline constexpr int kSkinImageCount = 114;
extern const char* const kSkinFiles[kSkinImageCount];

// Indexes of the images the shell draws from.
enum SkinImage : int {
    SKIN_MAINFRAM = 6,
    SKIN_DEFAULT_DLG_TITLE = 20,
    SKIN_DEFAULT_DLG_CLOSE,
    SKIN_DEFAULT_DLG_CLOSE_DN,
    SKIN_DEFAULT_DLG_L,
    SKIN_DEFAULT_DLG_R,
    SKIN_DEFAULT_DLG_B,
    SKIN_MAIN_TITLE = 37,
    SKIN_TITLE_FOREGROUND,
    SKIN_TITLE_FOREGROUND_OTHER,
    SKIN_CLOSE_UP,
    SKIN_CLOSE_DN,
    SKIN_MAIN_BORDER_L,
    SKIN_MAIN_BORDER_R,
    SKIN_MAIN_BORDER_B,
    SKIN_MENU_BACKGROUND,
    SKIN_PB_MENU_UP,
    SKIN_PB_MENU_DOWN,
    SKIN_CASC_UP,
    SKIN_CASC_DN,
    SKIN_MIN_UP,
    SKIN_MIN_DN,
    SKIN_MAX_UP,
    SKIN_MAX_DN,
};

// The program palette: 166 entries, version 0x300.
inline constexpr int kProgramPaletteSize = 166;
extern platform::Palette g_ProgramPalette;
void BuildProgramPalette(platform::Palette& palette);
// Writes 16 entries from start towards end: entry k has start + k x
// ((end - start) / 16) per component, divided in 8-bit arithmetic.
void FillPaletteRamp(platform::PaletteEntry* entries, platform::PaletteEntry start,
                     platform::PaletteEntry end);

// The frame's skin image, or null without a frame.
const CDIB* SkinImageOf(int index);

// The full path of a file named relative to the program folder ("bitmaps\x.bmp");
// the names are found without regard to case.
std::string ProgramFilePath(const char* relative);

// Loads a skin file: *image always receives a new CDIB (empty when the file
// cannot be read; the caller owns it either way); with a palette pointer a
// palette of the image's colours. Returns 1 on success, 0 on failure.
int LoadSkinBitmap(const char* relative, CDIB** image, platform::Palette** palette = nullptr);

// Draws a part of a DIB given in the bitmap's own top-down coordinates,
// stretched into the destination.
void DrawDibTopDown(const CDIB* dib, platform::Canvas& dc, int x, int y, int w, int h, int sx,
                    int sy, int sw, int sh);
