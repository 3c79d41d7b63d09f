#pragma once

#include <string>

namespace platform {

// File-system paths (UTF-8), without a trailing '/'.

// The folder of the running executable (the build tree's bin/ or the
// install prefix). Only read from.
std::string ProgramFolder();

// The read-only resources of one deliverable: ProgramFolder()/resources/<name>
// ("arranger", "studio", "synth"), where the build copies resources/<name>.
std::string ResourceFolder(const std::string& name);

// The per-user folders for what a program writes: $XDG_DATA_HOME/<name> or
// ~/.local/share/<name>, and $XDG_CONFIG_HOME/<name> or ~/.config/<name>
// (an XDG variable counts only when it holds an absolute path). The folder
// and its parents are created when missing; creation failures show later,
// when a file in it cannot be written.
std::string DataFolder(const std::string& name);
std::string ConfigFolder(const std::string& name);

// The user's music folder: XDG_MUSIC_DIR of the desktop's user-dirs.dirs
// (in $XDG_CONFIG_HOME or ~/.config) when that folder exists, else the home
// folder. Nothing is created.
std::string MusicFolder();

} // namespace platform
