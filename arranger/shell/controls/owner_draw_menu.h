#pragma once

// Every popup menu of the arranger: a copy of a menu resource whose items
// are drawn in the skin colours, with a picture in the separator rows, a
// text column, an accelerator column and the status prompt of the
// highlighted command.

#include <memory>
#include <string>
#include <vector>

#include "arranger/video/dib.h"
#include "platform/ui/core/log_font.h"
#include "platform/ui/popup_menu.h"

class COwnerDrawMenu : public platform::PopupMenu {
public:
    COwnerDrawMenu();
    ~COwnerDrawMenu() override;

    void SetBackColors(platform::ColorRef normal, platform::ColorRef selected);
    void SetTextColors(platform::ColorRef normal, platform::ColorRef selected);
    void SetFont(const platform::LogFont& font);
    void SetFontHeights(int normal, int selected);
    void LoadOwnerDrawMenu(int menuId, const char* backgroundPath);
    void AppendItem(int id, const std::string& text);

    void measureItem(platform::MeasureItemInfo& mi) override;
    void drawItem(platform::DrawItemInfo& di) override;

    int ItemWidth() const { return itemWidth_; }
    int ItemHeight() const { return itemHeight_; }
    int WidestAccelerator() const { return widestAccelWidth_; }
    bool HasSubmenus() const { return hasSubmenus_ != 0; }
    const std::vector<std::unique_ptr<COwnerDrawMenu>>& Children() const { return children_; }

    // The commands that never appear in an owner-drawn menu.
    static bool LeftOut(int id);
    // The display label of an item: five spaces (or "  > " when checked)
    // and the label, and " >" when the menu has submenus.
    static std::string DisplayLabel(const std::string& label, bool checked);

private:
    void Measure();
    void FillFrom(const void* items, COwnerDrawMenu* top, int depth);
    void InitChild(COwnerDrawMenu& child) const;
    std::string ItemText(int id) const;

    int menuId_ = 0;
    int hasSubmenus_ = 0;
    std::vector<std::unique_ptr<COwnerDrawMenu>> children_;
    std::vector<std::unique_ptr<std::string>> titles_;
    platform::ColorRef normalText_ = 0, selectedText_ = 0;
    platform::ColorRef selectedBack_ = platform::Rgb(0, 48, 0);
    platform::ColorRef normalBack_ = platform::Rgb(0, 48, 0);
    int normalHeight_ = 11, selectedHeight_ = 11;
    int itemWidth_ = 5, itemHeight_ = 10;
    int widestLabelWidth_ = 5, widestAccelWidth_ = 0;
    std::string measuringText_, widestLabel_, widestAccel_;
    CDIB* background_ = nullptr;
    std::string backgroundPath_;
    platform::LogFont normalFont_, selectedFont_;
};

// Opens a menu resource with the look of the arrangement view's menus
// ("bitmaps\\menu.bmp", the skin colours, "Arial" 11 and 12) at a screen
// point; its command goes to the owner.
void ShowSkinnedMenu(int menuId, platform::Point screen, platform::Window* owner);
