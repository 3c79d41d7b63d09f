#pragma once

// The message bar shown over the main window while the studio talks to a
// recorder: a text line, with progress a second line, a red strip and an
// animation, and a Cancel button; the owner is disabled while it lives.
// Callers hold a handle; operations on a destroyed or unknown handle do
// nothing and answer 0. The window itself comes from the installed window
// maker (the dialogs install the real one), so the bar's logic runs
// without a display.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "studio/cd/cdr/cdr_bar.h"
#include "studio/cd/cdr/messages.h"

namespace platform {
class Clock;
class Window;
} // namespace platform

namespace studio {

// Handles are never reused, so a stale one never reaches a newer bar.
using MsgBarHandle = uint32_t;

inline constexpr int kMsgBarLine1 = 3718;
inline constexpr int kMsgBarLine2 = 3719;
inline constexpr uint32_t kMsgBarRed = 0x0000FF; // 0x00BBGGRR

struct MsgBarRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MsgBarRect&) const = default;
};

// What one bar's window does.
class MsgBarWindow {
public:
    virtual ~MsgBarWindow() = default;
    // Disables the owner; whether it had been enabled.
    virtual bool DisableOwner() = 0;
    virtual void EnableOwner() = 0;
    virtual void SetLine(int id, const std::string& text) = 0;
    virtual void EnableCancelButton(bool enable) = 0;
    virtual bool CancelButtonEnabled() const = 0;
    // The strip's client rectangle.
    virtual MsgBarRect StripClientRect() const = 0;
    virtual void FillStrip(const MsgBarRect& r) = 0;
    // Invalidates the strip with erasing.
    virtual void EraseStrip() = 0;
    // Takes every pending message off the queue and handles it.
    virtual void PumpMessages() = 0;
    // 0 open, 1 play repeating, 2 stop.
    virtual void Animate(int action) = 0;
};

// Makes the window of a new bar (template 105 with progress, else 106);
// null when it cannot.
using MsgBarWindowMaker = std::function<std::unique_ptr<MsgBarWindow>(
    platform::Window* owner, bool progress, MsgBarHandle handle)>;
void InstallMsgBarWindowMaker(MsgBarWindowMaker maker);
// The clock of the text bars' blinking; null restores the steady clock.
void SetMsgBarClock(platform::Clock* clock);

MsgBarHandle MsgBarCreate(platform::Window* owner, bool progress);
MsgBarHandle MsgBarCreateProgress(platform::Window* owner);
MsgBarHandle MsgBarCreateText(platform::Window* owner);
int MsgBarEnableCancel(MsgBarHandle bar, bool enable);
MsgBarWindow* MsgBarGetWindow(MsgBarHandle bar);
int MsgBarIsCancelled(MsgBarHandle bar);
int MsgBarSetTitle(MsgBarHandle bar, const std::string& text);
int MsgBarSetText(MsgBarHandle bar, const std::string& text);
int MsgBarSetRange(MsgBarHandle bar, uint32_t maximum);
int MsgBarSetPos(MsgBarHandle bar, uint32_t position);
int MsgBarStep(MsgBarHandle bar, uint32_t amount);
void MsgBarPump(MsgBarHandle bar);
int MsgBarDestroy(MsgBarHandle bar);

// What the bar's window reports: a click on Cancel (ignored while the
// button is disabled), and a paint of the strip. The paint fills the part
// of the update rectangle left of the painted end; true when that covered
// the whole rectangle (the rest is invalidated with erasing otherwise).
void MsgBarCancelPressed(MsgBarHandle bar);
bool MsgBarPaintStrip(MsgBarHandle bar, const MsgBarRect& update);
// A text bar's blink at a paint (after at least 701 ms).
void MsgBarPaintText(MsgBarHandle bar);

// The state, for the window and for tests.
struct MsgBarState {
    bool progress = false;
    bool cancelled = false;
    MsgBarRect strip;
    uint32_t maximum = 1;
    uint32_t position = 0;
    int painted = 0;  // last painted x
    std::string text; // a text bar's line, blinking
    bool textShown = true;
};
const MsgBarState* MsgBarGetState(MsgBarHandle bar);

// One bar for the CD writing code, made on construction and destroyed with
// the object; the device layer and the TOC write report to it.
class CDlgTemplateWnd : public CdrBar {
public:
    ~CDlgTemplateWnd() override;
    CDlgTemplateWnd(const CDlgTemplateWnd&) = delete;
    CDlgTemplateWnd& operator=(const CDlgTemplateWnd&) = delete;

    MsgBarHandle bar() const { return bar_; }
    bool HasBar() const { return bar_ != 0; }
    void DetachMsgBar();
    // Formats the message (one string, 64 characters) into the first line.
    void SetMsgText(int messageId, const MsgArgs& args = {});

    void SetText(int line, const std::string& text) override;
    void SetRange(uint32_t range) override;
    void SetPosition(uint32_t position) override;
    void Step(uint32_t amount) override;
    bool Pump() override;
    bool Cancelled() const override;
    void EnableCancel(bool enable) override;

protected:
    CDlgTemplateWnd() = default;
    bool Attach(platform::Window* parent, bool progress);

    MsgBarHandle bar_ = 0;
};

class CDlgTemplateProgressWnd : public CDlgTemplateWnd {
public:
    explicit CDlgTemplateProgressWnd(platform::Window* parent) { AttachMsgBar(parent); }
    bool AttachMsgBar(platform::Window* parent) { return Attach(parent, true); }
    // Formats into the second line.
    void SetMsgText2(int messageId, const MsgArgs& args = {});
    void OpenAnimation();
    void PlayAnimation();
    void StopAnimation();
};

class CDlgTemplateTextWnd : public CDlgTemplateWnd {
public:
    explicit CDlgTemplateTextWnd(platform::Window* parent) { AttachMsgBar(parent); }
    bool AttachMsgBar(platform::Window* parent) { return Attach(parent, false); }
};

} // namespace studio
