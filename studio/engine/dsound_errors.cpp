/*
 * Turns the audio layer's error numbers into DirectSound result codes, and those codes into string
 * ids for a message box.
 */
#include "studio/engine/dsound_errors.h"

#include "platform/audio/audio_format.h"
#include "studio/engine/studio_shell.h"

namespace studio {

int32_t DSoundResultFromAudioError(int audioError) {
    switch (audioError) {
    case platform::kAudioOk:
        return DS_OK;
    case platform::kAudioErrAllocated:
        return DSERR_ALLOCATED;
    case platform::kAudioErrBadDevice:
    case platform::kAudioErrNoDriver:
        return DSERR_NODRIVER;
    case platform::kAudioErrNoMemory:
        return DSR_E_OUTOFMEMORY;
    case platform::kAudioErrInvalidParam:
        return DSR_E_INVALIDARG;
    case platform::kAudioErrBadFormat:
        return DSERR_BADFORMAT;
    case platform::kAudioErrInvalidHandle:
    case platform::kAudioErrUnprepared:
        return DSERR_INVALIDCALL;
    // An audio error without a case still comes back as a failing result, never as the raw audio
    // number.
    default:
        return DSR_E_FAIL;
    }
}

// A result code needs a case here to get a text of its own. Codes without one, DSERR_BADFORMAT and
// DS_OK among them, get 12077.
int DSoundErrorStringId(int32_t result) {
    switch (result) {
    case DSR_E_NOINTERFACE:
        return 12144;
    case DSR_E_FAIL:
        return 12143;
    case DSR_CLASS_E_NOAGGREGATION:
        return 12109;
    case DSR_E_OUTOFMEMORY:
        return 12122;
    case DSR_E_INVALIDARG:
        return 12119;
    case DSERR_ALLOCATED:
        return 12108;
    case DSERR_CONTROLUNAVAIL:
        return 12112;
    case DSERR_INVALIDCALL:
        return 12121;
    case DSERR_PRIOLEVELNEEDED:
        return 12106;
    case DSERR_NODRIVER:
        return 12110;
    case DSERR_BUFFERLOST:
        return 12111;
    default:
        return 12077;
    }
}

// Success is not tested for, so DS_OK would be reported with text 12077; pass failures.
void ReportDSoundError(int32_t result) {
    MessageBoxId(DSoundErrorStringId(result));
}

} // namespace studio
