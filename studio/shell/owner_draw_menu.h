#pragma once

#include <memory>
#include <string>

#include "arranger/video/dib.h"
#include "platform/ui/core/log_font.h"
#include "platform/ui/font.h"
#include "platform/ui/popup_menu.h"

namespace studio {

// The studio's skinned popup menus: the first popup of a menu resource
// rebuilt as owner-drawn items in two colour schemes and an "Arial" font;
// separators show the skin's menu bitmap, checked items a marker.
class COwnerDrawMenu : public platform::PopupMenu {
public:
    COwnerDrawMenu();

    // 0 when the bitmap (id 0: none) cannot be loaded.
    [[nodiscard]] int LoadOwnerDrawMenu(int menuId, int bitmapId);
    void SetBackColors(platform::ColorRef normal, platform::ColorRef selected);
    void SetTextColors(platform::ColorRef normal, platform::ColorRef selected);
    void SetFont(const platform::LogFont& font);
    void SetFontHeights(int normal, int selected);

    void measureItem(platform::MeasureItemInfo& mi) override;
    void drawItem(platform::DrawItemInfo& di) override;

    int ItemWidth() const { return itemWidth_; }
    int ItemHeight() const { return itemHeight_; }
    const std::string& LongestText() const { return longest_; }
    // The shown text: "  > " before a checked item's text, else five blanks.
    static std::string DisplayText(const std::string& text, bool checked);

private:
    void MeasureText(const std::string& text);
    void MakeFonts();

    int menuId_ = 0;
    platform::ColorRef normalText_ = 0, selectedText_ = 0;
    platform::ColorRef selectedBack_ = platform::Rgb(0, 48, 0);
    platform::ColorRef normalBack_ = platform::Rgb(0, 48, 0);
    int normalHeight_ = 11, selectedHeight_ = 11;
    int itemWidth_ = 5, itemHeight_ = 10;
    std::string longest_;
    CDIB bitmap_;
    platform::LogFont normalLog_, selectedLog_;
    std::unique_ptr<platform::Font> normalFont_, selectedFont_;
};

} // namespace studio
