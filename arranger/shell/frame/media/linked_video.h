#pragma once

// The shell's media devices for linked videos: the movie player with its
// window (a child of the main frame, or a window of its own) and its sound
// through the program's audio output.

// Installs them as the players of the linked videos.
void InstallLinkedVideoPlayers();
