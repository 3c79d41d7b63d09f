// TOC texts of arbitrary bytes, read as the CD document reads them once the
// envelope is off: lines, tokens, the six passes. The messages go nowhere.

#include "fuzz/replay.h"
#include "studio/cd/toc/toc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    studio::CToc toc;
    (void)studio::ReadTocDocument(std::string(reinterpret_cast<const char*>(data), size), toc);
    return 0;
}
