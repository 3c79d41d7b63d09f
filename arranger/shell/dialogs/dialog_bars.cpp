/*
 * Keeps a docked bar in step with its frame: the idle update asks the parent for the state of each
 * skinned button's command, and button commands travel the other way, to the parent. The bar
 * paints its own background and answers tool tip requests from the string table.
 */
#include "arranger/shell/dialogs/dialog_bars.h"

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/dialogs/painted_dlg.h"

using namespace platform;

void CToolDlgBar::UpdateControls(bool disableIfNoHandler) {
    Window* target = parentWindow();
    if (!target)
        return;
    // Goes through a copy of the child list, so a change to the list during the routing cannot
    // upset the loop.
    for (Window* c : std::vector<Window*>(children())) {
        auto* button = dynamic_cast<CRepeatButton*>(c);
        if (!button || button->id() <= 0)
            continue;
        CmdUI ui(button->id());
        const bool answered = target->routeUpdateCommandUI(ui) || ui.handled();
        if (!answered && !disableIfNoHandler)
            continue;
        const bool on = answered && ui.enabled();
        // Enables or disables only on a real change, which spares the button needless work at
        // every idle update.
        if (button->isEnabled() != on)
            button->enableWindow(on);
    }
}

LResult CToolDlgBar::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<Canvas*>(wp);
        if (!dc)
            return 1;
        Rect c = clientRect();
        // The panel colour goes down first and stays visible when there is no picture.
        dc->fillRect(c, PanelColorRef());
        if (background_ && background_->HasPicture())
            background_->Draw(*dc, 0, 0, c.width(), c.height(), 0, 0, background_->Width(),
                              background_->Height());
        return 1;
    }
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (r && r->hdr.code == TTN_NEEDTEXT)
            return AnswerToolTipFromStrings(*r);
        return Dialog::onMessage(msg, wp, lp);
    }
    case WM_IDLEUPDATECMDUI:
        UpdateControls(wp != 0);
        return 0;
    case WM_COMMAND:
        // Commands of the bar's buttons go to the frame.
        if (parent())
            return parent()->sendMessage(msg, wp, 0);
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}
