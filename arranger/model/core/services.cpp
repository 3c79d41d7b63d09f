#include "arranger/model/core/services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "arranger/model/core/error_report.h"
#include "arranger/model/project/projekt_info.h"

namespace {

std::atomic<Services*> gServices{nullptr};

} // namespace

Services* InstallServices(Services* services) {
    return gServices.exchange(services);
}

Services& CurrentServices() {
    Services* services = gServices.load();
    if (services == nullptr) {
        std::fputs("arranger model: no services installed\n", stderr);
        std::abort();
    }
    return *services;
}

// The guards of the document's commands are the services' so that the shell
// and the document reach the same ones; they live here with the interface so
// that every program implementing it links them.
int32_t Services::RequireArrangement(ProjektInfo* projekt) {
    if (projekt != nullptr && projekt->pi_Kind == KIND_ARRANGEMENT) {
        return 1;
    }
    MessageBoxId(1835, kBoxOk);
    return 0;
}

int32_t Services::RequirePhysicalProject(ProjektInfo* projekt) {
    if (projekt != nullptr && projekt->pi_Kind == KIND_PHYSICAL) {
        return 1;
    }
    MessageBoxId(1834, kBoxOk);
    return 0;
}
