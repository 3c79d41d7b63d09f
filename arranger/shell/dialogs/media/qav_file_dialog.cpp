/*
 * Wraps the window layer's file dialog: the constructor collects the options, DoModal sets the
 * button text and runs it, and GetPathName then completes the accepted path.
 */
#include "arranger/shell/dialogs/media/qav_file_dialog.h"

#include "platform/ui/core/messages/messages.h"

using namespace platform;

CQavFileDialog::CQavFileDialog(bool open, const char* defaultExt, const char* fileName,
                               uint32_t flags, const char* filter, Window* parent)
    : defaultExt_(defaultExt ? defaultExt : ""), flags_(flags), parent_(parent) {
    options_.open = open;
    options_.name = fileName ? fileName : "";
    options_.filter = filter ? filter : "";
}

int CQavFileDialog::OnInitDialog() {
    if (flags_ & OFN_EXPLORER)
        options_.okText = "OK";
    return 1;
}

int CQavFileDialog::DoModal() {
    OnInitDialog();
    return RunFileDialog(parent_, options_) ? IDOK : IDCANCEL;
}

std::string CQavFileDialog::GetPathName() const {
    std::string path = options_.path;
    if (path.empty() || defaultExt_.empty())
        return path;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/song" with "wav" or ".wav" becomes
    // "/a.b/song.wav", while "/a.b/song.aif" stays.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        path += (defaultExt_[0] == '.' ? "" : ".") + defaultExt_;
    return path;
}
