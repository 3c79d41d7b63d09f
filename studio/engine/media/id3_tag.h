#pragma once

#include "studio/engine/media/file_entry.h"

#include <cstdint>

namespace studio {

inline constexpr int kId3v1Bytes = 128;
inline constexpr int kId3GenreCount = 126;

// Reads the 128-byte tag at the end of the entry's file into its tag texts,
// genre and title; 0 when there is no entry, file or tag.
int ReadId3v1Tag(FileEntry* entry);
// The entry's song title, artist and album from the tags its file holds:
// ID3v2, FLAC or Vorbis comments and other container tags where there are
// any, else (MPEG audio) the ID3v1 tag; then its display title. 0 when the
// file gave none.
int ReadFileTags(FileEntry* entry);
// Appends a tag made from the entry to its existing file; 0 when there is
// nothing to write or the file cannot be appended to.
[[nodiscard]] int WriteId3v1Tag(const FileEntry* entry);
// The genre's name, or null for 126 and above.
const char* GetId3GenreName(uint8_t genre);
// The play time of an MPEG audio file in ms: from a Xing, Info or VBRI frame
// count when the first frame has one, else from the bit rate of the first
// frame header that the next frame header confirms (behind an ID3v2 tag).
// 0 when no header was found.
int GetMp3PlayTime(const char* path, uint64_t* ms);

// The 128 tag bytes of an entry, as WriteId3v1Tag appends them.
void MakeId3v1Tag(const FileEntry& entry, uint8_t tag[kId3v1Bytes]);
// Takes the tag's texts and genre into the entry; false when the bytes are
// no tag.
bool ParseId3v1Tag(const uint8_t tag[kId3v1Bytes], FileEntry* entry);

} // namespace studio
