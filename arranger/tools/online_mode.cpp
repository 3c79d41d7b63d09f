/*
 * Runs a session in which several users share the tracks of one arrangement: joining and leaving,
 * asking for a track and answering, and the files that carry tracks, tempo and sources.
 * RequestTrack is the outgoing path: by the track's owner it sends a request message, files, or
 * both, while OnGimmeTrack answers requests and LoadReceivedFile applies files that arrive. The
 * state they share is the player number (-1 off, 0 joined without a number, above 0 a numbered
 * player), the user name and the host pointer. Set the host first, because the file helpers use it
 * without a null check.
 */
#include "arranger/tools/online_mode.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <strings.h>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/tools/online_names.h"
#include "resources/arranger/shell_ids.h"

namespace {

// Not owned: nothing here deletes it, so the host must outlive its use or be replaced through
// SetOnlineHost.
OnlineHost* gHost = nullptr;
std::string gUserName;

constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;
// Bits of pi_OnlineFlags that request one sending, the first for the arrangement's tempo file and
// the second for a source's own file. The sending code clears them.
constexpr uint32_t kUniversalSendFlag = 0x4;
constexpr uint32_t kSourceSendFlag = 0x2;

// Returns a reference, so that Player() = 0 writes straight into the application state. Without
// that state a static stands in, starting at -1 (mode off).
int32_t& Player() {
    static int32_t off = -1;
    return gAppState ? gAppState->as_PlayerNumber : off;
}

void Log(const std::string& line) {
    if (gHost)
        gHost->Log(line);
}

const char* Text(uint32_t id) {
    return gHost ? gHost->Text(id) : "";
}

// A name longer than the field is cut, and the result is still terminated. The track must not be
// null.
void SetOwner(SampleInfo* t, int32_t owner, const std::string& name) {
    t->si_Owner = owner;
    std::snprintf(t->si_OwnerName, sizeof t->si_OwnerName, "%s", name.c_str());
}

// The partner of a track with the pair-link bit, or -1.
int32_t PartnerOf(ProjektInfo* p, int32_t index) {
    SampleInfo* t = TrackAt(p, index);
    if (!t || !(t->si_TrackFlags & TF_LINKED))
        return -1;
    return LinkedPartner(p, index);
}

std::string RoomBase(ProjektInfo* p) {
    return BaseNameOf(p->pi_Name);
}

// "%s%c%ld" of a text, 0x01 and a number.
std::string Joined(const std::string& text, long number) {
    // "Ann" and 3 give "Ann", the byte 0x01, then "3"; OnGimmeTrack splits at the first 0x01. A
    // user name holds at most 259 bytes, so it fits here together with its number.
    char out[600];
    std::snprintf(out, sizeof out, "%s%c%ld", text.c_str(), 1, number);
    return out;
}

// Writes the low byte first whatever the machine's byte order, as RIFF sizes require.
void PutU32(FILE* f, uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

} // namespace

void SetOnlineHost(OnlineHost* host) {
    gHost = host;
}

OnlineHost* CurrentOnlineHost() {
    return gHost;
}

const std::string& OnlineUserName() {
    return gUserName;
}

void SetOnlineUserName(const std::string& name) {
    gUserName = name.substr(0, 259);
}

int32_t OnlinePlayerNumber() {
    return Player();
}

ProjektInfo* SessionArrangement() {
    return gHost ? gHost->ActiveArrangement() : nullptr;
}

void SetTrackPairLinks(ProjektInfo* p, bool on) {
    if (!p)
        return;
    for (SampleInfo* t : Tracks(p)) {
        if (on)
            t->si_TrackFlags |= TF_LINKED;
        else
            t->si_TrackFlags &= ~TF_LINKED;
    }
    if (gHost)
        gHost->RedrawArrangement(p);
}

void StartInternetMode(ProjektInfo* p, int32_t mode, const char* name) {
    if (!gHost)
        return;
    // With the mode already on, this only announces the departure (405) and leaves the player
    // number alone. The teardown is in OnUserLeaves, which tells the two texts apart: the fixed
    // one ends the mode, the user's own name only returns the player to 0.
    if (Player() != -1) {
        if (mode == -1)
            gHost->SendMessage(std::string("Qu\x01t"), 405);
        else
            gHost->SendMessage(gUserName, 405);
        if (p)
            gHost->RedrawArrangement(p);
        return;
    }
    // Both refusals come before any state changes, so the player number is still -1 and the button
    // is released to match.
    if (gHost->FtpOpen()) {
        gHost->Message(IDS_ONLINE_FTP_OPEN);
        gHost->ReleaseInternetButton();
        return;
    }
    if (!gHost->StartChatProgram()) {
        gHost->Message(IDS_CHAT_NOT_STARTED);
        gHost->ReleaseInternetButton();
        return;
    }
    // Player 0 is joined but has no number yet; RequestTrack has one chosen at the first request.
    // The tracks prepared below belong to SessionArrangement, which need not be p, and without one
    // the mode stays on with no track touched.
    Player() = 0;
    SetOnlineUserName(name ? name : "");
    ProjektInfo* room = SessionArrangement();
    if (!room)
        return;
    for (SampleInfo* t : Tracks(room))
        SetOwner(t, kOwnerFree, Text(IDS_TRACK_FREE));
    SetTrackPairLinks(room, true);
}

// Sends only a file that was written, but redraws the track either way.
void SendTrackFile(ProjektInfo* p, SampleInfo* t, int32_t index) {
    std::string name;
    if (WriteTrackFile(p, t, index, &name))
        gHost->SendInternetFile(name);
    gHost->RedrawTrack(p, index);
}

int WriteTrackFile(ProjektInfo* p, SampleInfo* t, int32_t index, std::string* name) {
    char file[600];
    // Room base "Song" and index 3 give "Song03.ITR". LoadReceivedFile finds the track again from
    // this name and the same room base, so both ends must agree on it. The name is stored even if
    // the writing then fails.
    std::snprintf(file, sizeof file, "%s%02ld.ITR", RoomBase(p).c_str(), static_cast<long>(index));
    *name = file;
    std::string path = gHost->InternetFolder() + file;
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    platform::MmioFile* mmio =
        OpenMmioFile(buffer.data(), platform::kMmioCreate | platform::kMmioReadWrite, 0);
    if (!mmio)
        return 0;
    const int written = WriteInternetTrackForm(p, t, path.c_str(), mmio, index);
    // Closed after success and failure alike, and before the caller sends the file, so that
    // nothing is still pending in it.
    CloseMmioFile(mmio);
    return written ? 1 : 0;
}

int WriteUniversalFile(ProjektInfo* p, std::string* name) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char file[600];
    // The name joins base, player, seconds and three-digit milliseconds: "Song", player 2 and 5045
    // ms give "Song025045.IUN". The time keeps successive tempo files apart, and a player number
    // of -1 is written as 00.
    std::snprintf(file, sizeof file, "%s%02ld%lld%03u.IUN", RoomBase(p).c_str(),
                  static_cast<long>(std::max(0, Player())), ms / 1000,
                  static_cast<unsigned>(ms % 1000));
    *name = file;
    const std::string path = gHost->InternetFolder() + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite("RIFF", 1, 4, f);
    // 28 counts the bytes after this field: ZORP (4), INUN with its size (8) and 16 bytes of
    // content, which are IBPM (4), its size (4) and the tempo (8). With the leading 8 bytes the
    // file is 36 long, exactly what LoadUniversalFile accepts, so change both together.
    PutU32(f, 28);
    std::fwrite("ZORPINUN", 1, 8, f);
    PutU32(f, 16);
    std::fwrite("IBPM", 1, 4, f);
    PutU32(f, 8);
    unsigned char tempo[8];
    std::memcpy(tempo, &p->pi_Tempo, 8);
    std::fwrite(tempo, 1, 8, f);
    // Closing writes out what is still buffered, so its result decides whether the file counts as
    // written.
    return std::fclose(f) == 0 ? 1 : 0;
}

int LoadUniversalFile(ProjektInfo* p, const std::string& name) {
    // Drops any folder from the name, so the file is looked for directly in the internet folder.
    // Without a slash, find_last_of gives npos, and npos + 1 is 0, which keeps the whole name.
    const std::string file = gHost->InternetFolder() + name.substr(name.find_last_of('/') + 1);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return 0;
    // One byte more than a valid file, so that a longer one reads as 37 and is rejected instead of
    // passing as 36.
    unsigned char data[37];
    const size_t n = std::fread(data, 1, sizeof data, f);
    std::fclose(f);
    auto u32 = [&](int at) {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) |
               (static_cast<uint32_t>(data[at + 3]) << 24);
    };
    double tempo = 0;
    if (n == 36)
        std::memcpy(&tempo, data + 28, 8);
    // The length test must stay first: it stops the later tests from reading bytes that were never
    // filled. The finite test is needed too, since a NaN would pass both range comparisons.
    if (n != 36 || std::memcmp(data, "RIFF", 4) != 0 || u32(4) != 28 ||
        std::memcmp(data + 8, "ZORPINUN", 8) != 0 || u32(16) != 16 ||
        std::memcmp(data + 20, "IBPM", 4) != 0 || u32(24) != 8 || !std::isfinite(tempo) ||
        tempo < 1.0 || tempo > 999.0) {
        Log("*******\tLOAD_FILE\t(***Damaged universal file " + name + "***)");
        return 0;
    }
    // The beat length follows from the tempo and must change with it: rate 44100, 4 divisions and
    // tempo 120 give 44100 * 240 / 480 = 22050. With no divisions the old length stays, which
    // avoids dividing by zero.
    p->pi_Tempo = tempo;
    if (p->pi_GridDivisions > 0)
        p->pi_SamplesPerBeat = p->pi_Rate * 240.0 / (p->pi_GridDivisions * p->pi_Tempo);
    gHost->RedrawArrangement(p);
    return 1;
}

int LoadReceivedFile(const std::string& name) {
    ProjektInfo* p = SessionArrangement();
    if (!p || !gHost)
        return 0;
    // The last four characters choose the kind of file, in upper or lower case. A shorter name or
    // another extension ends in 0 without a log line.
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    if (strcasecmp(ext.c_str(), ".itr") == 0) {
        Log("\tLOAD_FILE\t(TRACK)");
        // The track is looked up before the download, so a file that fits no track here is never
        // fetched.
        const int32_t index = TrackIndexOfFile(name, RoomBase(p));
        if (index < 0 || !TrackAt(p, index)) {
            Log("*******\tLOAD_FILE\t(***No track for " + name + "***)");
            return 0;
        }
        if (!gHost->DownloadInternetFile(name)) {
            Log("*******\tLOAD_FILE\t(COULDN'T DOWNLOAD " + name + ")");
            return 0;
        }
        if (!gHost->LoadTrackFile(p, index)) {
            Log("*******\tLOAD_FILE\t(***Damaged track file " + name + "***)");
            return 0;
        }
        return 1;
    }
    if (strcasecmp(ext.c_str(), ".iun") == 0) {
        Log("\tLOAD_FILE\t(UNIVERSAL)");
        if (!gHost->DownloadInternetFile(name)) {
            Log("*******\tLOAD_FILE\t(COULDN'T DOWNLOAD " + name + ")");
            return 0;
        }
        LoadUniversalFile(p, name);
        return 1;
    }
    return 0;
}

void SendChangedSources(ProjektInfo* p, SampleInfo* t) {
    for (PlayListEntry* e : Entries(t)) {
        ProjektInfo* source = e->ple_Projekt;
        // Clearing the bit below makes a source used by several objects go out once, at the first
        // of them. A source without a path is passed over and keeps its bit.
        if (source && source->pi_SourcePath[0] && (source->pi_OnlineFlags & kSourceSendFlag)) {
            gHost->SendInternetFile(source->pi_SourcePath);
            source->pi_OnlineFlags &= ~kSourceSendFlag;
        }
    }
    (void)p;
}

void SendWaveToFtp(ProjektInfo* p) {
    if (!p || !gHost)
        return;
    // The objects taken out of the selection while their sources go out,
    // kept aside: the flag word has no free bit (0x400 is a mix mode).
    std::set<PlayListEntry*> held;
    std::vector<int32_t> requested;
    for (auto [t, i] : Indexed(Tracks(p))) {
        bool any = false;
        for (PlayListEntry* e : Entries(t)) {
            if (!(e->ple_Flags & PLE_SELECTED) || held.count(e))
                continue;
            any = true;
            ProjektInfo* source = e->ple_Projekt;
            // Takes every selected object with this source out of the selection, on all tracks, so
            // that the source is compressed only once.
            for (SampleInfo* u : Tracks(p))
                for (PlayListEntry* f : Entries(u))
                    if ((f->ple_Flags & PLE_SELECTED) && f->ple_Projekt == source) {
                        f->ple_Flags &= ~PLE_SELECTED;
                        held.insert(f);
                    }
            if (!source)
                continue;
            const std::string file = source->pi_Name;
            std::string path = gHost->InternetFolder() + file.substr(file.find_last_of('/') + 1);
            // A source whose compression failed keeps its old path: only a
            // written file is ever sent.
            if (!gHost->EncodeSource(source, &path))
                continue;
            gHost->SendInternetFile(path);
            // With the bit cleared, SendChangedSources, which RequestTrack runs below, does not
            // send this source a second time.
            source->pi_OnlineFlags &= ~kSourceSendFlag;
            source->pi_EffectList[0].el_Command = 0;
            std::snprintf(source->pi_SourcePath, sizeof source->pi_SourcePath, "%s", path.c_str());
        }
        if (any)
            requested.push_back(i);
    }
    // Only objects that were selected ever enter held, so this restores the selection exactly.
    for (PlayListEntry* e : held)
        e->ple_Flags |= PLE_SELECTED;
    // Holds the second track of the last pair: if 4 is linked with 5, requesting 4 sets this to 5
    // and the entry for 5 is passed over.
    int32_t skip = -1;
    for (int32_t i : requested) {
        if (i == skip)
            continue;
        RequestTrack(p, i);
        // A linked pair goes out with its first track.
        if (PartnerOf(p, i) == i + 1)
            skip = i + 1;
    }
}

// Works on the session arrangement, whatever arrangement the caller had. Without a host there is
// none, so it returns before SendTrackFile needs the host. The owner is set first, so each track
// is already the local user's when its file is written.
void TakeTrack(int32_t index) {
    ProjektInfo* p = SessionArrangement();
    SampleInfo* t = p ? TrackAt(p, index) : nullptr;
    if (!t)
        return;
    SetOwner(t, Player(), gUserName);
    SendTrackFile(p, t, index);
    const int32_t partner = PartnerOf(p, index);
    if (SampleInfo* other = partner >= 0 ? TrackAt(p, partner) : nullptr) {
        SetOwner(other, Player(), gUserName);
        SendTrackFile(p, other, partner);
    }
}

void RequestTrack(ProjektInfo* p, int32_t index) {
    SampleInfo* t = p ? TrackAt(p, index) : nullptr;
    if (!t || !gHost)
        return;
    // Must come before the owner tests: player 0 equals kOwnerFree, so it could not be told from a
    // free track. The tests read Player() again and see the number chosen here.
    if (Player() == 0)
        gHost->ChoosePlayerNumber(p);
    auto sendUniversal = [&] {
        if (p->pi_OnlineFlags & kUniversalSendFlag) {
            std::string name;
            // Only a file that was written goes out.
            if (WriteUniversalFile(p, &name))
                gHost->SendInternetFile(name);
            p->pi_OnlineFlags &= ~kUniversalSendFlag;
        }
    };
    // A free track is announced first, then tempo and changed sources go out, and the track file
    // comes last through TakeTrack, which also takes the linked partner.
    if (t->si_Owner == kOwnerFree) {
        gHost->SendMessage(Joined(gUserName, index), 403);
        sendUniversal();
        SendChangedSources(p, t);
        TakeTrack(index);
        gHost->RedrawTrack(p, index);
    } else if (t->si_Owner == Player()) {
        // The user's own track needs no announcement; its current content is sent again, along
        // with that of its partner.
        sendUniversal();
        SendChangedSources(p, t);
        SendTrackFile(p, t, index);
        const int32_t partner = PartnerOf(p, index);
        if (SampleInfo* other = partner >= 0 ? TrackAt(p, partner) : nullptr) {
            SendChangedSources(p, other);
            SetOwner(other, Player(), gUserName);
            SendTrackFile(p, other, partner);
        }
    } else {
        // The track belongs to another player or is reserved, so this only asks: no file is sent
        // and the owner stays as it is.
        gHost->SendMessage(Joined(gUserName, index), 403);
        gHost->RedrawTrack(p, index);
    }
}

void OnGimmeTrack(const std::string& text) {
    if (Player() < 0 || !gHost)
        return;
    // Without the 0x01 byte the whole text becomes the name and the digits stay empty, which ends
    // below as an unknown track.
    const size_t mark = text.find('\x01');
    const std::string who = text.substr(0, mark);
    const std::string digits = mark == std::string::npos ? "" : text.substr(mark + 1);
    // Digits only, so a sign is refused, and at most six of them, so atoi cannot overflow.
    const bool number = !digits.empty() && digits.size() < 7 &&
                        digits.find_first_not_of("0123456789") == std::string::npos;
    ProjektInfo* p = SessionArrangement();
    const int32_t index = number ? std::atoi(digits.c_str()) : -1;
    SampleInfo* t = p && index >= 0 ? TrackAt(p, index) : nullptr;
    if (!t) {
        Log("*******\tGIMME_TRACK\t(***No track " + digits + "***)");
        return;
    }
    // The test for a number above 0 keeps a player without one from answering for free tracks,
    // whose owner is also 0.
    if (t->si_Owner == Player() && Player() > 0) {
        char question[1024];
        // The table's string is the format, so it must take the name as %s and then the number as
        // an int. Index 2 is shown as track 3.
        std::snprintf(question, sizeof question, Text(IDS_TRACK_ASKED), who.c_str(),
                      static_cast<int>(index + 1));
        const int32_t result = gHost->AskYesNo(question);
        long answer = 0;
        if (result == kIdYes) {
            answer = 1;
            t->si_Owner = kOwnerFree;
        } else if (result != kIdNo) {
            Log("*******\tGIMME_TRACK\t(***Something wrong with answer from dialog***)");
        }
        // The answer is the request with a flag added: "Ann", 0x01, "3", 0x01, "1" for yes and "0"
        // for anything else.
        gHost->SendMessage(Joined(text, answer), 404);
    }
    // Also reached right after a yes, which has just freed the track. Once reserved, it falls into
    // the asking branch of RequestTrack here, so the local user cannot take it as free in the
    // meantime.
    if (t->si_Owner == kOwnerFree && Player() > 0) {
        SetOwner(t, kOwnerReserved, Text(IDS_TRACK_RESERVED));
        gHost->RedrawTrack(p, index);
        const int32_t partner = PartnerOf(p, index);
        if (SampleInfo* other = partner >= 0 ? TrackAt(p, partner) : nullptr) {
            SetOwner(other, kOwnerReserved, Text(IDS_TRACK_RESERVED));
            gHost->RedrawTrack(p, partner);
        }
    }
}

void LeaveSession(ProjektInfo* p, int32_t player, const std::string& name) {
    if (!gHost)
        return;
    if (p)
        gHost->RedrawArrangement(p);
    if (gHost->FtpOpen() && p) {
        // Gives the tracks back while the connection is open and Player() still holds the old
        // number, which picks them out. Player 0 is left out because it would match every free
        // track and send them all.
        for (auto [t, i] : Indexed(Tracks(p)))
            if (Player() != 0 && t->si_Owner == Player()) {
                SetOwner(t, kOwnerFree, Text(IDS_TRACK_FREE));
                SendTrackFile(p, t, i);
            }
        gHost->CloseFtpConnection();
        gHost->DeleteInternetTempFiles();
    }
    // Changed only after the tracks went out. With 0 the tracks below become free and the user
    // stays in the mode; with -1 they get an owner number that no player has, and the mode ends.
    Player() = player;
    if (p)
        for (SampleInfo* t : Tracks(p))
            SetOwner(t, player, Text(IDS_TRACK_FREE));
    if (player == -1) {
        if (p) {
            SetTrackPairLinks(p, false);
            p->pi_Online = 0;
        }
        gHost->ReleaseInternetButton();
        gHost->ShowDisconnectNotice();
    }
    (void)name;
}

void OnUserLeaves(const std::string& name) {
    if (!gHost)
        return;
    ProjektInfo* p = SessionArrangement();
    // The fixed text ends the mode, even with no arrangement to clean up. The escape stops at the
    // t, which is no hex digit, so the text is Q, u, 0x01, t.
    if (name == std::string("Qu\x01t")) {
        if (p) {
            LeaveSession(p, -1, name);
        } else {
            Player() = -1;
            gHost->ReleaseInternetButton();
            gHost->ShowDisconnectNotice();
        }
        return;
    }
    if (!p)
        return;
    if (name == gUserName) {
        LeaveSession(p, 0, name);
        return;
    }
    // Someone else left: the message carries no player number, so the tracks are found by the
    // owner name stored in them.
    for (auto [t, i] : Indexed(Tracks(p)))
        if (name == t->si_OwnerName) {
            SetOwner(t, kOwnerFree, Text(IDS_TRACK_FREE));
            for (PlayListEntry* e : Entries(t))
                e->ple_Flags |= 0x1800;
            gHost->RedrawTrack(p, i);
        }
}

void OnMyUserName(const std::string& name) {
    if (!gHost)
        return;
    if (Player() >= 0) {
        SetOnlineUserName(name);
        // Own tracks are found by number, so the old name does not matter. Player 0 is left out
        // because the free tracks would match and receive the user's name.
        if (Player() > 0)
            if (ProjektInfo* p = SessionArrangement())
                for (auto [t, i] : Indexed(Tracks(p)))
                    if (t->si_Owner == Player()) {
                        SetOwner(t, Player(), name);
                        gHost->RedrawTrack(p, i);
                    }
        return;
    }
    // The mode is off, so a reported name starts it. The -1 has no effect here, since
    // StartInternetMode reads that argument only while the mode is on.
    if (ProjektInfo* first = gHost->FirstArrangement())
        StartInternetMode(first, -1, name.c_str());
}
