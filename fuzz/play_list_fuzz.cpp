// Play lists (".mpl") of arbitrary text, read as the studio's list reads
// them: the list's own keys, then song after song.

#include "fuzz/replay.h"
#include "studio/engine/media/play_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    studio::CPlayList list(nullptr);
    list.LoadFromFile(WriteFuzzInput("input.mpl", data, size));
    return 0;
}
