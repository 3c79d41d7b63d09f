#pragma once

// Real FFTs in place: the forward transform of n real values leaves n/2 + 1
// complex pairs (re, im) from bin 0 in the same buffer, which must hold
// n + 2 floats; the inverse takes such a packed spectrum back to n real
// values and includes the 1/n scaling, so a forward and an inverse return
// the input at its level. n is a power of two from 4 to 131072.

#include <cstdint>

namespace platform {

inline constexpr int32_t kFftMinSize = 4;
inline constexpr int32_t kFftMaxSize = 131072;

// Makes the plans of size n now (taking the planner's lock), so a later
// transform of that size finds them ready; a real-time run plans its sizes
// before it starts. false for a size outside the range or not a power of two.
bool PrepareFft(int32_t n);

// false (buffer unchanged) for a size the layer does not take.
bool RealFft(float* buffer, int32_t n);
bool CcsFft(float* buffer, int32_t n);

} // namespace platform

namespace platform {

// A radix-2 transform of 2^order complex points in two arrays, in place,
// with the twiddle step 2 x angle / 2^order; afterwards re holds the
// magnitude / 2^order of every bin in natural order and im is scratch.
// Orders from 1 to 16; other orders leave both arrays unchanged.
void ComplexFft(float* re, float* im, int32_t order, float angle);

} // namespace platform
