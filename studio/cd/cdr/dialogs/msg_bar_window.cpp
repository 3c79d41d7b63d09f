/*
 * Puts real windows behind the message bars and the choice of a recorder. InstallCdrDialogs
 * registers a maker that creates one MsgBarDialog per bar, and a chooser that runs
 * CDriveSelectDlg. The bar logic drives the dialog through the MsgBarWindow interface, while the
 * dialog reports cancel and paint events back with the handle it was given. The red strip can be
 * drawn either during a paint message or directly between paints, and painting_ tells the two
 * apart.
 */
#include <cmath>
#include <memory>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/application.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/cdr/msg_bar.h"

namespace studio {
namespace {

using platform::Canvas;
using platform::LParam;
using platform::LResult;
using platform::Rect;
using platform::Rgb;
using platform::WParam;

constexpr uintptr_t kAnimationTimer = 1;
// Eight frames of 120 ms make one turn in 960 ms.
constexpr uint32_t kAnimationMs = 120;
constexpr int kAnimationFrames = 8;

platform::ColorRef StripRed() {
    return Rgb(255, 0, 0);
}

// The animation of template 105: a turning disc, eight frames, played from
// the first to the last frame again and again.
class AnimationControl : public platform::Window {
public:
    // Shows the first frame without starting the timer; until then Paint draws only the
    // background.
    void Open() {
        opened_ = true;
        frame_ = 0;
        invalidate();
    }
    // Goes on from the current frame after a Stop, which leaves frame_ as it is.
    void Play() {
        if (!opened_)
            Open();
        setTimer(kAnimationTimer, kAnimationMs);
    }
    void Stop() { killTimer(kAnimationTimer); }

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        switch (msg) {
        case platform::WM_ERASEBKGND:
            return 1;
        case platform::WM_TIMER:
            // Other timers go on to the base class.
            if (wparam == kAnimationTimer) {
                frame_ = (frame_ + 1) % kAnimationFrames;
                invalidate(false);
                return 0;
            }
            break;
        case platform::WM_PAINT:
            Paint(*platform::CanvasFromParam(lparam));
            return 0;
        default:
            break;
        }
        return Window::onMessage(msg, wparam, lparam);
    }

private:
    void Paint(Canvas& dc) {
        const Rect r = clientRect();
        dc.fillRect(r, platform::DialogBackColor());
        if (!opened_)
            return;
        const double cx = r.width() / 2.0, cy = r.height() / 2.0;
        // In a 40 by 40 control the disc has radius 19 and its hole 4.75; pixels outside this ring
        // keep the background.
        const double outer = std::min(cx, cy) - 1, hole = outer / 4;
        const double pi = std::acos(-1.0);
        // Each frame turns the disc by an eighth, so frame 2 starts at a quarter turn. As y grows
        // downwards, the turn looks clockwise.
        const double from = frame_ * 2 * pi / kAnimationFrames;
        for (int y = 0; y < r.height(); ++y) {
            for (int x = 0; x < r.width(); ++x) {
                // Half a pixel is added to measure from the pixel's centre.
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > outer || d < hole)
                    continue;
                // Angle relative to the frame's start, brought up to zero or more. It needs no
                // upper limit, as atan2 gives at most pi and from is not negative. The bright
                // sector is as wide as one step, so each frame's sector begins where the last one
                // ended.
                double a = std::atan2(dy, dx) - from;
                while (a < 0)
                    a += 2 * pi;
                const bool shine = a < pi / 4;
                dc.setPixel(x, y, shine ? Rgb(255, 255, 255) : Rgb(160, 168, 190));
            }
        }
    }

    bool opened_ = false;
    int frame_ = 0;
};

// Runs during static initialisation, so the class name is known before a dialog template that uses
// it is created.
const bool kAnimationRegistered = [] {
    platform::RegisterControlClass("SysAnimate32",
                                   [] { return std::make_unique<AnimationControl>(); });
    return true;
}();

class MsgBarDialog;

// The strip 2004: what lies left of the painted end is red.
class StripControl : public platform::StaticControl {
public:
    MsgBarDialog* bar = nullptr;
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;
};

// One message bar, with or without a progress strip. The owner window is not owned, and handle_ is
// only passed back to the message bar functions.
class MsgBarDialog : public platform::Dialog, public MsgBarWindow {
public:
    MsgBarDialog(platform::Window* owner, bool progress, MsgBarHandle handle)
        : Dialog(progress ? IDD_MSGBAR_PROGRESS : IDD_MSGBAR_TEXT, owner), owner_(owner),
          progress_(progress), handle_(handle) {
        strip_.bar = this;
    }
    ~MsgBarDialog() override {
        // Destroy the window while strip_, which may be attached to one of its children, is still
        // alive; the base destructor would run after it is gone.
        if (exists())
            destroy();
    }

    bool Make() {
        if (!createModeless())
            return false;
        if (owner_ != nullptr && owner_->exists()) {
            const Rect o = owner_->screenRect(), d = screenRect();
            // Centred over the owner before it is shown: an owner at left 100 and 800 wide puts a
            // 300 wide dialog at 100 + 250 = 350.
            moveWindow(o.left + (o.width() - d.width()) / 2, o.top + (o.height() - d.height()) / 2,
                       d.width(), d.height(), false);
        }
        showWindow(platform::SW_SHOW);
        return true;
    }

    bool onInitDialog() override {
        // Only the progress template has the strip. In a text bar strip_ stays without a window,
        // so StripClientRect gives an empty rectangle and FillStrip draws nothing.
        if (progress_)
            subclassItem(IDC_MSGBAR_STRIP, strip_);
        return Dialog::onInitDialog();
    }
    // Empty so that the Enter key does not close the bar.
    void onOK() override {}
    // Only reports the press; the window stays until the bar's code removes it.
    void onCancel() override { MsgBarCancelPressed(handle_); }
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        const LResult r = Dialog::onMessage(msg, wparam, lparam);
        // The text goes on after the base class has painted, or the dialog's background would
        // cover it.
        if (msg == platform::WM_PAINT && !progress_)
            MsgBarPaintText(handle_);
        return r;
    }

    // Answers whether the owner was enabled before, so the caller can tell if it should be enabled
    // again.
    bool DisableOwner() override {
        if (owner_ == nullptr || !owner_->exists())
            return false;
        const bool was = owner_->isEnabled();
        owner_->enableWindow(false);
        return was;
    }
    void EnableOwner() override {
        if (owner_ != nullptr && owner_->exists())
            owner_->enableWindow(true);
    }
    void SetLine(int id, const std::string& text) override { setItemText(id, text); }
    void EnableCancelButton(bool enable) override {
        if (platform::Window* w = getItem(platform::IDCANCEL))
            w->enableWindow(enable);
    }
    bool CancelButtonEnabled() const override {
        const platform::Window* w = getItem(platform::IDCANCEL);
        return w != nullptr && w->isEnabled();
    }
    MsgBarRect StripClientRect() const override {
        const Rect r = strip_.exists() ? strip_.clientRect() : Rect{};
        return {r.left, r.top, r.right, r.bottom};
    }
    void FillStrip(const MsgBarRect& r) override {
        const Rect rect{r.left, r.top, r.right, r.bottom};
        // Inside PaintStrip the fill must go to the canvas of that paint message. At other times
        // progress is drawn at once through a device context of the strip.
        if (painting_ != nullptr) {
            painting_->fillRect(rect, StripRed());
        } else if (strip_.exists()) {
            platform::WindowDC dc(&strip_, true);
            dc.fillRect(rect, StripRed());
        }
    }
    void EraseStrip() override {
        if (strip_.exists())
            strip_.invalidate(true);
    }
    // Lets paints and the cancel button work while the caller is busy. Handlers run inside this
    // call, so state may have changed when it returns.
    void PumpMessages() override { platform::UiApplication::processEvents(); }
    void Animate(int action) override {
        auto* a = dynamic_cast<AnimationControl*>(getItem(IDC_MSGBAR_ANIMATION));
        // A template without the animation control ignores these calls.
        if (a == nullptr)
            return;
        if (action == 0)
            a->Open();
        else if (action == 1)
            a->Play();
        else
            a->Stop();
    }

    void PaintStrip(Canvas& dc) {
        const Rect r = strip_.clientRect();
        dc.fillRect(r, Rgb(255, 255, 255));
        // Set only for the length of the callback, so a FillStrip made from it draws on this
        // canvas; the pointer must not outlive the paint message.
        painting_ = &dc;
        MsgBarPaintStrip(handle_, {r.left, r.top, r.right, r.bottom});
        painting_ = nullptr;
    }

private:
    platform::Window* owner_;
    bool progress_;
    MsgBarHandle handle_;
    StripControl strip_;
    Canvas* painting_ = nullptr;
};

// Defined down here because it needs the complete MsgBarDialog.
LResult StripControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == platform::WM_PAINT && bar != nullptr) {
        bar->PaintStrip(*platform::CanvasFromParam(lparam));
        return 0;
    }
    return StaticControl::onMessage(msg, wparam, lparam);
}

// One recorder among several: the selection dialog over the main window.
class DialogDriveChooser : public CdrDriveChooser {
public:
    platform::Window* main = nullptr;
    int Choose(const CdrDeviceList& list) override {
        CDriveSelectDlg dlg(list, main);
        // Minus one means that no recorder was chosen; otherwise the result is the index into the
        // list.
        if (dlg.doModal() != platform::IDOK)
            return -1;
        return dlg.m_nSelected;
    }
};

// Static, because SetCdrDriveChooser is given its address.
DialogDriveChooser gChooser;

} // namespace

void InstallCdrDialogs(platform::Window* main) {
    (void)kAnimationRegistered;
    InstallMsgBarWindowMaker([](platform::Window* owner, bool progress,
                                MsgBarHandle handle) -> std::unique_ptr<MsgBarWindow> {
        auto dialog = std::make_unique<MsgBarDialog>(owner, progress, handle);
        // On failure the dialog object is released here and the caller gets null.
        if (!dialog->Make())
            return nullptr;
        return dialog;
    });
    // A further call replaces the window the chooser stands over.
    gChooser.main = main;
    SetCdrDriveChooser(&gChooser);
}

} // namespace studio
