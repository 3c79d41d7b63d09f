#pragma once

// The picture readers: each decodes an open file into a DecodedPicture or
// reports its own Graphic Error number and returns 0, holding nothing.

#include "arranger/video/pictures/picture_block.h"
#include "platform/mmio/mmio.h"

int ReadBmpPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadPcxPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadGifPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadTiffPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadEpsPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadJpegPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
int ReadPhotoCdPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture);
