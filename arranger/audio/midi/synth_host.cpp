/*
 * Connects the arrangement model to synthesizer plug-ins by passing numbered messages, with a host
 * record, to a plug-in's single entry function. CreateSynthObject loads the library into a project
 * object, and the open functions give an entry a record that its stereo partner can share by
 * reference count. Send looks the entry function up through the entry's object, so an entry needs
 * its object before a message can reach the plug-in. The plug-in calls back through
 * SynthHostCallback, which finds the entry again by its record pointer. Rendering and drawing send
 * copies of the shared record, while editor, state, drop and transport messages use the shared
 * one.
 */
#include "arranger/audio/midi/synth_host.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "platform/core/fixed_text.h"
#include "platform/mmio/mmio.h"
#include "platform/plugin/plugin.h"

namespace {

constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kLengthWithoutProject = 441000000;
constexpr int32_t kProbeLength = 352800;
constexpr int32_t kMainKeys = 2;
constexpr int32_t kEditorKeys = 3;

// Both pointers stay null until the shell installs a function, so HostFields and WindowWithin test
// them before each call.
void* (*gWindowParent)(void*) = nullptr;
void* (*gMainWindow)() = nullptr;

// The renderer reads the flags of linked entries.
void MarkChanged(PlayListEntry* e) {
    // SynthHostCallback passes the result of the stereo partner search straight in, so null has to
    // be accepted here.
    if (e != nullptr) {
        EngineEditLock lock;
        // MakeUniqueSynthName also reads this flag as its mark for entries it has finished with,
        // so setting it does more than request a redraw.
        e->ple_Flags |= PLE_REDRAW_SECTION;
    }
}

// The field is untyped in the model; the cast holds because CreateSynthObject stores either a
// PluginLibrary or null there.
platform::PluginLibrary* LibraryOf(ProjektInfo* p) {
    return static_cast<platform::PluginLibrary*>(p->pi_SynthModule);
}

// Tells the two entries of a stereo pair apart by the object's track they play. An entry without
// an object counts as not first.
bool IsFirstTrack(const PlayListEntry* e) {
    return e->ple_Projekt != nullptr && e->ple_Sample == TrackAt(e->ple_Projekt, 0);
}

// The entry function belongs to the object, not to the record. It is null when the entry has no
// object or the object's plug-in could not be loaded, and callers treat both cases alike.
TSynthEntry EntryPointOf(const PlayListEntry* e) {
    return e->ple_Projekt != nullptr ? e->ple_Projekt->pi_SynthEntryPoint : nullptr;
}

// A 0 can come from the plug-in or from a missing entry function. RenderSynthBlock rules out the
// second case before it sends, because there a 0 stops playback.
int16_t Send(const PlayListEntry* e, int32_t message, TSynthHostRecord* r) {
    TSynthEntry entry = EntryPointOf(e);
    return entry != nullptr ? entry(message, r) : 0;
}

// Plain PCM for one channel, since each track of an instance is rendered by itself. 44100 at 16
// bits gives a block of 2 bytes and 88200 bytes per second.
TSynthWaveFormat MonoFormat(int32_t rate, int32_t bits) {
    TSynthWaveFormat f{};
    f.wf_FormatTag = 1;
    f.wf_Channels = 1;
    f.wf_SamplesPerSec = static_cast<uint32_t>(rate);
    f.wf_AvgBytesPerSec = static_cast<uint32_t>(rate * (bits / 8));
    f.wf_BlockAlign = static_cast<uint16_t>(bits / 8);
    f.wf_BitsPerSample = static_cast<uint16_t>(bits);
    return f;
}

// FileRead and FileWrite go into the record as function pointers, so that a plug-in can reach the
// project file with nothing but the untyped handle in sh_File.
int32_t FileRead(void* file, void* buffer, int32_t count) {
    return platform::MmioRead(static_cast<platform::MmioFile*>(file), buffer, count);
}

int32_t FileWrite(void* file, const void* data, int32_t count) {
    return platform::MmioWrite(static_cast<platform::MmioFile*>(file), data, count);
}

// The program's classification is the gate: nothing else is ever loaded.
bool PassesGate(const char* path) {
    char name[kPathChars];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 0);
    if (file == nullptr) {
        return false;
    }
    const bool ok = IsSynthPluginFile(file, name);
    CloseMmioFile(file);
    return ok;
}

// Loads the plug-in and answers its track count (0 counts as 2); -1 when
// the file is not a plug-in or has no entry.
int32_t QueryTrackCount(const char* path) {
    if (!PassesGate(path)) {
        return -1;
    }
    // This library object serves the query alone; CreateSynthObject loads the file again into an
    // object that the project keeps.
    platform::PluginLibrary library;
    if (!library.load(path)) {
        return -1;
    }
    auto entry = library.function<TSynthEntry>(kSynthEntryName);
    if (entry == nullptr) {
        return -1;
    }
    // The type query goes out with a null record, before any instance exists. Negative answers
    // become 2 just as 0 does, which keeps -1 free as the sign that loading failed.
    const int16_t n = entry(kSynthMsgQueryType, nullptr);
    return n <= 0 ? 2 : n;
}

// The memory is zeroed so that whatever HostFields leaves out starts as null or 0. That matters
// for sh_Instance, whose null value makes RenderSynthBlock write silence.
TSynthHostRecord* NewRecord() {
    void* memory = MyGlobalAllocMemPtr(sizeof(TSynthHostRecord), MemSynthHost);
    if (memory == nullptr) {
        return nullptr;
    }
    std::memset(memory, 0, sizeof(TSynthHostRecord));
    return static_cast<TSynthHostRecord*>(memory);
}

// Size and memory tag have to be the same as in NewRecord.
void FreeRecord(TSynthHostRecord* r) {
    MyGlobalFreeMemPtr(r, sizeof(TSynthHostRecord), MemSynthHost);
}

// The fields the host keeps right whatever the record was made from.
void HostFields(TSynthHostRecord* r, PlayListEntry* owner) {
    r->sh_Size = kSynthHostRecordSize;
    r->sh_MainWindow = gMainWindow != nullptr ? gMainWindow() : nullptr;
    r->sh_Owner = owner;
    r->sh_Callback = SynthHostCallback;
    r->sh_FileRead = FileRead;
    r->sh_FileWrite = FileWrite;
    // A copied record brings its source's count along, for example 2 from a stereo pair, while the
    // new record has one user.
    r->sh_RefCount = 1;
    r->sh_PluginRate = 0;
}

// Succeeds without an entry function too: the entry then holds a record with no instance and plays
// as silence, so a project with a missing plug-in can still be opened.
int OpenFrom(PlayListEntry* e, TSynthHostRecord* r) {
    if (EntryPointOf(e) != nullptr) {
        Send(e, kSynthMsgOpen, r);
    }
    // Linked after the open message, so the rendering thread does not meet a record that is still
    // being opened. A callback the plug-in makes during that message finds no entry for the record
    // and gets 0.
    e->ple_Synth = r;
    return 1;
}

// Visits the synthesizer entries of the open arrangements until f returns true. The return leaves
// both loops at once.
template <typename F> void ForEachSynthEntry(F f) {
    for (ProjektInfo* p : Arrangements()) {
        for (auto [track, e] : Objects(p)) {
            if (IsSynthSample(e->ple_Sample) && f(p, e)) {
                return;
            }
        }
    }
}

// The entry loses its link in any case, but the plug-in hears of it only from the last user. For a
// stereo pair the first release takes the count from 2 to 1 and stops there; the second reaches 0
// and closes the instance.
void ReleaseInstance(PlayListEntry* e) {
    TSynthHostRecord* r = e->ple_Synth;
    e->ple_Synth = nullptr;
    if (r == nullptr || --r->sh_RefCount > 0) {
        return;
    }
    // The editor is hidden while the instance still exists, and the record is freed after the
    // plug-in has had its last message. The entry's object must still have its module loaded at
    // this point.
    Send(e, kSynthMsgHideEditor, r);
    Send(e, kSynthMsgClose, r);
    FreeRecord(r);
}

int OpenForHook(PlayListEntry* e, ProjektInfo* source) {
    // Without an object Send would find no entry function and the open message would be lost.
    if (e->ple_Projekt == nullptr) {
        e->ple_Projekt = source;
    }
    return OpenSynthInstance(e);
}

int OpenCopy(PlayListEntry* e, const TSynthHostRecord* from) {
    TSynthHostRecord* r = NewRecord();
    if (r == nullptr) {
        return 0;
    }
    std::memcpy(r, from, sizeof *r);
    // Has to follow the memcpy, which would otherwise leave the source's owner and reference count
    // in place. The source's other fields, its instance among them, stay in the record for the
    // plug-in to see in the open message.
    HostFields(r, e);
    return OpenFrom(e, r);
}

int LoadStateHook(PlayListEntry* e, platform::MmioFile* file, int32_t size) {
    return LoadSynthState(e, file, size);
}

int SaveStateHook(PlayListEntry* e, platform::MmioFile* file) {
    return SaveSynthState(e, file);
}

void HideEditor(PlayListEntry* e) {
    if (e->ple_Synth != nullptr) {
        Send(e, kSynthMsgHideEditor, e->ple_Synth);
    }
}

// The entry function lies inside the library, so its pointer is cleared together with the module.
// Send answers 0 for this object from then on. An object whose plug-in never loaded has a null
// module, which delete accepts.
void UnloadModule(ProjektInfo* p) {
    delete LibraryOf(p);
    p->pi_SynthModule = nullptr;
    p->pi_SynthEntryPoint = nullptr;
}

// Climbs from the window to its parents, so a drop on a control inside the editor counts as a drop
// on the editor. With no parent function installed the window itself is the only one compared.
bool WindowWithin(void* window, void* editor) {
    for (void* w = window; w != nullptr;
         w = gWindowParent != nullptr ? gWindowParent(w) : nullptr) {
        if (w == editor) {
            return true;
        }
        if (gWindowParent == nullptr) {
            break;
        }
    }
    return false;
}

} // namespace

void InstallSynthHost() {
    // Model hooks whose signatures differ from the public functions go through the small adapters
    // above; the others are entered directly.
    SynthInstanceHooks hooks;
    hooks.probe = ProbeSynthPlugin;
    hooks.create = CreateSynthObject;
    hooks.open = OpenForHook;
    hooks.openCopy = OpenCopy;
    hooks.share = ShareSynthInstance;
    hooks.release = ReleaseInstance;
    hooks.relink = RelinkSynthInstances;
    hooks.loadState = LoadStateHook;
    hooks.saveState = SaveStateHook;
    hooks.showEditor = ShowSynthEditor;
    hooks.hideEditor = HideEditor;
    hooks.notifyAll = NotifyAllSynths;
    hooks.unload = UnloadModule;
    InstallSynthInstanceHooks(hooks);
}

void InstallSynthWindowParent(void* (*parent)(void*)) {
    gWindowParent = parent;
}

void InstallSynthMainWindow(void* (*mainWindow)()) {
    gMainWindow = mainWindow;
}

int ProbeSynthPlugin(const char* path) {
    const int32_t tracks = QueryTrackCount(path);
    if (tracks < 0) {
        return 0;
    }
    // The global format is written on success only. The plug-in's track count stands in for the
    // channel count of an ordinary sound file.
    CurrentFileFormat.channels = tracks;
    CurrentFileFormat.length = kProbeLength;
    return 1;
}

ProjektInfo* CreateSynthObject(const char* path, ProjektInfo* current) {
    const int32_t tracks = QueryTrackCount(path);
    if (tracks < 0) {
        return nullptr;
    }
    char name[kPathChars] = {};
    char folder[kPathChars] = {};
    GetFileNamePart(path, name);
    GetFolderPart(path, folder);
    // Strips trailing slashes but keeps a lone root: "/a/b//" becomes "/a/b", while "/" stays,
    // because the loop ends at length 1.
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n) {
        folder[n - 1] = 0;
    }
    NewProjektParams r{};
    // The factors 1000 and 0.001 cancel out, so the length equals the current project's rate:
    // 44100 gives 44100.
    r.np_Length = current != nullptr
                      ? static_cast<int32_t>(std::trunc(current->pi_Rate * 1000 * 0.001))
                      : kLengthWithoutProject;
    r.np_Bits = 16;
    r.np_Flags = SI_SYNTH;
    r.np_TrackCount = tracks;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = current != nullptr ? current->pi_Rate : kDefaultRate;
    r.np_MaxPlayChannels = tracks;
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr) {
        return nullptr;
    }
    // Nothing of it is saved but the plug-in's state, by the arrangement.
    p->pi_Saved = 1;
    auto* library = new (std::nothrow) platform::PluginLibrary;
    if (library != nullptr && library->load(path)) {
        p->pi_SynthEntryPoint = library->function<TSynthEntry>(kSynthEntryName);
    }
    // Failed allocation, failed load and missing entry function end up the same: the object is
    // returned without a module, and its entries render silence.
    if (p->pi_SynthEntryPoint == nullptr) {
        delete library;
        library = nullptr;
    }
    p->pi_SynthModule = library;
    return p;
}

int OpenSynthInstance(PlayListEntry* e) {
    TSynthHostRecord* r = NewRecord();
    if (r == nullptr) {
        return 0;
    }
    HostFields(r, e);
    // Just a starting format. RenderSynthBlock and DrawSynthObject put the real rate and sample
    // size into their own copies.
    r->sh_Format = MonoFormat(kDefaultRate, 16);
    return OpenFrom(e, r);
}

int ShareSynthInstance(PlayListEntry* e, PlayListEntry* source) {
    if (source == nullptr || source->ple_Synth == nullptr) {
        return 0;
    }
    // The old link is overwritten without a release, so the entry must not hold a record of its
    // own. RelinkSynthInstances checks this before it calls.
    e->ple_Synth = source->ple_Synth;
    ++e->ple_Synth->sh_RefCount;
    return 1;
}

void RelinkSynthInstances(ProjektInfo* a) {
    if (a == nullptr) {
        return;
    }
    for (auto [track, e] : Objects(a)) {
        if (IsSynthSample(e->ple_Sample) && e->ple_Synth == nullptr) {
            // When the partner has no record either, nothing is shared and the entry stays
            // unlinked.
            ShareSynthInstance(e, FindSynthStereoPartner(a, e));
        }
    }
}

int LoadSynthState(PlayListEntry* e, void* file, int32_t size) {
    TSynthHostRecord* r = e->ple_Synth;
    if (r == nullptr) {
        return 0;
    }
    // The file handle is valid during this one message and is taken back afterwards, so the record
    // does not keep a pointer to a file that gets closed. The plug-in's answer is not used; 1
    // means that there was a record.
    r->sh_File = file;
    r->sh_StateSize = size;
    Send(e, kSynthMsgLoadState, r);
    r->sh_File = nullptr;
    return 1;
}

int SaveSynthState(PlayListEntry* e, void* file) {
    TSynthHostRecord* r = e->ple_Synth;
    if (r == nullptr) {
        return 0;
    }
    r->sh_File = file;
    Send(e, kSynthMsgSaveState, r);
    r->sh_File = nullptr;
    return 1;
}

void ShowSynthEditor(PlayListEntry* e) {
    TSynthHostRecord* r = e->ple_Synth;
    if (r == nullptr) {
        return;
    }
    // Renaming comes first because the name is copied into the record below, and the plug-in would
    // otherwise get the old one.
    MakeUniqueSynthName(e);
    if (CurrentProjekt != nullptr) {
        CurrentServices().RedrawArrangement(CurrentProjekt);
    }
    std::snprintf(r->sh_Name, sizeof r->sh_Name, "%s", e->ple_Name);
    r->sh_Callback = SynthHostCallback;
    // A shared record names a single owner, which may be the partner. It is set to the entry whose
    // editor was asked for.
    r->sh_Owner = e;
    Send(e, kSynthMsgShowEditor, r);
}

int32_t RenderSynthBlock(ProjektInfo* p, SampleInfo* track, PlayListEntry* e, int16_t* buffer,
                         int32_t offset, int32_t count, int32_t position, int32_t rate,
                         double tempo) {
    if (count <= 0) {
        return 1;
    }
    // When an object plays by itself no entry is passed in. PlaySynthPattern has then stored the
    // pair on the object, the first track's entry in pi_SynthEntry and the other's in
    // pi_SynthEntry2.
    if (e == nullptr && p != nullptr) {
        e = track == TrackAt(p, 0) ? p->pi_SynthEntry : p->pi_SynthEntry2;
    }
    if (e == nullptr) {
        return 1;
    }
    const TSynthHostRecord* shared = e->ple_Synth;
    if (shared == nullptr || shared->sh_Instance == nullptr || EntryPointOf(e) == nullptr) {
        std::memset(buffer + offset, 0, static_cast<size_t>(count) * sizeof(int16_t));
        return 1;
    }
    // The GUI thread writes the shared record for its own messages; this
    // thread sends 7 on a record of its own, with only the instance taken
    // over (which the GUI thread changes only while the entry is unlinked).
    TSynthHostRecord r{};
    r.sh_Size = kSynthHostRecordSize;
    r.sh_Instance = shared->sh_Instance;
    r.sh_InstanceSize = shared->sh_InstanceSize;
    r.sh_Format = MonoFormat(rate, track != nullptr && track->si_Bits > 0 ? track->si_Bits : 16);
    // An object playing by itself takes its tempo from the arrangement that holds the entry, read
    // again for each block. If none holds it, the tempo argument stays.
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        if (ProjektInfo* holder = FindProjectOfEntry(e)) {
            tempo = holder->pi_Tempo;
        }
    }
    r.sh_Tempo = static_cast<float>(tempo);
    r.sh_Count = count;
    // The offset counts 16-bit values, not bytes: an offset of 512 begins 1024 bytes into the
    // buffer.
    r.sh_Buffer = buffer + offset;
    r.sh_Position = position;
    r.sh_SecondTrack = IsFirstTrack(e) ? 0 : 1;
    // A plug-in that answers 0 asks for playback to stop. The request is only noted here, and the
    // block still counts as rendered.
    if (Send(e, kSynthMsgRender, &r) == 0) {
        Playback().StopRequest.store(1);
    }
    return 1;
}

int32_t DrawSynthObject(void* dc, ProjektInfo* a, SampleInfo* track, const ViewRect* area,
                        PlayListEntry* e) {
    const int32_t bits = track != nullptr && track->si_Bits > 0 ? track->si_Bits : 16;
    if (e == nullptr || e->ple_Synth == nullptr) {
        // Without a record there is no plug-in to ask, so the bytes per second of one channel are
        // returned: 16 bits at 44100 give 88200.
        return (bits / 8) * a->pi_Rate;
    }
    // Drawn on a copy, so the shared record's format and tempo stay the
    // host's.
    TSynthHostRecord r;
    std::memcpy(&r, e->ple_Synth, sizeof r);
    r.sh_Format = MonoFormat(a->pi_Rate, bits);
    ProjektInfo* holder = FindProjectOfEntry(e);
    r.sh_Tempo = static_cast<float>(holder != nullptr ? holder->pi_Tempo : a->pi_Tempo);
    r.sh_DC = dc;
    if (area != nullptr) {
        static_assert(sizeof(TSynthViewArea) == 14 * sizeof(int32_t));
        // The words follow the field order of TSynthViewArea. The assertion guards the size alone,
        // so a reordered field would go unnoticed.
        const int32_t words[14] = {area->vr_Left,          area->vr_Top,
                                   area->vr_Width,         area->vr_Height,
                                   area->vr_TopValue,      area->vr_BottomValue,
                                   area->vr_Start,         area->vr_End,
                                   area->vr_DrawnTopValue, area->vr_DrawnBottomValue,
                                   area->vr_DrawnStart,    area->vr_DrawnEnd,
                                   area->vr_Active,        0};
        std::memcpy(&r.sh_Area, words, sizeof words);
    }
    return Send(e, kSynthMsgDrawPreview, &r);
}

int DropFileOnSynthEditor(ProjektInfo*, int32_t x, int32_t y, void* window, const char* file) {
    int found = 0;
    // The search ends at the first instance whose editor contains the window, so a single plug-in
    // gets the file.
    ForEachSynthEntry([&](ProjektInfo*, PlayListEntry* e) {
        TSynthHostRecord* r = e->ple_Synth;
        if (r == nullptr || r->sh_EditorWindow == nullptr ||
            !WindowWithin(window, r->sh_EditorWindow)) {
            return false;
        }
        r->sh_DropX = x;
        r->sh_DropY = y;
        std::snprintf(r->sh_DropFile, sizeof r->sh_DropFile, "%s", file);
        Send(e, kSynthMsgFileDropped, r);
        found = 1;
        return true;
    });
    return found;
}

void NotifyAllSynths(int32_t code) {
    if (gAppState == nullptr) {
        return;
    }
    std::set<TSynthHostRecord*> told;
    ForEachSynthEntry([&](ProjektInfo*, PlayListEntry* e) {
        // The insertion comes last in the condition, so a record is noted as told only when the
        // message really goes out. The set keeps several first-track entries with one record from
        // repeating it.
        if (IsFirstTrack(e) && e->ple_Synth != nullptr && EntryPointOf(e) != nullptr &&
            told.insert(e->ple_Synth).second) {
            Send(e, code, e->ple_Synth);
        }
        return false;
    });
}

int32_t PlaySynthPattern(PlayListEntry* e) {
    // A notice that arrives during playback does not restart it; the caller gets the current flag.
    if (Playback().PlayingFlag.load() != 0) {
        return Playback().PlayingFlag.load();
    }
    ProjektInfo* a = FindProjectOfEntry(e);
    ProjektInfo* object = e->ple_Projekt;
    if (a == nullptr || object == nullptr || !IsSynthSample(TrackAt(object, 0))) {
        return 0;
    }
    // Entries, tempo and range must be in place before PlayDocument, since RenderSynthBlock reads
    // the entries from the object once blocks are requested.
    object->pi_SynthEntry = e;
    object->pi_SynthEntry2 = FindSynthStereoPartner(a, e);
    object->pi_Tempo = a->pi_Tempo;
    object->pi_MarkedRange.mr_Start = 0;
    object->pi_MarkedRange.mr_End = FourBarLength(static_cast<float>(a->pi_Tempo), a->pi_Rate);
    return PlayDocument(object, 0, 0);
}

// Returns 0 when the notice or its entry is missing and 1 otherwise, unknown codes included.
int16_t SynthHostCallback(int32_t code, TSynthNotice* block) {
    if (block == nullptr) {
        return 0;
    }
    PlayListEntry* e = FindEntryOfSynthRecord(block->sn_Record);
    if (e == nullptr) {
        return 0;
    }
    ProjektInfo* a = FindProjectOfEntry(e);
    switch (code) {
    case 2:
    case 4:
    case 5:
        PlaySynthPattern(e);
        break;
    case 3:
        Playback().PlayState.store(0);
        StopPlayback();
        MarkChanged(e);
        CurrentServices().RedrawArrangement(a);
        break;
    case 6:
        SwitchAcceleratorTable(kEditorKeys);
        Playback().SynthEditorActive.store(1);
        break;
    case 7:
        Playback().SynthEditorActive.store(0);
        SwitchAcceleratorTable(kMainKeys);
        break;
    // Both entries of a pair show the same instance, so both are marked before the arrangement is
    // redrawn.
    case kSynthNoticePatternChanged:
        MarkChanged(e);
        MarkChanged(FindSynthStereoPartner(a, e));
        CurrentServices().RedrawArrangement(a);
        break;
    default:
        break;
    }
    return 1;
}

ProjektInfo* FindProjectOfEntry(PlayListEntry* entry) {
    for (ProjektInfo* p : Arrangements()) {
        for (auto [track, e] : Objects(p)) {
            if (e == entry) {
                return p;
            }
        }
    }
    return nullptr;
}

// Compares pointers and does not read the record, so one that is already freed is simply not
// found. For a shared record the first entry in arrangement order is returned.
PlayListEntry* FindEntryOfSynthRecord(const TSynthHostRecord* record) {
    PlayListEntry* found = nullptr;
    if (record == nullptr) {
        return nullptr;
    }
    ForEachSynthEntry([&](ProjektInfo*, PlayListEntry* e) {
        if (e->ple_Synth == record) {
            found = e;
        }
        return found != nullptr;
    });
    return found;
}

int32_t FourBarLength(float tempo, int32_t rate) {
    if (tempo <= 0) {
        return 0;
    }
    // Tempo 120 at 44100 gives 352800; tempo 130 gives 325661.5 and is cut to 325661. The test
    // above keeps a zero tempo out of the division.
    return static_cast<int32_t>(static_cast<double>(rate) * 960.0 / tempo);
}

void SwitchAcceleratorTable(int32_t id) {
    CurrentServices().SwitchAcceleratorTable(id);
}

// Numbers the synthesizer entries of an arrangement, one object name per pass, starting with the
// entry's own object. Two entries named "Bass" of an object "Bass" become "Bass (1)" and "Bass
// (2)". Entries that already carry the redraw flag are passed over.
void MakeUniqueSynthName(PlayListEntry* entry) {
    ProjektInfo* a = FindProjectOfEntry(entry);
    if (a == nullptr || entry->ple_Projekt == nullptr) {
        return;
    }
    char pass[kPathChars];
    std::snprintf(pass, sizeof pass, "%s", entry->ple_Projekt->pi_Name);
    // Each pass marks at least the entry that supplied its name, as that entry meets one of the
    // first two branches below. The unmarked entries therefore run out and the loop ends.
    for (;;) {
        char next[kPathChars] = {};
        int n = 1;
        for (auto [track, e] : Objects(a)) {
            if (!IsSynthSample(e->ple_Sample) || e->ple_Projekt == nullptr ||
                (e->ple_Flags & PLE_REDRAW_SECTION) != 0) {
                continue;
            }
            const char* object = e->ple_Projekt->pi_Name;
            // A substring test, so names numbered earlier, such as "Bass (1)", match again and are
            // rebuilt from the object's name instead of gaining a second number.
            if (std::strstr(e->ple_Name, pass) != nullptr) {
                // The object's name is cut so that the pass number always shows.
                const std::string number = " (" + std::to_string(n++) + ")";
                const std::string_view name(object);
                platform::CopyCut(e->ple_Name, kEntryNameMax + 1,
                                  std::string(name.substr(0, kEntryNameMax - number.size())) +
                                      number);
                MarkChanged(e);
            } else if (std::strcmp(object, pass) == 0) {
                // Renamed by the user: left as it is, and never a pass of
                // its own again.
                MarkChanged(e);
            } else if (next[0] == 0) {
                // The first entry of another object names the next pass; further ones wait for
                // later passes.
                std::snprintf(next, sizeof next, "%s", object);
            }
        }
        if (next[0] == 0) {
            return;
        }
        std::snprintf(pass, sizeof pass, "%s", next);
    }
}
