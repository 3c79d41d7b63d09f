#pragma once

#include <string>

#include "platform/ui/popup_menu.h"

namespace platform {

// The append rule of the programs' owner-drawn menus: an empty text is an
// owner-drawn separator, any other text an owner-drawn item with the id and
// no item data. The menu measures its own items.
void AppendOwnerDrawItem(PopupMenu& menu, int id, const std::string& text);

} // namespace platform
