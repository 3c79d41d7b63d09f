/*
 * Fills a menu from the resource script and draws its items itself, with separate fonts and
 * colours for normal and selected ones. LoadOwnerDrawMenu appends the items and measures their
 * texts as it goes. The widest text sets the size that measureItem reports for all but separators.
 * drawItem looks each text up again by command id, so menuId_ must name the menu the items came
 * from.
 */
#include "studio/shell/owner_draw_menu.h"

#include "platform/ui/canvas.h"
#include "platform/ui/owner_draw_items.h"
#include "platform/ui/resources.h"

namespace studio {

using namespace platform;

namespace {

// The menu resource's text of a command, as the items show it.
std::string ResourceText(int menuId, int id) {
    const ResourceModule* m = CurrentResources();
    const MenuResource* menu = m ? m->script().menu(menuId) : nullptr;
    if (!menu)
        return {};
    // A std::function, because the lambda calls itself for submenus. The search goes depth first
    // and skips a popup's own id; an empty result from a submenu lets it go on to the next item.
    std::function<std::string(const std::vector<MenuItem>&)> find =
        [&](const std::vector<MenuItem>& items) -> std::string {
        for (const MenuItem& i : items) {
            if (!i.popup && i.id == id)
                return i.text;
            if (i.popup) {
                std::string t = find(i.items);
                if (!t.empty())
                    return t;
            }
        }
        return {};
    };
    return find(menu->items);
}

} // namespace

COwnerDrawMenu::COwnerDrawMenu() {
    normalLog_.faceName = selectedLog_.faceName = "Arial";
    MakeFonts();
}

// A negative height asks for the character height rather than the cell height. Both heights come
// from the members, so they replace the height in a font given to SetFont.
void COwnerDrawMenu::MakeFonts() {
    normalLog_.height = -normalHeight_;
    selectedLog_.height = -selectedHeight_;
    normalFont_ = std::make_unique<Font>(normalLog_);
    selectedFont_ = std::make_unique<Font>(selectedLog_);
}

std::string COwnerDrawMenu::DisplayText(const std::string& text, bool checked) {
    return (checked ? "  > " : "     ") + text;
}

void COwnerDrawMenu::MeasureText(const std::string& text) {
    // Measuring needs a canvas but draws nothing, so one pixel is enough.
    platform::Image scratch = MakeImage(1, 1);
    Canvas dc(&scratch);
    dc.setBkMode(TRANSPARENT);
    for (const Font* f : {normalFont_.get(), selectedFont_.get()}) {
        dc.selectFont(f);
        const Size s = dc.textExtent("     " + text);
        // The size changes only for a wider text: at a width of 120, a text of 100 leaves width,
        // height and longest_ alone. Both fonts are tried, so the item fits whether selected or
        // not.
        if (s.cx > itemWidth_) {
            itemWidth_ = s.cx;
            itemHeight_ = s.cy + 2;
            longest_ = text;
        }
    }
}

int COwnerDrawMenu::LoadOwnerDrawMenu(int menuId, int bitmapId) {
    // Fails before any item is added. A bitmapId of 0 means no picture and is no error.
    if (bitmapId && !bitmap_.LoadResource(bitmapId))
        return 0;
    LogFont lf;
    lf.height = -11;
    lf.weight = 400;
    lf.outPrecision = 1;
    lf.clipPrecision = 2;
    lf.quality = 4;
    lf.pitchAndFamily = 0x22;
    lf.faceName = "Arial";
    // Must come before the loop, which measures with the fonts made here.
    SetFont(lf);
    menuId_ = menuId;
    const ResourceModule* m = CurrentResources();
    const MenuResource* menu = m ? m->script().menu(menuId) : nullptr;
    // Only the first top-level popup supplies items. If there is none, the menu stays empty and
    // the result is still 1.
    if (menu && !menu->items.empty() && menu->items.front().popup) {
        for (const MenuItem& i : menu->items.front().items) {
            const std::string text = i.separator() ? std::string() : i.text;
            AppendOwnerDrawItem(*this, i.id, text);
            if (!text.empty())
                MeasureText(text);
        }
    }
    return 1;
}

void COwnerDrawMenu::SetBackColors(ColorRef normal, ColorRef selected) {
    normalBack_ = normal;
    selectedBack_ = selected;
}

void COwnerDrawMenu::SetTextColors(ColorRef normal, ColorRef selected) {
    normalText_ = normal;
    selectedText_ = selected;
}

void COwnerDrawMenu::SetFont(const LogFont& font) {
    normalLog_ = selectedLog_ = font;
    MakeFonts();
    // The longest text stands for all of them, so a font change needs one measurement instead of a
    // walk through the items.
    if (!longest_.empty())
        MeasureText(longest_);
}

void COwnerDrawMenu::SetFontHeights(int normal, int selected) {
    normalHeight_ = normal;
    selectedHeight_ = selected;
    MakeFonts();
    if (!longest_.empty())
        MeasureText(longest_);
}

void COwnerDrawMenu::measureItem(MeasureItemInfo& mi) {
    mi.width = itemWidth_;
    // Id 0 is a separator, with a fixed height of 10.
    mi.height = mi.id != 0 ? itemHeight_ : 10;
}

void COwnerDrawMenu::drawItem(DrawItemInfo& di) {
    Canvas& dc = *di.dc;
    if (di.id == 0) {
        // The fill comes first, so the picture lies on top and a separator without one still gets
        // its background.
        dc.fillRect(di.rect, normalBack_);
        if (bitmap_.HasPicture())
            bitmap_.Draw(dc, di.rect.left, di.rect.top, di.rect.width(), di.rect.height(), 0, 0,
                         bitmap_.Width(), bitmap_.Height());
        return;
    }
    const std::string text = ResourceText(menuId_, di.id);
    dc.setBkMode(TRANSPARENT);
    const bool selected = (di.state & ODS_SELECTED) != 0;
    const bool entire = (di.action & ODA_DRAWENTIRE) != 0;
    const bool select = (di.action & ODA_SELECT) != 0;
    auto draw = [&](ColorRef back, ColorRef colour, const Font* font) {
        dc.fillRect(di.rect, back);
        dc.selectFont(font);
        // Grey overrides the colour passed in, so a disabled item looks disabled even while
        // selected.
        dc.setTextColor((di.state & ODS_GRAYED) ? Rgb(128, 128, 128) : colour);
        dc.drawText(DisplayText(text, (di.state & ODS_CHECKED) != 0), di.rect, DT_VCENTER);
    };
    // A full draw paints the normal look first, and the selected look then covers it if needed.
    // When the highlight moves on, the item it leaves gets ODA_SELECT without ODS_SELECTED, and
    // the last branch restores its normal look.
    if (entire)
        draw(normalBack_, normalText_, normalFont_.get());
    if (selected && (entire || select))
        draw(selectedBack_, selectedText_, selectedFont_.get());
    else if (!selected && select)
        draw(normalBack_, normalText_, normalFont_.get());
}

} // namespace studio
