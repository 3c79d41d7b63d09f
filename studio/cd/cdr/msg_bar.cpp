/*
 * Keeps the list of live message bars and drives their text, progress strip and Cancel state
 * through window objects supplied by an installed maker. Operations look the bar up by handle
 * first, so a handle whose bar is gone ends in a 0, a null or no action. Positions are turned into
 * pixels and only a change is painted, while a text bar blinks when it is pumped or painted. A
 * Cancel click just sets a flag, which the caller polls between steps of its work. The dialog
 * classes at the end each own one handle and forward to these functions. The maker must be
 * installed before a bar is created.
 */
#include "studio/cd/cdr/msg_bar.h"

#include <algorithm>
#include <list>

#include "platform/timer/clock.h"
#include "resources/studio/cdr_ids.h"

namespace studio {
namespace {

constexpr size_t kTextMax = 63;
constexpr int64_t kBlinkMs = 700;

struct Bar {
    MsgBarHandle handle = 0;
    MsgBarState state;
    bool ownerWasEnabled = false;
    int64_t lastBlink = 0;
    std::unique_ptr<MsgBarWindow> window;
};

// Every live bar, newest first.
std::list<Bar> gBars;
// Advances even when no window could be made, so that number is skipped; 0 means no bar.
MsgBarHandle gLastHandle = 0;
MsgBarWindowMaker gMaker;
platform::Clock* gClock = nullptr;

int64_t Now() {
    return (gClock != nullptr ? *gClock : platform::SystemClock()).nowMs();
}

Bar* Find(MsgBarHandle handle) {
    if (handle == 0)
        return nullptr;
    for (Bar& b : gBars)
        if (b.handle == handle)
            return &b;
    return nullptr;
}

// Treats a text bar like an unknown handle, which keeps strip and second-line operations off it.
Bar* FindProgress(MsgBarHandle handle) {
    Bar* b = Find(handle);
    return b != nullptr && b->state.progress ? b : nullptr;
}

// Fills the strip up to position; 1 when something was painted.
int PaintTo(Bar& b, uint64_t position) {
    MsgBarState& s = b.state;
    s.position = static_cast<uint32_t>(std::min<uint64_t>(position, s.maximum));
    // With a strip 340 wide and a maximum of 200, position 50 gives x = 85. The product is taken
    // in 64 bits, and the divisor is never 0: it starts at 1 and MsgBarSetRange refuses 0.
    const int x = static_cast<int>(static_cast<int64_t>(s.strip.right) * s.position / s.maximum);
    if (x == s.painted)
        return 0;
    const int from = x < s.painted ? 0 : s.painted;
    b.window->FillStrip({from, s.strip.top, x, s.strip.bottom});
    s.painted = x;
    return 1;
}

// No timer runs here: the line toggles only when a pump or a paint arrives and at least after
// milliseconds have passed since the last toggle.
void Blink(Bar& b, int64_t after) {
    MsgBarState& s = b.state;
    if (s.progress || s.text.empty())
        return;
    const int64_t now = Now();
    if (now - b.lastBlink < after)
        return;
    b.lastBlink = now;
    s.textShown = !s.textShown;
    b.window->SetLine(kMsgBarLine1, s.textShown ? s.text : std::string());
}

} // namespace

void InstallMsgBarWindowMaker(MsgBarWindowMaker maker) {
    gMaker = std::move(maker);
}

void SetMsgBarClock(platform::Clock* clock) {
    gClock = clock;
}

MsgBarHandle MsgBarCreate(platform::Window* owner, bool progress) {
    const MsgBarHandle handle = ++gLastHandle;
    std::unique_ptr<MsgBarWindow> window = gMaker ? gMaker(owner, progress, handle) : nullptr;
    if (!window) {
        MsgPrint(2, IDS_CDR_INTERNAL, 1, {MsgArg::Str("CreateDialog() failed in MsgBarCreate()")});
        return 0;
    }
    Bar b;
    b.handle = handle;
    b.state.progress = progress;
    b.window = std::move(window);
    // Remembered so that destroying the bar restores what it found. A second bar over an already
    // disabled owner records false and leaves the owner disabled when it goes.
    b.ownerWasEnabled = b.window->DisableOwner();
    b.lastBlink = Now();
    if (progress) {
        MsgBarRect r = b.window->StripClientRect();
        // The height follows the width at 10 to 170, so a strip 340 wide becomes 20 high.
        r.bottom = r.top + (r.right - r.left) * 10 / 170;
        b.state.strip = r;
    }
    gBars.push_front(std::move(b));
    return handle;
}

MsgBarHandle MsgBarCreateProgress(platform::Window* owner) {
    return MsgBarCreate(owner, true);
}

MsgBarHandle MsgBarCreateText(platform::Window* owner) {
    return MsgBarCreate(owner, false);
}

int MsgBarEnableCancel(MsgBarHandle bar, bool enable) {
    Bar* b = Find(bar);
    if (b == nullptr)
        return 0;
    b->window->EnableCancelButton(enable);
    // Cleared on disabling as well as enabling, so an earlier click does not carry over into the
    // next operation.
    b->state.cancelled = false;
    return 1;
}

// The bar keeps ownership; the pointer is good only until MsgBarDestroy.
MsgBarWindow* MsgBarGetWindow(MsgBarHandle bar) {
    Bar* b = Find(bar);
    return b != nullptr ? b->window.get() : nullptr;
}

int MsgBarIsCancelled(MsgBarHandle bar) {
    Bar* b = Find(bar);
    return b != nullptr && b->state.cancelled ? 1 : 0;
}

int MsgBarSetTitle(MsgBarHandle bar, const std::string& text) {
    Bar* b = Find(bar);
    if (b == nullptr)
        return 0;
    if (!b->state.progress) {
        b->state.text = text.substr(0, kTextMax);
        b->state.textShown = true;
    }
    b->window->SetLine(kMsgBarLine1, text);
    return 1;
}

int MsgBarSetText(MsgBarHandle bar, const std::string& text) {
    Bar* b = FindProgress(bar);
    if (b == nullptr)
        return 0;
    b->window->SetLine(kMsgBarLine2, text);
    return 1;
}

int MsgBarSetRange(MsgBarHandle bar, uint32_t maximum) {
    Bar* b = FindProgress(bar);
    if (b == nullptr || maximum == 0)
        return 0;
    b->state.maximum = maximum;
    b->state.position = 0;
    b->state.painted = 0;
    b->window->EraseStrip();
    return 1;
}

int MsgBarSetPos(MsgBarHandle bar, uint32_t position) {
    Bar* b = FindProgress(bar);
    return b != nullptr ? PaintTo(*b, position) : 0;
}

int MsgBarStep(MsgBarHandle bar, uint32_t amount) {
    Bar* b = FindProgress(bar);
    // The sum is formed in 64 bits so that a large amount stops at the maximum instead of wrapping
    // to a small position.
    return b != nullptr ? PaintTo(*b, uint64_t{b->state.position} + amount) : 0;
}

void MsgBarPump(MsgBarHandle bar) {
    Bar* b = Find(bar);
    if (b == nullptr)
        return;
    b->window->PumpMessages();
    // The pump may have destroyed the bar.
    if ((b = Find(bar)) != nullptr)
        Blink(*b, kBlinkMs + 1);
}

int MsgBarDestroy(MsgBarHandle bar) {
    for (auto it = gBars.begin(); it != gBars.end(); ++it) {
        if (it->handle != bar)
            continue;
        // The window is taken out and the bar erased first, so a call made with this handle while
        // the owner is enabled or the window destroyed finds no bar. The window itself lives until
        // the return.
        std::unique_ptr<MsgBarWindow> window = std::move(it->window);
        const bool enable = it->ownerWasEnabled;
        gBars.erase(it);
        if (enable)
            window->EnableOwner();
        return 1;
    }
    return 0;
}

void MsgBarCancelPressed(MsgBarHandle bar) {
    Bar* b = Find(bar);
    if (b == nullptr || !b->window->CancelButtonEnabled())
        return;
    // Further clicks are ignored until MsgBarEnableCancel turns the button on again, which also
    // clears the flag.
    b->window->EnableCancelButton(false);
    b->state.cancelled = true;
}

bool MsgBarPaintStrip(MsgBarHandle bar, const MsgBarRect& update) {
    Bar* b = FindProgress(bar);
    if (b == nullptr)
        return false;
    // With 85 painted, an update from 60 to 120 fills 60 to 85 and answers false; one ending at 85
    // or before answers true.
    const int end = b->state.painted;
    if (update.left < end) {
        const int top = std::max(update.top, b->state.strip.top);
        const int bottom = std::min(update.bottom, b->state.strip.bottom);
        if (top < bottom)
            b->window->FillStrip({update.left, top, std::min(update.right, end), bottom});
    }
    return update.right <= end;
}

void MsgBarPaintText(MsgBarHandle bar) {
    if (Bar* b = Find(bar))
        Blink(*b, kBlinkMs + 1);
}

const MsgBarState* MsgBarGetState(MsgBarHandle bar) {
    Bar* b = Find(bar);
    return b != nullptr ? &b->state : nullptr;
}

CDlgTemplateWnd::~CDlgTemplateWnd() {
    DetachMsgBar();
}

bool CDlgTemplateWnd::Attach(platform::Window* parent, bool progress) {
    // The old bar goes first so that its owner is enabled again before the new bar records the
    // owner's state.
    DetachMsgBar();
    bar_ = MsgBarCreate(parent, progress);
    return bar_ != 0;
}

void CDlgTemplateWnd::DetachMsgBar() {
    if (bar_ != 0)
        MsgBarDestroy(bar_);
    bar_ = 0;
}

void CDlgTemplateWnd::SetMsgText(int messageId, const MsgArgs& args) {
    // Holds 63 characters and the closing zero, the same limit as kTextMax, so a text bar stores
    // the line uncut.
    char line[64];
    MsgFormatResString(line, sizeof line, messageId, 1, args);
    MsgBarSetTitle(bar_, line);
}

void CDlgTemplateProgressWnd::SetMsgText2(int messageId, const MsgArgs& args) {
    char line[64];
    MsgFormatResString(line, sizeof line, messageId, 1, args);
    MsgBarSetText(bar_, line);
}

void CDlgTemplateProgressWnd::OpenAnimation() {
    if (MsgBarWindow* w = MsgBarGetWindow(bar_))
        w->Animate(0);
}

void CDlgTemplateProgressWnd::PlayAnimation() {
    if (MsgBarWindow* w = MsgBarGetWindow(bar_))
        w->Animate(1);
}

void CDlgTemplateProgressWnd::StopAnimation() {
    if (MsgBarWindow* w = MsgBarGetWindow(bar_))
        w->Animate(2);
}

// On a text bar any line but 0 has no effect, since MsgBarSetText accepts progress bars only.
void CDlgTemplateWnd::SetText(int line, const std::string& text) {
    if (line == 0)
        MsgBarSetTitle(bar_, text);
    else
        MsgBarSetText(bar_, text);
}

void CDlgTemplateWnd::SetRange(uint32_t range) {
    MsgBarSetRange(bar_, range);
}

void CDlgTemplateWnd::SetPosition(uint32_t position) {
    MsgBarSetPos(bar_, position);
}

void CDlgTemplateWnd::Step(uint32_t amount) {
    MsgBarStep(bar_, amount);
}

bool CDlgTemplateWnd::Pump() {
    // The flag is read after the pump because a click on Cancel is handled during it. A bar
    // destroyed meanwhile counts as not cancelled.
    MsgBarPump(bar_);
    return MsgBarIsCancelled(bar_) != 0;
}

bool CDlgTemplateWnd::Cancelled() const {
    return MsgBarIsCancelled(bar_) != 0;
}

void CDlgTemplateWnd::EnableCancel(bool enable) {
    MsgBarEnableCancel(bar_, enable);
}

} // namespace studio
