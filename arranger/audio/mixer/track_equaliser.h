#pragma once

// The arranger's use of the equaliser: three bands on every track strip,
// designed at the rate of the strip's project (the current project's for a
// strip of none), and five on the master, at the current project's rate.
//
// GUI thread. The design runs on copies; only the finished coefficients are
// swapped into the live stages, under the engine lock, so the mixing thread
// never meets half-designed coefficients and the bands' history carries on.

struct ChannelStrip;
struct MixerBlock;
struct ProjektInfo;

// Also the model's TrackEqualizerLoader, installed with the playback
// environment: a track read from a file gets its stages designed.
void LoadEqualizerStages(ChannelStrip* strip);
void LoadMasterEqualizerStages(MixerBlock* block);
// Every track strip of a project and its master stages, after it was read.
void LoadProjectEqualizerStages(ProjektInfo* projekt);
