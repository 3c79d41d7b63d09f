/*
 * Stateless string helpers that cut a file name down to its base, read a track index from it, and
 * replace unwanted characters in names.
 */
#include "arranger/tools/online_names.h"

#include <strings.h>

#include <cctype>

std::string BaseNameOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // Only the last dot counts: "a.b.ITR" gives "a.b", and ".ITR" gives an empty base.
    if (dot != std::string::npos)
        base.erase(dot);
    return base;
}

int32_t TrackIndexOfFile(const std::string& fileName, const std::string& roomBase) {
    const std::string base = BaseNameOf(fileName);
    if (roomBase.empty() || base.size() <= roomBase.size() ||
        strncasecmp(base.c_str(), roomBase.c_str(), roomBase.size()) != 0)
        return -1;
    int64_t index = 0;
    for (size_t i = roomBase.size(); i < base.size(); ++i) {
        if (base[i] < '0' || base[i] > '9')
            return -1;
        // The bound is tested after each digit, so the value never passes 10000009 and cannot
        // overflow.
        index = index * 10 + (base[i] - '0');
        if (index > 1000000)
            return -1;
    }
    return static_cast<int32_t>(index);
}

std::string RoomSafeUserName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || c == ' ')
            c = '_';
    }
    // After a replacement the search resumes at the same place, so "..." becomes "__.".
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at))
        out.replace(at, 2, "__");
    return out;
}

std::string CleanChatName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return out;
}
