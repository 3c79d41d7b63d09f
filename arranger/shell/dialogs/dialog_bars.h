#pragma once

// The frame's dialog bars in their least form: a bar made from a dialog
// template with a fixed size, docked by the frame's layout. Their painting
// and the file-manager panel's contents belong to the bars' own code.

#include "arranger/video/dib.h"
#include "platform/ui/dialog.h"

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

class CListDlgBar : public CToolDlgBar {
public:
    static constexpr int kWidth = 143;
    using CToolDlgBar::CToolDlgBar;
    void SetListCount(int n) { lists_ = n; }
    void SetTopOffset(int offset) { topOffset_ = offset; }
    int TopOffset() const { return topOffset_; }

private:
    int lists_ = 1;
    int topOffset_ = 0;
};
