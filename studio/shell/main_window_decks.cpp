/*
 * Connects the deck transport to the skin's controls in both directions. CreateDecks fills a
 * DeckView with callbacks that write to buttons, texts and sliders, and hands it to the new
 * CDeckTransport. OnDeckMessage carries clicks and engine messages back to that transport, and
 * handles nothing until CreateDecks has run.
 */
#include "studio/engine/engine_timer.h"
#include "studio/shell/deck_transport.h"
#include "studio/shell/main_window.h"

#include "platform/ui/core/key_state.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {

// Each pair is indexed by deck number. A skin may lack a control, so each lookup is tested for
// null before use.
constexpr int kPlayButton[2] = {1281, 1302};
constexpr int kStopButton[2] = {1282, 1303};
constexpr int kPositionSlider[2] = {1340, 1341};
constexpr int kDeckMarkerSlider[2] = {1342, 1343};
constexpr int kLengthText[2] = {1794, 1524};
constexpr int kTimeText[2] = {1795, 1804};

} // namespace

void CTolvarDlg::CreateDecks() {
    CPlayList* list = skin_.PlayList();
    if (list)
        list->deckPlayState = [](int d) {
            return static_cast<int>(ProgramDeckBanks().PlayState(d));
        };
    DeckView view;
    view.setPlayButton = [this](int d, int state) {
        if (auto* b = skin_.Control<CSkinButton>(kPlayButton[d]))
            b->SetCheck(state);
        // The marker slider's timer runs only in state 1; any other state stops it.
        if (auto* s = skin_.Control<CSkinSlider>(kDeckMarkerSlider[d]))
            s->EnableTimer(state == 1);
    };
    view.setStopButton = [this](int d, int state) {
        if (auto* b = skin_.Control<CSkinButton>(kStopButton[d]))
            b->SetCheck(state);
    };
    // Posted rather than shown at once: the message returns through OnDeckMessage, which updates
    // the deck's time. The position travels in wp and the deck in lp.
    view.postPosition = [this](int d, int position) {
        postMessage(WM_PLAY_POSITION, static_cast<uintptr_t>(position), d);
    };
    view.setTime = [this](int d, const std::string& text) {
        if (auto* t = skin_.Control<CSkinText>(kTimeText[d]))
            t->SetText(text);
    };
    view.setLength = [this](int d, const std::string& text) {
        if (auto* t = skin_.Control<CSkinText>(kLengthText[d]))
            t->SetText(text);
    };
    view.setSlider = [this](int d, int position) {
        if (auto* s = skin_.Control<CSkinSlider>(kPositionSlider[d]))
            s->SetPos(position);
    };
    view.scrollToDecks = [this] {
        ScrollListToDecks(true);
        UpdatePlayListScroller();
    };
    view.loopSongs = [this] { return settings_.loopSongs != 0; };
    // Deck 0's slider sets the range for the whole view. Without that slider, sliderMax keeps its
    // default.
    if (auto* s = skin_.Control<CSkinSlider>(kPositionSlider[0]))
        view.sliderMax = s->GetMax();
    // The callbacks moved in here capture this window, so the transport must not call them after
    // the window is gone.
    decks_ = std::make_unique<CDeckTransport>(list, &ProgramDeckBanks(), std::move(view));
}

bool CTolvarDlg::OnDeckMessage(uint32_t msg, WParam wp, LParam lp) {
    if (!decks_)
        return false;
    // The mask keeps the index at 0 or 1. WM_COMMAND ignores this value and finds its deck from
    // the control's id.
    const int deck = static_cast<int>(lp) & 1;
    switch (msg) {
    case WM_SEQUENCE_END:
        decks_->OnSongEnded(deck);
        return true;
    case WM_ENGINE_DECK_REQUEST:
        decks_->OnDeckRequest(static_cast<uint32_t>(wp), deck);
        return true;
    case WM_PLAY_POSITION:
        decks_->UpdateDeckTime(deck);
        return true;
    case WM_SETUP_LOADED:
        decks_->OnLoaderFinished();
        decks_->UpdateLengthDisplay(deck);
        return true;
    case WM_COMMAND: {
        if (HiWord(wp) != SKN_CLICKED)
            return false;
        const int id = static_cast<int>(LoWord(wp));
        // For example, id 1303 matches no button of deck 0, then matches kStopButton[1] and stops
        // deck 1. An unknown id returns false, leaving the command to the caller.
        for (int d = 0; d < 2; ++d) {
            if (id == kPlayButton[d]) {
                decks_->OnPlay(d);
                return true;
            }
            if (id == kStopButton[d]) {
                decks_->OnStop(d, IsAsyncKeyDown(VK_CONTROL));
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace studio
