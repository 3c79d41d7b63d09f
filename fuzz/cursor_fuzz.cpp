// Cursor files (the skins' .cur files) from arbitrary bytes.

#include "fuzz/replay.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The call runs on the first input alone, before that input's cursor file is loaded; the
    // static's initialiser is what limits it to once per process.
    static const bool ready = [] {
        platform::EnsureUiApplication();
        return true;
    }();
    (void)ready;
    const platform::CursorPicture cursor =
        platform::LoadCursorFile(WriteFuzzInput("input.cur", data, size));
    (void)cursor.isNull();
    return 0;
}
