#include "arranger/model/core/services.h"

#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/projekt_info.h"

// The guards of the document's commands are the services' so that the shell
// and the document reach the same ones. They read the project's kind, so they
// stand with the project; the interface's target links them, so every program
// implementing it has them.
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
