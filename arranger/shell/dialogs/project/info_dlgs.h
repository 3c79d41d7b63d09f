#pragma once

// The small information dialogs: the about box, the memory overview and the
// system information with their drive lists, the picture notice, the file
// name of the CD search, the video window size and the wave file
// information box the browser holds open while the right button is down.

#include <cstdint>
#include <string>
#include <vector>

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/core/memory_status.h"

struct ProjektInfo;

// One line per readable drive from C: to Y:, "%c: " and its free bytes
// (kilobytes when inKilobytes) with dotted groups, " (CD-ROM)" for a CD-ROM
// drive.
std::vector<std::string> DriveListLines(bool inKilobytes);

// The memory overview's rows: the control and the byte counter of each
// memory type it shows, then the sum of all types.
struct MemoryRow {
    int control;
    int memType; // -1: the sum of all types
};
extern const MemoryRow kMemoryRows[17];

using platform::AvailableMemoryKb;

class CAboutDlg : public CPaintedDlg {
public:
    explicit CAboutDlg(platform::Window* parent);
    bool onInitDialog() override;

private:
    CRepeatButton ok_;
};

class CMemoryInfoDlg : public CPaintedDlg {
public:
    explicit CMemoryInfoDlg(platform::Window* parent);
    bool onInitDialog() override;

private:
    CRepeatButton ok_;
};

class CSystemInfoDlg : public CPaintedDlg {
public:
    explicit CSystemInfoDlg(platform::Window* parent);
    bool onInitDialog() override;

private:
    CRepeatButton ok_;
};

class CImageNoticeDlg : public CPaintedDlg {
public:
    explicit CImageNoticeDlg(platform::Window* parent);
    bool onInitDialog() override;

private:
    CRepeatButton ok_;
};

class CFileSearchDlg : public CPaintedDlg {
public:
    explicit CFileSearchDlg(platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string m_Text;
};

class CVideoResolutionDlg : public CPaintedDlg {
public:
    explicit CVideoResolutionDlg(platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    int m_Width = 320;
    int m_Height = 240;
};

class CFileInfoDlg : public platform::Dialog {
public:
    explicit CFileInfoDlg(platform::Window* parent);
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The box open now, or null.
    static CFileInfoDlg* Open();

    std::string m_Path, m_Copyright, m_Software, m_Name, m_Comment, m_Harmony, m_Bpm;
    ProjektInfo* m_Projekt = nullptr;
    platform::Point m_Point;
    bool m_Hover = false; // the browser's form: no OK, above the point

private:
    void CloseOnRelease();
};

void RunAboutDlg();
void RunMemoryInfoDlg();
void RunSystemInfoDlg();
void RunImageNoticeDlg();
// 1 and the edited text (at most 259 characters) after OK, 0 after cancel.
int RunFileSearchDlg(char* text);
// 1 and the size after OK, 0 after cancel.
int RunVideoResolutionDlg(int* width, int* height);
// The project's information (a modal box with OK), or with a null project
// the WAVE file's, held above the screen point until the right button is
// released over it.
void RunFileInfoDlg(ProjektInfo* projekt, const char* path, int screenX, int screenY);
