/*
 * Routes modal runs to one global driver: the installed one, or a built-in driver that runs the
 * real loop. The scripted driver instead consumes one expected answer per run and collects
 * mismatches as text, so a test can go on and check them afterwards.
 */
#include "platform/ui/core/messages/modal_driver.h"

namespace platform {

namespace {
const char* KindName(ModalKind k) {
    switch (k) {
    case ModalKind::MessageBox:
        return "message box";
    case ModalKind::Dialog:
        return "dialog";
    case ModalKind::FileDialog:
        return "file dialog";
    case ModalKind::ColorDialog:
        return "colour dialog";
    case ModalKind::FontDialog:
        return "font dialog";
    case ModalKind::PopupMenu:
        return "popup menu";
    }
    return "?";
}

RunningModalDriver g_runningDriver;
ModalDriver* g_driver = nullptr;
} // namespace

int ScriptedModalDriver::runModal(ModalRequest& request) {
    ModalRequest copy = request;
    // The callbacks are dropped from the record, which outlives the run and so perhaps what they
    // refer to.
    copy.setValue = nullptr;
    copy.value = nullptr;
    copy.run = nullptr;
    seen_.push_back(copy);
    std::string what = std::string(KindName(request.kind)) + " " +
                       std::to_string(request.templateId) + " \"" + request.caption + "\" \"" +
                       request.text + "\"";
    if (script_.empty()) {
        failures_.push_back("unexpected " + what);
        return 2;
    }
    Answer a = std::move(script_.front());
    script_.pop_front();
    // The answer is already off the script, so a mismatch uses it up and the next run meets the
    // next answer.
    if (a.kind != request.kind || (a.templateId != 0 && a.templateId != request.templateId)) {
        failures_.push_back("expected " + std::string(KindName(a.kind)) + " " +
                            std::to_string(a.templateId) + ", got " + what);
        return 2;
    }
    if (request.setValue) {
        for (const auto& [id, v] : a.values)
            request.setValue(id, v);
    }
    request.result = a.result;
    // Comes after the values and result are filled in, so the hook sees them and may still change
    // the result.
    if (a.inspect)
        a.inspect(request);
    return a.endCode;
}

ModalDriver& CurrentModalDriver() {
    return g_driver ? *g_driver : g_runningDriver;
}

void InstallModalDriver(ModalDriver* driver) {
    // Only the pointer is kept: the driver must outlive its installation.
    g_driver = driver;
}

} // namespace platform
