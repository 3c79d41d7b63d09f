/*
 * Sorts dropped names by whether they convert to the code page; both lists keep the drop's order,
 * and refused names stay unconverted.
 */
#include "platform/ui/core/documents/file_drop.h"

#include "platform/core/codepage.h"

namespace platform {

DroppedFiles DropFromUriList(const std::vector<std::string>& localUtf8Paths, Point point) {
    DroppedFiles drop;
    drop.point = point;
    for (const std::string& name : localUtf8Paths) {
        if (std::optional<std::string> path = Utf8ToCodePage(name))
            drop.paths.push_back(*path);
        else
            drop.refused.push_back(name);
    }
    return drop;
}

} // namespace platform
