#pragma once

// The online mode: several arrangers share one arrangement, the room
// arrangement, through a room on an FTP server and the chat link. Every
// track has an owner; a track changes hands as a track file (.ITR), the
// tempo travels as a universal file (.IUN). GUI thread only.

#include <cstdint>
#include <string>

struct ProjektInfo;
struct SampleInfo;

// Owner numbers beside the players' 1 to 21474.
inline constexpr int32_t kOwnerFree = 0;
inline constexpr int32_t kOwnerReserved = 21674;

// What the mode asks of the program around it.
class OnlineHost {
public:
    virtual ~OnlineHost() = default;
    virtual bool FtpOpen() = 0;
    virtual int SendInternetFile(const std::string& name) = 0;
    virtual bool DownloadInternetFile(const std::string& name) = 0;
    virtual void CloseFtpConnection() = 0;
    virtual void DeleteInternetTempFiles() = 0;
    // A message of the string table; a Yes/No question answers IDYES (6),
    // IDNO (7) or anything else.
    virtual void Message(uint32_t id) = 0;
    virtual int32_t AskYesNo(const std::string& text) = 0;
    virtual const char* Text(uint32_t id) = 0;
    // Starts the chat program with the link's token in its environment.
    virtual bool StartChatProgram() = 0;
    virtual void ReleaseInternetButton() = 0;
    virtual void ShowDisconnectNotice() = 0;
    virtual void RedrawArrangement(ProjektInfo* p) = 0;
    virtual void RedrawTrack(ProjektInfo* p, int32_t index) = 0;
    // The first open arrangement with the online mark, else the active
    // child's arrangement, else null; and the first open arrangement.
    virtual ProjektInfo* ActiveArrangement() = 0;
    virtual ProjektInfo* FirstArrangement() = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void SendMessage(const std::string& text, int32_t id) = 0;
    // Loads track index of the arrangement from its file in the internet
    // folder (LoadInternetProject).
    virtual int LoadTrackFile(ProjektInfo* p, int32_t index) = 0;
    virtual int32_t ChoosePlayerNumber(ProjektInfo* p) = 0;
    // The internet folder, ending in '/'.
    virtual std::string InternetFolder() = 0;
    // Compresses a source by the internet codec setting into path, which
    // then holds the written file's name; false when nothing was written.
    virtual bool EncodeSource(ProjektInfo* source, std::string* path) = 0;
};

void SetOnlineHost(OnlineHost* host);
OnlineHost* CurrentOnlineHost();

// The local user's chat name.
const std::string& OnlineUserName();
void SetOnlineUserName(const std::string& name);
int32_t OnlinePlayerNumber();

void StartInternetMode(ProjektInfo* arrangement, int32_t mode, const char* name);
ProjektInfo* SessionArrangement();
void SetTrackPairLinks(ProjektInfo* arrangement, bool on);
void RequestTrack(ProjektInfo* arrangement, int32_t index);
void OnGimmeTrack(const std::string& text);
void TakeTrack(int32_t index);
void OnUserLeaves(const std::string& name);
void OnMyUserName(const std::string& name);
void LeaveSession(ProjektInfo* arrangement, int32_t player, const std::string& name);
void SendTrackFile(ProjektInfo* arrangement, SampleInfo* track, int32_t index);
// 1 with the file's name (no folder), 0 when it could not be written.
int WriteTrackFile(ProjektInfo* arrangement, SampleInfo* track, int32_t index, std::string* name);
int WriteUniversalFile(ProjektInfo* arrangement, std::string* name);
// 1 when the file held a sound tempo; else the arrangement is unchanged.
int LoadUniversalFile(ProjektInfo* arrangement, const std::string& name);
int LoadReceivedFile(const std::string& name);
void SendChangedSources(ProjektInfo* arrangement, SampleInfo* track);
// Compresses and sends the sources of the selected objects, each once, then
// requests every track that holds a selected object.
void SendWaveToFtp(ProjektInfo* arrangement);
