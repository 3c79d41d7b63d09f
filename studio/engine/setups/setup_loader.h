#pragma once

// The setup loader thread: a setup read into a deck's bank while the other
// deck plays. Its message boxes and the missing-file dialog are requests
// that the GUI thread carries out while the loader waits.

#include "platform/ui/core/messages/messages.h"
#include "studio/engine/studio_messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace studio {

// Set by the main window while a setup loads on the GUI thread.
extern std::atomic<uint32_t> gSetupLoading;

// The body of the loader thread: load runs at the lowest priority with the
// thread's boxes and missing-file searches handed to the GUI thread.
void RunAsSetupLoader(const std::function<void()>& load);
// GUI thread, before it waits for the loader: requests still made are
// refused, so the loader ends.
void RefuseLoaderRequests();
// GUI thread, on WM_LOADER_REQUEST: carries out the waiting request.
void RunLoaderRequests();

} // namespace studio
