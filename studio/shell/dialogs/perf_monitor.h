#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/ui/windows/window.h"
#include "studio/engine/output/perf_counter.h"

// What the performance monitor shows and dumps: the counters in display
// order with their group headers, one line each.
namespace studio {

// Options of the monitor (its option word).
inline constexpr int kPerfActiveOnly = 2;
inline constexpr int kPerfGroupByName = 4;
inline constexpr int kPerfGroupByThread = 8;

struct PerfLine {
    CPerfCounter* counter = nullptr; // null for a group header
    std::string group;               // the header's group name
    bool threadHeader = false;
    std::thread::id thread;
};

// Counters (active-only: those used since they were last shown) in list
// order; with grouping each counter stands after the last of its group
// (names compared ignoring case, or thread ids), a new group adding its
// header line.
std::vector<PerfLine> BuildDisplayList(const std::vector<CPerfCounter*>& counters, int options);

// The monitor's line of a counter and the dump's.
std::string FormatMonitorLine(const CPerfCounter& c);
std::string FormatDumpLine(const CPerfCounter& c);

// The processor load in percent from /proc/stat since the previous call
// (-1 when it cannot be read).
class CpuLoad {
public:
    long Sample();

private:
    unsigned long long busy_ = 0, total_ = 0;
};

// Appends the table to the file (created when missing); an empty name is
// "Profil_YYYY_MM_DD.log" in the studio's data folder. Every dumped counter
// loses its used flag. False when the file cannot be opened.
bool DumpPerfCounters(std::string fileName, std::time_t now, long cpuLoad = -1,
                      int options = kPerfActiveOnly | kPerfGroupByName);

// The modeless monitor: every counter's line, refreshed once a second,
// with the processor load in its title. GUI thread.
class CPerfMonitorDlg : public platform::Window {
public:
    static constexpr int kLineWidth = 500;
    // The client width that holds the widest line.
    int TextWidth() const;
    static constexpr int kLineHeight = 18;

    // Creates the window on first use, then shows it (without taking the
    // focus) or hides it.
    // A new window stands beside the given screen rectangle.
    void Toggle(const platform::Rect& beside = {});
    void Refresh();
    const std::vector<std::string>& Lines() const { return texts_; }
    int options = kPerfActiveOnly | kPerfGroupByName;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    std::vector<std::string> texts_;
    CpuLoad load_;
};

} // namespace studio
