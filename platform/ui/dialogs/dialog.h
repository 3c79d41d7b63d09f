#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rc/resource_script.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/windows/window.h"

namespace platform {

// Dialog units of templates in "MS Sans Serif" 8: fixed base units of 6 by
// 13 pixels, one unit 1.5 pixels across and 1.625 down, rounded.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
Rect DialogUnitsToPixels(int x, int y, int w, int h);

// Dialog styles beyond the window styles.
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_CENTER = 0x800;

class Dialog;

// One pass of data exchange between a dialog's controls and its members.
struct DataExchange {
    Dialog* dialog = nullptr;
    bool save = false;
    bool failed = false;
};

// A dialog built from a template of the current resources: its size in
// dialog units, its controls by id, class, text, style and rectangle. Modal
// runs go through the installed modal driver; the program's driver runs the
// real loop, a test's answers with an end code, which the dialog receives
// as that button's command (so IDOK runs `onOK` with its data exchange).
class Dialog : public Window {
public:
    Dialog(int templateId, Window* parent);
    ~Dialog() override;

    int templateId() const { return templateId_; }
    Window* parentWindow() const { return parentWindow_; }

    int doModal();
    // Creates the dialog modeless (shown when the template says visible).
    [[nodiscard]] bool createModeless();
    void endDialog(int code);
    bool ended() const { return ended_; }
    int endCode() const { return endCode_; }

    virtual bool onInitDialog();
    virtual void onOK();
    virtual void onCancel();
    virtual void doDataExchange(DataExchange& dx) {}
    bool updateData(bool save = true);

    Window* getItem(int id) const { return item(id); }
    void setItemText(int id, const std::string& text);
    std::string getItemText(int id) const;
    void setItemInt(int id, int value);
    int getItemInt(int id, bool* ok = nullptr) const;
    void checkButton(int id, int state);
    int isButtonChecked(int id) const;
    // Puts `control` in place of the template's item with this id: same
    // rectangle, text, style and id. The control must outlive the dialog's
    // window (a member of the dialog object).
    bool subclassItem(int id, Window& control);
    void centerWindow(Window* over = nullptr);
    // Grows the item down until its whole text fits as a static draws it
    // (words wrapped at the item's width), moves the items below it down and
    // grows the dialog with it. Returns the pixels grown.
    int growItemToText(int id);

    // Exchange by id. Text keeps at most maxLen bytes (0 = no limit); a
    // number outside its range shows the message (with %d or %g for the
    // bounds) through the modal driver and fails the exchange.
    void ddxText(DataExchange& dx, int id, std::string& value, int maxLen = 0);
    void ddxInt(DataExchange& dx, int id, int& value, int minValue, int maxValue,
                const std::string& rangeMessage = {});
    void ddxDouble(DataExchange& dx, int id, double& value, double minValue, double maxValue,
                   const std::string& rangeMessage = {});
    void ddxCheck(DataExchange& dx, int id, int& value);
    // The index of the checked button of the group that starts at firstId
    // (-1 when none).
    void ddxRadio(DataExchange& dx, int firstId, int& value);
    void ddxComboIndex(DataExchange& dx, int id, int& value);
    void ddxScroll(DataExchange& dx, int id, int& value);

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;
    bool preTranslateMessage(uint32_t msg, WParam wparam, LParam lparam) override;
    bool stopsPreTranslation() const override { return modal_ && !ended_; }

protected:
    // Builds the window and the controls; false when the template is missing.
    bool build(bool visible);
    // What the modal and modeless runs build: the template (a window without
    // one, a property sheet, builds itself).
    virtual bool buildWindow(bool visible) { return build(visible); }
    // The template the modal run names to the driver.
    void setTemplateId(int id) { templateId_ = id; }
    // A page of a sheet: built later as a child of the sheet.
    void setParentWindow(Window* parent) { parentWindow_ = parent; }
    const DialogTemplate* dialogTemplate() const { return template_; }

private:
    // Shows a refused value's message, puts the focus on its item and fails
    // the exchange.
    void failExchange(DataExchange& dx, int id, const std::string& message);

    int templateId_;
    Window* parentWindow_;
    const DialogTemplate* template_ = nullptr;
    std::vector<std::unique_ptr<Window>> owned_;
    bool ended_ = false;
    bool modal_ = false;
    int endCode_ = 0;
};

// A plain message box through the modal driver; the real run shows the
// system's box. Returns IDOK, IDCANCEL, IDYES, IDNO ... by the style.
int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                   uint32_t style);

// The texts of the standard buttons in the program's language (Windows-1252),
// by end code: IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE. Message
// boxes and the standard dialogs show them in place of the window system's
// own words; an empty text (or no function) keeps those.
void SetButtonTexts(std::function<std::string(int code)> texts);
std::string ButtonText(int code);

} // namespace platform
