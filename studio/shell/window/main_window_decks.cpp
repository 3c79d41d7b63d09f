#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"

#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/core/messages/key_state.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/my_list_box.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {

constexpr int kPlayButton[2] = {1281, 1302};
constexpr int kStopButton[2] = {1282, 1303};
constexpr int kPositionSlider[2] = {1340, 1341};
constexpr int kDeckMarkerSlider[2] = {1342, 1343};
constexpr int kLengthText[2] = {1794, 1524};
constexpr int kTimeText[2] = {1795, 1804};
constexpr int kSongInfoText[2] = {IDC_SONG_INFO_LEFT, IDC_SONG_INFO_RIGHT};
// The mini-mode window's Play and Stop buttons and time texts of the decks.
constexpr int kMiniPlayButton[2] = {1591, 1592};
constexpr int kMiniStopButton[2] = {1593, 1594};
constexpr int kMiniTimeText[2] = {1795, 1804};

} // namespace

void CTolvarDlg::CreateDecks() {
    // The banks of this pass start as empty setups of their decks, with the
    // note lists the dispatcher plays their slots through.
    for (uint32_t d = 0; d < 2; ++d)
        if (CSetupBank* bank = gSetupBanks[d].load()) {
            bank->NewSetup(d);
            bank->ResetNoteLists();
        }
    CPlayList* list = skin_.PlayList();
    if (list)
        list->deckPlayState = [](int d) {
            return static_cast<int>(ProgramDeckBanks().PlayState(d));
        };
    DeckView view;
    view.setPlayButton = [this](int d, int state) {
        if (auto* b = skin_.Control<CSkinButton>(kPlayButton[d]))
            b->SetCheck(state);
        if (Window* mini = MiniModeItem(kMiniPlayButton[d]))
            mini->postMessage(BM_SETCHECK, static_cast<uintptr_t>(state), 0);
        if (auto* s = skin_.Control<CSkinSlider>(kDeckMarkerSlider[d]))
            s->EnableTimer(state == 1);
    };
    view.setStopButton = [this](int d, int state) {
        if (auto* b = skin_.Control<CSkinButton>(kStopButton[d]))
            b->SetCheck(state);
        if (Window* mini = MiniModeItem(kMiniStopButton[d]))
            mini->postMessage(BM_SETCHECK, static_cast<uintptr_t>(state), 0);
    };
    setPlayButton_ = view.setPlayButton;
    setStopButton_ = view.setStopButton;
    view.postPosition = [this](int d, int position) {
        postMessage(WM_PLAY_POSITION, static_cast<uintptr_t>(position), d);
    };
    view.setTime = [this](int d, const std::string& text) {
        if (auto* t = skin_.Control<CSkinText>(kTimeText[d]))
            t->SetText(text);
        if (auto* t = dynamic_cast<CSkinText*>(MiniModeItem(kMiniTimeText[d])))
            t->SetText(text);
    };
    view.showLoadingNotice = [this](int d) {
        if (auto* t = skin_.Control<CSkinText>(kSongInfoText[d])) {
            t->SetTextColor(Rgb(255, 0, 0));
            t->SetText(LoadResString(IDS_NEXT_SETUP_LOADING));
        }
    };
    view.setSongInfo = [this](int d, const std::string& text) {
        if (auto* t = skin_.Control<CSkinText>(kSongInfoText[d])) {
            t->SetTextColor(skin_.SongInfoColour(d));
            t->SetText(text);
        }
    };
    view.postNotice = [this](uint32_t message, int d) { postMessage(message, 0, d); };
    view.setLength = [this](int d, const std::string& text) {
        if (auto* t = skin_.Control<CSkinText>(kLengthText[d]))
            t->SetText(text);
    };
    view.setSlider = [this](int d, int position) {
        // Not under the user's hand: the thumb stays where it is dragged.
        if (auto* s = skin_.Control<CSkinSlider>(kPositionSlider[d]); s && !s->IsDragging())
            s->SetPos(position);
    };
    view.resetPreviewVideo = [this] { ResetPreviewVideoSlot(); };
    view.scrollToDecks = [this] {
        ScrollListToDecks(true);
        UpdatePlayListScroller();
    };
    view.loopSongs = [this] { return settings_.loopSongs != 0; };
    view.crossfader = [this] {
        auto* knob = skin_.Control<CSkinKnob>(IDC_CROSSFADER);
        return knob ? knob->GetValue() : 64;
    };
    if (auto* s = skin_.Control<CSkinSlider>(kPositionSlider[0]))
        view.sliderMax = s->GetMax();
    // Songs and setups are dropped on a deck's Play button or its displays,
    // from the lists or from other programs.
    for (const auto& controls : kDeckDropControls)
        for (const int id : controls)
            if (auto* t = skin_.Control<CSkinText>(id))
                t->ForwardDrops(true);
    acceptFiles(true);
    decks_ = std::make_unique<CDeckTransport>(list, &ProgramDeckBanks(), std::move(view));
}

void CTolvarDlg::OnHScroll(int code, int position, LParam from) {
    // Only a release or a push past an end seeks: a drag inside the track
    // (and a click's jump) waits for the release.
    if (!decks_ ||
        (code != SKS_RELEASED && code != SKS_BEYOND_FAR_END && code != SKS_BEYOND_NEAR_END))
        return;
    auto* slider = reinterpret_cast<CSkinSlider*>(from);
    for (int d = 0; d < 2; ++d)
        if (slider && slider == skin_.Control<CSkinSlider>(kPositionSlider[d]))
            decks_->SeekDeck(d, position, slider->GetMax());
}

void CTolvarDlg::SetButtonCheck(Window* button, int state) {
    if (button && button->sendMessage(BM_GETCHECK, 0, 0) != state)
        button->postMessage(BM_SETCHECK, static_cast<uintptr_t>(state), 0);
}

void CTolvarDlg::SetButtonCheck(int id, int state) {
    SetButtonCheck(item(id), state);
}

bool CTolvarDlg::OnDeckMessage(uint32_t msg, WParam wp, LParam lp) {
    if (!decks_)
        return false;
    const int deck = static_cast<int>(lp) & 1;
    switch (msg) {
    case WM_SEQUENCE_END:
        // The sequence's last events go to the slots before the deck moves on.
        DrainSequences();
        decks_->OnSongEnded(deck);
        return true;
    case WM_ENGINE_DECK_REQUEST:
        decks_->OnDeckRequest(static_cast<uint32_t>(wp), deck);
        return true;
    case WM_PLAY_POSITION:
        // Every tick posts one: the notes it queued start now, not at the
        // next meter timer.
        DrainSequences();
        decks_->OnPlayPosition(deck, static_cast<double>(wp));
        return true;
    case WM_SETUP_ENDED:
        decks_->OnSetupEnded(deck);
        return true;
    case WM_SETUP_LOADED:
        decks_->OnSetupLoaded(deck);
        return true;
    case WM_LOADER_REQUEST:
        RunLoaderRequests();
        return true;
    case WM_HSCROLL:
        OnHScroll(LoWord(wp), static_cast<int16_t>(HiWord(wp)), lp);
        return false;
    case WM_DROPFILES: {
        // The first file dropped on a deck's control goes there as a list
        // entry dropped there would.
        const auto* drop = reinterpret_cast<const DroppedFiles*>(wp);
        if (!drop || drop->count() == 0)
            return true;
        const Point at = clientToScreen(drop->point);
        for (const auto& controls : kDeckDropControls)
            for (const int id : controls)
                if (Window* c = skin_.Control<Window>(id); c && c->screenRect().contains(at)) {
                    ListDragInfo info;
                    info.text = drop->path(0);
                    OnDropOnTarget(id, &info);
                    return true;
                }
        return true;
    }
    case WM_COMMAND: {
        if (LoWord(wp) == IDC_PLAY_LIST && HiWord(wp) == LBN_DBLCLK) {
            OnPlayListDblClk();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void CTolvarDlg::OnPlayListDblClk() {
    // Not during an off-line render; the transport refuses it with Ctrl
    // held or while a setup loads beside the playing deck.
    if (CSoundEngine* engine = GetMainEngine(); engine && engine->IsRenderBusy())
        return;
    if (CMyListBox* songs = skin_.List(IDC_PLAY_LIST))
        decks_->OnPlayListDblClk(songs->getCurSel(), IsAsyncKeyDown(VK_CONTROL));
}

Window* CTolvarDlg::MiniModeItem(int id) const {
    return miniMode_ && miniMode_->exists() ? miniMode_->item(id) : nullptr;
}

} // namespace studio
