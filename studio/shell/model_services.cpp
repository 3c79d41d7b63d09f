/*
 * Passes the shared modules' message boxes to the studio's shell, or collects them in a list while
 * a ModelReportCapture is alive. The capture swaps itself in through InstallServices and puts the
 * previous services back when it ends.
 */
#include "studio/shell/model_services.h"

#include "studio/engine/studio_shell.h"

namespace studio {

namespace {

// Without a shell the text is dropped and the answer is 0. A null text is shown as an empty one.
int32_t ShowText(const char* text) {
    StudioShell* shell = GetStudioShell();
    return shell ? shell->MessageBoxStr(text ? text : "") : 0;
}

} // namespace

int32_t StudioModelServices::MessageBox(const char* text, uint32_t) {
    return ShowText(text);
}

int32_t StudioModelServices::MessageBoxHelp(const char* text, uint32_t) {
    return ShowText(text);
}

void StudioModelServices::InternalErrorBox(const char* text) {
    if (StudioShell* shell = GetStudioShell())
        shell->InternalError(text ? text : "", nullptr, 0);
}

// The skinned questions are the arranger's; here the text is shown and the
// answer is the cautious one (the second button).
int32_t StudioModelServices::MessageDlg(const char* text, const char*, const char*) {
    ShowText(text);
    return 2;
}

int32_t StudioModelServices::MessageHelpDlg(const char* text, const char*, const char*,
                                            const char*) {
    ShowText(text);
    return 2;
}

// capture_ is declared before previous_, so it is fully built when its address is installed.
ModelReportCapture::ModelReportCapture() : previous_(InstallServices(&capture_)) {}

// Nested captures must end in reverse order, or an ended one would be installed again.
ModelReportCapture::~ModelReportCapture() {
    InstallServices(previous_);
}

int32_t ModelReportCapture::Capture::MessageBox(const char* text, uint32_t) {
    // A null pointer can't build a std::string, so it's stored as an empty report.
    reports.emplace_back(text ? text : "");
    return kAnswerOk;
}

int32_t ModelReportCapture::Capture::MessageBoxHelp(const char* text, uint32_t) {
    reports.emplace_back(text ? text : "");
    return kAnswerOk;
}

void ModelReportCapture::Capture::InternalErrorBox(const char* text) {
    reports.emplace_back(text ? text : "");
}

} // namespace studio
