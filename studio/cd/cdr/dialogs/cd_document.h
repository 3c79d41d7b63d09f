#pragma once

// The CD document: a TOC file loaded without frame or view, written to one
// or more discs through the recorder, and the recorder and disc
// information commands. The main window's burn command reaches it through
// WriteCdFromTocFile. GUI thread.

#include <memory>
#include <string>

#include "platform/ui/core/geometry/command.h"

namespace platform {
class Window;
}

namespace studio {

class CToc;
class CTocText;
class COnTheFlySource;
class CCdRecorder;

class CCDaudioDoc : public platform::CommandTarget {
public:
    // main: the window the message bars and dialogs stand over.
    explicit CCDaudioDoc(platform::Window* main);
    ~CCDaudioDoc() override;
    CCDaudioDoc(const CCDaudioDoc&) = delete;
    CCDaudioDoc& operator=(const CCDaudioDoc&) = delete;

    bool OnNewDocument();
    // Storing writes the TOC text with its header lines; loading reads the
    // archive's text into a new TOC. A load that fails (after the reader's
    // own messages) marks the document modified and answers false.
    bool SerializeToc(CTocText& archive, bool storing);
    void DeleteContents();
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // 1002 write, 1150 disc information, 1200 self test; new file and save
    // as do nothing. Write, new, save and save as are enabled while a TOC is
    // loaded.
    bool onCommand(int id) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    bool OnUpdateWriteCd() const { return toc_ != nullptr; }

    // The copies of the loaded TOC, each from the start of its source.
    void OnWriteCd();
    void ShowRecorderInfo();
    void OnDiscInfo();
    void OnSelfTest();

    CToc* toc() const { return toc_.get(); }
    std::string title;

    // The last write's copies: processed and written.
    int copiesProcessed = 0;
    int copiesWritten = 0;

private:
    // The recorder the user picks, opened while its status bar shows; null
    // when none is picked.
    std::unique_ptr<CCdRecorder> OpenChosenRecorder();
    platform::Window* main_;
    std::unique_ptr<CToc> toc_;
    platform::CommandMap commands_;
    bool modified_ = false;
};

// The write log's file: key "CDR-Log" of section "Path", else
// "CDR-Log.txt" in the studio's data folder.
std::string CdrWriteLogPath();

// Loads the TOC file at path (UTF-8), starts source on it and writes the
// copies the user asks for; the closing box. 1 when a write run took place,
// 0 when the file could not be opened or read, or the source did not start
// (no recorder is touched then).
int WriteCdFromTocFile(platform::Window* owner, const std::string& path, COnTheFlySource& source);
// The information commands over the main window; 1.
int ShowCdDriveInfo(platform::Window* owner);
int ShowCdDiscInfo(platform::Window* owner);

} // namespace studio
