#pragma once

#include "studio/engine/effects/video_effect.h"

// The studio's visual effects independent of the visualisation component:
// the three frame services, the 47 picture and playback effects and the
// preset sequence, made once at start-up and deleted at exit.
namespace studio {

class CStrobeEffect;

// Makes the services, then the effects in catalogue order (which is the
// order they process a frame), then the preset sequence through its
// factory. Returns 1. GUI thread, before any render pass.
int CreateVisualEffects();
// Deletes every service and every registered effect (also those the
// visualisation host added) and clears the pointers. Returns 1. Only after
// the message-and-timer thread has stopped.
int DestroyVisualEffects();

// "Stroboskop - Takt", "- Halbe", "- Viertel" and "- Achtel" (numbers 39 to
// 42), which the video engine asks for their pulse; null outside the
// catalogue's life.
extern CStrobeEffect* gStrobeEffects[4];
// The strobe of an effect number 39 to 42; null for others.
CStrobeEffect* StrobeForEffect(int number);

// "Automatik" (number 62): made last, by the factory the visualisation side
// sets; the effect registers itself like every other.
using PresetSequenceFactory = CVideoEffect* (*)();
void SetPresetSequenceFactory(PresetSequenceFactory factory);

// The catalogue's numbers in creation order (rows 1 to 47, then 62).
inline constexpr int kCatalogueNumbers[] = {
    32, 33, 34, 35, 36, 37, 38, 1,  2,  3,  4,  5,  6,  15, 16, 17, 18, 19, 20, 21, 22, 39, 40, 41,
    42, 58, 7,  8,  9,  45, 46, 47, 49, 48, 50, 51, 52, 53, 54, 56, 57, 43, 44, 59, 60, 61, 23, 62};

} // namespace studio
