/*
 * Fills a popup menu from a menu resource and paints its rows in the skin's colours. Loading sets
 * the bitmap, font and menu id before it appends the rows; drawing then finds each row's text
 * again in the resource by its command id, so menuId_ must stay that of the loaded menu.
 */
#include "studio/shell/dialogs/owner_draw_menu.h"

#include "platform/ui/drawing/canvas.h"

namespace studio {

using namespace platform;

// The text is kept as the longest whenever Widen accepts its width in either font, so Remeasure
// needs to measure only that one again.
void COwnerDrawMenu::MeasureAppended(const std::string& text) {
    for (const Font* f : {&NormalFont(), &SelectedFont()})
        if (Widen(TextSize(*f, "     " + text)))
            longest_ = text;
}

void COwnerDrawMenu::Remeasure() {
    if (!longest_.empty())
        MeasureAppended(longest_);
}

int COwnerDrawMenu::LoadOwnerDrawMenu(int menuId, int bitmapId) {
    // Tried first, so a failed load returns before any row is added.
    if (bitmapId && !bitmap_.LoadResource(bitmapId))
        return 0;
    SetFont(DefaultFont());
    menuId_ = menuId;
    if (const std::vector<MenuItem>* items = FirstPopupItems(menuId))
        for (const MenuItem& i : *items)
            AppendItem(i.id, i.separator() ? std::string() : i.text);
    return 1;
}

void COwnerDrawMenu::measureItem(MeasureItemInfo& mi) {
    mi.width = itemWidth_;
    mi.height = mi.id != 0 ? itemHeight_ : kSeparatorHeight;
}

void COwnerDrawMenu::drawItem(DrawItemInfo& di) {
    Canvas& dc = *di.dc;
    if (di.id == 0) {
        dc.fillRect(di.rect, normalBack_);
        if (bitmap_.HasPicture())
            bitmap_.Draw(dc, di.rect.left, di.rect.top, di.rect.width(), di.rect.height(), 0, 0,
                         bitmap_.Width(), bitmap_.Height());
        return;
    }
    const MenuResource* menu = ResourceMenu(menuId_);
    const MenuItem* item = menu ? FindCommand(menu->items, di.id) : nullptr;
    const std::string text = item ? item->text : std::string();
    dc.setBkMode(TRANSPARENT);
    ForEachPass(di, [&](bool selected, bool) {
        dc.fillRect(di.rect, selected ? selectedBack_ : normalBack_);
        dc.selectFont(selected ? &SelectedFont() : &NormalFont());
        // Grey wins over the selection colour, so a disabled row keeps grey text even when
        // highlighted.
        dc.setTextColor((di.state & ODS_GRAYED) ? Rgb(128, 128, 128)
                        : selected              ? selectedText_
                                                : normalText_);
        dc.drawText(DisplayLabel(text, (di.state & ODS_CHECKED) != 0), di.rect, DT_VCENTER);
    });
}

} // namespace studio
