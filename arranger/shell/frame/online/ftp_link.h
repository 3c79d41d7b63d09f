#pragma once

// The main frame's FTP connection, shared by the file-manager panels, the
// connect dialog and, later, the online room: one connection, its login
// kept in memory for reconnecting, downloads with a progress bar that Esc
// ends, and the keep-alive that the frame's timer sends. Every server call
// runs on a worker thread while the window goes on painting and answering.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/ftp_connection.h"

// Transfer results.
inline constexpr int kFtpDone = 1;
inline constexpr int kFtpCancelled = 2;
inline constexpr int kFtpFailed = 3;

// The connection, or null when none is open (or it is being closed).
platform::net::FtpConnection* FtpLinkConnection();

// Runs one call of the open connection on a worker thread; meanwhile the
// GUI thread handles its events. Esc with the program in front,
// CancelFtpCall or closing the connection ends the call with Cancelled. A
// call while another one runs is refused with Busy; without a
// connection the result is NotConnected.
using FtpCall = std::function<platform::net::FtpStatus(platform::net::FtpConnection&)>;
platform::net::FtpStatus RunFtpCall(const FtpCall& call);
bool FtpCallRunning();
// A transfer on the worker with the progress bar fed from its counts; Esc
// asks the question when ask is set (Oui goes on, Non ends), else ends.
using FtpProgressCall = std::function<platform::net::FtpStatus(platform::net::FtpConnection&,
                                                               const platform::net::FtpProgress&)>;
platform::net::FtpStatus RunFtpProgressCall(uint32_t question, bool ask,
                                            const FtpProgressCall& call);
void CancelFtpCall();
// Opens the connection (closing an earlier one): 1, or 0 after the error
// message (none when cancelled, or while another call runs). The clock
// stamps activity for the keep-alive (tests pass theirs). The listing limits
// come from the settings' [Ftp] ListLines, ListKBytes and CallSeconds.
int OpenFtpConnection(const platform::net::FtpLogin& login,
                      const platform::Clock& clock = platform::SystemClock());

// Fetches a file of the connection's current folder (its UTF-8 name) to a
// local path: 1 done, 2 cancelled (Esc), 3 failed. The local file is replaced only by a
// complete copy. With the online mode off, a local file of the remote size
// counts as downloaded. With askToReplace, another local file of that name
// is replaced only when the user says so, as a save does (2 otherwise).
int DownloadFtpFile(const std::string& remoteName, const std::string& localPath,
                    bool askToReplace = false);
// A new control connection with the same login, after a cut transfer.
void ReconnectFtp();
void CloseFtpConnection();
// The frame's timer: the keep-alive after 600,000 ms without activity.
void FtpKeepAlive();

// The local name of a folder's picture: the server with each '.' as 'd', a
// '/' and the remote path without its leading '/', every '/' then 's'.
std::string FolderPictureName(const std::string& server, const std::string& remotePath);

// The path of an FTP folder URL, ending in '/' ("ftp://h:21/a/" gives
// "/a/"); a text without a scheme is a path already.
std::string FtpPathOfUrl(const std::string& url);

// The connect dialog: 1 when it ended with an open connection.
int RunFtpConnectDialog();

// The online room: a folder on the server that the players share.
struct ProjektInfo;
// What the room asks of the online mode; each may be left empty.
struct RoomHooks {
    // An online message to the linked chat program (SENT_FILE).
    std::function<void(const std::string& text, int id)> sendMessage;
    // A received track or universal file (the room's listing, LOAD_FILE).
    std::function<int(const std::string& name)> loadReceivedFile;
    std::function<void(ProjektInfo* arrangement, int32_t mode, const char* name)> startInternetMode;
    std::function<ProjektInfo*()> sessionArrangement;
    // The new-project dialog's arrangement, for a new room.
    std::function<ProjektInfo*()> newArrangement;
    // A refusal or failure line for the link's log.
    std::function<void(const std::string& line)> log;
};
void SetRoomHooks(RoomHooks hooks);

// Connects to the room of an ftp:// URL with the given account (never one
// in the URL), makes the room when missing and saves the arrangement there,
// or loads its arrangement, sounds, universal file and tracks: 1, or 0
// after the message.
int ConnectRoom(const char* url, const char* user, const char* password);
// Sends a local file under a temporary name and renames it when complete:
// 1, 2 cancelled, 3 failed; every failure removes the temporary.
int UploadFtpFile(const std::string& localPath, const std::string& remoteName);
// The file of that name (cut to its base name and extension) in the
// internet folder.
int UploadInternetFile(std::string& name);
// Uploads and announces the file: 1, or 0 after the failure's message.
int SendInternetFile(const std::string& name);
// Fetches a room file into the internet folder; a name that is not a plain
// file name is refused and logged.
bool DownloadInternetFile(const std::string& name);
// The local path of the last file DownloadInternetFile fetched.
const std::string& LastInternetDownload();
// Deletes the track and universal files of the internet folder.
void DeleteInternetTempFiles();
// Deletes every file of the room, the room itself, and closes.
void ClearOutFtpRoom();
// The arrangement's room mark: online, every track free and pair-linked.
void MarkRoomArrangement(ProjektInfo* arrangement);
