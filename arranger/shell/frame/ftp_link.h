#pragma once

// The main frame's FTP connection, shared by the file-manager panels, the
// connect dialog and, later, the online room: one connection, its login
// kept in memory for reconnecting, downloads with a progress bar that Esc
// ends, and the keep-alive that the frame's timer sends. Every server call
// runs on a worker thread while the window goes on painting and answering.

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
// call while another one runs is refused with Cancelled; without a
// connection the result is NotConnected.
using FtpCall = std::function<platform::net::FtpStatus(platform::net::FtpConnection&)>;
platform::net::FtpStatus RunFtpCall(const FtpCall& call);
bool FtpCallRunning();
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
