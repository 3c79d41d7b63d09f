// The editor as the host sees it: the plug-in loaded from the build's Synth
// folder, a main window of the test's own, the editor driven through its
// windows offscreen and the engine read back through the saved state.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin/plugin.h"
#include "platform/timer/clock.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"
#include "synth/host_record.h"

namespace {

using namespace platform;

// The test programs' Synth folder, with the plug-in and its pictures.
const std::string kSynth = std::string(BRIVIO_BINARY_DIR) + "/tests/Synth";
const std::string kPlugin = kSynth + "/Ravlin.syn";
const std::string kSkin = kSynth + "/Ravlin/";

// Left edges of the sixteen step columns in editor coordinates: 20 apart within a group of four,
// with a wider gap between groups.
constexpr int kColumns[16] = {314, 334, 354, 374, 407, 427, 447, 467,
                              502, 522, 542, 562, 597, 617, 637, 657};
// Top edges of the rows. Rows 1 to 12 are the notes from b down to c, row 13 the accents and row
// 14 the slides.
constexpr int kRows[14] = {60, 76, 93, 109, 126, 142, 159, 175, 192, 208, 224, 241, 266, 288};
// Subtracted from the editor coordinates above to get positions inside the grid's own window and
// image.
constexpr int kGridLeft = 304, kGridTop = 52;

// Saved-state offsets.
constexpr int kCutoff = 0, kDepth = 8, kResonance = 16, kDecayTime = 40, kWaveform = 48, kTune = 56,
              kMix = 64, kNotes = 76, kGates = 268, kSlides = 524, kAccents = 780;

struct Notice {
    int32_t code;
    void* owner;
    TSynthHostRecord* record;
};
// Global because the callback is a plain function with no fixture to reach. It outlives each test,
// so SetUp empties it.
std::vector<Notice> gNotices;

int16_t Callback(int32_t code, TSynthNotice* n) {
    gNotices.push_back({code, n->sn_Owner, n->sn_Record});
    return 1;
}

// A file in memory. Reading advances the position; writing appends at the end and leaves the
// position alone.
struct Buffer {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

int32_t ReadBuffer(void* file, void* out, int32_t count) {
    auto* b = static_cast<Buffer*>(file);
    // The position never passes the size, so the subtraction cannot wrap; at the end it yields 0
    // and the read returns a short count, as a file would.
    const size_t n = std::min(b->bytes.size() - b->at, static_cast<size_t>(count));
    std::memcpy(out, b->bytes.data() + b->at, n);
    b->at += n;
    return static_cast<int32_t>(n);
}

int32_t WriteBuffer(void* file, const void* data, int32_t count) {
    auto* b = static_cast<Buffer*>(file);
    const auto* p = static_cast<const uint8_t*>(data);
    b->bytes.insert(b->bytes.end(), p, p + count);
    return count;
}

double DoubleAt(const std::vector<uint8_t>& s, int offset) {
    uint64_t bits = 0;
    // Starts from the highest byte, so each shift makes room for the next lower one and the result
    // does not depend on the machine's byte order.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | s[static_cast<size_t>(offset + i)];
    }
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void PutDouble(std::vector<uint8_t>& s, int offset, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) {
        s[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

std::string NotesOf(const std::vector<uint8_t>& s) {
    // The first 16 of the 64 stored steps, three characters each; these tests look no further.
    return std::string(reinterpret_cast<const char*>(s.data()) + kNotes, 48);
}

std::string FlagsOf(const std::vector<uint8_t>& s, int offset) {
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Reads only the low byte of each 32-bit flag, which is enough to turn 0 and 1 into
        // digits.
        out += static_cast<char>('0' + s[static_cast<size_t>(offset + 4 * i)]);
    }
    return out;
}

class SynthEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureUiApplication();
        // Static, so the plug-in is loaded once and stays loaded; the entry pointer must not
        // outlive it.
        static PluginLibrary library;
        if (!library.isLoaded()) {
            ASSERT_TRUE(library.load(kPlugin)) << library.error();
        }
        entry = library.function<TSynthEntry>(kSynthEntryName);
    }

    void SetUp() override {
        // A failed load returns early from the suite's set-up and leaves this null, so each test
        // stops here instead of calling through it.
        ASSERT_NE(entry, nullptr);
        // Clock and driver go in before a test opens an instance, so animation time passes only
        // when a test advances it, and dialogs are answered from a script.
        InstallUiClock(&clock);
        InstallModalDriver(&driver);
        ASSERT_TRUE(mainWindow.create("Briv40", WS_POPUP, Rect::fromSize(0, 0, 900, 700), nullptr));
        mainWindow.showWindow(SW_SHOW);
        gNotices.clear();
        std::string templ = (std::filesystem::temp_directory_path() / "ravlin-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, which is why it needs writable
        // data and why the string names the folder afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }

    void TearDown() override {
        for (auto& r : records) {
            // Records stay in the list after a test closes them, so the instance pointer decides
            // which still need closing.
            if (r->sh_Instance != nullptr) {
                entry(kSynthMsgHideEditor, r.get());
                entry(kSynthMsgClose, r.get());
            }
        }
        // The driver and clock are members of the fixture; they are uninstalled before they are
        // destroyed so that no pointer to them is left behind.
        InstallModalDriver(nullptr);
        InstallUiClock(nullptr);
        // The streamed part is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(driver.failures().empty()) << driver.failures().front();
        std::filesystem::remove_all(dir);
    }

    TSynthHostRecord* Open(TSynthHostRecord* source = nullptr) {
        auto r = std::make_unique<TSynthHostRecord>();
        std::memset(r.get(), 0, sizeof *r);
        if (source != nullptr) {
            std::memcpy(r.get(), source, sizeof *r);
            r->sh_EditorWindow = nullptr;
        }
        r->sh_Size = kSynthHostRecordSize;
        r->sh_MainWindow = &mainWindow;
        // The record's own address serves as an owner value that no other open record shares.
        r->sh_Owner = r.get();
        r->sh_Callback = Callback;
        // 16-bit mono at 44100 Hz: 2 bytes a frame, so 88200 bytes a second.
        r->sh_Format = {1, 1, 44100, 88200, 2, 16};
        entry(kSynthMsgOpen, r.get());
        // Each record has its own heap allocation, so the returned pointer stays valid when the
        // list grows.
        records.push_back(std::move(r));
        return records.back().get();
    }

    void Close(TSynthHostRecord* r) {
        entry(kSynthMsgHideEditor, r);
        entry(kSynthMsgClose, r);
    }

    // The tests' way to look into the engine: it asks the plug-in to save and returns the bytes it
    // wrote.
    std::vector<uint8_t> State(TSynthHostRecord* r) {
        Buffer b;
        r->sh_File = &b;
        r->sh_FileWrite = WriteBuffer;
        entry(kSynthMsgSaveState, r);
        // The buffer is local to this call, so the record must not keep pointing at it.
        r->sh_File = nullptr;
        return b.bytes;
    }

    void Load(TSynthHostRecord* r, const std::vector<uint8_t>& state) {
        Buffer b{state, 0};
        r->sh_File = &b;
        r->sh_FileRead = ReadBuffer;
        // The plug-in learns the length from the record, so it has to match the buffer handed
        // over.
        r->sh_StateSize = static_cast<int32_t>(state.size());
        entry(kSynthMsgLoadState, r);
        r->sh_File = nullptr;
    }

    // A state of r with these notes, slides and accents in steps 0 to 15.
    void LoadPattern(TSynthHostRecord* r, const std::string& notes, const std::string& slides,
                     const std::string& accents) {
        // Starts from the instance's present state, so parameters, gates and the steps from 16 on
        // keep their values.
        std::vector<uint8_t> s = State(r);
        std::memcpy(s.data() + kNotes, notes.data(), 48);
        for (int i = 0; i < 16; ++i) {
            // The comparison stores 0 or 1 in the low byte; the upper three bytes stay as they
            // were saved.
            s[static_cast<size_t>(kSlides + 4 * i)] = slides[static_cast<size_t>(i)] == '1';
            s[static_cast<size_t>(kAccents + 4 * i)] = accents[static_cast<size_t>(i)] == '1';
        }
        Load(r, s);
    }

    static Window* Editor(TSynthHostRecord* r) { return static_cast<Window*>(r->sh_EditorWindow); }

    // Controls are found by their exact top-left corner, so moving one in the editor means
    // changing the numbers in these tests. Returns null when nothing starts there.
    static Window* ChildAt(Window* editor, int x, int y) {
        for (Window* c : editor->children()) {
            const Rect w = c->windowRect();
            if (w.left == x && w.top == y) {
                return c;
            }
        }
        return nullptr;
    }
    static Window* Grid(Window* editor) { return ChildAt(editor, kGridLeft, kGridTop); }

    // Shows the editor and runs the start-up animation to its end.
    void ShowAndSettle(TSynthHostRecord* r) {
        entry(kSynthMsgShowEditor, r);
        // Ticks come every 20 ms and are counted from 0; the 34th, tick 33, is the one that shows
        // the pattern.
        clock.advance(34 * 20);
    }

    static Image Picture(const char* name) { return OpaqueCopy(LoadImageFile(kSkin + name)); }

    // Whether the cell (column, row) of the grid shows the picture; a null
    // picture stands for the background under the cell.
    static bool CellShows(Window* editor, int column, int row, const Image& picture) {
        // Loaded on the first call and kept, as this function runs for hundreds of cells.
        static const Image background = Picture("Background.bmp");
        const Image grid = Grid(editor)->image();
        const int x = kColumns[column - 1], y = kRows[row - 1];
        // An LED picture is 19 x 9 pixels, and a single differing pixel makes the cell not match.
        for (int j = 0; j < 9; ++j) {
            for (int i = 0; i < 19; ++i) {
                const ColorRef want =
                    picture.isNull() ? PixelAt(background, x + i, y + j) : PixelAt(picture, i, j);
                if (PixelAt(grid, x - kGridLeft + i, y - kGridTop + j) != want) {
                    return false;
                }
            }
        }
        return true;
    }

    void Click(Window* w, Point at, uint32_t keys = MK_LBUTTON) {
        // The button follows from the key flags, and the release is sent with no keys held.
        const bool right = keys & MK_RBUTTON;
        w->sendMessage(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, keys, LParamFromPoint(at));
        w->sendMessage(right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, LParamFromPoint(at));
    }
    static Point GridPoint(int column, int row) {
        // Five right and four down from the cell's corner, near the middle of its 19 x 9 pixels.
        // Column and row count from 1.
        return {kColumns[column - 1] - kGridLeft + 5, kRows[row - 1] - kGridTop + 4};
    }

    // Must be queued before the click that opens the menu, since the driver answers from its
    // script.
    void ExpectMenu(int command) { driver.expect({ModalKind::PopupMenu, 0, command, {}, {}, {}}); }
    void ClickLogo() {
        // Only the first record opened receives the editor window, so the logo is looked up
        // through that one.
        Window* logo = ChildAt(Editor(records.front().get()), 35, 275);
        ASSERT_NE(logo, nullptr);
        logo->sendMessage(WM_MOUSEMOVE, 0, LParamFromPoint({5, 5}));
        Click(logo, {5, 5});
    }

    static inline TSynthEntry entry = nullptr;
    ManualClock clock;
    ScriptedModalDriver driver;
    Window mainWindow;
    std::vector<std::unique_ptr<TSynthHostRecord>> records;
    std::filesystem::path dir;
};

TEST_F(SynthEditor, TheFirstOpenMakesOneEditorOwnedByTheMainWindowAndTheLastCloseEndsIt) {
    TSynthHostRecord* a = Open();
    TSynthHostRecord* b = Open();
    Window* editor = Editor(a);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(b->sh_EditorWindow, nullptr);
    EXPECT_EQ(editor->parent(), &mainWindow);
    EXPECT_EQ(editor->text(), "RavlinSynth");
    EXPECT_EQ(editor->clientRect(), Rect::fromSize(0, 0, 726, 311));
    EXPECT_TRUE(editor->hasWindowRegion());
    EXPECT_FALSE(editor->isVisible());
    // Compares addresses only and never follows the editor pointer, which may already be dangling
    // when this runs.
    auto alive = [&] {
        for (Window* w : TopLevelWindows()) {
            if (w == editor) {
                return true;
            }
        }
        return false;
    };
    // The record that received the window closes first; the editor must live on while another
    // instance is open.
    Close(a);
    EXPECT_TRUE(alive());
    // The second record can show the editor although its own window field is null.
    entry(kSynthMsgShowEditor, b);
    EXPECT_TRUE(editor->isVisible());
    entry(kSynthMsgHideEditor, b);
    EXPECT_FALSE(editor->isVisible());
    Close(b);
    EXPECT_FALSE(alive());
}

TEST_F(SynthEditor, TheStartUpAnimationFillsRowsThenClearsColumnsThenShowsThePattern) {
    TSynthHostRecord* r = Open();
    // Step 0 holds c-2, steps 1 to 14 are empty and step 15 holds a-4. The slide sits on step 1
    // and the accent on step 2.
    LoadPattern(r, "c-2" + std::string(42, '-') + "a-4", "0100000000000000", "0010000000000000");
    Window* editor = Editor(r);
    const Image led1 = Picture("led1.bmp"), led3 = Picture("led3.bmp");
    entry(kSynthMsgShowEditor, r);
    // Tick n falls at (n + 1) * 20 ms, so the advances below add up to the tick named beside each.
    clock.advance(20); // tick 0
    for (int c = 1; c <= 16; ++c) {
        EXPECT_TRUE(CellShows(editor, c, 1, led3)) << c;
        EXPECT_TRUE(CellShows(editor, c, 2, {})) << c;
    }
    clock.advance(15 * 20); // tick 15: every row
    for (int row = 1; row <= 14; ++row) {
        EXPECT_TRUE(CellShows(editor, 16, row, led3)) << row;
    }
    // Columns clear one a tick from the left: column 1 at tick 17, column 16 at tick 32. Column 2
    // is therefore still lit here.
    clock.advance(2 * 20); // tick 17: column 1 comes back
    for (int row = 1; row <= 14; ++row) {
        EXPECT_TRUE(CellShows(editor, 1, row, {})) << row;
        EXPECT_TRUE(CellShows(editor, 2, row, led3)) << row;
    }
    clock.advance(15 * 20); // tick 32: every column
    EXPECT_TRUE(CellShows(editor, 16, 14, {}));
    EXPECT_TRUE(CellShows(editor, 1, 12, {}));
    clock.advance(20); // tick 33: the pattern
    // Note n of the octave, counting c as 1, lights row 13 - n: c gives row 12 and a, the tenth,
    // row 3. The octave picks the picture, 2 for led1 up to 4 for led3.
    EXPECT_TRUE(CellShows(editor, 1, 12, led1));
    EXPECT_TRUE(CellShows(editor, 16, 3, led3));
    EXPECT_TRUE(CellShows(editor, 2, 14, led1));
    EXPECT_TRUE(CellShows(editor, 3, 13, led1));
    // The power button shows its first image from then on.
    const Image power = Picture("ilpower.bmp");
    const Image shown = ChildAt(editor, 55, 226)->image();
    EXPECT_EQ(PixelAt(shown, 3, 3), PixelAt(power, 3, 3));
}

TEST_F(SynthEditor, EveryLedCellShowsItsStep) {
    TSynthHostRecord* r = Open();
    // All twelve note names occur, along with an empty step and one with an x for its octave;
    // those two must light nothing.
    const std::string notes = "c-2c#3d-4d#2e-3f-4f#2g-3g#4a-2a#3b-4---c-xb-2c-3";
    const std::string slides = "1010000000000001", accents = "0110000000000010";
    LoadPattern(r, notes, slides, accents);
    ShowAndSettle(r);
    const Image leds[3] = {Picture("led1.bmp"), Picture("led2.bmp"), Picture("led3.bmp")};
    const char* names = "c-c#d-d#e-f-f#g-g#a-a#b-";
    for (int c = 1; c <= 16; ++c) {
        const char* step = notes.data() + 3 * (c - 1);
        int index = 0;
        for (int i = 1; i <= 12; ++i) {
            // Names are two characters each, so name i starts at 2 * i - 2: d- is the third and
            // sits at 4. No match leaves the index at 0.
            if (step[0] == names[2 * i - 2] && step[1] == names[2 * i - 1]) {
                index = i;
            }
        }
        // Octaves 2, 3 and 4 map to pictures 0, 1 and 2; anything else gives -1 and keeps the
        // column dark.
        const int led = step[2] >= '2' && step[2] <= '4' ? step[2] - '2' : -1;
        for (int row = 1; row <= 12; ++row) {
            const bool lit = index != 0 && led >= 0 && row == 13 - index;
            EXPECT_TRUE(CellShows(Editor(r), c, row, lit ? leds[led] : Image())) << c << "," << row;
        }
        // Accents and slides use the first picture, whatever octave the step's note has.
        EXPECT_TRUE(CellShows(Editor(r), c, 13, accents[c - 1] == '1' ? leds[0] : Image())) << c;
        EXPECT_TRUE(CellShows(Editor(r), c, 14, slides[c - 1] == '1' ? leds[0] : Image())) << c;
    }
}

TEST_F(SynthEditor, EachKnobWritesItsFormulaIntoTheShownEngine) {
    TSynthHostRecord* r = Open();
    ShowAndSettle(r);
    Window* editor = Editor(r);
    // Start position and drag of each knob. The loop uses only the place and the pixels; the start
    // values explain the results, such as 30 + 10 * 0.7 = 37 for the first.
    struct Turn {
        int x, y, from, pixels;
    } turns[] = {{54, 42, 30, 10}, {148, 42, 60, 20}, {54, 130, 70, -30}, {148, 130, 12, 1}};
    for (const Turn& t : turns) {
        Window* knob = ChildAt(editor, t.x, t.y);
        ASSERT_NE(knob, nullptr);
        // The first move anchors the drag, the second turns the knob and the third, with no button
        // held, ends it.
        knob->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({20, 20}));
        knob->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({20 + t.pixels, 20}));
        knob->sendMessage(WM_MOUSEMOVE, 0, LParamFromPoint({0, 0}));
    }
    const std::vector<uint8_t> s = State(r);
    const double cutoff = 37, reso = 60 + 20 * 0.7, decay = 70 - 30 * 0.7;
    EXPECT_DOUBLE_EQ(DoubleAt(s, kCutoff), cutoff / 170);
    // Here 74 gives 0.481 + 0.45 = 0.931, so the cap of 0.92 takes effect.
    EXPECT_DOUBLE_EQ(DoubleAt(s, kResonance), std::min(74 * 0.01 * 0.65 + 0.45, 0.92));
    // The resonance knob also sets the distortion mix, as the square of 0.222.
    EXPECT_DOUBLE_EQ(DoubleAt(s, kMix), (74 * 0.01 * 0.3) * (74 * 0.01 * 0.3));
    // One knob drives both values in opposite directions: at 49 the depth is 0.265 and the decay
    // time 0.2275.
    EXPECT_DOUBLE_EQ(DoubleAt(s, kDepth), 49 * 0.005 + 0.02);
    EXPECT_DOUBLE_EQ(DoubleAt(s, kDecayTime), (100 - 49) * 0.0025 + 0.1);
    // The tune knob spans 24: a pixel is 0.168, which rounds to 12 still.
    EXPECT_DOUBLE_EQ(DoubleAt(s, kTune), 12 / 12.0 - 1);
    // Ties the literal 74 and 49 used above to the drag arithmetic they come from.
    EXPECT_EQ(reso, 74);
    EXPECT_EQ(decay, 49);

    // The waveform buttons switch on the press.
    ChildAt(editor, 127, 215)->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, LParamFromPoint({3, 3}));
    EXPECT_DOUBLE_EQ(DoubleAt(State(r), kWaveform), 0.1);
    ChildAt(editor, 170, 215)->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, LParamFromPoint({3, 3}));
    EXPECT_DOUBLE_EQ(DoubleAt(State(r), kWaveform), 0.0);
}

TEST_F(SynthEditor, TheTuneKnobsTipNamesItsNote) {
    TSynthHostRecord* r = Open();
    ShowAndSettle(r);
    Window* tune = ChildAt(Editor(r), 148, 130);
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(RequestToolTip(tune), "C-2");
    // 0.168 positions a pixel over the range of 24.
    struct Turn {
        int pixels;
        const char* tip;
    } turns[] = {{-100, "C-1"}, {200, "C-3"}, {-65, "C#2"}};
    for (const Turn& t : turns) {
        tune->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({100, 20}));
        tune->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({100 + t.pixels, 20}));
        tune->sendMessage(WM_MOUSEMOVE, 0, LParamFromPoint({0, 0}));
        EXPECT_EQ(RequestToolTip(tune), t.tip) << t.pixels;
    }
    // No other control of the editor has a tip.
    EXPECT_EQ(RequestToolTip(ChildAt(Editor(r), 54, 42)), "");
}

TEST_F(SynthEditor, LoadedValuesComeBackThroughTheKnobsRoundedToEven) {
    TSynthHostRecord* r = Open();
    std::vector<uint8_t> s = State(r);
    // Knobs take whole positions, and halves go to the even neighbour, so 84.5 becomes 84 where
    // rounding up would give 85.
    PutDouble(s, kCutoff, 84.5 / 170);       // a tie: 84
    PutDouble(s, kMix, 0.3 * 0.3);           // 100
    PutDouble(s, kDepth, 0.02 + 40.5 / 200); // a tie: 40
    PutDouble(s, kTune, 6.5 / 12 - 1);       // a tie: 6
    PutDouble(s, kWaveform, 0.1);
    Load(r, s);
    // A new instance takes the knobs as they stand.
    const std::vector<uint8_t> fresh = State(Open());
    EXPECT_DOUBLE_EQ(DoubleAt(fresh, kCutoff), 84 / 170.0);
    // Position 100 comes from the mix, the only one of that knob's two values changed above; 0.65
    // + 0.45 is then capped at 0.92.
    EXPECT_DOUBLE_EQ(DoubleAt(fresh, kResonance), std::min(100 * 0.01 * 0.65 + 0.45, 0.92));
    EXPECT_DOUBLE_EQ(DoubleAt(fresh, kDepth), 40 * 0.005 + 0.02);
    EXPECT_DOUBLE_EQ(DoubleAt(fresh, kTune), 6 / 12.0 - 1);
    // The waveform stays the new instance's own.
    EXPECT_DOUBLE_EQ(DoubleAt(fresh, kWaveform), 0.0);
    // A new instance without a source gets a preset: all gates set.
    EXPECT_EQ(FlagsOf(fresh, kGates), "1111111111111111");
}

TEST_F(SynthEditor, EveryReleaseOverTheGridTellsTheHostAboutTheShownRecord) {
    TSynthHostRecord* a = Open();
    TSynthHostRecord* b = Open();
    ShowAndSettle(b);
    EXPECT_TRUE(Editor(a)->preTranslateMessage(WM_KEYDOWN, VK_DELETE, 0));
    // Drops whatever earlier steps reported, so the count below covers the two clicks alone.
    gNotices.clear();
    Window* grid = Grid(Editor(a));
    Click(grid, GridPoint(1, 12));
    Click(grid, {1, 1}); // outside every cell: still a notice
    ASSERT_EQ(gNotices.size(), 2u);
    for (const Notice& n : gNotices) {
        EXPECT_EQ(n.code, 8);
        // The window is reached through the first record, yet the notice must name the one being
        // shown.
        EXPECT_EQ(n.record, b);
        EXPECT_EQ(n.owner, b->sh_Owner);
    }
    // One click on the c row of an empty step enters the lowest octave.
    EXPECT_EQ(NotesOf(State(b)).substr(0, 3), "c-2");
}

TEST_F(SynthEditor, AfterClearThreeClicksACellLeaveC4OnTheBeats) {
    TSynthHostRecord* r = Open();
    ShowAndSettle(r);
    Window* editor = Editor(r);
    // Kept for later, since clearing must empty notes, slides and accents but leave the gates
    // alone.
    const std::string gates = FlagsOf(State(r), kGates);
    EXPECT_TRUE(editor->preTranslateMessage(WM_KEYDOWN, VK_DELETE, 0));
    for (int step : {0, 4, 8, 12}) {
        // Clicks on the same cell go up through the octaves: c-2, c-3, then c-4.
        for (int i = 0; i < 3; ++i) {
            Click(Grid(editor), GridPoint(step + 1, 12));
        }
    }
    const std::vector<uint8_t> s = State(r);
    std::string want(48, '-');
    for (int step : {0, 4, 8, 12}) {
        want.replace(static_cast<size_t>(3 * step), 3, "c-4");
    }
    EXPECT_EQ(NotesOf(s), want);
    EXPECT_EQ(FlagsOf(s, kGates), gates);
    EXPECT_EQ(FlagsOf(s, kSlides), "0000000000000000");
    EXPECT_EQ(FlagsOf(s, kAccents), "0000000000000000");
    // R picks a preset unlike the last one.
    EXPECT_TRUE(editor->preTranslateMessage(WM_KEYDOWN, 'R', 0));
    EXPECT_NE(NotesOf(State(r)), want);
}

TEST_F(SynthEditor, ClosingTheBoundInstanceLeavesEditsInTheEditorsOwnEngine) {
    TSynthHostRecord* kept = Open();
    TSynthHostRecord* closed = Open();
    ShowAndSettle(closed);
    // Taken before the other instance closes, so any edit that leaks into this one shows as a
    // difference.
    const std::vector<uint8_t> before = State(kept);
    Window* editor = Editor(kept);
    Close(closed);
    gNotices.clear();
    EXPECT_TRUE(editor->preTranslateMessage(WM_KEYDOWN, VK_DELETE, 0));
    Click(Grid(editor), GridPoint(3, 1));
    EXPECT_EQ(State(kept), before);
    // The click still appears on the grid, as the b of octave 2 in step 3, although no open
    // instance received it.
    EXPECT_TRUE(CellShows(editor, 3, 1, Picture("led1.bmp")));
    // The shown record went with its instance: nobody is told.
    EXPECT_TRUE(gNotices.empty());
}

TEST_F(SynthEditor, PatternsGoOutAndComeBackThroughTheMenu) {
    TSynthHostRecord* r = Open();
    ShowAndSettle(r);
    const std::string saved = (dir / "mine").string();
    // Command 4 brings up the save dialog, 3 the load dialog and 5 the about box, as the requests
    // expected after each show.
    ExpectMenu(4);
    // The dialog answers with a name that has no extension; the file read back below must have
    // gained .pat.
    driver.expect({ModalKind::FileDialog, 0, IDOK, {}, saved, [](ModalRequest& q) {
                       EXPECT_EQ(q.caption, "Save Pattern");
                       EXPECT_EQ(q.text, "Ravlin Synth Patterns|*.pat");
                   }});
    ClickLogo();
    std::ifstream in(saved + ".pat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Sequence=" + NotesOf(State(r))), std::string::npos) << text;

    // Empties the pattern first, so the notes found after loading can only have come from the
    // file.
    EXPECT_TRUE(Editor(r)->preTranslateMessage(WM_KEYDOWN, VK_DELETE, 0));
    gNotices.clear();
    ExpectMenu(3);
    driver.expect({ModalKind::FileDialog, 0, IDOK, {}, saved + ".pat", [](ModalRequest& q) {
                       EXPECT_EQ(q.caption, "Load Pattern");
                       EXPECT_EQ(q.style, kOpenFileDialog);
                   }});
    ClickLogo();
    EXPECT_NE(text.find("Sequence=" + NotesOf(State(r))), std::string::npos);
    EXPECT_EQ(gNotices.size(), 1u);

    // A bad Accent is refused whole.
    const std::string bad = (dir / "bad.pat").string();
    // Sequence and Slide are well formed and differ from the loaded pattern, so applying either
    // before Accent is checked would change the state.
    std::ofstream(bad) << "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" << std::string(48, '-')
                       << "\nSlide=1111111111111111\nAccent=2\n";
    const std::vector<uint8_t> kept = State(r);
    ExpectMenu(3);
    driver.expect({ModalKind::FileDialog, 0, IDOK, {}, bad, {}});
    driver.expect({ModalKind::MessageBox, 0, IDOK, {}, {}, [](ModalRequest& q) {
                       EXPECT_EQ(q.text, "No valid Pattern-File");
                       EXPECT_EQ(q.caption, "Error");
                   }});
    ClickLogo();
    EXPECT_EQ(State(r), kept);

    ExpectMenu(5);
    driver.expect({ModalKind::Dialog, 0, IDOK, {}, {}, [](ModalRequest& q) {
                       EXPECT_EQ(q.caption, "About...");
                   }});
    ClickLogo();
    // Every scripted menu, dialog and message box must have come up; one that never appeared would
    // still be waiting here.
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(SynthEditor, ADroppedPatternFileLoadsAndOtherFilesDoNothing) {
    TSynthHostRecord* r = Open();
    ShowAndSettle(r);
    const std::string seq = "d-3" + std::string(45, '-');
    // The upper-case extension checks that letter case does not matter when a file is dropped.
    const std::string pat = (dir / "Drop.PAT").string();
    std::ofstream(pat) << "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" << seq
                       << "\nSlide=0000000000000000\nAccent=1000000000000000\n";
    const std::string mid = (dir / "song.mid").string();
    // Holds pattern text under another extension, with notes of x, so loading it by mistake would
    // be visible in the state.
    std::ofstream(mid) << "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" << std::string(48, 'x')
                       << "\nSlide=0000000000000000\nAccent=0000000000000000\n";
    const std::vector<uint8_t> before = State(r);
    std::snprintf(r->sh_DropFile, sizeof r->sh_DropFile, "%s", mid.c_str());
    // The message returns 1 for an ignored file too, so only the unchanged state shows that
    // nothing was loaded.
    EXPECT_EQ(entry(kSynthMsgFileDropped, r), 1);
    EXPECT_EQ(State(r), before);
    std::snprintf(r->sh_DropFile, sizeof r->sh_DropFile, "%s", pat.c_str());
    EXPECT_EQ(entry(kSynthMsgFileDropped, r), 1);
    const std::vector<uint8_t> after = State(r);
    EXPECT_EQ(NotesOf(after), seq);
    EXPECT_EQ(FlagsOf(after, kAccents), "1000000000000000");
    // Only the pattern file that loaded sends a notice; the ignored one sends none.
    EXPECT_EQ(gNotices.size(), 1u);
}

TEST_F(SynthEditor, APreviewDrawsOneStretchedLedBarPerNote) {
    TSynthHostRecord* r = Open();
    // Places c-2 on step 0, e-3 on step 4 and g-4 on step 10, one note for each LED picture.
    LoadPattern(r, "c-2---------e-3---------------g-4" + std::string(15, '-'), std::string(16, '0'),
                std::string(16, '0'));
    Image drawn = MakeImage(1300, 60);
    Canvas dc(&drawn);
    // Works on a copy, so the drawing fields set here do not stay in the open record.
    TSynthHostRecord q = *r;
    q.sh_DC = &dc;
    q.sh_Tempo = 120;
    q.sh_Area.va_Left = 40;
    q.sh_Area.va_Top = 5;
    q.sh_Area.va_Width = 1200;
    q.sh_Area.va_Height = 48;
    q.sh_Area.va_Start = 0;
    // At 120 beats a minute a sixteenth lasts 0.125 s, 5512.5 samples at 44100 Hz, cut to 5512;
    // the span is thus sixteen steps.
    q.sh_Area.va_End = 16 * 5512;
    EXPECT_EQ(entry(kSynthMsgDrawPreview, &q), 1);

    Image want = MakeImage(1300, 60);
    Canvas w(&want);
    const Image leds[3] = {Picture("led1.bmp"), Picture("led2.bmp"), Picture("led3.bmp")};
    // Each step is 75 pixels wide and each semitone 3.5 high.
    const double step = 1200 / 16.0, row = (48 - 6) / 12.0;
    struct Bar {
        int k, index, led;
    } bars[] = {{0, 1, 0}, {4, 5, 1}, {10, 8, 2}};
    for (const Bar& b : bars) {
        const int x = static_cast<int>(std::nearbyint(b.k * step)) + 40;
        // Rounds halves to even: e, the fifth note, gives 7 * 3.5 = 24.5, so 24, and with the top
        // of 5 its bar starts at y = 29.
        const int y = static_cast<int>(std::nearbyint((12 - b.index) * row)) + 5;
        w.stretchBlt(x, y, static_cast<int>(std::nearbyint(step)), 9, leds[b.led], 0, 0, 19, 9);
    }
    EXPECT_EQ(drawn, want);

    // An empty span draws nothing.
    Image empty = MakeImage(1300, 60);
    Canvas e(&empty);
    q.sh_DC = &e;
    // Start and end are equal, so there is no time to divide the width by; the picture must stay
    // as created.
    q.sh_Area.va_End = q.sh_Area.va_Start;
    entry(kSynthMsgDrawPreview, &q);
    EXPECT_EQ(empty, MakeImage(1300, 60));
}

} // namespace
