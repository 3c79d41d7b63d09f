/*
 * Runs the colour and font dialogs on a copy of the current look, stores the copy only when the
 * user accepts it, and redraws afterwards so that the arrangements paint with the new value.
 */
#include "arranger/shell/frame/program/appearance_commands.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "platform/ui/dialogs/standard_dialogs.h"
#include "resources/arranger/resource.h"

using namespace platform;

void ChooseDrawingColour(Window* owner, int id) {
    // A reference, so the one assignment below changes whichever global the command id picked; an
    // id other than the first two means the ruler ticks.
    uint32_t& colour = id == ID_WAVEFORM_COLOUR  ? WaveformColour()
                       : id == ID_SECTION_COLOUR ? SectionBackgroundColour()
                                                 : RulerTickColour();
    ColorRef chosen = colour;
    if (!ChooseColourDialog(owner, chosen) || chosen == colour)
        return;
    colour = chosen;
    if (gAppState == nullptr)
        return;
    for (NodeRange<ProjektInfo> projects : {PhysicalProjects(), Arrangements()})
        for (ProjektInfo* p : projects) {
            // Waveforms are redrawn for physical projects only, ruler ticks only where the cursor
            // strip is raised.
            const bool redraw = id == ID_WAVEFORM_COLOUR  ? p->pi_Kind == KIND_PHYSICAL
                                : id == ID_SECTION_COLOUR ? true
                                                          : p->pi_CursorStripRaised != 0;
            if (redraw)
                RedrawArrangement(p);
        }
}

void ChooseProgramFont(Window* owner, ProjektInfo* active) {
    LogFont lf = theApp.ProgramFont().description();
    if (!ChooseFontDialog(owner, lf, 11))
        return;
    theApp.SetProgramFont(lf);
    if (active)
        RedrawArrangement(active);
}
