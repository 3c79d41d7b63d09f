/*
 * Keeps media players under integer device numbers and drives them for the video linked to a
 * project, for the program's own video and for a file preview. The linked-video calls find their
 * settings through LinkOf, where a null project selects the program's settings, and then look the
 * player up by the stored number. A start opens the device if needed, marks it open in the flags
 * and cues it; playing is a separate call that must follow. The null player stands in when no
 * factory is set and writes its calls to a shared log.
 */
#include "arranger/video/mci_video.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "resources/arranger/resource.h"

namespace {

std::function<std::unique_ptr<MciPlayer>()> gFactory;
// Owns the players. Numbers start at 1 and are not handed out again, so 0 means no device and an
// old number finds nothing.
std::map<int32_t, std::unique_ptr<MciPlayer>> gDevices;
int32_t gNextDevice = 1;
int32_t gGlobalDevice = 0;
int32_t gPreviewDevice = 0;

// Error codes waiting for the next call of a name, shared by all null players.
std::map<std::string, uint32_t>& Failures() {
    static std::map<std::string, uint32_t> failures;
    return failures;
}

// The null players that hold a file open, not owned here; closing or destroying a player takes it
// out.
std::vector<NullMciPlayer*>& NullPlayers() {
    static std::vector<NullMciPlayer*> players;
    return players;
}

// The settings of a project, or the program's own without one.
struct Link {
    char* file;
    uint32_t* flags;
    int32_t* offset;
    double* factor;
    int32_t* device;
};

Link LinkOf(ProjektInfo* p) {
    if (p != nullptr)
        return {p->pi_AviFile, &p->pi_VideoFlags, &p->pi_VideoOffset, &p->pi_VideoRate,
                &p->pi_MciDevice};
    return {Recording().GlobalVideoFile, &Recording().GlobalVideoFlags,
            &Recording().GlobalVideoOffset, &Recording().GlobalVideoRate, &gGlobalDevice};
}

MciPlayer* Player(int32_t device) {
    const auto found = gDevices.find(device);
    return found != gDevices.end() ? found->second.get() : nullptr;
}

std::unique_ptr<MciPlayer> MakePlayer() {
    if (gFactory)
        return gFactory();
    return std::make_unique<NullMciPlayer>();
}

// Takes the number by reference and sets it to 0. The player is dropped even if closing reports an
// error. The open flag is left alone, so callers that keep one must clear it.
void CloseDevice(int32_t& device) {
    if (MciPlayer* player = Player(device))
        ReportMciError(player->Close(), "MCI_CLOSE");
    gDevices.erase(device);
    device = 0;
}

// Closes another open device of the same file: the program's, or any open
// project's.
bool CloseOtherHolder(const char* file, const Link& own) {
    const auto holds = [&](int32_t device) {
        MciPlayer* player = Player(device);
        return device != *own.device && player != nullptr && player->File() == file;
    };
    if (holds(gGlobalDevice)) {
        CloseDevice(gGlobalDevice);
        // Without this the holder's next start would skip opening and find no player to cue.
        Recording().GlobalVideoFlags &= ~kLinkDeviceOpen;
        return true;
    }
    for (NodeRange<ProjektInfo> list : {Arrangements(), PhysicalProjects()})
        for (ProjektInfo* p : list)
            if (holds(p->pi_MciDevice)) {
                CloseDevice(p->pi_MciDevice);
                p->pi_VideoFlags &= ~kLinkDeviceOpen;
                return true;
            }
    return false;
}

// The start position of a project's video: the start of its marked range,
// 0 beyond its end.
int32_t LinkedStart(const ProjektInfo* p) {
    // The range may be marked backwards, so the smaller end counts: 500 to 200 starts at 200, or
    // at 0 when the project is only 150 long.
    const int32_t a = std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    return a < p->pi_Size ? a : 0;
}

double Factor(double factor) {
    return factor > 0 ? factor : 1.0;
}

// Gives null for other codes, which ReportMciError takes as nothing to show. The accents are
// single Windows-1252 bytes.
const char* ErrorText(uint32_t code) {
    switch (code) {
    case kMciErrCannotOpen:
        return "Le fichier ne peut pas \xEAtre lu par le p\xE9riph\xE9rique";
    case kMciErrNotOpen:
        return "Le p\xE9riph\xE9rique n'est pas ouvert";
    case kMciErrInUse:
        return "Le fichier est d\xE9j\xE0 utilis\xE9 par un autre p\xE9riph\xE9rique";
    default:
        return nullptr;
    }
}

} // namespace

// Affects players made from now on; open devices keep theirs.
void SetMciPlayerFactory(std::function<std::unique_ptr<MciPlayer>()> factory) {
    gFactory = std::move(factory);
}

std::vector<std::string>& NullMciPlayer::Log() {
    static std::vector<std::string> log;
    return log;
}

void NullMciPlayer::FailNext(const std::string& name, uint32_t code) {
    Failures()[name] = code;
}

// Logs the call even when it is set to fail. A failure is used up by one call, so the next of that
// name succeeds again.
uint32_t NullMciPlayer::Result(const std::string& name, const std::string& entry) {
    Log().push_back(entry);
    const auto found = Failures().find(name);
    if (found == Failures().end())
        return 0;
    const uint32_t code = found->second;
    Failures().erase(found);
    return code;
}

NullMciPlayer::~NullMciPlayer() {
    std::erase(NullPlayers(), this);
}

uint32_t NullMciPlayer::Open(const std::string& file, bool inMainFrame, bool noSound) {
    std::string entry = "open " + file;
    if (inMainFrame)
        entry += " frame";
    if (noSound)
        entry += " mute";
    // The in-use check comes first, so a refused open does not use up a failure set for "open".
    for (const NullMciPlayer* other : NullPlayers())
        if (other != this && other->file_ == file) {
            Log().push_back(entry);
            return kMciErrInUse;
        }
    const uint32_t code = Result("open", entry);
    if (code == 0) {
        file_ = file;
        NullPlayers().push_back(this);
    }
    return code;
}

uint32_t NullMciPlayer::Seek(int64_t ms) {
    return Result("seek", "seek " + std::to_string(ms));
}
uint32_t NullMciPlayer::Cue() {
    return Result("cue", "cue");
}
uint32_t NullMciPlayer::Play() {
    return Result("play", "play");
}
uint32_t NullMciPlayer::Stop() {
    return Result("stop", "stop");
}
uint32_t NullMciPlayer::Close() {
    // The file is released before the result is looked up, so another player can open it even
    // after a failing close.
    std::erase(NullPlayers(), this);
    file_.clear();
    return Result("close", "close");
}

bool IsAviFileName(const char* path) {
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    return dot != nullptr && strcasecmp(dot, ".avi") == 0;
}

// Positions and offset count in units of rate per second: factor 1, a 88200, offset 44100 and rate
// 44100 give 3000 ms. Fractions are cut towards zero, and a rate of 0 or less gives 0 instead of a
// division by it.
int64_t LinkedVideoMs(double factor, int32_t a, int32_t offset, int32_t rate) {
    if (rate <= 0)
        return 0;
    return int64_t(std::trunc((Factor(factor) * a + offset) * 1000.0 / rate));
}

// Stores the new device number but leaves kLinkDeviceOpen to the caller. An empty name is refused
// before the current device is touched; after that the old device is gone even if the new one
// fails to open.
uint32_t OpenMciVideo(const char* file, ProjektInfo* p) {
    const Link link = LinkOf(p);
    if (file == nullptr || file[0] == 0)
        return kMciErrCannotOpen;
    // Closed first, so that the link's own device cannot block reopening the same file.
    if (*link.device != 0)
        CloseDevice(*link.device);
    const bool frame = IsAviFileName(file) && (*link.flags & kLinkInMainFrame) != 0;
    const bool mute = IsAviFileName(file) && (*link.flags & kLinkNoSound) != 0;
    std::unique_ptr<MciPlayer> player = MakePlayer();
    uint32_t code = player->Open(file, frame, mute);
    // Any error is retried once, provided another link held the same file and was closed for it.
    if (code != 0 && CloseOtherHolder(file, link))
        code = player->Open(file, frame, mute);
    if (code != 0)
        return code;
    const int32_t device = gNextDevice++;
    gDevices[device] = std::move(player);
    *link.device = device;
    return 0;
}

void CloseMciVideo(ProjektInfo* p) {
    const Link link = LinkOf(p);
    CloseDevice(*link.device);
    *link.flags &= ~kLinkDeviceOpen;
}

void CloseMciVideoIfOpen(ProjektInfo* p) {
    if (*LinkOf(p).flags & kLinkDeviceOpen)
        CloseMciVideo(p);
}

void PlayMciVideo(ProjektInfo* p) {
    if (MciPlayer* player = Player(*LinkOf(p).device))
        ReportMciError(player->Play(), "MCI_PLAY");
}

void SeekCueMciVideo(ProjektInfo* p, int64_t ms) {
    if (MciPlayer* player = Player(*LinkOf(p).device)) {
        // SeekMciVideo adds the same millisecond, so a start and a later sync reach the same
        // position; change both together.
        player->Seek(ms + 1);
        player->Cue();
    }
}

uint32_t SeekMciVideo(ProjektInfo* p, int64_t ms) {
    MciPlayer* player = Player(*LinkOf(p).device);
    return player != nullptr ? player->Seek(ms + 1) : kMciErrNotOpen;
}

void StopMciVideo(ProjektInfo* p) {
    if (MciPlayer* player = Player(*LinkOf(p).device))
        ReportMciError(player->Stop(), "MCI_STOP");
}

// Opens if needed and cues at the start of the marked range, without playing. A device already
// marked open is reused as it is, so another file name takes effect only after a close.
void StartMciVideo(ProjektInfo* p) {
    if (p == nullptr || !(p->pi_VideoFlags & kLinkPlayAlong))
        return;
    const int64_t ms =
        LinkedVideoMs(p->pi_VideoRate, LinkedStart(p), p->pi_VideoOffset, p->pi_Rate);
    if (!(p->pi_VideoFlags & kLinkDeviceOpen)) {
        if (OpenMciVideo(p->pi_AviFile, p) != 0)
            return;
        p->pi_VideoFlags |= kLinkDeviceOpen;
    }
    SeekCueMciVideo(p, ms);
}

// Moves an open video back to the start position without cueing it, and does not open a device.
int64_t SyncMciVideoPosition(ProjektInfo* p) {
    if (p == nullptr || !(p->pi_VideoFlags & kLinkPlayAlong))
        return 0;
    const int32_t a = LinkedStart(p);
    if (!(p->pi_VideoFlags & kLinkDeviceOpen) || Player(p->pi_MciDevice) == nullptr)
        return a;
    // The same position as the start's, so the video does not jump.
    return SeekMciVideo(p, LinkedVideoMs(p->pi_VideoRate, a, p->pi_VideoOffset, p->pi_Rate));
}

void StartGlobalMciVideo(int32_t rate, int32_t position) {
    if (!(Recording().GlobalVideoFlags & kLinkPlayAlong))
        return;
    if (!(Recording().GlobalVideoFlags & kLinkDeviceOpen)) {
        if (OpenMciVideo(Recording().GlobalVideoFile, nullptr) != 0)
            return;
        Recording().GlobalVideoFlags |= kLinkDeviceOpen;
    }
    // The factor is fixed at 1 here; only the offset comes from the global settings.
    SeekCueMciVideo(nullptr, LinkedVideoMs(1.0, position, Recording().GlobalVideoOffset, rate));
}

// The earlier preview is closed even if the new file fails to open. Unlike OpenMciVideo, this does
// not close other holders of the file.
uint32_t OpenMciPreview(const char* file) {
    CloseMciPreview();
    std::unique_ptr<MciPlayer> player = MakePlayer();
    const uint32_t code = player->Open(file != nullptr ? file : "", false, false);
    if (code != 0)
        return code;
    gPreviewDevice = gNextDevice++;
    gDevices[gPreviewDevice] = std::move(player);
    return 0;
}

// Can be called with no preview open: number 0 finds no player and erases nothing. Errors are not
// reported.
void CloseMciPreview() {
    if (MciPlayer* player = Player(gPreviewDevice)) {
        player->Stop();
        player->Close();
    }
    gDevices.erase(gPreviewDevice);
    gPreviewDevice = 0;
}

bool MciPreviewOpen() {
    return Player(gPreviewDevice) != nullptr;
}

void ReportMciError(uint32_t code, const char* command) {
    const char* text = code != 0 ? ErrorText(code) : nullptr;
    if (text == nullptr)
        return;
    char message[kResStringBufferSize + 512];
    // The resource text is the format, so its placeholders must match two strings, command first.
    // Longer results are cut to the buffer.
    std::snprintf(message, sizeof message, LoadResString(IDS_MCI_ERROR),
                  command != nullptr ? command : "", text);
    MessageBoxStr(message);
}

// The player stays owned by the device table, so the pointer ends with the device.
MciPlayer* MciDevicePlayer(int32_t device) {
    return Player(device);
}
