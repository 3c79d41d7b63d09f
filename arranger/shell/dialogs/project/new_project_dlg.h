#pragma once

// The new arrangement dialog and what makes the arrangement it asks for: the
// track layout row, the mix volume, the first window's place and markers.

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;

class CNewProjectDlg : public CBackgroundDlg {
public:
    explicit CNewProjectDlg(platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int m_TrackChoice = 2;
    int m_VolumeChoice = 1;
    int m_RateChoice = 0;
    int m_ChannelChoice = 0;

private:
    CRepeatButton ok_, cancel_, help_;
};

// The remembered choices of the dialog while the program runs, and the
// counter of default names.
extern int NewProjectTrackChoice;
extern int NewProjectVolumeChoice;
extern long NewProjectCounter;

void RunNewProjectDialog();
// A new arrangement as the dialog last made one, without asking; null when
// it cannot be made.
ProjektInfo* NewArrangementWithLastChoices();
void MarkLayoutTracks(ProjektInfo* projekt);
void PlaceNewArrangementWindow(ProjektInfo* projekt);
