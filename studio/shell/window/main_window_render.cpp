#include "studio/shell/window/main_window.h"

#include "platform/core/codepage.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window_services.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/window/deck_transport.h"

#include <cstring>
#include <filesystem>
#include <strings.h>

namespace studio {

using namespace platform;

namespace {

constexpr char kSetupFilter[] = "Setup Files|*.tvs||";
constexpr char kWaveFilter[] = "Wave Files|*.wav||";
constexpr char kAviFilter[] = "AVI Files|*.avi||";

int DeckOf(CSetupBank* bank) {
    return gSetupBanks[1].load() == bank ? 1 : 0;
}

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

// A render started from this window plays and stops the deck through the
// transport, so its buttons follow, and keeps the window alive between
// blocks; Esc counts only while the studio has the focus.
class MainWindowRenderHost final : public RenderHost {
public:
    explicit MainWindowRenderHost(CTolvarDlg& dlg) : dlg_(dlg) {}
    // The song renders from its start, also on a deck that plays or has
    // played a setup to its end (which the transport leaves as it is).
    void StartDeck(CSetupBank* bank) override {
        CDeckTransport* decks = dlg_.Decks();
        if (!decks) {
            RenderHost::StartDeck(bank);
            return;
        }
        const int deck = DeckOf(bank);
        decks->StopDeck(deck);
        if (bank->GetPlayState() != 0)
            bank->Stop();
        decks->PlayPauseDeck(deck);
    }
    void StopDeck(CSetupBank* bank) override {
        if (CDeckTransport* decks = dlg_.Decks())
            decks->StopDeck(DeckOf(bank));
        else
            RenderHost::StopDeck(bank);
    }
    void PumpEvents() override { UiApplication::processEvents(); }
    bool StopRequested() override { return IsAppForeground() && IsAsyncKeyDown(VK_ESCAPE); }

private:
    CTolvarDlg& dlg_;
};

void CTolvarDlg::InstallRenderHost() {
    renderHost_ = std::make_unique<MainWindowRenderHost>(*this);
    SetRenderHost(renderHost_.get());
}

void CTolvarDlg::RemoveRenderHost() {
    if (renderHost_ && GetRenderHost() == renderHost_.get())
        SetRenderHost(nullptr);
    renderHost_.reset();
}

CSetupBank* CTolvarDlg::CurrentBank() const {
    return gSetupBanks[decks_ ? decks_->CurrentDeck() & 1 : 0].load();
}

bool CTolvarDlg::IsRenderCommand(int id) {
    return id == ID_SAVE_SETUP || id == ID_RENDER_WAVE || id == ID_RENDER_AVI;
}

bool CTolvarDlg::RenderCommandEnabled(int id) const {
    CSoundEngine* engine = Engine();
    if (!IsRenderCommand(id) || (engine && engine->IsRenderBusy()))
        return false;
    // The AVI render needs the video engine's output.
    return id != ID_RENDER_AVI || HasAviRenderOutput();
}

FileDialogOptions CTolvarDlg::SetupFileDialog(int title, const char* filter,
                                              const std::string& folder) const {
    FileDialogOptions o;
    o.open = false;
    o.title = LoadResString(title);
    o.filter = filter;
    // A dialog given a folder that is not there opens in the working
    // folder: the nearest folder above it that exists, else My Music.
    for (const std::string& wanted : {folder, MyMusicFolder()}) {
        std::string local = StudioFilePath(wanted);
        std::error_code ec;
        while (!local.empty() && !std::filesystem::is_directory(Utf8FromCp1252(local), ec)) {
            const size_t slash = local.find_last_of('/', local.size() - 1 - (local.back() == '/'));
            local =
                slash == std::string::npos || slash == 0 ? std::string() : local.substr(0, slash);
        }
        if (!local.empty()) {
            o.folder = local;
            break;
        }
    }
    // The deck's setup name, or "Setup1", without the setup extension.
    std::string name = "Setup1.tvs";
    if (CSetupBank* bank = CurrentBank()) {
        const char* held = bank->GetData()->setupName;
        if (const size_t n = strnlen(held, sizeof bank->GetData()->setupName); n > 0)
            name.assign(held, n);
    }
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".tvs") == 0)
        name.resize(name.size() - 4);
    o.name = name;
    return o;
}

bool CTolvarDlg::RunSetupFileDialog(FileDialogOptions& o, const char* extension,
                                    std::string* path) {
    if (!RunFileDialog(this, o))
        return false;
    std::string chosen = DrivePathOf(o.path);
    if (chosen.empty())
        chosen = o.path;
    const size_t slash = chosen.find_last_of("/\\");
    const size_t dot = chosen.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        chosen += extension;
    *path = chosen;
    return true;
}

void CTolvarDlg::OnSaveSetup() {
    CSetupBank* bank = CurrentBank();
    if (!bank || !RenderCommandEnabled(ID_SAVE_SETUP))
        return;
    FileDialogOptions o =
        SetupFileDialog(IDS_SAVE_SETUP_TITLE, kSetupFilter,
                        settings_.setupPath.empty() ? MyMusicFolder() : settings_.setupPath);
    std::string path;
    if (!RunSetupFileDialog(o, ".tvs", &path))
        return;
    // A failed save has said why and left the old files as they were.
    if (!bank->SaveSetup(path.c_str()))
        return;
    settings_.setupPath = FolderOfPath(path);
    SetupData* data = bank->GetData();
    std::snprintf(data->setupPath, sizeof data->setupPath, "%s", path.c_str());
    const size_t slash = path.find_last_of("/\\");
    std::snprintf(data->setupName, sizeof data->setupName, "%s",
                  path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    if (decks_)
        decks_->OnSetupLoaded(decks_->CurrentDeck());
}

bool CTolvarDlg::PrepareDeckRender(int command, std::string* path) {
    CSetupBank* bank = CurrentBank();
    if (!bank || !RenderCommandEnabled(command))
        return false;
    if (bank->GetSequence()->eventCount == 0) {
        ShowMessageBox(this, LoadResString(IDS_NO_SONG_TO_WRITE), "", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const bool avi = command == ID_RENDER_AVI;
    FileDialogOptions o = SetupFileDialog(
        avi ? IDS_RENDER_AVI_TITLE : IDS_RENDER_WAVE_TITLE, avi ? kAviFilter : kWaveFilter,
        settings_.outputPath.empty() ? MyMusicFolder() : settings_.outputPath);
    if (!RunSetupFileDialog(o, avi ? ".avi" : ".wav", path))
        return false;
    settings_.outputPath = FolderOfPath(*path);
    // A released output would be opened again by the first note of the
    // render, which starts its channel afresh, render record and all.
    CSoundEngine* engine = Engine();
    return !engine || !engine->IsOutputReleased() || engine->RestoreOutput();
}

bool CTolvarDlg::OnRenderWave() {
    std::string path;
    return PrepareDeckRender(ID_RENDER_WAVE, &path) && RenderToWave(CurrentBank(), path.c_str());
}

bool CTolvarDlg::OnRenderAvi() {
    std::string path;
    return PrepareDeckRender(ID_RENDER_AVI, &path) && RenderToAvi(CurrentBank(), path.c_str());
}

} // namespace studio
