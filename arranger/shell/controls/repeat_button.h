#pragma once

// The skinned controls' bitmap push and toggle button and text field. Both
// draw themselves from skin bitmaps loaded through the skin loader, double
// buffered, and toggle playback on Space.

#include <memory>
#include <string>

#include "libs/dib/dib.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window.h"

// Style bits of a button description.
inline constexpr uint32_t RB_TOGGLE = 0x001;
inline constexpr uint32_t RB_CAPTION_FROM_ITEM = 0x002;
inline constexpr uint32_t RB_SHADOW = 0x004;
inline constexpr uint32_t RB_SIZE_TO_BITMAP = 0x008;
inline constexpr uint32_t RB_COMMAND_ON_PRESS = 0x010;
inline constexpr uint32_t RB_DIRECT = 0x020;
inline constexpr uint32_t RB_ALIGN_BOTTOM = 0x040;
inline constexpr uint32_t RB_ALIGN_RIGHT = 0x080;
inline constexpr uint32_t RB_AUTO_REPEAT = 0x100;
inline constexpr uint32_t RB_NO_PRESS_LOOK = 0x200;

// The auto-repeat period.
inline constexpr uint32_t kRepeatMs = 180;

struct ButtonSetup {
    int id = 0;
    const char* upBitmap = nullptr;
    const char* downBitmap = nullptr; // none: the up bitmap moves inside a sunken edge
    const char* caption = "";
    uint32_t style = 0;
    int helpTextId = 0;
    int helpStringId = 0;
    const char* disabledBitmap = nullptr; // none: the up bitmap in grey
    platform::ColorRef captionColor = platform::Rgb(0, 0, 0);
    platform::ColorRef pressedCaptionColor = platform::Rgb(0, 0, 0);
};

class CRepeatButton : public platform::Window {
public:
    CRepeatButton() = default;
    ~CRepeatButton() override;

    void Setup(const ButtonSetup& setup);
    int SetCheck(int state);
    int GetCheck() const;
    void Press();
    void Release();

    bool shownDown() const { return shownDown_ != 0; }
    bool pressed() const { return pressed_ != 0; }
    const std::string& caption() const { return caption_; }
    // Where the button's picture lies in its client area; the button takes
    // the mouse only there, so a neighbour under the rest of its rectangle
    // gets the clicks on what it shows.
    platform::Rect PictureRect() const;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void FreeBitmaps();
    void Paint(platform::Canvas& dc);
    void PostCommand(int code);
    void RepaintNow();
    bool Inside(platform::LParam lp) const;
    // The mouse messages' steps: press, release, and the help text shown
    // while the mouse is over the button.
    void OnLButtonDown(platform::LParam lp);
    void OnLButtonUp(platform::LParam lp);
    void ShowHelpText();
    void ShapeToPicture();

    int autoRepeat_ = 0, alignBottom_ = 0, alignRight_ = 0, direct_ = 0;
    int pressed_ = 0, rightPressed_ = 0, shownDown_ = 0;
    int hasCaption_ = 0, checked_ = 0, noDownBitmap_ = 0, toggle_ = 0, shadow_ = 0,
        sizeToBitmap_ = 0, noPressLook_ = 0;
    int enabled_ = 1;
    platform::ColorRef captionColor_ = 0, pressedCaptionColor_ = 0;
    platform::Rect buttonRect_;
    platform::Image offscreen_;
    CDIB* up_ = nullptr;
    CDIB* disabled_ = nullptr;
    CDIB* down_ = nullptr;
    std::string caption_;
    int controlId_ = 0;
    int helpTextId_ = 0;
    int helpStringId_ = 0;
    int commandOnPress_ = 0;
};

// Style bits of a text description.
inline constexpr uint32_t TD_TEXT_FROM_ITEM = 0x01;
inline constexpr uint32_t TD_SHADOW = 0x02;
inline constexpr uint32_t TD_TRANSPARENT = 0x04;
inline constexpr uint32_t TD_BLACK = 0x08;
inline constexpr uint32_t TD_DARK = 0x10;
inline constexpr uint32_t TD_OWN_COLOR = 0x20;
inline constexpr uint32_t TD_PROGRAM_FONT = 0x40;

struct TextSetup {
    int identifier = 0;
    const char* text = "";
    int fontHeight = 14;
    platform::ColorRef textColor = 0;
    uint32_t style = 0;
};

class CTextDisplay : public platform::Window {
public:
    void Setup(const TextSetup& setup);
    void SetText(const std::string& text);
    void SetTextColor(platform::ColorRef c);
    void SetBkColor(platform::ColorRef c);
    const std::string& GetText() const { return text_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Paint(platform::Canvas& dc);

    int transparent_ = 0, shadow_ = 0, black_ = 0, dark_ = 0, ownColor_ = 0, programFont_ = 0;
    platform::Image offscreen_;
    platform::Image snapshot_;
    int snapshotTaken_ = 0;
    std::string text_;
    platform::ColorRef textColor_ = 0;
    platform::ColorRef bkColor_ = platform::Rgb(192, 192, 192);
    int identifier_ = 0;
    int fontHeight_ = 14;
};

// The owner's pixels under a child window's client area.
platform::Image SnapshotOfOwner(platform::Window* control);
// Space in a skinned control toggles playback; auto-repeats are ignored.
bool HandleSpaceKey(uint32_t msg, platform::WParam wp, platform::LParam lp);
