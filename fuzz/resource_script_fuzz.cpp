// Resource scripts (the string tables, menus, dialogs and bitmap lists the
// programs and their skins read) from arbitrary text.

#include "fuzz/replay.h"
#include "platform/rc/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ResourceScript script;
    platform::ResourceError error;
    (void)script.loadText(std::string_view(reinterpret_cast<const char*>(data), size), "input.rc",
                          &error);
    return 0;
}
