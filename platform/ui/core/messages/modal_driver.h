#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What is being run modally.
enum class ModalKind {
    MessageBox, // a plain message box: text, caption, style
    Dialog,     // a dialog from a template: templateId
    FileDialog, // open or save: a file name is the answer
    ColorDialog,
    FontDialog,
    PopupMenu, // a tracked popup menu: the end code is the chosen command (0 none)
};

// The style of a file dialog request that opens a file (or picks one to
// delete): its button is "Open"; without it the dialog saves.
inline constexpr uint32_t kOpenFileDialog = 1;

// One modal run as the driver sees it. `setValue` and `value` reach the
// dialog's controls by id (texts, checks as "0"/"1", selections as their
// index), so an answer can fill a dialog before it ends; `run` is the real
// modal loop, which the program's driver calls and a test's never does.
struct ModalRequest {
    ModalKind kind = ModalKind::Dialog;
    int templateId = 0;
    std::string caption;
    std::string text;
    uint32_t style = 0;
    std::function<void(int id, const std::string& value)> setValue;
    std::function<std::string(int id)> value;
    std::function<int()> run;
    // Answer of a file, colour or font dialog (a path, "0x00BBGGRR", a face).
    std::string result;
    // A file dialog's starting folder and proposed file name (code page).
    std::string folder;
    std::string name;
    // Where a popup menu opens: its top-left corner on the screen.
    int screenX = 0;
    int screenY = 0;
};

// Every modal thing runs through the installed driver.
class ModalDriver {
public:
    virtual ~ModalDriver() = default;
    // Runs or answers the request; returns the end code.
    virtual int runModal(ModalRequest& request) = 0;
};

// The driver that runs the real loop.
class RunningModalDriver : public ModalDriver {
public:
    int runModal(ModalRequest& request) override { return request.run ? request.run() : 0; }
};

// The tests' driver: a script of expected modal runs with their answers.
// A run that was not expected, or of another kind or template, is recorded
// as a failure and answered with the cancel code 2.
class ScriptedModalDriver : public ModalDriver {
public:
    struct Answer {
        ModalKind kind = ModalKind::Dialog;
        int templateId = 0; // 0 = any template (message boxes have none)
        int endCode = 1;
        std::map<int, std::string> values; // control values to set first
        std::string result;                // file name, colour or face
        // Called with the request before the dialog ends, to look at it.
        std::function<void(ModalRequest&)> inspect;
    };

    void expect(Answer a) { script_.push_back(std::move(a)); }
    void expectMessageBox(int endCode) { expect({ModalKind::MessageBox, 0, endCode, {}, {}, {}}); }
    void expectDialog(int templateId, int endCode, std::map<int, std::string> values = {}) {
        expect({ModalKind::Dialog, templateId, endCode, std::move(values), {}, {}});
    }

    int runModal(ModalRequest& request) override;

    // Every run in order (kind, template, caption, text as the request had them).
    const std::vector<ModalRequest>& seen() const { return seen_; }
    const std::vector<std::string>& failures() const { return failures_; }
    size_t pending() const { return script_.size(); }

private:
    std::deque<Answer> script_;
    std::vector<ModalRequest> seen_;
    std::vector<std::string> failures_;
};

// The installed driver (never null: a running driver by default). Installing
// null restores the default.
ModalDriver& CurrentModalDriver();
void InstallModalDriver(ModalDriver* driver);

} // namespace platform
