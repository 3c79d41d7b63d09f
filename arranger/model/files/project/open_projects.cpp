/*
 * Finds whether a file already belongs to an open project and loads it only when none matches. The
 * lookups all end in SamePathText, which compares the joined text and never asks the file system,
 * so two spellings of one file with different folder text do not match. The searches return the
 * list's own nodes, not copies.
 */
#include "arranger/model/files/project/open_projects.h"

#include <strings.h>

#include <cstring>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "libs/paths/paths.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Paths compare with either separator, as stored files carry both.
bool SamePathText(const std::string& a, const std::string& b) {
    // Equal lengths keep b[i] in range below; a doubled or trailing separator therefore makes two
    // paths differ.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool sa = IsSeparator(a[i]);
        // A separator matches only a separator, so "a/b" equals "A\b" but not "a-b".
        if (sa != IsSeparator(b[i]) || (!sa && strncasecmp(&a[i], &b[i], 1) != 0))
            return false;
    }
    return true;
}

ProjektInfo* FindIn(ListHead& list, const std::string& path) {
    for (ProjektInfo* p : NodeRange<ProjektInfo>(&list)) {
        if (SamePathText(MakePath(p->pi_Folder, p->pi_Name), path))
            return p;
    }
    return nullptr;
}

} // namespace

std::string MakePath(const char* folder, const char* name) {
    std::string out = folder;
    // A folder already ending in either separator gets no second one: "C:/x/" and "n" give
    // "C:/x/n".
    if (out.empty() || !IsSeparator(out.back()))
        out += '\\';
    return out + name;
}

int SamePath(const char* name1, const char* folder1, const char* name2, const char* folder2) {
    return SamePathText(MakePath(folder1, name1), MakePath(folder2, name2)) ? 0 : 1;
}

ProjektInfo* FindProject(const char* name, const char* folder, int32_t flags) {
    const std::string path = MakePath(folder, name);
    // With both flags set, a sample project wins over an arrangement of the same path.
    if (flags & 1)
        if (ProjektInfo* p = FindIn(gAppState->as_PhysicalProjects, path))
            return p;
    if (flags & 2)
        return FindIn(gAppState->as_Arrangements, path);
    return nullptr;
}

ProjektInfo* FindSampleProjectByName(const char* path) {
    for (ProjektInfo* p : PhysicalProjects()) {
        // Projects without header text are skipped, so an empty path cannot match them.
        if (p->pi_HeaderText1[0] != 0 && SamePathText(p->pi_HeaderText1, path))
            return p;
    }
    return nullptr;
}

ProjektInfo* FindOrLoadMediaFile(const char* path, int32_t panel, ProjektInfo* arrangement, int fit,
                                 void* point) {
    if (fit) {
        char folder[kMaxPath];
        char name[kMaxPath];
        GetFolderPart(path, folder);
        GetFileNamePart(path, name);
        if (ProjektInfo* p = FindProject(name, folder, 1))
            return p;
    }
    // Tried with or without fit, so a file already loaded under another project name is reused.
    if (ProjektInfo* p = FindSampleProjectByName(path))
        return p;
    // Without an arrangement the file is loaded at 120.
    const float tempo = arrangement != nullptr ? static_cast<float>(arrangement->pi_Tempo) : 120.0f;
    return LoadMediaFile(path, panel, arrangement, tempo, point);
}
