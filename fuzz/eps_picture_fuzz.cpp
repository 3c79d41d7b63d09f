// The eps picture reader over damaged files.

#include "arranger/video/pictures/picture_readers.h"
#include "fuzz/picture_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader(ReadEpsPicture, "input.eps", data, size);
}
