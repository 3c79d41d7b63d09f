#pragma once

// The online mode's two small dialogs: the internet settings (the local
// internet folder and the codec of compressed sources) and the notice shown
// when the program lets go of the internet connection.

#include <cstddef>
#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"

// The codec bits of CodecFlags.
inline constexpr int kCodecMpeg = 0x1;
inline constexpr int kCodecWma = 0x2;
// OptionFlags2: the disconnect notice is not shown.
inline constexpr uint32_t kNoDisconnectNotice = 0x200;

// The old-style folder picker: a file dialog opened in the folder of the
// buffer (less one trailing separator, also when cancelled) under the title
// string; after OK the buffer holds the folder of the confirmed name, with
// its closing separator. 1 when confirmed.
int BrowseForFolder(int titleId, char* folder, std::size_t folderSize, int filterId);

class CInternetSettingsDlg : public CPaintedDlg {
public:
    explicit CInternetSettingsDlg(platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    std::string m_Folder;
    int m_UseWma = 1;
    int m_UseMpeg = 0;

private:
    void Choose(bool wma);
};

class CDisconnectDlg : public CPaintedDlg {
public:
    explicit CDisconnectDlg(platform::Window* parent);

    void onOK() override;
    void onCancel() override;

    int m_DontShowAgain = 0;

private:
    void TakeCheck();
};

// Command "Réglages Internet...": edits the internet folder and the codec
// flags; Cancel changes nothing.
void RunInternetSettingsDlg();
// Shown when the online connection ends, unless the user turned it off.
void ShowDisconnectNotice();
