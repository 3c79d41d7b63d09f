// A skinned window over the default skin's backgrnd1 and backgrnd2 with the
// controls of the main window's Surface.ini sections at their rectangles;
// every notification is written to standard output. Not the studio program:
// a tool to look at the skin and to check it under Xvfb.
//
//   skin_harness [--shot FILE] [--reduced] [--quit-after MS]
//
// --shot writes the window as the program draws it (PNG) and ends;
// --reduced cuts the window to the band from y 323 down.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arranger/video/dib.h"
#include "platform/ui/font.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "studio/engine/studio_shell.h"
#include "studio/engine/studio_strings.h"
#include "studio/skin/level_meter.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"
#include "studio/skin/skin_slider.h"
#include "studio/skin/skin_text.h"

using namespace platform;
using namespace studio;

namespace {

// Stands in for the main window towards the studio code: what would be a dialog becomes a printed
// line, so nothing waits for a user during an unattended run.
class PrintingShell : public StudioShell {
public:
    // There is no main window to post to, so the message is dropped and false is returned.
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return false; }
    // Like MessageBoxStr, returns 1 at once as the answer.
    int MessageBoxId(int id, const std::string& text) override {
        std::printf("message %d: %s\n", id, text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::printf("message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char*, int) override {
        std::printf("internal error: %s\n", text.c_str());
    }
};

// The window's outline in skin pixels: from the top left corner down the left side, along the
// notched bottom edge and up to the top right corner. ReducedShape relies on the first and last
// points being the two top corners.
const std::vector<Point> kFullShape = {{0, 1},     {0, 553},   {36, 553},  {36, 561},  {42, 567},
                                       {142, 567}, {148, 561}, {148, 555}, {261, 555}, {267, 567},
                                       {529, 567}, {535, 555}, {648, 555}, {648, 562}, {654, 567},
                                       {754, 567}, {760, 561}, {760, 555}, {797, 555}, {797, 1}};

// Lowers the two top corners from y 1 to y 323, which cuts off what lies above. The window keeps
// its full size and all its controls, because the region alone differs.
std::vector<Point> ReducedShape() {
    std::vector<Point> p = kFullShape;
    p.front() = {0, 323};
    p.back() = {797, 323};
    return p;
}

// Reads one bitmap from the skin's folder; false when the file cannot be opened or its contents
// cannot be loaded. The file is closed in either case.
bool LoadDib(const char* name, CDIB* dib) {
    std::FILE* f = std::fopen(SkinFilePath(name).c_str(), "rb");
    if (!f)
        return false;
    const bool ok = dib->Load(f) != 0;
    std::fclose(f);
    return ok;
}

// One button: the section and key under which the skin gives its rectangle, and its id, which is
// both the child window's id and the one passed to Setup.
struct ButtonKey {
    const char* section;
    const char* key;
    int id;
    uint32_t style;
};

// Two of these ids are also written out as numbers elsewhere and must be changed together with
// their rows: Build checks 1831 (Expand) at the start, and onMessage ends the program on 1485
// (Exit).
const ButtonKey kButtons[] = {
    {"MASTERSECTION", "MasterEQ", 1375, SKB_TOGGLE},
    {"MASTERSECTION", "SkipBack", 1270, 0},
    {"MASTERSECTION", "SkipFor", 1271, 0},
    {"MAINBUTTONS", "Exit", 1485, 0},
    {"MAINBUTTONS", "Menu", 1373, 0},
    {"MAINBUTTONS", "Minimize", 1374, 0},
    {"MAINBUTTONS", "Small", 32865, 0},
    {"MAINBUTTONS", "Help", 57670, 0},
    {"MAINBUTTONS", "About", 57664, 0},
    {"MAINBUTTONS", "Link", 57665, 0},
    {"MAINBUTTONS", "Video", 1755, SKB_TOGGLE},
    {"MAINBUTTONS", "MakeMP3", 1802, 0},
    {"MAINBUTTONS", "BurnCD", 1803, 0},
    {"MAINBUTTONS", "Quillet", 32859, 0},
    {"MAINBUTTONS", "Expand", 1831, SKB_TOGGLE},
    {"SONGMODE", "Open", 1796, 0},
    {"SONGMODE", "Save", 1797, 0},
    {"SONGMODE", "Clear", 1798, 0},
    {"SONGMODE", "Delete", 1789, 0},
    {"SONGMODE", "Loop", 1790, SKB_TOGGLE},
    {"SONGMODE", "Shuffle", 1791, SKB_TOGGLE},
    {"TRANSPORT_LEFT", "Play", 1281, SKB_TOGGLE},
    {"TRANSPORT_LEFT", "Stop", 1282, 0},
    {"TRANSPORT_RIGHT", "Play", 1302, SKB_TOGGLE},
    {"TRANSPORT_RIGHT", "Stop", 1303, 0},
    {"DIRLIST", "Up", 1492, SKB_AUTO_REPEAT},
    {"DIRLIST", "Down", 1493, SKB_AUTO_REPEAT},
    {"DIRLIST", "ScanCD", 1822, 0},
    {"DIRLIST", "ScanFTP", 1823, 0},
    {"DIRLIST", "ScanLIB", 1824, 0},
    {"DIRLIST", "MyMusic", 1830, 0},
    {"DIRLIST", "CDDB", 1825, 0},
    {"DIRLIST", "FileRip", 1826, 0},
    {"DIRLIST", "CopyAll", 1828, 0},
    {"DIRLIST", "CopySel", 1827, 0},
    {"DIRLIST", "CopyCD", 1829, 0},
    {"WAVELIST", "Up", 1487, SKB_AUTO_REPEAT},
    {"WAVELIST", "Down", 1486, SKB_AUTO_REPEAT},
    {"PLAYLIST", "Up", 1786, SKB_AUTO_REPEAT},
    {"PLAYLIST", "Down", 1787, SKB_AUTO_REPEAT},
};

// A text needs two skin entries, key for its place and colourKey for its colour; font is the
// number handed to Setup.
struct TextKey {
    const char* section;
    const char* colourKey;
    const char* key;
    int id;
    int font;
    const char* text;
};

// Fixed sample words, so that the displays can be judged with no song loaded. The keys are looked
// up exactly as spelled here, CDTitel included.
const TextKey kTexts[] = {
    {"DIRLIST", "PathNameColor", "PathName", 1801, 12, "C:\\Music\\"},
    {"PLAYLIST", "CDTimeColor", "CDTime", 1807, 12, "12:34"},
    {"PLAYLIST", "CDTitelColor", "CDTitel", 1809, 12, "Play list"},
    {"DISPLAYS_LEFT", "LengthColor", "Length", 1794, 12, "03:45"},
    {"DISPLAYS_LEFT", "TimeColor", "Time", 1795, 16, "00:00:00"},
    {"DISPLAYS_LEFT", "PitchColor", "Pitch", 1805, 14, "Pitch: 0.0 %"},
    {"DISPLAYS_LEFT", "SongInfoColor", "SongInfo", 1799, 12, "Setup1"},
    {"DISPLAYS_RIGHT", "LengthColor", "Length", 1524, 12, "04:10"},
    {"DISPLAYS_RIGHT", "TimeColor", "Time", 1804, 16, "00:00:00"},
    {"DISPLAYS_RIGHT", "PitchColor", "Pitch", 1806, 14, "Pitch: 0.0 %"},
    {"DISPLAYS_RIGHT", "SongInfoColor", "SongInfo", 1800, 12, "Setup2"},
};

// A slider's section is not stored, as Build looks them all up under FADER.
struct SliderKey {
    const char* key;
    int id, maximum, mark, position, flags;
};

// The numbers after the id are maximum, mark, position and flags: ScrollFiles has a maximum of
// 127, with mark and position both at 64, about the middle.
const SliderKey kSliders[] = {
    {"SonglistPosL", 1342, 1, 0, 0, 0},    {"SonglistPosR", 1343, 1, 0, 0, 0},
    {"PlayPosL", 1340, 200, 0, 0, 1},      {"PlayPosR", 1341, 200, 0, 0, 1},
    {"ScrollFiles", 1868, 127, 64, 64, 8}, {"ScrollPList", 1869, 127, 64, 64, 8},
};

// defaultValue and value are separate: the first is the knob's default, the second what it shows
// at the start.
struct KnobKey {
    const char* section;
    const char* key;
    int id, maximum, defaultValue, value;
    ColorRef colour;
};

// Both Pitch knobs start in the middle, at 200 of 400, and so does the Crossfader, at 64 of 127;
// MainVolume starts at its maximum.
const KnobKey kKnobs[] = {
    {"MASTERSECTION", "MainVolume", 1344, 127, 127, 127, Rgb(119, 104, 96)},
    {"MASTERSECTION", "Crossfader", 1333, 127, 64, 64, Rgb(92, 80, 74)},
    {"TRANSPORT_LEFT", "Pitch", 1268, 400, 200, 200, Rgb(255, 255, 255)},
    {"TRANSPORT_RIGHT", "Pitch", 1269, 400, 200, 200, Rgb(255, 255, 255)},
};

// The harness's transparent text: the parent's pixels with a word on them.
constexpr Rect kTransparentText{300, 250, 498, 270};

// Owns the two skin bitmaps and the controls, which are given pointers to them. Members are
// destroyed in reverse order, so the bitmaps must stay declared before controls to outlive them.
class HarnessWindow : public Window {
public:
    CDIB up, down;
    std::vector<std::unique_ptr<Window>> controls;

    // Creates the window and then one control for each table row, plus a transparent text, a level
    // meter and a blinking display that have no table. The skin must be selected before the call,
    // as the rectangles and bitmaps are read from it.
    bool Build(bool reduced) {
        // The bitmaps are loaded first because the window takes its size from backgrnd1.
        if (!LoadDib("backgrnd1.bmp", &up) || !LoadDib("backgrnd2.bmp", &down))
            return false;
        setWindowRegion(reduced ? ReducedShape() : kFullShape, false);
        if (!create("Tracvel skin", WS_POPUP | WS_DLGFRAME,
                    Rect::fromSize(0, 0, up.Width(), up.Height()), nullptr))
            return false;
        setText("Tracvel skin");
        for (const ButtonKey& b : kButtons) {
            Rect r;
            ReadSkinRect(b.section, b.key, &r);
            auto c = std::make_unique<CSkinButton>();
            // The child is created with an empty rectangle and then moved to its place. Setup gets
            // the same rectangle again, in skin coordinates, together with the bitmaps it refers
            // to.
            c->create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {}, this, b.id);
            c->MoveToSkinRect(r, false, false);
            c->Setup(b.id, &up, &down, "", b.style, nullptr, nullptr, nullptr, r.left, r.top,
                     r.right, r.bottom);
            if (b.id == 1831)
                c->SetCheck(1);
            controls.push_back(std::move(c));
        }
        for (const TextKey& t : kTexts) {
            Rect colour, r;
            // The skin stores a colour in the form of a rectangle entry, so it is read like one
            // and then converted by SkinRectColor.
            ReadSkinRect(t.section, t.colourKey, &colour);
            ReadSkinRect(t.section, t.key, &r);
            auto c = std::make_unique<CSkinText>();
            c->create(t.text, WS_CHILD | WS_VISIBLE, {}, this, t.id);
            c->MoveToSkinRect(r, false, false);
            c->Setup(t.id, "", t.font, SkinRectColor(colour), SKT_WINDOW_TEXT, &up, r.left, r.top,
                     r.right, r.bottom);
            controls.push_back(std::move(c));
        }
        {
            auto c = std::make_unique<CSkinText>();
            c->create("", WS_CHILD | WS_VISIBLE, {}, this, 1);
            c->MoveToSkinRect(kTransparentText, false, false);
            // No bitmap is passed here, unlike for the texts above, since this one shows the
            // parent's pixels behind its word.
            c->Setup(1, "Harness", 12, Rgb(255, 255, 255), SKT_TRANSPARENT, nullptr,
                     kTransparentText.left, kTransparentText.top, kTransparentText.right,
                     kTransparentText.bottom);
            controls.push_back(std::move(c));
        }
        for (const SliderKey& s : kSliders) {
            Rect thumb, r;
            // The thumb has its own entry, named after the slider: PlayPosL goes with
            // PlayPosLThumb. Its top left corner is all that is used.
            ReadSkinRect("FADER", (std::string(s.key) + "Thumb").c_str(), &thumb);
            ReadSkinRect("FADER", s.key, &r);
            auto c = std::make_unique<CSkinSlider>();
            c->create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {}, this, s.id);
            c->MoveToSkinRect(r, false, false);
            c->SetupFromSkin(s.id, s.maximum, s.mark, s.position, this, &up, &down, s.flags, r.left,
                             r.top, r.right, r.bottom, thumb.left, thumb.top);
            controls.push_back(std::move(c));
        }
        for (const KnobKey& k : kKnobs) {
            Rect r;
            ReadSkinRect(k.section, k.key, &r);
            auto c = std::make_unique<CSkinKnob>();
            c->create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {}, this, k.id);
            c->Setup(k.id, k.maximum, k.defaultValue, &up, k.value, this, 0, r.left, r.top, r.right,
                     r.bottom);
            // Skin coordinates count from the window's corner, but a child's from the client area,
            // which starts 3 pixels further in; hence the -3 both ways. A rectangle at 100, 50
            // puts the knob at 97, 47.
            MoveControlToSkinRect(c.get(), r, -3, -3, false);
            c->SetNeedleColor(k.colour);
            controls.push_back(std::move(c));
        }
        {
            Rect r;
            ReadSkinRect("MASTERSECTION", "MainPeak", &r);
            auto c = std::make_unique<CLevelMeter>();
            c->create("", WS_CHILD | WS_VISIBLE, {}, this, 1858);
            MoveControlToSkinRect(c.get(), r, -3, -3, false);
            c->Setup(1858, 32768, &up, 1, r.left, r.top, r.right, r.bottom);
            // Nothing in the harness feeds the meter, so it gets a fixed level and looks the same
            // in every run.
            c->SetLevel(12000);
            controls.push_back(std::move(c));
        }
        {
            Rect r;
            ReadSkinRect("PLAYLIST", "CDTimeLevel", &r);
            auto c = std::make_unique<CBlinkDisplay>();
            c->create("", WS_CHILD | WS_VISIBLE, {}, this, 1857);
            c->MoveToSkinRect(r, false);
            c->Setup(1857, 100, 100, &up, &down, BLINK_HORIZONTAL, r.left, r.top, r.right,
                     r.bottom);
            c->SetLevel(57);
            controls.push_back(std::move(c));
        }
        return true;
    }

    // Paints the frame and the client area from backgrnd1 and prints what the controls report.
    // Each report is flushed at once, because output to a pipe is otherwise held back and a script
    // would not see the events as they happen.
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        switch (msg) {
        case WM_NCPAINT: {
            // The canvas comes in lp here, but in wp for WM_ERASEBKGND.
            auto* dc = reinterpret_cast<Canvas*>(lp);
            const int f = 3, W = windowRect().width(), H = windowRect().height();
            const int w = up.Width(), h = up.Height();
            // Takes the source position from the top of the skin and turns it into the distance
            // from the bottom that Draw expects. In a skin 570 high, the top 3 rows (sy 0, sh 3)
            // start at 567.
            auto strip = [&](int x, int y, int cw, int chh, int sx, int sy, int sw, int sh) {
                up.Draw(*dc, x, y, cw, chh, sx, h - sy - sh, sw, sh);
            };
            strip(0, 0, W, f, 0, 0, w, f);
            strip(f, H - f, W - 2 * f, f, f, h - f, w - 2 * f, f);
            strip(0, f, f, H - 2 * f, 0, 3, 3, h - 6);
            strip(W - f, f, f, H - 2 * f, w - 3, 3, 3, h - 6);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<Canvas*>(wp);
            const Rect c = clientRect();
            // The client area shows the skin from 3 pixels in, so that it joins up with the frame.
            // With a skin 570 high and a client height of 564, the source starts 570 - 3 - 564 = 3
            // rows from the bottom.
            up.Draw(*dc, 0, 0, c.width(), c.height(), 3, up.Height() - 3 - c.height());
            return 1;
        }
        case WM_COMMAND:
            std::printf("command id=%u code=0x%x\n", LoWord(wp), HiWord(wp));
            std::fflush(stdout);
            // Code 0 is a plain click; other notifications of the Exit button are printed but do
            // not end the program.
            if (LoWord(wp) == 1485 && HiWord(wp) == 0)
                QApplication::quit();
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The scroll messages pack two values into wp, the position in the high word and the
            // scroll code in the low one.
            std::printf("%s position=%u code=%u\n", msg == WM_HSCROLL ? "hscroll" : "vscroll",
                        HiWord(wp), LoWord(wp));
            std::fflush(stdout);
            return 0;
        case WM_SKIN_HSLIDER:
        case WM_SKIN_VSLIDER:
        case WM_SKIN_KNOB:
            // The skin's own messages carry the id in wp and the value in lp. The value is printed
            // as signed.
            std::printf("%s id=%u value=%ld\n",
                        msg == WM_SKIN_KNOB      ? "knob"
                        : msg == WM_SKIN_HSLIDER ? "hslider"
                                                 : "vslider",
                        static_cast<unsigned>(wp), static_cast<long>(lp));
            std::fflush(stdout);
            return 0;
        case WM_CLOSE:
            QApplication::quit();
            return 0;
        default:
            return Window::onMessage(msg, wp, lp);
        }
    }
};

} // namespace

// The order matters: QApplication has to exist before any window, and the shell, the resources and
// the skin are set up before Build creates the controls. Returns 1 when the skin, the window or
// the picture fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterProgramFonts();
    const char* shot = nullptr;
    bool reduced = false;
    int quitAfter = 0;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value is ignored when it is the last argument, as there is
        // nothing to read after it.
        if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--reduced"))
            reduced = true;
        else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    // Declared before the window, so it is still there while the window and its controls are
    // destroyed.
    PrintingShell shell;
    SetStudioShell(&shell);
    ResourceModule resources;
    // A failed load does not stop the harness; it goes on without setting current resources.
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
        // The picture is taken right after showing, without entering the event loop, and the exit
        // code tells whether it was saved.
        const bool ok = window.grab().save(QString::fromLocal8Bit(shot));
        return ok ? 0 : 1;
    }
    // Tells a script that the window has been shown and the event loop is about to start.
    std::printf("ready\n");
    std::fflush(stdout);
    // With 0, which is also what atoi gives for text that is not a number, no timer is set and the
    // harness runs until it is closed.
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int rc = app.exec();
    SetStudioShell(nullptr);
    return rc;
}
