#pragma once

// The frame's dialog bars: a bar made from a dialog template with a fixed
// size, docked by the frame's layout, painted from the skin.

#include <algorithm>
#include <array>

#include "libs/dib/dib.h"
#include "platform/ui/dialogs/dialog.h"

class CToolDlgBar : public platform::Dialog {
public:
    // The bar's children get tool tips from the string table.
    CToolDlgBar(int templateId, int barId, platform::Window* parent)
        : Dialog(templateId, parent), barId_(barId) {
        enableToolTips(true);
    }
    bool Create() { return createModeless(); }
    int BarId() const { return barId_; }
    void SetFixedSize(int cx, int cy) {
        fixedWidth_ = cx;
        fixedHeight_ = cy;
    }
    int FixedWidth() const { return fixedWidth_; }
    int FixedHeight() const { return fixedHeight_; }
    void EnableSideArea(bool on) { sideArea_ = on; }
    // The picture the bar's background is stretched from (not owned).
    void SetBackground(const CDIB* picture) { background_ = picture; }

    void onOK() override {}
    void onCancel() override {}
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    // The idle update: each skinned button takes the state the frame's
    // routing gives its command; one nobody answers for is disabled when
    // asked to.
    void UpdateControls(bool disableIfNoHandler);

private:
    int barId_;
    int fixedWidth_ = 0, fixedHeight_ = 0;
    bool sideArea_ = false;
    const CDIB* background_ = nullptr;
};

// The frame of the file-manager panel: a bar of fixed width that paints the
// frames of up to two list areas from skin bitmaps and tells the frame where
// each area's header and list go.
class CListDlgBar : public CToolDlgBar {
public:
    static constexpr int kWidth = 143;
    static constexpr int kMaxLists = 2;
    CListDlgBar(int templateId, int barId, platform::Window* parent);
    ~CListDlgBar() override;
    void SetListCount(int n) { lists_ = std::clamp(n, 1, kMaxLists); }
    int ListCount() const { return lists_; }
    // The panel that the first area shows; the others follow it.
    void SetFirstList(int panel) { first_ = std::clamp(panel, 0, kMaxLists - 1); }
    int FirstList() const { return first_; }
    // Whether the areas show panel 0 or 1 now.
    bool ShowsList(int panel) const { return panel >= first_ && panel < first_ + lists_; }
    // The rectangles of panel 0 or 1 in bar client coordinates; null for any
    // other index. A panel that no area shows keeps its last rectangles.
    const platform::Rect* GetListRect(int index) const;
    const platform::Rect* GetHeaderRect(int index) const;
    int SetTopOffset(int offset);
    int TopOffset() const { return topOffset_; }
    // The height of each area and the number of middle tiles of the frame,
    // as the last layout computed them.
    int AreaHeight() const { return areaHeight_; }
    int MiddleTiles() const { return middleTiles_; }
    // Computes the areas for the current client size.
    void Layout();

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Paint(platform::Canvas& dc);

    std::array<platform::Rect, kMaxLists> listRects_{};
    std::array<platform::Rect, kMaxLists> headerRects_{};
    int middleTiles_ = 1;
    int lists_ = 2;
    int first_ = 0;
    int areaHeight_ = 0;
    std::array<CDIB*, kMaxLists> headers_{};
    CDIB* frameTop_ = nullptr;
    CDIB* frameMiddle_ = nullptr;
    CDIB* frameBottom_ = nullptr;
    int topOffset_ = 20;
};
