#pragma once

// What the shared modules of libs/ report: a message for the user and a
// consistency fault. Each program installs a sink at start-up that shows
// them its own way; the modules know nothing of either program.

#include <cstdint>
#include <string>
#include <vector>

class ReportSink {
public:
    virtual ~ReportSink() = default;
    // A message with a ready Windows-1252 text, shown with an OK button.
    virtual void Message(const char* text) = 0;
    // A consistency fault, its text as InternalErrorText formats it.
    virtual void InternalError(const char* text) = 0;
};

// Installs the sink and returns the one installed before; nullptr removes it.
// Without a sink, reports go to the standard error stream.
ReportSink* InstallReportSink(ReportSink* sink);

void ReportMessage(const char* text);

// "Sorry, Internal Error!" naming the message, the reporting source file
// (e.g. "PRIM") and the line, cut to 259 bytes.
std::string InternalErrorText(const char* message, const char* sourceFile, int32_t line);
void ReportInternalError(const char* message, const char* sourceFile, int32_t line);

// While it lives, the reports are kept here instead of reaching the sink
// installed before it, so that a caller can show one message of its own.
class ReportCapture : public ReportSink {
public:
    ReportCapture();
    ~ReportCapture() override;
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    void Message(const char* text) override;
    void InternalError(const char* text) override;

    const std::vector<std::string>& Reports() const { return reports_; }
    void Clear() { reports_.clear(); }

private:
    std::vector<std::string> reports_;
    ReportSink* previous_;
};
