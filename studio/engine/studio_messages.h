#pragma once

#include "platform/ui/core/messages/messages.h"

#include <cstdint>

// The studio's private window and thread messages, by number. Some numbers
// carry two names (+202, +212, +213, +215, +243): the name says which
// receiver the message is meant for.
namespace studio {

// The effect tree tells the video effects dialog of a toggle (wParam the
// item, lParam 1 ticked or 0 unticked).
inline constexpr uint32_t WM_EFFECT_TOGGLED = platform::WM_USER + 10;
// The message-and-timer thread switches to one longer period.
inline constexpr uint32_t WM_TIMER_THREAD_SLOW_MODE = platform::WM_USER + 17;

// The fill threads' requests.
inline constexpr uint32_t WM_FILL_READ = platform::WM_USER + 200;
inline constexpr uint32_t WM_FILL_READ_ALL = platform::WM_USER + 201;
inline constexpr uint32_t WM_FILL_QUIT = platform::WM_USER + 202;

// Note messages of the video display windows: +202/+203 for the window's own
// record, +212/+213 (MIDI message, slot index) for a slot of the current bank.
inline constexpr uint32_t WM_VIDEO_RECORD_NOTE_ON = platform::WM_USER + 202;
inline constexpr uint32_t WM_VIDEO_RECORD_NOTE_OFF = platform::WM_USER + 203;
inline constexpr uint32_t WM_VIDEO_SLOT_NOTE_ON = platform::WM_USER + 212;
inline constexpr uint32_t WM_VIDEO_SLOT_NOTE_OFF = platform::WM_USER + 213;

// A pad preview's notices to its owner: the position (0, frame), the range
// in use (first, last) and a new file's stream range (start, end).
inline constexpr uint32_t WM_VIDEO_PAD_POSITION = platform::WM_USER + 204;
inline constexpr uint32_t WM_VIDEO_PAD_RANGE = platform::WM_USER + 205;
inline constexpr uint32_t WM_VIDEO_STREAM_RANGE = platform::WM_USER + 211;

// The skinned sliders' notices after each scroll message (wParam the id,
// lParam the position).
inline constexpr uint32_t WM_SKIN_HSLIDER = platform::WM_USER + 206;
inline constexpr uint32_t WM_SKIN_VSLIDER = platform::WM_USER + 207;

// The MIDI dispatcher's messages to the main window: a video slot's note on
// and off, a program change and a change of the sync loops.
inline constexpr uint32_t WM_VIDEO_NOTE_ON = platform::WM_USER + 208;
inline constexpr uint32_t WM_VIDEO_NOTE_OFF = platform::WM_USER + 209;
inline constexpr uint32_t WM_PROGRAM_CHANGE = platform::WM_USER + 221;
inline constexpr uint32_t WM_SYNC_LOOPS_CHANGED = platform::WM_USER + 228;

// The graphics window: its notes (as the display windows' slot notes) and,
// to the main window, that it was destroyed, so its placement is stored.
inline constexpr uint32_t WM_GRAPHICS_VIDEO_NOTE_ON = platform::WM_USER + 212;
inline constexpr uint32_t WM_GRAPHICS_VIDEO_NOTE_OFF = platform::WM_USER + 213;
inline constexpr uint32_t WM_GRAPHICS_CLOSED = platform::WM_USER + 214;
// The video thread asks the graphics window to repaint.
inline constexpr uint32_t WM_PAINT_REQUEST = platform::WM_USER + 215;

// The missing-file finder's notices to its notify window; wParam is the
// folder text (a const char*, valid during the send).
inline constexpr uint32_t WM_FINDER_FOUND = platform::WM_USER + 215;
inline constexpr uint32_t WM_FINDER_PROGRESS = platform::WM_USER + 216;

// What a skinned button forwards from the list boxes' drag and drop (wParam
// the button's id, lParam as received): the drop and the query before it.
inline constexpr uint32_t WM_SKIN_DO_DROP = platform::WM_USER + 219;
inline constexpr uint32_t WM_SKIN_QUERY_DROP = platform::WM_USER + 222;

// The lists' messages to the main window: an entry dropped on a list
// (wParam: target row << 16 | list id, lParam: the record), and the play
// list's Delete and Insert keys (wParam: the selected index).
inline constexpr uint32_t WM_LIST_DROP = platform::WM_USER + 220;
inline constexpr uint32_t WM_LIST_DELETE_KEY = platform::WM_USER + 234;
inline constexpr uint32_t WM_LIST_INSERT_KEY = platform::WM_USER + 235;
// A list's notice to its parent after an item operation (wParam: the
// control id).
inline constexpr uint32_t WM_LIST_CHANGED = platform::WM_USER + 237;

// The knob's notification: wParam the id, lParam the value.
inline constexpr uint32_t WM_SKIN_KNOB = platform::WM_USER + 223;

// The engine's deck notices to the main window (lParam the bank): the song
// ended, the record and play positions in ticks, a setup's sequence ended,
// a song or setup is in the deck (also posted when the setup loader has
// finished).
inline constexpr uint32_t WM_SEQUENCE_END = platform::WM_USER + 224;
inline constexpr uint32_t WM_RECORD_POSITION = platform::WM_USER + 225;
inline constexpr uint32_t WM_PLAY_POSITION = platform::WM_USER + 226;
inline constexpr uint32_t WM_SETUP_ENDED = platform::WM_USER + 230;
inline constexpr uint32_t WM_SETUP_LOADED = platform::WM_USER + 231;

// The main window's drive notice (wParam the drive, 0 = A).
inline constexpr uint32_t WM_DRIVE_VOLUME_CHANGED = platform::WM_USER + 236;

// Messages the engine posts to the main window beyond those of the window
// model: a sound output failure seen on the timer thread (wParam the result
// code, shown there with ReportDSoundError) and a slot recording that ran out
// of room (wParam bank, lParam slot).
inline constexpr uint32_t WM_ENGINE_DSOUND_ERROR = platform::WM_USER + 240;
inline constexpr uint32_t WM_ENGINE_RECORDING_STOPPED = platform::WM_USER + 241;
// Deck operations the timer asks of the main window instead of running them
// on its own thread: wParam one of the engine timer's requests, lParam the
// deck.
inline constexpr uint32_t WM_ENGINE_DECK_REQUEST = platform::WM_USER + 242;

// Posted to the main window when the setup loader waits for the GUI thread.
inline constexpr uint32_t WM_LOADER_REQUEST = platform::WM_USER + 243;
// The main window shows a video render fault's message (lParam its string
// id). A number of its own: the main window takes both of these.
inline constexpr uint32_t WM_VIDEO_NOTICE = platform::WM_USER + 245;

// The video monitor tells the main window that it was closed (its button
// goes up).
inline constexpr uint32_t WM_VIDEO_MONITOR_HIDDEN = platform::WM_USER + 244;

// Posted by the folder watcher's thread to the main window.
inline constexpr uint32_t WM_FOLDER_CHANGED = platform::WM_USER + 251;

} // namespace studio
