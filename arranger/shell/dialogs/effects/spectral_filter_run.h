#pragma once

// The spectral editor's entries for the shell services, without the
// window headers.

struct PlayUnit;
struct ProjektInfo;

// Commands 33507 and 33508: 1 when the user confirmed with OK.
int RunFreehandFilterDlg(ProjektInfo* projekt);
int RunVocoderDlg(ProjektInfo* projekt);

// The play unit's next block of the spectral preview.
void FillSpectralPreviewBlock(PlayUnit* unit);
