/*
 * Hands texts to the shell current at the time of the call; without a shell they are dropped, and
 * null becomes empty text.
 */
#include "studio/shell/report_sinks.h"

#include "studio/engine/program/studio_shell.h"

namespace studio {

void StudioReportSink::Message(const char* text) {
    if (StudioShell* shell = GetStudioShell())
        shell->MessageBoxStr(text ? text : "");
}

void StudioReportSink::InternalError(const char* text) {
    if (StudioShell* shell = GetStudioShell())
        shell->InternalError(text ? text : "", nullptr, 0);
}

} // namespace studio
