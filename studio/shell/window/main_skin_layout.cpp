/*
 * Turns a skin folder into the main window's look: it loads the background bitmaps, checks the
 * layout entries against the first of them, creates the controls at their rectangles and paints
 * the frame and client area. LoadSkin comes first, because Build hands the loaded bitmaps to the
 * controls and painting draws from them. Build should precede CreateLists, which writes the shown
 * folder into a text control that Build makes. The tables at the top drive both CheckLayout and
 * Build, so a new row is checked and placed without further code. Controls are owned in one vector
 * and found again by id through a map of plain pointers.
 */
#include "studio/shell/window/main_skin_layout.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "libs/report/report_sink.h"
#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialogs/dialog.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/shell/studio_settings.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"

namespace studio {

using namespace platform;

namespace {

// The first and last points are the two ends of the top edge, and ReducedWindowShape relies on
// that. A point added before the first or after the last would break the reduced outline.
const std::vector<Point> kFullShape = {{0, 1},     {0, 553},   {36, 553},  {36, 561},  {42, 567},
                                       {142, 567}, {148, 561}, {148, 555}, {261, 555}, {267, 567},
                                       {529, 567}, {535, 555}, {648, 555}, {648, 562}, {654, 567},
                                       {754, 567}, {760, 561}, {760, 555}, {797, 555}, {797, 1}};

// The style goes unchanged to the button's Setup. Section and key must be spelt as in Required,
// which compares them exactly, or a needed button would pass as optional.
struct ButtonKey {
    const char* section;
    const char* key;
    int id;
    uint32_t style;
};

// In the order the layout reads them: the master section first, then
// MAINBUTTONS, SONGMODE, TRANSPORT_LEFT, TRANSPORT_RIGHT, DIRLIST, WAVELIST,
// PLAYLIST.
const ButtonKey kButtons[] = {
    {"MASTERSECTION", "MasterEQ", 1375, SKB_TOGGLE},
    {"MASTERSECTION", "SkipBack", 1270, 0},
    {"MASTERSECTION", "SkipFor", 1271, 0},
    {"MAINBUTTONS", "Exit", IDC_EXIT, 0},
    {"MAINBUTTONS", "Menu", IDC_MENU, 0},
    {"MAINBUTTONS", "Minimize", IDC_MINIMIZE, 0},
    {"MAINBUTTONS", "Small", 32865, 0},
    {"MAINBUTTONS", "Help", 57670, 0},
    {"MAINBUTTONS", "About", 57664, 0},
    {"MAINBUTTONS", "Link", 57665, 0},
    {"MAINBUTTONS", "Video", 1755, SKB_TOGGLE},
    {"MAINBUTTONS", "MakeMP3", 1802, 0},
    {"MAINBUTTONS", "BurnCD", 1803, 0},
    {"MAINBUTTONS", "Quillet", 32859, 0},
    {"MAINBUTTONS", "Expand", IDC_EXPAND, SKB_TOGGLE},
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

// The colourKey entry is read with the rectangle reader but holds a colour, not a position. That
// is why CheckLayout tests key alone.
struct TextKey {
    const char* section;
    const char* colourKey;
    const char* key;
    int id;
    int font;
    int flags;
};

// Some ids are written as numbers here and by name elsewhere: 1801 is IDC_PATH_NAME, which
// CreateLists looks up to show the folder. Change both together.
const TextKey kTexts[] = {
    {"DIRLIST", "PathNameColor", "PathName", 1801, 12, SKT_WINDOW_TEXT},
    {"PLAYLIST", "CDTimeColor", "CDTime", 1807, 12, SKT_WINDOW_TEXT},
    {"PLAYLIST", "CDTitelColor", "CDTitel", 1809, 12, SKT_WINDOW_TEXT},
    {"DISPLAYS_LEFT", "LengthColor", "Length", 1794, 12, SKT_WINDOW_TEXT},
    {"DISPLAYS_LEFT", "TimeColor", "Time", 1795, 16, SKT_WINDOW_TEXT},
    {"DISPLAYS_LEFT", "PitchColor", "Pitch", IDC_PITCH_TEXT_LEFT, 14, SKT_WINDOW_TEXT},
    {"DISPLAYS_LEFT", "SongInfoColor", "SongInfo", IDC_SONG_INFO_LEFT, 12, 0},
    {"DISPLAYS_RIGHT", "LengthColor", "Length", 1524, 12, SKT_WINDOW_TEXT},
    {"DISPLAYS_RIGHT", "TimeColor", "Time", 1804, 16, SKT_WINDOW_TEXT},
    {"DISPLAYS_RIGHT", "PitchColor", "Pitch", IDC_PITCH_TEXT_RIGHT, 14, SKT_WINDOW_TEXT},
    {"DISPLAYS_RIGHT", "SongInfoColor", "SongInfo", IDC_SONG_INFO_RIGHT, 12, 0},
};

// The key also gives the name of the thumb entry: "PlayPosL" is read together with
// "PlayPosLThumb", both from the FADER section.
struct SliderKey {
    const char* key;
    int id, maximum, mark, position, flags;
};

const SliderKey kSliders[] = {
    {"SonglistPosL", 1342, 1, 0, 0, 0},
    {"SonglistPosR", 1343, 1, 0, 0, 0},
    {"PlayPosL", 1340, 200, 0, 0, SKS_HORIZONTAL | SKS_CLICK_JUMPS},
    {"PlayPosR", 1341, 200, 0, 0, SKS_HORIZONTAL | SKS_CLICK_JUMPS},
    {"ScrollFiles", 1868, 127, 64, 64, 8},
    {"ScrollPList", 1869, 127, 64, 64, 8},
};

// The colour counts only when coloured is true; otherwise the knob's needle colour is left alone.
struct KnobKey {
    const char* section;
    const char* key;
    int id, maximum, defaultValue, value;
    bool coloured;
    ColorRef colour;
};

// The section decides which AddKnobs pass makes the knob: MASTERSECTION rows come before the
// buttons, the others after them. The pitch knobs start at 200 of 400, the middle, while Build
// writes 0.0 % into the pitch texts.
const KnobKey kKnobs[] = {
    {"MASTERSECTION", "MainVolume", IDC_MAIN_VOLUME, 127, 127, 127, true, Rgb(119, 104, 96)},
    {"MASTERSECTION", "Crossfader", IDC_CROSSFADER, 127, 64, 64, true, Rgb(92, 80, 74)},
    {"TRANSPORT_LEFT", "Pitch", IDC_PITCH_LEFT, 400, 200, 200, false, 0},
    {"TRANSPORT_RIGHT", "Pitch", IDC_PITCH_RIGHT, 400, 200, 200, false, 0},
};

} // namespace

const std::vector<Point>& FullWindowShape() {
    return kFullShape;
}

// Works on a copy, so the full outline is untouched. Only the top edge moves, from y 1 down to y
// 323; the lower contour stays the same in both shapes.
std::vector<Point> ReducedWindowShape() {
    std::vector<Point> p = kFullShape;
    p.front() = {0, 323};
    p.back() = {797, 323};
    return p;
}

namespace {

// The error_code form makes a missing or unreachable file answer false instead of throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A skin bitmap file into dib; -1 when it cannot be opened, else the
// loader's result (its own messages on a damaged file).
int LoadDibFile(const std::string& path, CDIB* dib) {
    *dib = CDIB();
    // Binary mode matters on Windows, where text mode would alter line-end bytes inside the
    // bitmap.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Nothing may be called between the failed open and this return, because LoadCheckedDib still
    // reads errno for the reason it shows.
    if (!f)
        return -1;
    const int ok = dib->Load(f);
    std::fclose(f);
    return ok;
}

// The path of a file of the default skin folder.
std::string DefaultSkinFilePath(const char* name) {
    // SkinFilePath works from the global gSkinPath, so the global is switched for the length of
    // one call and then put back. Nothing else may read gSkinPath meanwhile.
    const std::string chosen = gSkinPath;
    gSkinPath = kDefaultSkinPath;
    std::string path = SkinFilePath(name);
    gSkinPath = chosen;
    return path;
}

} // namespace

int MainSkinLayout::LoadSkinDib(const char* name, CDIB* dib) {
    const int ok = LoadDibFile(SkinFilePath(name), dib);
    // Only a file that could not be opened brings this message. A result of 0 comes from the
    // loader itself, so a second message is not added here.
    if (ok < 0)
        MessageBoxId(IDS_SKIN_BITMAP_FAILED);
    return ok > 0 ? 1 : 0;
}

namespace {

// The message of a skin the window refuses, with the note that the default
// skin stands in when it will.
void ShowSkinFault(int id, std::initializer_list<std::string_view> arguments) {
    std::string text = SkinMessageText(id, arguments);
    // The note appears only while the refused skin is not the default one. Callers must therefore
    // show the fault before they switch gSkinPath.
    if (!UsingDefaultSkin())
        text += "\n\n" + SkinMessageText(IDS_SKIN_USING_DEFAULT, {});
    // Without a shell the message is dropped, and the caller learns of the failure from the return
    // value alone.
    if (StudioShell* shell = GetStudioShell())
        shell->MessageBoxId(id, text);
}

// A skin bitmap into dib; false after one message naming the file and what
// the loader found wrong with it.
bool LoadCheckedDib(const std::string& path, CDIB* dib) {
    int ok;
    std::string reason;
    {
        // The loader's reports are collected here, so that the user gets one message with the
        // first report as its reason. The block ends the capture before ShowSkinFault puts up its
        // own message.
        ReportCapture reports;
        ok = LoadDibFile(path, dib);
        if (ok < 0)
            reason = std::strerror(errno);
        else if (!reports.Reports().empty())
            reason = reports.Reports().front();
    }
    // A load that claims success but leaves no picture is refused too; the reason is then empty if
    // the loader reported nothing.
    if (ok > 0 && dib->HasPicture())
        return true;
    // Paths are held as UTF-8, while the message text takes code page 1252.
    ShowSkinFault(IDS_SKIN_BITMAP_DAMAGED, {Cp1252FromUtf8(path), reason});
    return false;
}

} // namespace

// Stops at the first failure and leaves the bitmaps loaded so far in their members. After a 0 the
// set may be a mixture, which LoadSkin's next pass loads over.
int MainSkinLayout::LoadSkinBitmaps() {
    // The first background gets one more try from the default skin.
    std::string first = SkinFilePath("backgrnd1.bmp");
    // Only an absent file is replaced. A backgrnd1.bmp that exists but is damaged fails the whole
    // skin.
    if (!IsFile(first))
        first = DefaultSkinFilePath("backgrnd1.bmp");
    if (!LoadCheckedDib(first, &up))
        return 0;
    // The order decides which file the message names when several are bad. None of these has a
    // substitute of its own: one missing file refuses the skin.
    const struct {
        const char* name;
        CDIB* dib;
    } others[] = {{"backgrnd2.bmp", &down},    {"eqbg1.bmp", &eqUp},
                  {"eqbg2.bmp", &eqDown},      {"Minibg1.bmp", &miniUp},
                  {"Minibg2.bmp", &miniDown},  {"videobg1.bmp", &videoUp},
                  {"videobg2.bmp", &videoDown}};
    for (const auto& b : others)
        if (!LoadCheckedDib(SkinFilePath(b.name), b.dib))
            return 0;
    return 1;
}

int MainSkinLayout::LoadSkin() {
    // Runs at most twice. A failed chosen skin leads to a second pass with the default skin, and a
    // failure there ends with 0.
    for (;;) {
        if (LoadSkinBitmaps()) {
            // Rectangles are measured against backgrnd1, whose picture must therefore be loaded
            // before this call.
            const SkinFault fault = CheckLayout(up.Width(), up.Height());
            if (fault.key.empty())
                return 1;
            char size[32];
            std::snprintf(size, sizeof size, "%d x %d", up.Width(), up.Height());
            const std::string why = SkinMessageText(
                fault.missing ? IDS_SKIN_RECT_MISSING : IDS_SKIN_RECT_OUTSIDE, {size});
            // Has to come before gSkinPath changes below, since the file named and the note about
            // the default skin both depend on the skin still in force.
            ShowSkinFault(IDS_SKIN_BAD_LAYOUT, {Cp1252FromUtf8(SkinFilePath("Surface.ini")),
                                                fault.section, fault.key, fault.value, why});
        }
        if (UsingDefaultSkin())
            return 0;
        // The switch outlasts this function: after a fallback, later SkinFilePath calls name files
        // of the default skin.
        gSkinPath = kDefaultSkinPath;
    }
}

namespace {

// The controls without which the main window cannot be used: its way out,
// its menu, the decks' transport and the three lists.
bool Required(std::string_view section, std::string_view key) {
    // Compared exactly, including case. An entry left out of this list may be missing or hidden
    // without the skin being refused.
    static const std::pair<const char*, const char*> kRequired[] = {
        {"MAINBUTTONS", "Exit"},    {"MAINBUTTONS", "Menu"},     {"TRANSPORT_LEFT", "Play"},
        {"TRANSPORT_LEFT", "Stop"}, {"TRANSPORT_RIGHT", "Play"}, {"TRANSPORT_RIGHT", "Stop"},
        {"DIRLIST", "Position"},    {"WAVELIST", "Position"},    {"PLAYLIST", "Position"},
    };
    for (const auto& r : kRequired)
        if (section == r.first && key == r.second)
            return true;
    return false;
}

} // namespace

MainSkinLayout::SkinFault MainSkinLayout::CheckLayout(int w, int h) {
    SkinFault fault;
    // Keeps the first fault only: once fault.key is filled, the remaining calls return at once, so
    // the order of the calls below decides what is reported.
    auto check = [&](const char* section, const std::string& key, bool thumb) {
        if (!fault.key.empty())
            return;
        Rect r;
        const bool found = ReadSkinRect(section, key, &r) != 0;
        // Four zeros mean a hidden control. That passes for an optional one and counts as missing
        // for a required one.
        const bool hidden = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
        // The right and bottom edges are exclusive: on a background 800 wide, right = 800 fits and
        // 801 does not. A rectangle with left equal to right is empty and is refused.
        bool bad = false, missing = false;
        // A thumb entry gives only a starting point, as Build uses just its left and top, so its
        // right and bottom are not tested.
        if (thumb)
            bad = r.left < 0 || r.top < 0 || r.left > w || r.top > h;
        else if (!found || hidden)
            missing = Required(section, key);
        else
            bad = r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
                  r.right > w || r.bottom > h;
        // The value is read again as raw text so that the message can quote what the skin's file
        // says.
        if (bad || missing)
            fault = {section, key, ReadSkinValue(section, key), missing};
    };
    for (const KnobKey& k : kKnobs)
        check(k.section, k.key, false);
    check("MASTERSECTION", "MainPeak", false);
    for (const ButtonKey& b : kButtons)
        check(b.section, b.key, false);
    check("PLAYLIST", "CDTimeLevel", false);
    for (const SliderKey& sl : kSliders) {
        check("FADER", std::string(sl.key) + "Thumb", true);
        check("FADER", sl.key, false);
    }
    for (const TextKey& t : kTexts)
        check(t.section, t.key, false);
    for (const char* section : {"WAVELIST", "DIRLIST", "PLAYLIST"})
        check(section, "Position", false);
    return fault;
}

template <class C>
C* MainSkinLayout::Add(Window* parent, const char* section, const char* key, int id, const Rect& r,
                       uint32_t style, const std::string& text) {
    // controls_ owns the control; placed_ and byId_ hold plain pointers, valid as long as that
    // entry lives. The raw pointer is taken first because c is empty after the move.
    auto c = std::make_unique<C>();
    C* raw = c.get();
    // A dialog's template item of that id becomes the skinned control; a
    // window without one gets the control made here.
    auto* dialog = dynamic_cast<Dialog*>(parent);
    // The control is created with an empty rectangle, so each caller must move it to its skin
    // rectangle afterwards. An item missing from a dialog's template is created in the same way.
    if (!dialog || !dialog->subclassItem(id, *c))
        c->create(text, WS_CHILD | WS_VISIBLE | style, {}, parent, id);
    controls_.push_back(std::move(c));
    placed_.push_back({section, key, r, raw});
    // Ids must be unique in the window: a second control of the same id would replace the first in
    // this map, though both stay owned.
    byId_[id] = raw;
    return raw;
}

void MainSkinLayout::AddKnobs(Window* parent, bool master) {
    for (const KnobKey& k : kKnobs) {
        // Skips rows of the other group: with master true, a TRANSPORT_LEFT row gives false !=
        // true and is passed over. The std::string makes this a comparison of text rather than of
        // pointers.
        if ((std::string(k.section) == "MASTERSECTION") != master)
            continue;
        Rect r;
        ReadSkinRect(k.section, k.key, &r);
        auto* c = Add<CSkinKnob>(parent, k.section, k.key, k.id, r, SS_NOTIFY);
        c->Setup(k.id, k.maximum, k.defaultValue, &up, k.value, parent, 0, r);
        MoveControlToSkinRect(c, r, -3, -3, false);
        if (k.coloured)
            c->SetNeedleColor(k.colour);
    }
}

// Call it once, after LoadSkin has succeeded. A second call would add another set of controls
// under the same ids.
void MainSkinLayout::Build(Window* parent) {
    AddKnobs(parent, true);
    {
        Rect r;
        ReadSkinRect("MASTERSECTION", "MainPeak", &r);
        auto* c = Add<CLevelMeter>(parent, "MASTERSECTION", "MainPeak", IDC_MAIN_PEAK, r, 0);
        MoveControlToSkinRect(c, r, -SkinFrameWidth(), -SkinFrameWidth(), false);
        c->Setup(IDC_MAIN_PEAK, 32768, &up, 1, r);
        c->SetLevel(0);
    }
    for (const ButtonKey& b : kButtons) {
        Rect r;
        ReadSkinRect(b.section, b.key, &r);
        auto* c = Add<CSkinButton>(parent, b.section, b.key, b.id, r, SS_NOTIFY);
        c->MoveToSkinRect(r, false, false);
        c->Setup(b.id, &up, &down, "", b.style, nullptr, nullptr, nullptr, r);
        // The expand button is the only toggle that starts checked here.
        if (b.id == IDC_EXPAND)
            c->SetCheck(1);
    }
    // The second pass takes the rows that the first left out, so each knob is made exactly once.
    AddKnobs(parent, false);
    {
        Rect r;
        ReadSkinRect("PLAYLIST", "CDTimeLevel", &r);
        auto* c = Add<CBlinkDisplay>(parent, "PLAYLIST", "CDTimeLevel", IDC_CD_TIME_LEVEL, r, 0);
        c->MoveToSkinRect(r, false);
        c->Setup(IDC_CD_TIME_LEVEL, 100, 100, &up, &down, BLINK_HORIZONTAL, r);
        c->SetLevel(0);
    }
    for (const SliderKey& s : kSliders) {
        Rect thumb, r;
        // Only left and top go on to SetupFromSkin, as the place of the thumb's picture within the
        // backgrounds.
        ReadSkinRect("FADER", (std::string(s.key) + "Thumb").c_str(), &thumb);
        ReadSkinRect("FADER", s.key, &r);
        auto* c = Add<CSkinSlider>(parent, "FADER", s.key, s.id, r, SS_NOTIFY);
        c->MoveToSkinRect(r, false, false);
        c->SetupFromSkin(s.id, {s.maximum, s.mark, s.position}, parent, &up, &down, s.flags, r,
                         thumb.left, thumb.top);
    }
    for (const TextKey& t : kTexts) {
        Rect colour, r;
        ReadSkinRect(t.section, t.colourKey, &colour);
        ReadSkinRect(t.section, t.key, &r);
        auto* c = Add<CSkinText>(parent, t.section, t.key, t.id, r, 0);
        c->MoveToSkinRect(r, false, false);
        c->Setup(t.id, "", t.font, SkinRectColor(colour), t.flags, &up, r);
        if (t.id == IDC_PITCH_TEXT_LEFT || t.id == IDC_PITCH_TEXT_RIGHT) {
            char text[32];
            // Gives "Pitch: 0.0 %", the text shown until someone sets another.
            std::snprintf(text, sizeof text, "Pitch: %.1f %%", 0.0);
            c->SetText(text);
        }
        // Kept for SongInfoColour, index 0 for the left deck and 1 for the right. Until Build has
        // run, both are 0.
        if (t.id == IDC_SONG_INFO_LEFT || t.id == IDC_SONG_INFO_RIGHT)
            songInfo_[t.id == IDC_SONG_INFO_RIGHT ? 1 : 0] = SkinRectColor(colour);
    }
}

namespace {

// The lists' bold font of a settings font.
platform::LogFont ListFont(const SettingsFont& f) {
    platform::LogFont lf;
    // In Windows fonts a negative height means the height of the characters, not of the line cell:
    // a setting of 12 becomes -12.
    lf.height = -f.height;
    lf.weight = 700;
    lf.outPrecision = 1;
    lf.clipPrecision = 2;
    lf.quality = 1;
    lf.pitchAndFamily = 0x22;
    lf.faceName = f.name;
    return lf;
}

} // namespace

// Settings may be null: the lists then keep their own font, and the wave path starts from an empty
// string. The loop must finish before the filling, which finds the lists by id.
void MainSkinLayout::CreateLists(Window* parent, const StudioSettings* settings) {
    static const struct {
        const char* section;
        int id;
        uint32_t options, style;
        int tab;
        bool instrumentFont;
    } kLists[] = {{"WAVELIST", IDC_WAVE_LIST, kFileListOptions, LBS_EXTENDEDSEL, 220, false},
                  {"DIRLIST", IDC_DIR_LIST, kFolderListOptions, LBS_MULTICOLUMN, 220, true},
                  {"PLAYLIST", IDC_PLAY_LIST, kPlayListOptions, 0, 190, false}};
    for (const auto& l : kLists) {
        Rect r, back, text, selected;
        ReadSkinRect(l.section, "Position", &r);
        ReadSkinRect(l.section, "ListColor", &back);
        ReadSkinRect(l.section, "TextColor", &text);
        ReadSkinRect(l.section, "SelTextColor", &selected);
        // AnswerCtlColor looks the colours up here by id, so a list without an entry would not get
        // its skin colours from it.
        listColours_[l.id] = {SkinRectColor(back), SkinRectColor(text), SkinRectColor(selected)};
        auto list = std::make_unique<CMyListBox>();
        CMyListBox* raw = list.get();
        // The list takes the 3-pixel frame off its rectangle itself. A child
        // window fails only when its WM_CREATE refuses, which a list's never
        // does.
        (void)raw->CreateWithOptions(r, parent, l.id, l.options, l.style);
        raw->SetBackColor(SkinRectColor(back));
        raw->SetTextColor(SkinRectColor(text));
        raw->SetSelectionColors(SkinRectColor(selected), SkinRectColor(back));
        raw->SetTabPosition(l.tab);
        // Only the folder list uses the instrument font; the file list and the play list share the
        // file font.
        if (settings)
            raw->SetListFont(
                ListFont(l.instrumentFont ? settings->instrumentFont : settings->fileFont));
        // The same bookkeeping as in Add, done by hand because a list is created through
        // CreateWithOptions with its own options.
        controls_.push_back(std::move(list));
        placed_.push_back({l.section, "Position", r, raw});
        byId_[l.id] = raw;
    }
    CMyListBox* files = List(IDC_WAVE_LIST);
    CMyListBox* dirs = List(IDC_DIR_LIST);
    const std::string wave = DrivePathOf(settings ? settings->wavePath : std::string());
    const std::string program = DrivePathOf(platform::Cp1252FromUtf8(platform::ProgramFolder()));
    // The folder list gets only the drive's root: "C:\Music" is cut to "C:\". If that cannot be
    // filled, the drive of the program folder is used.
    if (!dirs->FillList(wave.substr(0, 3), kDirListKind))
        dirs->FillList(program.substr(0, 3), kDirListKind);
    if (!files->FillList(wave, kWaveListKind))
        files->FillList(program, kWaveListKind);
    // Asks the list rather than using wave, because the fallback may have filled it with the
    // program folder instead.
    if (auto* path = Control<CSkinText>(IDC_PATH_NAME))
        path->SetText(files->GetCurrentFolder());
    CMyListBox* songs = List(IDC_PLAY_LIST);
    // The list box and the play list point at each other, and the play list is owned here. The box
    // has to know it before FillListBox runs.
    playList_ = std::make_unique<CPlayList>(songs);
    songs->SetPlayList(playList_.get());
    // Reports both decks as stopped until the window puts in a function that asks the real decks.
    playList_->deckPlayState = [](int) { return 0; };
    playList_->SetDeckEntry(0, 0);
    playList_->SetDeckEntry(0, 1);
    playList_->FillListBox();
    if (dirs->getCount() > 0) {
        const std::string folder = files->GetCurrentFolder();
        char drive[8] = {};
        // Builds the form in which a Windows list box names drives: "C:\Music" gives "[-c-]". That
        // is five characters and the end mark, within the eight. The unsigned char cast keeps
        // tolower defined for letters above 127.
        if (!folder.empty())
            std::snprintf(drive, sizeof drive, "[-%c-]",
                          std::tolower(static_cast<unsigned char>(folder[0])));
        dirs->setCurSel(dirs->FindText(drive));
    }
}

// The value must be a pointer to a CtlColor or null. On false the structure is untouched, so the
// caller can go on to its usual colours.
bool MainSkinLayout::AnswerCtlColor(LParam lp) const {
    auto* c = reinterpret_cast<CtlColor*>(lp);
    if (!c || !c->control)
        return false;
    auto it = listColours_.find(c->control->id());
    if (it == listColours_.end())
        return false;
    c->brushSet = true;
    // The brush is the text background colour as well, so the area below the last line matches the
    // lines.
    c->brush = it->second.back;
    c->bkColor = it->second.back;
    c->textColor = it->second.text;
    return true;
}

void MainSkinLayout::PaintFrame(Canvas& dc, int W, int H) const {
    if (!up.HasPicture())
        return;
    const int f = SkinFrameWidth(), w = up.Width(), h = up.Height();
    // Source rectangles from the picture's top; the bitmap counts its rows
    // from the bottom.
    auto strip = [&](int x, int y, int cw, int chh, int sx, int sy, int sw, int sh) {
        // Turns a distance from the top into one from the bottom. With a picture 570 high and a
        // frame of 3, the top strip (sy 0) reads from row 567 and the bottom strip (sy 567) from
        // row 0.
        up.Draw(dc, x, y, cw, chh, sx, h - sy - sh, sw, sh);
    };
    // The top strip takes the full width with both corners, so the side strips start below it at
    // f.
    strip(0, 0, W, f, 0, 0, w, f);
    strip(f, H - f, W - 2 * f, f, f, h - f, w - 2 * f, f);
    strip(0, f, f, H - 2 * f, 0, 3, 3, h - 6);
    strip(W - f, f, f, H - 2 * f, w - 3, 3, 3, h - 6);
}

void MainSkinLayout::PaintBackground(Canvas& dc, const Rect& c) const {
    if (!up.HasPicture())
        return;
    const int f = SkinFrameWidth();
    // Needs no flipping, since the inset is the same at top and bottom: h - f - (h - 2f) is f
    // again. Only the size of c is used, as client coordinates start at 0, 0.
    up.Draw(dc, 0, 0, c.width(), c.height(), f, f, up.Width() - 2 * f, up.Height() - 2 * f);
}

} // namespace studio
