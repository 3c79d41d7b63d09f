/*
 * Moves the files of a shared arrangement between InternetDirectory and a folder on an FTP server,
 * and enters, creates or clears that folder. ConnectRoom parses the address, opens the connection
 * and tries to enter the folder. If that works, LoadRoom sorts and fetches what lies there;
 * otherwise MakeRoom creates the missing folders and uploads the arrangement. The transfers share
 * the one connection of the FTP link and work in whatever folder it stands in, so the folder has
 * to be entered before files are sent or fetched. The rest of the online mode is reached through
 * the hooks in gRoom.
 */
#include "arranger/shell/frame/online/ftp_link.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/tools/online_names.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"
#include "resources/arranger/shell_ids.h"

using platform::IDNO;
using platform::MB_OK;
using platform::MB_YESNO;
using platform::net::FtpConnection;
using platform::net::FtpEntry;
using platform::net::FtpStatus;

namespace {

// Filled by SetRoomHooks. A hook may be empty, so each use tests it before the call.
RoomHooks gRoom;
// The local path of the last download that succeeded. A refused or failed download leaves the
// former value standing.
std::string gLastDownload;

void RoomLog(const std::string& line) {
    if (gRoom.log)
        gRoom.log(line);
}

// Adds a slash only where the folder lacks one: "/tmp/room" and "/tmp/room/" both turn "a.wav"
// into "/tmp/room/a.wav". With no folder set the name comes back as it is.
std::string InternetPath(const std::string& name) {
    std::string folder = InternetDirectory;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name;
}

// Takes the last four characters and does not look for the dot, so it suits three-letter
// extensions only: "Song.VIP" gives ".vip", but "a.flac" gives "flac". A name under four
// characters gives an empty string.
std::string LowerExtension(const std::string& name) {
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // step through unsigned char.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Builds a name from the stem, the player number, the seconds and the milliseconds, so that two
// players sending the same file do not meet on the server. "Song.wav" from player 1 at
// 1700000000123 ms becomes "Song011700000000123.tmp".
std::string TemporaryName(const std::string& remoteName) {
    const size_t dot = remoteName.rfind('.');
    const std::string stem = dot == std::string::npos ? remoteName : remoteName.substr(0, dot);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char tail[64];
    // A negative player number, or no program state at all, counts as player 0.
    std::snprintf(tail, sizeof tail, "%02ld%lld%03u",
                  static_cast<long>(gAppState ? std::max(0, gAppState->as_PlayerNumber) : 0),
                  ms / 1000, static_cast<unsigned>(ms % 1000));
    return stem + tail + ".tmp";
}

// The resource text is itself the format and may take two strings at most. A text that takes a
// number needs its own snprintf, as in SendInternetFile.
void ShowFormatted(uint32_t id, const std::string& a, const std::string& b = {}) {
    char text[kResStringBufferSize + 1200];
    std::snprintf(text, sizeof text, LoadResString(id), a.c_str(), b.c_str());
    MessageBoxStr(text);
}

} // namespace

void SetRoomHooks(RoomHooks hooks) {
    gRoom = std::move(hooks);
}

const std::string& LastInternetDownload() {
    return gLastDownload;
}

// Frees all tracks of the arrangement for the room: no owner, the "free" label and the linked
// flag. Null is let through, so MakeRoom can pass on the result of its hook untested.
void MarkRoomArrangement(ProjektInfo* p) {
    if (!p)
        return;
    p->pi_Online = 1;
    for (SampleInfo* t : Tracks(p)) {
        t->si_Owner = 0;
        // The text goes in as an argument, not as the format, so a percent sign in it does no
        // harm, and it is cut to the size of the field.
        std::snprintf(t->si_OwnerName, sizeof t->si_OwnerName, "%s", LoadResString(IDS_TRACK_FREE));
        t->si_TrackFlags |= TF_LINKED;
    }
}

// Uploads under a temporary name and renames at the end, so the others never see a half-sent file
// under its real name. kFtpDone means that the rename worked too.
int UploadFtpFile(const std::string& localPath, const std::string& remoteName) {
    if (!FtpLinkConnection())
        return kFtpFailed;
    struct stat st;
    // A missing file, a folder or an empty file ends here, before the progress display opens.
    if (stat(localPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return kFtpFailed;
    StartProgress(0, 100, IDS_FTP_UPLOADING);
    SetProgress(1);
    const std::string temp = TemporaryName(remoteName);
    FtpStatus status = RunFtpProgressCall(
        IDS_FTP_UPLOAD_STOPPED, true, [&](FtpConnection& c, const platform::net::FtpProgress& p) {
            return c.Upload(localPath, temp, p);
        });
    // Closes the display however the transfer ended, and before the rename and the removal, which
    // show no progress.
    EndProgress();
    if (status == FtpStatus::Ok) {
        status = RunFtpCall([&](FtpConnection& c) { return c.Rename(temp, remoteName); });
        if (status == FtpStatus::Ok)
            return kFtpDone;
        // The file is already across when the rename is cancelled, so this counts as a failure: no
        // reconnect follows, the temporary is still deleted, and the caller gets kFtpFailed.
        if (status == FtpStatus::Cancelled)
            status = FtpStatus::TransferFailed;
    }
    // A cut transfer leaves the control connection busy: a new one removes
    // the temporary. A server that is gone is not waited for again.
    if (status == FtpStatus::Cancelled)
        ReconnectFtp();
    if (status != FtpStatus::TimedOut && status != FtpStatus::ConnectFailed &&
        status != FtpStatus::Busy)
        (void)RunFtpCall([&](FtpConnection& c) { return c.Delete(temp); });
    // The result of the delete was dropped, so status still tells how the upload or the rename
    // ended.
    return status == FtpStatus::Cancelled ? kFtpCancelled : kFtpFailed;
}

// Strips the folder from the caller's string in place, so "C:\Takes\a.wav" comes back as "a.wav".
// The local file is then read from InternetDirectory, not from the folder that was given.
int UploadInternetFile(std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (!platform::net::IsSafeDownloadName(name))
        return kFtpFailed;
    return UploadFtpFile(InternetPath(name), name);
}

// Returns 1 once the file is on the server and 0 otherwise. A cancelled upload also gives 0, but
// without a message box.
int SendInternetFile(const std::string& name) {
    std::string file = name;
    const int result = UploadInternetFile(file);
    if (result == kFtpDone) {
        // Announced only after the upload is done, when the file can be fetched under its real
        // name. The text is the bare name, as UploadInternetFile left it.
        if (gRoom.sendMessage)
            gRoom.sendMessage(file, 400);
        return 1;
    }
    if (result == kFtpFailed) {
        ProjektInfo* room = gRoom.sessionArrangement ? gRoom.sessionArrangement() : nullptr;
        // Only an ".itr" file with a session arrangement at hand can be traced to a track.
        // Otherwise -1 leads to the general message with the file name.
        const int32_t index = LowerExtension(file) == ".itr" && room
                                  ? TrackIndexOfFile(file, BaseNameOf(room->pi_Name))
                                  : -1;
        if (index >= 0) {
            // This text takes the track's number itself, not a text.
            char text[kResStringBufferSize + 32];
            // Tracks count from 0 inside and from 1 for the user: index 2 is shown as track 3.
            std::snprintf(text, sizeof text, LoadResString(IDS_FTP_TRACK_SEND_FAILED), index + 1);
            MessageBoxStr(text);
        } else
            ShowFormatted(IDS_FTP_FILE_SEND_FAILED, file);
    }
    return 0;
}

// The name serves on the server and as a local file name, so it is checked before InternetPath
// joins it to the folder. One leading slash is dropped first: "/a.wav" is fetched as "a.wav".
bool DownloadInternetFile(const std::string& name) {
    const std::string remote = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    if (!platform::net::IsSafeDownloadName(remote)) {
        RoomLog("*******\tLOAD_FILE\t(***Refused the name '" +
                platform::net::PrintableName(remote) + "'***)");
        return false;
    }
    const std::string local = InternetPath(remote);
    if (DownloadFtpFile(remote, local) != kFtpDone)
        return false;
    gLastDownload = local;
    return true;
}

// Removes the ".itr" and ".iun" files lying directly in the folder. Audio files, arrangements and
// subfolders stay.
void DeleteInternetTempFiles() {
    if (!InternetDirectory[0])
        return;
    for (const char* ext : {".itr", ".iun"}) {
        // With an error code, a folder that can't be opened gives an empty loop instead of an
        // exception.
        std::error_code ec;
        // The paths are collected first, because it is unspecified whether a running directory
        // iterator still sees entries that are removed meanwhile.
        std::vector<std::filesystem::path> doomed;
        for (const auto& e : std::filesystem::directory_iterator(InternetDirectory, ec))
            if (e.is_regular_file(ec) && LowerExtension(e.path().filename().string()) == ext)
                doomed.push_back(e.path());
        for (const auto& path : doomed) {
            std::filesystem::remove(path, ec);
            // A file that can't be removed is logged and the rest are still tried.
            if (ec)
                RoomLog("*******\tCLEANUP\t(***Can't delete " + path.filename().string() + "***)");
        }
    }
}

// Empties the room's folder, steps up and removes it. Failed server calls are passed over, and the
// connection is closed and the local files deleted even when the listing failed.
void ClearOutFtpRoom() {
    std::vector<FtpEntry> entries;
    if (RunFtpCall([&](FtpConnection& c) { return c.List(&entries); }) == FtpStatus::Ok) {
        for (const FtpEntry& e : entries)
            if (!e.folder)
                (void)RunFtpCall([&](FtpConnection& c) { return c.Delete(e.name); });
        if (FtpConnection* ftp = FtpLinkConnection()) {
            // The name has to be read before the step to the parent: "/rooms/jam" gives "jam",
            // which is then removed from within "/rooms". At the root the name is empty and
            // nothing is removed.
            const std::string folder = ftp->CurrentFolder();
            const std::string name = folder.substr(folder.rfind('/') + 1);
            if (!name.empty() &&
                RunFtpCall([](FtpConnection& c) { return c.ChangeFolder(".."); }) == FtpStatus::Ok)
                (void)RunFtpCall([&](FtpConnection& c) { return c.RemoveFolder(name); });
        }
    }
    CloseFtpConnection();
    DeleteInternetTempFiles();
}

namespace {

// Port 21 is the standard FTP port and stays unless the URL names another.
struct RoomUrl {
    std::string server, path;
    uint16_t port = 21;
};

// Only ftp:// is taken; an account in the URL is passed over.
bool ParseRoomUrl(const std::string& url, RoomUrl* out) {
    if (url.size() < 6 || strncasecmp(url.c_str(), "ftp://", 6) != 0)
        return false;
    const size_t slash = url.find('/', 6);
    std::string authority =
        url.substr(6, slash == std::string::npos ? std::string::npos : slash - 6);
    // out is written before all checks are done, so its contents count only when the result is
    // true.
    out->path = slash == std::string::npos ? "" : url.substr(slash);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        authority.erase(colon);
        // Digits alone rule out signs and blanks, and five of them at most keep atol within range.
        // "host:" with nothing behind the colon is refused.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long n = std::atol(port.c_str());
        if (n < 1 || n > 65535)
            return false;
        out->port = static_cast<uint16_t>(n);
    }
    out->server = authority;
    for (unsigned char c : authority)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return !out->server.empty();
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string> PathSegments(const std::string& path) {
    std::vector<std::string> segments;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos)
            segments.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return segments;
}

// Returns 0 only when the folder can't be listed. A single file that fails to arrive does not
// change the result.
int LoadRoom(const std::string& user) {
    std::vector<FtpEntry> entries;
    std::vector<std::string> refused;
    if (RunFtpCall([&](FtpConnection& c) { return c.List(&entries, &refused); }) != FtpStatus::Ok)
        return 0;
    for (const std::string& name : refused)
        RoomLog("*******\tROOM\t(***Refused the name '" + platform::net::PrintableName(name) +
                "'***)");
    // Files are sorted by extension first, so the loading order does not hang on the server's
    // listing: arrangement, audio, then the ".iun" file and the tracks. Of several ".vip" or
    // ".iun" files the last one listed is taken.
    std::vector<std::string> audio, tracks;
    std::string arrangement, universal;
    for (const FtpEntry& e : entries) {
        if (e.folder)
            continue;
        const std::string ext = LowerExtension(e.name);
        if (ext == ".wav" || ext == ".wma" || ext == ".qmp")
            audio.push_back(e.name);
        else if (ext == ".vip")
            arrangement = e.name;
        else if (ext == ".iun")
            universal = e.name;
        else if (ext == ".itr")
            tracks.push_back(e.name);
    }
    if (!arrangement.empty() && DownloadInternetFile(arrangement)) {
        // The former arrangement gives up its mark before the new one gets it, since
        // ActiveArrangement takes the first one it finds marked.
        if (ProjektInfo* old = gRoom.sessionArrangement ? gRoom.sessionArrangement() : nullptr) {
            old->pi_Online = 0;
            for (SampleInfo* t : Tracks(old))
                t->si_TrackFlags &= ~TF_LINKED;
        }
        // Has to come before the audio downloads, which overwrite gLastDownload.
        if (ProjektInfo* loaded = LoadProject(gLastDownload.c_str(), nullptr, 0))
            MarkRoomArrangement(loaded);
    }
    for (const std::string& name : audio)
        DownloadInternetFile(name);
    // These files are not downloaded here; the hook gets their names on the server.
    if (gRoom.loadReceivedFile) {
        if (!universal.empty())
            gRoom.loadReceivedFile(universal);
        for (const std::string& name : tracks)
            gRoom.loadReceivedFile(name);
    }
    (void)user;
    return 1;
}

// Called when the full path could not be entered. Returns 1 only when the folders stand and the
// arrangement is saved and uploaded.
int MakeRoom(const std::vector<std::string>& segments, const std::string& user) {
    // The deepest folder that exists, trying from the end.
    size_t existing = segments.size();
    // For "/a/b/c" this tries "/a/b", "/a" and "/". On success the connection stands in that
    // folder and existing is the number of segments already there, so the loop below can go on
    // with bare names.
    while (existing > 0) {
        --existing;
        std::string path;
        for (size_t i = 0; i < existing; ++i)
            path += "/" + segments[i];
        if (RunFtpCall([&](FtpConnection& c) {
                return c.ChangeFolder(path.empty() ? "/" : path);
            }) == FtpStatus::Ok)
            break;
    }
    // Serves the messages only; the server gets one folder name at a time.
    std::string sofar;
    for (size_t i = 0; i < existing; ++i)
        sofar += (i ? "/" : "") + segments[i];
    for (size_t i = existing; i < segments.size(); ++i) {
        const std::string& folder = segments[i];
        if (RunFtpCall([&](FtpConnection& c) { return c.MakeFolder(folder); }) != FtpStatus::Ok) {
            ShowFormatted(IDS_ROOM_NO_MKDIR, sofar, folder);
            return 0;
        }
        const std::string entered = sofar.empty() ? folder : sofar + "/" + folder;
        if (RunFtpCall([&](FtpConnection& c) { return c.ChangeFolder(folder); }) != FtpStatus::Ok) {
            ShowFormatted(IDS_FTP_NO_FOLDER, entered);
            return 0;
        }
        sofar = entered;
    }
    ProjektInfo* p = gRoom.sessionArrangement ? gRoom.sessionArrangement() : nullptr;
    // Only an arrangement made here is marked. One already in the session keeps its track owners.
    if (!p && gRoom.newArrangement) {
        p = gRoom.newArrangement();
        MarkRoomArrangement(p);
    }
    if (!p) {
        MessageBoxId(IDS_ROOM_NEEDS_ARRANGEMENT, MB_OK);
        if (gRoom.startInternetMode)
            gRoom.startInternetMode(nullptr, 0, user.c_str());
        return 0;
    }
    // The arrangement's own folder is set aside while pi_Folder points to InternetDirectory, where
    // UploadInternetFile looks for the file. It is put back below whether or not the upload
    // worked.
    char folder[sizeof p->pi_Folder];
    std::snprintf(folder, sizeof folder, "%s", p->pi_Folder);
    std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", InternetDirectory);
    // The name is given once and kept for later rooms. If "Ann" passes RoomSafeUserName unchanged,
    // 5 March at 14:07 gives "Ann05Mar1407.VIP" with English month names.
    if (!p->pi_NamedForRoom) {
        char when[64];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, "%d%b%H%M", &local);
        std::snprintf(p->pi_Name, sizeof p->pi_Name, "%s%s.VIP", RoomSafeUserName(user).c_str(),
                      when);
        p->pi_NamedForRoom = 1;
    }
    int result = 0;
    if (SaveProject(0, p)) {
        std::string name = p->pi_Name;
        result = UploadInternetFile(name) == kFtpDone ? 1 : 0;
    }
    std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", folder);
    if (!result)
        ShowFormatted(IDS_FTP_FILE_SEND_FAILED, p->pi_Name);
    // Drawn anew after a failure too, since the name may have changed by then.
    CurrentServices().RenderBackdrop(p);
    CurrentServices().RedrawProjectWindow(p);
    return result;
}

} // namespace

// Returns 1 when the room was loaded or made. A null user or password is taken as empty.
int ConnectRoom(const char* url, const char* user, const char* password) {
    // The panels leave the old connection before it is closed.
    if (FtpLinkConnection()) {
        CFilePanelList::LeaveFtpPanels();
        CloseFtpConnection();
    }
    RoomUrl room;
    if (!url || !ParseRoomUrl(url, &room)) {
        MessageBoxId(IDS_FTP_BAD_ADDRESS, MB_OK);
        return 0;
    }
    platform::net::FtpLogin login;
    login.server = room.server;
    login.user = user ? user : "";
    login.password = password ? password : "";
    login.port = room.port;
    const int opened = OpenFtpConnection(login);
    std::fill(login.password.begin(), login.password.end(), '\0');
    if (!opened)
        return 0;
    const std::vector<std::string> segments = PathSegments(room.path);
    // The connection is already open at this point, so a refused segment has to close it again.
    for (const std::string& s : segments)
        if (!platform::net::IsSafeDownloadName(s)) {
            MessageBoxId(IDS_FTP_BAD_ADDRESS, MB_OK);
            CloseFtpConnection();
            return 0;
        }
    // Built anew from the segments, which drops doubled and trailing slashes. An address without a
    // path means the root.
    std::string path;
    for (const std::string& s : segments)
        path += "/" + s;
    const FtpStatus entered =
        RunFtpCall([&](FtpConnection& c) { return c.ChangeFolder(path.empty() ? "/" : path); });
    const std::string name = user ? user : "";
    if (entered == FtpStatus::Ok)
        return LoadRoom(name);
    // Any failure to enter the folder is taken as a missing folder.
    return MakeRoom(segments, name);
}
