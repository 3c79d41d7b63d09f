/*
 * Applies an offline effect to the objects behind the selected entries of an arrangement and notes
 * it in each object's effect list, so that it can be replayed later. ApplyEffectCommand first lets
 * RunEffectCommand choose or create a target per object, process it and switch the selected
 * entries over; then it writes the list slots. The two passes are linked by gProcessed, which is
 * valid only from one to the other, and both borrow PLE_PROCESSING to visit an object once.
 * ReapplyObjectEffects runs a single recorded effect on one object, without selection or
 * questions. InstallEffects hooks all this into the model.
 */
#include "arranger/effects/application/effect_application.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/audio/midi/midi_object.h"
#include "arranger/effects/spectral/spectral_effect.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/stretch/float_buffers.h"
#include "arranger/effects/stretch/sample_matching.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/commands/effect_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/mmio/mmio.h"

namespace {

// This text is used as a printf format with the object's name as its one argument, so a
// translation must keep a single string placeholder.
constexpr uint32_t kTextAskUndo = 180;
constexpr uint32_t kTextCreateUndo = 181;
constexpr uint32_t kTextWithoutUndo = 182;

// The objects that the current run processed: only they receive a slot.
std::vector<ProjektInfo*> gProcessed;

// Track bits (SI_) and storage bits (MEM_) are read from the same pi_Flags word, here and in the
// two tests below.
bool IsMidiObject(const ProjektInfo* p) {
    return (p->pi_Flags & SI_MIDI_SOURCE) != 0;
}
bool IsRamObject(const ProjektInfo* p) {
    return (p->pi_Flags & MEM_RAM) != 0;
}
bool IsHdObject(const ProjektInfo* p) {
    return (p->pi_Flags & MEM_DISK) != 0;
}
bool IsStretchCommand(int32_t c) {
    return c == kEffectResample || c == kEffectTimeStretch || c == kEffectPitchShift;
}
bool IsMidiCommand(int32_t c) {
    return c == kEffectMidiTranspose || c == kEffectMidiTempo;
}

// The command's processor on the object itself; false when the command has
// none (or is one of the effects whose processing is not built).
bool RunProcessor(ProjektInfo* p, int32_t command) {
    switch (command) {
    case kEffectReverse:
        ReverseSample(p);
        return true;
    case 33107:
    case 33108:
    case 33109: {
        // The tables in this switch are indexed by the distance from the first id of their group,
        // so the ids must stay consecutive and in table order: 33108 gives index 1, strength 30.
        static constexpr int32_t kStrength[] = {10, 30, 100};
        DistortSample(p, kStrength[command - 33107]);
        return true;
    }
    case 33110:
    case 33111:
    case 33112:
        ReverbSample(p, command - 33110);
        return true;
    case 33113:
    case 33114:
    case 33115: {
        static constexpr int32_t kEcho[][2] = {{4, 70}, {8, 75}, {16, 80}};
        EchoSample(p, kEcho[command - 33113][0], kEcho[command - 33113][1]);
        return true;
    }
    case 33116:
    case 33117:
    case 33118:
        FilterSample(p, command - 33116);
        return true;
    case 33120:
    case 33121:
    case 33122:
    case 33123: {
        // 33120 and 33121 shift by 1 and 2, 33122 and 33123 by -1 and -2.
        static constexpr int32_t kShift[] = {1, 2, -1, -2};
        ScaleVolume(p, kShift[command - 33120]);
        return true;
    }
    case kEffectNormalize:
        NormalizeSample(p);
        return true;
    case kEffectSurround:
        SurroundSample(p);
        return true;
    case kEffectSpectralFilter:
        // The kind of run is passed through a global and not as an argument, so it has to be set
        // before the call.
        SpectralRunType = 1;
        ApplySpectralEffect(p, 0, p->pi_Size);
        ++p->pi_Changes;
        return true;
    case kEffectVocoder:
        SpectralRunType = 4;
        ApplySpectralEffect(p, 0, p->pi_Size);
        NormalizeSample(p);
        ++p->pi_Changes;
        return true;
    default:
        return false;
    }
}

// Takes the end from the current pi_Size, so call it once the length is settled.
void MarkWhole(ProjektInfo* p) {
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = p->pi_Size;
}

// A sound made longer by factor has a slower tempo, rounded to a whole number: 120 at 1.5 gives
// 80, 100 at 1.5 gives 67. The factor must not be 0.
void ScaleTempo(ProjektInfo* source, ProjektInfo* target, float factor) {
    const double t = std::lround(source->pi_Tempo / factor);
    target->pi_Tempo = t;
}

// Pitch shift as a time stretch by f and a resampling by 1/f; the second
// target when it could be made, else the first.
ProjektInfo* PitchShift(ProjektInfo* source, const EffectRequest* request, bool setSaved,
                        bool moveFileId) {
    // The request still carries the pitch command here, which counts as a stretch command, so the
    // first target already gets the stretched length.
    ProjektInfo* t1 = CreateEffectTargetObject(source, request);
    if (t1 == nullptr)
        return nullptr;
    // Works on a copy, because command and parameter change between the two steps and the caller
    // still needs its own request.
    EffectRequest copy = *request;
    copy.command = kEffectTimeStretch;
    RunStretchEffect(source, t1, &copy);
    if (moveFileId) {
        // The file number moves along the chain and is cleared behind it, so only one object holds
        // it at a time. If the second target fails, the first one already has it.
        t1->pi_FileNumber = source->pi_FileNumber;
        source->pi_FileNumber = -1;
    }
    copy.command = kEffectResample;
    // The inverse factor brings the length back: with 2.0, 1000 frames become 2001 and then
    // trunc(2001 * 0.5 + 1) = 1001, at another pitch.
    copy.parameter = 1.0f / request->parameter;
    ProjektInfo* t2 = CreateEffectTargetObject(t1, &copy);
    if (t2 == nullptr)
        return t1;
    RunStretchEffect(t1, t2, &copy);
    if (setSaved)
        t2->pi_Saved = 1;
    if (moveFileId) {
        t2->pi_FileNumber = t1->pi_FileNumber;
        t1->pi_FileNumber = -1;
    }
    return t2;
}

// The target of one selected object: a new object, the object itself, or
// null when none could be made.
ProjektInfo* ChooseTarget(ProjektInfo* object, const EffectRequest* request) {
    const int32_t c = request->command;
    // A RAM object gets a new target without a question, whatever the command.
    if (IsRamObject(object))
        return CreateEffectTargetObject(object, request);
    // No question here either, as these cases cannot work in place: stretching changes the length,
    // a CD-ROM cannot be written, and the gater needs the source while it fills the target.
    if (IsStretchCommand(c) || IsCdRomPath(object->pi_Folder) || c == kEffectGater)
        return CreateEffectTargetObject(object, request);
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(kTextAskUndo), object->pi_Name);
    if (AskOkCancel(text, kTextCreateUndo, kTextWithoutUndo))
        return CreateEffectTargetObject(object, request);
    // Without undo the object is its own target. Callers recognise this by target == object, and
    // entries that are not selected play the changed data too.
    return object;
}

// Runs the command's processor on the target made for object.
ProjektInfo* Process(ProjektInfo* object, ProjektInfo* target, PlayListEntry* entry,
                     const EffectRequest* request) {
    const int32_t c = request->command;
    MarkWhole(target);
    if (c == kEffectResample || c == kEffectTimeStretch) {
        ScaleTempo(object, target, request->parameter);
        EffectRequest copy = *request;
        RunStretchEffect(object, target, &copy);
        target->pi_Saved = 1;
        return target;
    }
    if (c == kEffectPitchShift) {
        // The first target above was only a placeholder: the shift makes
        // its own two.
        return target;
    }
    if (c == kEffectGater) {
        // The entry still plays the source: its span is what the gater cuts.
        RunGaterEffect(target, entry);
        return target;
    }
    RunProcessor(target, c);
    return target;
}

// Taking the selection away keeps later loops from handling the entry again. PLE_PROCESSING
// remembers that it was selected, and RunEffectCommand turns it back at the end.
void MarkEntry(PlayListEntry* e) {
    e->ple_Flags = (e->ple_Flags & ~PLE_SELECTED) | PLE_PROCESSING | PLE_REDRAW_SECTION;
}

int32_t TrackIndexIn(ProjektInfo* p, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t : Tracks(p)) {
        if (t == track)
            return i;
        ++i;
    }
    return -1;
}

// A user name made fit for a file name: separators, ".." and control
// characters become '_'.
std::string SafeNamePart(const char* text) {
    std::string out;
    for (const char* s = text; *s != '\0'; ++s) {
        // Read as unsigned, so bytes from 0x80 up, such as those of UTF-8 letters, do not count as
        // control characters and pass unchanged.
        const unsigned char ch = static_cast<unsigned char>(*s);
        // Catches both dots of a pair, the first by looking ahead and the second by looking back.
        // At the last character s[1] is the terminator, and s > text guards the look back.
        const bool dots = ch == '.' && (s[1] == '.' || (s > text && s[-1] == '.'));
        const bool bad = ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\' || ch == ':' || dots;
        out.push_back(bad ? '_' : static_cast<char>(ch));
    }
    return out;
}

// The file name of a stored or plain path without folder and extension.
std::string BaseName(const char* path) {
    std::string p = path != nullptr ? path : "";
    const size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos)
        p = p.substr(slash + 1);
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        p = p.substr(0, dot);
    return p;
}

// Stops at one character, so the root "/" survives.
std::string TrimSlash(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// A file whose name differs only in case counts as existing, in line with the comparison of open
// projects in MakeProcessedFileName.
bool ExistsAnyCase(const std::string& path) {
    return !platform::MmioFindAnyCase(path.c_str()).empty();
}

// Marks the object as one whose effects cannot be replayed. Every slot is overwritten, so
// ApplyEffectCommand finds no free slot later and comes here again for further effects. The marks
// stay even when the path below does not fit.
void RecordOnline(ProjektInfo* object) {
    for (EffectListEntry& slot : object->pi_EffectList) {
        slot.el_Command = EFFECT_NOT_REPLAYABLE;
    }
    char path[kPathChars];
    if (!ConcatPath(path, InternetDirectory, object->pi_Name))
        return;
    // The compressed copy for an online session comes with the encoder.
    const char* name = std::strrchr(path, '/');
    // Either kind of separator may come last in the path; the later one decides where the file
    // name begins.
    const char* back = std::strrchr(path, '\\');
    if (back != nullptr && (name == nullptr || back > name))
        name = back;
    std::snprintf(object->pi_OriginalName, kPathChars, "%s", name != nullptr ? name + 1 : path);
}

bool Processed(ProjektInfo* p) {
    return std::find(gProcessed.begin(), gProcessed.end(), p) != gProcessed.end();
}

ProjektInfo* Replayer(ProjektInfo* arrangement, ProjektInfo* projekt, int32_t command,
                      int32_t parameter) {
    EffectRequest r;
    r.object = arrangement;
    r.command = command;
    // The parameter arrives as the bit pattern of a float in an integer, so it is copied bytewise;
    // a conversion would turn the pattern of 1.0, 0x3F800000, into 1065353216.0.
    std::memcpy(&r.parameter, &parameter, 4);
    return ReapplyObjectEffects(projekt, &r);
}

} // namespace

// The spectral filter and the vocoder are processed but not listed here, so using them makes the
// object's list non-replayable. A new command belongs here only if ReapplyObjectEffects can repeat
// it from the command and one float.
bool IsRecordableEffect(int32_t c) {
    return c == kEffectReverse || (c >= 33107 && c <= 33118) || (c >= 33120 && c <= 33123) ||
           c == kEffectNormalize || IsStretchCommand(c) || c == kEffectSurround;
}

bool EffectKeepsParameter(int32_t c) {
    return IsStretchCommand(c);
}

// Finds the first free name of the form stem plus three digits: "kick.wav" gives "kick000.wav" for
// RAM and "kick000.hdp" for disk. The folder serves only for the checks, and out receives the bare
// name, for which it needs room for kPathChars characters. The answer is 0, with out untouched,
// when all thousand numbers are taken or the name is too long.
int MakeProcessedFileName(uint32_t flags, const char* sourcePath, const char* folder, char* out) {
    std::string stem = BaseName(sourcePath);
    // In a session the session's name becomes part of the stem. It is free text, so it is made fit
    // for a file name first.
    if (gAppState != nullptr && gAppState->as_PlayerNumber >= 0)
        stem += SafeNamePart(gAppState->as_SessionName);
    const std::string dir = TrimSlash(folder != nullptr ? folder : "");
    for (long n = 0; n <= 999; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%03ld", n);
        const std::string name = stem + number;
        const std::string base = dir.empty() ? name : dir + "/" + name;
        // A name is free only when neither of the two files exists, so a
        // RAM result saved as ".wav" never overwrites a file.
        if (ExistsAnyCase(base + ".hdp") || ExistsAnyCase(base + ".wav"))
            continue;
        const std::string result = name + ((flags & MEM_DISK) ? ".hdp" : ".wav");
        bool open = false;
        // Looks at the open projects as well, since a project can hold a name for which the search
        // found no file.
        for (ProjektInfo* p : PhysicalProjects()) {
            if (strcasecmp(TrimSlash(p->pi_Folder).c_str(), dir.c_str()) == 0 &&
                strcasecmp(p->pi_Name, result.c_str()) == 0) {
                open = true;
                break;
            }
        }
        if (open)
            continue;
        // Giving up is right at once, because each number has three digits and no later name would
        // be shorter.
        if (result.size() + 1 > kPathChars)
            return 0;
        std::snprintf(out, kPathChars, "%s", result.c_str());
        return 1;
    }
    return 0;
}

// Makes a new physical project in HDDirectory with the source's format, texts, markers and effect
// list. For a stretch command the tracks stay without the source's samples, as RunStretchEffect
// fills them from the source; the other processors work in place and need the copy. Returns null
// on failure and leaves the source as it was.
ProjektInfo* CreateEffectTargetObject(ProjektInfo* source, const EffectRequest* request) {
    if (source == nullptr || request == nullptr)
        return nullptr;
    const int32_t c = request->command;
    // The added 1.0 before truncation leaves room for a partial last frame: 1000 frames at 1.5
    // give 1501. The product is formed in double, since a float cannot hold every length above
    // 2^24 exactly.
    const int32_t length =
        IsStretchCommand(c) ? static_cast<int32_t>(std::trunc(
                                  source->pi_Size * static_cast<double>(request->parameter) + 1.0))
                            : source->pi_Size;
    char name[kPathChars];
    // The source path is preferred and is copied to the target below. Repeated effects therefore
    // keep counting from one stem, kick000 and then kick001, instead of adding digits to digits.
    if (!MakeProcessedFileName(source->pi_Flags,
                               source->pi_SourcePath[0] ? source->pi_SourcePath : source->pi_Name,
                               HDDirectory, name))
        return nullptr;
    SampleInfo* first = TrackAt(source, 0);
    NewProjektParams r{};
    r.np_Length = length;
    r.np_Bits = first != nullptr ? first->si_Bits : 16;
    // The target gets a file of its own, so the flag for opening an existing one must not be
    // inherited.
    r.np_Flags = source->pi_Flags & ~SI_OPEN_EXISTING;
    r.np_TrackCount = source->pi_TrackCount;
    r.np_Name = name;
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 0;
    r.np_Rate = source->pi_Rate;
    r.np_MaxPlayChannels = source->pi_TrackCount;
    ProjektInfo* target = CreateProjekt(&r);
    if (target == nullptr) {
        ReportNewProjectFailed();
        return nullptr;
    }
    std::snprintf(target->pi_SourceRelPath, kPathChars, "%s", source->pi_SourceRelPath);
    CopyInfoTexts(target, source);
    std::snprintf(target->pi_SourcePath, kPathChars, "%s", source->pi_SourcePath);
    if (!IsStretchCommand(c)) {
        SampleInfo* s = TrackAt(source, 0);
        int32_t i = 0;
        for (SampleInfo* t : Tracks(target)) {
            if (s == nullptr)
                break;
            CopyTrackContents(target, s, t);
            s = TrackAt(source, ++i);
        }
    }
    ResetViewRanges(target);
    CopyTrackSettings(source, target);
    if (!CopyRangeEntries(source, target, 0, source->pi_Size) ||
        !CopyCursorEntries(source, target, 0, source->pi_Size)) {
        // A target without all the source's markers is no copy of it: it
        // goes with its files.
        DeleteProjekt(target);
        ReportNewProjectFailed();
        return nullptr;
    }
    std::memcpy(target->pi_PrivateBlock, source->pi_PrivateBlock, kPrivateBlockBytes);
    target->pi_Tempo = source->pi_Tempo;
    target->pi_MarkedRange = source->pi_MarkedRange;
    std::snprintf(target->pi_OriginalName, kPathChars, "%s", source->pi_OriginalName);
    // The earlier effects come along, so the slot for the new command follows them and a replay
    // has the whole chain.
    std::memcpy(target->pi_EffectList, source->pi_EffectList, sizeof target->pi_EffectList);
    return target;
}

// The entry moves to the track with the same index in the new object, so a right channel stays a
// right channel. If the entry's track is not found in its old object, or the new one has too few
// tracks, a message appears, the entry stays as it is and 0 is returned.
int ReplaceEntryObject(PlayListEntry* entry, ProjektInfo* object, int32_t offset,
                       const EffectRequest* request) {
    ProjektInfo* old = entry->ple_Projekt;
    const int32_t index = old != nullptr ? TrackIndexIn(old, entry->ple_Sample) : -1;
    SampleInfo* track = index >= 0 ? TrackAt(object, index) : nullptr;
    if (track == nullptr) {
        MessageBoxStr("Trouble while Changing Objects");
        return 0;
    }
    const int32_t c = request != nullptr ? request->command : 0;
    // Only resampling and time stretching change the length the entry refers to. A pitch shift
    // ends at about the old length and keeps factor 1.
    const double factor =
        c == kEffectResample || c == kEffectTimeStretch ? request->parameter : 1.0;
    MoveEntryToTrack(entry, object, track, offset, factor);
    return 1;
}

void RunEffectCommand(EffectRequest* request, int32_t redraw) {
    // Comes before the early return, so that no pointers of an earlier run remain even when there
    // is nothing to do.
    gProcessed.clear();
    ProjektInfo* song = request != nullptr ? request->object : nullptr;
    if (song == nullptr || !IsArrangement(song))
        return;
    g_ContinueFlag = 1;
    ClearTrackRedrawMarks();
    int32_t count = 0;
    int32_t trackIndex = 0;
    for (SampleInfo* track : Tracks(song)) {
        for (PlayListEntry* e : Entries(track)) {
            // Entries switched along with an earlier one have lost PLE_SELECTED by now, so an
            // audio object is processed once, however many selected entries play it.
            if (!(e->ple_Flags & PLE_SELECTED))
                continue;
            // The mark array has a fixed size; tracks beyond it are processed but get no mark.
            if (trackIndex < kRedrawMarkTracks)
                TrackRedrawMarks[trackIndex] = 1;
            ++count;
            ProjektInfo* object = e->ple_Projekt;
            if (object == nullptr)
                continue;
            if (IsMidiObject(object)) {
                // Each entry takes the transposition; the events are
                // re-timed once, from the tempo they were made for.
                if (IsMidiCommand(request->command)) {
                    ApplyMidiEffectCommand(song, e, static_cast<uint32_t>(request->command),
                                           request->parameter);
                    // Several entries may share the object, so it is listed just once. MIDI
                    // entries stay selected, as each of them has to be visited.
                    if (!Processed(object))
                        gProcessed.push_back(object);
                }
                continue;
            }
            if (IsMidiCommand(request->command))
                continue; // audio objects are left alone
            if (!IsRamObject(object) && !IsHdObject(object))
                continue;
            ProjektInfo* target = ChooseTarget(object, request);
            if (target == nullptr)
                continue;
            if (request->command == kEffectPitchShift) {
                // PitchShift makes its own two targets, so the one from ChooseTarget goes first
                // and does not stay behind unused.
                if (target != object)
                    DeleteProjekt(target);
                target = PitchShift(object, request, true, false);
                if (target == nullptr)
                    continue;
            } else {
                target = Process(object, target, e, request);
            }
            // The target is listed, not the source, because the entries play the target by the
            // time ApplyEffectCommand looks them up.
            gProcessed.push_back(target);
            // An HD result's file holds its data and length from now on.
            FlushPhysicalProject(target);
            if (target != object) {
                ReplaceEntryObject(e, target, 0, request);
            }
            MarkEntry(e);
            int32_t otherIndex = 0;
            // The other selected entries of the same object share this result. Entries that are
            // not selected keep playing the old object if a new target was made.
            for (SampleInfo* other : Tracks(song)) {
                for (PlayListEntry* o : Entries(other)) {
                    if (o == e || !(o->ple_Flags & PLE_SELECTED) || o->ple_Projekt != object)
                        continue;
                    if (otherIndex < kRedrawMarkTracks)
                        TrackRedrawMarks[otherIndex] = 1;
                    if (target != object)
                        ReplaceEntryObject(o, target, 0, request);
                    MarkEntry(o);
                }
                ++otherIndex;
            }
        }
        ++trackIndex;
    }
    // Gives the selection back before the redraw, the undo step and the second pass in
    // ApplyEffectCommand, which finds its entries by PLE_SELECTED.
    for (SampleInfo* track : Tracks(song)) {
        for (PlayListEntry* e : Entries(track)) {
            if (e->ple_Flags & PLE_PROCESSING)
                e->ple_Flags = (e->ple_Flags & ~PLE_PROCESSING) | PLE_SELECTED;
        }
    }
    if (count > 0 && redraw == 1)
        RedrawMarkedTracks(song, 0);
    ++song->pi_Changes;
    CreateUndoProjekt(song);
    CloseSampleProjects();
}

void ApplyEffectCommand(EffectRequest* request, int32_t redraw) {
    RunEffectCommand(request, redraw);
    ProjektInfo* song = request != nullptr ? request->object : nullptr;
    if (song == nullptr || !IsArrangement(song)) {
        gProcessed.clear();
        return;
    }
    const int32_t c = request->command;
    for (SampleInfo* track : Tracks(song)) {
        for (PlayListEntry* e : Entries(track)) {
            if (!(e->ple_Flags & PLE_SELECTED))
                continue;
            ProjektInfo* object = e->ple_Projekt;
            // Only objects this run processed get a slot: an entry whose
            // target could not be made keeps its object's list unchanged.
            if (object == nullptr || !Processed(object))
                continue;
            // Command 0 marks a free slot; the first one is taken, so the list keeps the order in
            // which the effects were applied.
            EffectListEntry* free = nullptr;
            for (EffectListEntry& slot : object->pi_EffectList) {
                if (slot.el_Command == 0) {
                    free = &slot;
                    break;
                }
            }
            // One effect that cannot be recorded, or a full list, spoils the whole list, since
            // replaying only a part would give a different sound. The test of slot 0 is enough
            // because RecordOnline marks all slots together.
            if (free != nullptr && IsRecordableEffect(c) &&
                object->pi_EffectList[0].el_Command != EFFECT_NOT_REPLAYABLE) {
                free->el_Command = c;
                free->el_Parameter = EffectKeepsParameter(c) ? request->parameter : 0.0f;
            } else {
                RecordOnline(object);
            }
            // Takes the object's remaining entries out of this pass, the current one included;
            // otherwise two selected entries of one object would record the effect twice.
            for (SampleInfo* other : Tracks(song)) {
                for (PlayListEntry* o : Entries(other)) {
                    if ((o->ple_Flags & PLE_SELECTED) && o->ple_Projekt == object)
                        o->ple_Flags = (o->ple_Flags & ~PLE_SELECTED) | PLE_PROCESSING;
                }
            }
        }
    }
    for (SampleInfo* track : Tracks(song)) {
        for (PlayListEntry* e : Entries(track)) {
            if (e->ple_Flags & PLE_PROCESSING)
                e->ple_Flags = (e->ple_Flags & ~PLE_PROCESSING) | PLE_SELECTED;
        }
    }
    gProcessed.clear();
}

// Repeats one recorded effect and returns the object that now holds the sound. Stretch commands
// return a new object, the others change the given one in place, so the caller must go on with the
// result. Null means that the command is not recordable or no target could be made. No list slot
// is written and no entry is switched here.
ProjektInfo* ReapplyObjectEffects(ProjektInfo* object, EffectRequest* request) {
    if (object == nullptr || request == nullptr)
        return nullptr;
    const int32_t c = request->command;
    if (!IsRecordableEffect(c))
        return nullptr;
    g_ContinueFlag = 1;
    MarkWhole(object);
    ProjektInfo* result = object;
    if (c == kEffectPitchShift) {
        // Unlike in RunEffectCommand, the result is not marked as saved, and it takes over the
        // source's file number.
        result = PitchShift(object, request, false, true);
    } else if (c == kEffectResample || c == kEffectTimeStretch) {
        result = CreateEffectTargetObject(object, request);
        if (result != nullptr) {
            ScaleTempo(object, result, request->parameter);
            MarkWhole(result);
            RunStretchEffect(object, result, request);
            // The number passes to the result and is cleared in the source, so that the two never
            // claim the same one.
            result->pi_FileNumber = object->pi_FileNumber;
            object->pi_FileNumber = -1;
        }
    } else {
        RunProcessor(object, c);
    }
    if (result == nullptr)
        return nullptr;
    FlushPhysicalProject(result);
    // The result is no longer the file it was read from.
    result->pi_HeaderText1[0] = '\0';
    return result;
}

// Has to run before the model can use these effects through its hooks. The command runner takes
// its parameter as a float and asks for a redraw, whereas the replayer receives the float's bits
// in an integer.
void InstallEffects() {
    ObjectEffectReplayer = Replayer;
    SampleArrangementMatcher = FitSampleToArrangement;
    ResampleSourceToRate = ResampleToRate;
    EffectCommandRunner = [](ProjektInfo* arrangement, int32_t command, float parameter) {
        EffectRequest r;
        r.object = arrangement;
        r.command = command;
        r.parameter = parameter;
        ApplyEffectCommand(&r, 1);
    };
}
