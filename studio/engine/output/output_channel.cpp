/*
 * Turns the equaliser bands of a channel into filter stages. The design works on shared tables, so
 * SetupEqStages loads them, runs the design and copies the stages back, group by group; two calls
 * must not overlap.
 */
#include "studio/engine/output/output_channel.h"

namespace studio {

void ResetEqBands(OutputChannel* channel) {
    for (int i = 0; i < kEqBands; ++i)
        channel->eqBands[i] = EqBand{0.0f, kEqFrequencies[i], 1.0f};
}

void SetupEqStages(OutputChannel* channel, int flag) {
    if (channel == nullptr || channel->format == nullptr)
        return;
    const double rate = channel->format->samplesPerSec;
    // The shared design works on five bands at a time.
    for (int first = 0; first < kEqBands; first += kEqualizerDesignBands) {
        EqualizerDesignCount = kEqualizerDesignBands;
        for (int i = 0; i < kEqualizerDesignBands; ++i) {
            const EqBand& band = channel->eqBands[first + i];
            EqualizerStageParams& p = EqualizerDesignTable[i];
            p.ep_Frequency = band.frequency;
            p.ep_GainDb = band.gain;
            float width = band.width > 0.0f ? band.width : 1.0f;
            p.ep_Bandwidth = band.frequency / width;
            // A 1000 Hz band of width 1 gets 1000 when boosted and 2000 when cut; 0 dB counts as a
            // cut here.
            if (band.gain <= 0.0f)
                p.ep_Bandwidth *= 2.0f;
            // The old stage goes in first, so that its history survives the design.
            EqualizerWorkStages[i] = channel->eqStages[first + i];
        }
        DesignEqualizerStages(rate);
        LoadStageCoefficients(0);
        for (int i = 0; i < kEqualizerDesignBands; ++i)
            channel->eqStages[first + i] = EqualizerWorkStages[i];
    }
}

} // namespace studio
