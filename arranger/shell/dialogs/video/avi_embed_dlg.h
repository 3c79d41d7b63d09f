#pragma once

// The video linked to a project, or without one the program's video of the
// takes: its file, start offset (as a time code), time factor and flags, and
// a preview of it. OK keeps the choices; a name the project file cannot hold
// is refused with a message.

#include <cstdint>
#include <string>

#include "platform/ui/core/geometry/command.h"
#include "platform/ui/dialogs/dialog.h"

struct ProjektInfo;

class CAviEmbedDlg : public platform::Dialog {
public:
    // rate: the sample rate of the offset's time code without a project.
    CAviEmbedDlg(ProjektInfo* projekt, int32_t rate, platform::Window* parent);
    ~CAviEmbedDlg() override;
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    // The dialog's buttons and edits, bound by id.
    void BindCommands();
    void OnBrowse();
    void OnUnlink();
    void OnPreview();
    void SetFlag(uint32_t flag, bool on);
    void CloseDevice();
    bool FileFits();

    ProjektInfo* projekt_;
    int32_t rate_;
    char* file_;
    uint32_t* flags_;
    int32_t* offset_;
    double* factor_;
    // The settings as the dialog found them, back after Cancel.
    std::string savedFile_;
    uint32_t savedFlags_ = 0;
    int32_t savedOffset_ = 0;
    double savedFactor_ = 0;
    bool previewing_ = false;
    bool showing_ = false; // the controls are being filled
    platform::CommandMap commands_;
    // The notification code of the command being carried out.
    int commandCode_ = 0;
};

// The dialog without a project, for the record dialog's takes.
void RunAviEmbedDlg(ProjektInfo* projekt, int32_t rate, platform::Window* parent);
