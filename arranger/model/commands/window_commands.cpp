/*
 * Binds numeric command ids to lambdas: an on handler carries the command out, an onUpdate handler
 * enables and checks its menu item. The lambdas keep no project or services but fetch both when
 * they run, so they act on whatever is current at that moment. Modes live in the project's own
 * fields, in OptionFlags2, ViewColours and the globals below, while windows, dialogs and devices
 * are reached through Services.
 */
#include "arranger/model/commands/window_commands.h"

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_zoom.h"
#include "libs/paths/paths.h"

using platform::CmdUI;
using platform::CommandMap;

// SetLayout stores the layout here, and the check marks of the three layout commands compare
// against it.
int32_t FileManagerLayout = 2;
uint32_t ExtraViewColour = 0;
char FileInfoPath[520];

namespace {

// Bits of two different words: kReversePlay belongs to pi_PlayFlags, kRingOutput to OptionFlags2.
constexpr uint32_t kReversePlay = 0x10;
constexpr uint32_t kRingOutput = 0x20;
constexpr int32_t kSynthStop = 10;

ProjektInfo* P() {
    return DocumentCommandProjekt();
}

Services& S() {
    return CurrentServices();
}

// A listed project may have no frame window, so the loops over projects test this before they
// touch a window.
bool HasWindow(const ProjektInfo* p) {
    return p->pi_FrameWnd != nullptr;
}

// The layout is stored before the services run, so whatever they read from FileManagerLayout is
// already the new value.
void SetLayout(int32_t layout) {
    FileManagerLayout = layout;
    S().LayoutFileManager();
    S().FocusProjectWindow(P());
}

// The layout is captured by value because the lambda outlives this call.
void CheckLayout(CommandMap& m, int id, int32_t layout) {
    m.onUpdate(id, [layout](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(FileManagerLayout == layout ? 1 : 0);
    });
}

// The standard colour dialog opened with the colour's value; true when the
// user chose one.
bool ChooseColour(uint32_t& colour) {
    // The dialog works on a copy, so a cancelled choice leaves the caller's colour as it was.
    uint32_t chosen = colour;
    if (!S().RunColourDialog(chosen)) {
        return false;
    }
    colour = chosen;
    return true;
}

void AddPlayback(CommandMap& m) {
    m.on(33014, [](int) { S().TogglePlaybackWaiting(P()); });
    // The exclusive or flips this one bit and keeps the rest: 0x13 becomes 0x03, then 0x13 again.
    m.on(33022, [](int) { P()->pi_PlayFlags ^= kReversePlay; });
    m.onUpdate(33022, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck((P()->pi_PlayFlags & kReversePlay) != 0 ? 1 : 0);
    });
    m.on(33037, [](int) { S().FlagPlayDocumentChanged(P()); });
    m.on(32881, [](int) { P()->pi_MarkFullHeight = P()->pi_MarkFullHeight == 0 ? 1 : 0; });
    m.onUpdate(32881, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(P()->pi_MarkFullHeight == 1 ? 1 : 0);
    });
    m.on(33489, [](int) {
        // The output never changes under a running play.
        if (S().IsPlaying()) {
            return;
        }
        // This is the state wanted after the toggle: with OptionFlags2 at 0x05 the bit is clear,
        // so ring is true and the word becomes 0x25.
        const bool ring = (OptionFlags2 & kRingOutput) == 0;
        OptionFlags2 = ring ? OptionFlags2 | kRingOutput : OptionFlags2 & ~kRingOutput;
        S().SwitchSoundOutput(ring);
    });
    m.onUpdate(33489, [](int, CmdUI& ui) {
        ui.enable(!S().IsPlaying());
        ui.setCheck((OptionFlags2 & kRingOutput) != 0 ? 1 : 0);
    });
}

void AddFileInfo(CommandMap& m) {
    m.on(33129, [](int) {
        PlayListEntry* e = FindFirstSelectedEntry(P());
        ProjektInfo* source = e != nullptr ? e->ple_Projekt : nullptr;
        if (source == nullptr) {
            return;
        }
        // When the join fails the buffer is emptied, so no earlier or partial path remains, and
        // the dialog still opens.
        if (!ConcatPath(FileInfoPath, source->pi_Folder, source->pi_Name)) {
            FileInfoPath[0] = '\0';
        }
        S().RunFileInfoDialog(source, FileInfoPath);
    });
}

void AddWindows(CommandMap& m) {
    m.on(33040, [](int) {
        for (ProjektInfo* p : PhysicalProjects()) {
            if (HasWindow(p)) {
                S().MinimizeProjectWindow(p);
            }
        }
    });
    m.onUpdate(33040, [](int, CmdUI& ui) { RuleAny(P(), ui); });
    m.on(33079, [](int) { TidyArrangementWindows(); });
    m.onUpdate(33079, [](int, CmdUI& ui) { RuleAny(P(), ui); });
    m.on(33041, [](int) {
        if (IsArrangement(P())) {
            // Once lasso is set, the update handler below greys the item until lasso is 0 again.
            ObjectDrag.lasso = 1;
        }
    });
    m.onUpdate(33041,
               [](int, CmdUI& ui) { ui.enable(IsArrangement(P()) && ObjectDrag.lasso == 0); });
    m.on(33126, [](int) {
        S().SetFileManagerPanel(0);
        SetLayout(1);
    });
    m.on(33127, [](int) {
        // Panel 0 or 1 stays as it is; a higher number is brought down to 1.
        if (S().FileManagerPanel() > 1) {
            S().SetFileManagerPanel(1);
        }
        SetLayout(2);
    });
    m.on(33128, [](int) { SetLayout(3); });
    CheckLayout(m, 33126, 1);
    CheckLayout(m, 33127, 2);
    CheckLayout(m, 33128, 3);
}

void AddColours(CommandMap& m) {
    m.on(33002, [](int) {
        // The local copy keeps the old colour for comparison, so choosing the same one again
        // causes no redraw.
        uint32_t colour = ViewColours[2];
        if (!ChooseColour(colour) || colour == ViewColours[2]) {
            return;
        }
        ViewColours[2] = colour;
        for (ProjektInfo* a : Arrangements()) {
            if (HasWindow(a)) {
                S().RedrawProjectWindow(a);
            }
        }
        for (ProjektInfo* p : PhysicalProjects()) {
            if (HasWindow(p)) {
                S().RedrawProjectWindow(p);
            }
        }
    });
    m.on(32995, [](int) { ChooseColour(ViewColours[4]); });
    m.on(32997, [](int) { ChooseColour(ViewColours[5]); });
    m.on(32996, [](int) { ChooseColour(ExtraViewColour); });
}

void AddOnline(CommandMap& m) {
    m.on(33488, [](int) { S().CloseFtpConnection(); });
    m.onUpdate(33488, [](int, CmdUI& ui) { ui.enable(S().HasFtpConnection()); });
    // The frame's online commands carry these out.
    m.onUpdate(33481, [](int, CmdUI& ui) { ui.enable(true); });
    // Player number 0 counts as a player, and the null test comes first so the state is not read
    // before it exists.
    m.onUpdate(33518, [](int, CmdUI& ui) {
        ui.enable(gAppState && gAppState->as_PlayerNumber >= 0 && S().HasFtpConnection());
    });
}

} // namespace

void TidyArrangementWindows() {
    Services& services = S();
    if (services.IsPlaying()) {
        services.NotifyAllSynths(kSynthStop);
        services.StopPlayback();
    }
    int open = 0;
    ProjektInfo* first = nullptr;
    for (ProjektInfo* a : Arrangements()) {
        if (HasWindow(a)) {
            first = first != nullptr ? first : a;
            ++open;
        }
    }
    // With no window open this returns early: play has been stopped by then, but the play units
    // are not closed.
    if (open == 0) {
        return;
    }
    if (open == 1) {
        services.MaximizeProjectWindow(first);
    } else {
        services.TileProjectWindows();
    }
    for (ProjektInfo* a : Arrangements()) {
        if (HasWindow(a)) {
            ResetToWholeArrangement(a);
        }
    }
    services.CloseAllPlayUnits();
}

void AddWindowCommands(CommandMap& m) {
    AddPlayback(m);
    AddFileInfo(m);
    AddWindows(m);
    AddColours(m);
    AddOnline(m);
}
