#pragma once

// The settings window of one plug-in of a chain: modeless, one page at a
// time ("Retour" and "Continuer" step through them), the plug-in's presets
// in the combo box. A page is a group of the plug-in's controls: one per
// port group, the ungrouped controls together. The window belongs to its
// PlugInNode, which keeps its placement when it closes.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/dialogs/dialog.h"
#include "resources/arranger/tool_window_ids.h"

class PlugInChain;
struct PlugInNode;

// The controls of one page, by their index in the plug-in's control list.
struct FilterPage {
    std::string title;
    std::vector<size_t> controls;
};
std::vector<FilterPage> FilterPagesOf(PlugInNode* node);

class CFilterPropertiesDlg : public platform::Dialog {
public:
    CFilterPropertiesDlg(PlugInNode* node, platform::Window* parent);
    ~CFilterPropertiesDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    void onOK() override {}
    void onCancel() override { sendMessage(platform::WM_CLOSE, 0, 0); }

    PlugInNode* Node() const { return node_; }
    // Shows the node's current page in this window.
    void ShowPage();
    // The page's size in pixels (cx, cy).
    platform::Size PageSize() const;

private:
    struct Row;
    void ClearPage();
    void PageControlChanged(size_t row, int code, int pos);
    void SetRowValue(Row& row, float value);

    PlugInNode* node_;
    std::vector<FilterPage> pages_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::unique_ptr<platform::StaticControl> title_;
};

int32_t ShowFilterProperties(PlugInChain* chain, int32_t n);
// step 0, +1 or -1; false when the plug-in has no page.
bool CreatePropertyPage(PlugInNode* node, int32_t step);
int32_t OpenPropertyWindow(PlugInNode* node, int32_t reuse);
void SaveNodePlacement(PlugInNode* node);
void ClosePropertyWindow(PlugInNode* node);
// A rebuilt chain's plug-in whose window was open: its page in a new window.
void OpenNodeWindow(PlugInNode* node);
