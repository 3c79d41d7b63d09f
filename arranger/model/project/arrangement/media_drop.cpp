/*
 * Turns a sound, video or MIDI source into arrangement objects. InsertSourceAt places the active
 * physical project, while InsertDroppedFiles opens a list of files, places the sources among them
 * end to end and reads object files straight into the arrangement. Both pass the source through
 * SourceAtArrangementRate, whose result may be another project and becomes the active one, mark
 * the whole source and hand video to FinishVideoDrop. On an empty arrangement InsertSourceAt first
 * takes over the source's tempo, stored or estimated from its length; it also searches for free
 * tracks and moves the drop when none has room.
 */
#include "arranger/model/project/arrangement/media_drop.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/mmio_file.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"

int32_t DragOverTrack = -1;
// The fallback colour in InsertSourceAt, for sources that are no synthesizer and store no colours
// of their own.
uint32_t NextObjectColour = 0x00FFFFFF;

// Adds the name's bytes in turn to red, green and blue, each starting at 50 and stopping at 255,
// with red in the low byte. "AB" gives 115, 116 and 50, that is 0x00327473; a null or empty name
// gives 0x00323232.
uint32_t ColorFromName(const char* name) {
    int c[3] = {50, 50, 50};
    for (int i = 0; name != nullptr && name[i] != 0; ++i)
        c[i % 3] = std::min(255, c[i % 3] + static_cast<unsigned char>(name[i]));
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
           static_cast<uint32_t>(c[2]) << 16;
}

namespace {

constexpr uint32_t kMidiObject = 0x08;
// Effect bits a special video from the "Plugins" folder does without: 10 to
// 14 and 28 to 29.
constexpr uint32_t kPluginVideoClearedEffects = 0x7C00u | 0x30000000u;
constexpr uint32_t kDropObjectFlags = 0x40;
// Samples by which an object may still sound past the drop position and yet count as ended there.
constexpr int32_t kRoomSlack = 1000;
constexpr uint32_t kShellDropLineColour = 0x00FFFFFF;

// The suite's own plug-in files and the colours of their objects.
struct OwnPlugInColour {
    const char* file;
    uint32_t colour;
};
constexpr OwnPlugInColour kOwnPlugInColours[] = {
    {"Ravlin.syn", 0x0080C8F0}, // RGB(240, 200, 128)
};

bool IsMidiSource(const ProjektInfo* s) {
    return s->pi_Kind == KIND_PHYSICAL && (s->pi_Flags & kMidiObject) != 0;
}

uint32_t FirstTrackFlags(ProjektInfo* s) {
    const SampleInfo* t = FirstTrack(s);
    return t != nullptr ? t->si_Flags : 0;
}

// The band table of a one-beat tempo t: what multiple of t to snap and the
// grid divisions that go with it. The bands differ between adopting a tempo
// and guessing one.
struct TempoBand {
    // The lower bound is exclusive and the upper inclusive, so touching bands such as 41 to 80 and
    // 80 to 160 never both match.
    double above;
    double upTo;
    double factor;
    int32_t divisions;
};
constexpr TempoBand kAdoptBands[] = {
    {80, 160, 1, 4}, {160, 320, 0.5, 8}, {41, 80, 2, 4},
    {20, 41, 4, 4},  {10, 20, 8, 4},     {5, 10, 16, 4},
};
// Unlike the adopting bands, these leave gaps, such as 82 to 90 and 164 to 180, where no tempo is
// guessed.
constexpr TempoBand kGuessBands[] = {
    {90, 164, 1, 4},  {180, 328, 0.5, 4}, {45, 82, 2, 4},
    {22.5, 41, 4, 4}, {11, 21, 8, 4},     {5.5, 11, 16, 4},
};

// The snapped tempo of the source taken as one beat, with the divisions of
// its band; -1 without a match. A source without length matches nothing.
template <std::size_t N>
int MatchBeatTempo(const ProjektInfo* s, const TempoBand (&bands)[N], int32_t* divisions) {
    if (s->pi_Size <= 0 || s->pi_Rate <= 0)
        return -1;
    // The tempo if the whole source were one beat. With 88200 samples at 44100 Hz, t is 30; the
    // adopting band from 20 to 41 multiplies by 4 and gives 120, reading the source as four beats.
    const double t = s->pi_Rate * 60.0 / s->pi_Size;
    for (const TempoBand& b : bands) {
        if (t > b.above && t <= b.upTo) {
            *divisions = b.divisions;
            // The first band that holds t decides, even when the product snaps to nothing: t = 62
            // gives 124 and thus -1. The divisions are already written by then, so callers must
            // test the result before using them.
            return SnapTempo(t * b.factor);
        }
    }
    return -1;
}

// Samples per grid step: 240 is 60 seconds times 4 beats, the length of a 4/4 bar at tempo 1.
// 44100 Hz at tempo 120 with 4 divisions gives 22050, one beat; 8 divisions give half of that. The
// tempo must not be 0.
int32_t GridStep(int32_t rate, int32_t tempo, int32_t divisions) {
    return static_cast<int32_t>(int64_t{rate} * 240 / (int64_t{tempo} * std::max(1, divisions)));
}

int32_t LatestEnd(ProjektInfo* a, int32_t track) {
    SampleInfo* t = TrackAt(a, track);
    int32_t end = 0;
    if (t != nullptr)
        for (PlayListEntry* e : Entries(t))
            end = std::max(end, e->ple_End);
    return end;
}

// The track's audible ends (each object as the next one cuts it off).
void UpdateAudibleEnds(ProjektInfo* a, SampleInfo* t) {
    EngineEditLock lock;
    UpdateEntryAudibleRanges(a, t);
}

// Looks for a gap at position that holds at least nine tenths of the length, so a small overlap at
// the end is accepted. For position 10000 and length 5000, an object sounding until 10800 counts
// as ended, and the next must start at 14500 or later. An empty track has room.
bool TrackHasRoom(ProjektInfo* a, SampleInfo* t, int32_t position, int32_t length) {
    UpdateAudibleEnds(a, t);
    const int64_t needed = int64_t{position} + int64_t{length} * 9 / 10;
    for (PlayListEntry* e : Reversed(Entries(t))) {
        if (e->ple_PlayEnd <= int64_t{position} + kRoomSlack) {
            const PlayListEntry* next = Next(e);
            return next == nullptr || next->ple_Start >= needed;
        }
    }
    // No object has ended by the position, so the gap can only lie before the first one.
    const PlayListEntry* first = Entries(t).front();
    return first == nullptr || first->ple_Start >= needed;
}

void MarkWholeSource(ProjektInfo* s) {
    s->pi_CurrentRange = nullptr;
    s->pi_MarkedRange.mr_Start = 0;
    s->pi_MarkedRange.mr_End = s->pi_Size;
}

uint32_t SynthObjectColour(const ProjektInfo* s) {
    for (const OwnPlugInColour& c : kOwnPlugInColours)
        if (strcasecmp(s->pi_Name, c.file) == 0)
            return c.colour;
    return kSynthObjectColour;
}

// Needs an exact match of the start; InsertDroppedFiles uses it to find where a just loaded
// objects file ends on the target track.
PlayListEntry* EntryStartingAt(SampleInfo* t, int32_t position) {
    for (PlayListEntry* e : Entries(t))
        if (e->ple_Start == position)
            return e;
    return nullptr;
}

// The folder settings a drop's loads move, put back when it ends.
class SavedDropFolders {
public:
    // Copies the full buffers, so both settings must be at least kSettingsPathChars long. The
    // destructor puts them back on whichever path the function is left.
    SavedDropFolders() {
        std::memcpy(media_, ImportDirectory1, sizeof media_);
        std::memcpy(hd_, HDDirectory, sizeof hd_);
    }
    ~SavedDropFolders() {
        std::memcpy(ImportDirectory1, media_, sizeof media_);
        std::memcpy(HDDirectory, hd_, sizeof hd_);
    }
    SavedDropFolders(const SavedDropFolders&) = delete;
    SavedDropFolders& operator=(const SavedDropFolders&) = delete;

private:
    char media_[kSettingsPathChars];
    char hd_[kSettingsPathChars];
};

} // namespace

uint32_t SourceObjectColour(const ProjektInfo* s) {
    return LoadU32(s->pi_PrivateBlock, 4);
}

// -1 means that the source stores no colours; InsertSourceAt tests this before it uses either
// colour.
int32_t SourceLineColour(const ProjektInfo* s) {
    return LoadI32(s->pi_PrivateBlock, 8);
}

// A stored 120 counts as no tempo, just as 0 or less does, so callers go on to estimate from the
// length.
int32_t SourceTempo(const ProjektInfo* s) {
    const int32_t bpm = LoadI32(s->pi_PrivateBlock, 16);
    return bpm > 0 && bpm != 120 ? bpm : 0;
}

// Finds the multiple of 10 from 80 to 180 that lies within one percent of value. 121 snaps to 120,
// while 122 gives -1 because 0.99 * 122 is already above 120.
int SnapTempo(double value) {
    for (int m = 80; m <= 180; m += 10)
        if (0.99 * value < m && m < 1.01 * value)
            return m;
    return -1;
}

// Tries the surest source of a tempo first: a fixed 120 for MIDI, then the stored tempo, then the
// guess from the length, and last the arrangement's own tempo cut to a whole number.
long double GetObjectTempo(const ProjektInfo* a, const ProjektInfo* s) {
    if (IsMidiSource(s))
        return 120;
    if (const int32_t bpm = SourceTempo(s))
        return bpm;
    int32_t divisions = 0;
    const int m = MatchBeatTempo(s, kGuessBands, &divisions);
    if (m != -1)
        return m;
    return static_cast<int32_t>(a->pi_Tempo);
}

void AdoptSourceTempo(ProjektInfo* a, const ProjektInfo* s) {
    if (IsMidiSource(s))
        return;
    if (const int32_t bpm = SourceTempo(s)) {
        a->pi_Tempo = bpm;
        // A stored tempo keeps the arrangement's grid divisions, while a tempo matched from the
        // length below brings those of its band.
        a->pi_SamplesPerBeat = GridStep(s->pi_Rate, bpm, a->pi_GridDivisions);
        return;
    }
    int32_t divisions = a->pi_GridDivisions;
    const int m = MatchBeatTempo(s, kAdoptBands, &divisions);
    if (m == -1) {
        // Without a match the arrangement keeps its tempo and step, but loses their fractions:
        // 120.5 becomes 120.
        a->pi_Tempo = static_cast<int32_t>(a->pi_Tempo);
        a->pi_SamplesPerBeat = static_cast<int32_t>(a->pi_SamplesPerBeat);
        return;
    }
    a->pi_Tempo = m;
    a->pi_GridDivisions = divisions;
    a->pi_SamplesPerBeat = GridStep(s->pi_Rate, m, divisions);
}

int TracksHaveRoom(ProjektInfo* a, int32_t position, int32_t firstTrack, int32_t trackCount,
                   int32_t length) {
    // The span's first and last track are tested, which covers mono and stereo sources; a count
    // below 1 is taken as 1.
    const int32_t lastTrack = firstTrack + std::max(1, trackCount) - 1;
    for (int32_t index : {firstTrack, lastTrack}) {
        SampleInfo* t = TrackAt(a, index);
        if (t == nullptr || !TrackHasRoom(a, t, position, length))
            return 0;
        if (lastTrack == firstTrack)
            break;
    }
    return 1;
}

// Keeps the position and tries the asked track, then those below it. Only when none has room does
// it stay on the asked track and change the position, which the caller can detect by comparing.
void FindDropTracks(ProjektInfo* a, int32_t* position, int32_t* track, int32_t trackCount,
                    int32_t length) {
    trackCount = std::max(1, trackCount);
    // A stereo source needs two neighbouring tracks, so a drop on the last one starts a track
    // higher: with 4 tracks, index 3 becomes 2.
    if (trackCount == 2 && *track == a->pi_TrackCount - 1 && *track > 0)
        --*track;
    for (int32_t d = *track; d + trackCount - 1 < a->pi_TrackCount; ++d) {
        if (TracksHaveRoom(a, *position, d, trackCount, length)) {
            *track = d;
            return;
        }
    }
    // An object that lies under a later one may end after it: the latest
    // end of any object keeps the drop clear of all of them.
    *position = std::max(LatestEnd(a, *track), LatestEnd(a, *track + trackCount - 1));
}

// The two halves of a stereo object share source, source span and group id but play different
// samples of the source. Null for sources that do not have exactly two tracks.
PlayListEntry* FindStereoPartner(ProjektInfo* a, const PlayListEntry* e) {
    if (e == nullptr || e->ple_Projekt == nullptr || e->ple_Projekt->pi_TrackCount != 2)
        return nullptr;
    for (SampleInfo* track : Tracks(a)) {
        for (PlayListEntry* o : Entries(track)) {
            if (o != e && o->ple_Projekt == e->ple_Projekt && o->ple_Sample != e->ple_Sample &&
                o->ple_SourceStart == e->ple_SourceStart && o->ple_SourceEnd == e->ple_SourceEnd &&
                o->ple_GroupId == e->ple_GroupId)
                return o;
        }
    }
    return nullptr;
}

void StoreCdVolumeLabel(ProjektInfo* s) {
    const platform::DriveTable& drives = platform::Drives();
    const char letter = drives.letterOf(s->pi_Folder);
    if (letter == 0 || drives.type(letter) != platform::DriveType::CdRom)
        return;
    std::snprintf(s->pi_CdLabel, sizeof s->pi_CdLabel, "%s", drives.label(letter).c_str());
}

void InsertSourceAt(ProjektInfo* a, int32_t track, int32_t position) {
    ProjektInfo* s = gAppState->as_ActivePhysicalProject;
    if (a == nullptr || a->pi_Kind != KIND_ARRANGEMENT)
        return;
    if (s == nullptr) {
        MessageBoxId(1814, kBoxOk);
        return;
    }
    // From here on s may be the resampled copy, so lengths, marks and colours must be read from it
    // and not from the project that was active before.
    s = SourceAtArrangementRate(a, s);

    // Taken before AdoptSourceTempo can change the step, so that the end of the function knows
    // whether the grid needs a redraw.
    const double oldStep = a->pi_SamplesPerBeat;
    if (CountArrangementObjects(a) == 0) {
        AdoptSourceTempo(a, s);
        a->pi_SnapOn = 1;
        a->pi_SnapMode = 2;
        if (s->pi_IndexWords[0] != -1 && s->pi_IndexWords[1] != -1) {
            a->pi_IndexWords[0] = s->pi_IndexWords[0];
            a->pi_IndexWords[1] = s->pi_IndexWords[1];
        }
        a->pi_DropFlags |= PI_DROP_FIRST_OBJECT;
    }
    MarkWholeSource(s);
    const bool synth = (FirstTrackFlags(s) & SI_SYNTH) != 0;
    // A synthesizer object gets a length of 16 beats: 352800 samples at 44100 Hz and tempo 120.
    // This must follow MarkWholeSource, which would overwrite the end.
    if (synth && a->pi_Tempo > 0)
        s->pi_MarkedRange.mr_End = static_cast<int32_t>(a->pi_Rate * 60.0 * 16 / a->pi_Tempo);

    uint32_t objectColour = NextObjectColour;
    uint32_t lineColour = kDropLineColour;
    if (synth) {
        objectColour = SynthObjectColour(s);
    } else if (SourceLineColour(s) != -1) {
        objectColour = SourceObjectColour(s);
        lineColour = static_cast<uint32_t>(SourceLineColour(s));
    }

    track = std::max(0, track);
    const int32_t asked = position;
    FindDropTracks(a, &position, &track, s->pi_TrackCount, s->pi_MarkedRange.mr_End);
    // A source without samples makes no object.
    PlayListEntry* e = s->pi_MarkedRange.mr_End <= 0
                           ? nullptr
                           : InsertProjektIntoArrangement(a, position, track, objectColour,
                                                          lineColour, kDropObjectFlags);
    if (e != nullptr) {
        SampleInfo* target = TrackAt(a, track);
        // The count already includes the new object, so 1 means the track was empty before. Tracks
        // with earlier objects keep their volume.
        if (s->pi_TrackCount == 1 && target != nullptr && target->si_EntryCount == 1) {
            target->si_Volume = 0;
            CurrentServices().UpdateMixerStrips(a);
        }
        CurrentServices().FocusProjectWindow(a);
        UpdateTempoDisplay(a);
        e->ple_Tempo = static_cast<float>(a->pi_Tempo);
        if (PlayListEntry* partner = FindStereoPartner(a, e))
            partner->ple_Tempo = e->ple_Tempo;
        StoreCdVolumeLabel(s);
        if (position != asked)
            ResetToWholeArrangement(a);
        if (a->pi_SamplesPerBeat != oldStep)
            CurrentServices().RedrawArrangement(a);
        // A synthesizer object's editor follows with its own window.
        if (FirstTrackFlags(s) == SI_KIND_VIDEO)
            FinishVideoDrop(a, s, e, track, position);
    }
    // Runs even when no object was made, since the tempo, grid and snap settings may have changed
    // above.
    CreateUndoProjekt(a);
}

VideoSoundTrackHook AddVideoSoundTrack = nullptr;
// While this is null, sources keep their own rate.
SourceResamplerHook ResampleSourceToRate = nullptr;

// Returns s itself when no conversion applies or the resampler fails, and a new project otherwise.
// Callers must go on with the returned pointer; only a successful conversion changes the active
// project.
ProjektInfo* SourceAtArrangementRate(ProjektInfo* a, ProjektInfo* s) {
    if (a == nullptr || s == nullptr || s->pi_Kind != KIND_PHYSICAL || IsMidiSource(s) ||
        s->pi_Rate <= 0 || a->pi_Rate <= 0 || s->pi_Rate == a->pi_Rate || s->pi_Size <= 0 ||
        ResampleSourceToRate == nullptr)
        return s;
    if ((FirstTrackFlags(s) & (SI_MIDI_SOURCE | SI_KIND_VIDEO | SI_PICTURE | SI_SYNTH)) != 0)
        return s;
    ProjektInfo* r = ResampleSourceToRate(s, a->pi_Rate);
    if (r == nullptr)
        return s;
    const double factor = static_cast<double>(a->pi_Rate) / s->pi_Rate;
    const auto scaled = [&](int32_t pos) {
        // Marks move with the rate: from 22050 to 44100 Hz, 1000 becomes 2000. The clamp keeps a
        // rounded mark inside the resampled length.
        return static_cast<int32_t>(std::clamp<int64_t>(std::llround(pos * factor), 0, r->pi_Size));
    };
    r->pi_MarkedRange.mr_Start = scaled(s->pi_MarkedRange.mr_Start);
    r->pi_MarkedRange.mr_End = scaled(s->pi_MarkedRange.mr_End);
    // The object colours and the stored tempo go with the sound.
    std::memcpy(r->pi_PrivateBlock, s->pi_PrivateBlock, sizeof r->pi_PrivateBlock);
    gAppState->as_ActivePhysicalProject = r;
    return r;
}

void FinishVideoDrop(ProjektInfo* a, ProjektInfo* video, PlayListEntry* e, int32_t track,
                     int32_t position) {
    std::string folder = video->pi_Folder;
    // Trailing separators would make the comparison with the plug-in folder fail; the size test
    // leaves a lone "/" intact.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const std::string plugins = platform::ProgramFolder() + "/Plugins";
    if (strcasecmp(folder.c_str(), plugins.c_str()) == 0) {
        e->ple_VideoEffects = (e->ple_VideoEffects & ~kPluginVideoClearedEffects) | (1u << 30);
        e->ple_Flags |= PLE_SPECIAL_VIDEO;
    }
    if ((OptionFlags & OPT_NO_VIDEO_SOUND) == 0 && AddVideoSoundTrack != nullptr)
        AddVideoSoundTrack(a, video, e, track, position);
}

void InsertDroppedFiles(ProjektInfo* a, const char* const* paths, int32_t count, int32_t x,
                        int32_t y) {
    if (a == nullptr)
        return;
    SavedDropFolders keep;
    int32_t track = FindTrackAtPoint(a, x, y);
    ViewRect* view = FindViewRectAtPoint(a, x, y);
    // Without an arrangement, a track and a view under the point, files are still opened but
    // nothing is placed, and object files are skipped.
    const bool insert = a->pi_Kind == KIND_ARRANGEMENT && track >= 0 && view != nullptr;
    int32_t position = insert ? DropLandingPosition(a, std::max(0, PixelXToSample(view, x))) : 0;
    SampleInfo* target = insert ? TrackAt(a, track) : nullptr;
    const SampleInfo* first = FirstTrack(a);
    // Judged by the first track alone: sources with more than one track are placed only if it is
    // stereo.
    const bool stereoTracks = first != nullptr && IsStereo(first);
    for (int32_t i = 0; i < count; ++i) {
        const char* path = paths[i];
        if (DetectKindOfPath(path) == FK_OBJECTS) {
            if (!insert)
                continue;
            char name[kMaxPath];
            std::snprintf(name, sizeof name, "%s", path);
            if (platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 1)) {
                ReadProject(name, f, 1, a, track, position, 1);
                CloseMmioFile(f);
            }
            // The next file continues after the loaded object. If nothing starts at the position
            // on the target track, the position stays.
            if (PlayListEntry* at = target ? EntryStartingAt(target, position) : nullptr)
                position = at->ple_End;
            continue;
        }
        ProjektInfo* p = OpenProjectFile(path, insert ? 0 : 1, 1, 1, a, 1, 120.0f);
        if (!insert || p == nullptr || p->pi_Kind != KIND_PHYSICAL ||
            !(p->pi_TrackCount == 1 || stereoTracks))
            continue;
        // Set before the rate conversion, which replaces it with the resampled project on success.
        gAppState->as_ActivePhysicalProject = p;
        p = SourceAtArrangementRate(a, p);
        MarkWholeSource(p);
        PlayListEntry* e =
            InsertProjektIntoArrangement(a, position, track, 0, kShellDropLineColour, 0);
        if (e != nullptr) {
            // A video from the desktop brings its sound track as from the
            // browser.
            if (FirstTrackFlags(p) == SI_KIND_VIDEO)
                FinishVideoDrop(a, p, e, track, e->ple_Start);
            // Lines the files up on one track, each starting where the previous object ends; a
            // failed insert leaves the position for the next file.
            position = e->ple_End;
        }
        CreateUndoProjekt(a);
        ActivateProjectWindow(a);
    }
}
