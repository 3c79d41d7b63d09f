/*
 * Translates the result codes of the audio layer into the output's own, and these into the text of
 * an error box. Both steps are plain switches whose default catches unknown codes, so no input is
 * left without a result or a string id.
 */
#include "studio/engine/output/dsound_errors.h"

#include "platform/audio/audio_format.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_shell.h"

namespace studio {

int32_t DSoundResultFromAudioError(int audioError) {
    switch (audioError) {
    case platform::kAudioOk:
        return DS_OK;
    case platform::kAudioErrAllocated:
        return DSERR_ALLOCATED;
    // Two codes fold into one here, so the result no longer tells a bad device from a missing
    // driver.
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
    default:
        return DSR_E_FAIL;
    }
}

int DSoundErrorStringId(int32_t result) {
    switch (result) {
    case DSR_E_NOINTERFACE:
        return IDS_E_NOINTERFACE;
    case DSR_E_FAIL:
        return IDS_E_FAIL;
    case DSR_CLASS_E_NOAGGREGATION:
        return IDS_CLASS_E_NOAGGREGATION;
    case DSR_E_OUTOFMEMORY:
        return IDS_E_OUTOFMEMORY;
    case DSR_E_INVALIDARG:
        return IDS_E_INVALIDARG;
    case DSERR_ALLOCATED:
        return IDS_DSERR_ALLOCATED;
    case DSERR_CONTROLUNAVAIL:
        return IDS_DSERR_CONTROLUNAVAIL;
    case DSERR_INVALIDCALL:
        return IDS_DSERR_INVALIDCALL;
    case DSERR_PRIOLEVELNEEDED:
        return IDS_DSERR_PRIOLEVELNEEDED;
    case DSERR_NODRIVER:
        return IDS_DSERR_NODRIVER;
    case DSERR_BUFFERLOST:
        return IDS_DSERR_BUFFERLOST;
    // DS_OK and DSERR_BADFORMAT have no case and end here too, so callers must sort out success
    // before they call ReportDSoundError.
    default:
        return IDS_DSOUND_NOT_CREATED;
    }
}

void ReportDSoundError(int32_t result) {
    MessageBoxId(DSoundErrorStringId(result));
}

} // namespace studio
