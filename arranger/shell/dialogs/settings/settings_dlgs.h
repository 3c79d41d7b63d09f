#pragma once

// The arranger's three settings dialogs: the key levels of the selected
// video and picture objects (applied at each move), the system settings
// (folders, buffers, the largest file kept in memory, SSE) and the audio and
// video options. They read and write the program-wide settings; the frame
// saves them to the profile.

#include <cstdint>
#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;
struct PlayListEntry;

// Where the key level dialog was closed (left -1: never), for the run.
extern int32_t MixKeyDlgLeft, MixKeyDlgTop;

class CMixKeyLevelDlg : public CPaintedDlg {
public:
    CMixKeyLevelDlg(ProjektInfo* projekt, uint32_t command, uint32_t captionId,
                    platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // Fills A, B and the toggle from the object as the command reads it.
    void ReadFrom(const PlayListEntry* entry);
    // Writes the values into every selected video and picture object.
    void Apply();

    ProjektInfo* m_Projekt;
    uint32_t m_Command;
    uint32_t m_CaptionId;
    int m_A = 0;
    int m_B = 0;
    int m_Toggle = 0;

private:
    void StorePosition();
    void ShowValues();
};

// The first selected video or picture object of the arrangement, or null.
PlayListEntry* FirstSelectedVideoEntry(ProjektInfo* projekt);
// 1 after Enter, 0 after the close button or without a selected video or
// picture object (then nothing is shown).
int RunMixKeyLevelDlg(ProjektInfo* projekt, uint32_t command, uint32_t captionId);

class CSystemSettingsDlg : public CPaintedDlg {
public:
    // Takes the settings of the current output mode.
    explicit CSystemSettingsDlg(platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    std::string m_Import, m_Temp1, m_Temp2, m_Arrangements;
    int m_StudioBuffer = 0;
    int m_AudioBuffer = 0;
    int m_BufferCount = 0;
    int m_MaxKByte = 0;
    int m_Rate22 = 0;
    int m_Mono = 0;

private:
    void OnBrowse(int button);
    void OnStep(int button);
    void OnSse();
};

void RunSystemSettingsDlg();

class CAVOptionsDlg : public CPaintedDlg {
public:
    explicit CAVOptionsDlg(platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
};

void RunAVOptionsDlg();
