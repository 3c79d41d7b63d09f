/*
 * Lets a setup load run on its own low-priority thread while its message boxes and missing-file
 * searches appear on the GUI thread. The load's thread gets its own shell and search objects,
 * which pack each question into one shared request, post WM_LOADER_REQUEST and block. The GUI
 * thread answers that message with RunLoaderRequests, which runs the request and wakes the loader.
 * RefuseLoaderRequests ends the wait without an answer.
 */
#include "studio/engine/setups/setup_loader.h"

#include "studio/engine/program/studio_shell.h"
#include "studio/engine/setups/setup_file.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace studio {

std::atomic<uint32_t> gSetupLoading{0};

namespace {

std::mutex gRequestMutex;
std::condition_variable gRequestDone;
// Guarded by gRequestMutex. Non-empty from posting until the GUI thread has finished running it,
// so emptiness is the sign of completion.
std::function<void()> gRequest;
bool gRequestsRefused = false;

// Runs f on the GUI thread and waits for it; false when it did not run.
bool RunOnGuiThread(std::function<void()> f) {
    std::unique_lock<std::mutex> lock(gRequestMutex);
    if (gRequestsRefused)
        return false;
    gRequest = std::move(f);
    StudioShell* gui = GetProgramShell();
    if (!gui || !gui->PostMainWindow(WM_LOADER_REQUEST, 0, 0)) {
        gRequest = nullptr;
        return false;
    }
    gRequestDone.wait(lock, [] { return !gRequest || gRequestsRefused; });
    // A refusal wakes the wait with the request still set, so this gives false; a request that ran
    // was already cleared, giving true.
    const bool ran = !gRequest;
    gRequest = nullptr;
    return ran;
}

class LoaderShell : public StudioShell {
public:
    // Posting needs no answer, so it goes straight through without waiting for the GUI thread.
    bool PostMainWindow(uint32_t msg, uintptr_t wp, intptr_t lp) override {
        StudioShell* gui = GetProgramShell();
        return gui && gui->PostMainWindow(msg, wp, lp);
    }
    int MessageBoxId(int id, const std::string& text) override {
        // Stays 0 when the request is refused or there is no program shell.
        int result = 0;
        RunOnGuiThread([&] {
            if (StudioShell* gui = GetProgramShell())
                result = gui->MessageBoxId(id, text);
        });
        return result;
    }
    int MessageBoxStr(const std::string& text) override {
        int result = 0;
        RunOnGuiThread([&] {
            if (StudioShell* gui = GetProgramShell())
                result = gui->MessageBoxStr(text);
        });
        return result;
    }
    void InternalError(const std::string& text, const char* file, int line) override {
        RunOnGuiThread([&] {
            if (StudioShell* gui = GetProgramShell())
                gui->InternalError(text, file, line);
        });
    }
};

class LoaderSearch : public MissingFileSearch {
public:
    Answer Find(int slot, bool video, std::string* path, int* nameOffset) override {
        // A refused request leaves kSkip, so the load goes on without the file.
        Answer answer = kSkip;
        RunOnGuiThread([&] {
            if (MissingFileSearch* gui = GetProgramMissingFileSearch())
                answer = gui->Find(slot, video, path, nameOffset);
        });
        return answer;
    }
};

} // namespace

void RunAsSetupLoader(const std::function<void()>& load) {
    {
        std::lock_guard<std::mutex> lock(gRequestMutex);
        // Drops a refusal left from an earlier load, which would otherwise fail each request at
        // once.
        gRequestsRefused = false;
    }
    // The lowest priority, so that the playing deck is not disturbed; a
    // refusal is no error.
    [[maybe_unused]] int r = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    LoaderShell shell;
    LoaderSearch search;
    SetThreadStudioShell(&shell);
    SetThreadMissingFileSearch(&search);
    load();
    // Both objects are locals, so the thread's pointers to them must be cleared before they go out
    // of scope.
    SetThreadMissingFileSearch(nullptr);
    SetThreadStudioShell(nullptr);
}

void RefuseLoaderRequests() {
    {
        std::lock_guard<std::mutex> lock(gRequestMutex);
        gRequestsRefused = true;
    }
    gRequestDone.notify_all();
}

void RunLoaderRequests() {
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> lock(gRequestMutex);
        request = gRequest;
    }
    // Empty when a refusal withdrew the request before its message arrived.
    if (!request)
        return;
    // Runs without the mutex, so RefuseLoaderRequests can take it while a dialog is open.
    request();
    {
        std::lock_guard<std::mutex> lock(gRequestMutex);
        gRequest = nullptr;
    }
    gRequestDone.notify_all();
}

} // namespace studio
