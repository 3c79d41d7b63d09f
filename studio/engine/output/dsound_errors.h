#pragma once

#include <cstdint>

namespace studio {

// Result codes of the sound output, named as the output's error box knows
// them; 0 is success.
enum DSoundResult : int32_t {
    DS_OK = 0,
    DSR_E_NOINTERFACE = 1,
    DSR_E_FAIL = 2,
    DSR_CLASS_E_NOAGGREGATION = 3,
    DSR_E_OUTOFMEMORY = 4,
    DSR_E_INVALIDARG = 5,
    DSERR_ALLOCATED = 6,
    DSERR_CONTROLUNAVAIL = 7,
    DSERR_INVALIDCALL = 8,
    DSERR_PRIOLEVELNEEDED = 9,
    DSERR_NODRIVER = 10,
    DSERR_BUFFERLOST = 11,
    DSERR_BADFORMAT = 12,
};

// The output's result for a result code of platform/audio.
int32_t DSoundResultFromAudioError(int audioError);

// The string id the error box shows for a result (12077 for any code it does
// not know).
int DSoundErrorStringId(int32_t result);

// GUI thread: the message box with the text for the result.
void ReportDSoundError(int32_t result);

} // namespace studio
