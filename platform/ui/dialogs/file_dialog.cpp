/*
 * Turns a filter string of description and pattern pairs into Qt name filters, and runs a file
 * dialog through the current modal driver. RunFileDialog fills a request that describes the dialog
 * as data and carries a callback showing the Qt one, so a driver can also answer without it.
 * Either way the path comes back in the request as UTF-8 and is converted to the code page before
 * it reaches the options.
 */
#include "platform/ui/dialogs/file_dialog.h"

#include <QFileDialog>

#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/window.h"

namespace platform {

namespace {
QString Q(const std::string& text) {
    return QString::fromUtf8(Utf8FromCp1252(text));
}
} // namespace

std::vector<std::string> FileDialogFilters(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With `<=` a trailing bar still yields a last, empty part: "A|*.a|" splits into "A", "*.a"
    // and "".
    while (start <= filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos)
            bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> out;
    // A part without a partner is dropped. "Text|*.txt;*.csv" becomes "Text (*.txt *.csv)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& description = parts[i];
        std::string pattern = parts[i + 1];
        if (description.empty())
            continue;
        for (char& c : pattern)
            if (c == ';')
                c = ' ';
        // The dialog filters by the patterns in parentheses at the end.
        if (description.find("(" + pattern + ")") != std::string::npos || pattern.empty())
            out.push_back(description);
        else
            out.push_back(description + " (" + pattern + ")");
    }
    return out;
}

bool RunFileDialog(Window* owner, FileDialogOptions& options) {
    ModalRequest req;
    req.kind = ModalKind::FileDialog;
    req.caption = options.title;
    req.text = options.filter;
    req.style = options.open ? kOpenFileDialog : 0;
    req.folder = options.folder;
    req.name = options.name;
    // Captures locals by reference, the request included, so it must run before this function
    // returns.
    req.run = [&]() -> int {
        QStringList filters;
        for (const std::string& f : FileDialogFilters(options.filter))
            filters << Q(f);
        QWidget* parent = owner && owner->exists() ? owner->topLevel()->widget() : nullptr;
        QFileDialog dlg(parent, Q(options.title), Q(options.folder));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(options.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (options.open)
            dlg.setFileMode(QFileDialog::ExistingFile);
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
            // Counts from 1 over the filters listed, pairs without a description left out.
            if (options.filterIndex > 0 && options.filterIndex <= filters.size())
                dlg.selectNameFilter(filters[options.filterIndex - 1]);
        }
        if (!options.name.empty())
            dlg.selectFile(Q(options.name));
        if (!options.okText.empty())
            dlg.setLabelText(QFileDialog::Accept, Q(options.okText));
        if (const std::string cancel = ButtonText(IDCANCEL); !cancel.empty())
            dlg.setLabelText(QFileDialog::Reject, Q(cancel));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return IDCANCEL;
        req.result = dlg.selectedFiles().first().toUtf8().toStdString();
        // A filter not in the list gives -1 + 1 = 0, the value for none.
        options.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
        return IDOK;
    };
    // Cleared first, so that after a false return a non-empty name means a failed conversion, not
    // a cancel.
    options.refusedName.clear();
    if (CurrentModalDriver().runModal(req) != IDOK || req.result.empty())
        return false;
    std::optional<std::string> path = Utf8ToCodePage(req.result);
    if (!path) {
        options.refusedName = req.result;
        return false;
    }
    options.path = *path;
    return true;
}

} // namespace platform
