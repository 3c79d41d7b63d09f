#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/dib/dib.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/window.h"
#include "studio/engine/media/play_list.h"
#include "studio/lists/my_list_box.h"
#include "studio/skin/level_meter.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_slider.h"
#include "studio/skin/skin_text.h"

// The main window's skin: its background bitmaps, its outline, its frame,
// and every skinned control of its Surface.ini sections at its rectangle.
namespace studio {

struct StudioSettings;

// Control ids of the main window that its own code uses.
inline constexpr int IDC_EXIT = 1485;
inline constexpr int IDC_MENU = 1373;
inline constexpr int IDC_MINIMIZE = 1374;
inline constexpr int IDC_EXPAND = 1831;
inline constexpr int IDC_PITCH_LEFT = 1268;
inline constexpr int IDC_PITCH_RIGHT = 1269;
inline constexpr int IDC_CROSSFADER = 1333;
inline constexpr int IDC_MAIN_VOLUME = 1344;
inline constexpr int IDC_PITCH_TEXT_LEFT = 1805;
inline constexpr int IDC_PITCH_TEXT_RIGHT = 1806;
inline constexpr int IDC_SONG_INFO_LEFT = 1799;
inline constexpr int IDC_SONG_INFO_RIGHT = 1800;
inline constexpr int IDC_MAIN_PEAK = 1858;
inline constexpr int IDC_CD_TIME_LEVEL = 1857;
inline constexpr int IDC_WAVE_LIST = 1808;
inline constexpr int IDC_PLAY_LIST = 1810;
inline constexpr int IDC_DIR_LIST = 1812;
inline constexpr int IDC_PATH_NAME = 1801;
inline constexpr int IDC_CD_TIME = 1807;
inline constexpr int IDC_CD_TITEL = 1809;
inline constexpr int IDC_LOOP_LIST = 1790;
inline constexpr int IDC_SHUFFLE = 1791;

// The fill kinds of the file list and the directory list.
inline constexpr uint32_t kWaveListKind = 49;
inline constexpr uint32_t kDirListKind = 16384;

// The outlines, in window coordinates (even-odd fill): the whole window,
// and the band from y 323 down.
const std::vector<platform::Point>& FullWindowShape();
std::vector<platform::Point> ReducedWindowShape();

// One control the layout placed: its section, key and rectangle as read.
struct PlacedControl {
    std::string section, key;
    platform::Rect skinRect;
    platform::Window* window = nullptr;
};

class MainSkinLayout {
public:
    // Loads a skin bitmap of the skin folder; 0 after message 12090 when it
    // cannot be opened or read.
    [[nodiscard]] static int LoadSkinDib(const char* name, CDIB* dib);
    // The eight backgrounds in their order (backgrnd1 and 2, eqbg1 and 2,
    // Minibg1 and 2, videobg1 and 2); 0 at the first that fails. backgrnd1
    // is taken from the default skin when the chosen one has none.
    [[nodiscard]] int LoadSkinBitmaps();
    // The bitmaps and a layout that fits them: a skin whose bitmap cannot
    // be read, whose control leaves the background or which lacks a control
    // the window needs is refused with one message and the default skin is
    // taken instead. 0 when the default skin fails too.
    [[nodiscard]] int LoadSkin();

    // The first key of the main window's layout that does not fit a
    // background of w x h (or is required and missing or hidden); an empty
    // key when all fit.
    struct SkinFault {
        std::string section, key, value;
        bool missing = false;
    };
    static SkinFault CheckLayout(int w, int h);

    // Places and sets up the controls in parent, each in place of parent's
    // template item of its id when parent is a dialog; sliders and knobs
    // notify parent.
    void Build(platform::Window* parent);

    // The three lists (file, play and folder list) at their Position, with
    // their colours and the settings' fonts; the folder and file lists show
    // the Wave-Path folder (else the program folder), the play list object
    // is made over the play-list box.
    void CreateLists(platform::Window* parent, const StudioSettings* settings = nullptr);
    CMyListBox* List(int id) const { return Control<CMyListBox>(id); }
    CPlayList* PlayList() const { return playList_.get(); }
    // Answers a list's colour question (WM_CTLCOLOR); false for other
    // controls.
    bool AnswerCtlColor(platform::LParam lp) const;

    // The main window's frame from backgrnd1 (a canvas of the whole window)
    // and its client area from backgrnd1 inset by the frame.
    void PaintFrame(platform::Canvas& dc, int windowWidth, int windowHeight) const;
    void PaintBackground(platform::Canvas& dc, const platform::Rect& client) const;

    template <class C> C* Control(int id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : dynamic_cast<C*>(it->second);
    }
    const std::vector<PlacedControl>& Placed() const { return placed_; }
    platform::ColorRef SongInfoColour(int deck) const { return songInfo_[deck & 1]; }

    // The main window's up and down looks; those lent to the master
    // equaliser, the mini mode and the video monitor.
    CDIB up, down, eqUp, eqDown, miniUp, miniDown, videoUp, videoDown;

private:
    // The knobs of the master section (read first) or of the decks.
    void AddKnobs(platform::Window* parent, bool master);
    template <class C>
    C* Add(platform::Window* parent, const char* section, const char* key, int id,
           const platform::Rect& r, uint32_t style, const std::string& text = {});

    std::vector<std::unique_ptr<platform::Window>> controls_;
    std::vector<PlacedControl> placed_;
    std::map<int, platform::Window*> byId_;
    struct ListColours {
        platform::ColorRef back, text, selectedText;
    };
    std::map<int, ListColours> listColours_;
    platform::ColorRef songInfo_[2] = {0, 0};
    std::unique_ptr<CPlayList> playList_;
};

} // namespace studio
