#pragma once

// The dialogs on an arrangement's objects and a few display options: the
// information, list, name and repeat dialogs, the display options and the
// option flags. Each runner opens its dialog and applies what it confirms.

#include <string>

#include "arranger/model/project/document/object_dialogs.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;
struct PlayListEntry;

class CObjectInfoDlg : public CBackgroundDlg {
public:
    CObjectInfoDlg(PlayListEntry* object, platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    PlayListEntry* m_Object;
    std::string m_Name, m_File, m_Comment, m_Tempo, m_Copyright, m_Key, m_Software, m_VideoSize,
        m_FrameRate;

private:
    CRepeatButton buttons_[3];
};

class CObjectDlg144 : public CPaintedDlg {
public:
    CObjectDlg144(ProjektInfo* projekt, platform::Window* parent);
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    ProjektInfo* m_Projekt;

private:
    void SelectionChanged();
    void Find();
};

class CObjectNameDlg : public CPaintedDlg {
public:
    explicit CObjectNameDlg(platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    std::string m_Name;
};

class CRepeatObjectsDlg : public CPaintedDlg {
public:
    CRepeatObjectsDlg(ProjektInfo* projekt, const RepeatValues& values, platform::Window* parent);
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    ProjektInfo* m_Projekt;
    RepeatValues m_Values;

private:
    void ShowStep();
    void ShowTotal();
    void ShowCount();
    int32_t Parse(int id) const;
};

class CDisplayOptionsDlg : public CPaintedDlg {
public:
    CDisplayOptionsDlg(int viewMode, platform::Window* parent);
    void doDataExchange(platform::DataExchange& dx) override;
    int m_Checks[16] = {};
    int m_ViewMode = 0;
};

class COptionFlagsDlg : public CPaintedDlg {
public:
    explicit COptionFlagsDlg(platform::Window* parent);
    void doDataExchange(platform::DataExchange& dx) override;
    int m_Checks[4] = {};
};

void RunObjectInfoDialog(ProjektInfo* projekt);
void RunObjectListDialog(ProjektInfo* projekt);
void RunObjectNameDialog(ProjektInfo* projekt);
void RunRepeatObjectsDialog(ProjektInfo* projekt);
void RunOptionFlagsDialog();
// The display options dialog itself: the view's command calls it through
// RunDisplayOptionsDialog.
void RunDisplayOptionsDlg(ProjektInfo* projekt);

// Control ids of the check boxes, in the order of the option bits.
inline constexpr int kDisplayOptionChecks[16] = {125, 126, 127, 128, 136, 148, 138, 242,
                                                 129, 130, 131, 132, 135, 149, 137, 243};
inline constexpr int kOptionFlagChecks[4] = {281, 277, 280, 278};
