/*
 * Keeps the global folder buffers and turns stored folder settings into system paths through the
 * platform's drive table, falling back to a given folder after a message when that fails.
 */
#include "arranger/model/files/media/import_folders.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/error_report.h"
#include "platform/drives/drives.h"
#include "resources/arranger/resource.h"

char ImportDirectory3[kSettingsPathChars];
char ExportDirectory[kSettingsPathChars];
char AlternateImportDirectory[kSettingsPathChars];
char AltHDDirectory[kSettingsPathChars];
char InternetDirectory[kSettingsPathChars];
char CurrentFileName[kSettingsPathChars];

char* ImportFolder(int index) {
    switch (index) {
    case 1:
        return ImportDirectory2;
    case 2:
        return ImportDirectory3;
    case 3:
        return ExportDirectory;
    case 4:
        return AlternateImportDirectory;
    default:
        return ImportDirectory1;
    }
}

bool SystemFolderOf(const char* stored, char* out, int outSize) {
    std::string path;
    // snprintf returns the length the whole path needs, so a result of outSize or more means it
    // was cut. That counts as failure, and out is left empty.
    if (!platform::Drives().translate(stored, &path) ||
        std::snprintf(out, static_cast<size_t>(outSize), "%s", path.c_str()) >= outSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

void TranslateFolderSetting(char* setting, const char* fallback) {
    char path[kSettingsPathChars];
    // The translation goes into a separate buffer, so on failure the message can still quote the
    // old setting before it is replaced.
    if (SystemFolderOf(setting, path, sizeof path)) {
        std::snprintf(setting, kSettingsPathChars, "%s", path);
        return;
    }
    char text[kResStringBufferSize + 2 * kSettingsPathChars];
    std::snprintf(text, sizeof text, LoadResString(IDS_FOLDER_NOT_MAPPED), setting, fallback);
    MessageBoxStr(text);
    std::snprintf(setting, kSettingsPathChars, "%s", fallback);
}

bool HoldsStoredPathForm(const char* path) {
    if (path == nullptr)
        return false;
    if (std::strchr(path, '\\') != nullptr)
        return true;
    // A drive letter counts only at the start or after a slash: "C:/x" and "/a/d:/x" match,
    // "/ab:c" does not. The start is tested first, so c[-1] is never read before the string.
    for (const char* c = path; *c; ++c)
        if (c[1] == ':' && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) &&
            (c == path || c[-1] == '/'))
            return true;
    return false;
}
