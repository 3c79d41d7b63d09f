#pragma once

// The spectral filter and vocoder as an effect on an object: the analysis
// of the selected object's span, the offline pass over a range, and the
// preview that renders the play unit's blocks through the engine.

#include <cstdint>

struct ProjektInfo;

// The analysis for the current Mode over `seconds` of the span (0: all of
// it) of the arrangement's first selected object, or of the whole project
// from 0 when it is not an arrangement. rate: frames per second. 1 when the
// run finished or was refused with a message, 0 when it could not run.
int AnalyseSpectrum(ProjektInfo* project, float seconds, int32_t rate);

// One offline pass of type 1 (filter) or 4 (vocoder, the second source
// being the carrier) over [start, end) of object; non-zero on success.
int RunSpectralPass(ProjektInfo* object, ProjektInfo* second, int32_t start, int32_t end,
                    int32_t type);
// The effect's run on a processed object: the filter, or the vocoder with
// VocoderSettings' second sample (the object itself when there is none).
int ApplySpectralEffect(ProjektInfo* object, int32_t start, int32_t end);

// GUI thread: the preview of object (whole, looping) from position; sets
// the engine up for blocks of up to maxValues values. 0 when it could not.
int StartSpectralPreview(ProjektInfo* object, int32_t position, int32_t maxValues);
void StopSpectralPreview();
bool SpectralPreviewRunning();
// Renderer: the next block of values (frames times channels), truncated
// toward zero; silence while the editor holds the engine lock. The ring's
// renderer, which holds that lock already, says so.
void RenderSpectralPreview(ProjektInfo* object, int16_t* out, int32_t values,
                           bool engineLocked = false);

// A vocoder fader (700 to 704) moved to a position: its VocoderSettings
// field and level.
void SetVocoderFader(int32_t id, int32_t position);
