#pragma once

// The video compressor choice of the AVI conversion (template 332) and the
// "MS Audio Codec" dialog of the WMA export (template 475).

#include <string>
#include <vector>

#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/media/avi_writer.h"
#include "platform/ui/dialogs/dialog.h"

struct ProjektInfo;

inline constexpr int kVideoCompressorKind = 2;

class CCompressorSelectDlg : public platform::Dialog {
public:
    CCompressorSelectDlg(int kind, platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The preferred compressor of the kind without showing the dialog, or
    // null when none is preferred.
    const platform::VideoCompressor* EnumerateCompressors();
    // The selection after the dialog has run; null for none.
    const platform::VideoCompressor* GetSelectedCompressor() const { return selected_; }
    // The names of the list (with the dialog's window in combo 483); the
    // preferred compressor, or null.
    const platform::VideoCompressor* FillCompressorList();
    const std::vector<platform::VideoCompressor>& Listed() const { return listed_; }

private:
    void TakeSelection();

    int kind_;
    std::vector<platform::VideoCompressor> listed_;
    const platform::VideoCompressor* selected_ = nullptr;
    platform::VideoCompressor chosen_{};
};

// The compressor for a conversion: the preferred one, else the user's choice
// in the dialog (null after Cancel or without a choice).
const platform::VideoCompressor* ChooseVideoCompressor();

// The Auto Play choice of the WMA dialog (1 at program start, not stored).
extern int WmaAutoPlay;

class CAudioCodecDlg : public CPaintedDlg {
public:
    CAudioCodecDlg(ProjektInfo* projekt, int formatRow, platform::Window* parent);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void GetFormatIndex(int* row) const;
    // One row as the list shows it.
    static std::string FormatRowText(int row);

private:
    ProjektInfo* projekt_;
    int row_;
};

// Runs the dialog without a project on row MSAParamSet; OK stores the row.
void RunAudioCodecDlg();
