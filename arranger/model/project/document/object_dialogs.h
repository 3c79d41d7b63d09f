#pragma once

// What the object dialogs do to an arrangement once the user confirms them:
// repeated copies of the selected objects, renaming, the first selected
// object, and the option words that the display and option dialogs edit.
// The dialogs themselves are the shell's.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// count copies of object placed step, 2 x step, ... after it on the track,
// deselected and out of any saved group, sorted in by start. 1, or 0 when
// the pool ran out (the copies made so far stay).
int MakeRepeatCopies(SampleInfo* track, PlayListEntry* object, int32_t step, int32_t count);

// The span of the selected objects over every track: lo starts at pi_Size,
// hi at 0, so without a selection the step is -pi_Size.
struct RepeatSpan {
    int32_t lo;
    int32_t hi;
    int32_t Step() const { return hi - lo; }
};
RepeatSpan GetRepeatSpan(ProjektInfo* projekt);

// The repeat dialog's three numbers, kept consistent as one of them is
// edited. A count of 0 leaves the step as it is when the total changes.
struct RepeatValues {
    int32_t step;
    int32_t total;
    int32_t count;
    void SetStep(int32_t value);
    void SetTotal(int32_t value);
    void SetCount(int32_t value);
};
inline constexpr int32_t kDefaultRepeatCount = 10;

// The confirmed repeat: every selected object gets a new group id (its old
// one saved) and count copies; that group is then selected, the arrangement
// grows to lo + step x (count + 2) when that is longer, and the change is
// counted and undoable. 0 when the pool ran out: the copies made stay and
// nothing after them is done.
int RepeatSelectedObjects(ProjektInfo* projekt, const RepeatSpan& span, int32_t step,
                          int32_t count);

// The first selected object of any open arrangement, and its arrangement.
PlayListEntry* FindSelectedEntryInArrangements(ProjektInfo** arrangement = nullptr);

// The name dialog's text on every selected object of the unlocked tracks.
void NameSelectedObjects(ProjektInfo* projekt, const char* name);
inline constexpr int kObjectNameChars = 30;

// The information dialog's OK: the object and, in the arrangement, its
// selected stereo partner take the name and are drawn anew.
void RenameInfoObject(ProjektInfo* arrangement, PlayListEntry* object, const char* name);

// Check states are 1 or 0, as the dialogs exchange them.
// The option flags dialog's four bits of OptionFlags, in the dialog's order
// (check boxes 281, 277, 280, 278).
inline constexpr int kOptionFlagBits[4] = {18, 15, 17, 16};
void ReadOptionFlagChecks(int checks[4]);
void WriteOptionFlagChecks(const int checks[4]);

// The display options dialog: bits 0 to 7 of both display option words;
// writing keeps the higher bits and redraws every arrangement and physical
// project window.
void ReadDisplayOptionChecks(int checks[16]);
void WriteDisplayOptionChecks(const int checks[16]);
