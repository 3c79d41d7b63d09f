/*
 * Maps one text to one owner-drawn entry; a separator drops the caller's id for 0.
 */
#include "platform/ui/owner_draw_items.h"

namespace platform {

void AppendOwnerDrawItem(PopupMenu& menu, int id, const std::string& text) {
    if (text.empty())
        menu.appendItem(MF_SEPARATOR | MF_OWNERDRAW, 0, {});
    else
        menu.appendItem(MF_OWNERDRAW, id, text);
}

} // namespace platform
