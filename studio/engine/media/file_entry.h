#pragma once

#include <cstddef>
#include <cstdint>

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
// whole. Texts are Windows-1252.
struct FileEntry {
    char name[260]; // file name with extension
    char path[260]; // full path; its first character is the drive letter
    MediumId medium;
    int32_t fileType;  // kFileType...
    char title[260];   // display name
    uint32_t playTime; // ms, 0 when unknown
    char songTitle[31];
    char artist[31];
    char album[31];
    char year[5];
    char comment[31];
    int16_t genre; // -1 none
    int32_t played;
    int32_t tagsLocked;
};
static_assert(sizeof(FileEntry) == 988);
static_assert(offsetof(FileEntry, medium) == 520 && offsetof(FileEntry, fileType) == 580 &&
              offsetof(FileEntry, title) == 584 && offsetof(FileEntry, playTime) == 844 &&
              offsetof(FileEntry, songTitle) == 848 && offsetof(FileEntry, artist) == 879 &&
              offsetof(FileEntry, genre) == 978);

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

// The file forms, field by field, little-endian.
void EncodeMediumId(const MediumId& id, uint8_t out[kMediumIdBytes]);
void DecodeMediumId(const uint8_t in[kMediumIdBytes], MediumId* id);
void EncodeFileEntry(const FileEntry& entry, uint8_t out[kFileEntryBytes]);
void DecodeFileEntry(const uint8_t in[kFileEntryBytes], FileEntry* entry);

// A zero-filled entry whose genre is -1.
void ClearFileEntry(FileEntry* entry);

} // namespace studio
