// The studio's readers of MPEG audio files: the ID3v1 tag in the last 128
// bytes and the frame headers (behind an ID3v2 tag) that give the play time.

#include <cstdio>

#include "fuzz/replay.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/id3_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= static_cast<size_t>(studio::kId3v1Bytes)) {
        studio::FileEntry entry{};
        studio::ParseId3v1Tag(data + size - studio::kId3v1Bytes, &entry);
    }
    const std::string path = WriteFuzzInput("input.mp3", data, size);
    uint64_t ms = 0;
    studio::GetMp3PlayTime(path.c_str(), &ms);
    studio::FileEntry entry{};
    studio::SetEntryText(entry.path, path);
    studio::ReadId3v1Tag(&entry);
    return 0;
}
