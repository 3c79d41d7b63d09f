/*
 * Builds output paths for a run of encoded songs. Next makes a clean base name with
 * FileNameComponent, adds folder and extension, and counts upward until the path is neither in
 * used_ nor the song's own. One EncodeRunNames object must therefore serve the whole run.
 */
#include "studio/cd/encode/output_name.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace studio {

namespace {

constexpr size_t kMaxComponent = 200;

// An empty path matches nothing, so a call without a song path skips this check.
bool SamePath(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

std::string FileNameComponent(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c))
            out += '_';
        else
            out += c;
    }
    // Trailing blanks go last because the cut to 200 bytes can expose a new one. ". . a/b "
    // becomes ". . a_b ", then "a_b ", then "a_b".
    const size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    if (out.size() > kMaxComponent)
        out.resize(kMaxComponent);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.empty() ? "_" : out;
}

std::string WithExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // In "a.b/song" the dot at 1 lies before the name at 4, so the extension is appended. A name's
    // leading dot does not count either.
    const size_t dot = path.rfind('.');
    std::string base = dot != std::string::npos && dot > nameStart ? path.substr(0, dot) : path;
    return base + "." + extension;
}

std::string EncodeRunNames::Next(const std::string& folder, const std::string& presetName,
                                 const std::string& title, int entryNumber, const char* extension,
                                 const std::string& songPath) {
    std::string base;
    if (strcasecmp(presetName.c_str(), "Default") == 0) {
        base = FileNameComponent(title);
    } else {
        char number[16];
        std::snprintf(number, sizeof number, "%.2d", entryNumber);
        base = FileNameComponent(presetName + number);
    }
    std::string path = folder + base + "." + extension;
    for (int n = 2; used_.count(path) || SamePath(path, songPath); ++n)
        path = folder + base + " (" + std::to_string(n) + ")." + extension;
    used_.insert(path);
    return path;
}

} // namespace studio
