/*
 * Edits a 16-step pattern through the LED grid, presets and pattern files, and computes step
 * lengths and preview bars. A mouse gesture runs through GridEditor as Press, Moves and Release:
 * Press changes the step under the pointer and loads the brushes, Move spreads them over further
 * steps, and Release clears them and carries out a postponed octave change. File contents pass
 * through PatternFileValues, whose check must come before the values are taken into a pattern.
 */
#include "synth/editor/pattern_edit.h"

#include <cstring>

#include "platform/profile/ini_file.h"
#include "platform/ui/core/messages/messages.h"

namespace ravlin {

// Both edges count in the hit test, so an LED covers 20 pixels across: 314 to 333 is column 1 and
// 334 starts column 2. The wider gap after every fourth column, and the gaps between rows, hit no
// cell.
const int kGridColumnX[kGridColumns] = {314, 334, 354, 374, 407, 427, 447, 467,
                                        502, 522, 542, 562, 597, 617, 637, 657};
const int kGridRowY[kGridRows] = {60,  76,  93,  109, 126, 142, 159,
                                  175, 192, 208, 224, 241, 266, 288};

const PatternPreset kPresetPatterns[kPresetCount] = {
    {"c-2c-2c-2---c-3---a-2d#2---d-2---g-2d-2c#2c#2f-2", "0000001000000000", "1000101101000000"},
    {"c-2c-2c-3c-2c-3c-2c-2c#4c-2c-2c#2c#4c-2c#4c-2c-2", "1001100110001010", "0000000000000000"},
    {"c-2d#2f-2d#2f-3g-3f-4a-4g-2g-3f-2d#3c-4c-2d#4g-3", "1000010011011000", "0000010000010100"},
    {"c-2---c-4---------c-4---c-3a-3---a-4------c-3---", "0000000000000000", "0000000000000000"},
    {"b-3b-3c-2c-2c-2c-2b-4c-2---b-3---b-3c-2---b-3---", "0010111000000000", "0010000000000000"},
    {"c-3d-2d#2g-2c-3d-2d#2g-2c-3d-2d#2g-2c-3d-2d#2g-2", "0110111111010011", "0000000000000000"},
    {"---c-2d#2---d-2d-2d#2d#2a#3a#3a#2a#2c-2c-2c-2c-2", "0000111011101100", "0010100010011000"},
};

namespace {

constexpr char kNames[] = "c-c#d-d#e-f-f#g-g#a-a#b-";
// Shift and Ctrl are part of the mask, so a press with either held equals neither plain button and
// does nothing.
constexpr uint32_t kButtons = platform::MK_LBUTTON | platform::MK_RBUTTON | platform::MK_MBUTTON |
                              platform::MK_SHIFT | platform::MK_CONTROL;

void SetRest(char* note) {
    note[0] = note[1] = note[2] = '-';
}

bool HasName(const char* note, int index) {
    return note[0] == kNames[2 * (index - 1)] && note[1] == kNames[2 * (index - 1) + 1];
}

void SetName(char* note, int index, char octave) {
    note[0] = kNames[2 * (index - 1)];
    note[1] = kNames[2 * (index - 1) + 1];
    note[2] = octave;
}

} // namespace

// Column and row are looked up apart, so one can be found while the other stays -1; Inside() asks
// for both. Point (10, 8) becomes (314, 60), which is column 1, row 1.
GridCell GridCellAt(int x, int y) {
    GridCell cell{-1, -1};
    const int fx = x + kGridLeft;
    const int fy = y + kGridTop;
    for (int c = 0; c < kGridColumns; ++c) {
        if (fx >= kGridColumnX[c] && fx <= kGridColumnX[c] + kLedWidth) {
            cell.column = c + 1;
        }
    }
    for (int r = 0; r < kGridRows; ++r) {
        if (fy >= kGridRowY[r] && fy <= kGridRowY[r] + kLedHeight) {
            cell.row = r + 1;
        }
    }
    return cell;
}

int NoteNameIndex(const char* note) {
    for (int i = 1; i <= 12; ++i) {
        if (HasName(note, i)) {
            return i;
        }
    }
    return 0;
}

const char* NoteName(int index) {
    static const char* const names[12] = {"c-", "c#", "d-", "d#", "e-", "f-",
                                          "f#", "g-", "g#", "a-", "a#", "b-"};
    return index >= 1 && index <= 12 ? names[index - 1] : "";
}

int OctaveLed(char octave) {
    switch (octave) {
    case '2':
        return 0;
    case '3':
        return 1;
    case '4':
        return 2;
    default:
        return -1;
    }
}

char NextOctave(char octave) {
    if (octave >= '0' && octave < '4') {
        return static_cast<char>(octave + 1);
    }
    return '2';
}

void GridEditor::ResetBrushes() {
    SetRest(brush_);
    slideBrush_ = 0;
    accentBrush_ = 0;
}

// The press also decides what the rest of the gesture does. doubleClick matters only outside the
// cells; on a cell the second click acts like the first, so a double click on a lit cell moves the
// octave on twice.
bool GridEditor::Press(TSynthPattern& pattern, uint32_t keys, bool doubleClick, int x, int y) {
    keys &= kButtons;
    const bool left = keys == platform::MK_LBUTTON;
    const bool right = keys == platform::MK_RBUTTON;
    if (!left && !right) {
        return false;
    }
    ResetBrushes();
    pendingStep_ = -1;
    const GridCell cell = GridCellAt(x, y);
    lastCell_ = cell;
    painting_ = true;
    if (!cell.Inside()) {
        brush_[2] = left && !doubleClick ? '2' : '-';
        return true;
    }
    const int step = cell.column - 1;
    if (cell.row == kAccentRow || cell.row == kSlideRow) {
        int32_t& flag = cell.row == kAccentRow ? pattern.accent[step] : pattern.slide[step];
        // Left toggles the flag and right clears it. The result becomes the brush, so a drag gives
        // the following steps the same value instead of toggling them one by one.
        flag = flag == 0 && !right ? 1 : 0;
        (cell.row == kAccentRow ? accentBrush_ : slideBrush_) = flag;
        return true;
    }
    char* note = pattern.notes[step];
    // Rows run downwards from b- to c-: row 1 gives 12 and row 12 gives 1. Rows 13 and 14 have
    // been dealt with above.
    const int index = 13 - cell.row;
    if (right) {
        SetRest(note);
        return true;
    }
    if (HasName(note, index)) {
        // The note is already lit here, so a click asks for its next octave; that waits for the
        // release because the gesture may still turn out to be a drag.
        pendingStep_ = step;
        pendingCell_ = cell;
    } else if (NoteNameIndex(note) == 0) {
        SetName(note, index, '2');
    } else {
        // A new name keeps the step's octave: "c-3" pressed in row 11 becomes "c#3".
        SetName(note, index, note[2]);
    }
    std::memcpy(brush_, note, 3);
    return true;
}

bool GridEditor::Move(TSynthPattern& pattern, uint32_t keys, int x, int y) {
    keys &= kButtons;
    const bool left = keys == platform::MK_LBUTTON;
    const bool right = keys == platform::MK_RBUTTON;
    // A button pressed elsewhere and then moved onto the grid has not set painting_, so it paints
    // nothing.
    if ((!left && !right) || !painting_) {
        return false;
    }
    const GridCell cell = GridCellAt(x, y);
    lastCell_ = cell;
    if (!cell.Inside()) {
        return true;
    }
    // Reaching another cell makes this a drag and drops the octave change for good, even if the
    // pointer returns. Points between cells have returned before this and do not drop it.
    if (pendingStep_ >= 0 && !(cell == pendingCell_)) {
        pendingStep_ = -1;
    }
    const int step = cell.column - 1;
    if (cell.row == kAccentRow) {
        pattern.accent[step] = accentBrush_;
        return true;
    }
    if (cell.row == kSlideRow) {
        pattern.slide[step] = slideBrush_;
        return true;
    }
    // A drag that is setting accents or slides leaves the notes it passes alone.
    if (accentBrush_ == 1 || slideBrush_ == 1) {
        return true;
    }
    char* note = pattern.notes[step];
    const int index = 13 - cell.row;
    if (right) {
        SetRest(note);
    } else if (!HasName(note, index)) {
        SetName(note, index, NoteNameIndex(note) == 0 ? brush_[2] : note[2]);
    }
    return true;
}

// A click on "c-2" without a drag ends here as "c-3".
bool GridEditor::Release(TSynthPattern& pattern) {
    ResetBrushes();
    painting_ = false;
    if (pendingStep_ >= 0) {
        char* note = pattern.notes[pendingStep_];
        note[2] = NextOctave(note[2]);
        pendingStep_ = -1;
    }
    return true;
}

void ApplyPreset(TSynthPattern& pattern, int index) {
    if (index < 0 || index >= kPresetCount) {
        return;
    }
    const PatternPreset& preset = kPresetPatterns[index];
    for (int i = 0; i < kPatternLength; ++i) {
        std::memcpy(pattern.notes[i], preset.sequence + 3 * i, 3);
        pattern.slide[i] = preset.slide[i] == '1' ? 1 : 0;
        pattern.accent[i] = preset.accent[i] == '1' ? 1 : 0;
        pattern.gate[i] = 1;
    }
}

void ClearPattern(TSynthPattern& pattern) {
    for (int i = 0; i < kPatternLength; ++i) {
        SetRest(pattern.notes[i]);
        pattern.slide[i] = 0;
        pattern.accent[i] = 0;
    }
}

// The exact lengths, 48, 16 and 16, are what allows TakePatternValues to index without checks of
// its own.
bool ValidPatternValues(const PatternFileValues& v) {
    return v.generator == kPatternGenerator && v.sequence.size() == 3 * kPatternLength &&
           v.slide.size() == kPatternLength && v.accent.size() == kPatternLength;
}

void TakePatternValues(const PatternFileValues& v, TSynthPattern& pattern) {
    for (int i = 0; i < kPatternLength; ++i) {
        std::memcpy(pattern.notes[i], v.sequence.data() + 3 * i, 3);
        pattern.slide[i] = v.slide[static_cast<size_t>(i)] == '1' ? 1 : 0;
        pattern.accent[i] = v.accent[static_cast<size_t>(i)] == '1' ? 1 : 0;
        pattern.gate[i] = 1;
    }
}

PatternFileValues PatternValuesOf(const TSynthPattern& pattern) {
    PatternFileValues v;
    v.generator = kPatternGenerator;
    for (int i = 0; i < kPatternLength; ++i) {
        v.sequence.append(pattern.notes[i], 3);
        v.slide += pattern.slide[i] == 1 ? '1' : '0';
        v.accent += pattern.accent[i] == 1 ? '1' : '0';
    }
    return v;
}

bool ReadPatternFile(const std::string& path, TSynthPattern& pattern) {
    platform::IniFile file;
    if (!file.load(path)) {
        return false;
    }
    auto read = [&](const char* key) {
        std::string value = file.get(kPatternSection, key).value_or(std::string());
        // The reads take at most 1,024 characters, as the editor always did.
        if (value.size() > 1024) {
            value.resize(1024);
        }
        return value;
    };
    const PatternFileValues values{read("Generator"), read("Sequence"), read("Slide"),
                                   read("Accent")};
    if (!ValidPatternValues(values)) {
        return false;
    }
    TakePatternValues(values, pattern);
    return true;
}

bool WritePatternFile(const std::string& path, const TSynthPattern& pattern, std::string& error) {
    platform::IniFile file;
    // Loading first keeps the file's other entries, and nothing is written before saveAs.
    if (!file.load(path)) {
        error = file.error();
        return false;
    }
    const PatternFileValues v = PatternValuesOf(pattern);
    if (!file.setString(kPatternSection, "Generator", v.generator) ||
        !file.setString(kPatternSection, "Sequence", v.sequence) ||
        !file.setString(kPatternSection, "Slide", v.slide) ||
        !file.setString(kPatternSection, "Accent", v.accent)) {
        // A note character that cannot stand in a line (a line break).
        error = "The pattern cannot be written into " + path;
        return false;
    }
    if (!file.saveAs(path)) {
        error = file.error();
        return false;
    }
    return true;
}

int32_t StepSamples(uint32_t rate, double tempo) {
    if (!(tempo > 0.0)) {
        return 0;
    }
    // At rate 44100 and tempo 130 the bar is 81415 samples after rounding and the step 5088.
    const double bar = Nearest((rate == 0 ? kDefaultRate : rate) * 240.0 / tempo);
    const double step = Nearest(bar / 16.0);
    // A very high tempo still gives a step of 1, because PreviewBars takes 0 as nothing to show.
    if (!(step >= 1.0)) {
        return 1;
    }
    return step > INT32_MAX ? INT32_MAX : static_cast<int32_t>(step);
}

// With 5000 samples per step, a span of 80000 and a width of 320 there are 16 steps of 20 pixels.
// A height of 126 makes h 10, so c- is drawn at top + 110 and b- at top.
std::vector<PreviewBar> PreviewBars(const TSynthPattern& pattern, int32_t s, int32_t left,
                                    int32_t top, int32_t width, int32_t height, int32_t first,
                                    int32_t end) {
    std::vector<PreviewBar> bars;
    const int32_t n = pattern.length;
    const int64_t span = int64_t{end} - first;
    if (s <= 0 || n <= 0 || n > kPatternSteps || span <= 0) {
        return bars;
    }
    // Steps are counted from the view's start and wrap at the pattern's length, so the pattern
    // repeats; a partial step at the end is dropped.
    const int64_t k0 = first / s;
    const int64_t shown = span / s;
    const double w = width / (static_cast<double>(span) / s);
    const double h = (height - 6) / 12.0;
    for (int64_t k = 0; k < shown; ++k) {
        const char* note = pattern.notes[(k + k0) % n];
        const int index = NoteNameIndex(note);
        const int led = OctaveLed(note[2]);
        // Rests and octaves without an LED leave a gap, as k still moves on.
        if (index == 0 || led < 0) {
            continue;
        }
        bars.push_back({static_cast<int>(Nearest(k * w)) + left,
                        static_cast<int>(Nearest((12 - index) * h)) + top,
                        static_cast<int>(Nearest(w)), led});
    }
    return bars;
}

} // namespace ravlin
