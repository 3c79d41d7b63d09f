/*
 * Connects the shell's video window services to the preview, the performance dialog and the key
 * level dialogs. A caller can ask OffersVideoWindowCommand whether an id belongs here and then
 * pass it to RunVideoWindowCommand, which ignores other ids.
 */
#include "arranger/shell/dialogs/settings/settings_dlgs.h"
#include "arranger/shell/dialogs/video/video_performance_dlg.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "resources/arranger/resource.h"

namespace {

// The key level dialogs of the video object menu (33256 Black Box, 33257
// White Box, 33258 Blue Box, 33358 Green Box).
bool IsKeyLevelCommand(uint32_t id) {
    return id == 33256 || id == 33257 || id == 33258 || id == 33358;
}

} // namespace

// The leading :: calls the free function of the same name; without it the method would call itself
// without end.
void ShellServices::EnableVideoPreviewToolTips(int on) {
    ::EnableVideoPreviewToolTips(on);
}

void ShellServices::DrawVideoPreviewObject(ProjektInfo* projekt, int32_t position,
                                           const PlayListEntry* entry) {
    ::DrawVideoPreviewObject(projekt, position, entry);
}

// The ids accepted here are those RunVideoWindowCommand handles, so a new command has to be added
// to both.
bool ShellServices::OffersVideoWindowCommand(uint32_t id) {
    return IsKeyLevelCommand(id) || id == ID_PICK_KEY_COLOUR || id == ID_PLACE_SECTION ||
           id == ID_OBJECT_PREVIEW || id == ID_VIDEO_PERFORMANCE;
}

void ShellServices::RunVideoWindowCommand(uint32_t id, ProjektInfo* projekt, uint32_t textId) {
    switch (id) {
    case ID_PICK_KEY_COLOUR:
        VideoPickMode = 1;
        return;
    case ID_PLACE_SECTION:
        VideoPickMode = 0;
        return;
    case ID_OBJECT_PREVIEW:
        ToggleVideoPreview();
        return;
    case ID_VIDEO_PERFORMANCE:
        ToggleVideoPerformanceDlg();
        return;
    default:
        if (IsKeyLevelCommand(id))
            (void)RunMixKeyLevelDlg(projekt, id, textId);
        return;
    }
}
