#pragma once

// The sample views that dialogs draw through the track code: the recording
// dialog's rows, the BPM detector's rows drawn off-screen first, and the
// gater's rows over their 16 coloured steps. The views keep their geometry
// in the project's own view and scroll bar records, as a project window's
// do, so the data model's mouse logic works on them too.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;

namespace platform {
class Window;
}

// The background colour of the BPM detector's views (0x00BBGGRR).
inline constexpr uint32_t kBpmViewBackground = 0xD4BC99;
// The dialog items whose places give the views.
inline constexpr int kRecordViewRightItem = 1;
inline constexpr int kRecordViewBottomItem = 371;
inline constexpr int kBpmViewItem = 709;

// One dialog view: background, the sample project's waveform, frame,
// ruler (labelled on the first row) and the drawn range remembered.
void DrawRecordSection(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track,
                       ViewRect& view, int firstRow);
// The same on the BPM detector's background, the ruler before the frame.
void DrawBpmSection(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track, ViewRect& view,
                    int firstRow);
// The same over the gater's steps.
void DrawGaterSection(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track, ViewRect& view,
                      int firstRow, int repeats);
// 16 coloured steps over the view, repeated; the last step of each repeat
// takes the pixels that do not divide evenly.
void DrawGaterBackground(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track,
                         const ViewRect& view, int repeats);

// The recording dialog's rows between the places of its items 1 and 371;
// two empty frames without a project or tracks.
void DrawWaveInDialog(ProjektInfo* projekt, platform::Window* dialog);
void DrawWaveInDialogInDC(platform::Canvas& dc, ProjektInfo* projekt, const platform::Rect& right,
                          const platform::Rect& bottom);
// The BPM detector's rows, drawn into an off-screen picture and copied over
// the place of item 709.
void DrawWaveInDialogBuffered(ProjektInfo* projekt, platform::Window* dialog);
void DrawWaveInDialogBufferedInDC(platform::Canvas& dc, ProjektInfo* projekt,
                                  const platform::Rect& area);
// The gater's rows in an area of its window over the samples first to last
// (cut at the project's end).
void DrawGaterView(ProjektInfo* projekt, int32_t first, int32_t last, platform::Window* dialog,
                   const platform::Rect& area, int repeats);
void DrawGaterViewInDC(platform::Canvas& dc, ProjektInfo* projekt, int32_t first, int32_t last,
                       const platform::Rect& area, int repeats);

// A press, move or release of the left button over a dialog's sample views,
// handed to the data model's range-view logic with the mouse captured from
// press to release.
void RangeViewMouseInDialog(platform::Window* dialog, ProjektInfo* projekt, uint32_t msg,
                            uint32_t keys, platform::Point at);
