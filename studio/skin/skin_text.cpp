/*
 * Paints two skinned displays, a line of text and a level bar, each composed in an offscreen
 * buffer and then copied to the window in one go. The text control keeps its own copy of the
 * string, which direct calls and WM_SETTEXT both update, and can pass drop messages on to its
 * parent. The level bar rounds values down to whole steps and, with fall-back on, lets only a
 * timer lower them. Setters just store state and invalidate; the drawing is left to Paint.
 */
#include "studio/skin/skin_text.h"

#include <algorithm>

#include "platform/ui/windows/window_services.h"
#include "studio/skin/cut_skin_bitmap.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {
constexpr uintptr_t kFallBackTimer = 1;
constexpr uint32_t kFallBackMs = 50;
} // namespace

void CSkinText::Setup(int id, const std::string& text, int fontHeight, ColorRef colour, int flags,
                      const CDIB* background, const Rect& rect) {
    id_ = id;
    fontHeight_ = fontHeight;
    colour_ = colour;
    flags_ = flags;
    fill_ = Rgb(128, 128, 128);
    if (background) {
        CutSkinBitmap(&face_, background, rect);
        hasFace_ = true;
    }
    // Given text wins. Empty text takes the window's own caption if the flag asks for it and the
    // window exists; otherwise the earlier text stays.
    if (!text.empty())
        text_ = text;
    else if ((flags & SKT_WINDOW_TEXT) && exists())
        text_ = this->text();
    font_ = MakeSkinFont(fontHeight, 700);
}

void CSkinText::MoveToSkinRect(const Rect& r, bool repaint, bool caption) {
    MoveControlToSkinRect(this, r, -3, caption ? -3 - 19 : -3, repaint);
}

void CSkinText::SetText(const std::string& text) {
    text_ = text;
    invalidate(false);
}

void CSkinText::SetNumber(int n) {
    SetText(std::to_string(n));
}

// The old colour is returned so that a caller can put it back later.
ColorRef CSkinText::SetTextColor(ColorRef colour) {
    ColorRef old = colour_;
    colour_ = colour;
    invalidate(false);
    return old;
}

void CSkinText::Paint(Canvas& dc) {
    const Rect client = clientRect();
    EnsureBuffer(buffer_, client.width(), client.height());
    // The parent's pixels are captured on the first transparent paint and reused afterwards.
    if ((flags_ & SKT_TRANSPARENT) && !captured_) {
        parentPixels_ = CaptureParentPixels(this);
        captured_ = true;
    }
    Canvas mem(&buffer_);
    // The first matching background wins: parent pixels, black, solid fill, skin face, then light
    // grey. A text with both the black and the solid flag is therefore black.
    if (flags_ & SKT_TRANSPARENT) {
        if (!parentPixels_.isNull())
            mem.bitBlt(0, 0, client.width(), client.height(), parentPixels_, 0, 0);
    } else if (flags_ & SKT_BLACK) {
        mem.fillRect(client, Rgb(0, 0, 0));
    } else if (flags_ & SKT_SOLID) {
        mem.fillRect(client, fill_);
    } else if (hasFace_ && face_.HasPicture()) {
        face_.Draw(mem, client.left, client.top, client.width(), client.height(), 0, 0,
                   face_.Width(), face_.Height());
    } else {
        mem.fillRect(client, Rgb(192, 192, 192));
    }
    if (font_) {
        const ScopedFont font(mem, font_.get());
        DrawCentredText(mem, client, text_, colour_, 0, 0, (flags_ & SKT_SHADOW) != 0, 1, 1);
    }
    dc.bitBlt(0, 0, client.width(), client.height(), buffer_, 0, 0);
}

LResult CSkinText::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_SETTEXT) {
        // The base window gets the text first so that its caption agrees with text_. A null
        // pointer counts as empty text.
        Window::onMessage(msg, wp, lp);
        SetText(lp ? reinterpret_cast<const char*>(lp) : "");
        return 1;
    }
    if (forwardDrops_ && (msg == DoDropMessage() || msg == QueryDropMessage())) {
        Window* parent = this->parent();
        if (!parent)
            return 0;
        // The parent receives this control's id in place of the original first parameter, with the
        // second passed on unchanged. A query returns the parent's answer, while a drop reports 1
        // whatever the parent says.
        const LResult r =
            parent->sendMessage(msg == DoDropMessage() ? WM_SKIN_DO_DROP : WM_SKIN_QUERY_DROP,
                                static_cast<WParam>(id_), lp);
        return msg == DoDropMessage() ? 1 : r;
    }
    return SkinPainted::onMessage(msg, wp, lp);
}

void CBlinkDisplay::Setup(int id, int maximum, int steps, const CDIB* unlit, const CDIB* lit,
                          int flags, const Rect& rect) {
    maximum_ = maximum;
    steps_ = steps;
    horizontal_ = (flags & BLINK_HORIZONTAL) != 0;
    // Without an unlit face, setup ends before the lit face and the fall-back, so no timer starts.
    if (!unlit)
        return;
    CutSkinBitmap(&unlit_, unlit, rect);
    if (!lit)
        return;
    CutSkinBitmap(&lit_, lit, rect);
    fallBack_ = (flags & BLINK_FALL_BACK) != 0;
    if (fallBack_)
        timer_ = setTimer(kFallBackTimer, kFallBackMs);
}

void CBlinkDisplay::MoveToSkinRect(const Rect& r, bool repaint) {
    MoveControlToSkinRect(this, r, -3, -3, repaint);
}

int CBlinkDisplay::Unit() const {
    // A step count above the maximum (or none) would make the unit 0.
    return std::max(1, steps_ > 0 ? maximum_ / steps_ : maximum_);
}

void CBlinkDisplay::SetLevel(int value) {
    // With fall-back, a value at or below the current level is ignored, which leaves the sinking
    // to the timer.
    if (fallBack_ && value <= level_)
        return;
    const int unit = Unit();
    // Integer division rounds down to a whole step: with a maximum of 100 and 10 steps the unit is
    // 10, so 57 becomes 50. Values within the same step cause no repaint.
    const int level = (value / unit) * unit;
    if (level != level_) {
        level_ = level;
        invalidate(false);
    }
}

int CBlinkDisplay::LitLength() const {
    const Rect c = clientRect();
    if (maximum_ <= 0)
        return 0;
    // The product is 64-bit to avoid overflow. A width of 200 at level 50 of 100 lights 100
    // pixels.
    const int64_t size = horizontal_ ? c.width() : c.height();
    return static_cast<int>(size * level_ / maximum_);
}

void CBlinkDisplay::Paint(Canvas& dc) {
    const Rect c = clientRect();
    EnsureBuffer(buffer_, c.width(), c.height());
    Canvas mem(&buffer_);
    mem.fillRect(c, Rgb(192, 192, 192));
    if (unlit_.HasPicture())
        unlit_.Draw(mem, 0, 0, c.width(), c.height(), 0, 0, unlit_.Width(), unlit_.Height());
    // SetLevel does not limit the level to the maximum, so the length is clamped here: 120 of 100
    // on a width of 200 would give 240 and is cut to 200.
    const int lit = std::clamp(LitLength(), 0, horizontal_ ? c.width() : c.height());
    if (lit > 0 && lit_.HasPicture()) {
        // The lit face is laid over the unlit one, growing from the left edge or, on a vertical
        // bar, up from the bottom.
        if (horizontal_)
            lit_.Draw(mem, 0, 0, lit, c.height(), 0, 0);
        else
            lit_.Draw(mem, 0, c.height() - lit, c.width(), lit, 0, 0);
    }
    dc.bitBlt(0, 0, c.width(), c.height(), buffer_, 0, 0);
}

LResult CBlinkDisplay::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_TIMER:
        // Each tick takes off two units and stops at zero: with a unit of 10, level 50 goes to 30,
        // 10 and 0. At zero the timer runs on without repainting.
        if (wp == kFallBackTimer && level_ > 0) {
            level_ = std::max(0, level_ - 2 * Unit());
            invalidate(false);
        }
        return 0;
    case WM_DESTROY:
        if (timer_)
            killTimer(kFallBackTimer);
        // Clearing the flag keeps a second destroy message from killing the timer again.
        timer_ = false;
        return SkinPainted::onMessage(msg, wp, lp);
    default:
        return SkinPainted::onMessage(msg, wp, lp);
    }
}

} // namespace studio
