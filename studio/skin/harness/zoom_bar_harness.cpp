// A window with the zoom scroll bar below a strip that shows the visible
// ticks of a 7680-tick range, as the MIDI note display links it; the range
// is written to standard output at every change. Not the studio program: a
// tool to look at the bar under Xvfb.
//
//   zoom_bar_harness [--shot FILE]

#include <cstdio>
#include <cstring>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/skin/skin_scroll_bar.h"

using namespace platform;
using namespace studio;

namespace {

constexpr int kTicks = 7680; // five bars of 4/4 at 384 ticks a quarter

class HarnessWindow : public Window {
public:
    ScrollRange range{1536, 3072};
    std::unique_ptr<CSkinScrollBar> bar;
    ScrollRange shown{-1, -1};

    bool Build() {
        if (!create("Zoom bar", WS_POPUP | WS_DLGFRAME, Rect::fromSize(40, 40, 520, 140), nullptr))
            return false;
        setText("Zoom bar");
        bar = std::make_unique<CSkinScrollBar>(this, Rect{10, 100, 500, 114},
                                               CSkinScrollBar::kHorizontal, IDB_ZOOM_TRACK,
                                               IDB_ZOOM_THUMB);
        bar->Link(&range, kTicks, 0);
        return true;
    }

    void Report() {
        if (range.start == shown.start && range.end == shown.end)
            return;
        shown = range;
        std::printf("visible %d..%d\n", range.start, range.end);
        std::fflush(stdout);
    }

    // The strip: the range's quarters as ticks marks, the visible part lit.
    void PaintStrip(Canvas& dc) {
        const Rect strip{10, 10, 500, 90};
        dc.fillRect(strip, Rgb(24, 24, 32));
        const double perPixel = static_cast<double>(range.end - range.start) / strip.width();
        for (int q = 0; q <= kTicks; q += 384) {
            if (q < range.start || q > range.end || perPixel <= 0)
                continue;
            const int x = strip.left + static_cast<int>((q - range.start) / perPixel);
            const bool bar = q % 1536 == 0;
            dc.fillRect({x, bar ? strip.top : strip.top + 40, x + 1, strip.bottom},
                        bar ? Rgb(250, 225, 120) : Rgb(110, 110, 140));
        }
    }

    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        const Point p = PointFromLParam(lp);
        switch (msg) {
        case WM_PAINT: {
            Canvas& dc = *CanvasFromParam(lp);
            dc.fillRect(clientRect(), Rgb(60, 60, 70));
            PaintStrip(dc);
            bar->Paint(&dc, clientRect());
            return 0;
        }
        case WM_LBUTTONDOWN:
            bar->OnLButtonDown(static_cast<uint32_t>(wp), p.x, p.y);
            break;
        case WM_LBUTTONUP:
            bar->OnLButtonUp(static_cast<uint32_t>(wp), p.x, p.y);
            break;
        case WM_MOUSEMOVE:
            bar->OnMouseMove(static_cast<uint32_t>(wp), p.x, p.y);
            break;
        case WM_LBUTTONDBLCLK:
            bar->OnLButtonDblClk(static_cast<uint32_t>(wp), p.x, p.y);
            break;
        case WM_CLOSE:
            UiApplication::quit();
            return 0;
        default:
            return Window::onMessage(msg, wp, lp);
        }
        Report();
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    const char* shot = nullptr;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
    ResourceModule resources;
    if (resources.load(StudioResourceScriptPath()))
        SetCurrentResources(&resources);
    HarnessWindow window;
    if (!window.Build())
        return 1;
    window.showWindow(SW_SHOW);
    window.Report();
    if (shot)
        return SaveImagePng(window.grab(), shot) ? 0 : 1;
    return app.run();
}
