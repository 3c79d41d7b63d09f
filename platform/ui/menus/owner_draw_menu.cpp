/*
 * Keeps the font, colour and size state behind skinned menus and finds items in menu resources.
 * Changing the font or its heights drops the cached fonts and then calls Remeasure, while
 * AppendItem measures through MeasureAppended; derived classes answer both and can grow the shared
 * item size with Widen. measureItem later reports that one size for ordinary rows, so texts have
 * to be measured before the menu is laid out.
 */
#include "platform/ui/menus/owner_draw_menu.h"

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/resources.h"

namespace platform {

OwnerDrawMenu::OwnerDrawMenu() {
    normalLog_ = selectedLog_ = DefaultFont();
}

LogFont OwnerDrawMenu::DefaultFont() {
    LogFont lf;
    lf.height = -11;
    lf.weight = 400;
    lf.outPrecision = 1;
    lf.clipPrecision = 2;
    lf.quality = 4;
    lf.pitchAndFamily = 0x22;
    lf.faceName = "Arial";
    return lf;
}

std::string OwnerDrawMenu::DisplayLabel(const std::string& label, bool checked) {
    return (checked ? "  > " : "     ") + label;
}

const MenuResource* OwnerDrawMenu::ResourceMenu(int menuId) {
    const ResourceModule* m = CurrentResources();
    return m ? m->script().menu(menuId) : nullptr;
}

const std::vector<MenuItem>* OwnerDrawMenu::FirstPopupItems(int menuId) {
    const MenuResource* menu = ResourceMenu(menuId);
    if (!menu || menu->items.empty() || !menu->items.front().popup)
        return nullptr;
    return &menu->items.front().items;
}

// Searches depth first and returns the first match in menu order. A popup's own id is not matched,
// only the commands inside it. The pointer leads into items, so it lasts no longer than they do.
const MenuItem* OwnerDrawMenu::FindCommand(const std::vector<MenuItem>& items, int id) {
    for (const MenuItem& it : items) {
        if (!it.popup && it.id == id && !it.separator())
            return &it;
        if (it.popup)
            if (const MenuItem* f = FindCommand(it.items, id))
                return f;
    }
    return nullptr;
}

void OwnerDrawMenu::SetBackColors(ColorRef normal, ColorRef selected) {
    normalBack_ = normal;
    selectedBack_ = selected;
}

void OwnerDrawMenu::SetTextColors(ColorRef normal, ColorRef selected) {
    normalText_ = normal;
    selectedText_ = selected;
}

void OwnerDrawMenu::ApplyFont(const LogFont& font) {
    normalLog_ = selectedLog_ = font;
    // The description's own height is discarded; a negative height asks for the character height,
    // so 11 becomes -11.
    normalLog_.height = -normalHeight_;
    selectedLog_.height = -selectedHeight_;
    normalFont_.reset();
    selectedFont_.reset();
}

void OwnerDrawMenu::SetFont(const LogFont& font) {
    ApplyFont(font);
    Remeasure();
}

void OwnerDrawMenu::SetFontHeights(int normal, int selected) {
    normalHeight_ = normal;
    selectedHeight_ = selected;
    ApplyFont(normalLog_);
    Remeasure();
}

// The reference returned holds until ApplyFont drops the font.
const Font& OwnerDrawMenu::NormalFont() const {
    if (!normalFont_)
        normalFont_ = std::make_unique<Font>(normalLog_);
    return *normalFont_;
}

const Font& OwnerDrawMenu::SelectedFont() const {
    if (!selectedFont_)
        selectedFont_ = std::make_unique<Font>(selectedLog_);
    return *selectedFont_;
}

Size OwnerDrawMenu::TextSize(const Font& font, const std::string& text) {
    Canvas dc;
    dc.selectFont(&font);
    dc.setBkMode(TRANSPARENT);
    return dc.textExtent(text);
}

bool OwnerDrawMenu::Widen(Size measured) {
    // The height follows the widest text, not the tallest: from 5 by 10, a text of 60 by 14 gives
    // 60 by 16, and one of 50 by 20 then changes nothing.
    if (measured.cx <= itemWidth_)
        return false;
    itemWidth_ = measured.cx;
    itemHeight_ = measured.cy + 2;
    return true;
}

void OwnerDrawMenu::AppendItem(int id, const std::string& text) {
    if (text.empty()) {
        appendItem(MF_SEPARATOR | MF_OWNERDRAW, 0, {});
        return;
    }
    MeasureAppended(text);
    appendItem(MF_OWNERDRAW, id, text);
}

void OwnerDrawMenu::measureItem(MeasureItemInfo& mi) {
    mi.width = itemWidth_;
    mi.height = (mi.flags & MF_SEPARATOR) ? kSeparatorHeight : itemHeight_;
}

void OwnerDrawMenu::ForEachPass(const DrawItemInfo& di,
                                const std::function<void(bool selected, bool whole)>& draw) {
    const bool selected = (di.state & ODS_SELECTED) != 0;
    const bool whole = (di.action & ODA_DRAWENTIRE) != 0;
    const bool select = (di.action & ODA_SELECT) != 0;
    // A selected row drawn whole gets two passes, normal then selected; a row losing the highlight
    // gets one normal pass with whole false.
    if (whole)
        draw(false, true);
    if (selected && (whole || select))
        draw(true, false);
    else if (!selected && select)
        draw(false, false);
}

} // namespace platform
