#pragma once

#include "platform/ui/drawing/canvas.h"
#include <memory>
#include <string>

#include "libs/dib/dib.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/drawing/font.h"
#include "studio/skin/skin_control.h"

namespace studio {

// Flags of CSkinText::Setup.
inline constexpr int SKT_WINDOW_TEXT = 1;
inline constexpr int SKT_SHADOW = 2;
inline constexpr int SKT_TRANSPARENT = 4;
inline constexpr int SKT_BLACK = 8;
inline constexpr int SKT_SOLID = 16;

// One line of centred bold text over a background cut from the skin, the
// parent's own pixels, black or grey. GUI thread.
class CSkinText : public SkinPainted<platform::StaticControl> {
public:
    void Setup(int id, const std::string& text, int fontHeight, platform::ColorRef colour,
               int flags, const CDIB* background, const platform::Rect& rect);
    void MoveToSkinRect(const platform::Rect& r, bool repaint, bool caption);
    void SetText(const std::string& text);
    void SetNumber(int n);
    platform::ColorRef SetTextColor(platform::ColorRef colour);
    const std::string& Text() const { return text_; }
    // List entries dropped on the text go to the parent as on a skinned
    // button (WM_SKIN_QUERY_DROP, WM_SKIN_DO_DROP with the text's id).
    void ForwardDrops(bool on) { forwardDrops_ = on; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Paint(platform::Canvas& dc) override;

    int id_ = 0;
    std::string text_;
    int fontHeight_ = 0;
    platform::ColorRef colour_ = 0;
    platform::ColorRef fill_ = platform::Rgb(128, 128, 128);
    int flags_ = 0;
    std::unique_ptr<platform::Font> font_;
    CDIB face_;
    bool hasFace_ = false;
    platform::Image buffer_, parentPixels_;
    bool captured_ = false;
    bool forwardDrops_ = false;
};

// Flags of CBlinkDisplay::Setup.
inline constexpr int BLINK_HORIZONTAL = 1;
inline constexpr int BLINK_FALL_BACK = 2;

// A segmented level bar drawn from an unlit and a lit face; with fall-back
// it only rises by value and sinks by two units every 50 ms. GUI thread.
class CBlinkDisplay : public SkinPainted<platform::Window> {
public:
    void Setup(int id, int maximum, int steps, const CDIB* unlit, const CDIB* lit, int flags,
               const platform::Rect& rect);
    void MoveToSkinRect(const platform::Rect& r, bool repaint);
    void SetLevel(int value);
    int Level() const { return level_; }
    // The lit length in pixels along the bar, as the next paint draws it.
    int LitLength() const;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    int Unit() const;
    void Paint(platform::Canvas& dc) override;

    int maximum_ = 0;
    int steps_ = 1;
    int level_ = 0;
    bool horizontal_ = false;
    bool fallBack_ = false;
    bool timer_ = false;
    CDIB unlit_, lit_;
    platform::Image buffer_;
};

} // namespace studio
