/*
 * Links the arranger with other programs so that cursor, playback, ranges and window layout follow
 * each other, and carries the online session's messages. Incoming records reach Dispatch through
 * the transport, which hands them to the OnCm functions; these change gState and ask the host to
 * act. Outgoing calls pass through SendSyncCode or SendToAll to the programs in gState. SetCmHost
 * has to supply a host before incoming commands have an effect, and RegisterCmMessages opens the
 * transport and announces this program. The echo mark keeps a command just received from being
 * sent back.
 */
#include "arranger/tools/cm_link.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/tools/online_names.h"
#include "arranger/tools/time_conversion.h"

using platform::link::Kind;
using platform::link::Record;

namespace {

// The link's state, replaced as a whole by ResetCmLink.
struct LinkState {
    std::vector<std::string> programs;
    // Set by a received sync record and used up by the next SendSyncCode that isn't muted.
    bool echo = false;
    bool muted = false;
    // 0 means not set yet and counts as 1.
    double timeFactor = 0.0;
    bool startedByLink = false;
    // Holds a usable value only while rangeStartReceived is true.
    int32_t rangeStart = 0;
    bool rangeStartReceived = false;
};

LinkState gState;
// Stands outside LinkState because an atomic member would make the struct unassignable;
// ResetCmLink clears it separately.
std::atomic<bool> gLoopWrapped = false;
// Not owned here, and null until SetCmHost is called, so its users test it first.
CmHost* gHost = nullptr;
std::string gToken;

platform::link::Link& Transport() {
    static platform::link::Link link;
    return link;
}

void Log(const std::string& line) {
    if (gHost)
        gHost->AppendLog(line);
}

// The format must hold exactly one %s. A line beyond 511 characters is cut.
std::string Format(const char* format, const std::string& text) {
    char line[512];
    std::snprintf(line, sizeof line, format, text.c_str());
    return line;
}

std::string FormatNumber(const char* format, long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

// The sync record to every linked program in table order; how many answered.
int SendToAll(int32_t wParam, int32_t lParam, const std::string& text = {}) {
    // Counts the peers for which Send set got, so 0 means that nobody answered.
    int reached = 0;
    // A program that is gone leaves the table while this runs.
    const std::vector<std::string> programs = gState.programs;
    for (const std::string& peer : programs) {
        bool got = false;
        Transport().Send(peer, {Kind::Sync, wParam, lParam, text}, &got);
        reached += got;
    }
    return reached;
}

// Sends a sync code unless it would echo one just received. If a CM_STOP arrives and the host
// calls SendCmStop while stopping, that call finds the mark, sends nothing and clears it; the next
// stop goes out. While muted the mark is left as it is.
void SendSyncCode(int32_t code, int32_t lParam) {
    if (gState.muted)
        return;
    if (!gState.echo && !gState.programs.empty())
        SendToAll(code, lParam);
    gState.echo = false;
}

// Converts to the other programs' time: with a factor of 2, 1000 ms goes out as 500. The fraction
// is dropped toward zero. CM_PRELOAD multiplies by the factor on the way in.
int32_t ScaledMs(int32_t ms) {
    const double factor = gState.timeFactor == 0.0 ? 1.0 : gState.timeFactor;
    return static_cast<int32_t>(std::trunc(ms / factor));
}

// The sender's trusted flag goes along with sync records, since OnlineMessage decides by it.
int32_t Dispatch(const Record& record, const platform::link::Sender& sender) {
    switch (record.kind) {
    case Kind::Open:
        return OnCmOpenMessage(record.text);
    case Kind::Close:
        return OnCmCloseMessage(record.text);
    case Kind::Sync:
        return OnCmSyncMessage(record.wParam, record.lParam, record.text, sender.trusted);
    default:
        return 0;
    }
}

bool IsArrangement(const ProjektInfo* p) {
    return p->pi_Kind == KIND_ARRANGEMENT;
}

// The fields of a text split at 0x01.
std::vector<std::string> Fields(const std::string& text) {
    // Empty text gives one empty field, so callers may use the first field unchecked. A separator
    // at the end adds an empty last field.
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\x01', pos);
        fields.push_back(
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            return fields;
        pos = end + 1;
    }
}

// The id must lie in 400..408, as the name table is indexed by id - 400; OnCmSyncMessage passes
// 401..408.
int32_t OnlineMessage(int32_t id, int32_t lParam, const std::string& text, bool trusted) {
    static const char* const kNames[] = {"SENT_FILE",   "LOAD_FILE",         "GOURL",
                                         "GIMME_TRACK", "YOUR_TRACK",        "USER_LEAVES",
                                         "MY_USERNAME", "CM_INTERNET_ERROR", "CLEAROUT_FTP"};
    // Only the chat program this arranger started may make it fetch,
    // connect or delete; the others are told no.
    if (!trusted) {
        Log(std::string("*******\t") + kNames[id - 400] + "\t(***Not from the chat program***)");
        return 0;
    }
    // True only with a host present, so the cases that test it may call gHost afterwards.
    const bool online = gHost && gHost->PlayerNumber() >= 0;
    switch (id) {
    case LOAD_FILE:
        if (!online || !gHost->FtpOpen())
            return 1;
        Log(Format("<<<<<<<\tLOAD_FILE\t(%s)", text));
        gHost->LoadFile(text);
        return 1;
    case GOURL: {
        std::vector<std::string> f = Fields(text);
        // Missing fields become empty strings, so f[1] and f[2] exist below.
        f.resize(std::max<size_t>(f.size(), 3));
        // An account written into the URL is neither used nor shown.
        std::string shown = f[0];
        const size_t scheme = shown.find("://");
        if (scheme != std::string::npos) {
            const size_t end = shown.find('/', scheme + 3);
            // The search runs back from the first slash behind the host name, or from the end of
            // the text without one. An @ in the path therefore stays: behind the scheme,
            // user:pw@host/a@b is shown as host/a@b.
            const size_t at = shown.rfind('@', end);
            if (at != std::string::npos && at > scheme)
                shown.erase(scheme + 3, at + 1 - (scheme + 3));
        }
        Log(Format("<<<<<<<\tGOURL\t\t(URL: %s)", shown));
        if (gHost)
            gHost->GoUrl(f[0], f[1], f[2]);
        // Blanked after the host's call, which still needs the contents.
        std::fill(f[2].begin(), f[2].end(), '\0');
        return 1;
    }
    case GIMME_TRACK:
        if (!online)
            return 1;
        Log(Format("<<<<<<<\tGIMME_TRACK\t(%s)", text));
        gHost->GimmeTrack(text);
        return 1;
    case YOUR_TRACK: {
        if (!online || !gHost->FtpOpen())
            return 1;
        Log(Format("<<<<<<<\tYOUR_TRACK\t(%s)", text));
        const std::vector<std::string> f = Fields(text);
        // The first field must be this user's name and the last one "1"; the track number stands
        // just before the last. The fields name, 12 and 1 take track 12.
        if (f.size() >= 3 && f[0] == gHost->UserName() && f.back() == "1") {
            const std::string& index = f[f.size() - 2];
            // At most six digits, so the value fits an int and atoi can't overflow.
            if (!index.empty() && index.size() < 7 &&
                index.find_first_not_of("0123456789") == std::string::npos)
                gHost->TakeTrack(std::atoi(index.c_str()));
            else
                Log(Format("*******\tYOUR_TRACK\t(***No track %s***)", index));
        }
        return 1;
    }
    case USER_LEAVES:
        if (!online)
            return 1;
        Log(Format("<<<<<<<\tUSER_LEAVES\t(%s)", text));
        gHost->UserLeaves(text);
        return 1;
    // Handled without a player number too, unlike the track and file messages.
    case MY_USERNAME: {
        Log(Format("<<<<<<<\tMY_USERNAME\t(%s)", text));
        if (gHost)
            gHost->MyUserName(CleanChatName(text));
        return 1;
    }
    case CM_INTERNET_ERROR:
        if (online)
            Log(FormatNumber("<<<<<<<\tCM_INTERNET_ERROR\t(%ld)", lParam));
        return 1;
    case CLEAROUT_FTP:
        if (!online)
            return 1;
        Log("<<<<<<<\tCLEAROUT_FTP");
        if (gHost->FtpOpen())
            gHost->ClearOutRoom();
        return 1;
    default:
        if (online)
            Log("<<<<<<<\tUNEXPECTED MESSAGE, ID:" + std::to_string(id) + "\t(" +
                std::to_string(lParam) + ")");
        return 1;
    }
}

} // namespace

void SetCmHost(CmHost* host) {
    gHost = host;
}

platform::link::Link& CmTransport() {
    return Transport();
}

void SetCmToken(const std::string& token) {
    gToken = token;
    Transport().SetToken(token);
}

const std::string& CmToken() {
    return gToken;
}

bool RegisterCmMessages(const std::string& folder, const std::string& name) {
    if (gState.timeFactor == 0.0)
        gState.timeFactor = 1.0;
    platform::link::Link& link = Transport();
    // Handler and log are set before the link opens, so that a record arriving right away finds
    // them.
    link.SetHandler(Dispatch);
    link.SetLog(Log);
    if (!link.Open(folder, name))
        return false;
    // The programs already running learn of this one; each answers with an
    // open of its own.
    for (const std::string& peer : link.Programs())
        link.Send(peer, {Kind::Open, 0, 0, name});
    return true;
}

// Tells the programs the transport lists, whether or not they are in gState.programs. The
// farewells carry this program's name and must go out before the link closes.
void BroadcastCmClose() {
    platform::link::Link& link = Transport();
    if (!link.IsOpen())
        return;
    link.SetAnswerMs(500);
    for (const std::string& peer : link.Programs())
        link.Send(peer, {Kind::Close, 0, 0, link.Name()});
    link.Close();
}

void PollCmLink() {
    Transport().Poll(0);
}

const std::vector<std::string>& CmLinkedPrograms() {
    return gState.programs;
}
double CmTimeFactor() {
    return gState.timeFactor;
}
void SetCmTimeFactor(double factor) {
    // ScaledMs divides by the factor and casts the result to an integer, which a NaN would make
    // undefined, so unusable values become 1.
    gState.timeFactor = factor == 0.0 || !std::isfinite(factor) ? 1.0 : factor;
}
bool CmLinkMuted() {
    return gState.muted;
}
// Muting stops sync codes in both directions. SendCmMessage and SendCmCode still send, and
// programs can still join or leave the table.
void SetCmLinkMuted(bool muted) {
    gState.muted = muted;
}
bool CmEchoMark() {
    return gState.echo;
}
void SetStartedByLink(bool on) {
    gState.startedByLink = on;
}
bool StartedByLink() {
    return gState.startedByLink;
}
void SetLinkLoopWrapped(bool wrapped) {
    gLoopWrapped = wrapped;
}
bool LinkLoopWrapped() {
    return gLoopWrapped;
}

// Forgets the linked programs, the muting and a half-received range as well. Host, token and
// transport stay as they are.
void ResetCmLink() {
    gState = LinkState{};
    gState.timeFactor = 1.0;
    gLoopWrapped = false;
}

// Two programs greet each other by answering an open with an open. The exchange ends because a
// name already in the table is accepted without a reply.
int32_t OnCmOpenMessage(const std::string& peer) {
    platform::link::Link& link = Transport();
    if (peer.empty() || peer == link.Name() ||
        std::find(gState.programs.begin(), gState.programs.end(), peer) != gState.programs.end())
        return 1;
    if (gState.programs.size() >= static_cast<size_t>(platform::link::kMaxPeers)) {
        Log("*******\tLINK\t(***Refused " + peer + ": ten programs are linked***)");
        return 0;
    }
    // Entered before the reply is sent, so that an open coming back in the meantime is recognised
    // as a duplicate.
    gState.programs.push_back(peer);
    link.Send(peer, {Kind::Open, 0, 0, link.Name()});
    return 1;
}

int32_t OnCmCloseMessage(const std::string& peer) {
    auto it = std::find(gState.programs.begin(), gState.programs.end(), peer);
    if (it != gState.programs.end())
        gState.programs.erase(it);
    // A name that isn't linked is answered the same way.
    return 1;
}

int32_t OnCmSyncMessage(int32_t wParam, int32_t lParam, const std::string& text, bool trusted) {
    if (gState.muted)
        return 0;
    // Set before the command is carried out, so that a sync code the host sends in response is
    // held back.
    gState.echo = true;
    // A project comes from the host, so a non-null p below also means that gHost is set.
    ProjektInfo* p = gHost ? gHost->CurrentProject() : nullptr;
    switch (wParam) {
    case CM_POSITION:
        if (p) {
            const int32_t s = MsToSamples(p, lParam);
            // An arrangement's cursor may go beyond its present size; in other projects the
            // position must lie inside.
            if (IsArrangement(p) || s < p->pi_Size)
                MoveCursorTo(p, s);
        }
        return 1;
    case CM_PRELOAD: {
        if (!gHost || gHost->RecordDialogOpen())
            return 0;
        if (!p)
            return 1;
        // Milliseconds become samples first and are then stretched by the time factor: 1500 ms at
        // a rate of 44100 is 66150 samples, and 132300 with a factor of 2.
        const double samples = std::trunc(static_cast<double>(p->pi_Rate) * lParam * 0.001);
        const int32_t s = static_cast<int32_t>(std::trunc(samples * gState.timeFactor));
        // A position equal to the size passes; OnCmPreload then moves the cursor but prepares no
        // playback.
        if (s > p->pi_Size)
            return 0;
        OnCmPreload(s);
        return 1;
    }
    case CM_START:
        gState.startedByLink = true;
        OnCmStart();
        return 1;
    case CM_STOP:
        if (gHost)
            gHost->StopPlayback();
        return 1;
    case CM_HALFSCREEN:
        if (gHost) {
            int32_t width = 0, height = 0, caption = 0;
            gHost->ScreenMetrics(&width, &height, &caption);
            // lParam is the height the sender kept for its own frame, used here as the top edge
            // (see ArrangeWindowForCm).
            gHost->PlaceFrame(0, lParam, width, height + caption, true);
        }
        return 1;
    case CM_RANGE_START:
        if (p) {
            // The start is held until CM_RANGE_END arrives, and a second start replaces it.
            gState.rangeStart = MsToSamples(p, lParam);
            gState.rangeStartReceived = true;
        }
        return 1;
    case CM_RANGE_END:
        // An end without a start is ignored. Using the pair clears the mark, so one start serves
        // one end.
        if (gState.rangeStartReceived && p) {
            const int32_t e = MsToSamples(p, lParam);
            if (IsArrangement(p) || e < p->pi_Size)
                gHost->ShowRange(p, gState.rangeStart, e);
            else
                gHost->CenterOnNextObjectBorder(p);
            gState.rangeStartReceived = false;
        }
        return 1;
    default:
        if (wParam >= 401 && wParam <= 408)
            return OnlineMessage(wParam, lParam, text, trusted);
        if (gHost && gHost->PlayerNumber() >= 0)
            Log("<<<<<<<\tUNEXPECTED MESSAGE, ID:" + std::to_string(wParam) + "\t(" +
                std::to_string(lParam) + ")");
        return 1;
    }
}

void SendCmPosition(int32_t ms) {
    SendSyncCode(CM_POSITION, ScaledMs(ms));
}

void SendCmPreload(int32_t ms) {
    SendSyncCode(CM_PRELOAD, ScaledMs(ms));
}

void SendCmStart() {
    SendSyncCode(CM_START, 0);
}

// Sends a stop unless both the link-start and loop-wrap marks are set. That case clears both, so
// the next stop is sent normally.
void SendCmStop() {
    // Playback that the link started and that has just wrapped at the loop
    // end reports no stop.
    if (gState.startedByLink && gLoopWrapped) {
        gState.startedByLink = false;
        gLoopWrapped = false;
        return;
    }
    SendSyncCode(CM_STOP, 0);
}

void SendCmCursorPosition(ProjektInfo* project) {
    if (project)
        SendCmPosition(SamplesToMs(project, project->pi_MarkedRange.mr_Start));
}

// Returns 1 when at least one program answered, and logs only then. Muting and the echo mark play
// no part here.
int32_t SendCmMessage(const std::string& text, int32_t id) {
    if (gState.programs.empty())
        return 0;
    // The peers get the text cut to the transport's limit, while the log line is built from the
    // full text.
    const int reached = SendToAll(id, 0, text.substr(0, platform::link::kMaxText));
    if (reached == 0)
        return 0;
    switch (id) {
    case SENT_FILE:
        Log(Format(">>>>>>>\tSENT_FILE\t(%s)", text));
        break;
    case GIMME_TRACK:
        Log(Format(">>>>>>>\tGIMME_TRACK\t(%s)", text));
        break;
    case YOUR_TRACK:
        Log(Format(">>>>>>>\tYOUR_TRACK\t(%s)", text));
        break;
    case USER_LEAVES:
        Log(Format(">>>>>>>\tUSER_LEAVES\t(%s)", text));
        break;
    case CM_INTERNET_ERROR:
        Log(Format(">>>>>>>\tCM_INTERNET_ERROR\t(%s)", text));
        break;
    default:
        Log(">>>>>>>\tUNEXPECTED MESSAGE, ID:" + std::to_string(id) + "\t(" + text + ")");
    }
    return 1;
}

void SendCmCode(int32_t value, int32_t id) {
    if (gState.programs.empty() || SendToAll(id, value) == 0)
        return;
    if (id == CM_INTERNET_ERROR)
        Log(FormatNumber(">>>>>>>\tCM_INTERNET_ERROR\t(%ld)", value));
    else
        Log(">>>>>>>\tUNEXPECTED MESSAGE, ID:" + std::to_string(id) + "\t(" +
            std::to_string(value) + ")");
}

void MoveCursorTo(ProjektInfo* project, int32_t position) {
    if (!project || project->pi_Size == 0 || !gHost)
        return;
    gHost->MoveCursor(project, position);
}

void OnCmPreload(int32_t position) {
    ProjektInfo* p = gHost ? gHost->CurrentProject() : nullptr;
    if (!p || gHost->IsPlaying() || p->pi_Size == 0)
        return;
    // Sets bit 0x8 and clears 0x40 before playback is prepared, leaving the other flags alone:
    // 0x41 becomes 0x09.
    p->pi_PlayFlags = (p->pi_PlayFlags | 0x8) & ~0x40u;
    MoveCursorTo(p, position);
    if (position < p->pi_Size)
        gHost->PreparePlay(p);
}

// Does nothing while playback runs, for an empty project or with the record dialog open. The
// dialog is tested here because the CM_START case doesn't test it.
void OnCmStart() {
    ProjektInfo* p = gHost ? gHost->CurrentProject() : nullptr;
    if (!p || gHost->IsPlaying() || p->pi_Size == 0 || gHost->RecordDialogOpen())
        return;
    gHost->StartPrepared(p);
}

void ArrangeWindowForCm() {
    if (!gHost)
        return;
    int32_t width = 0, height = 0, caption = 0;
    gHost->ScreenMetrics(&width, &height, &caption);
    // With a height of 1080 and a caption of 20, this frame takes the top 550 and the others are
    // told to begin at 550.
    const int32_t half = (height + caption) / 2;
    gHost->PlaceFrame(0, 0, width, half, false);
    // Goes past SendSyncCode, so a pending echo mark neither blocks it nor is cleared.
    if (!gState.muted)
        SendToAll(CM_HALFSCREEN, half);
}

void AppendCmLog(const std::string& text) {
    Log(text);
}
