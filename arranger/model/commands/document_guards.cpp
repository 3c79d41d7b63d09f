// The guards of the document's commands are the services' so that the shell
// and the document reach the same ones.

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/projekt_info.h"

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
