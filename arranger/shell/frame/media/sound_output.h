#pragma once

// The program's sound output for the playback engine: the sound system the
// profile key Special/AudioSystem names (the BRIVIO_AUDIO environment
// variable overrides it), the output timer that refills the ring, and the
// main frame as the target of the buffer notices and the stop command.

#include <memory>

#include "platform/audio/audio_backend.h"

namespace platform {
class MessageTarget;
}

// Installs the output with the frame as notice target (a second call
// replaces the first), on the given sound system or, without one, on the
// chosen one. When the chosen system cannot be had, the silent stand-in
// plays and the user is told once per run. The play clock is the clock of
// the window timers.
void OpenSoundOutput(platform::MessageTarget* mainFrame,
                     std::unique_ptr<platform::AudioBackend> backend = {});
// Stops what plays, closes the play units and removes the output; the
// frame receives nothing afterwards.
void CloseSoundOutput();
