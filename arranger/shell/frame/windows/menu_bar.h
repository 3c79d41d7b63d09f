#pragma once

// The skinned bar across the top of the main frame in place of a menu bar:
// five buttons that open the File, Edit, Effects, Window and Help menus as
// owner-drawn popups, the status field, and three buttons for the
// maximised project window.

#include <array>
#include <memory>
#include <string>

#include "arranger/shell/controls/repeat_button.h"
#include "platform/ui/dialogs/dialog.h"

class CMenuBarDlg : public platform::Dialog {
public:
    static constexpr int kButtonWidth = 95;
    static constexpr int kButtonStep = 74;
    static constexpr int kHeight = 17;
    static constexpr int kStatusChars = 200;
    // Distances of the minimise, restore and close buttons' left edges from
    // the bar's right end.
    static constexpr int kWindowButtonOffsets[3] = {54, 39, 22};
    static constexpr platform::ColorRef kStatusColor = platform::Rgb(120, 154, 181);
    static constexpr platform::ColorRef kStatusTextColor = platform::Rgb(19, 37, 66);

    explicit CMenuBarDlg(platform::Window* owner);
    ~CMenuBarDlg() override;

    bool Create();
    void ShowStatus(const char* text);
    // Takes the captions from the current resources' template again (after
    // a change of language) and clears the status field.
    void ReloadTexts();
    const char* StatusText() const { return status_; }
    void ShowWindowButtons();
    void HideWindowButtons();
    void EnableStatusField(bool on) { statusEnabled_ = on ? 1 : 0; }
    void SetLayoutFlag(int flag) { layoutFlag_ = flag; }
    platform::Rect StatusRect() const { return statusRect_; }
    CRepeatButton* Button(int index) const { return buttons_[index].get(); }
    // Opens the menu of button 0 to 4 (commands 367 to 371).
    // Opens a title's menu; Left and Right, Alt with a letter and the mouse
    // over another title then move the open menu along the bar.
    void OpenMenu(int index, bool fromKeyboard = false);
    // Alt with a letter outside a menu: opens the first title with that
    // letter; false when none has it.
    bool OpenMenuOfLetter(char letter);
    // The title whose first letter it is, after `after` round the bar; -1 none.
    int TitleOfLetter(char letter, int after) const;
    // Where the menu of a button opens, in screen coordinates.
    platform::Point MenuPosition(int index) const;

    bool onInitDialog() override;
    void onOK() override {}
    void onCancel() override {}
    // The bar deletes itself with its window.
    void postNcDestroy() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    // Between the Help button and the minimise button.
    void PlaceStatusRect();
    void DrawStatus();
    void PaintStatus(platform::Canvas& dc);

    char status_[kStatusChars] = {};
    platform::ColorRef statusBack_ = kStatusColor;
    platform::Rect statusRect_;
    int statusEnabled_ = 0;
    int layoutFlag_ = 0;
    std::array<std::unique_ptr<CRepeatButton>, 8> buttons_;
};

// The program's one menu bar (null until created).
extern CMenuBarDlg* MenuBar;
// Creates the bar when it does not exist and shows it with the window
// buttons hidden.
void ShowMenuBar();
