#pragma once

// The free notes of a project, kept in a text file beside the project file
// (its name with the extension ".ASC"): the text as the edit holds it, lines
// ended by CR LF, and one zero byte.

#include <cstdint>
#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;

inline constexpr int IDD_PROJECT_NOTES = 124;
inline constexpr uint32_t IDS_NOTES_CAPTION = 1947;
inline constexpr int32_t kNotesBufferBytes = 33000;
inline constexpr int32_t kNotesTextLimit = 32000; // with the terminating zero

// The notes file of a project as the drive table finds it (an existing file
// whatever the case of its name); empty when the project has no name.
std::string ProjectNotesPath(const ProjektInfo* projekt);

class CProjectNotesDlg : public CPaintedDlg {
public:
    CProjectNotesDlg(ProjektInfo* projekt, char* buffer, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    // Button 2 cuts: Escape and the close request cut the selection too.
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int m_ReadOnly = 0;
    int m_ShowAtOpen = 0;

private:
    void SaveText();

    ProjektInfo* projekt_;
    char* buffer_;
};

// Runs the dialog and stores the two check boxes in the project's flags.
void RunProjectNotesDlg(ProjektInfo* projekt);
// After a project was opened from a file: its notes when it asks for them.
void ShowProjectNotesIfAsked(ProjektInfo* projekt);

// The window position of the notes, kept for the program run.
extern int32_t NotesWindowLeft;
extern int32_t NotesWindowTop;
