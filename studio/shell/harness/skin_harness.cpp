// A skinned window over the default skin's backgrnd1 and backgrnd2 with the
// controls of the main window's Surface.ini sections at their rectangles;
// every notification is written to standard output. Not the studio program:
// a tool to look at the skin and to check it under Xvfb.
//
//   skin_harness [--shot FILE] [--reduced] [--quit-after MS]
//
// --shot writes the window as the program draws it (PNG) and ends;
// --reduced cuts the window to the band from y 323 down.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/harness/printing_shell.h"
#include "studio/shell/window/main_skin_layout.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"

using namespace platform;
using namespace studio;

namespace {

// The harness's transparent text: the parent's pixels with a word on them.
constexpr Rect kTransparentText{300, 250, 498, 270};

// Texts to look at in place of the decks' and lists' own.
const struct {
    int id;
    const char* text;
} kSampleTexts[] = {{1801, "C:\\Music\\"}, {1807, "12:34"},    {1809, "Play list"},
                    {1794, "03:45"},       {1795, "00:00:00"}, {1799, "Setup1"},
                    {1524, "04:10"},       {1804, "00:00:00"}, {1800, "Setup2"}};

class HarnessWindow : public Window {
public:
    MainSkinLayout skin;
    CSkinText transparent;

    bool Build(bool reduced) {
        if (!skin.LoadSkinBitmaps())
            return false;
        setWindowRegion(reduced ? ReducedWindowShape() : FullWindowShape(), false);
        if (!create("Tracvel skin", WS_POPUP | WS_DLGFRAME,
                    Rect::fromSize(0, 0, skin.up.Width(), skin.up.Height()), nullptr))
            return false;
        setText("Tracvel skin");
        skin.Build(this);
        skin.CreateLists(this);
        for (const auto& t : kSampleTexts)
            if (CSkinText* c = skin.Control<CSkinText>(t.id))
                c->SetText(t.text);
        if (CLevelMeter* m = skin.Control<CLevelMeter>(IDC_MAIN_PEAK))
            m->SetLevel(12000);
        if (CBlinkDisplay* b = skin.Control<CBlinkDisplay>(IDC_CD_TIME_LEVEL))
            b->SetLevel(57);
        transparent.create("", WS_CHILD | WS_VISIBLE, {}, this, 1);
        transparent.MoveToSkinRect(kTransparentText, false, false);
        transparent.Setup(1, "Harness", 12, Rgb(255, 255, 255), SKT_TRANSPARENT, nullptr,
                          kTransparentText);
        return true;
    }

    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        switch (msg) {
        case WM_NCPAINT:
            skin.PaintFrame(*CanvasFromParam(lp), windowRect().width(), windowRect().height());
            return 0;
        case WM_ERASEBKGND:
            skin.PaintBackground(*CanvasFromParam(wp), clientRect());
            return 1;
        case WM_COMMAND:
            std::printf("command id=%u code=0x%x\n", LoWord(wp), HiWord(wp));
            std::fflush(stdout);
            if (LoWord(wp) == IDC_EXIT && HiWord(wp) == 0)
                UiApplication::quit();
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            std::printf("%s position=%u code=%u\n", msg == WM_HSCROLL ? "hscroll" : "vscroll",
                        HiWord(wp), LoWord(wp));
            std::fflush(stdout);
            return 0;
        case WM_SKIN_HSLIDER:
        case WM_SKIN_VSLIDER:
        case WM_SKIN_KNOB:
            std::printf("%s id=%u value=%ld\n",
                        msg == WM_SKIN_KNOB      ? "knob"
                        : msg == WM_SKIN_HSLIDER ? "hslider"
                                                 : "vslider",
                        static_cast<unsigned>(wp), static_cast<long>(lp));
            std::fflush(stdout);
            return 0;
        case WM_CLOSE:
            UiApplication::quit();
            return 0;
        case WM_CTLCOLOR:
            return skin.AnswerCtlColor(lp) ? 1 : Window::onMessage(msg, wp, lp);
        default:
            return Window::onMessage(msg, wp, lp);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    const char* shot = nullptr;
    bool reduced = false;
    int quitAfter = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--reduced"))
            reduced = true;
        else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    PrintingShell shell;
    SetStudioShell(&shell);
    ResourceModule resources;
    if (resources.load(StudioResourceScriptPath()))
        SetCurrentResources(&resources);
    if (!SelectSkin())
        return 1;
    HarnessWindow window;
    if (!window.Build(reduced)) {
        std::printf("the skin's backgrounds cannot be loaded\n");
        return 1;
    }
    window.showWindow(SW_SHOW);
    if (shot) {
        const bool ok = SaveImagePng(window.grab(), shot);
        return ok ? 0 : 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (quitAfter > 0)
        QuitAfter(quitAfter);
    const int rc = app.run();
    SetStudioShell(nullptr);
    return rc;
}
