/*
 * Answers the chat link and the online mode on behalf of the program: it turns their requests into
 * calls on playback, the main frame, the FTP room and the message boxes. A single ShellOnline
 * object plays both hosts. StartOnlineLink registers it and the room hooks before it opens the
 * link, so whatever arrives finds its receivers in place. Log lines gather in gLogText whether or
 * not the log window is open.
 */
#include "arranger/shell/frame/online/online_link.h"

#include <unistd.h>

#include <cstdlib>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/shell/dialogs/online/internet_dlgs.h"
#include "arranger/shell/dialogs/online/link_dlgs.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/tools/cm_link.h"
#include "arranger/tools/online_mode.h"
#include "libs/paths/paths.h"
#include "platform/core/start_program.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/window.h"
#include "resources/arranger/resource.h"
#include "resources/arranger/shell_ids.h"

namespace {

std::string gLogText;

class ShellOnline : public CmHost, public OnlineHost {
public:
    // The link's questions.
    ProjektInfo* CurrentProject() override { return CurrentProjekt; }
    bool IsPlaying() override { return Neighbours().IsPlaying(); }
    bool RecordDialogOpen() override { return Neighbours().IsRecording(); }
    void StopPlayback() override { Neighbours().StopPlayback(); }
    // Only readies the playback; StartPrepared sets it going in a second call.
    void PreparePlay(ProjektInfo* p) override {
        ::NotifyAllSynths(8);
        PlayDocument(p, 1, 0);
    }
    // Linked media are started whatever the arrangement's settings, the play unit only when
    // pi_PlayEnable is 1.
    void StartPrepared(ProjektInfo* p) override {
        StartLinkedMedia(&Playback().PlayUnits[0]);
        if (p->pi_PlayEnable == 1)
            (void)StartPlay(&Playback().PlayUnits[0]);
    }
    // Works on a copy of the marked range, so its other fields are kept. Equal start and end make
    // it a bare cursor position.
    void MoveCursor(ProjektInfo* p, int32_t position) override {
        MarkedRange next = p->pi_MarkedRange;
        next.mr_Start = position;
        next.mr_End = position;
        SetMarkedRange(p, &p->pi_MarkedRange, &next);
    }
    void ShowRange(ProjektInfo* p, int32_t a, int32_t b) override { ShowRangeInView(p, a, b); }
    void CenterOnNextObjectBorder(ProjektInfo* p) override { ::CenterOnNextObjectBorder(p); }
    // The height leaves out the caption: a work area 1080 high with a caption of 30 gives 1050.
    // The caption therefore has to be set before the height.
    void ScreenMetrics(int32_t* w, int32_t* h, int32_t* caption) override {
        const platform::Rect area = platform::WorkArea();
        *w = area.right - area.left;
        *caption = platform::Metrics().cyCaption;
        *h = area.bottom - area.top - *caption;
    }
    // Takes edges relative to the work area, not a size. With the area's top at 25, the edges 0,
    // 0, 960, 1000 put the frame at 0, 25 with a width of 960 and a height of 1000.
    void PlaceFrame(int32_t l, int32_t t, int32_t r, int32_t b, bool activate) override {
        if (!g_pMainFrame)
            return;
        const platform::Rect area = platform::WorkArea();
        // Shown as a normal window first, so that the move does not act on a minimized or
        // maximized frame.
        g_pMainFrame->showWindow(platform::SW_SHOWNORMAL);
        g_pMainFrame->moveWindow(area.left + l, area.top + t, r - l, b - t);
        if (activate)
            g_pMainFrame->setFocus();
    }
    void AppendLog(const std::string& line) override {
        gLogText += line + "\r\n";
        if (CCmDebugDlg* window = CmDebugWindow())
            window->Append(line);
        // Past 256 KB only the last 128 KB are kept, so the costly cut comes seldom. The text may
        // then begin in the middle of a line.
        if (gLogText.size() > 256 * 1024)
            gLogText.erase(0, gLogText.size() - 128 * 1024);
    }
    // Negative means that no online mode is running; the check of the menu entry follows the same
    // rule.
    int32_t PlayerNumber() override { return gAppState ? gAppState->as_PlayerNumber : -1; }
    bool FtpOpen() override { return FtpLinkConnection() != nullptr; }
    const std::string& UserName() override { return OnlineUserName(); }
    // Audio files are only fetched into the folder, while other names go on to the online mode.
    // The extensions are the ones LoadRoom treats as audio.
    void LoadFile(const std::string& name) override {
        std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : "";
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".wav" || ext == ".wma" || ext == ".qmp")
            ::DownloadInternetFile(name);
        else
            LoadReceivedFile(name);
    }
    void GoUrl(const std::string& url, const std::string& user,
               const std::string& password) override {
        // On failure the mode is started again without a user name if there is a session
        // arrangement, and the error code goes out either way. The redraw below follows success
        // and failure alike.
        if (!::ConnectRoom(url.c_str(), user.c_str(), password.c_str())) {
            if (ProjektInfo* room = SessionArrangement())
                StartInternetMode(room, 0, nullptr);
            SendCmCode(0, CM_INTERNET_ERROR);
        }
        if (ProjektInfo* room = SessionArrangement())
            RedrawArrangement(room);
    }
    void GimmeTrack(const std::string& text) override { OnGimmeTrack(text); }
    void TakeTrack(int32_t index) override { ::TakeTrack(index); }
    void UserLeaves(const std::string& name) override { OnUserLeaves(name); }
    void MyUserName(const std::string& name) override { OnMyUserName(name); }
    void ClearOutRoom() override { ClearOutFtpRoom(); }

    // The online mode's.
    int SendInternetFile(const std::string& name) override { return ::SendInternetFile(name); }
    // The leading colons reach the free function of the same name; without them the method would
    // call itself.
    bool DownloadInternetFile(const std::string& name) override {
        return ::DownloadInternetFile(name);
    }
    void CloseFtpConnection() override { ::CloseFtpConnection(); }
    void DeleteInternetTempFiles() override { ::DeleteInternetTempFiles(); }
    void Message(uint32_t id) override { MessageBoxId(id, platform::MB_OK); }
    int32_t AskYesNo(const std::string& text) override {
        return CurrentServices().MessageBox(text.c_str(), platform::MB_YESNO);
    }
    const char* Text(uint32_t id) override { return LoadResString(id); }
    // Hands the chat program what it needs to find and join this link through its environment. The
    // result tells only whether the program was started, not whether it has joined.
    bool StartChatProgram() override {
        // Each start gets a new token, set on this side before the program can use it.
        const std::string token = platform::link::NewToken();
        SetCmToken(token);
        // The child takes the environment as it is now; later programs
        // get neither.
        setenv("BRIVIO_LINK_TOKEN", token.c_str(), 1);
        setenv("BRIVIO_LINK_DIR", CmTransport().Folder().c_str(), 1);
        setenv("BRIVIO_LINK_NAME", CmTransport().Name().c_str(), 1);
        const bool started = platform::StartProgram(ChatProgramPath(), {});
        // Removed after a failed start as well.
        unsetenv("BRIVIO_LINK_TOKEN");
        unsetenv("BRIVIO_LINK_DIR");
        unsetenv("BRIVIO_LINK_NAME");
        return started;
    }
    // The frame has no internet button of its own: the mode's only mark is
    // the check of "Internet Mode", which follows the player number.
    void ReleaseInternetButton() override {}
    void ShowDisconnectNotice() override { ::ShowDisconnectNotice(); }
    // The backdrop is laid anew: the track heads gain or lose the owner and
    // request buttons with the mode.
    void RedrawArrangement(ProjektInfo* p) override {
        CurrentServices().RenderBackdrop(p);
        CurrentServices().RedrawProjectWindow(p);
    }
    // The track and its head: the owner label changes with the track.
    void RedrawTrack(ProjektInfo* p, int32_t index) override {
        CurrentServices().RedrawTrack(p, index);
        SampleInfo* t = TrackAt(p, index);
        // Only tracks between the first visible one and the end, which itself is excluded, have a
        // head on screen.
        if (!t || index < p->pi_FirstVisibleTrack || index >= p->pi_VisibleTrackEnd)
            return;
        // The head is drawn by its place on screen: with track 4 as the first visible one, track 6
        // takes place 2.
        if (auto dc = ProjectWindowDC(p))
            DrawTrackButtons(*dc, p, t, index - p->pi_FirstVisibleTrack);
    }
    // An arrangement already marked as online wins. Otherwise the one in the active window is
    // marked here, so asking has a lasting effect and later calls return the same one.
    ProjektInfo* ActiveArrangement() override {
        for (ProjektInfo* p : Arrangements())
            if (p->pi_Online)
                return p;
        // The arrangement of the frame's active child window.
        ProjektInfo* p = g_pMainFrame ? g_pMainFrame->ActiveProjekt() : nullptr;
        if (p && p->pi_Kind == KIND_ARRANGEMENT) {
            p->pi_Online = 1;
            return p;
        }
        return nullptr;
    }
    // path goes in as the wished name and comes back as the name the encoder left in the buffer.
    // It stays unchanged when encoding fails.
    bool EncodeSource(ProjektInfo* source, std::string* path) override {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path->c_str());
        if (!EncodeCompressedFile(source, name))
            return false;
        *path = name;
        return true;
    }
    ProjektInfo* FirstArrangement() override {
        // The loop returns in its first pass; null is left for an empty list.
        for (ProjektInfo* p : Arrangements())
            return p;
        return nullptr;
    }
    void Log(const std::string& line) override { AppendLog(line); }
    void SendMessage(const std::string& text, int32_t id) override { SendCmMessage(text, id); }
    int LoadTrackFile(ProjektInfo* p, int32_t index) override {
        return LoadInternetProject(p, index);
    }
    int32_t ChoosePlayerNumber(ProjektInfo* p) override {
        return CurrentServices().ChoosePlayerNumber(p);
    }
    // Ends in a slash unless no folder is set, so a file name can be appended directly.
    std::string InternetFolder() override {
        std::string folder = InternetDirectory;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        return folder;
    }
};

// Made on first use and kept until the program ends, so the pointers given to both hosts stay
// valid while it runs.
ShellOnline& Online() {
    static ShellOnline online;
    return online;
}

} // namespace

// Refers to the live text, which grows and is cut with later lines; copy it to keep a state.
const std::string& OnlineLogText() {
    return gLogText;
}

// Hosts and hooks are set before the link folder is looked for, so they stay in place even when
// the link can't be opened.
void StartOnlineLink() {
    SetCmHost(&Online());
    SetOnlineHost(&Online());
    RoomHooks hooks;
    hooks.sendMessage = [](const std::string& text, int id) { SendCmMessage(text, id); };
    hooks.loadReceivedFile = [](const std::string& name) { return LoadReceivedFile(name); };
    hooks.startInternetMode = [](ProjektInfo* p, int32_t mode, const char* name) {
        StartInternetMode(p, mode, name);
    };
    hooks.sessionArrangement = [] { return SessionArrangement(); };
    hooks.log = [](const std::string& line) { AppendCmLog(line); };
    SetRoomHooks(hooks);
    std::string why;
    const std::string folder = platform::link::LinkFolder(platform::DataFolder("Briv40"), &why);
    // An empty folder name means failure, and why then holds the reason for the log.
    if (folder.empty()) {
        AppendCmLog("*******\tLINK\t(***" + why + "***)");
        return;
    }
    // The process id keeps several running instances apart in the one folder, for example
    // "briv40-4711".
    RegisterCmMessages(folder, "briv40-" + std::to_string(getpid()));
}

void StopOnlineLink() {
    BroadcastCmClose();
}

void SendOnlineMessage(const std::string& text, int id) {
    SendCmMessage(text, id);
}
