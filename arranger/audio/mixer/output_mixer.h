#pragma once

// The per-buffer mixer: the play bounds, every played track rendered into
// its channel buffer (a physical project's own samples, or the objects of an
// arrangement's tracks with fades, loops, volumes, phase and balance), the
// track equalisers, effect channels and sends, and the sum into the unit's
// current output block. Also the timed play events (cursor positions and
// meter levels) that the timer poll consumes.
//
// Called on the mixing thread: SendOneBuffer (GUI thread, wave-out), the
// ring refill (output timer thread) and offline renders. Every buffer it
// uses was allocated when play started; nothing here allocates.

#include <cstdint>

struct PlayUnit;
struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;

// Events per list; a further event is refused.
inline constexpr int32_t kMaxPlayEvents = 1001;

int MixOneBuffer(PlayUnit* unit, int32_t intoOutput, int32_t index);
int UpdatePlayBounds(PlayUnit* unit);
int RenderTracksForward(PlayUnit* unit);
int RenderTracksBackward(PlayUnit* unit);
int RenderTrackSegment(PlayUnit* unit, int32_t frames);
// active: an object sounded; finishedMix: a bounced mix-down among them.
int RenderTrackEntries(PlayUnit* unit, int32_t frames, SampleInfo* track, int16_t* buffer,
                       int32_t trackIndex, int32_t* active, int32_t* finishedMix = nullptr);
int RenderEntryIntoChannel(PlayListEntry* entry, PlayListEntry* previous, PlayUnit* unit,
                           int32_t frames, SampleInfo* track, int16_t* buffer, int32_t trackIndex);
// The reads of an object's values; with a factor, they land scaled as
// ScaleSamples16 scales them.
inline constexpr int32_t kUnscaled = INT32_MIN;
int ReadEntryLooped(PlayUnit* unit, int32_t frames, int16_t* destination, PlayListEntry* entry,
                    int32_t position, int32_t factor = kUnscaled);
int ReadEntrySamples(PlayUnit* unit, PlayListEntry* entry, int32_t values, SampleInfo* source,
                     int16_t* destination, int32_t sourceOffset, int32_t destinationOffset,
                     int32_t factor = kUnscaled);
void ApplyTrackEnvelope(ProjektInfo* projekt, SampleInfo* track, int16_t* destination, int32_t from,
                        int32_t to, int32_t volume);
void ClearTrackRange(int16_t* buffer, int32_t values, int32_t offset);
void ClearTrackBuffers(PlayUnit* unit, int32_t frames);
void CopyLoopForward(PlayUnit* unit, int32_t frames, int32_t from, int32_t to);
void CopyLoopBackward(PlayUnit* unit, int32_t frames, int32_t from, int32_t to);
void FlagPlayDocumentChanged(ProjektInfo* projekt);
// An offline render's workers render the tracks of its next block while the
// caller finishes one; before the unit's track buffers change hands or go,
// this waits for them and undoes what the next block has not taken.
void DropAheadRender(PlayUnit* unit);

// Timed events. The records come from a reserve taken from the entry pool
// before a play starts (ReservePlayEvents, GUI thread), so queueing on the
// mixing thread never grows the pool; an exhausted reserve drops the event.
int ReservePlayEvents();
// Returns every queued event and the reserve to the entry pool (GUI thread,
// nothing playing).
void ReleasePlayEvents();
// Moves every queued event back into the reserve and zeroes both counts.
void ClearPlayEvents();
// Takes an event from the head of a list whose time lies before time, or
// null (under the play-list lock; the caller gives it back with
// RecyclePlayEvent).
PlayListEntry* TakePassedPositionEvent(int32_t time);
PlayListEntry* TakePassedMeterEvent(int32_t time);
void RecyclePlayEvent(PlayListEntry* event);

int QueuePositionEvent(int32_t position);
int QueueMeterEvent(PlayUnit* unit, int64_t time, int32_t left, int32_t right, int32_t channel);
void QueueBlockPositions(PlayUnit* unit, int32_t position, int32_t frames);
void QueueTrackLevels(PlayUnit* unit, const int16_t* block, int32_t offset, int32_t pairs,
                      int32_t* peakL, int32_t* peakR, int32_t channel, int64_t timeOffset,
                      int32_t stride);
