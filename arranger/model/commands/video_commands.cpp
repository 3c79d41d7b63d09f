/*
 * Applies the video effects, filters and speed changes to the selected video and picture objects
 * of an arrangement, and binds their commands and check marks. These changes pass through
 * ChangeSelected, which holds the engine lock while it edits, then creates the undo project and
 * redraws the marked tracks; the tempo-handle toggle has its own loop. Effects and filters live in
 * two separate flag words of the object, and choosing an item can clear bits in both. A speed
 * change also rescales the object's spans, so the speed bits, ple_Stretch and the spans must
 * change together. Check marks show the first selected video or picture object.
 */
#include "arranger/model/commands/video_commands.h"

#include <cmath>
#include <limits>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/samples/sample_info.h"

using platform::CmdUI;
using platform::CommandMap;

namespace {

// The speed and mix constants are bits of ple_VideoEffects.
constexpr uint32_t kHalfSpeed = 0x80;
constexpr uint32_t kDoubleSpeed = 0x100;
constexpr uint32_t kStandardMix = 0x4000000;
constexpr uint32_t kTempoMix = 0x40000000;
// These two are bits of ple_VideoFilters. The same values mean other things in ple_VideoEffects,
// where 0x1000 and 0x2000 are mix modes, so the words must not be mixed up.
constexpr uint32_t kGlassRelief = 0x1000;
constexpr uint32_t kCascade = 0x2000;

bool IsVideoOrPicture(const PlayListEntry* e) {
    return IsVideoKind(e->ple_Sample) || IsPictureKind(e->ple_Sample);
}

// A stretch read from a damaged file (zero, negative, not a number) would
// turn every span into nothing; such an object counts as normal speed.
float UsableStretch(float stretch) {
    return std::isfinite(stretch) && stretch > 0.0f ? stretch : 1.0f;
}

int32_t Truncated(double v) {
    // Only a NaN differs from itself; it becomes 0.
    if (!(v == v)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // The value is clamped first, because converting a double outside the int32_t range is
    // undefined. The fraction is cut toward zero: -2.7 gives -2.
    return static_cast<int32_t>(std::trunc(v < lo ? lo : v > hi ? hi : v));
}

// The four source positions times f and the length on the track times f.
void ScaleSpans(PlayListEntry* e, double f) {
    e->ple_SourceStart = Truncated(e->ple_SourceStart * f);
    e->ple_SourceEnd = Truncated(e->ple_SourceEnd * f);
    e->ple_LoopStart = Truncated(e->ple_LoopStart * f);
    e->ple_LoopEnd = Truncated(e->ple_LoopEnd * f);
    // The start stays in place and only the end moves: from 1000 to 5000 with f = 2 the end
    // becomes 9000.
    e->ple_End = Truncated(e->ple_Start + static_cast<double>(e->ple_End - e->ple_Start) * f);
}

// AllSelected marks the track of any selected object for redraw, VideoOnly just the tracks where
// an object was changed.
enum class Marks { AllSelected, VideoOnly };
// Commands that change spans let the arrangement grow to its objects, so
// that a slowed video still plays to its end.
enum class Spans { Kept, Changed };

// The frame of every changing command: the change runs on each selected
// video or picture object, track by track, under the engine lock.
template <typename Change>
void ChangeSelected(ProjektInfo* p, Marks marks, Change change, Spans spans = Spans::Kept) {
    if (p == nullptr || !IsArrangement(p)) {
        return;
    }
    // Old marks are cleared first, because the final redraw goes by what is marked.
    ClearTrackRedrawMarks();
    {
        // The inner block ends the lock's life before the length update, the undo step and the
        // redraw.
        EngineEditLock lock;
        int32_t i = 0;
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                if (!IsSelected(e)) {
                    continue;
                }
                const bool kind = IsVideoOrPicture(e);
                // The mark table has kRedrawMarkTracks places; objects on later tracks are still
                // changed but get no mark.
                if ((kind || marks == Marks::AllSelected) && i < kRedrawMarkTracks) {
                    TrackRedrawMarks[i] = 1;
                }
                // Even with AllSelected the change itself runs only on video and picture objects.
                if (kind) {
                    change(e);
                    e->ple_Flags |= PLE_REDRAW_SECTION;
                }
            }
            ++i;
        }
    }
    if (spans == Spans::Changed) {
        UpdateArrangementLength(p, 0);
    }
    // The undo project is created after the changes and the new length are in place.
    CreateUndoProjekt(p);
    RedrawMarkedTracks(p, 0);
}

void SetInGroup(PlayListEntry* e, uint32_t bit, uint32_t group) {
    // A group containing 0x800 also drops glass relief and cascade. The groups 0x3E, 0xE0000 and
    // 0x700000 do not contain it, so their items leave those two filters alone.
    if ((e->ple_VideoFilters & (kGlassRelief | kCascade)) != 0 && (group & 0x800) != 0) {
        e->ple_VideoFilters &= ~(kGlassRelief | kCascade);
    }
    uint32_t v = e->ple_VideoEffects;
    // Mix modes act like radio buttons: choosing the current one again keeps it, while in the
    // other groups a second choice switches the bit off.
    if ((bit & kVideoMixGroup) != 0) {
        // The object's tempo handle follows the tempo mix: it is dropped with the old mode and set
        // again if the new word holds that bit.
        if (v & kTempoMix) {
            e->ple_Flags &= ~PLE_TEMPO_HANDLE;
        }
        v = (v & ~group) | bit;
        if (v & kTempoMix) {
            e->ple_Flags |= PLE_TEMPO_HANDLE;
        }
    } else if (v & bit) {
        v &= ~bit;
    } else {
        // With group 0x3E and 0x2 set, choosing 0x8 leaves only 0x8 of that group. A bit of 0 also
        // arrives here and simply clears the group.
        v = (v & ~group) | bit;
    }
    e->ple_VideoEffects = v;
}

int ToggleFilter(PlayListEntry* e, uint32_t bit, uint32_t group) {
    if (e->ple_VideoFilters & bit) {
        e->ple_VideoFilters &= ~bit;
        return 0;
    }
    // Setting 0x20 with group 0x60 removes 0x40; a group of 0 removes nothing else.
    e->ple_VideoFilters = (e->ple_VideoFilters & ~group) | bit;
    return 1;
}

// Returns the first match in the order of Objects, or null when no video or picture object is
// selected.
PlayListEntry* FirstSelectedVideo(ProjektInfo* p) {
    if (p == nullptr) {
        return nullptr;
    }
    for (auto [track, e] : Objects(p)) {
        if (IsSelected(e) && IsVideoOrPicture(e)) {
            return e;
        }
    }
    return nullptr;
}

// The member pointer chooses which flag word is tested. With a bit of 0 the item is enabled by the
// selection but never checked.
void UpdateCheck(ProjektInfo* p, uint32_t PlayListEntry::*word, uint32_t bit, CmdUI& ui) {
    const PlayListEntry* e = FirstSelectedVideo(p);
    ui.enable(e != nullptr);
    ui.setCheck(e != nullptr && (e->*word & bit) != 0 ? 1 : 0);
}

} // namespace

void ToggleVideoEffectBit(ProjektInfo* p, uint32_t bit) {
    // Each object flips its own bit, so a mixed selection stays mixed.
    ChangeSelected(p, Marks::AllSelected, [bit](PlayListEntry* e) { e->ple_VideoEffects ^= bit; });
}

void SetVideoEffectInGroup(ProjektInfo* p, uint32_t bit, uint32_t group) {
    ChangeSelected(p, Marks::VideoOnly, [=](PlayListEntry* e) { SetInGroup(e, bit, group); });
}

void ToggleVideoSpeed(ProjektInfo* p, uint32_t bit) {
    const uint32_t other = bit == kHalfSpeed ? kDoubleSpeed : kHalfSpeed;
    // Half speed doubles the spans, double speed halves them.
    const double slower = bit == kHalfSpeed ? 2.0 : 0.5;
    ChangeSelected(
        p, Marks::AllSelected,
        [=](PlayListEntry* e) {
            double f;
            if (e->ple_VideoEffects & bit) {
                e->ple_VideoEffects &= ~bit;
                // Switching the speed off undoes its own scaling: leaving half speed multiplies
                // the spans by 0.5.
                f = 1.0 / slower;
            } else {
                f = slower;
                if (e->ple_VideoEffects & other) {
                    e->ple_VideoEffects &= ~other;
                    // Going straight from the opposite speed covers two steps, back to normal and
                    // on to the new one. A length of 500 at double speed becomes 2000 at half
                    // speed.
                    f = slower * slower;
                }
                e->ple_VideoEffects |= bit;
            }
            ScaleSpans(e, f);
        },
        Spans::Changed);
}

void FitVideoSpeed(ProjektInfo* p) {
    if (p == nullptr || !IsArrangement(p)) {
        return;
    }
    // The first selected object, of whatever kind, only supplies the proposal in the dialog.
    PlayListEntry* first = FindFirstSelectedEntry(p);
    if (first == nullptr) {
        return;
    }
    float percent = first->ple_Stretch * 100.0f;
    if (percent == 100.0f) {
        // An object at normal speed gets a proposal from the tempo, taking 120 BPM as 100 percent:
        // 90 BPM proposes 75.
        percent = static_cast<float>(p->pi_Tempo * 0.8333333333333334);
    }
    if (!CurrentServices().RunNumbersDlg(percent, 310, 310, 10.0f, 500.0f)) {
        return;
    }
    const float s = percent * 0.01f;
    ChangeSelected(
        p, Marks::VideoOnly,
        [s](PlayListEntry* e) {
            // The spans already contain the old stretch, so only the ratio of new to old is
            // applied. From 1.0 to 2.0, d is 2 and the spans halve.
            const float d = s / UsableStretch(e->ple_Stretch);
            ScaleSpans(e, 1.0 / d);
            // Stored last, because the ratio above needs the old value.
            e->ple_Stretch = s;
        },
        Spans::Changed);
}

void ResetVideoEffects(ProjektInfo* p, int onlySection) {
    ChangeSelected(
        p, Marks::VideoOnly,
        [onlySection](PlayListEntry* e) {
            // With onlySection set, the speed, the stretch and the mix stay as they are, and the
            // spans are not touched.
            if (onlySection == 0) {
                const uint32_t speed = e->ple_VideoEffects & (kHalfSpeed | kDoubleSpeed);
                if (speed != 0 || e->ple_Stretch != 1.0f) {
                    double k = 1.0;
                    if (speed & kHalfSpeed) {
                        // Half speed had doubled the spans, so they are halved to return to
                        // normal; double speed is the reverse.
                        k = 0.5;
                    }
                    if (speed & kDoubleSpeed) {
                        k = 2.0;
                    }
                    // Speed and stretch are undone in one factor: half speed with a stretch of 0.5
                    // gives 0.25, so a length of 4000 returns to 1000. The stretch must be read
                    // before it is reset.
                    k *= UsableStretch(e->ple_Stretch);
                    e->ple_Stretch = 1.0f;
                    ScaleSpans(e, k);
                }
                // The whole word is replaced, which clears the speed bits together with the other
                // effects.
                e->ple_VideoEffects = kStandardMix;
            }
            e->ple_VideoSpecial = 0;
            e->ple_VideoFilters = 0;
            for (int32_t& r : e->ple_VideoRect) {
                r = -1;
            }
        },
        onlySection == 0 ? Spans::Changed : Spans::Kept);
}

int ToggleVideoFilter(ProjektInfo* p, uint32_t bit, uint32_t group) {
    // Holds the result for the last object changed, and stays 0 when there was none.
    int set = 0;
    ChangeSelected(p, Marks::VideoOnly,
                   [&](PlayListEntry* e) { set = ToggleFilter(e, bit, group); });
    return set;
}

void ToggleTempoHandleMode(ProjektInfo* p) {
    if (p == nullptr || !IsArrangement(p)) {
        return;
    }
    PlayListEntry* first = FindFirstSelectedEntry(p);
    if (first == nullptr) {
        return;
    }
    // The first selected object decides for the whole selection, so a mixed selection becomes
    // uniform. Objects that are neither video nor picture are switched as well.
    const bool on = (first->ple_Flags & PLE_TEMPO_HANDLE) == 0;
    for (auto [track, e] : Objects(p)) {
        if (IsSelected(e)) {
            e->ple_Flags = on ? e->ple_Flags | PLE_TEMPO_HANDLE : e->ple_Flags & ~PLE_TEMPO_HANDLE;
        }
    }
    CreateUndoProjekt(p);
}

void UpdateVideoEffectCheck(ProjektInfo* p, uint32_t bit, CmdUI& ui) {
    UpdateCheck(p, &PlayListEntry::ple_VideoEffects, bit, ui);
}

void UpdateVideoSpecialCheck(ProjektInfo* p, uint32_t bit, CmdUI& ui) {
    UpdateCheck(p, &PlayListEntry::ple_VideoSpecial, bit, ui);
}

void UpdateVideoFilterCheck(ProjektInfo* p, uint32_t bit, CmdUI& ui) {
    UpdateCheck(p, &PlayListEntry::ple_VideoFilters, bit, ui);
}

namespace {

// One menu item: its command id, its bit, and the bits cleared when that bit is set. A group of 0
// makes the bit independent.
struct Bits {
    int id;
    uint32_t bit;
    uint32_t group;
};

// ple_VideoEffects: the mix, symmetry, quantise and false-colour items.
constexpr Bits kEffectsInGroup[] = {
    {33238, 0x2, 0x3E},
    {33251, 0x4, 0x3E},
    {33250, 0x8, 0x3E},
    {33252, 0x10, 0x3E},
    {33253, 0x20, 0x3E},
    {33255, 0x400, kVideoMixGroup},
    {33228, 0x800, kVideoMixGroup},
    {33234, 0x1000, kVideoMixGroup},
    {33243, 0x2000, kVideoMixGroup},
    {33254, 0x4000, kVideoMixGroup},
    {33235, 0x20000, 0xE0000},
    {33246, 0x40000, 0xE0000},
    {33244, 0x80000, 0xE0000},
    {33236, 0x100000, 0x700000},
    {33247, 0x200000, 0x700000},
    {33245, 0x400000, 0x700000},
    {33242, kStandardMix, kVideoMixGroup},
    {33357, 0x20000000, kVideoMixGroup},
};

// These flip their bit alone through ToggleVideoEffectBit; the group is not used.
constexpr Bits kEffectToggles[] = {{33230, 0x200, 0}, {33232, 0x8000, 0}, {33233, 0x10000, 0}};

// ple_VideoFilters.
constexpr Bits kFilters[] = {
    {33490, 0x1, 0},           {33495, 0x2, 0},           {33491, 0x4, 0},
    {33492, 0x8, 0x388},       {33493, 0x10, 0},          {33494, 0x20, 0x60},
    {33501, 0x40, 0x60},       {33498, 0x80, 0x388},      {33499, 0x100, 0x388},
    {33500, 0x200, 0x388},     {33503, 0x400, 0},         {33502, 0x800, 0},
    {33510, 0x4000, 0x84000},  {33511, 0x8000, 0x78000},  {33512, 0x10000, 0x78000},
    {33513, 0x20000, 0x78000}, {33514, 0x40000, 0x78000}, {33516, 0x80000, 0x84000},
};

// ple_VideoSpecial: check marks of words that loaded files and the renderer
// set; the document has no command of its own for them.
constexpr Bits kSpecials[] = {{33322, 1, 0},  {33323, 2, 0},  {33324, 4, 0},   {33331, 8, 0},
                              {33326, 16, 0}, {33327, 32, 0}, {33329, 128, 0}, {33330, 256, 0}};

ProjektInfo* P() {
    // Asked for while a handler or rule runs, never while the commands are being bound.
    return DocumentCommandProjekt();
}

void CheckEffect(CommandMap& m, int id, uint32_t bit) {
    m.onUpdate(id, [bit](int, CmdUI& ui) { UpdateVideoEffectCheck(P(), bit, ui); });
}

} // namespace

void AddVideoCommands(CommandMap& m) {
    for (const Bits& b : kEffectsInGroup) {
        m.on(b.id, [b](int) { SetVideoEffectInGroup(P(), b.bit, b.group); });
        CheckEffect(m, b.id, b.bit);
    }
    for (const Bits& b : kEffectToggles) {
        m.on(b.id, [b](int) { ToggleVideoEffectBit(P(), b.bit); });
        CheckEffect(m, b.id, b.bit);
    }
    for (uint32_t bit : {kHalfSpeed, kDoubleSpeed}) {
        const int id = bit == kHalfSpeed ? 33240 : 33229;
        // The bit is captured by value, since the loop variable is gone by the time the command
        // runs.
        m.on(id, [bit](int) { ToggleVideoSpeed(P(), bit); });
        CheckEffect(m, id, bit);
    }
    for (const Bits& b : kFilters) {
        m.on(b.id, [b](int) { ToggleVideoFilter(P(), b.bit, b.group); });
        m.onUpdate(b.id, [b](int, CmdUI& ui) { UpdateVideoFilterCheck(P(), b.bit, ui); });
    }
    // Either of the two replaces the other and every mix mode, in one step.
    for (uint32_t bit : {kGlassRelief, kCascade}) {
        const int id = bit == kGlassRelief ? 33505 : 33506;
        m.on(id, [bit](int) {
            ChangeSelected(P(), Marks::VideoOnly, [bit](PlayListEntry* e) {
                // A bit of 0 chooses no mix mode and only clears the group. This call can also
                // clear both filters, so it must come before the new one is set.
                SetInGroup(e, 0, kVideoMixGroup);
                ToggleFilter(e, bit, 0);
            });
        });
        m.onUpdate(id, [bit](int, CmdUI& ui) { UpdateVideoFilterCheck(P(), bit, ui); });
    }
    // An item without a command of its own shows its mark greyed.
    for (const Bits& b : kSpecials) {
        m.onUpdate(b.id, [b](int, CmdUI& ui) {
            UpdateVideoSpecialCheck(P(), b.bit, ui);
            // This must follow the check, which enables the item whenever a video or picture
            // object is selected.
            ui.enable(false);
        });
    }
    // The key levels (with their text ids) and the pick mode: enabled while
    // a video or picture object is selected.
    struct Window {
        int id;
        uint32_t textId;
    };
    for (Window w : {Window{33256, 307}, Window{33257, 308}, Window{33258, 309}, Window{33358, 315},
                     Window{33260, 0}, Window{33261, 0}}) {
        m.on(w.id, [w](int) {
            if (CurrentServices().OffersVideoWindowCommand(uint32_t(w.id))) {
                CurrentServices().RunVideoWindowCommand(uint32_t(w.id), P(), w.textId);
            }
        });
        m.onUpdate(w.id, [w](int, CmdUI& ui) {
            // The bit of 0 asks only for a selected video or picture object; the test after it can
            // grey the item but not enable it.
            UpdateVideoEffectCheck(P(), 0, ui);
            if (!CurrentServices().OffersVideoWindowCommand(uint32_t(w.id))) {
                ui.enable(false);
            }
        });
    }
    for (int id : {33321, 33504}) {
        m.on(id, [](int cmd) {
            if (CurrentServices().OffersVideoWindowCommand(uint32_t(cmd))) {
                CurrentServices().RunVideoWindowCommand(uint32_t(cmd), P(), 0);
            }
        });
        m.onUpdate(id, [](int cmd, CmdUI& ui) {
            // These two depend on the offer alone and need no selection.
            ui.enable(CurrentServices().OffersVideoWindowCommand(uint32_t(cmd)));
        });
    }
    m.on(33239, [](int) { FitVideoSpeed(P()); });
    // Always enabled; FitVideoSpeed itself returns without a dialog when nothing is selected.
    m.onUpdate(33239, [](int, CmdUI& ui) { ui.enable(true); });
    m.on(33249, [](int) { ResetVideoEffects(P(), 0); });
    // Passing 0 enables the item by the selection and never shows a check mark.
    CheckEffect(m, 33249, 0);
    m.on(33259, [](int) { ResetVideoEffects(P(), 1); });
    CheckEffect(m, 33259, 0);
    m.on(33398, [](int) { ToggleTempoHandleMode(P()); });
    m.onUpdate(33398, [](int, CmdUI& ui) {
        // The mark is read from the same first selected object that decides the toggle, whatever
        // its kind.
        const PlayListEntry* e = P() != nullptr ? FindFirstSelectedEntry(P()) : nullptr;
        ui.enable(e != nullptr);
        ui.setCheck(e != nullptr && (e->ple_Flags & PLE_TEMPO_HANDLE) != 0 ? 1 : 0);
    });
}
