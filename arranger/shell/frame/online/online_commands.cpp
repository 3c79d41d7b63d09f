/*
 * Ties the commands of the "Internet" menu to the online mode, the FTP link and the chat link, and
 * finds the chat program. The handlers are only registered here; they read the current
 * arrangement, the player number and the connection when they run, so the menu follows the state
 * of the moment.
 */
#include "arranger/shell/frame/online/online_link.h"

#include "arranger/shell/dialogs/online/link_dlgs.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/host/settings.h"
#include "arranger/tools/cm_link.h"
#include "arranger/tools/online_mode.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/geometry/command.h"
#include "resources/arranger/shell_ids.h"

std::string ChatProgramPath() {
    const std::string name = GetProfileString("Internet", "ChatProgram", "Chat");
    // A slash anywhere makes it a path, so "./Chat" is not looked for in the program folder.
    if (name.find('/') != std::string::npos)
        return name;
    return platform::ProgramFolder() + "/" + name;
}

void AddOnlineCommands(platform::CommandMap& map) {
    // Static, so the handler can use the names without a capture and long after this function has
    // returned.
    static const char* const kPlayers[] = {"Player 2", "Player 3", "Player 4"};
    // The offset from the first id picks the name, so the three ids have to stay consecutive and
    // in the order of kPlayers.
    map.onRange(ID_ONLINE_PLAYER2, ID_ONLINE_PLAYER4, [](int id) {
        StartInternetMode(CurrentProjekt, -1, kPlayers[id - ID_ONLINE_PLAYER2]);
    });
    map.on(ID_INTERNET_MODE, [](int) {
        const std::string name = GetProfileString("Internet", "TestUserName", "Tester");
        StartInternetMode(CurrentProjekt, -1, name.c_str());
    });
    map.onUpdate(ID_INTERNET_MODE, [](int, platform::CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(gAppState && gAppState->as_PlayerNumber >= 0 ? 1 : 0);
    });
    for (int id = ID_ONLINE_PLAYER2; id <= ID_ONLINE_PLAYER4; ++id)
        map.onUpdate(id, [](int, platform::CmdUI& ui) { ui.enable(true); });
    map.on(ID_FTP_CLOSE, [](int) { CloseFtpConnection(); });
    map.onUpdate(ID_FTP_CLOSE,
                 [](int, platform::CmdUI& ui) { ui.enable(FtpLinkConnection() != nullptr); });
    map.on(ID_SEND_WAVE_TO_FTP, [](int) {
        // Tested here because the update rule below asks only for a player number and a
        // connection, not for an arrangement.
        if (CurrentProjekt)
            SendWaveToFtp(CurrentProjekt);
    });
    map.onUpdate(ID_SEND_WAVE_TO_FTP, [](int, platform::CmdUI& ui) {
        ui.enable(gAppState && gAppState->as_PlayerNumber >= 0 && FtpLinkConnection() != nullptr);
    });
    map.on(ID_DELETE_INTERNET_FILES, [](int) { DeleteInternetTempFiles(); });
    map.onUpdate(ID_DELETE_INTERNET_FILES, [](int, platform::CmdUI& ui) { ui.enable(true); });
    map.on(ID_LINK_LOG, [](int) { OpenCmDebugWindow(); });
    map.onUpdate(ID_LINK_LOG, [](int, platform::CmdUI& ui) { ui.enable(true); });
    map.on(ID_SYNC_OPTIONS, [](int) { RunSyncOptionsDlg(); });
    map.onUpdate(ID_SYNC_OPTIONS, [](int, platform::CmdUI& ui) { ui.enable(true); });
    map.on(ID_HALF_SCREEN, [](int) { ArrangeWindowForCm(); });
    map.onUpdate(ID_HALF_SCREEN, [](int, platform::CmdUI& ui) { ui.enable(true); });
}
