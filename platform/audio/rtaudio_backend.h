#pragma once

// Real sound devices through RtAudio.

#include "platform/audio/audio_backend.h"

#include <memory>
#include <string>

namespace platform {

// api: "alsa", "pulse", "jack", or "" for the first that has an output
// device. Null when the api is not available here; error gets why. Texts
// (device names, reasons) are Windows-1252.
std::unique_ptr<AudioBackend> CreateRtAudioBackend(const std::string& api, std::string& error);

} // namespace platform
