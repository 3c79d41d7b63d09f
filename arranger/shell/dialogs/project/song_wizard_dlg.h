#pragma once

// The Song Wizard: cuts the arrangement's time line into named song parts
// (ranges), each a number of loops of a length in bars at the tempo of a
// base loop chosen in its own wave list, and appends, inserts, copies, cuts,
// pastes and deletes whole parts.

#include <cstdint>
#include <memory>
#include <string>

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;
struct PlayListEntry;
class CMyListBox;

// The wizard's settings for the program run.
struct SongWizardSettings {
    int32_t loopCount = 4;  // 1 to 8
    int32_t loopLength = 1; // bars: 1, 2 or 4
    std::string partType = "Intro";
    int32_t variations[8] = {};
    std::string partName;
};
extern SongWizardSettings SongWizard;

class CSongWizardDlg : public CBackgroundDlg {
public:
    CSongWizardDlg(ProjektInfo* projekt, platform::Window* parent);
    ~CSongWizardDlg() override;

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The operations of the buttons, also for tests.
    void AddPart(bool insert);
    void DeletePart(bool cut);
    void InsertCopy(bool append);
    void ReadVariations();
    void FillPartList();
    void UpdateButtons();
    CMyListBox* WaveList() const { return list_.get(); }

    ProjektInfo* m_Projekt;

private:
    void OnLoopCount();
    void OnLoopLength();
    void OnPartType();
    void OnPartSelected();
    void ShowCombos();
    void MarkPart(const PlayListEntry* range);
    void RestoreBrowserList();
    // The dialog's buttons and lists, bound by id.
    void BindCommands();
    void OnVariationChosen(int id);
    void ShuffleVariations();
    void UndoOrRedo(bool undo);

    std::unique_ptr<CMyListBox> list_;
    CRepeatButton buttons_[16];
    platform::CommandMap commands_;
    platform::CommandMap selections_;
};

// The range whose span is the marked range, or null.
PlayListEntry* RangeOfMarkedRange(ProjektInfo* projekt);
// Without a wave file chosen in a browser shows message 321; else runs the
// dialog.
void RunSongWizard(ProjektInfo* projekt);
