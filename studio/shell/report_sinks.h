#pragma once

#include "libs/report/report_sink.h"

namespace studio {

// What the shared modules of libs/ (the skin's bitmaps, the path routines)
// report through: their messages and faults go to the studio's shell.
class StudioReportSink : public ReportSink {
public:
    void Message(const char* text) override;
    void InternalError(const char* text) override;
};

} // namespace studio
