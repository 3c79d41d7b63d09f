// Play lists (".mpl") of arbitrary text, read as the studio's list reads
// them: the list's own keys, then song after song. A list saved and read
// back is the list that was read.

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/replay.h"
#include "studio/engine/media/play_list.h"

namespace {

std::string Field(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

// What a list line keeps of a song.
std::string Saved(const studio::FileEntry& e) {
    uint8_t medium[studio::kMediumIdBytes];
    studio::EncodeMediumId(e.medium, medium);
    std::string out;
    for (const std::string& f :
         {e.path, e.name, e.title, std::to_string(e.playTime),
          std::string(medium, medium + sizeof medium), Field(e.artist, sizeof e.artist),
          Field(e.album, sizeof e.album), Field(e.songTitle, sizeof e.songTitle),
          Field(e.year, sizeof e.year), Field(e.comment, sizeof e.comment),
          std::to_string(e.genre)}) {
        out += f;
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    studio::CPlayList list(nullptr);
    const std::string input = WriteFuzzInput("input.mpl", data, size);
    list.LoadFromFile(input);
    if (!list.SaveToFile(input + ".saved"))
        return 0;
    studio::CPlayList back(nullptr);
    back.LoadFromFile(input + ".saved");
    if (back.GetCount() != list.GetCount())
        std::abort();
    for (int k = 0; k < list.GetCount(); ++k)
        if (Saved(*back.PeekEntry(k)) != Saved(*list.PeekEntry(k)))
            std::abort();
    return 0;
}
