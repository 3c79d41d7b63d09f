/*
 * Passes reports to the one installed sink, or to the standard error stream without one.
 * ReportCapture puts itself in front of the current sink while it lives, so nested captures must
 * end in reverse order.
 */
#include "libs/report/report_sink.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<ReportSink*> gSink{nullptr};

} // namespace

ReportSink* InstallReportSink(ReportSink* sink) {
    return gSink.exchange(sink);
}

void ReportMessage(const char* text) {
    text = text ? text : "";
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // sink.
    if (ReportSink* sink = gSink.load())
        sink->Message(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

std::string InternalErrorText(const char* message, const char* sourceFile, int32_t line) {
    // snprintf keeps the last of the 260 bytes for the zero.
    char text[260];
    std::snprintf(text, sizeof text, "Sorry, Internal Error!\n %s\nFile: %s\nLine: %ld\n",
                  message ? message : "", sourceFile ? sourceFile : "", static_cast<long>(line));
    return text;
}

void ReportInternalError(const char* message, const char* sourceFile, int32_t line) {
    const std::string text = InternalErrorText(message, sourceFile, line);
    if (ReportSink* sink = gSink.load())
        sink->InternalError(text.c_str());
    else
        std::fputs(text.c_str(), stderr);
}

ReportCapture::ReportCapture() : previous_(InstallReportSink(this)) {}

ReportCapture::~ReportCapture() {
    InstallReportSink(previous_);
}

void ReportCapture::Message(const char* text) {
    reports_.emplace_back(text);
}

void ReportCapture::InternalError(const char* text) {
    reports_.emplace_back(text);
}
