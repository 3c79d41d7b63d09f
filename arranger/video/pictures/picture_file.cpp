/*
 * Loads an open file in one read, taking its size from a seek to the end and refusing an oversized
 * one before allocating.
 */
#include "arranger/video/pictures/picture_file.h"

bool ReadWholePictureFile(platform::MmioFile* file, std::vector<uint8_t>& data) {
    data.clear();
    const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    if (size < 0 || size > kMaxPictureFileBytes ||
        platform::MmioSeek(file, 0, platform::kMmioSeekSet) != 0)
        return false;
    data.resize(size_t(size));
    return size == 0 || platform::MmioRead(file, data.data(), int32_t(size)) == int32_t(size);
}
