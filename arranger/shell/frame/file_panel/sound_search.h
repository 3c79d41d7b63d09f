#pragma once

// The sound search by tempo: sound CDs keep their loops in folders named
// after the tempo ("095BPM") with one folder per instrument inside. The
// category commands move the current file-manager panel to the instrument
// folder that fits the project's tempo, each press to the next one; a scan
// of the CD-ROM drives records which tempos and instruments exist.

#include <cstdint>
#include <functional>
#include <string>

struct ProjektInfo;
namespace platform {
class CommandMap;
}

inline constexpr int kSoundCategories = 12;
inline constexpr int kSoundTempoSlots = 26; // 60 to 310 BPM in steps of 10

// One row of the category table: the command, its category (-1: none), the
// folder-name keywords and the number that tells its search from others'.
struct SoundSearchCommand {
    int command;
    int category;
    const char* const* keywords;
    int keywordCount;
    int resetId;
};
extern const SoundSearchCommand kSoundSearchCommands[13];
const SoundSearchCommand* FindSoundSearchCommand(int command);

// The availability flags, slot x 12 + category (slot = tempo / 10 - 6).
extern uint8_t SoundSearchFlags[kSoundTempoSlots * kSoundCategories];

// The state of the search for the program run.
struct SoundSearchState {
    int scanned = 0;
    int lastResetId = 0;
    int32_t walkCounter = 0;
    int32_t firstHitCounter = 0;
    std::string firstHitPath;
    int state = 0; // 0 nothing found, 1 a folder outside, 2 inside the tempo folder
};
extern SoundSearchState SoundSearch;
// The file-name search's text, kept between uses.
extern char SoundSearchFileText[260];

// All flags on, so every command is enabled until the first scan.
void InitSoundSearchFlags();
void ResetSoundSearch(bool counters);
// Whether a category command is enabled at a tempo (BPM, truncated). A tempo
// outside the table has no flag: its commands stay enabled.
bool SoundCategoryAvailable(int category, double tempo);

// Found folders are given in drive-letter form ("D:\120BPM\Bass\").
// The walk: the CD-ROM drives C: to Y:, depth first, each folder's entries
// by name; every entry visited counts one position.
int FindSoundFolder(const char* const* keywords, int count, int32_t tempo, std::string* exact,
                    std::string* fallback, int32_t* walkCounter);
// The first folder named after the tempo ("%03ldBPM", any case); empty when
// there is none.
std::string FindTempoFolder(int32_t tempo);
// The first entry (file or folder) whose name holds the text, in capitals;
// false when none does. The folder of the hit and its name are given.
bool FindSoundFile(const std::string& text, std::string* folder, std::string* name);

void ScanTempoFolders(ProjektInfo* projekt);
void FindSoundByTempo(ProjektInfo* projekt, const char* const* keywords, int count, int resetId);
// The "midi", "bmp" and "avi" folder commands: panel 0 shows the next folder
// of that name.
void OpenSoundMediaFolder(const char* keyword);
// Asks for a name and shows the first entry that holds it.
void SearchSoundFileName();

// The search's commands on a command map; they work on the project given,
// and show grey without one.
void AddSoundSearchCommands(platform::CommandMap& map, std::function<ProjektInfo*()> projekt);
