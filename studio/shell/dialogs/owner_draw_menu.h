#pragma once

#include <string>

#include "libs/dib/dib.h"
#include "platform/ui/menus/owner_draw_menu.h"

namespace studio {

// The studio's skinned popup menus: the first popup of a menu resource
// rebuilt as owner-drawn items in two colour schemes and an "Arial" font;
// separators show the skin's menu bitmap, checked items a marker.
class COwnerDrawMenu : public platform::OwnerDrawMenu {
public:
    // 0 when the bitmap (id 0: none) cannot be loaded.
    [[nodiscard]] int LoadOwnerDrawMenu(int menuId, int bitmapId);

    // Rows with the id 0 are the separators.
    void measureItem(platform::MeasureItemInfo& mi) override;
    void drawItem(platform::DrawItemInfo& di) override;

    const std::string& LongestText() const { return longest_; }

protected:
    void MeasureAppended(const std::string& text) override;
    void Remeasure() override;

private:
    int menuId_ = 0;
    std::string longest_;
    CDIB bitmap_;
};

} // namespace studio
