/*
 * Keeps one process-wide pointer to the Services object, which is not deleted here and must
 * outlive its installation.
 */
#include "arranger/model/core/services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "arranger/model/core/error_report.h"

namespace {

std::atomic<Services*> gServices{nullptr};

} // namespace

Services* InstallServices(Services* services) {
    return gServices.exchange(services);
}

Services& CurrentServices() {
    // Loaded once, so the null check and the returned reference use the same pointer.
    Services* services = gServices.load();
    if (services == nullptr) {
        std::fputs("arranger model: no services installed\n", stderr);
        std::abort();
    }
    return *services;
}
