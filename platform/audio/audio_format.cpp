/*
 * Builds and checks PCM format records, maps three sample rates to capability bits and turns
 * result codes into French user texts. MakePcmFormat derives the dependent fields without
 * validating its arguments; IsPlayablePcm recomputes the same products and rejects a record whose
 * fields disagree. The functions share no state, so they need no order of calls.
 */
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
    // Needs blockAlign set first. For 44,100 Hz, 2 channels and 16 bits, block align is 2 x 2 = 4
    // and this gives 176,400.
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
    // 22,050 Hz, 16-bit, stereo: 1 x 4 + 2 + 1 = 7, so the result is 0x80.
    return 1u << (index * 4 + (bits == 16 ? 2 : 0) + (channels == 2 ? 1 : 0));
}

std::string AudioErrorText(int code) {
    switch (code) {
    case kAudioOk:
        return "L'op\xE9ration a r\xE9ussi.";
    case kAudioErrGeneric:
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, \xE9 would swallow the c of "cis".
        return "Une erreur non pr\xE9"
               "cis\xE9"
               "e s'est produite dans le p\xE9riph\xE9rique son.";
    case kAudioErrBadDevice:
        return "Le num\xE9ro du p\xE9riph\xE9rique son est hors limites.";
    case kAudioErrAllocated:
        return "Le p\xE9riph\xE9rique son est d\xE9j\xE0 utilis\xE9.";
    case kAudioErrInvalidHandle:
        return "Le p\xE9riph\xE9rique son n'est pas ouvert.";
    case kAudioErrNoDriver:
        return "Aucun syst\xE8me son n'est disponible.";
    case kAudioErrNoMemory:
        return "M\xE9moire insuffisante pour le p\xE9riph\xE9rique son.";
    case kAudioErrInvalidParam:
        return "Un param\xE8tre non valable a \xE9t\xE9 pass\xE9 au p\xE9riph\xE9rique son.";
    case kAudioErrBadFormat:
        return "Le p\xE9riph\xE9rique son ne prend pas en charge ce format Wave.";
    case kAudioErrStillPlaying:
        return "Des tampons sont encore en attente sur le p\xE9riph\xE9rique son.";
    case kAudioErrUnprepared:
        return "Le tampon Wave n'est pas pr\xE9par\xE9.";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Erreur %d inconnue du p\xE9riph\xE9rique son.", code);
        return text;
    }
    }
}

} // namespace platform
