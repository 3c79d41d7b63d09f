#pragma once

// The engine's calls into its neighbours that are not engine code: the
// play-session file (mix_to_file.h). The MIDI objects are midi_object.h, the
// synthesizer host synth_host.h.

#include "arranger/audio/mixer/mix_to_file.h"
