/*
 * Routes a press in a project window and keeps the track flags in step with the header buttons.
 * HandleHeaderPress tries the row buttons, then the view buttons, then the scroll bar, and stops
 * at the first that consumes the press. Play and solo changes reach both halves of a linked pair,
 * which LinkedPartner finds by looking at the neighbouring track. Flags are written under the
 * engine lock, while ToggleTrackSolo collects the buttons to redraw and draws them after releasing
 * it.
 */
#include "arranger/model/project/view/header_buttons.h"

#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"

namespace {

constexpr uint32_t kRowsShowButtons = 0x40;
constexpr char kTooManyChannels[] = "Zuviele PlayKan\xE4le";

bool IsRightHalf(const SampleInfo* t) {
    return (t->si_Flags & SI_RIGHT) != 0 && (t->si_TrackFlags & TF_LINKED) != 0;
}

// Tracks whose play switch is on; a soloed or otherwise flagged track plays
// as well, so only the switch counts.
int32_t PlayingTracks(ProjektInfo* p) {
    int32_t n = 0;
    for (SampleInfo* t : Tracks(p)) {
        n += (t->si_TrackFlags & TF_MUTED) == 0 ? 1 : 0;
    }
    return n;
}

// Sets or clears the given bits and leaves the others alone. A null track is accepted, so callers
// can pass a missing partner without a test.
void SetTrackBits(SampleInfo* t, uint32_t bits, bool on) {
    if (t == nullptr) {
        return;
    }
    const uint32_t flags = on ? (t->si_TrackFlags | bits) : (t->si_TrackFlags & ~bits);
    t->si_TrackFlags = flags;
}

int PressRowButtons(ProjektInfo* p, int32_t x, int32_t y) {
    Services& services = CurrentServices();
    // Counting once is enough, because a successful toggle returns from the function at once.
    const int32_t active = PlayingTracks(p);
    for (int32_t i = p->pi_FirstVisibleTrack; i < p->pi_VisibleTrackEnd; ++i) {
        SampleInfo* t = TrackAt(p, i);
        if (t == nullptr) {
            break;
        }
        // A linked pair is operated through the buttons of its left half, so the right half is not
        // hit-tested.
        if (IsRightHalf(t)) {
            continue;
        }
        SampleInfo* partner = TrackAt(p, LinkedPartner(p, i));
        if (HitTestViewButton(&t->si_PlayButton, x, y) != 0) {
            // The channel limit matters only when switching on. With a limit of 8 and 8 tracks
            // playing, a muted track is refused, but a playing one can still be switched off.
            if (active < p->pi_MaxPlayChannels || (t->si_TrackFlags & TF_MUTED) == 0) {
                ToggleViewButton(p, &t->si_PlayButton);
                // Has to be read after the toggle: a set bit 0 now means that the play switch is
                // off, and both halves take TF_MUTED from it.
                const bool off = (t->si_PlayButton.vb_State & 1) != 0;
                EngineEditLock lock;
                SetTrackBits(t, TF_MUTED, off);
                SetTrackBits(partner, TF_MUTED, off);
                return 1;
            }
            services.MessageBox(kTooManyChannels, kBoxOk);
        }
        if (HitTestViewButton(&t->si_SoloButton, x, y) != 0) {
            ToggleTrackSolo(p, i);
            return 1;
        }
        if (HitTestViewButton(&t->si_RequestButton, x, y) != 0) {
            // The button looks pressed only while RequestTrack runs, hence the two redraws. With a
            // negative player number nothing is requested, yet the press still counts as consumed.
            if (gAppState->as_PlayerNumber >= 0) {
                t->si_RequestButton.vb_State |= 1;
                services.RedrawViewButton(p, &t->si_RequestButton);
                services.RequestTrack(p, i);
                t->si_RequestButton.vb_State &= ~1u;
                services.RedrawViewButton(p, &t->si_RequestButton);
            }
            return 1;
        }
    }
    return 0;
}

} // namespace

int32_t LinkedPartner(ProjektInfo* p, int32_t i) {
    SampleInfo* t = TrackAt(p, i);
    if (t == nullptr || (t->si_TrackFlags & TF_LINKED) == 0) {
        return -1;
    }
    // A right half looks one track back and any other track one ahead, so a linked right half at
    // index 3 gives 2. The neighbour must carry TF_LINKED too, otherwise the result is -1.
    const int32_t other = (t->si_Flags & SI_RIGHT) != 0 ? i - 1 : i + 1;
    SampleInfo* o = TrackAt(p, other);
    return o != nullptr && (o->si_TrackFlags & TF_LINKED) != 0 ? other : -1;
}

int HandleHeaderPress(ProjektInfo* p, int32_t x, int32_t y) {
    if (p == nullptr) {
        return 0;
    }
    if (p->pi_Kind == KIND_ARRANGEMENT &&
        (CurrentServices().ViewModeFlags(p->pi_ViewMode) & kRowsShowButtons) != 0 &&
        PressRowButtons(p, x, y) != 0) {
        return 1;
    }
    if (HandleViewButtons(p, x, y) != 0) {
        return 1;
    }
    return PressScrollBar(p, x, y);
}

void ToggleTrackSolo(ProjektInfo* p, int32_t index) {
    SampleInfo* t = TrackAt(p, index);
    if (t == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    const int32_t partnerIndex = LinkedPartner(p, index);
    SampleInfo* partner = TrackAt(p, partnerIndex);
    // The pressed track alone decides the new state; the partner is set to match it, whatever it
    // had before.
    const bool on = (t->si_TrackFlags & TF_SOLO) == 0;
    std::vector<ViewButton*> redraw{&t->si_SoloButton};
    {
        EngineEditLock lock;
        for (SampleInfo* s : {t, partner}) {
            if (s == nullptr) {
                continue;
            }
            SetTrackBits(s, TF_SOLO, on);
            s->si_SoloButton.vb_State =
                on ? (s->si_SoloButton.vb_State | 1) : (s->si_SoloButton.vb_State & ~1u);
        }
        int32_t soloed = 0;
        for (auto [o, i] : Indexed(Tracks(p))) {
            // Only switching on clears the other solos. Switching off leaves them, and they still
            // count in soloed.
            if (on && o != t && o != partner && (o->si_TrackFlags & TF_SOLO) != 0) {
                SetTrackBits(o, TF_SOLO, false);
                o->si_SoloButton.vb_State &= ~1u;
                if (!IsRightHalf(o)) {
                    redraw.push_back(&o->si_SoloButton);
                }
            }
            soloed += (o->si_TrackFlags & TF_SOLO) != 0 ? 1 : 0;
        }
        // Needs its own pass, because soloed is final only after the whole list has been seen. If
        // B is soloed among A, B and C, pressing A leaves soloed at 1 and marks B and C as muted
        // by solo; pressing A again gives 0 and clears the bit on all three.
        for (SampleInfo* o : Tracks(p)) {
            SetTrackBits(o, TF_MUTED_BY_SOLO, soloed > 0 && (o->si_TrackFlags & TF_SOLO) == 0);
        }
    }
    for (ViewButton* b : redraw) {
        services.RedrawViewButton(p, b);
    }
}
