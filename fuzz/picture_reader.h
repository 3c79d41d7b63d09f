#pragma once

// One picture reader over a fuzz input: the file is decoded and converted
// to the picture block, which must have the size its header gives; a
// refused file must leave neither rows nor colours behind.

#include <cstdlib>

#include "arranger/model/testing/recording_services.h"
#include "arranger/video/pictures/picture_block.h"
#include "fuzz/replay.h"

using PictureReader = int (*)(platform::MmioFile*, const char*, DecodedPicture&);

inline int FuzzPictureReader(PictureReader read, const char* name, const uint8_t* data,
                             size_t size) {
    static RecordingServices* services = new RecordingServices;
    const std::string path = WriteFuzzInput(name, data, size);
    platform::MmioFile* file = platform::MmioOpen(path.c_str(), platform::kMmioRead);
    if (file == nullptr)
        return 0;
    DecodedPicture picture;
    if (read(file, path.c_str(), picture)) {
        std::vector<uint8_t> block;
        if (ConvertToPictureBlock(picture, block)) {
            const int64_t w = picture.header.biWidth;
            const int64_t h = picture.header.biHeight < 0 ? -int64_t(picture.header.biHeight)
                                                          : int64_t(picture.header.biHeight);
            if (int64_t(block.size()) != 40 + h * DibStride(w, 24))
                std::abort();
        }
    } else if (!picture.bits.empty() || !picture.colors.empty()) {
        std::abort();
    }
    platform::MmioClose(file);
    services->Clear();
    return 0;
}
