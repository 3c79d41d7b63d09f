#pragma once

#include "platform/ui/drawing/canvas.h"
#include <memory>
#include <string>

#include "libs/dib/dib.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/drawing/font.h"
#include "studio/engine/studio_messages.h"
#include "studio/skin/skin_control.h"

namespace studio {

// Style bits of CSkinButton::Setup.
inline constexpr uint32_t SKB_TOGGLE = 0x0001;
inline constexpr uint32_t SKB_WINDOW_TEXT = 0x0002;
inline constexpr uint32_t SKB_SHADOW = 0x0004;
inline constexpr uint32_t SKB_FACE_SIZE = 0x0008;
inline constexpr uint32_t SKB_TRANSPARENT = 0x0800;
inline constexpr uint32_t SKB_ALIGN_BOTTOM = 0x1000;
inline constexpr uint32_t SKB_ALIGN_RIGHT = 0x2000;
inline constexpr uint32_t SKB_AUTO_REPEAT = 0x4000;
inline constexpr uint32_t SKB_SIMPLE = 0x8000;

// Notification codes of the skinned buttons (WM_COMMAND high word).
inline constexpr int SKN_PRESSED = 0x4D9;
inline constexpr int SKN_RELEASED = 0x4DA;
inline constexpr int SKN_CLICKED = 0;
inline constexpr int SKN_DOUBLE_CLICKED = 5;
inline constexpr int SKN_RIGHT_CLICKED = 2;

// The auto-repeat period.
inline constexpr uint32_t kSkinRepeatMs = 160;

// The registered messages a button forwards from the list boxes' drag and
// drop (as WM_SKIN_DO_DROP and WM_SKIN_QUERY_DROP).
uint32_t DoDropMessage();    // "MyListBox.DoDrop"
uint32_t QueryDropMessage(); // "MyListBox.QueryDrop"

// The push and toggle button of the skinned windows: its faces are cut out
// of the window's skin bitmaps at the button's rectangle. Reports presses to
// its parent with the codes above. GUI thread.
// Fades a face toward grey: the disabled look of a button whose skin has
// no picture for it.
void FadeFace(CDIB* face);

class CSkinButton : public SkinPainted<platform::StaticControl> {
public:
    CSkinButton();

    void Setup(int id, const CDIB* up, const CDIB* down, const std::string& caption, uint32_t style,
               const CDIB* third, const CDIB* fourth, const CDIB* extra,
               const platform::Rect& rect);
    void MoveToSkinRect(const platform::Rect& r, bool repaint, bool caption);
    void MoveToPopupSkinRect(const platform::Rect& r, bool repaint, bool caption);
    void SetState(int state);
    void SetCheck(int value);
    int GetToggleState() const;

    bool IsFaceDown() const { return faceDown_; }
    bool IsChecked() const { return checked_; }
    const std::string& Caption() const { return caption_; }
    bool HasCaption() const { return hasCaption_; }
    int FontSize() const { return fontSize_; }
    const CDIB& DisabledFace() const { return disabled_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    platform::Rect ButtonRect() const;
    const CDIB& NormalFace() const;
    void Paint(platform::Canvas& dc) override;
    void DrawFace(platform::Canvas& dc, const platform::Rect& r);
    void PaintNow();
    void PressDown(int code);
    void StopRepeat();

    int id_ = 0;
    uint32_t style_ = 0;
    CDIB up_, down_, third_, fourth_, disabled_;
    int normal_ = 0; // 0 up, 1 third, 2 fourth
    bool noDownFace_ = false;
    std::string caption_;
    bool hasCaption_ = false;
    int fontSize_ = 14;
    std::unique_ptr<platform::Font> font_;
    bool pressed_ = false, faceDown_ = false, checked_ = false, rightPressed_ = false;
    bool focus_ = false, enabled_ = true;
    platform::Image buffer_, parentPixels_;
    bool captured_ = false;
};

} // namespace studio
