/*
 * Runs a skinned push button: it cuts its faces from skin bitmaps, paints the one that fits its
 * state and turns mouse messages into commands for the parent. Setup fills the faces, caption and
 * font that painting uses. ButtonRect serves both painting and hit tests, so the clickable area
 * follows the face shown. On press and release the flags are changed first, the button is
 * repainted at once, and then the commands go out, so a parent's handler finds the new state
 * already on screen.
 */
#include "studio/skin/skin_button.h"

#include "platform/ui/core/messages/registered_message.h"
#include "platform/ui/windows/window_services.h"
#include "studio/skin/cut_skin_bitmap.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

// Registering the same string again yields the same id, so other code can reach these messages by
// name; the static keeps it to one call.
uint32_t DoDropMessage() {
    static const uint32_t id = RegisterWindowMessage("MyListBox.DoDrop");
    return id;
}

uint32_t QueryDropMessage() {
    static const uint32_t id = RegisterWindowMessage("MyListBox.QueryDrop");
    return id;
}

namespace {

// Style 0x50 has the bits for 8 and 10 points and gives 10. Without a size bit the result is 14 as
// well.
int FontSizeOf(uint32_t style) {
    // The highest of the size bits 0x0010 (8 points) .. 0x0400 (14) wins.
    for (int bit = 6; bit >= 0; --bit)
        if (style & (0x10u << bit))
            return 8 + bit;
    return 14;
}

// The face narrowed into the client area by the alignment bits.
Rect Aligned(const Rect& client, const CDIB& face, uint32_t style) {
    // A face without a picture gives an empty rectangle, which no click can hit. In a client area
    // 100 wide, a face 30 wide aligned right covers 70 to 100.
    const int w = face.HasPicture() ? face.Width() : 0, h = face.HasPicture() ? face.Height() : 0;
    Rect r = client;
    if (style & SKB_ALIGN_RIGHT)
        r.left = r.right - w;
    else
        r.right = r.left + w;
    if (style & SKB_ALIGN_BOTTOM)
        r.top = r.bottom - h;
    else
        r.bottom = r.top + h;
    return r;
}

} // namespace

CSkinButton::CSkinButton() {
    DoDropMessage();
    QueryDropMessage();
}

namespace {

// A face without a picture of its own for the disabled state: the up face
// faded half-way toward grey, so that a button that does nothing cannot be
// taken for one that works.
uint8_t Faded(uint8_t r, uint8_t g, uint8_t b, uint8_t c) {
    // Results stay within 64 and 191, which takes away contrast as well as colour. Pure red has
    // grey 76, so its red becomes 331 / 4 + 64 = 146 and its green 76 / 4 + 64 = 83.
    const int grey = (r * 30 + g * 59 + b * 11) / 100;
    return static_cast<uint8_t>((grey + c) / 4 + 64);
}

} // namespace

void FadeFace(CDIB* face) {
    if (!face->HasPicture())
        return;
    if (face->Header().biBitCount == 24) {
        std::vector<uint8_t>& bits = face->EditBits();
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The
        // padding is not touched.
        const size_t w = static_cast<size_t>(face->Width()), stride = (w * 3 + 3) / 4 * 4;
        for (size_t row = 0; row + stride <= bits.size(); row += stride)
            for (size_t i = row; i < row + w * 3; i += 3) {
                // All three are read before any is written, because each new value depends on the
                // grey of the original pixel.
                const uint8_t b = bits[i], g = bits[i + 1], r = bits[i + 2];
                bits[i] = Faded(r, g, b, b);
                bits[i + 1] = Faded(r, g, b, g);
                bits[i + 2] = Faded(r, g, b, r);
            }
    } else {
        // With a palette it is enough to fade its colours; the pixels are indexes and stay.
        for (DibColor& c : face->EditColors()) {
            const uint8_t r = c.red, g = c.green, b = c.blue;
            c.red = Faded(r, g, b, r);
            c.green = Faded(r, g, b, g);
            c.blue = Faded(r, g, b, b);
        }
    }
    face->EndEdit();
}

void CSkinButton::Setup(int id, const CDIB* up, const CDIB* down, const std::string& caption,
                        uint32_t style, const CDIB* third, const CDIB* fourth, const CDIB* extra,
                        const Rect& rect) {
    id_ = id;
    style_ = style;
    fontSize_ = FontSizeOf(style);
    hasCaption_ = false;
    if (up)
        CutSkinBitmap(&up_, up, rect);
    // Remembered so that DrawFace can show a press by a sunken edge on the normal face.
    noDownFace_ = down == nullptr;
    if (down)
        CutSkinBitmap(&down_, down, rect);
    if (third)
        CutSkinBitmap(&third_, third, rect);
    if (fourth)
        CutSkinBitmap(&fourth_, fourth, rect);
    // Without a disabled picture the up face is cut a second time into disabled_, so fading leaves
    // up_ as it is.
    if (extra)
        CutSkinBitmap(&disabled_, extra, rect);
    else if (up && CutSkinBitmap(&disabled_, up, rect))
        FadeFace(&disabled_);
    if (!caption.empty()) {
        caption_ = caption;
        hasCaption_ = true;
    } else if ((style & SKB_WINDOW_TEXT) && exists()) {
        caption_ = text();
        hasCaption_ = true;
    }
    font_ = MakeSkinFont(fontSize_, 400);
}

void CSkinButton::MoveToSkinRect(const Rect& r, bool repaint, bool caption) {
    // The offsets are negative: a frame of 4 and a caption of 20 would shift by -4 across and -24
    // down.
    const int d = -SkinFrameWidth();
    MoveControlToSkinRect(this, r, d, caption ? d - SkinCaptionHeight() : d, repaint);
}

void CSkinButton::MoveToPopupSkinRect(const Rect& r, bool repaint, bool caption) {
    MoveControlToSkinRect(this, r, -kSkinBorderWidth, -kSkinBorderWidth, repaint);
}

void CSkinButton::SetState(int state) {
    if (state >= 0 && state <= 2)
        normal_ = state;
    invalidate(false);
}

// Sends no command to the parent, unlike a click. Buttons without SKB_TOGGLE ignore it.
void CSkinButton::SetCheck(int value) {
    if (!(style_ & SKB_TOGGLE))
        return;
    checked_ = value != 0;
    faceDown_ = checked_;
    invalidate(false);
}

int CSkinButton::GetToggleState() const {
    return (style_ & SKB_TOGGLE) ? (checked_ ? 1 : 0) : -1;
}

// A state whose face has no picture does not fall back to the up face.
const CDIB& CSkinButton::NormalFace() const {
    return normal_ == 1 ? third_ : normal_ == 2 ? fourth_ : up_;
}

// The first matching style decides. Transparent buttons are measured by the down face, so their
// area stays the same when another normal face is chosen.
Rect CSkinButton::ButtonRect() const {
    const Rect client = clientRect();
    if (style_ & SKB_SIMPLE)
        return Aligned(client, NormalFace(), style_);
    if (style_ & SKB_FACE_SIZE) {
        const CDIB& f = NormalFace();
        return f.HasPicture() ? Rect{0, 0, f.Width(), f.Height()} : Rect{};
    }
    if (style_ & SKB_TRANSPARENT)
        return Aligned(client, down_, style_);
    return client;
}

// updateWindow paints before returning, so the new face shows even if the command that follows
// keeps the parent busy.
void CSkinButton::PaintNow() {
    invalidate(false);
    updateWindow();
}

void CSkinButton::PressDown(int code) {
    setCapture();
    pressed_ = true;
    faceDown_ = true;
    PaintNow();
    SendCommandToParent(this, id_, code);
}

void CSkinButton::StopRepeat() {
    killTimer(static_cast<uintptr_t>(id_));
}

void CSkinButton::Paint(Canvas& dc) {
    const Rect r = ButtonRect();
    // Simple buttons are drawn straight onto the window with the key colour left out, without
    // caption or focus frame; disabled ones draw nothing.
    if (style_ & SKB_SIMPLE) {
        if (enabled_) {
            const CDIB& f = faceDown_ && down_.HasPicture() ? down_ : NormalFace();
            if (f.HasPicture())
                dc.drawTransparent(r.left, r.top, f.Image(), kMagentaKey);
        }
        return;
    }
    const Rect client = clientRect();
    EnsureBuffer(buffer_, client.width(), client.height());
    // The parent's pixels are taken at the first such paint and reused as the background for later
    // ones.
    if ((style_ & SKB_TRANSPARENT) && !captured_) {
        parentPixels_ = CaptureParentPixels(this);
        captured_ = true;
    }
    Canvas mem(&buffer_);
    DrawFace(mem, r);
    dc.bitBlt(r.left, r.top, r.width(), r.height(), buffer_, r.left, r.top);
}

void CSkinButton::DrawFace(Canvas& dc, const Rect& r) {
    dc.fillRect(r, Rgb(192, 192, 192));
    if (!enabled_) {
        // The namespace is needed because the member of the same name hides the free function.
        // Returning here also leaves out focus frame and caption.
        studio::DrawFace(dc, disabled_, 0, 0);
        return;
    }
    const bool transparent = (style_ & SKB_TRANSPARENT) != 0;
    if (faceDown_) {
        if (transparent) {
            studio::DrawFace(dc, down_, r.left, r.top);
        } else if (noDownFace_) {
            studio::DrawFace(dc, NormalFace(), 0, 0);
            dc.drawSunkenEdge(r);
        } else {
            studio::DrawFace(dc, down_, 0, 0);
        }
    } else if (transparent) {
        if (!parentPixels_.isNull())
            dc.bitBlt(r.left, r.top, r.width(), r.height(), parentPixels_, r.left, r.top);
        studio::DrawFace(dc, NormalFace(), r.left, r.top);
    } else {
        studio::DrawFace(dc, NormalFace(), 0, 0);
    }
    if (focus_) {
        const ScopedPen dotted(dc, {PS_DOT, 1, Rgb(0, 0, 0)});
        dc.moveTo(r.left + 2, r.bottom - 3);
        dc.lineTo(r.left + 2, r.top + 2);
        dc.lineTo(r.right - 3, r.top + 2);
        dc.lineTo(r.right - 3, r.bottom - 3);
        dc.lineTo(r.left + 2, r.bottom - 3);
    }
    if (hasCaption_ && font_) {
        const ScopedFont font(dc, font_.get());
        // Pressing raises both pairs of offsets by one, from -1 and 0 to 0 and 1, so the caption
        // moves right and down with the face.
        const int down = faceDown_ ? 1 : 0;
        DrawCentredText(dc, r, caption_, Rgb(0, 0, 0), down - 1, down - 1,
                        (style_ & SKB_SHADOW) != 0, down, down);
    }
}

LResult CSkinButton::onMessage(uint32_t msg, WParam wp, LParam lp) {
    const Point p = PointFromLParam(lp);
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (!ButtonRect().contains(p))
            return 0;
        PressDown(SKN_PRESSED);
        if (style_ & SKB_AUTO_REPEAT)
            setTimer(static_cast<uintptr_t>(id_), kSkinRepeatMs);
        return 0;
    case WM_MOUSEMOVE:
        if (pressed_) {
            // A checked toggle stays down when the pointer leaves it; other buttons come up and go
            // down again on return.
            const bool down = ButtonRect().contains(p) || checked_;
            if (down != faceDown_) {
                faceDown_ = down;
                PaintNow();
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        // A release whose press did not start on this button is ignored.
        if (!pressed_)
            return 0;
        StopRepeat();
        releaseCapture();
        pressed_ = false;
        const bool inside = ButtonRect().contains(p);
        if (style_ & SKB_TOGGLE) {
            // Letting go outside cancels the click: the toggle keeps its state and the face
            // returns to it.
            if (inside)
                checked_ = !checked_;
            faceDown_ = checked_;
        } else {
            faceDown_ = false;
        }
        PaintNow();
        if (inside) {
            SendCommandToParent(this, id_, SKN_RELEASED);
            SendCommandToParent(this, id_, SKN_CLICKED);
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        // The release that follows sends its commands as usual, so a double click also yields two
        // SKN_CLICKED and flips a toggle twice. No repeat timer is started here.
        if (ButtonRect().contains(p))
            PressDown(SKN_DOUBLE_CLICKED);
        return 0;
    case WM_RBUTTONDOWN:
        if (ButtonRect().contains(p)) {
            setCapture();
            rightPressed_ = true;
        }
        return 0;
    case WM_RBUTTONUP:
        if (rightPressed_) {
            releaseCapture();
            rightPressed_ = false;
            if (ButtonRect().contains(p))
                SendCommandToParent(this, id_, SKN_RIGHT_CLICKED);
        }
        return 0;
    case WM_TIMER:
        // Repeats are posted, not sent, so the parent handles them from its queue and not inside
        // this timer message.
        if (wp == static_cast<WParam>(id_))
            PostCommandToParent(this, id_, SKN_CLICKED);
        return 0;
    case BM_SETCHECK:
        if (wp == 0 || wp == 1)
            SetCheck(static_cast<int>(wp));
        return 0;
    case BM_GETCHECK:
        return checked_ ? 1 : 0;
    case WM_SETTEXT:
        caption_ = lp ? reinterpret_cast<const char*>(lp) : "";
        Window::onMessage(msg, wp, lp);
        invalidate(false);
        return 1;
    case WM_ENABLE:
        enabled_ = wp != 0;
        invalidate(false);
        return 0;
    case WM_SETFOCUS:
        focus_ = true;
        invalidate(false);
        return 0;
    case WM_KILLFOCUS:
        focus_ = false;
        // Stops the repeat clicks, but pressed_ stays set until the button is released.
        StopRepeat();
        invalidate(false);
        return 0;
    default:
        break;
    }
    // Registered ids are known at run time and cannot be case labels. The parent gets this
    // button's id in place of wp; a drop reports 1 even without a parent, while a query returns
    // the parent's answer or 0.
    if (msg == DoDropMessage()) {
        if (Window* parent = this->parent())
            parent->sendMessage(WM_SKIN_DO_DROP, static_cast<WParam>(id_), lp);
        return 1;
    }
    if (msg == QueryDropMessage()) {
        Window* parent = this->parent();
        return parent ? parent->sendMessage(WM_SKIN_QUERY_DROP, static_cast<WParam>(id_), lp) : 0;
    }
    return SkinPainted::onMessage(msg, wp, lp);
}

} // namespace studio
