#pragma once

// The title, artist and album a media file names itself by: ID3v2 frames
// (2.3 and 2.4) of MPEG audio, FLAC and Vorbis comments, and the other
// tags the container holds, as FFmpeg's metadata gives them.

#include <string>

namespace platform {

struct MediaTags {
    // Windows-1252 texts (a character the code page lacks becomes '?').
    std::string title;
    std::string artist;
    std::string album;
    bool empty() const { return title.empty() && artist.empty() && album.empty(); }
};

// The tags of a file (a Windows-1252 Linux path); the container's tags
// first, then those of its first audio stream (where Ogg keeps its
// comments). False when the file cannot be opened or holds none of the
// three.
bool ReadMediaTags(const std::string& path, MediaTags* tags);
// The container's comment tag (Windows-1252); false when the file cannot be
// opened or has none.
bool ReadMediaComment(const std::string& path, std::string* comment);

} // namespace platform
