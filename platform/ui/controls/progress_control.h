#pragma once

#include "platform/ui/windows/window.h"

class QProgressBar;

namespace platform {

// The progress bar of dialog templates ("msctls_progress32"): a range, a
// position and a step; a position outside the range is held at its ends.
class ProgressControl : public Window {
public:
    void setRange(int lower, int upper);
    void setStep(int step) { step_ = step; }
    int setPos(int pos); // the previous position
    int getPos() const { return pos_; }
    void stepIt() { setPos(pos_ + step_); }
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    QProgressBar* bar_ = nullptr;
    int lower_ = 0, upper_ = 100, step_ = 10, pos_ = 0;
};

} // namespace platform
