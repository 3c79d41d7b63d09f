#pragma once

// The arranger's use of the equaliser: three bands on every track strip and
// five on the master, designed at the current project's rate.
//
// GUI thread. The design runs on copies; only the finished coefficients are
// swapped into the live stages, under the engine lock, so the mixing thread
// never meets half-designed coefficients and the bands' history carries on.

struct ChannelStrip;
struct MixerBlock;
struct ProjektInfo;

void LoadEqualizerStages(ChannelStrip* strip);
void LoadMasterEqualizerStages(MixerBlock* block);
// Every track strip of a project and its master stages, after it was read.
void LoadProjectEqualizerStages(ProjektInfo* projekt);
