#include "platform/audio/audio_format.h"

#include <cstdio>

namespace platform {

WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

bool IsPlayablePcm(const WaveFormat& f) {
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 1000 &&
           f.samplesPerSec <= 192000 && f.blockAlign == f.channels * (f.bitsPerSample / 8) &&
           f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

uint32_t StandardFormatBit(uint32_t rate, uint16_t bits, uint16_t channels) {
    int index;
    switch (rate) {
    case 11025:
        index = 0;
        break;
    case 22050:
        index = 1;
        break;
    case 44100:
        index = 2;
        break;
    default:
        return 0;
    }
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
        return 0;
    }
    return 1u << (index * 4 + (bits == 16 ? 2 : 0) + (channels == 2 ? 1 : 0));
}

std::string AudioErrorText(int code) {
    switch (code) {
    case kAudioOk:
        return "The operation completed.";
    case kAudioErrGeneric:
        return "An unspecified error occurred in the sound device.";
    case kAudioErrBadDevice:
        return "The sound device number is out of range.";
    case kAudioErrAllocated:
        return "The sound device is already in use.";
    case kAudioErrInvalidHandle:
        return "The sound device is not open.";
    case kAudioErrNoDriver:
        return "No sound system is available.";
    case kAudioErrNoMemory:
        return "Not enough memory for the sound device.";
    case kAudioErrInvalidParam:
        return "An invalid parameter was passed to the sound device.";
    case kAudioErrBadFormat:
        return "The sound device does not support this wave format.";
    case kAudioErrStillPlaying:
        return "Buffers are still queued on the sound device.";
    case kAudioErrUnprepared:
        return "The wave buffer is not prepared.";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown sound device error %d.", code);
        return text;
    }
    }
}

} // namespace platform
