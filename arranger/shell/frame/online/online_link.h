#pragma once

// The shell's side of the chat link and the online mode: the program's
// answers to the link (cursor, play, frame placement, the log window) and
// to the online mode (the room on the frame's FTP connection, messages,
// the chat program), and the commands of the "Internet" menu.

#include <string>

namespace platform {
class CommandMap;
}

// Opens the link's socket in the link folder and tells the programs there.
void StartOnlineLink();
// Tells the linked programs this one goes, and closes the link.
void StopOnlineLink();
// Sends an online message (the neighbours' SendCmMessage).
void SendOnlineMessage(const std::string& text, int id);
// The chat program of the settings (Internet/ChatProgram): a bare name is
// looked for in the program folder, a path is taken as set.
std::string ChatProgramPath();
// The commands of the "Internet" menu.
void AddOnlineCommands(platform::CommandMap& map);
