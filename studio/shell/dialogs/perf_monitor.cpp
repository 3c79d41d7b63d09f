/*
 * Lists the performance counters in a small window and appends the same list to a log file.
 * BuildDisplayList filters and groups the counters into lines, which Refresh turns into texts_ and
 * DumpPerfCounters writes out with wider columns. A one-second timer drives Refresh, and painting
 * draws only the stored texts without touching the counters. Both users clear the counters' used
 * marks, so a dump and the window influence what the other lists when only active counters are
 * wanted.
 */
#include "studio/shell/dialogs/perf_monitor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/profile/folders.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"

namespace studio {

namespace {

// Compares without regard to case, so "Audio" and "AUDIO" share a group. The casts are needed
// because std::tolower is undefined for negative char values.
bool SameGroup(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Format(const char* nameFormat, const CPerfCounter& c) {
    const bool rate = c.RateMode() && c.Interpolated();
    const double average = c.LastAverageMs();
    const double cps = c.CallsPerSecond();
    // Milliseconds per call times calls per second gives the busy milliseconds in a second, and a
    // tenth of that is the percentage: 2 ms at 50 calls per second is 100 ms, or 10%. The cast
    // drops the fraction.
    const int realtime = static_cast<int>(average * cps * 0.1);
    char out[256];
    // The caller's format must take a string and then an int, in that order. Output beyond 255
    // characters is cut off.
    std::snprintf(out, sizeof out, nameFormat, c.GetName().c_str(), c.GetCallsPerPeriod());
    std::string line = out;
    std::snprintf(out, sizeof out,
                  rate ? "%8.4lf Cps\t : %8.4lf ms (%8.4lf ms,%8.4lf ms) %3d%% realtime"
                       : "%5.0lf Cps\t : %8.4lf ms (%8.4lf ms,%8.4lf ms) %3d%% realtime",
                  cps, average, double(c.LastMinMs()), double(c.LastMaxMs()), realtime);
    return line + out;
}

} // namespace

std::vector<PerfLine> BuildDisplayList(const std::vector<CPerfCounter*>& counters, int options) {
    const bool activeOnly = (options & kPerfActiveOnly) != 0;
    const bool byThread = (options & kPerfGroupByThread) != 0;
    // Grouping by thread wins when both options are set.
    const bool byName = !byThread && (options & kPerfGroupByName) != 0;
    std::vector<PerfLine> lines;
    for (CPerfCounter* c : counters) {
        if (activeOnly && !c->Used())
            continue;
        if (!byName && !byThread) {
            lines.push_back({c, {}, false, {}});
            continue;
        }
        auto same = [&](const PerfLine& l) {
            return byThread ? l.thread == c->GetThread() : SameGroup(l.group, c->GetGroup());
        };
        // After the last line of the counter's group, or a new group at the
        // end.
        size_t at = lines.size();
        bool found = false;
        // The scan runs to the end to find the last match, and a header matches its own group.
        // With A1, B1 and A2 arriving in turn, the list is header A, A1, header B, B1 when A2
        // comes; the last match is index 1, so A2 goes in at 2, right after A1.
        for (size_t i = 0; i < lines.size(); ++i)
            if (same(lines[i])) {
                at = i + 1;
                found = true;
            }
        if (!found) {
            // A null counter marks a header. Counter lines grouped by thread carry the byThread
            // flag as well, so readers must test the counter before the flag.
            lines.push_back({nullptr, c->GetGroup(), byThread, c->GetThread()});
            at = lines.size();
        }
        lines.insert(lines.begin() + static_cast<long>(at),
                     {c, c->GetGroup(), byThread, c->GetThread()});
    }
    return lines;
}

std::string FormatMonitorLine(const CPerfCounter& c) {
    // Cuts the name to 10 characters to keep the window's columns narrow, while the dump format
    // pads it to 25 and keeps longer names whole.
    return Format("%-10.10s\t[%4i]: ", c);
}

std::string FormatDumpLine(const CPerfCounter& c) {
    return Format("%-25s[%i] \t: ", c);
}

long CpuLoad::Sample() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    unsigned long long v[8] = {};
    if (!(in >> cpu) || cpu != "cpu")
        return -1;
    for (auto& x : v)
        in >> x;
    // The fourth and fifth numbers of the "cpu" line are the idle and I/O wait times; both count
    // as not busy.
    const unsigned long long idle = v[3] + v[4];
    unsigned long long total = 0;
    for (auto x : v)
        total += x;
    const unsigned long long busy = total - idle;
    // The counts in /proc/stat are running totals, so the load is the change since the previous
    // call: 400 more ticks with 300 of them idle gives 25. Two calls within the same tick give 0
    // instead of a division by zero, and -1 is kept for an unreadable file.
    const unsigned long long dt = total - total_, db = busy - busy_;
    busy_ = busy;
    total_ = total;
    return dt ? static_cast<long>(db * 100 / dt) : 0;
}

bool DumpPerfCounters(std::string fileName, std::time_t now, long cpuLoad, int options) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The default name holds the local day, so dumps of one day gather in one file; the stream is
    // opened for appending and keeps the earlier ones.
    if (fileName.empty()) {
        // In the data folder, not the current one.
        std::strftime(text, sizeof text, "_%Y_%m_%d.log", &local);
        fileName = platform::DataFolder("Tracvel") + "/Profil" + text;
    }
    std::ofstream out(fileName, std::ios::app);
    if (!out)
        return false;
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    out << "Dumping current state of PerformanceCounter to File \t\t" << text << "\n";
    for (const PerfLine& l : BuildDisplayList(GetPerfCounters(), options)) {
        out << "   ";
        if (l.counter) {
            out << FormatDumpLine(*l.counter);
            // Cleared once the line is written, so a later dump of active counters starts from
            // fresh marks.
            l.counter->ClearUsed();
        } else if (l.threadHeader) {
            std::ostringstream id;
            id << l.thread;
            out << "--------------------- Thread " << id.str() << " -------------------";
        } else {
            out << "---------------------- " << l.group << "-----------------------";
        }
        out << "\n";
    }
    // A negative load, which Sample returns on failure, leaves the line out.
    if (cpuLoad >= 0) {
        std::snprintf(text, sizeof text, "Performance: CPU Usage %2li%%", cpuLoad);
        out << text << "\n";
    }
    out << " \t\t Dump finished"
        << "\n\n\n";
    return static_cast<bool>(out);
}

void CPerfMonitorDlg::Toggle(const platform::Rect& beside) {
    // The first call creates the window and then goes on to the visibility test below, which shows
    // it. Later calls only switch between hidden and shown, and the window keeps its place.
    if (!exists()) {
        // The caption of template 680 (its own when no resources are loaded).
        std::string caption = "Contr\xF4le des performances";
        if (const platform::ResourceModule* res = platform::CurrentResources())
            if (const platform::DialogTemplate* t = res->script().dialog(IDD_PERF_MONITOR))
                caption = t->caption;
        if (!create(caption, platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU,
                    platform::Rect::fromSize(40, 40, kLineWidth, kLineHeight + 5), nullptr))
            return;
        // Beside the window it reports on, on the side with room, so that it
        // covers neither deck.
        if (!beside.empty()) {
            const platform::Rect area = platform::WorkArea();
            const int w = windowRect().width();
            int x = beside.right;
            // The right side is tried first, then the left, and if neither has room the window is
            // pushed against the right edge of the work area. With an area from 0 to 1920, a main
            // window from 0 to 1500 and a width of 600, both sides fail and x becomes 1320.
            if (x + w > area.right)
                x = beside.left - w >= area.left ? beside.left - w
                                                 : std::max(area.left, area.right - w);
            moveWindow(x, beside.top, w, windowRect().height(), false);
        }
        // Timer 0 is the one onMessage answers to. The direct Refresh fills and sizes the window
        // before it is shown, without waiting a second for the first tick.
        setTimer(0, 1000);
        Refresh();
    }
    if (isVisible())
        showWindow(platform::SW_HIDE);
    else
        showWindow(platform::SW_SHOW);
}

int CPerfMonitorDlg::TextWidth() const {
    platform::Canvas measure;
    // This must be the font that WM_PAINT selects, or the width would not fit the drawn text.
    measure.selectFont(&platform::DefaultGuiFont());
    int widest = 0;
    for (const std::string& t : texts_)
        widest = std::max(widest, measure.textExtent(t).cx);
    // The text starts 5 pixels in; as much room is left after the widest.
    return std::max(kLineWidth, widest + 10);
}

void CPerfMonitorDlg::Refresh() {
    const std::vector<PerfLine> lines = BuildDisplayList(GetPerfCounters(), options);
    texts_.clear();
    for (const PerfLine& l : lines) {
        if (l.counter) {
            texts_.push_back(FormatMonitorLine(*l.counter));
            // A counter with three calls or fewer in its period keeps its used mark, so rarely
            // called ones do not drop out of an active-only list at the next refresh.
            if (l.counter->GetCallsPerPeriod() > 3)
                l.counter->ClearUsed();
        } else if (l.threadHeader) {
            std::ostringstream id;
            id << l.thread;
            texts_.push_back(" -------- Thread " + id.str() + " ----------");
        } else {
            texts_.push_back(" ----------------- " + l.group + " ----------------- ");
        }
    }
    if (exists()) {
        const platform::Rect m = nonClientMargins();
        const platform::Rect w = windowRect();
        // moveWindow takes the outer size, so the frame and caption margins are added to the room
        // for the text. The top left corner stays where the user put it.
        moveWindow(w.left, w.top, TextWidth() + m.left + m.right,
                   static_cast<int>(texts_.size()) * kLineHeight + 5 + m.top + m.bottom, true);
        const long cpu = load_.Sample();
        // A failed sample leaves the previous title in place.
        if (cpu >= 0) {
            char title[64];
            std::snprintf(title, sizeof title, "Performance: CPU Usage %2li%%", cpu);
            setText(title);
        }
        invalidate();
    }
}

platform::LResult CPerfMonitorDlg::onMessage(uint32_t msg, platform::WParam wp,
                                             platform::LParam lp) {
    switch (msg) {
    case platform::WM_TIMER:
        if (wp == 0)
            Refresh();
        return 0;
    case platform::WM_PAINT: {
        auto* dc = platform::CanvasFromParam(lp);
        dc->fillRect(clientRect(), platform::Rgb(188, 178, 168));
        dc->selectFont(&platform::DefaultGuiFont());
        dc->setBkMode(platform::TRANSPARENT);
        dc->setTextColor(0);
        for (size_t i = 0; i < texts_.size(); ++i) {
            const int y = static_cast<int>(i) * kLineHeight;
            // The lines separate their columns with tabs, which DT_EXPANDTABS turns into spacing.
            dc->drawText(texts_[i], {5, y, clientRect().right, y + kLineHeight},
                         platform::DT_LEFT | platform::DT_EXPANDTABS | platform::DT_SINGLELINE);
        }
        return 0;
    }
    case platform::WM_CLOSE:
        // Closing hides the window and does not destroy it, so Toggle can show the same one again.
        showWindow(platform::SW_HIDE);
        return 0;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

} // namespace studio
