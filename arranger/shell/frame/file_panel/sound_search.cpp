/*
 * Finds instrument folders and files on the CD-ROM drives by walking them in a fixed order and
 * numbering every entry. A category command runs FindSoundByTempo, which resumes after the
 * position kept in SoundSearch.walkCounter, shows the folder found in the current panel and
 * returns to the first hit when the walk runs out. ScanTempoFolders fills SoundSearchFlags, from
 * which the command updates decide what is enabled; it runs on the first category press or by its
 * own command. The file-name search and the media folder commands use the same walk.
 */
#include "arranger/shell/frame/file_panel/sound_search.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/command.h"
#include "resources/arranger/resource.h"

namespace {

// FindSoundFolder compares these words with whole folder names, ignoring case, so each spelling
// needs its own entry: "drum" alone would not find "Drums". Their order does not matter, since the
// walk decides which folder comes first.
constexpr const char* kBass[] = {"bass"};
constexpr const char* kDrums[] = {"drums", "drum"};
constexpr const char* kPercussion[] = {"percuss", "percussi", "perc", "kicks"};
constexpr const char* kGuitar[] = {"guitar",   "gitacc",   "gitrhyt", "guit-aco",
                                   "guit-jaz", "guit-mut", "guit-rhy"};
constexpr const char* kGuitarSolo[] = {"gitsolo", "guit-lea", "guit-dst"};
constexpr const char* kPiano[] = {"piano", "organ", "org"};
constexpr const char* kSynth[] = {"synth", "keys", "keyboard", "synt-mel", "synt-eve"};
constexpr const char* kStrings[] = {"string", "pads", "strings"};
constexpr const char* kWind[] = {"wind", "classic", "horns", "horn"};
constexpr const char* kVoices[] = {"choir", "ethno", "vox", "vocals", "vocal"};
constexpr const char* kArrange[] = {"arrange", "melo", "sequen"};
constexpr const char* kEffects[] = {"effekte", "spec-eff", "nature", "effect", "fx", "sfx"};
constexpr const char* kChoir[] = {"choir"};

// Takes the length from the array type, so a row's keywordCount follows when a word is added to
// its list.
template <size_t N> constexpr int Count(const char* const (&)[N]) {
    return static_cast<int>(N);
}

// A folder met on the walk: its Linux path, its drive-letter form, its name
// and its parent's name.
struct WalkEntry {
    std::string path;
    std::string stored;
    std::string name;
    std::string parentName;
    bool folder = false;
    // Counted from 1 across all drives, a folder before its contents. A saved counter of 0
    // therefore lies before every entry.
    int32_t position = 0;
};

// Walks every entry of the CD-ROM drives; the visitor returns true to stop.
class CdWalk {
public:
    explicit CdWalk(std::function<bool(const WalkEntry&)> visit) : visit_(std::move(visit)) {}

    bool Run() {
        // Drive numbers count from A as 0, so 2 is C: and 24 is Y:.
        for (int n = 2; n <= 24; ++n) {
            if (!IsCdRomDrive(n))
                continue;
            platform::Drive d;
            const char letter = static_cast<char>('A' + n);
            if (!platform::Drives().lookup(letter, &d) || d.folder.empty())
                continue;
            if (Folder(d.folder, std::string(1, letter) + ":\\", ""))
                return true;
        }
        return false;
    }

private:
    bool Folder(const std::string& path, const std::string& stored, const std::string& name) {
        // The folder is read completely and closed before the walk goes deeper, so only one
        // directory is open at a time however deep the tree is.
        std::vector<std::pair<std::string, bool>> entries;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                struct stat st {};
                // An entry whose stat fails is still visited and counted, but as a file, so the
                // walk does not descend into it.
                const bool folder = stat((path + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                entries.emplace_back(n, folder);
            }
            closedir(dir);
        }
        // By name, so the presses go round the same folders on every run.
        std::sort(entries.begin(), entries.end());
        // The visitor sees an entry before its contents, and a true result is passed up through
        // every level, ending the walk on the remaining drives as well.
        for (const auto& [n, folder] : entries) {
            WalkEntry e{path + "/" + n, stored + n + (folder ? "\\" : ""), n, name, folder,
                        ++position_};
            if (visit_(e))
                return true;
            if (folder && Folder(e.path, e.stored, n))
                return true;
        }
        return false;
    }

    std::function<bool(const WalkEntry&)> visit_;
    int32_t position_ = 0;
};

// Pads to three digits: 60 gives "060BPM" and 120 gives "120BPM".
std::string TempoFolderName(int32_t tempo) {
    char name[32];
    std::snprintf(name, sizeof name, "%03ldBPM", static_cast<long>(tempo));
    return name;
}

// The file list is refilled only when the folder text was accepted.
void ShowPanelFolder(int panel, const std::string& folder) {
    if (!g_pMainFrame || !SetPanelFolderText(PanelFileFolder(panel), folder))
        return;
    g_pMainFrame->FillFileList(panel, 1);
}

} // namespace

// The first twelve rows must stay in category order, because ScanTempoFolders uses the category as
// the row index. The reset ids must differ from each other and from 0, the value that marks no
// current search. The last row has category -1 and so no availability flag.
const SoundSearchCommand kSoundSearchCommands[13] = {
    {33173, 0, kBass, Count(kBass), 5},
    {33206, 1, kDrums, Count(kDrums), 13},
    {33168, 2, kPercussion, Count(kPercussion), 2},
    {33170, 3, kGuitar, Count(kGuitar), 4},
    {33218, 4, kGuitarSolo, Count(kGuitarSolo), 22},
    {33167, 5, kPiano, Count(kPiano), 1},
    {33169, 6, kSynth, Count(kSynth), 3},
    {33202, 7, kStrings, Count(kStrings), 6},
    {33203, 8, kWind, Count(kWind), 8},
    {33212, 9, kVoices, Count(kVoices), 16},
    {33219, 10, kArrange, Count(kArrange), 19},
    {33207, 11, kEffects, Count(kEffects), 15},
    {33213, -1, kChoir, Count(kChoir), 18},
};

const SoundSearchCommand* FindSoundSearchCommand(int command) {
    for (const SoundSearchCommand& c : kSoundSearchCommands)
        if (c.command == command)
            return &c;
    return nullptr;
}

uint8_t SoundSearchFlags[kSoundTempoSlots * kSoundCategories];
SoundSearchState SoundSearch;
char SoundSearchFileText[260];

// The array starts out zeroed, which would read as unavailable for every tempo in the table;
// setting the flags to 1 keeps the commands enabled until a scan has real answers.
void InitSoundSearchFlags() {
    std::fill(std::begin(SoundSearchFlags), std::end(SoundSearchFlags), uint8_t{1});
}

// With counters false the walk position survives, but lastResetId is cleared either way. As no
// table row has id 0, the next category command resets the counters too.
void ResetSoundSearch(bool counters) {
    SoundSearch.state = 0;
    SoundSearch.firstHitPath.clear();
    SoundSearch.lastResetId = 0;
    if (counters) {
        SoundSearch.walkCounter = 0;
        SoundSearch.firstHitCounter = 0;
    }
}

bool SoundCategoryAvailable(int category, double tempo) {
    // The tempo is truncated to its ten: 128.5 gives 128 / 10 - 6 = slot 6, the slot scanned as
    // 120 BPM. Category 2 there has index 6 * 12 + 2 = 74. A tempo of 50 gives slot -1 and counts
    // as available.
    const int slot = static_cast<int>(tempo) / 10 - 6;
    if (category < 0 || category >= kSoundCategories || slot < 0 || slot >= kSoundTempoSlots)
        return true;
    return SoundSearchFlags[slot * kSoundCategories + category] != 0;
}

// Looks past *walkCounter for a folder named like a keyword. One directly inside the tempo folder
// ends the walk and returns 1; the first one elsewhere is kept as fallback while the walk goes on.
// With "Bass" at position 5 outside and at 40 inside the tempo folder, a search from 0 returns 1,
// fills both strings and leaves the counter at 40. Without any match the counter is unchanged.
int FindSoundFolder(const char* const* keywords, int count, int32_t tempo, std::string* exact,
                    std::string* fallback, int32_t* walkCounter) {
    const std::string tempoName = TempoFolderName(tempo);
    exact->clear();
    fallback->clear();
    int found = 0;
    CdWalk([&](const WalkEntry& e) {
        // Passed positions are skipped one by one, but their subfolders are still entered, because
        // the numbering depends on visiting everything.
        if (!e.folder || e.position <= *walkCounter)
            return false;
        bool candidate = false;
        for (int k = 0; k < count && !candidate; ++k)
            candidate = strcasecmp(e.name.c_str(), keywords[k]) == 0;
        if (!candidate)
            return false;
        if (strcasecmp(e.parentName.c_str(), tempoName.c_str()) == 0) {
            *walkCounter = e.position;
            *exact = e.stored;
            found = 1;
            return true;
        }
        if (fallback->empty()) {
            *fallback = e.stored;
            *walkCounter = e.position;
        }
        return false;
    }).Run();
    return found;
}

std::string FindTempoFolder(int32_t tempo) {
    const std::string name = TempoFolderName(tempo);
    std::string hit;
    CdWalk([&](const WalkEntry& e) {
        if (e.folder && strcasecmp(e.name.c_str(), name.c_str()) == 0) {
            hit = e.stored;
            return true;
        }
        return false;
    }).Run();
    return hit;
}

// The text must already be in capitals, since only the entry names are converted here. An empty
// text matches the first entry of the walk.
bool FindSoundFile(const std::string& text, std::string* folder, std::string* name) {
    return CdWalk([&](const WalkEntry& e) {
               std::string upper = e.name;
               for (char& c : upper)
                   c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
               if (upper.find(text) == std::string::npos)
                   return false;
               *folder = e.stored.substr(0, e.stored.size() - e.name.size() - (e.folder ? 1 : 0));
               *name = e.name;
               return true;
           })
        .Run();
}

// Walks the drives once per tempo for its folder and, where that exists, once more for each
// category. Tempos without a folder get twelve zero flags at no further cost. The tempo box
// receives all 26 tempos, those present marked with " *".
void ScanTempoFolders(ProjektInfo* projekt) {
    std::vector<std::pair<int, std::string>> listed;
    CMainFrame* frame = g_pMainFrame;
    if (frame) {
        frame->BeginStatusProgress(IDS_SOUND_SCAN);
        frame->SetProgressRange(0, kSoundTempoSlots * kSoundCategories);
    }
    for (int slot = 0; slot < kSoundTempoSlots; ++slot) {
        const int32_t tempo = 60 + 10 * slot;
        const bool present = !FindTempoFolder(tempo).empty();
        for (int c = 0; c < kSoundCategories; ++c) {
            uint8_t flag = 0;
            if (present) {
                std::string exact, fallback;
                // A fresh counter for each search, so the scan starts at the first entry and
                // leaves the position of the user's search alone.
                int32_t walk = 0;
                const SoundSearchCommand& row = kSoundSearchCommands[c];
                flag =
                    FindSoundFolder(row.keywords, row.keywordCount, tempo, &exact, &fallback, &walk)
                        ? 1
                        : 0;
                if (frame)
                    frame->StepStatusProgress(slot * kSoundCategories + c + 1);
            }
            SoundSearchFlags[slot * kSoundCategories + c] = flag;
        }
        listed.emplace_back(tempo, std::to_string(tempo) + (present ? " *" : ""));
    }
    if (TransportDialog)
        TransportDialog->FillTempoBox(listed);
    if (frame)
        frame->ClearStatusProgress();
    UpdateTempoDisplay(projekt);
}

// One press of a category command. With matching folders at positions 10 and 20 inside the tempo
// folder, the first press shows 10 and the second 20; the third finds nothing more, shows 10 again
// and sets the counter back to 10, so the fourth shows 20.
void FindSoundByTempo(ProjektInfo* projekt, const char* const* keywords, int count, int resetId) {
    if (!projekt)
        return;
    if (!SoundSearch.scanned) {
        ScanTempoFolders(projekt);
        SoundSearch.scanned = 1;
    }
    const int32_t tempo = static_cast<int32_t>(projekt->pi_Tempo);
    // Another category starts from the beginning of the walk. The id is stored after the reset
    // because the reset clears it.
    if (resetId != SoundSearch.lastResetId) {
        ResetSoundSearch(true);
        SoundSearch.lastResetId = resetId;
    }
    std::string exact, fallback;
    if (FindSoundFolder(keywords, count, tempo, &exact, &fallback, &SoundSearch.walkCounter)) {
        if (SoundSearch.firstHitPath.empty()) {
            SoundSearch.firstHitCounter = SoundSearch.walkCounter;
            SoundSearch.firstHitPath = exact;
        }
        ShowPanelFolder(CurrentPanel, exact);
        SoundSearch.state = 2;
        return;
    }
    // Once a folder inside the tempo folder has been shown (state 2), folders outside are no
    // longer accepted, and the code below returns to the first hit instead.
    if (!fallback.empty() && SoundSearch.state != 2) {
        SoundSearch.state = 1;
        if (SoundSearch.firstHitPath.empty()) {
            SoundSearch.firstHitCounter = SoundSearch.walkCounter;
            SoundSearch.firstHitPath = fallback;
        }
        ShowPanelFolder(CurrentPanel, fallback);
        return;
    }
    if (fallback.empty()) {
        SoundSearch.walkCounter = 0;
        SoundSearch.state = 0;
    }
    // The cycle starts over after the first hit.
    if (!SoundSearch.firstHitPath.empty()) {
        ShowPanelFolder(CurrentPanel, SoundSearch.firstHitPath);
        SoundSearch.walkCounter = SoundSearch.firstHitCounter;
    }
}

void OpenSoundMediaFolder(const char* keyword) {
    const char* keywords[] = {keyword};
    std::string exact, fallback;
    // Tempo 1 asks for a parent named "001BPM", so a folder elsewhere arrives as the fallback, the
    // only result used here. The counter is the one the category commands move.
    FindSoundFolder(keywords, 1, 1, &exact, &fallback, &SoundSearch.walkCounter);
    if (!fallback.empty())
        ShowPanelFolder(0, fallback);
}

void SearchSoundFileName() {
    if (!RunFileSearchDlg(SoundSearchFileText))
        return;
    // FindSoundFile needs capitals. The conversion is made in the kept buffer, so the next use
    // starts from the converted text.
    for (char* c = SoundSearchFileText; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    std::string folder, name;
    if (!FindSoundFile(SoundSearchFileText, &folder, &name))
        return;
    ShowPanelFolder(CurrentPanel, folder);
    if (g_pMainFrame)
        g_pMainFrame->SelectListEntry(CurrentPanel, SoundSearchFileText);
}

void AddSoundSearchCommands(platform::CommandMap& map, std::function<ProjektInfo*()> projekt) {
    using platform::CmdUI;
    for (const SoundSearchCommand& row : kSoundSearchCommands) {
        // The row is captured by reference, which holds because the table is static. The project
        // is asked for on each call, so the command follows whichever is current then.
        map.on(row.command, [projekt, &row](int) {
            if (ProjektInfo* p = projekt())
                FindSoundByTempo(p, row.keywords, row.keywordCount, row.resetId);
        });
        map.onUpdate(row.command, [projekt, &row](int, CmdUI& ui) {
            ProjektInfo* p = projekt();
            ui.enable(p && SoundCategoryAvailable(row.category, p->pi_Tempo));
        });
    }
    map.on(33166, [](int) {});
    map.onUpdate(33166, [projekt](int, CmdUI& ui) {
        ProjektInfo* p = projekt();
        ui.enable(p && SoundCategoryAvailable(0, p->pi_Tempo));
    });
    map.on(33171, [projekt](int) {
        if (ProjektInfo* p = projekt()) {
            // Scans again on request, for example after a disc change, and marks the scan done so
            // the next category press does not repeat it.
            ScanTempoFolders(p);
            SoundSearch.scanned = 1;
        }
    });
    map.on(33210, [projekt](int) {
        if (projekt())
            SearchSoundFileName();
    });
    const std::pair<int, const char*> folders[] = {{33220, "midi"}, {33264, "bmp"}, {33265, "avi"}};
    for (const auto& [id, keyword] : folders) {
        map.on(id, [projekt, keyword](int) {
            if (projekt())
                OpenSoundMediaFolder(keyword);
        });
    }
    for (int id : {33171, 33210, 33220, 33264, 33265})
        map.onUpdate(id, [projekt](int, CmdUI& ui) { ui.enable(projekt() != nullptr); });
}
