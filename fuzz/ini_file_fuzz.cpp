// Settings files, Surface.ini and play lists are read by one INI reader:
// arbitrary text is loaded and every section and key read back as text and
// written again.

#include "fuzz/replay.h"
#include "platform/profile/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteFuzzInput("input.ini", data, size);
    platform::IniFile ini;
    if (!ini.load(path))
        return 0;
    for (const std::string& section : ini.sections())
        for (const std::string& key : ini.keys(section))
            ini.setString(section, key, ini.getString(section, key, ""));
    (void)ini.saveAs(path); // a refused save is one of the outcomes fuzzed
    return 0;
}
