/*
 * Splits paths into drive, directory, name and extension and joins them again; the functions for
 * extensions, file names and folders are built on these two steps. ChangeFileExtension and the
 * part getters call SplitPath, replace or blank some parts, then call MakePath. Joined text grows
 * in a local buffer through Append and reaches the caller's buffer only once it fits. A result
 * that does not fit ends in TooLong, which reports it and supplies the false to return.
 */
#include "libs/paths/paths.h"

#include "libs/report/report_sink.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Copies at most size - 1 bytes; refuses (empty result) when src is longer.
bool CopyFits(char* out, std::size_t size, const char* src, std::size_t len) {
    if (out == nullptr || size == 0)
        return false;
    // The closing zero needs a byte too: a drive buffer of 3 takes "C:" but not three characters.
    if (len >= size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, src, len);
    out[len] = '\0';
    return true;
}

// Appends src to the text in out (of length *used).
bool Append(char* out, std::size_t size, std::size_t* used, const char* src, std::size_t len) {
    // A refusal changes neither out nor *used. JoinWith and MakePath ignore the result, because
    // their buffers are checked or sized beforehand.
    if (*used + len >= size)
        return false;
    std::memcpy(out + *used, src, len);
    *used += len;
    out[*used] = '\0';
    return true;
}

bool TooLong(const char* where, int line) {
    char text[80];
    std::snprintf(text, sizeof text, "Path too long in %s", where);
    ReportInternalError(text, "PRIM", line);
    return false;
}

bool JoinWith(char* out, std::size_t outSize, const char* folder, const char* name, char separator,
              const char* where, int line) {
    char joined[kMaxPath * 2 + 2];
    std::size_t used = 0;
    std::size_t folderLen = std::strlen(folder);
    std::size_t nameLen = std::strlen(name);
    // Counts a separator even when none gets added, and the strict comparison leaves a byte for
    // the zero: with 522 bytes, folder and name may have 520 characters together.
    bool ok = folderLen + nameLen + 1 < sizeof joined;
    if (ok) {
        joined[0] = '\0';
        Append(joined, sizeof joined, &used, folder, folderLen);
        if (folderLen > 0 && !IsSeparator(folder[folderLen - 1]))
            Append(joined, sizeof joined, &used, &separator, 1);
        Append(joined, sizeof joined, &used, name, nameLen);
        ok = CopyFits(out, outSize, joined, used);
    }
    if (!ok) {
        if (out && outSize)
            out[0] = '\0';
        return TooLong(where, line);
    }
    return true;
}

} // namespace

namespace {

// Drive and directory (folder) or name and extension of a path.
bool JoinPartsOf(const char* path, char* out, std::size_t outSize, bool folder) {
    PathParts parts;
    if (!SplitPath(path, &parts)) {
        // SplitPath has already reported the failure but does not know out, so it is emptied here.
        if (out && outSize)
            out[0] = '\0';
        return false;
    }
    if (folder) {
        parts.name[0] = '\0';
        parts.ext[0] = '\0';
    } else {
        parts.drive[0] = '\0';
        parts.dir[0] = '\0';
    }
    return MakePath(out, outSize, parts);
}

} // namespace

// Cuts by position: "C:/HDP/song.vip" has pos 2, dirEnd 7 and dot 11, which gives "C:", "/HDP/",
// "song" and ".vip". The parts are cleared before path is read, so path must not point into them.
bool SplitPath(const char* path, PathParts* parts) {
    *parts = PathParts{};
    std::size_t len = std::strlen(path);
    std::size_t pos = 0;
    if (len >= 2 && path[1] == ':') {
        CopyFits(parts->drive, sizeof parts->drive, path, 2);
        pos = 2;
    }
    std::size_t dirEnd = pos;
    for (std::size_t i = pos; i < len; ++i)
        if (IsSeparator(path[i]))
            dirEnd = i + 1;
    std::size_t dot = len;
    // Searches back from the end and stops at dirEnd, so a dot in a folder name does not count.
    // The last dot wins: "a.b.c" gives "a.b" and ".c".
    for (std::size_t i = len; i > dirEnd; --i)
        if (path[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    bool ok = CopyFits(parts->dir, sizeof parts->dir, path + pos, dirEnd - pos) &&
              CopyFits(parts->name, sizeof parts->name, path + dirEnd, dot - dirEnd) &&
              CopyFits(parts->ext, sizeof parts->ext, path + dot, len - dot);
    if (!ok) {
        *parts = PathParts{};
        return TooLong("SplitPath", __LINE__);
    }
    return true;
}

bool MakePath(char* out, std::size_t outSize, const PathParts& parts) {
    // Holds the longest parts with every added character: 3 + 256 + 255 + 256 is 770, below the
    // 775 bytes here, so no Append below is refused.
    char joined[kMaxDrive + 2 * kMaxFolder + kMaxFolder + 4];
    std::size_t used = 0;
    joined[0] = '\0';
    std::size_t n = std::strlen(parts.drive);
    Append(joined, sizeof joined, &used, parts.drive, n);
    if (n > 0 && parts.drive[n - 1] != ':')
        Append(joined, sizeof joined, &used, ":", 1);
    n = std::strlen(parts.dir);
    Append(joined, sizeof joined, &used, parts.dir, n);
    if (n > 0 && !IsSeparator(parts.dir[n - 1]))
        Append(joined, sizeof joined, &used, "/", 1);
    Append(joined, sizeof joined, &used, parts.name, std::strlen(parts.name));
    n = std::strlen(parts.ext);
    if (n > 0 && parts.ext[0] != '.')
        Append(joined, sizeof joined, &used, ".", 1);
    Append(joined, sizeof joined, &used, parts.ext, n);
    if (!CopyFits(out, outSize, joined, used))
        return TooLong("MakePath", __LINE__);
    return true;
}

bool SplitFolderPath(const char* folder, PathParts* parts) {
    char copy[kMaxPath + 1];
    std::size_t len = std::strlen(folder);
    // The longest folder let through has 259 characters; an added separator and the zero then fill
    // all 261 bytes.
    if (len + 1 >= sizeof copy) {
        *parts = PathParts{};
        return TooLong("SplitFolderPath", __LINE__);
    }
    std::memcpy(copy, folder, len + 1);
    // Without a closing separator SplitPath would take the last folder for a file name. "C:" stays
    // bare, since "C:/" would name the root of the drive.
    if (len > 0 && folder[len - 1] != ':' && !IsSeparator(folder[len - 1])) {
        copy[len] = '/';
        copy[len + 1] = '\0';
    }
    return SplitPath(copy, parts);
}

bool ChangeFileExtension(char* path, std::size_t pathSize, const char* extension, int force) {
    PathParts parts;
    if (!SplitPath(path, &parts))
        return false;
    if (!force && parts.ext[0] != '\0')
        return true;
    if (!CopyFits(parts.ext, sizeof parts.ext, extension, std::strlen(extension)))
        return TooLong("ChangeFileExtension", __LINE__);
    char joined[kMaxPath * 2];
    if (!MakePath(joined, sizeof joined, parts))
        return false;
    std::size_t len = std::strlen(joined);
    // The path is written only after this last check, which is why a failure leaves its old text.
    if (len >= pathSize)
        return TooLong("ChangeFileExtension", __LINE__);
    std::memcpy(path, joined, len + 1);
    return true;
}

// The extension must be given with its dot, because the split one carries it: "VIP" matches no
// path.
bool EndsInExtension(const char* path, const char* extension) {
    PathParts parts;
    return SplitPath(path, &parts) && strcasecmp(parts.ext, extension) == 0;
}

#define BRIVIO_EXTENSION_SETTER_BODY(Name, Extension)                                              \
    bool Name(char* path, std::size_t pathSize, int force) {                                       \
        return ChangeFileExtension(path, pathSize, Extension, force);                              \
    }
BRIVIO_EXTENSION_SETTER_BODY(SetHdpExtension, ".HDP")
BRIVIO_EXTENSION_SETTER_BODY(SetRapExtension, ".RAP")
BRIVIO_EXTENSION_SETTER_BODY(SetWavExtension, ".WAV")
BRIVIO_EXTENSION_SETTER_BODY(SetVipExtension, ".VIP")
BRIVIO_EXTENSION_SETTER_BODY(SetAscExtension, ".ASC")
BRIVIO_EXTENSION_SETTER_BODY(SetQavExtension, ".QAV")
BRIVIO_EXTENSION_SETTER_BODY(SetQmpExtension, ".QMP")
BRIVIO_EXTENSION_SETTER_BODY(SetAviExtension, ".AVI")
BRIVIO_EXTENSION_SETTER_BODY(SetWmaExtension, ".WMA")
BRIVIO_EXTENSION_SETTER_BODY(SetItrExtension, ".ITR")
BRIVIO_EXTENSION_SETTER_BODY(SetIunExtension, ".IUN")
#undef BRIVIO_EXTENSION_SETTER_BODY

bool GetFileNamePart(const char* path, char* out, std::size_t outSize) {
    return JoinPartsOf(path, out, outSize, false);
}

bool GetFolderPart(const char* path, char* out, std::size_t outSize) {
    return JoinPartsOf(path, out, outSize, true);
}

bool ConcatPath(char* out, std::size_t outSize, const char* folder, const char* name) {
    return JoinWith(out, outSize, folder, name, '/', "ConcatPath", __LINE__);
}

bool ConcatUrlPath(char* out, std::size_t outSize, const char* folder, const char* name) {
    return JoinWith(out, outSize, folder, name, '/', "ConcatUrlPath", __LINE__);
}

bool StripDegreeSign(char* name) {
    std::size_t len = std::strlen(name);
    // The length test keeps the index inside the text. One sign goes per call, so a name ending in
    // two keeps the first.
    if (len == 0 || name[len - 1] != kDegreeSign)
        return false;
    name[len - 1] = '\0';
    return true;
}
