#pragma once

// Folder and file-name functions. Paths are Windows-1252 byte strings with '/'
// as separator; '\' is accepted as a separator too, since paths read from
// stored files may carry it. Every function writes into buffers of the
// caller and never past their size: a result that does not fit is refused
// (the buffer gets an empty string, or keeps its old text for the in-place
// functions), reported as an internal error, and the function returns false.
// The template forms take the size from the caller's array.

#include <cstddef>

constexpr std::size_t kMaxPath = 260;   // a full path with its terminating zero
constexpr std::size_t kMaxFolder = 256; // a folder buffer
constexpr std::size_t kMaxDrive = 3;    // "C:"

// The byte that ends the names of the program's own sample and overview files.
constexpr char kDegreeSign = '\xB0';

// The four parts of a path: drive ("C:" or empty), directory (with its
// closing separator), name, and extension (with its dot).
struct PathParts {
    char drive[kMaxDrive];
    char dir[kMaxFolder];
    char name[kMaxFolder];
    char ext[kMaxFolder];
};

bool SplitPath(const char* path, PathParts* parts);

// Joins the four parts: a separator is added after a directory that lacks
// one and a dot before an extension that lacks one.
bool MakePath(char* out, std::size_t outSize, const PathParts& parts);

// Splits a folder so that all of it lands in drive and directory; name and
// extension come out empty.
bool SplitFolderPath(const char* folder, PathParts* parts);

// Gives the path the extension, in place; with force 0 an existing extension
// stays.
bool ChangeFileExtension(char* path, std::size_t pathSize, const char* extension, int force);
// The path ends in the extension, case ignored: where these names come from
// "song.vip" and "song.VIP" are one file.
bool EndsInExtension(const char* path, const char* extension);

bool SetHdpExtension(char* path, std::size_t pathSize, int force);
bool SetRapExtension(char* path, std::size_t pathSize, int force);
bool SetWavExtension(char* path, std::size_t pathSize, int force);
bool SetVipExtension(char* path, std::size_t pathSize, int force);
bool SetAscExtension(char* path, std::size_t pathSize, int force);
bool SetQavExtension(char* path, std::size_t pathSize, int force);
bool SetQmpExtension(char* path, std::size_t pathSize, int force);
bool SetAviExtension(char* path, std::size_t pathSize, int force);
bool SetWmaExtension(char* path, std::size_t pathSize, int force);
bool SetItrExtension(char* path, std::size_t pathSize, int force);
bool SetIunExtension(char* path, std::size_t pathSize, int force);

// Name and extension of a path.
bool GetFileNamePart(const char* path, char* out, std::size_t outSize);
// Drive and directory of a path, with the closing separator.
bool GetFolderPart(const char* path, char* out, std::size_t outSize);

// folder + '/' + name, with exactly one separator between them; an empty
// folder gives the bare name.
bool ConcatPath(char* out, std::size_t outSize, const char* folder, const char* name);
// The same for paths on an FTP server.
bool ConcatUrlPath(char* out, std::size_t outSize, const char* folder, const char* name);

// Cuts a trailing degree sign off a name in place; true when there was one.
bool StripDegreeSign(char* name);

template <std::size_t N>
bool ChangeFileExtension(char (&path)[N], const char* extension, int force) {
    return ChangeFileExtension(path, N, extension, force);
}
template <std::size_t N> bool GetFileNamePart(const char* path, char (&out)[N]) {
    return GetFileNamePart(path, out, N);
}
template <std::size_t N> bool GetFolderPart(const char* path, char (&out)[N]) {
    return GetFolderPart(path, out, N);
}
template <std::size_t N> bool ConcatPath(char (&out)[N], const char* folder, const char* name) {
    return ConcatPath(out, N, folder, name);
}
template <std::size_t N> bool ConcatUrlPath(char (&out)[N], const char* folder, const char* name) {
    return ConcatUrlPath(out, N, folder, name);
}

#define BRIVIO_EXTENSION_SETTER(Name)                                                              \
    template <std::size_t N> bool Name(char(&path)[N], int force) {                                \
        return Name(path, N, force);                                                               \
    }
BRIVIO_EXTENSION_SETTER(SetHdpExtension)
BRIVIO_EXTENSION_SETTER(SetRapExtension)
BRIVIO_EXTENSION_SETTER(SetWavExtension)
BRIVIO_EXTENSION_SETTER(SetVipExtension)
BRIVIO_EXTENSION_SETTER(SetAscExtension)
BRIVIO_EXTENSION_SETTER(SetQavExtension)
BRIVIO_EXTENSION_SETTER(SetQmpExtension)
BRIVIO_EXTENSION_SETTER(SetAviExtension)
BRIVIO_EXTENSION_SETTER(SetWmaExtension)
BRIVIO_EXTENSION_SETTER(SetItrExtension)
BRIVIO_EXTENSION_SETTER(SetIunExtension)
#undef BRIVIO_EXTENSION_SETTER
