#pragma once

// The arranger's side of the chat link (platform/link/link.h holds the
// transport and its framing): the table of linked programs, the sync codes
// of the transport and the view, the online messages with their log, and
// the time factor and mute switch of the sync options. Everything runs on
// the GUI thread except SetLinkLoopWrapped, which the mixer calls.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/link.h"

struct ProjektInfo;

// Sync codes.
inline constexpr int32_t CM_POSITION = 100;
inline constexpr int32_t CM_PRELOAD = 101;
inline constexpr int32_t CM_START = 102;
inline constexpr int32_t CM_STOP = 103;
inline constexpr int32_t CM_HALFSCREEN = 105;
inline constexpr int32_t CM_RANGE_START = 106;
inline constexpr int32_t CM_RANGE_END = 107;
// Online messages.
inline constexpr int32_t SENT_FILE = 400;
inline constexpr int32_t LOAD_FILE = 401;
inline constexpr int32_t GOURL = 402;
inline constexpr int32_t GIMME_TRACK = 403;
inline constexpr int32_t YOUR_TRACK = 404;
inline constexpr int32_t USER_LEAVES = 405;
inline constexpr int32_t MY_USERNAME = 406;
inline constexpr int32_t CM_INTERNET_ERROR = 407;
inline constexpr int32_t CLEAROUT_FTP = 408;

// What the link asks of the program around it.
class CmHost {
public:
    virtual ~CmHost() = default;
    // The project of the active view, or null.
    virtual ProjektInfo* CurrentProject() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool RecordDialogOpen() = 0;
    virtual void StopPlayback() = 0;
    // Prepares playback from the cursor without starting the output.
    virtual void PreparePlay(ProjektInfo* project) = 0;
    // Starts the linked media, and the output when the project asks for it.
    virtual void StartPrepared(ProjektInfo* project) = 0;
    virtual void MoveCursor(ProjektInfo* project, int32_t position) = 0;
    virtual void ShowRange(ProjektInfo* project, int32_t start, int32_t end) = 0;
    virtual void CenterOnNextObjectBorder(ProjektInfo* project) = 0;
    // The screen's full-screen size and caption height, and the frame's
    // normal placement.
    virtual void ScreenMetrics(int32_t* width, int32_t* height, int32_t* caption) = 0;
    virtual void PlaceFrame(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            bool activate) = 0;
    // One line for the debug window.
    virtual void AppendLog(const std::string& line) = 0;
    // The online mode (player number -1 when off) and its reactions.
    virtual int32_t PlayerNumber() = 0;
    virtual bool FtpOpen() = 0;
    virtual const std::string& UserName() = 0;
    virtual void LoadFile(const std::string& name) = 0;
    // The password is the caller's: it is wiped when the call returns.
    virtual void GoUrl(const std::string& url, const std::string& user,
                       const std::string& password) = 0;
    virtual void GimmeTrack(const std::string& text) = 0;
    virtual void TakeTrack(int32_t index) = 0;
    virtual void UserLeaves(const std::string& name) = 0;
    virtual void MyUserName(const std::string& name) = 0;
    virtual void ClearOutRoom() = 0;
};

// The host (null: none); the link's transport, opened in folder under
// name, with the token a started chat program shows.
void SetCmHost(CmHost* host);
bool RegisterCmMessages(const std::string& folder, const std::string& name);
void BroadcastCmClose();
platform::link::Link& CmTransport();
void SetCmToken(const std::string& token);
const std::string& CmToken();
// Handles what arrived on the link (the frame's timer).
void PollCmLink();

// The table and the switches, for the sync options and the tests.
const std::vector<std::string>& CmLinkedPrograms();
double CmTimeFactor();
void SetCmTimeFactor(double factor);
bool CmLinkMuted();
void SetCmLinkMuted(bool muted);
bool CmEchoMark();
void SetStartedByLink(bool on);
bool StartedByLink();
// The mixer's report, from its thread: ended outside loop mode, or wrapped.
void SetLinkLoopWrapped(bool wrapped);
bool LinkLoopWrapped();
// Everything back to its start values (the transport stays).
void ResetCmLink();

// The three records' handlers; each answers the sender.
int32_t OnCmOpenMessage(const std::string& peer);
int32_t OnCmCloseMessage(const std::string& peer);
int32_t OnCmSyncMessage(int32_t wParam, int32_t lParam, const std::string& text, bool trusted);

void SendCmPosition(int32_t ms);
void SendCmPreload(int32_t ms);
void SendCmStart();
void SendCmStop();
void SendCmCursorPosition(ProjektInfo* project);
// Online message; 1 when it went out to the table (0 with no program).
int32_t SendCmMessage(const std::string& text, int32_t id);
void SendCmCode(int32_t value, int32_t id);
void OnCmPreload(int32_t position);
void OnCmStart();
void MoveCursorTo(ProjektInfo* project, int32_t position);
// Command 33060: the frame takes the upper half, the programs are told.
void ArrangeWindowForCm();
void AppendCmLog(const std::string& text);
