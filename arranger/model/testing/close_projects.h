#pragma once

// Closes every open document and project without a question, as tests and
// fuzz targets do between inputs: changes are dropped first.

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"

inline void CloseEveryProject(CQavMultiDocTemplate& documents) {
    for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()})
        for (ProjektInfo* p : projects)
            p->pi_Changes = 0;
    documents.closeAllDocuments();
    CloseAllProjects();
}
