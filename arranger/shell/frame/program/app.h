#pragma once

// The arranger's application object: start-up and shut-down in their fixed
// order, the document template, idle work, help id remapping, the
// application's commands and the switch to the English language module.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/model/project/document/document_core.h"
#include "platform/drives/drives.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/single_instance.h"

class CMainFrame;
class CProjectFrameFactory;

// A path as the system gives it (UTF-8) in the program's code page, once;
// a name the code page cannot hold gets one message and is refused.
bool PathFromSystem(std::string_view utf8, std::string& path);

class CQav4App : public platform::CommandTarget {
public:
    static constexpr int kRecentFiles = 4;

    CQav4App();
    ~CQav4App() override;

    // Start-up with the raw command line (the text after the program name,
    // in the system's UTF-8); false ends the program.
    bool InitInstance(const std::string& commandLine);
    int ExitInstance();
    bool OnIdle(long count);
    // SIGTERM or SIGHUP: with nothing unsaved the program ends as its Exit
    // does; otherwise it ends writing nothing, so the next start asks its
    // crash question.
    void OnEndSignal();
    // The display went away: writes what the clean end writes, with no
    // window left to ask; returns the program's exit code.
    int EndWithoutDisplay();
    // The start is done and the loop runs next; an end signal that came
    // during the start is answered there.
    void StartMainLoop();
    // Remaps the help context and hands it to the help system (logged).
    void WinHelp(uint32_t data, uint32_t command);
    static uint32_t RemapHelpId(uint32_t data);
    uint32_t LastHelpId() const { return lastHelpId_; }

    bool onCommand(int id) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    const platform::CommandMap& Commands() const { return commands_; }

    bool SwitchLanguageDll(bool use);
    bool LanguageLoaded() const { return language_ != nullptr; }
    bool FirstInstance() const { return firstInstance_; }
    bool OpenDocumentFile(const char* path);
    void AddToRecentFileList(const char* path);
    void OnOpenRecentFile(int id);

    long GetProfileNumber(const char* section, const char* key, long defaultValue);
    [[nodiscard]] bool WriteProfileNumber(const char* section, const char* key, long value);
    double GetProfileDouble(const char* section, const char* key, double defaultValue);
    [[nodiscard]] bool WriteProfileDouble(const char* section, const char* key, double value);

    // The program's own resources, loaded by InitInstance (or by a test).
    bool LoadOwnResources();
    platform::ResourceModule& OwnResources() { return own_; }
    CMainFrame* MainFrame() const { return mainFrame_.get(); }
    CQavMultiDocTemplate* DocTemplate() const { return docTemplate_.get(); }
    const platform::Font& ProgramFont() const { return programFont_; }
    void SetProgramFont(const platform::LogFont& lf) { programFont_.create(lf); }
    std::vector<std::string>& RecentFiles() { return recent_; }
    bool ShowSplash() const { return showSplash_; }

private:
    void InstallDrives();
    void LoadRecentFileList();
    void SaveRecentFileList();

    platform::ResourceModule own_;
    bool settingsRead_ = false;
    std::unique_ptr<platform::ResourceModule> language_;
    // Held while this is the user's first running instance; a later one
    // leaves the crash marker to it.
    std::unique_ptr<platform::SingleInstance> instance_;
    bool firstInstance_ = true;
    std::unique_ptr<CMainFrame> mainFrame_;
    std::unique_ptr<CProjectFrameFactory> frames_;
    std::unique_ptr<CQavMultiDocTemplate> docTemplate_;
    std::unique_ptr<platform::DriveTable> drives_;
    platform::Font programFont_;
    platform::CommandMap commands_;
    std::vector<std::string> recent_, recentAtStart_;
    bool opened_ = false;
    uint32_t lastHelpId_ = 0;
    bool showSplash_ = true;
    bool abandoned_ = false;
    bool loopRunning_ = false;
    bool endPending_ = false;
};

extern CQav4App theApp;

// Compares two folder paths without regard to case after removing one
// trailing separator from each (in place); 0 when equal.
int ComparePaths(char* a, char* b);

// Raises the process's open-file limit to at least n; a higher limit stays.
void RaiseFileHandleLimit(unsigned long n);
