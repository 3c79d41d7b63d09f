#pragma once

// The frame's dialogs for the program-wide look of the arrangements: the
// waveform, section background and ruler tick colours and the program font.

struct ProjektInfo;
namespace platform {
class Window;
}

// ID_WAVEFORM_COLOUR, ID_SECTION_COLOUR or ID_RULER_TICK_COLOUR: a changed
// colour is stored and the open projects that show it are redrawn.
void ChooseDrawingColour(platform::Window* owner, int id);
// A chosen font becomes the program font; the active project is redrawn.
void ChooseProgramFont(platform::Window* owner, ProjektInfo* active);
