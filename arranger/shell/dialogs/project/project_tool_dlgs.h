#pragma once

// The project's small tool dialogs: the time grid with its tempo dialog, the
// undo settings, the information of a sample project and of an arrangement,
// and the question whether a command is to act on every open project.

#include <cstdint>

#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;

inline constexpr int IDD_BPM_SETTINGS = 130;
inline constexpr int IDD_GRID_SETTINGS = 132;
inline constexpr int IDD_UNDO_SETTINGS = 133;
inline constexpr int IDD_PROJECT_INFO = 160;
inline constexpr int IDD_APPLY_TO_ALL = 167;
inline constexpr int IDD_ARRANGEMENT_INFO = 1542;

inline constexpr uint32_t IDS_GRID_NOT_DEFINED = 1879;

class CBpmSettingsDlg : public CPaintedDlg {
public:
    explicit CBpmSettingsDlg(platform::Window* parent);
    void doDataExchange(platform::DataExchange& dx) override;

    double m_Tempo = 120.0;
};

// The grid of a project from a tempo, from the marked range or from the
// range divided into steps. The grid step and offset change as the user
// works; leaving the dialog switches the grid on (OK) or off (Cancel).
class CGridSettingsDlg : public CPaintedDlg {
public:
    CGridSettingsDlg(ProjektInfo* projekt, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int m_Choice = 0; // 0..3, radio buttons 150..153
    int m_Steps = 4;
    double m_Tempo = 120.0;
    double m_LastValidTempo = 120.0;

private:
    void OnRadio(int id);
    void GridFromRange();
    void DivideRange();
    void ApplyTempoText();
    void EnableDefinedGrid();
    void Leave(bool ok);

    ProjektInfo* projekt_;
    bool initialising_ = false;
};

class CUndoSettingsDlg : public CPaintedDlg {
public:
    explicit CUndoSettingsDlg(platform::Window* parent);
    void doDataExchange(platform::DataExchange& dx) override;

    int m_Arrangements = 0;
    int m_RamSamples = 0;
    int m_DiskSamples = 0;
    int m_Depth = 1;
};

class CProjectInfoDlg : public CPaintedDlg {
public:
    CProjectInfoDlg(ProjektInfo* projekt, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;

    int m_Protected = 0;

private:
    ProjektInfo* projekt_;
};

class CArrangementInfoDlg : public CPaintedDlg {
public:
    CArrangementInfoDlg(ProjektInfo* arrangement, platform::Window* parent);
    bool onInitDialog() override;

private:
    ProjektInfo* arrangement_;
};

// True on OK with the typed tempo in tempo.
bool RunBpmSettingsDlg(ProjektInfo* projekt, double& tempo);
void RunGridSettingsDlg(ProjektInfo* projekt);
void RunUndoSettingsDlg();
void RunProjectInfoDlg(ProjektInfo* projekt);
void RunArrangementInfoDlg(ProjektInfo* arrangement);
// The dialog's end code: 1 (OK) to act on all projects.
int32_t ConfirmApplyToAllProjects();
