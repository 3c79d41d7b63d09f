#pragma once

// A file's attribute bits as the shell keeps them, read from and written to
// the file's mode: 0x01 not writable by its owner, 0x02 a name starting with
// a dot, 0x10 a folder, 0x20 any regular file; 0x04 never. Setting changes
// only the owner's write permission.

#include <cstdint>

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// 0 with the bits in attributes; 1 when they cannot be read (attributes
// untouched).
int GetFileAttr(const char* path, uint32_t* attributes);
// 0 on success, 1 on failure.
int SetFileAttr(const char* path, uint32_t attributes);
