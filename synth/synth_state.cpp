/*
 * Converts synth settings to and from a fixed little-endian byte layout. Two tables pair byte
 * offsets with member pointers, and both directions loop over them, so a field listed there is
 * written and read at the same place. Packing fills the whole record. Unpacking tests each field
 * against the given size and changes only what it can read, so the settings need valid values
 * beforehand.
 */
#include "synth/synth_state.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ravlin {

namespace {

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Shifting makes the stored order independent of the machine's own: 0x0102 becomes 02 01
        // 00 00.
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void PutDouble(uint8_t* at, double d) {
    const uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast comes before the shift because a bare byte promotes to signed int, where 0x80
        // shifted by 24 would reach the sign bit.
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    }
    return v;
}

double GetDouble(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    }
    return std::bit_cast<double>(v);
}

struct ParameterField {
    int32_t offset;
    double TSynthParameters::*field;
};

constexpr ParameterField kParameterFields[] = {
    {kStateCutoff, &TSynthParameters::cutoff},
    {kStateEnvelopeDepth, &TSynthParameters::envelopeDepth},
    {kStateResonance, &TSynthParameters::resonance},
    {kStateAccentAmount, &TSynthParameters::accentAmount},
    {kStateFilterAttack, &TSynthParameters::filterAttack},
    {kStateDecayTime, &TSynthParameters::decayTime},
    {kStateWaveform, &TSynthParameters::waveform},
    {kStateTune, &TSynthParameters::tune},
    {kStateDistortionMix, &TSynthParameters::distortionMix},
};

struct FlagField {
    int32_t offset;
    int32_t (TSynthPattern::*flags)[kPatternSteps];
};

constexpr FlagField kFlagFields[] = {
    {kStateGates, &TSynthPattern::gate},
    {kStateSlides, &TSynthPattern::slide},
    {kStateAccents, &TSynthPattern::accent},
};

} // namespace

void PackState(const TSynthSettings& settings, TSynthStateRecord& state) {
    uint8_t* b = state.bytes;
    for (const ParameterField& f : kParameterFields) {
        PutDouble(b + f.offset, settings.params.*f.field);
    }
    PutU32(b + kStateReserved, 0);
    for (int i = 0; i < kPatternSteps; ++i) {
        // Three characters with no terminator; step 2 fills bytes 82 to 84.
        std::memcpy(b + kStateNotes + 3 * i, settings.pattern.notes[i], 3);
    }
    for (const FlagField& f : kFlagFields) {
        for (int i = 0; i < kPatternSteps; ++i) {
            PutU32(b + f.offset + 4 * i, static_cast<uint32_t>((settings.pattern.*f.flags)[i]));
        }
    }
}

void UnpackState(const uint8_t* bytes, int32_t size, TSynthSettings& settings) {
    // The end may equal the size. With 80 bytes, note 0 (76 to 78) is read, but note 1 would end
    // at 82 and is skipped.
    const auto covers = [size](int32_t offset, int32_t width) { return offset + width <= size; };
    for (const ParameterField& f : kParameterFields) {
        if (covers(f.offset, 8)) {
            const double d = GetDouble(bytes + f.offset);
            if (std::isfinite(d)) {
                settings.params.*f.field = d;
            }
        }
    }
    for (int i = 0; i < kPatternSteps; ++i) {
        if (covers(kStateNotes + 3 * i, 3)) {
            std::memcpy(settings.pattern.notes[i], bytes + kStateNotes + 3 * i, 3);
        }
    }
    for (const FlagField& f : kFlagFields) {
        for (int i = 0; i < kPatternSteps; ++i) {
            if (covers(f.offset + 4 * i, 4)) {
                (settings.pattern.*f.flags)[i] =
                    static_cast<int32_t>(GetU32(bytes + f.offset + 4 * i));
            }
        }
    }
}

} // namespace ravlin
