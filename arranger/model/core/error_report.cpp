/*
 * Looks up texts by id and passes messages and questions to the current Services. When a message
 * box returns 0, the text goes to the status field instead. Until InstallStringResources has
 * supplied a script, every looked-up text is empty.
 */
#include "arranger/model/core/error_report.h"

#include "arranger/model/core/services.h"
#include "libs/report/report_sink.h"
#include "platform/rc/resource_script.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The script is not owned here, so it must outlive its use; the atomic lets threads load texts
// while it is exchanged.
std::atomic<const platform::ResourceScript*> gStringResources{nullptr};

// Shown in the status field when not even a message box could appear.
constexpr char kNoMemoryStatus[] = "Katastrophe: Kein Speicher";

// A string's text in a buffer of the caller's, so a second load does not
// overwrite it.
void CopyResString(uint32_t id, char (&buffer)[kResStringBufferSize]) {
    // A text longer than the buffer is cut, and always ends in a zero.
    std::snprintf(buffer, sizeof buffer, "%s", LoadResString(id));
}

// Message gains the status field fallback of MessageBoxStr, while InternalError goes straight to
// its box.
class ServicesSink : public ReportSink {
public:
    void Message(const char* text) override { MessageBoxStr(text); }
    void InternalError(const char* text) override { CurrentServices().InternalErrorBox(text); }
};

} // namespace

ReportSink& ServicesReportSink() {
    static ServicesSink sink;
    return sink;
}

const platform::ResourceScript* InstallStringResources(const platform::ResourceScript* script) {
    // The previous script is returned, so a caller can put it back.
    return gStringResources.exchange(script);
}

const char* LoadResString(uint32_t id) {
    // The returned pointer holds only until the next load on the same thread. An unknown id gives
    // an empty string, never null.
    thread_local std::string buffer;
    const platform::ResourceScript* script = gStringResources.load();
    const std::string* text = script ? script->string(static_cast<int>(id)) : nullptr;
    buffer = text ? *text : std::string();
    return buffer.c_str();
}

int32_t MessageBoxId(uint32_t id, uint32_t style) {
    // A copy, since the box may load strings of its own.
    const std::string text = LoadResString(id);
    const int32_t result = CurrentServices().MessageBox(text.c_str(), style);
    if (result == 0) {
        CurrentServices().ShowStatusText(kNoMemoryStatus);
    }
    return result;
}

int32_t MessageBoxStr(const char* text) {
    const int32_t result = CurrentServices().MessageBox(text, kBoxOk);
    if (result == 0) {
        // The caller's own text is shown here, not the fixed memory message.
        CurrentServices().ShowStatusText(text);
    }
    return result;
}

void MessageBoxStrHelp(const char* text, uint32_t helpId) {
    if (CurrentServices().MessageBoxHelp(text, helpId) == 0) {
        CurrentServices().ShowStatusText(kNoMemoryStatus);
    }
}

void InternalError(const char* message, const char* sourceFile, int32_t line) {
    CurrentServices().InternalErrorBox(InternalErrorText(message, sourceFile, line).c_str());
}

int32_t AskOkCancel(const char* text, uint32_t firstId, uint32_t secondId) {
    char first[kResStringBufferSize];
    char second[kResStringBufferSize];
    CopyResString(firstId, first);
    CopyResString(secondId, second);
    // Only answer 1 counts as the first button; anything else, a failed dialog's 0 included,
    // becomes 0.
    return CurrentServices().MessageDlg(text, first, second) == 1 ? 1 : 0;
}

int32_t AskOkCancelId(uint32_t textId, uint32_t firstId, uint32_t secondId) {
    char text[kResStringBufferSize];
    CopyResString(textId, text);
    return AskOkCancel(text, firstId, secondId);
}

int16_t AskThreeButtons(const char* text, uint32_t firstId, uint32_t secondId, uint32_t thirdId) {
    char first[kResStringBufferSize];
    char second[kResStringBufferSize];
    char third[kResStringBufferSize];
    CopyResString(firstId, first);
    CopyResString(secondId, second);
    CopyResString(thirdId, third);
    // The dialog's answer is passed on unmapped, so callers must handle each value themselves.
    return static_cast<int16_t>(CurrentServices().MessageHelpDlg(text, first, second, third));
}
