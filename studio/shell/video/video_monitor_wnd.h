#pragma once

#include "platform/ui/dialogs/dialog.h"
#include "studio/shell/video/video_wnd.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_text.h"

#include <cstdint>
#include <functional>
#include <vector>

class CDIB;

namespace studio {

// What the monitor takes from the main window.
struct VideoMonitorLinks {
    // The skin pictures "videobg1" (background, normal faces) and "videobg2"
    // (pressed faces); a picture that did not load has no size.
    const CDIB* background = nullptr;
    const CDIB* pressed = nullptr;
    // VideoMonLeft and VideoMonTop of the studio settings.
    int32_t* left = nullptr;
    int32_t* top = nullptr;
    // Called under gVideoListLock when the monitor is hidden or destroyed:
    // the main window shows its monitor button released and stops drawing
    // into the monitor.
    std::function<void()> hidden;
    // Takes the forwarded keys (the main window's split list).
    platform::Window* keyTarget = nullptr;
};

// The skinned video monitor (template 662): a polygon-shaped window with
// the picture "videobg1", the 320 x 240 mix of the playing video pads, the
// preset buttons of "Automatik" with its text, and an exit that hides it.
// Dragged by its client area. GUI thread.
class CVideoMonitorWnd : public platform::Dialog {
public:
    // The window's shape, in window coordinates.
    static const std::vector<platform::Point>& Shape();

    explicit CVideoMonitorWnd(platform::Window* parent);
    ~CVideoMonitorWnd() override;
    [[nodiscard]] bool Create(const VideoMonitorLinks& links);

    CVideoWnd& Video() { return video_; }
    CSkinText& PresetText() { return presetText_; }
    // Preset+ and Preset-: the sequence's next or previous entry, whose name
    // the text shows at once.
    void NextEffect();
    void PreviousEffect();
    // Stores the position and destroys the window (WM_CLOSE's path).
    void DestroyMonitor();

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void ShowPresetText();
    void StorePosition();
    void Exit();
    void PaintFrame(platform::Canvas& dc) const;

    platform::Window* parent_;
    VideoMonitorLinks links_;
    CSkinButton zoom_, exit_, presetUp_, presetDown_;
    CSkinText presetText_;
    CVideoWnd video_;
    int width_ = 0, height_ = 0;
    platform::Rect rect_;
    bool dragging_ = false;
    platform::Point dragStart_;
};

} // namespace studio
