#pragma once

// The program's file dialog as the data model runs it.

#include <cstddef>
#include <cstdint>

#include "libs/paths/paths.h"

// The full path of the file last accepted in the file dialog (empty while the
// dialog runs); other code also reads it as the last file name and stores
// names into it.
extern char LastChosenPath[kMaxPath];

// Runs the file dialog with the title and the filter of two string ids
// (title ids 0, 304, 1841, 1852, 1853, 1854, 1855, 1871 and 1935 open a
// file, all others save one). folder (without its trailing separator) and fileName are
// the initial values and receive the accepted file's folder and name.
// Returns 1 when the user accepted a file, else 0.
int32_t DoFileDialog(uint32_t titleId, char* folder, std::size_t folderSize, char* fileName,
                     std::size_t fileNameSize, uint32_t filterId);

template <std::size_t F, std::size_t N>
int32_t DoFileDialog(uint32_t titleId, char (&folder)[F], char (&fileName)[N], uint32_t filterId) {
    return DoFileDialog(titleId, folder, F, fileName, N, filterId);
}
