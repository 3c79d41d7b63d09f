/*
 * Hands a title, a filter and a starting folder and name to the dialog service, then splits the
 * accepted path back into the caller's two buffers. The file type last chosen and the full path
 * last accepted stay in globals between calls.
 */
#include "arranger/model/files/paths/file_dialog.h"

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"

#include <cstring>
#include <string>

char LastChosenPath[kMaxPath];

namespace {

// The file type last chosen, kept for the next dialog of the run.
int32_t gRememberedFilter = 0;

// The title id alone decides between opening and saving, so the id of a new dialog that opens a
// file has to be added here; an unlisted id gives a save dialog.
bool IsOpenDialog(uint32_t titleId) {
    switch (titleId) {
    case 0:
    case 304:
    case 1841: // picks the HD project to delete
    case 1852:
    case 1853:
    case 1854:
    case 1855:
    case 1871:
    case 1935:
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t DoFileDialog(uint32_t titleId, char* folder, std::size_t folderSize, char* fileName,
                     std::size_t fileNameSize, uint32_t filterId) {
    LastChosenPath[0] = '\0';
    const std::string filter = LoadResString(filterId);
    const std::string title = titleId ? LoadResString(titleId) : "";

    std::size_t len = std::strlen(folder);
    if (len > 0 && (folder[len - 1] == '/' || folder[len - 1] == '\\'))
        folder[len - 1] = '\0';

    FileDialogRequest request;
    request.open = IsOpenDialog(titleId);
    request.title = title.c_str();
    request.filter = filter.c_str();
    request.initialFolder = folder;
    request.initialName = fileName;
    request.filterIndex = gRememberedFilter;

    int32_t result = 0;
    if (CurrentServices().RunFileDialog(request)) {
        gRememberedFilter = request.filterIndex;
        char name[kMaxPath];
        char where[kMaxPath];
        // Both parts are measured before either is copied, so a path that does not fit leaves
        // LastChosenPath empty and copies neither part. The strict comparison leaves room for the
        // terminating null.
        if (GetFileNamePart(request.path, name) && GetFolderPart(request.path, where) &&
            std::strlen(name) < fileNameSize && std::strlen(where) < folderSize) {
            std::strcpy(fileName, name);
            std::strcpy(folder, where);
            std::strcpy(LastChosenPath, request.path);
            result = 1;
        } else {
            InternalError("Path too long in DoFileDialog", "PRIM", __LINE__);
        }
    }
    CurrentServices().CloseMciPreview();
    return result;
}
