#pragma once

#include <string>
#include <vector>

#include "arranger/model/core/absent_shell_services.h"

namespace studio {

// What the shared modules that the studio links from the arranger (the DIB
// class and its kin) report through: their message boxes go to the
// studio's shell.
class StudioModelServices : public AbsentShellServices {
public:
    int32_t MessageBox(const char* text, uint32_t style) override;
    int32_t MessageBoxHelp(const char* text, uint32_t helpId) override;
    void InternalErrorBox(const char* text) override;
    int32_t MessageDlg(const char* text, const char* first, const char* second) override;
    int32_t MessageHelpDlg(const char* text, const char* first, const char* second,
                           const char* third) override;
};

// While it lives, the shared modules' reports are kept here instead of
// shown, so that the caller can show one message of its own.
class ModelReportCapture {
public:
    ModelReportCapture();
    ~ModelReportCapture();
    ModelReportCapture(const ModelReportCapture&) = delete;
    ModelReportCapture& operator=(const ModelReportCapture&) = delete;

    const std::vector<std::string>& Reports() const { return capture_.reports; }

private:
    struct Capture : StudioModelServices {
        int32_t MessageBox(const char* text, uint32_t) override;
        int32_t MessageBoxHelp(const char* text, uint32_t) override;
        void InternalErrorBox(const char* text) override;
        std::vector<std::string> reports;
    };
    Capture capture_;
    Services* previous_;
};

} // namespace studio
