#pragma once

// What the editor does to a pattern, apart from its window: the LED grid's
// geometry, the mouse editing of the grid, the presets, Clear, the pattern
// files and the preview's bar layout.

#include <cstdint>
#include <string>
#include <vector>

#include "synth/synth_engine.h"

namespace ravlin {

inline constexpr int kGridColumns = 16;
inline constexpr int kGridRows = 14;
inline constexpr int kAccentRow = 13;
inline constexpr int kSlideRow = 14;
// The grid surface's place in the form, and an LED's size.
inline constexpr int kGridLeft = 304;
inline constexpr int kGridTop = 52;
inline constexpr int kGridWidth = 381;
inline constexpr int kGridHeight = 253;
inline constexpr int kLedWidth = 19;
inline constexpr int kLedHeight = 9;
// Form coordinates of the top-left corners of the cells, column 1 and row 1
// first.
extern const int kGridColumnX[kGridColumns];
extern const int kGridRowY[kGridRows];

struct GridCell {
    int column; // 1 to 16, -1 none
    int row;    // 1 to 14, -1 none
    bool operator==(const GridCell&) const = default;
    bool Inside() const { return column > 0 && row > 0; }
};
// The cell under a point of the grid surface: a column where x + grid left
// lies within [x_c, x_c + LED width], a row likewise.
GridCell GridCellAt(int x, int y);

// The name index 1 to 12 of a note text ("c-" 1 to "b-" 12), 0 for none.
int NoteNameIndex(const char* note);
// "c-", "c#" ... "b-" for index 1 to 12.
const char* NoteName(int index);
// The note row of a name index: row 13 - i.
inline int NoteRow(int index) {
    return 13 - index;
}
// The LED picture of an octave character: 0 led1 ("2"), 1 led2 ("3"),
// 2 led3 ("4"), -1 none.
int OctaveLed(char octave);
// The octave after a click on a lit cell: 2, 3, 4, 2 ...; a character that
// is not a digit becomes "2".
char NextOctave(char octave);

// The mouse editing of steps 0 to 15. Each call returns whether the grid is
// to be redrawn; Release also tells that the host is to be notified (every
// release is).
class GridEditor {
public:
    // keys: the MK_ flags of the press.
    bool Press(TSynthPattern& pattern, uint32_t keys, bool doubleClick, int x, int y);
    bool Move(TSynthPattern& pattern, uint32_t keys, int x, int y);
    bool Release(TSynthPattern& pattern);

    bool Painting() const { return painting_; }
    bool CyclePending() const { return pendingStep_ >= 0; }
    const char* Brush() const { return brush_; }
    int SlideBrush() const { return slideBrush_; }
    int AccentBrush() const { return accentBrush_; }

private:
    void ResetBrushes();

    char brush_[3] = {'-', '-', '-'};
    int slideBrush_ = 0;
    int accentBrush_ = 0;
    bool painting_ = false;
    int pendingStep_ = -1;
    GridCell pendingCell_{-1, -1};
    GridCell lastCell_{-1, -1};
};

// The seven preset patterns: 48 note characters, 16 slide and 16 accent
// digits.
struct PatternPreset {
    const char* sequence;
    const char* slide;
    const char* accent;
};
inline constexpr int kPresetCount = 7;
extern const PatternPreset kPresetPatterns[kPresetCount];

// Copies a preset into steps 0 to 15 ("1" sets a flag) and sets their gates.
void ApplyPreset(TSynthPattern& pattern, int index);
// A preset index 0 to 6 unlike the last one, from a draw of 0 to 6 that is
// repeated while it equals the last.
template <typename Draw> int PickPreset(int last, Draw draw) {
    int index = draw();
    while (index == last) {
        index = draw();
    }
    return index;
}
// Steps 0 to 15 become rests without slide or accent; gates stay.
void ClearPattern(TSynthPattern& pattern);

inline constexpr char kPatternSection[] = "Pattern";
inline constexpr char kPatternGenerator[] = "RavlinSynth 1.0";

// The four values of a pattern file, as read.
struct PatternFileValues {
    std::string generator;
    std::string sequence;
    std::string slide;
    std::string accent;
};
// Whether all four values are those of a pattern file; only then is
// anything taken from it.
bool ValidPatternValues(const PatternFileValues& values);
// Notes, slides and accents of steps 0 to 15 and their gates from valid
// values.
void TakePatternValues(const PatternFileValues& values, TSynthPattern& pattern);
PatternFileValues PatternValuesOf(const TSynthPattern& pattern);

// Reads a pattern file (values of up to 1,024 characters); false, with the
// pattern untouched, when it is no valid pattern file.
bool ReadPatternFile(const std::string& path, TSynthPattern& pattern);
// Writes the four keys in one save; false with the error's text when the
// file cannot be read or written, which then stays as it was.
bool WritePatternFile(const std::string& path, const TSynthPattern& pattern, std::string& error);

// Samples per step at a rate and tempo, as the engine counts them: nearest(
// nearest(rate x 240 / tempo) / 16), 0 for a tempo of 0 or less.
int32_t StepSamples(uint32_t rate, double tempo);

// One LED bar of the preview.
struct PreviewBar {
    int x;
    int y;
    int width;
    int led; // as OctaveLed
};
// The bars of a pattern inside a view of samples [first, end): none for a
// step length of 0 or less, an empty pattern or an empty span.
std::vector<PreviewBar> PreviewBars(const TSynthPattern& pattern, int32_t stepSamples, int32_t left,
                                    int32_t top, int32_t width, int32_t height, int32_t first,
                                    int32_t end);

} // namespace ravlin
