#pragma once

// The vector forms of MixTracksToBlock's per-track add (see mix_kernels.h),
// one source per instruction set, sharing nothing with inline linkage beyond
// this header and the intrinsics. Each adds the first frames of the track it
// can take whole vectors of and returns how many; the caller adds the rest.

#include <cstdint>

// Per output channel: the sample shifted right by `shift`, or (gain[c] >= 0)
// the sample times gain[c] shifted right by 15; added with 16-bit saturation.
struct TrackAdd {
    const int16_t* ta_Source;
    int32_t ta_Frames;
    int32_t ta_StereoTrack;
    int32_t ta_Shift;
    int32_t ta_Gain[2]; // -1: shift only
};

int32_t AddTrackStereoSse2(int16_t* out, const TrackAdd& add);
int32_t AddTrackMonoSse2(int16_t* out, const TrackAdd& add);
int32_t AddTrackStereoAvx2(int16_t* out, const TrackAdd& add);
int32_t AddTrackMonoAvx2(int16_t* out, const TrackAdd& add);
// Every track of `adds` (of equal frames) into stereo out in turn, a run of
// frames at a time with its sum held in registers across the tracks; the
// frames done, the same for each track, or 0 where a track is beyond the
// vector form.
int32_t AddTracksStereoAvx2(int16_t* out, const TrackAdd* adds, int32_t count);
