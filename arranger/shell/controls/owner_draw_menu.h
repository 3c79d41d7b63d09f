#pragma once

// Every popup menu of the arranger: a copy of a menu resource whose items
// are drawn in the skin colours, with a picture in the separator rows, a
// text column, an accelerator column and the status prompt of the
// highlighted command.

#include <memory>
#include <string>
#include <vector>

#include "libs/dib/dib.h"
#include "platform/ui/menus/owner_draw_menu.h"

class COwnerDrawMenu : public platform::OwnerDrawMenu {
public:
    COwnerDrawMenu();
    ~COwnerDrawMenu() override;

    void LoadOwnerDrawMenu(int menuId, const char* backgroundPath);

    void drawItem(platform::DrawItemInfo& di) override;

    int WidestAccelerator() const { return widestAccelWidth_; }
    bool HasSubmenus() const { return hasSubmenus_ != 0; }
    const std::vector<std::unique_ptr<COwnerDrawMenu>>& Children() const { return children_; }

    // The commands that never appear in an owner-drawn menu.
    static bool LeftOut(int id);

protected:
    void MeasureAppended(const std::string& text) override;
    void Remeasure() override;

private:
    // Widens the label column for a label, shown with " >" in a menu with
    // submenus.
    void MeasureLabel(const std::string& label);
    void FillFrom(const void* items, COwnerDrawMenu* top, int depth);
    void InitChild(COwnerDrawMenu& child) const;
    std::string ItemText(int id) const;

    int menuId_ = 0;
    int hasSubmenus_ = 0;
    std::vector<std::unique_ptr<COwnerDrawMenu>> children_;
    std::vector<std::unique_ptr<std::string>> titles_;
    int widestLabelWidth_ = 5, widestAccelWidth_ = 0;
    std::string measuringText_, widestLabel_, widestAccel_;
    CDIB* background_ = nullptr;
    std::string backgroundPath_;
};

// Opens a menu resource with the look of the arrangement view's menus
// ("bitmaps\\menu.bmp", the skin colours, "Arial" 11 and 12) at a screen
// point; its command goes to the owner.
void ShowSkinnedMenu(int menuId, platform::Point screen, platform::Window* owner);
