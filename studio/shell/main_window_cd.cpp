#include "studio/shell/main_window.h"

#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "studio/cd/encode/output_name.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/engine/media/play_list.h"

namespace studio {

bool CTolvarDlg::OnPrintToc() {
    CPlayList* list = skin_.PlayList();
    if (list == nullptr)
        return false;
    std::string title;
    list->GetListTitle(&title);
    // The title comes from the user: one name in the folder, whatever it
    // holds.
    const std::string folder = platform::Cp1252FromUtf8(platform::DataFolder("Tracvel"));
    return PrintPlayListToc(folder + "/" + FileNameComponent(title) + ".tcx", *list);
}

} // namespace studio
