/*
 * Builds the path of a track's sample or overview file from a folder, the project name and the
 * track number. The two functions that take a project path split it into folder and name and pass
 * these to their counterparts. Both kinds of name end in JoinName, which joins the parts and may
 * swap in the spelling of a file already on disk. The out buffer must hold kMaxPath characters.
 */
#include "arranger/model/files/media/track_file_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "platform/mmio/mmio.h"

namespace {

constexpr char kSource[] = "GAD";

// The project name without its extension; false when it does not fit.
bool BaseName(const char* projectName, char (&out)[kMaxFolder]) {
    // snprintf returns the length the whole name needs, so a result equal to the buffer size
    // already means a cut name.
    if (std::snprintf(out, sizeof out, "%s", projectName) >= static_cast<int>(sizeof out)) {
        return false;
    }
    char* dot = std::strrchr(out, '.');
    char* slash = std::strrchr(out, '/');
    // Only a dot after the last slash starts an extension: "take.prj" becomes "take", while
    // "a.b/take" stays whole.
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
        *dot = 0;
    }
    return true;
}

bool NameTooLong() {
    InternalError("Path too long in MakeSampleFileName", kSource, __LINE__);
    return false;
}

// A file that exists under the name in another case (a WAVE "take.wav" for
// the built "take.WAV"), also without the closing degree sign, is used as it
// is spelt; a new file keeps the built name.
void UseExistingSpelling(char* path) {
    std::string found = platform::MmioFindAnyCase(path);
    const size_t len = std::strlen(path);
    // The second search runs only when the full name finds nothing: after "take.S0°" it tries
    // "take.S0".
    if (found.empty() && len > 0 && path[len - 1] == kDegreeSign) {
        const std::string shorter(path, len - 1);
        found = platform::MmioFindAnyCase(shorter.c_str());
    }
    // A found path that would not fit with its terminator is ignored, and the built name stays.
    if (!found.empty() && found.size() < kMaxPath)
        std::memcpy(path, found.c_str(), found.size() + 1);
}

bool JoinName(char* out, const char* folder, const char* base, const char* extension) {
    char name[kMaxPath];
    if (std::snprintf(name, sizeof name, "%s.%s", base, extension) >=
        static_cast<int>(sizeof name)) {
        return NameTooLong();
    }
    const size_t len = std::strlen(folder);
    // After a colon the name follows without ConcatPath, and no existing spelling is looked up.
    if (len > 0 && folder[len - 1] == ':') {
        if (std::snprintf(out, kMaxPath, "%s%s", folder, name) >= static_cast<int>(kMaxPath)) {
            out[0] = '\0';
            return NameTooLong();
        }
        return true;
    }
    if (!ConcatPath(out, kMaxPath, folder, name))
        return false;
    UseExistingSpelling(out);
    return true;
}

} // namespace

bool MakeSampleFileName(const char* folder, const char* projectName, int32_t n, char* out,
                        uint32_t projectFlags, int32_t trackCount) {
    char base[kMaxFolder];
    if (!BaseName(projectName, base)) {
        return NameTooLong();
    }
    char extension[16];
    if (projectFlags & SI_WAVE) {
        if (trackCount == 1) {
            std::snprintf(extension, sizeof extension, "WAV");
        } else {
            // The track number is written in hexadecimal, so track 10 gets "WAa" and track 16
            // needs two digits, "WA10".
            std::snprintf(extension, sizeof extension, "WA%1x", static_cast<unsigned>(n));
        }
    } else {
        std::snprintf(extension, sizeof extension, "S%1x%c", static_cast<unsigned>(n), kDegreeSign);
    }
    return JoinName(out, folder, base, extension);
}

bool MakeOverviewFileName(const char* folder, const char* projectName, int32_t n, char* out) {
    char base[kMaxFolder];
    if (!BaseName(projectName, base)) {
        return NameTooLong();
    }
    char extension[16];
    std::snprintf(extension, sizeof extension, "H%1x%c", static_cast<unsigned>(n), kDegreeSign);
    return JoinName(out, folder, base, extension);
}

bool MakeSampleFileNameFor(const char* projectPath, int32_t n, char* out, uint32_t flags,
                           int32_t trackCount) {
    char folder[kMaxPath];
    char name[kMaxPath];
    if (!GetFolderPart(projectPath, folder) || !GetFileNamePart(projectPath, name)) {
        return false;
    }
    return MakeSampleFileName(folder, name, n, out, flags, trackCount);
}

bool MakeOverviewFileNameFor(const char* projectPath, int32_t n, char* out) {
    char folder[kMaxPath];
    char name[kMaxPath];
    if (!GetFolderPart(projectPath, folder) || !GetFileNamePart(projectPath, name)) {
        return false;
    }
    return MakeOverviewFileName(folder, name, n, out);
}
