#pragma once

// The transport bar: a small skinned tool window over the main frame whose
// buttons send the frame the same commands as the menus and accelerators,
// with the tempo and grid displays. At most one exists; it remembers its
// position in the profile.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/controls/controls.h"

struct TransportButton {
    int control;
    int command;
    int tipString;
    const char* up;
    const char* down;
    uint32_t style;
    int x, y, width, height;
};
inline constexpr int kTransportButtons = 12;
extern const TransportButton kTransportTable[kTransportButtons];

class CTransportDialog : public CPaintedDlg {
public:
    explicit CTransportDialog(platform::Window* owner);
    ~CTransportDialog() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    // Enter and Esc leave the tool window open.
    void onOK() override {}
    void onCancel() override {}

    // The display menu a right click at this client point opens (454 tempo,
    // 486 grid), 0 outside both displays.
    int DisplayMenuAt(platform::Point client) const;

    void SetBpmText(const std::string& text);
    void SetGridText(const std::string& text);
    // The tempo box selects the row of this tempo; another tempo shows its
    // number with no row selected.
    void ShowTempo(double tempo);
    platform::ComboBoxControl* TempoBox() const;
    // The rows of the tempo box: each holds its tempo, the last asks for
    // another one. The sound search fills the box anew after its scan.
    void FillTempoBox(const std::vector<std::pair<int, std::string>>& tempos);
    static constexpr uintptr_t kOtherTempoRow = 0;
    CTextDisplay& TempoDisplay() { return tempo_; }
    CTextDisplay& GridDisplay() { return grid_; }
    CRepeatButton* Button(int control);

    // The tool-tip string of a control, 0 for none.
    static int ToolTipString(int control);
    // The command a control sends, 0 for none.
    static int CommandOf(int control);

protected:
    int closeImage(bool pressed) const override;

private:
    void PaintSkinnedFrame(platform::Canvas& dc);
    void PaintCaption(platform::Canvas& dc, int w, int h);

    CTextDisplay tempo_;
    CTextDisplay grid_;
    std::array<CRepeatButton, kTransportButtons> buttons_;
};

// The one transport bar, null while closed.
extern CTransportDialog* TransportDialog;
void ToggleTransportDialog();
int IsTransportDialogOpen();
