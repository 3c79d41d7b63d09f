/*
 * Turns a centre frequency and bandwidth into the three coefficients of a two-pole recursion and
 * clears its output history; designing leaves the history alone, so a fresh record needs both
 * calls.
 */
#include "arranger/model/edit/resonator.h"

#include <cmath>
#include <cstring>

#include "arranger/model/samples/sample_info.h"

namespace {

// pi as the resonator design has always taken it.
constexpr double kPi = 3.141592654;

} // namespace

void InitResonatorCoeffs(FilterState* record, double rate, double centre, double bandwidth) {
    const double c3 = std::exp(-2.0 * kPi * bandwidth / rate);
    const double c2 = std::cos(2.0 * kPi * centre / rate) * (-4.0 * c3) / (c3 + 1.0);
    // At centre = rate / 4 the cosine is practically 0, c2 vanishes and c1 comes to sqrt(1 - c3 *
    // c3).
    const double c1 = std::sqrt(((c3 + 1.0) * (c3 + 1.0) - c2 * c2) * (1.0 - c3) / (c3 + 1.0));
    record->fs_A0 = c1;
    record->fs_B1 = c2;
    record->fs_B2 = c3;
    const float kept[2] = {static_cast<float>(centre), static_cast<float>(bandwidth)};
    static_assert(sizeof kept == sizeof record->fs_Unused);
    std::memcpy(&record->fs_Unused, kept, sizeof kept);
}

void ResetFilterState(FilterState* record) {
    record->fs_Y1 = 0.0;
    record->fs_Y2 = 0.0;
}
