#pragma once

// The choice of sound backend. The programs keep the choice as a text in
// their profile (the arranger in "Special", the studio in "Options", key
// "AudioSystem"); an environment variable overrides it:
//   auto         the first real device system, else the null device
//   alsa, pulse, jack   that system
//   null         no sound, paced by the clock
//   file:PATH    no sound; what plays is written to the WAVE file PATH
// A second variable names an input for the null and file systems:
//   file:PATH    the WAVE file PATH is the input device, read as recorded

#include "platform/audio/audio_backend.h"

#include <memory>
#include <string>

namespace platform {

inline constexpr char kArrangerAudioEnv[] = "BRIVIO_AUDIO";
inline constexpr char kStudioAudioEnv[] = "TRACVEL_AUDIO";
inline constexpr char kArrangerAudioInputEnv[] = "BRIVIO_AUDIO_IN";

// The environment variable's value (UTF-8, given back in Windows-1252) when
// it is set and not empty, else the profile value; empty becomes "auto".
std::string ResolveAudioChoice(const std::string& profileValue, const char* envName);

// Creates the backend of a choice, a Windows-1252 text (case-insensitive
// names; the path of file: is converted to UTF-8 when the file is made). When the choice
// cannot be honoured (no real device for auto, an unknown name, a system that
// does not start) the null device stands in, so the program still runs, and
// notice gets a text for the user; the text is also written to standard
// error, once per process. notice is empty when the choice was honoured.
std::unique_ptr<AudioBackend> CreateAudioBackend(const std::string& choice, std::string& notice);

// Gives a backend the input of a choice (empty: none). Only "file:PATH" on
// the null and file systems is an input choice; anything else leaves the
// backend as it is and notice says why (also once on standard error).
void AttachAudioInput(AudioBackend& backend, const std::string& choice, std::string& notice);

} // namespace platform
