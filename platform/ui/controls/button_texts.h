#pragma once

// The standard dialogs' buttons in the program's language. Only the files
// of platform/ui that build Qt dialogs include it.

class QWidget;

namespace platform {

// Gives the OK, Cancel, Yes and No buttons of every button box of the dialog
// the texts the program set (SetButtonTexts).
void ApplyButtonTexts(QWidget* dialog);

} // namespace platform
