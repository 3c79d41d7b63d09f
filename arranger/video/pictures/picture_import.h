#pragma once

// Recognising a picture file and importing it into a picture block.

#include <cstdint>
#include <vector>

#include "platform/mmio/mmio.h"

inline constexpr int kPictureNone = 0;
inline constexpr int kPictureBmp = 1;
inline constexpr int kPicturePcx = 2;
inline constexpr int kPictureGif = 3;
inline constexpr int kPictureTiff = 4;
inline constexpr int kPictureEps = 5;
inline constexpr int kPictureJpeg = 6;
inline constexpr int kPicturePhotoCd = 7;

// The picture kind of an open file (BMP first, then PCX, GIF, TIFF, EPS,
// JPEG and Photo CD), 0 for none.
int DetectPictureKind(platform::MmioFile* file, const char* name);

// Reads the file into the picture block; 1 on success, else 0 after the
// reader's report, with the block left empty.
int ImportPicture(platform::MmioFile* file, const char* name, std::vector<uint8_t>& block);
