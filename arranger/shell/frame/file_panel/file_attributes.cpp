/*
 * Translates between a file's mode and the shell's attribute bits with one stat per call; names
 * come in code page 1252 and go to the system as UTF-8.
 */
#include "arranger/shell/frame/file_panel/file_attributes.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/ui/core/documents/codepage.h"

int GetFileAttr(const char* path, uint32_t* attributes) {
    struct stat st;
    const std::string name = platform::Utf8FromCp1252(path);
    if (path == nullptr || stat(name.c_str(), &st) != 0)
        return 1;
    uint32_t bits = 0;
    if (!(st.st_mode & S_IWUSR))
        bits |= kAttrReadOnly;
    const char* slash = std::strrchr(path, '/');
    if ((slash ? slash[1] : path[0]) == '.')
        bits |= kAttrHidden;
    if (S_ISDIR(st.st_mode))
        bits |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        bits |= kAttrArchive;
    *attributes = bits;
    return 0;
}

int SetFileAttr(const char* path, uint32_t attributes) {
    struct stat st;
    const std::string name = platform::Utf8FromCp1252(path);
    if (path == nullptr || stat(name.c_str(), &st) != 0)
        return 1;
    mode_t mode = st.st_mode & 07777;
    // Only the owner's write bit changes: 0644 with read-only set becomes 0444, and 0644 again
    // once it is cleared. The other attribute bits are ignored here.
    mode = (attributes & kAttrReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    return chmod(name.c_str(), mode) == 0 ? 0 : 1;
}
