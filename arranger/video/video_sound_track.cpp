/*
 * Puts the sound of a dropped video on the track below it. InstallVideoSoundTrack hooks
 * AddVideoSound into the data model, and AddVideoSound runs AddSoundOf for the video file and then
 * for a separate sound file, if one is named. AddSoundOf reuses an open HD project or imports the
 * sound, brings it to the arrangement's rate, inserts it and groups it with the video. It works
 * through the globals CurrentFileName and gAppState, so calls must not overlap.
 */
#include "arranger/video/video_sound_track.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/audio/import/stream_import.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/application/effect_request.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/video/avi_video.h"
#include "platform/mmio/mmio.h"
#include "resources/arranger/resource.h"

namespace {

// "clip.avi" in any folder gives "clip.HDP".
std::string HdProjectName(const char* path) {
    std::string name = path;
    // The folder goes first, so that a dot in it is not taken for the extension: "/my.clips/take"
    // gives "take.HDP".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name + ".HDP";
}

bool IsAviPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr && strcasecmp(dot, ".avi") == 0;
}

// An AVI must report an audio stream; for other files it is enough that they exist.
bool HasSound(const char* path) {
    return IsAviPath(path) ? AviFileHasAudio(path) == 1 : platform::MmioFileExists(path);
}

// The sound at the arrangement's rate: resampled into a new object when the
// rates differ; the decoded project stays open as the resampling's source.
ProjektInfo* AtRate(ProjektInfo* sound, const ProjektInfo* a) {
    // A sound without a valid rate is used as it is, which also keeps zero out of the division
    // below.
    if (sound->pi_Rate <= 0 || sound->pi_Rate == a->pi_Rate)
        return sound;
    EffectRequest r;
    r.command = kEffectResample;
    // Target rate over source rate: from 44100 to 48000 it is about 1.088.
    r.parameter = static_cast<float>(static_cast<double>(a->pi_Rate) / sound->pi_Rate);
    ProjektInfo* target = CreateEffectTargetObject(sound, &r);
    if (target == nullptr)
        return sound;
    RunStretchEffect(sound, target, &r);
    target->pi_Rate = a->pi_Rate;
    for (SampleInfo* t : Tracks(target))
        t->si_Rate = a->pi_Rate;
    return target;
}

void AddSoundOf(ProjektInfo* a, const char* soundPath, PlayListEntry* video, int32_t group,
                int32_t track, int32_t position) {
    if (soundPath == nullptr || soundPath[0] == 0 || !HasSound(soundPath))
        return;
    ProjektInfo* sound = FindProject(HdProjectName(soundPath).c_str(), HDDirectory, 1);
    if (sound == nullptr) {
        // The HD project takes the name of the current file.
        std::string keep = CurrentFileName;
        const char* slash = std::strrchr(soundPath, '/');
        std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s",
                      slash != nullptr ? slash + 1 : soundPath);
        int32_t length = 0, channels = 0;
        sound = ImportStreamFile(soundPath, &length, &channels, 1);
        // Restored whether or not the import succeeded.
        std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", keep.c_str());
    }
    if (sound == nullptr)
        return;
    sound = AtRate(sound, a);
    gAppState->as_ActivePhysicalProject = sound;
    // The whole sound is marked before it is inserted.
    sound->pi_MarkedRange.mr_Start = 0;
    sound->pi_MarkedRange.mr_End = sound->pi_Size;
    PlayListEntry* e = InsertProjektIntoArrangement(a, position, track + 1, NextObjectColour,
                                                    kDropLineColour, PLE_LOOPED);
    if (e == nullptr)
        return;
    PlayListEntry* partner = FindStereoPartner(a, e);
    // Groups are assigned only after the insert succeeded, so a video without sound keeps its old
    // group.
    video->ple_GroupId = group;
    e->ple_GroupId = group;
    // A two-track sound without a partner entry arrived with one channel only, and the user is
    // told.
    if (partner != nullptr)
        partner->ple_GroupId = group;
    else if (sound->pi_TrackCount == 2)
        MessageBoxId(IDS_VIDEO_SOUND_PARTLY, kBoxOk);
}

} // namespace

void InstallVideoSoundTrack() {
    AddVideoSoundTrack = AddVideoSound;
}

void AddVideoSound(ProjektInfo* a, ProjektInfo* video, PlayListEntry* object, int32_t track,
                   int32_t position) {
    if (a == nullptr || video == nullptr || object == nullptr)
        return;
    const std::string file = std::string(video->pi_Folder) + "/" + video->pi_Name;
    const char* path = file.c_str();
    // One id for both passes, so the video, its own sound and the separate sound form one group.
    const int32_t group = NewUniqueEntryId();
    AddSoundOf(a, path, object, group, track, position);
    // A separate sound file is looked up under its own name: the video's
    // would find the first pass's sound again.
    const char* separate = video->pi_MoviePath;
    if (separate[0] != 0 && std::strcmp(separate, path) != 0)
        AddSoundOf(a, separate, object, group, track, position);
}
