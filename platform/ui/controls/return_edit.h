#pragma once

#include "platform/ui/controls/controls.h"

namespace platform {

// A one-line edit that tells `onReturn` about the Enter key (typed, or sent
// as WM_KEYDOWN with VK_RETURN) before the edit handles the key as usual.
class ReturnNotifyEdit : public EditControl {
public:
    virtual void onReturn() {}
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;
};

} // namespace platform
