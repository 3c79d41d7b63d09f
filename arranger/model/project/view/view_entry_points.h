#pragma once

// The entry points the arrangement view calls into the mouse logic, the
// tempo display, the display options and the drop handling. Their logic
// comes with the editing, document-command and drop code; until then they
// do nothing, and `ViewEntryPointReady` tells the view's update handlers
// which commands stay disabled.
//
// The drawing context argument is the view's canvas for the call, opaque to
// the data model.

#include <cstdint>

struct ProjektInfo;

// The mouse mode word of the mouse-mode window: bit 0x0002 in every
// ordinary mode, 0 the mode in which the right button drags clips; the
// high byte picks the tool cursor.
extern uint32_t MouseMode;
inline constexpr uint32_t kMouseModeStart = 2;

// Non-null while the record dialog is open (the recording code sets it);
// the views then draw nothing and leave their redraw pending.
extern void* RecordDialog;

using MouseCallback = void (*)(ProjektInfo* projekt);

void RangeViewOnLButtonDown(void* dc, ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keys,
                            MouseCallback callback);
void RangeViewOnLButtonUp(void* dc, ProjektInfo* projekt, uint32_t keys, MouseCallback callback);
void RangeViewOnMouseMove(void* dc, ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keys,
                          MouseCallback callback);
void RangeViewOnLButtonDblClk(void* dc, ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keys);
void RangeViewOnRButtonDown(void* dc, ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keys);
void CommitDraggedClip(void* dc, ProjektInfo* projekt, uint32_t keys);
void OpenObjectAtPoint(ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keys);
// Whether a mouse drag (range, object, handle or scroll bar) is in progress,
// and its kind for a scroll-bar drag (0 none).
bool MouseDragInProgress();
int32_t ScrollBarDragType();
// Whether a clip drag of the right button is pending.
bool ClipDragPending();

// The tempo and grid texts of the transport bar (the document commands
// define it).
void UpdateTempoDisplay(ProjektInfo* projekt);
// The display-options dialog (template 122) on the two view style words,
// run by the shell as the dialog of the view's style command.
inline constexpr uint32_t kDisplayOptionsCommand = 32948;
void RunDisplayOptionsDialog(ProjektInfo* projekt);

// Files dropped from the desktop (a list of paths, NUL-separated, ending in
// an empty one); the points are in the view's client coordinates. The media
// browser's source dropped or dragged over is arranger/model/edit/media_drag.h.
void DropFilesOnView(ProjektInfo* projekt, const char* paths, int32_t x, int32_t y);

// The entry points above whose logic is in place.
enum class ViewEntryPoint { Mouse, TempoDisplay, DisplayOptions, Drop };
bool ViewEntryPointReady(ViewEntryPoint which);
