#pragma once

// The window layout file: the main frame's placement and every open
// project's path with its window's placement, one line each, and loading it
// back (projects opened or reused, windows moved).

#include <string>

#include "platform/ui/windows/window.h"

// One line's name and placement; false when the line does not hold a name
// followed by ten numbers. The numbers are taken from the line's end, so a
// path may hold spaces.
bool ParseWorkspaceLine(const std::string& line, std::string* name,
                        platform::WindowPlacement* placement);
std::string FormatWorkspaceLine(const std::string& name, const platform::WindowPlacement& wp);

// The whole file's text, CR LF after every line, physical projects first.
std::string WorkspaceText();
// Applies a file's text: only lines ended by LF that parse whole count.
void ReadWorkspaceText(const std::string& text, bool openProjects, bool restoreMainWindow);

void SaveWorkspace();
void LoadWorkspace();
