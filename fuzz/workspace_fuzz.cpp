// Workspace layout files of arbitrary bytes, parsed line by line as the
// layout loader reads them (without opening what they name).

#include "arranger/shell/frame/windows/workspace.h"
#include "fuzz/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadWorkspaceText(std::string(reinterpret_cast<const char*>(data), size), false, false);
    return 0;
}
