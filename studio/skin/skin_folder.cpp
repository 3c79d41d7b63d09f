/*
 * Turns names of skin files into paths, reads values and rectangles from Surface.ini, and settles
 * at start which skin folder is used. The path helpers work from gSkinPath at the moment of the
 * call, so a change to it takes effect with the next lookup. SelectSkin relies on this: it sets
 * gSkinPath, tests the files through the same lookup the readers use, and falls back to the
 * default folder if they are missing. Readers called before it see the default skin.
 */
#include "studio/skin/skin_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/profile/profile.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

std::string gSkinPath = kDefaultSkinPath;

namespace {

namespace fs = std::filesystem;

constexpr char kProgramName[] = "Tracvel";
// The longest value the skin reader takes (its buffer of 128 characters).
constexpr size_t kMaxValue = 127;

// Finds each part of a relative path in its folder without regard to case;
// an empty result when a part is missing.
std::string FindNoCase(const std::string& folder, std::string_view relative) {
    std::string rel(relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    fs::path path(folder);
    size_t start = 0;
    // The last part sets start to rel.size() + 1, which ends the loop. A trailing separator gives
    // one empty part that is skipped, so "Skins\Default\" walks just "Skins" and "Default".
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        std::error_code ec;
        fs::path exact = path / part;
        // The exact spelling is tried first, so it wins where two names differ only in case.
        // Otherwise the first match in directory order is taken, and that order is not defined.
        if (!fs::exists(exact, ec)) {
            bool found = false;
            // The error code forms keep a missing or unreadable folder from throwing: the scan
            // ends and the part counts as not found.
            for (fs::directory_iterator it(path, ec), last; !ec && it != last; it.increment(ec)) {
                std::string name = it->path().filename().string();
                // The equal length is needed for the comparison too, since std::equal reads as
                // many characters of part as name has. Case is folded byte by byte, so letters of
                // several bytes are in effect matched exactly.
                if (name.size() == part.size() &&
                    std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                    })) {
                    exact = it->path();
                    found = true;
                    break;
                }
            }
            if (!found)
                return {};
        }
        // The walk goes on from the name as it is on disk, so the next part is searched in a
        // folder that exists.
        path = exact;
    }
    return path.string();
}

std::string Joined(std::string_view folder, std::string_view name) {
    std::string rel(folder);
    // An empty folder gets no separator, which would otherwise turn the name into a path from the
    // root.
    if (!rel.empty() && rel.back() != '\\' && rel.back() != '/')
        rel += '/';
    rel += name;
    return rel;
}

// A folder named with a drive letter or from the root is used as it
// stands; any other is looked up under the data and the program folder.
bool IsAbsoluteFolder(std::string_view folder) {
    if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\'))
        return true;
    return folder.size() >= 2 && folder[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(folder[0]));
}

std::string FileOfSkin(std::string_view skinPath, std::string_view name) {
    std::string rel = Joined(skinPath, name);
    if (IsAbsoluteFolder(skinPath)) {
        std::string path;
        // When the drive table cannot translate the path, it is returned unchanged, backslashes
        // included.
        if (!platform::Drives().translate(rel, &path))
            return rel;
        // From the root, each part found whatever its case.
        std::string found = FindNoCase("/", path);
        return found.empty() ? path : found;
    }
    for (const std::string& base :
         {platform::DataFolder(kProgramName), platform::ProgramFolder()}) {
        std::string found = FindNoCase(base, rel);
        std::error_code ec;
        // A folder with the wanted name does not count, and the search goes on to the next base.
        if (!found.empty() && fs::is_regular_file(found, ec))
            return found;
    }
    // Nothing was found, yet the caller still gets a full path, so a result of this function is no
    // proof that the file exists.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return platform::ProgramFolder() + "/" + rel;
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A decimal number as the run-time's conversion reads it: leading white
// space, a sign, digits up to the first other character; none gives 0.
int ToInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    // The running value is held at INT32_MAX + 1, so a long row of digits cannot overflow. That
    // one extra step lets "-2147483648" come out exactly, while "2147483648" is cut to 2147483647
    // by the clamp below.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

std::string SkinMessageText(int id, std::initializer_list<std::string_view> arguments) {
    std::string text = LoadResString(id);
    size_t at = 0;
    for (std::string_view argument : arguments) {
        // The search resumes behind the inserted text, so a "%s" inside a folder name stays as it
        // is. Surplus arguments are dropped, and surplus "%s" remain in the text.
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, argument);
        at += argument.size();
    }
    return text;
}

void ShowSkinMessage(int id, std::initializer_list<std::string_view> arguments) {
    // Without a shell there is nowhere to show the message, and it is skipped.
    if (StudioShell* shell = GetStudioShell())
        shell->MessageBoxId(id, SkinMessageText(id, arguments));
}

std::string SkinFilePath(std::string_view name) {
    return FileOfSkin(gSkinPath, name);
}

bool SkinFileExists(std::string_view name) {
    return IsFile(SkinFilePath(name));
}

std::string ReadSkinPathSetting() {
    return GetStudioProfileString("Path", "Skin-Path", kDefaultSkinPath);
}

void WriteSkinPathSetting(std::string_view path) {
    // A failed write is only reported: the caller gets no result, and gSkinPath is not touched
    // here.
    if (!platform::ProfileWriteString(StudioIniPath(), "Path", "Skin-Path", path))
        MessageBoxStr("The settings could not be written to " + StudioIniPath() + ".");
}

namespace {

// The first background of the skin folder that is missing, after its
// message; null when all eight are there.
const char* MissingBackground() {
    static const struct {
        const char* name;
        int message;
    } kBitmaps[] = {
        {"backgrnd1.bmp", IDS_SKIN_NO_BACKGRND1}, {"backgrnd2.bmp", IDS_SKIN_NO_BACKGRND2},
        {"videobg1.bmp", IDS_SKIN_NO_VIDEOBG1},   {"videobg2.bmp", IDS_SKIN_NO_VIDEOBG2},
        {"eqbg1.bmp", IDS_SKIN_NO_EQBG1},         {"eqbg2.bmp", IDS_SKIN_NO_EQBG2},
        {"Minibg1.bmp", IDS_SKIN_NO_MINIBG1},     {"Minibg2.bmp", IDS_SKIN_NO_MINIBG2},
    };
    // The search stops at the first missing bitmap, so an incomplete skin brings up one message
    // and not up to eight.
    for (const auto& b : kBitmaps) {
        if (!SkinFileExists(b.name)) {
            ShowSkinMessage(b.message, {gSkinPath});
            return b.name;
        }
    }
    return nullptr;
}

} // namespace

bool UsingDefaultSkin() {
    // The comparison is exact: the same folder written in other case or without the final
    // backslash does not count as the default.
    return gSkinPath == kDefaultSkinPath;
}

// Works in two stages, Surface.ini and then the backgrounds, and either can switch to the default
// skin. gSkinPath has to be changed before each new test, because SkinFileExists looks in the
// folder it names. After a result of 0 it still names the last folder tried.
int SelectSkin() {
    gSkinPath = ReadSkinPathSetting().substr(0, 259);
    if (!SkinFileExists("Surface.ini")) {
        ShowSkinMessage(IDS_SKIN_NO_SURFACE, {gSkinPath, StudioIniPath()});
        gSkinPath = kDefaultSkinPath;
        if (!SkinFileExists("Surface.ini")) {
            WriteSkinPathSetting(kDefaultSkinPath);
            ShowSkinMessage(IDS_SKIN_NO_DEFAULT_SURFACE, {});
            return 0;
        }
    }
    // A skin without its bitmaps gives way to the default one, as a skin
    // without its folder does.
    if (MissingBackground()) {
        // The default skin itself lacks a bitmap, so there is nothing left to fall back to.
        if (UsingDefaultSkin())
            return 0;
        gSkinPath = kDefaultSkinPath;
        // The default folder may not have been tested yet: the first stage passes without looking
        // at it when the chosen skin has its own Surface.ini.
        if (!SkinFileExists("Surface.ini")) {
            ShowSkinMessage(IDS_SKIN_NO_DEFAULT_SURFACE, {});
            return 0;
        }
        if (MissingBackground())
            return 0;
    }
    return 1;
}

std::string ReadSkinValue(std::string_view section, std::string_view key) {
    std::string value = platform::ProfileReadString(SkinFilePath("Surface.ini"), section, key, "");
    if (value.size() > kMaxValue)
        value.resize(kMaxValue);
    return value;
}

int ReadSkinRect(std::string_view section, std::string_view key, platform::Rect* rect) {
    const std::string value = ReadSkinValue(section, key);
    if (value.empty()) {
        *rect = {0, 0, 10, 10};
        WriteLogEntry(section, key, "failed");
        return 0;
    }
    *rect = {};
    // Just the first character counts, so "0,5,60,20" gives the empty rectangle as well. It is
    // still a success, unlike a missing key.
    if (value[0] == '0')
        return 1;
    // Pieces as the run-time's tokenizer gives them: runs of commas are one
    // separator.
    int numbers[4] = {0, 0, 0, 0};
    int n = 0;
    size_t start = 0;
    // Empty pieces do not use up a place: "12,,40,90" gives (12, 40, 90, 0). Anything after the
    // fourth number is ignored.
    while (n < 4 && start < value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            numbers[n++] = ToInt(std::string_view(value).substr(start, end - start));
        start = end + 1;
    }
    *rect = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return 1;
}

} // namespace studio
