#pragma once

#include "studio/engine/media/play_list.h"

#include <cstdint>
#include <string>

namespace studio {

// The start-up play list "StartUp.mpl": the studio's data folder first, then
// the program folder. Empty when neither holds one.
std::string FindStartUpList();

// What the main window shows of the play list: the length meter in percent
// of 80 minutes, the total time as "%.2d : %.2d" and the list title.
struct ListInfoTexts {
    int meter = 0;
    std::string time;
    std::string title;
};
ListInfoTexts MakeListInfoTexts(CPlayList& list);

// A list scroller for n items of which v are visible, on a slider h pixels
// high: its range 0..range and its thumb height.
struct ScrollerScale {
    int range = 0;
    int thumb = 0;
};
ScrollerScale ScaleScroller(int n, int v, int h);

// The play list box's top row after following the playing decks (follow:
// a playing deck's entry outside the visible rows is brought to the middle),
// and each deck marker's position on a marker slider of the given maximum.
struct DeckMarkers {
    int top = 0;
    int marker[2] = {0, 0};
};
DeckMarkers PlaceDeckMarkers(int top, int visible, const int entry[2], const bool playing[2],
                             bool follow, int markerMax);

// A deck's position slider and time texts: the slider at position / length
// of its maximum (0 for a song without length), the remaining time and the
// length as "%.2d : %.2d".
struct DeckTimes {
    int slider = 0;
    std::string remaining;
    std::string length;
};
DeckTimes MakeDeckTimes(double posTicks, double lengthTicks, double posMs, double lengthMs,
                        int sliderMax);

} // namespace studio
