// The plug-in host of the program: started with the main frame, on the
// installed plug-ins (LV2_PATH, else the default folders), and stopped when
// the main frame closes.

#include <memory>

#include "arranger/effects/plugins/chain_files.h"
#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/model/core/error_report.h"
#include "arranger/shell/dialogs/common/timed_notice_dlg.h"
#include "arranger/shell/dialogs/objects/filter_properties_dlg.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "platform/fx/plugin_catalog.h"
#include "platform/profile/folders.h"
#include "platform/ui/windows/application.h"

namespace {

class DirectXProfile : public PlugInHostProfile {
public:
    int32_t GetInt(const char* key, int32_t d) override { return GetProfileInt("DirectX", key, d); }
    void WriteInt(const char* key, int32_t v) override { (void)WriteProfileInt("DirectX", key, v); }
};

std::unique_ptr<platform::fx::PlugInCatalog> gCatalog;
DirectXProfile gProfile;

// Shown on the GUI thread; posted once a playback from the feeding thread.
void ReportPush(platform::fx::PushStatus::Result result) {
    const char* text = result == platform::fx::PushStatus::Result::LengthChanged
                           ? "Used Plug-Ins changed buffer size!"
                           : "Used Plug-Ins do not support synced operation!";
    platform::PostToGuiThread([text] { MessageBoxStr(text); });
}

} // namespace

void ShellNeighbours::InitPlugInHost() {
    if (gCatalog)
        return;
    gCatalog = std::make_unique<platform::fx::PlugInCatalog>();
    StartPlugInHostOn(ThePlugInHost(), gProfile, *gCatalog, platform::DataFolder("Brivio"));
    ChainWindowHooks hooks;
    hooks.open = OpenNodeWindow;
    hooks.close = ClosePropertyWindow;
    hooks.savePlacement = SaveNodePlacement;
    hooks.timedNotice = ShowTimedNotice;
    hooks.report = ReportPush;
    hooks.showProperties = ShowFilterProperties;
    SetChainWindowHooks(hooks);
    InstallPlugInChainCodec();
}

void ShellNeighbours::ShutdownPlugInHost() {
    if (!gCatalog)
        return;
    ThePlugInHost().Stop();
}
