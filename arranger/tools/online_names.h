#pragma once

// The names that the online mode takes from outside: the track index in a
// received track file's name, the user name inside the room's file names,
// and the chat name of MY_USERNAME.

#include <cstdint>
#include <string>

// The index of a track file of the room: every digit between the room's
// base name (compared without regard to case) and the extension ("ROOM100.ITR"
// of room "ROOM" gives 100). -1 when the name is not one of the room's or
// holds anything but digits there.
int32_t TrackIndexOfFile(const std::string& fileName, const std::string& roomBase);

// The base name of a file name (no folder, no extension).
std::string BaseNameOf(const std::string& fileName);

// A user name as it enters a file name: separators, "..", control
// characters and blanks become '_'.
std::string RoomSafeUserName(const std::string& name);

// MY_USERNAME's cleaning: every character but a letter, a digit, '-' and
// '_' becomes '_'.
std::string CleanChatName(const std::string& name);
