#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace platform {

// Makes the application object when none exists (tests and harnesses that
// drive windows without the program's loop).
void EnsureUiApplication();

// Whether the caller runs on the GUI thread (false before the application
// object exists).
bool OnGuiThread();
// Runs a task on the GUI thread after what is queued there now; safe from
// any thread. Without an application object the task is dropped.
void PostToGuiThread(std::function<void()> task);

// The framework's idle step: at count 0 every top-level window and its
// children get WM_IDLEUPDATECMDUI, so bars bring their controls' command
// states up to date. True asks for another idle call.
bool FrameworkIdle(long count);

// Handles events, waiting for more, until `done` says so: the loop of a
// program window that runs modally on its own.
void RunEventsUntil(const std::function<bool()>& done);
// Ends the application's loop after a delay of the steady clock.
void QuitAfter(int milliseconds);

// The GUI thread's application: creates Qt's application object when none
// exists, registers the program fonts, and runs the message loop with idle
// work between bursts of events.
class UiApplication {
public:
    UiApplication(int& argc, char** argv);
    ~UiApplication();

    // Runs until `quit`; returns the exit code. The idle handler runs while
    // the queue is empty, with a count from 0 since the last event; it runs
    // again as long as it returns true.
    int run(std::function<bool(long count)> idle = {});
    static void quit(int code = 0);
    // Handles every waiting event (and due timers) without blocking.
    static void processEvents();

private:
    std::unique_ptr<QApplication> owned_;
};

} // namespace platform
