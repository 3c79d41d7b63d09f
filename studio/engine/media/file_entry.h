#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace studio {

// The identity of the medium that held a file: stored verbatim (60 bytes) in
// play-list files and setups.
struct MediumId {
    char label[32];
    uint32_t serial;
    uint8_t discData[16]; // the drive's CD data; zero for other drives
    char fileSystem[8];
};
static_assert(sizeof(MediumId) == 60);

// One playable file with its medium and tag texts; a plain record copied
// whole. Texts are Windows-1252. The three long texts are held at their own
// length; the file forms give each 260 bytes, so at most kEntryTextChars of
// them are stored.
struct FileEntry {
    std::string name; // file name with extension
    std::string path; // full path; its first character is the drive letter
    MediumId medium{};
    int32_t fileType = 0;  // kFileType...
    std::string title;     // display name
    uint32_t playTime = 0; // ms, 0 when unknown
    char songTitle[31] = {};
    char artist[31] = {};
    char album[31] = {};
    char year[5] = {};
    char comment[31] = {};
    int16_t genre = 0; // -1 none
    int32_t played = 0;
    int32_t tagsLocked = 0;
};

enum : int32_t {
    kFileTypeNone = 0,
    kFileTypeUnplayable = 1,
    kFileTypeCdTrack = 2,
    kFileTypeWave = 3,
    kFileTypeMpeg = 4,
    kFileTypeMedia = 5,
    kFileTypePlayList = 6,
};

inline constexpr size_t kMediumIdBytes = 60;
inline constexpr size_t kFileEntryBytes = 988;
// The characters of name, path and title the file forms keep.
inline constexpr size_t kEntryTextChars = 259;

// Sets name, path or title as the file forms keep it: cut to kEntryTextChars.
inline void SetEntryText(std::string& field, std::string_view text) {
    field.assign(text.substr(0, text.size() < kEntryTextChars ? text.size() : kEntryTextChars));
}

// The file forms, field by field, little-endian.
void EncodeMediumId(const MediumId& id, uint8_t out[kMediumIdBytes]);
void DecodeMediumId(const uint8_t in[kMediumIdBytes], MediumId* id);
void EncodeFileEntry(const FileEntry& entry, uint8_t out[kFileEntryBytes]);
void DecodeFileEntry(const uint8_t in[kFileEntryBytes], FileEntry* entry);

// An empty entry whose genre is -1.
void ClearFileEntry(FileEntry* entry);

} // namespace studio
