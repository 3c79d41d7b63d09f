#pragma once

// Files dropped on a window from other programs (a file manager, the
// desktop). A window that accepts files (Window::acceptFiles) receives
// WM_DROPFILES with wParam pointing at the drop; the record lives while
// the message is handled.

#include <string>
#include <vector>

#include "platform/ui/core/geometry/geometry.h"

namespace platform {

struct DroppedFiles {
    // The local files in the order they were dropped, Windows-1252.
    std::vector<std::string> paths;
    // Names (UTF-8) that the code page cannot hold; they are not in paths.
    std::vector<std::string> refused;
    // Where the files were dropped, in the window's client coordinates.
    Point point;

    int count() const { return static_cast<int>(paths.size()); }
    const std::string& path(int i) const { return paths.at(static_cast<size_t>(i)); }
};

// The drop of a text/uri-list: the local files among the URLs.
DroppedFiles DropFromUriList(const std::vector<std::string>& localUtf8Paths, Point point);

} // namespace platform
