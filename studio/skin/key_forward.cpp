#include "studio/skin/key_forward.h"

#include "platform/ui/core/messages/messages.h"

namespace studio {

using namespace platform;

namespace {

Window* gKeyTarget = nullptr;

// The key's flags in the high word and its repeat count in the low word,
// as the message carries them.
LParam KeyParam(LParam flags) {
    return static_cast<LParam>(static_cast<uint32_t>(flags));
}

} // namespace

void SetKeyForwardTarget(Window* target) {
    gKeyTarget = target;
}

Window* KeyForwardTarget() {
    return gKeyTarget;
}

void ForwardKeyDown(WParam key, LParam flags, Window* target) {
    if ((flags & kKeyPreviousState) || !target)
        return;
    target->sendMessage(WM_KEYDOWN, key, KeyParam(flags));
}

void ForwardKeyUp(WParam key, LParam flags, Window* target) {
    if (target)
        target->sendMessage(WM_KEYUP, key, KeyParam(flags));
}

} // namespace studio
