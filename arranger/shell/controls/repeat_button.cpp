/*
 * Implements a picture button and a text field that paint themselves, along with the helpers they
 * share. Window messages arrive in onMessage, change a few state flags and trigger a repaint; the
 * button then reports to its parent by posting WM_COMMAND. In the button, pressed_ follows the
 * mouse, checked_ holds the toggle state and shownDown_ decides which look is painted, so the
 * three have to be changed together. Except for buttons drawn directly, painting composes an
 * offscreen image first and copies it to the window in one step.
 */
#include "arranger/shell/controls/repeat_button.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "arranger/model/core/error_report.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/shell/controls/control_host.h"
#include "libs/dib/dib.h"

using namespace platform;

// Copies the part of the owner's image that lies under the control's client area. The control's
// screen position is converted to owner window coordinates and moved in by the control's own
// border: at 40,20 with a border of 1 the copy starts at 41,21. Without a parent the image is
// null.
Image SnapshotOfOwner(Window* control) {
    Window* owner = control ? control->parent() : nullptr;
    if (!owner)
        return {};
    Image ownerImage = owner->image();
    Rect r = control->windowRect();
    Point at = owner->clientToWindow({r.left, r.top});
    Rect m = control->nonClientMargins();
    Rect c = control->clientRect();
    return ownerImage.copy(at.x + m.left, at.y + m.top, c.width(), c.height());
}

// Returns true for every press of Space, even when nothing is toggled, so a caller can tell that
// the key is used up.
bool HandleSpaceKey(uint32_t msg, WParam wp, LParam lp) {
    if (msg != WM_KEYDOWN || wp != VK_SPACE)
        return false;
    // A held key repeats WM_KEYDOWN with the previous-state bit set; without this test playback
    // would flip on and off until the key is released.
    if (!(lp & kKeyPreviousState) && CurrentProjekt)
        TheControlHost().TogglePlayback();
    return true;
}

namespace {
// Null means that no picture was asked for, which Setup and Paint tell apart from a loaded one.
// The caller owns the result.
CDIB* LoadOptional(const char* path) {
    if (!path || !*path)
        return nullptr;
    CDIB* dib = nullptr;
    TheControlHost().LoadSkinBitmap(path, &dib);
    return dib;
}

constexpr int kCaptionHeight = 14;
constexpr int kSmallestCaptionHeight = 7;

// Fonts are created on first use and kept for the rest of the program, so returned references stay
// valid. The height is also the index into 15 slots, which is why it is clamped to 7..14 before
// the access.
const Font& CaptionFont(int height = kCaptionHeight) {
    static std::vector<std::unique_ptr<Font>> fonts(kCaptionHeight + 1);
    height = std::clamp(height, kSmallestCaptionHeight, kCaptionHeight);
    std::unique_ptr<Font>& f = fonts[static_cast<size_t>(height)];
    if (!f) {
        LogFont lf;
        lf.height = height;
        lf.weight = 400;
        lf.faceName = "Arial";
        f = std::make_unique<Font>(lf);
    }
    return *f;
}

// The caption font, made smaller where the caption would not fit the
// button's width.
const Font& FittingCaptionFont(Canvas& dc, const std::string& text, int w) {
    // Tries 14 down to 8 and takes the first height that leaves two pixels spare: for a width of
    // 60, a text of 63 fails and one of 58 fits. Height 7 is the last resort and is not measured.
    // The canvas is left with the last font tried, so the caller must select the result.
    for (int height = kCaptionHeight; height > kSmallestCaptionHeight; --height) {
        dc.selectFont(&CaptionFont(height));
        if (dc.textExtent(text).cx + 2 <= w)
            return CaptionFont(height);
    }
    return CaptionFont(kSmallestCaptionHeight);
}

// A caption in colour c, with a white shadow one pixel below and right of it
// when asked for.
void DrawCaption(Canvas& dc, int x, int y, const std::string& text, ColorRef c, bool shadow) {
    if (shadow) {
        dc.setTextColor(Rgb(255, 255, 255));
        dc.textOut(x, y, text);
    }
    dc.setTextColor(c);
    // The coloured text is drawn one pixel up and left of the given point even without a shadow;
    // callers allow for this in their offsets.
    dc.textOut(x - 1, y - 1, text);
}
} // namespace

// The window goes first, because its messages may still reach Paint, which uses the bitmaps.
CRepeatButton::~CRepeatButton() {
    if (exists())
        destroy();
    FreeBitmaps();
}

// Clearing the pointers allows repeated calls: Setup frees the old pictures here, and the
// destructor frees whatever is there at the end.
void CRepeatButton::FreeBitmaps() {
    delete up_;
    delete down_;
    delete disabled_;
    up_ = down_ = disabled_ = nullptr;
}

// Can be called again to change the button's look; the pictures of the previous call are released
// before new ones are loaded.
void CRepeatButton::Setup(const ButtonSetup& s) {
    controlId_ = s.id;
    toggle_ = (s.style & RB_TOGGLE) != 0;
    shadow_ = (s.style & RB_SHADOW) != 0;
    sizeToBitmap_ = (s.style & RB_SIZE_TO_BITMAP) != 0;
    commandOnPress_ = (s.style & RB_COMMAND_ON_PRESS) != 0;
    direct_ = (s.style & RB_DIRECT) != 0;
    alignBottom_ = (s.style & RB_ALIGN_BOTTOM) != 0;
    alignRight_ = (s.style & RB_ALIGN_RIGHT) != 0;
    autoRepeat_ = (s.style & RB_AUTO_REPEAT) != 0;
    noPressLook_ = (s.style & RB_NO_PRESS_LOOK) != 0;
    helpTextId_ = s.helpTextId;
    captionColor_ = s.captionColor;
    pressedCaptionColor_ = s.pressedCaptionColor;
    checked_ = 0;
    helpStringId_ = s.helpStringId;
    FreeBitmaps();
    TheControlHost().LoadSkinBitmap(s.upBitmap ? s.upBitmap : "", &up_);
    down_ = LoadOptional(s.downBitmap);
    disabled_ = LoadOptional(s.disabledBitmap);
    // A disabled picture that failed to load is dropped, so that Paint falls back to the normal
    // picture in grey.
    if (disabled_ && !disabled_->HasPicture()) {
        delete disabled_;
        disabled_ = nullptr;
    }
    noDownBitmap_ = down_ == nullptr;
    ShapeToPicture();
    // An explicit caption wins over the window's text, which is used only if the style asks for it
    // and the window already exists.
    if (s.caption && *s.caption) {
        caption_ = s.caption;
        hasCaption_ = 1;
    } else if (s.style & RB_CAPTION_FROM_ITEM) {
        caption_ = exists() ? text() : std::string();
        hasCaption_ = !caption_.empty();
    } else {
        caption_.clear();
        hasCaption_ = 0;
    }
    invalidate();
}

// Leaves buttons that are not toggles alone. Any state other than 0 counts as checked, and no
// command is posted.
int CRepeatButton::SetCheck(int state) {
    if (toggle_) {
        shownDown_ = checked_ = state ? 1 : 0;
        invalidate();
    }
    return 0;
}

// Answers -1 for a button that is not a toggle, whereas BM_GETCHECK answers only 0 or 1.
int CRepeatButton::GetCheck() const {
    return toggle_ ? checked_ : -1;
}

// Paints at once instead of waiting for the next WM_PAINT, so a short press is still visible.
void CRepeatButton::RepaintNow() {
    invalidate(false);
    updateWindow();
}

// Shows the press from code: no command is posted, and pressed_ stays untouched, so a stray mouse
// release is not taken for a click.
void CRepeatButton::Press() {
    shownDown_ = 1;
    if (toggle_)
        checked_ = 1;
    RepaintNow();
}

void CRepeatButton::Release() {
    shownDown_ = 0;
    if (toggle_)
        checked_ = 0;
    RepaintNow();
}

// Posting lets the button finish its own message before the parent reacts. The codes used here are
// 0 for a click or a timer tick, 2 for a right click and 5 for a double click.
void CRepeatButton::PostCommand(int code) {
    if (parent())
        parent()->postMessage(WM_COMMAND, MakeCommandWParam(controlId_, code),
                              reinterpret_cast<LParam>(this));
}

// The area that shows the picture, used for both hit tests and the window shape. For a directly
// drawn 24 by 20 picture aligned right and bottom in a 40 by 30 client it starts at 16,10; the
// intersection cuts off what a smaller client cannot show.
Rect CRepeatButton::PictureRect() const {
    const Rect client = clientRect();
    if (direct_ && up_ && up_->HasPicture()) {
        const int x = alignRight_ ? client.right - up_->Width() : 0;
        const int y = alignBottom_ ? client.bottom - up_->Height() : 0;
        return Rect::fromSize(x, y, up_->Width(), up_->Height()).intersect(client);
    }
    return sizeToBitmap_ && up_ ? Rect{0, 0, up_->Width(), up_->Height()} : client;
}

void CRepeatButton::ShapeToPicture() {
    if (!exists())
        return;
    const Rect r = PictureRect();
    // When the picture fills the client no shape is needed. An empty rectangle is treated the same
    // way, since an empty region would hide the button altogether.
    if (r == clientRect() || r.empty()) {
        if (hasWindowRegion())
            setWindowRegion({});
        return;
    }
    setWindowRegion({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
}

bool CRepeatButton::Inside(LParam lp) const {
    return PictureRect().contains(PointFromLParam(lp));
}

void CRepeatButton::OnLButtonDown(LParam lp) {
    if (!Inside(lp))
        return;
    // With the capture the release arrives here even if the mouse has left the button; otherwise
    // it would stay pressed.
    setCapture();
    pressed_ = 1;
    if (!noPressLook_)
        shownDown_ = 1;
    RepaintNow();
    if (commandOnPress_)
        PostCommand(0);
    // The control id doubles as the timer id, and WM_TIMER posts a click per tick wherever the
    // mouse is. Held for three ticks, a button with command on press posts 1 + 3 clicks; otherwise
    // it posts 3, plus one for a release inside.
    if (autoRepeat_)
        setTimer(static_cast<uintptr_t>(controlId_), kRepeatMs);
}

void CRepeatButton::OnLButtonUp(LParam lp) {
    // Ignores a release whose press was not on this button.
    if (!pressed_)
        return;
    killTimer(static_cast<uintptr_t>(controlId_));
    releaseCapture();
    pressed_ = 0;
    bool inside = Inside(lp);
    if (toggle_) {
        // A release outside cancels the click, and shownDown_ returns to the unchanged checked_.
        // With noPressLook_ a click never flips the state; it is left to SetCheck, Press and
        // Release.
        if (inside && !noPressLook_)
            checked_ = !checked_;
        shownDown_ = checked_;
    } else {
        shownDown_ = 0;
    }
    RepaintNow();
    if (!commandOnPress_ && inside)
        PostCommand(0);
}

void CRepeatButton::ShowHelpText() {
    if (!helpTextId_ || !parent())
        return;
    if (Window* help = parent()->item(helpTextId_)) {
        // Read when shown, so the text follows a change of language.
        const std::string text =
            helpStringId_ ? LoadResString(static_cast<uint32_t>(helpStringId_)) : "";
        // Sent rather than posted, because the text is a local string that is gone once this
        // method returns. Without a string id the help field is cleared.
        help->sendMessage(WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
    }
}

LResult CRepeatButton::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        OnLButtonDown(lp);
        return 0;
    case WM_TIMER:
        if (static_cast<int>(wp) == controlId_)
            PostCommand(0);
        return Window::onMessage(msg, wp, lp);
    case WM_LBUTTONUP:
        OnLButtonUp(lp);
        return 0;
    // The second press of a double click comes as this message instead of WM_LBUTTONDOWN, so the
    // press state is set up here as well. The release that follows runs through OnLButtonUp and
    // posts a plain click after code 5, unless commands go out on press.
    case WM_LBUTTONDBLCLK:
        if (!Inside(lp))
            return 0;
        setCapture();
        pressed_ = 1;
        shownDown_ = 1;
        RepaintNow();
        PostCommand(5);
        return 0;
    case WM_RBUTTONDOWN:
        // The right button has its own flag, so its release cannot end a left press.
        if (Inside(lp)) {
            setCapture();
            rightPressed_ = 1;
        }
        return 0;
    case WM_RBUTTONUP:
        if (rightPressed_) {
            releaseCapture();
            rightPressed_ = 0;
            if (Inside(lp))
                PostCommand(2);
        }
        return 0;
    case WM_MOUSEMOVE:
        ShowHelpText();
        return 0;
    case WM_KEYDOWN:
        // Space controls playback instead of pressing the button, and other keys are swallowed.
        HandleSpaceKey(msg, wp, lp);
        return 0;
    case BM_SETCHECK:
        // A check sent while the mouse holds the button is ignored, as it would change the look in
        // mid-press. Values above 1 are ignored too.
        if (!pressed_ && wp <= 1)
            SetCheck(static_cast<int>(wp));
        return 0;
    case BM_GETCHECK:
        return checked_ ? 1 : 0;
    case WM_SETTEXT:
        caption_ = lp ? reinterpret_cast<const char*>(lp) : "";
        hasCaption_ = !caption_.empty();
        invalidate();
        return 1;
    case WM_ENABLE:
        enabled_ = wp ? 1 : 0;
        invalidate();
        return 0;
    case WM_GETDLGCODE:
        return Window::onMessage(msg, wp, lp) | DLGC_BUTTON;
    // Reports the background as done, which avoids flicker before Paint draws over it.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        // An aligned picture moves with the client's right or bottom edge, so the shape has to
        // follow.
        ShapeToPicture();
        return Window::onMessage(msg, wp, lp);
    case WM_PAINT:
        Paint(*CanvasFromParam(lp));
        return 0;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

void CRepeatButton::Paint(Canvas& dc) {
    Rect client = clientRect();
    buttonRect_ = sizeToBitmap_ && up_ ? Rect{0, 0, up_->Width(), up_->Height()} : client;
    // Direct buttons draw straight onto the window without a caption, and transparent pixels keep
    // what is already there.
    if (direct_) {
        if (!up_)
            return;
        // A disabled button shows its disabled picture, or its own in grey.
        if (!enabled_) {
            if (disabled_ && disabled_->HasPicture())
                disabled_->Draw(dc, 0, 0);
            else
                up_->DrawGrey(dc, 0, 0);
            return;
        }
        // Alignment uses the size of the picture actually shown, so pictures of different sizes
        // keep the same right or bottom edge.
        const CDIB* img = shownDown_ && down_ ? down_ : up_;
        int x = alignRight_ ? client.right - img->Width() : 0;
        int y = alignBottom_ ? client.bottom - img->Height() : 0;
        img->DrawTransparent(dc, x, y);
        return;
    }
    const int w = buttonRect_.width(), h = buttonRect_.height();
    if (offscreen_.isNull())
        offscreen_ = MakeImage(w, h);
    Canvas mem(&offscreen_);
    mem.fillRect({0, 0, w, h}, Rgb(192, 192, 192));
    mem.selectFont(hasCaption_ ? &FittingCaptionFont(mem, caption_, w) : &CaptionFont());
    mem.setBkMode(TRANSPARENT);
    Size t = hasCaption_ ? mem.textExtent(caption_) : Size{};
    auto caption = [&](int x, int y, ColorRef c) {
        if (hasCaption_)
            DrawCaption(mem, x, y, caption_, c, shadow_);
    };
    if (!enabled_) {
        if (disabled_)
            disabled_->Draw(mem, 0, 0);
        else if (up_)
            up_->DrawGrey(mem, 0, 0);
        if (hasCaption_) {
            mem.setTextColor(Rgb(100, 100, 100));
            mem.textOut(w / 2 - t.cx / 2 + 2, h / 2 - t.cy / 2, caption_);
        }
    } else if (shownDown_) {
        if (down_ && down_->HasPicture()) {
            down_->Draw(mem, 0, 0);
        } else if (up_) {
            // Without a picture for the pressed state, the normal one is shifted by one pixel and
            // given a sunken edge.
            up_->Draw(mem, 1, 1);
            mem.drawSunkenEdge({0, 0, w, h});
        }
        // One pixel further right and down than the released caption, so the text moves with the
        // press. For a width of 60 and a text of 20, x is 22 here and 21 when released.
        caption(w / 2 - t.cx / 2 + 2, h / 2 - t.cy / 2 + 1, pressedCaptionColor_);
    } else {
        if (up_)
            up_->Draw(mem, 0, 0);
        caption(w / 2 - t.cx / 2 + 1, h / 2 - t.cy / 2, captionColor_);
    }
    dc.bitBlt(buttonRect_.left, buttonRect_.top, w, h, offscreen_, 0, 0);
}

void CTextDisplay::Setup(const TextSetup& s) {
    identifier_ = s.identifier;
    fontHeight_ = s.fontHeight;
    textColor_ = s.textColor;
    transparent_ = (s.style & TD_TRANSPARENT) != 0;
    shadow_ = (s.style & TD_SHADOW) != 0;
    black_ = (s.style & TD_BLACK) != 0;
    dark_ = (s.style & TD_DARK) != 0;
    ownColor_ = (s.style & TD_OWN_COLOR) != 0;
    programFont_ = (s.style & TD_PROGRAM_FONT) != 0;
    // An empty text in the setup keeps the current one unless the style asks for the window's
    // text, so a new setup can change the look alone.
    if (s.text && *s.text)
        text_ = s.text;
    else if ((s.style & TD_TEXT_FROM_ITEM) && exists())
        text_ = text();
    invalidate();
}

void CTextDisplay::SetText(const std::string& t) {
    text_ = t;
    invalidate();
}

void CTextDisplay::SetTextColor(ColorRef c) {
    textColor_ = c;
    invalidate();
}

void CTextDisplay::SetBkColor(ColorRef c) {
    bkColor_ = c;
    invalidate();
}

LResult CTextDisplay::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SETTEXT:
        text_ = lp ? reinterpret_cast<const char*>(lp) : "";
        invalidate();
        return 1;
    case WM_KEYDOWN:
        HandleSpaceKey(msg, wp, lp);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(*CanvasFromParam(lp));
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // A text field that does not notify lets the mouse through to the
        // window under it (the transport's display menus).
        if (!(style() & SS_NOTIFY) && parent()) {
            // The parent reads the position in its own client coordinates: a click at 5,3 in a
            // field at 100,50 has to arrive as 105,53.
            const Point p = parent()->screenToClient(clientToScreen(PointFromLParam(lp)));
            return parent()->sendMessage(msg, wp, MakeLParam(p.x, p.y));
        }
        return Window::onMessage(msg, wp, lp);
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

void CTextDisplay::Paint(Canvas& dc) {
    Rect c = clientRect();
    if (offscreen_.isNull())
        offscreen_ = MakeImage(c.width(), c.height());
    // The owner's picture is taken at the first paint and then reused; copying it back is what
    // removes the old text before new text is drawn.
    if (transparent_ && !snapshotTaken_) {
        snapshot_ = SnapshotOfOwner(this);
        snapshotTaken_ = 1;
    }
    Canvas mem(&offscreen_);
    const int w = offscreen_.width(), h = offscreen_.height();
    // The first matching style wins, in the order transparent, black, dark, own colour, then grey.
    // A colour from SetBkColor therefore shows only with the own-colour style and none of the
    // earlier ones.
    if (transparent_)
        mem.bitBlt(0, 0, w, h, snapshot_, 0, 0);
    else if (black_)
        mem.fillRect({0, 0, w, h}, Rgb(0, 0, 0));
    else if (dark_)
        mem.fillRect({0, 0, w, h}, Rgb(48, 48, 48));
    else if (ownColor_)
        mem.fillRect({0, 0, w, h}, bkColor_);
    else
        mem.fillRect({0, 0, w, h}, Rgb(192, 192, 192));
    LogFont lf;
    // The program font brings its own size, so fontHeight_ counts only in the other branch.
    if (programFont_) {
        lf = TheControlHost().ProgramFont();
    } else {
        lf.height = fontHeight_;
        lf.weight = 700;
        lf.pitchAndFamily = 0x20;
    }
    Font font(lf);
    mem.selectFont(&font);
    mem.setBkMode(TRANSPARENT);
    Size t = mem.textExtent(text_);
    // The added 1 cancels the pixel DrawCaption subtracts: with a width of 100 and a text of 40, x
    // is 31 and the coloured text starts at 30, exactly centred.
    DrawCaption(mem, w / 2 - t.cx / 2 + 1, h / 2 - t.cy / 2 + 1, text_, textColor_, shadow_);
    dc.bitBlt(0, 0, w, h, offscreen_, 0, 0);
}
