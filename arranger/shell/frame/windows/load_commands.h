#pragma once

struct ProjektInfo;

// The frame's loads by file dialog, which run with or without a project
// window open.

// Loads an HD project (ID_LOAD_HD_PROJECT), an arrangement
// (ID_LOAD_ARRANGEMENT) or a WAVE file (ID_LOAD_WAVE) chosen in the file
// dialog.
void RunFileLoadCommand(int id);
// Opens a media file the user named (the File menu's load, the command
// line) as a drop would take it: onto the arrangement in front at its edit
// position, a MIDI file, video, picture or synthesizer onto a new
// arrangement when none is open, and a sound without an arrangement in its
// own window (a PCM WAVE in place when soundsInPlace is set). Project files
// open as documents; a kind that cannot be read is refused with the wrong
// format message naming the file. Returns what was opened, or null.
ProjektInfo* OpenMediaForUser(const char* path, bool soundsInPlace);
// The load command of the frame and the document: an arrangement chosen in
// the file dialog, always with the arrangement extension.
void LoadArrangementWithDialog();
