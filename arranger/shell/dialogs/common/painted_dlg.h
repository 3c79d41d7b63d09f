#pragma once

// The skinned look of dialogs and frames: a hook in front of a window's
// message handling, the caption painters that draw a window's caption
// through its owner (the caption-paint message WM_CAPTION_PAINT), and the two dialog
// bases on which the arranger's dialogs are built.

#include <memory>

#include "arranger/shell/messages/arranger_messages.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/drawing/font.h"

// A hook in front of a window; hooks of one window chain newest first and
// `Default` continues with the next one or the window itself.
class CSubclassWnd : public platform::Hook {
public:
    // Hooks the window, or with null unhooks. Returns 1.
    int HookWindow(platform::Window* window) {
        hookWindow(window);
        return 1;
    }
    platform::Window* HookedWindow() const { return hookedWindow(); }
    virtual platform::LResult WindowProc(uint32_t msg, platform::WParam wp, platform::LParam lp) {
        return Default();
    }
    // The current message, as the dispatch record holds it now.
    platform::LResult Default() { return defaultProc(); }

protected:
    platform::LResult windowProc(uint32_t msg, platform::WParam wp, platform::LParam lp) override {
        return WindowProc(msg, wp, lp);
    }
    static platform::MessageContext& LastMessage() { return current(); }
};

// The request of the caption-paint message (its lParam): the caption's
// size and the canvas to draw it into, with its origin at the caption's
// top-left corner.
struct CaptionPaintInfo {
    int cx = 0;
    int cy = 0;
    platform::Canvas* dc = nullptr;
};

// Draws a window's caption through its owner and keeps the result, one
// picture for the active and one for the inactive state, until the size
// changes or `Invalidate` is called.
class CCaptionPainter : public CSubclassWnd {
public:
    void Install(platform::Window* window, uint32_t paintMessage);
    void Invalidate() { cachedSize_ = {}; }
    bool active() const { return active_ != 0; }
    // The caption rectangle in window coordinates.
    platform::Rect CaptionRect() const;
    // Draws the caption (from the cache) into a canvas of the whole window.
    void PaintCaption(platform::Canvas& windowDc);
    int RebuildCount() const { return rebuilds_; }

protected:
    platform::LResult WindowProc(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    virtual void OnNcPaint(platform::LParam canvas);
    virtual int OnNcActivate(int active);
    virtual void OnSetText(platform::LParam text);
    // Tells the frame's active child frame (a dialog has none) the frame's
    // new state.
    void ForwardToActiveChild(int effective);
    // Dialog captions draw nothing while minimised.
    virtual bool skipWhenMinimised() const { return false; }

    platform::Image cache_[2];
    platform::Size cachedSize_;
    int active_ = 0;
    uint32_t paintMessage_ = WM_CAPTION_PAINT;
    int rebuilds_ = 0;
};

class CDlgCaptionPainter : public CCaptionPainter {
protected:
    bool skipWhenMinimised() const override { return true; }
};

// A dialog with the skinned frame and caption of the default dialog skin,
// and its own close button.
class CPaintedDlg : public platform::Dialog {
public:
    CPaintedDlg(int templateId, platform::Window* parent);
    ~CPaintedDlg() override;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    CDlgCaptionPainter& captionPainter() { return painter_; }
    bool closePressed() const { return closePressed_ != 0; }
    // The close button's rectangle in screen coordinates (bounds included),
    // from the size of the given skin image.
    platform::Rect CloseButtonRect(int skinImage) const;

protected:
    // The skin images of the caption's close button, up and pressed.
    virtual int closeImage(bool pressed) const;
    void PaintFrame(platform::Canvas& dc);
    platform::LResult OnCaptionPaint(platform::WParam active, platform::LParam info);
    int frameWidth() const;

    int closePressed_ = 0;
    CDlgCaptionPainter painter_;
    std::unique_ptr<platform::Font> systemCaptionFont_;
    std::unique_ptr<platform::Font> titleFont_;
};

// A painted dialog with a solid blue-grey client area; while it exists the
// program's panel and arrangement colours are the dialog's.
class CBackgroundDlg : public CPaintedDlg {
public:
    static constexpr platform::ColorRef kDark = platform::Rgb(120, 154, 181);
    static constexpr platform::ColorRef kLight = platform::Rgb(153, 188, 212);

    CBackgroundDlg(int templateId, platform::Window* parent);
    ~CBackgroundDlg() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    uint32_t savedPanelColor_;
    uint32_t savedArrangeColor_;
};

// The program-wide background colours (view colours 2 and 1).
uint32_t& PanelColorRef();
uint32_t& ArrangeColorRef();

// Closes the open modeless tool window, or makes and shows a new one (its
// constructor sets the pointer, its close clears it).
template <class Dlg> void ToggleToolWindow(Dlg* open, platform::Window* owner) {
    if (open) {
        open->sendMessage(platform::WM_CLOSE, 0, 0);
        return;
    }
    auto* dlg = new Dlg(owner);
    if (!dlg->createModeless()) {
        delete dlg;
        return;
    }
    dlg->showWindow(platform::SW_SHOW);
}

class CRepeatButton;

// Puts a skinned push button with the 75 x 18 bitmaps (wide: 100 x 18, at
// that size) and the item's own caption in place of a dialog's button item;
// nothing when the item is missing.
void SkinDialogButton(platform::Dialog& dlg, CRepeatButton& button, int id, bool wide = false);
