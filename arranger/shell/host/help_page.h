#pragma once

// The program's help: one page per language beside the program
// (help/briv40-fr.html, help/briv40-en.html), opened with the desktop's
// opener. The help commands, F1, the dialogs' help buttons and the mouse-mode
// window's help button all come here.

#include <string>

// The page of the current language, as a path in the program's folder.
std::string HelpPagePath();
// Where the pages are looked for instead of the program's help folder
// (empty: that folder again).
void SetHelpFolder(const std::string& folder);
// Opens it; a missing page or opener shows a message naming the page and
// answers false.
bool OpenHelpPage();
