#pragma once

// The instruction set of the mixer's vector kernels, chosen once from what
// the processor has. Every path gives the same bits; tests and benchmarks
// force one to compare them.

enum class SimdPath : int { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The widest path the processor runs.
SimdPath BestSimdPath();
SimdPath ActiveSimdPath();
// Chooses a path; one the processor cannot run is refused (false).
bool ForceSimdPath(SimdPath path);
