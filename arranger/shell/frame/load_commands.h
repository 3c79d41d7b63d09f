#pragma once

// The frame's loads by file dialog, which run with or without a project
// window open.

// Loads an HD project (ID_LOAD_HD_PROJECT), an arrangement
// (ID_LOAD_ARRANGEMENT) or a WAVE file (ID_LOAD_WAVE) chosen in the file
// dialog.
void RunFileLoadCommand(int id);
// The load command of the frame and the document: an arrangement chosen in
// the file dialog, always with the arrangement extension.
void LoadArrangementWithDialog();
