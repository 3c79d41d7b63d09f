#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rc/resource_script.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/menus/popup_menu.h"

namespace platform {

// What the programs' skinned popup menus share: owner-drawn rows in a normal
// and a selected colour scheme, a normal and a selected font made from one
// description, and an item size that grows with the widest text. Each
// program measures its texts and draws its rows and separators its own way.
class OwnerDrawMenu : public PopupMenu {
public:
    OwnerDrawMenu();

    void SetBackColors(ColorRef normal, ColorRef selected);
    void SetTextColors(ColorRef normal, ColorRef selected);
    // Both fonts take the description, at the normal and the selected
    // height; the texts are measured again.
    void SetFont(const LogFont& font);
    void SetFontHeights(int normal, int selected);
    // An empty text is an owner-drawn separator, any other text is measured
    // and appended as an owner-drawn item with the id and no item data.
    void AppendItem(int id, const std::string& text);

    // Separators are a 10-pixel band, every other row the item size.
    void measureItem(MeasureItemInfo& mi) override;

    int ItemWidth() const { return itemWidth_; }
    int ItemHeight() const { return itemHeight_; }

    // "Arial" at 11 pixels, weight 400, variable pitch and Swiss, the
    // string output and stroke clip precisions and quality 4.
    static LogFont DefaultFont();
    // The shown label: "  > " before a checked item's label, else five
    // blanks (the check mark replaces the indent).
    static std::string DisplayLabel(const std::string& label, bool checked);
    // The menu resource of the current resources, or null.
    static const MenuResource* ResourceMenu(int menuId);
    // The items of the menu resource's first popup, or null.
    static const std::vector<MenuItem>* FirstPopupItems(int menuId);
    // The command item with the id at any depth, or null.
    static const MenuItem* FindCommand(const std::vector<MenuItem>& items, int id);

protected:
    static constexpr int kSeparatorHeight = 10;

    // Measures the text of an item being appended.
    virtual void MeasureAppended(const std::string& text) = 0;
    // Measures what set the item size again, in the fonts now set.
    virtual void Remeasure() {}

    // Takes the description and the heights without measuring again.
    void ApplyFont(const LogFont& font);
    const Font& NormalFont() const;
    const Font& SelectedFont() const;
    static Size TextSize(const Font& font, const std::string& text);
    // A measured text wider than the item sets the item's width and, with
    // two pixels more, its height; true when it did.
    bool Widen(Size measured);
    // The passes that draw a row for a drawing action: the whole row in the
    // normal look, then on a change of highlight the look it now has.
    static void ForEachPass(const DrawItemInfo& di,
                            const std::function<void(bool selected, bool whole)>& draw);

    ColorRef normalText_ = 0, selectedText_ = 0;
    ColorRef selectedBack_ = Rgb(0, 48, 0);
    ColorRef normalBack_ = Rgb(0, 48, 0);
    int normalHeight_ = 11, selectedHeight_ = 11;
    int itemWidth_ = 5, itemHeight_ = 10;
    LogFont normalLog_, selectedLog_;

private:
    // Made when first used, after every change of the descriptions.
    mutable std::unique_ptr<Font> normalFont_, selectedFont_;
};

} // namespace platform
