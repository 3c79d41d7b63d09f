/*
 * Works out the values the main window shows for the play list and the decks, and finds the
 * start-up list on disk. The calculations return small structs and leave the display to the
 * caller.
 */
#include "studio/lists/list_commands.h"

#include "platform/profile/folders.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace studio {

std::string FindStartUpList() {
    for (const std::string& folder : {platform::DataFolder("Tracvel"), platform::ProgramFolder()}) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::path(folder) / "StartUp.mpl";
        // With ec a missing or unreadable folder counts as no file instead of throwing.
        if (std::filesystem::is_regular_file(path, ec))
            return path.string();
    }
    return {};
}

ListInfoTexts MakeListInfoTexts(CPlayList& list) {
    const uint64_t total = list.GetTotalTime();
    ListInfoTexts out;
    // Times are in milliseconds: 40 minutes is 2400000 and gives 50.
    out.meter = static_cast<int>(total * 100 / 4800000);
    const uint64_t seconds = total / 1000;
    char time[48];
    std::snprintf(time, sizeof time, "%.2llu : %.2llu",
                  static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    out.time = time;
    list.GetListTitle(&out.title);
    return out;
}

ScrollerScale ScaleScroller(int n, int v, int h) {
    ScrollerScale s;
    // 100 items with 20 visible on 200 pixels give range 80 and thumb 40. The thumb never gets
    // below 15 while there is something to scroll; when all items fit, it fills the slider.
    s.range = n - v;
    if (s.range > 0 && n > 0) {
        s.thumb = std::max(15, static_cast<int>(static_cast<int64_t>(h) * v / n));
    } else {
        s.range = 0;
        s.thumb = h;
    }
    return s;
}

namespace {

std::string MinutesSeconds(int64_t seconds) {
    char text[48];
    const int64_t minutes = seconds / 60;
    std::snprintf(text, sizeof text, "%.2lld : %.2lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds - minutes * 60));
    return text;
}

} // namespace

DeckTimes MakeDeckTimes(double posTicks, double lengthTicks, double posMs, double lengthMs,
                        int sliderMax) {
    DeckTimes t;
    t.slider = lengthTicks > 0 ? static_cast<int>(posTicks / lengthTicks * sliderMax) : 0;
    t.remaining = MinutesSeconds(static_cast<int64_t>((lengthMs - posMs) * 0.001));
    t.length = MinutesSeconds(static_cast<int64_t>(lengthMs * 0.001));
    return t;
}

DeckMarkers PlaceDeckMarkers(int top, int visible, const int entry[2], const bool playing[2],
                             bool follow, int markerMax) {
    DeckMarkers m;
    m.top = top;
    // Row 25 with 10 rows visible from 0 moves the top to 20. Deck 1 is tested against the top
    // that deck 0 may have moved, so it wins when both cannot be shown.
    if (follow)
        for (int d = 0; d < 2; ++d)
            if (playing[d] && (entry[d] < m.top || entry[d] > m.top + visible - 1))
                m.top = std::max(0, entry[d] - visible / 2);
    for (int d = 0; d < 2; ++d)
        m.marker[d] = std::max(0, m.top - entry[d] + markerMax);
    return m;
}

} // namespace studio
