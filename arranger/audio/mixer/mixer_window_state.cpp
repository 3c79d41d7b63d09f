/*
 * Turns mixer control ids and positions into gains, pans, sends and equaliser values in the strip,
 * track and mixer block records, and reads those back as positions and labels. Attaching a project
 * repairs its bank flags, points the shared ShownStrips at the bank's tracks and then builds the
 * labels, so strip edits go through that table. OnFaderChange applies one move, writing the
 * records under the engine lock, and returns linked moves instead of applying them. Meter levels
 * rise to the highest value reported and fall in DecayMeters.
 */
#include "arranger/audio/mixer/mixer_window_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/samples/sample_info.h"

namespace {

// The array position is used as the strip index 0 to 7, so the id arrays must stay in strip order.
// An absent id gives -1.
int32_t IndexOf(const int32_t (&ids)[8], int32_t id) {
    const auto* at = std::find(std::begin(ids), std::end(ids), id);
    return at == std::end(ids) ? -1 : static_cast<int32_t>(at - std::begin(ids));
}

int32_t EqIndex(int32_t id) {
    // Subtracting the first id works because the five ids run without a gap: 1013 is band 2.
    return id >= kMixerEqFaders[0] && id <= kMixerEqFaders[4] ? id - kMixerEqFaders[0] : -1;
}

} // namespace

const int32_t* MeterThresholds() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static const auto table = [] {
        std::vector<int32_t> t(kMeterSegments);
        const double db[] = {50, 45, 40, 35, 30, 25, 20, 15, 10, 8, 6, 4.5, 3, 1.5};
        t[0] = 0;
        // Full scale lowered by each dB value and cut to an integer: 50 dB gives 32768 / 316.2, so
        // t[1] is 103.
        for (int i = 0; i < 14; ++i) {
            t[static_cast<size_t>(i) + 1] =
                static_cast<int32_t>(32768.0 / std::pow(10.0, db[i] / 20.0));
        }
        t[kMeterSegments - 1] = 32767;
        return t;
    }();
    return table.data();
}

int32_t MeterLitSegments(int32_t level) {
    const int32_t* t = MeterThresholds();
    int32_t n = 0;
    while (n < kMeterSegments && level >= t[n]) {
        ++n;
    }
    // Level 0 already meets the first threshold; the minimum of 1 is for negative levels.
    return std::max(n, 1);
}

int32_t MeterLitHeight(int32_t level, int32_t height) {
    // Up to 16 segments are divided by 15, hence the cap: at a height of 130 one segment lights 8,
    // fifteen light 130 and sixteen would light 138.
    return std::min(height, MeterLitSegments(level) * height / 15);
}

// Positions 1 to 30 run from -39 to -10 dB in steps of 1 dB, those above in steps of about 0.3 dB
// up to 0 at 60. Position 0 gives -100, the value FaderLabel shows as "off".
double StripFaderDb(int32_t p) {
    if (p <= 0) {
        return -100.0;
    }
    return p <= 30 ? p - 40.0 : (p - 60) * 0.3000003000003;
}

// The two slopes meet at position 30 with -10 dB; above it a step is half a dB, so 50 is 0 dB and
// 60 is +5. Position 0 is -40 dB, not "off".
double MasterFaderDb(int32_t p) {
    return p <= 30 ? p - 40.0 : (p - 50) * 0.5;
}

std::string FaderLabel(double db) {
    if (db == 0.0) {
        return "0";
    }
    if (db > -100.0) {
        char text[16];
        // The cast cuts towards zero: -8.7 reads "-8" and -0.3 reads "0".
        std::snprintf(text, sizeof text, "%d", static_cast<int>(db));
        return text;
    }
    return "off";
}

MixerWindowState::MixerWindowState() {
    // All twenty meters get thresholds, but just the first ten get a place and the drawn flag
    // below.
    for (LevelMeter& m : meters_) {
        std::copy(MeterThresholds(), MeterThresholds() + kMeterSegments, m.thresholds);
    }
    for (int k = 0; k < 8; ++k) {
        meters_[k].left = 68 + 46 * k;
        meters_[k].top = 119;
        meters_[k].width = 9;
        meters_[k].height = 130;
        meters_[k].flags = 0x2;
    }
    for (int k = 0; k < 2; ++k) {
        meters_[8 + k].left = k == 0 ? 439 : 521;
        meters_[8 + k].top = 119;
        meters_[8 + k].width = 9;
        meters_[8 + k].height = 130;
        meters_[8 + k].flags = 0x2;
    }
}

// Without a project this falls back to the shared current block, which may be null, so callers
// check the result.
MixerBlock* MixerWindowState::Block() const {
    return projekt_ != nullptr ? &projekt_->pi_Mixer : CurrentMixerBlock;
}

void MixerWindowState::Attach(ProjektInfo* p) {
    projekt_ = p;
    centrePans_ = (OptionFlags & OPT_MONO_OUTPUT) != 0;
    if (p != nullptr) {
        // The repair may reset the first shown track, which the refresh uses to pick strips, and
        // the labels read those strips; the three steps must keep this order.
        RepairBankFlags();
        RefreshShownStrips();
        for (int k = 0; k < 8; ++k) {
            labels_[k] = FaderLabel(StripFaderDb(ControlValue(kMixerStripFaders[k])));
        }
        labels_[8] = FaderLabel(MasterFaderDb(ControlValue(kMixerMasterLeft)));
        labels_[9] = FaderLabel(MasterFaderDb(ControlValue(kMixerMasterRight)));
    }
}

void MixerWindowState::RefreshShownStrips() {
    ProjektInfo* p = projekt_;
    if (p == nullptr) {
        return;
    }
    EngineEditLock lock;
    for (int j = 0; j < kMixerStrips; ++j) {
        // A strip without a track falls back to its default record, so no pointer to a track of
        // the former bank is left behind.
        ShownStrips[j] = &MixerDefaultStrips[j];
        if (SampleInfo* t = TrackAt(p, p->pi_FirstMixerTrack + j)) {
            ShownStrips[j] = &t->si_Strip;
            // Maps the track's pan of -32768 to 32767 onto 0 to 2. The factor is slightly above
            // 1/32768, so a centred track gives 1.00003 and ControlValue's cut to an integer still
            // yields 50.
            t->si_Strip.cs_Pan = static_cast<float>((t->si_Pan + 32768) * 0.00003051851);
        }
    }
    CurrentMixerBlock = &p->pi_Mixer;
}

int32_t MixerWindowState::ShownBank() const {
    if (projekt_ == nullptr) {
        return 0;
    }
    const uint32_t flags = ReadFlagWord(projekt_->pi_Mixer.mb_Flags);
    // The lowest bit wins if several are set.
    for (int b = 0; b < 4; ++b) {
        if (flags & kMixerBankBits[b]) {
            return b;
        }
    }
    return 0;
}

void MixerWindowState::RepairBankFlags() {
    ProjektInfo* p = projekt_;
    if (p == nullptr) {
        return;
    }
    const uint32_t flags = ReadFlagWord(p->pi_Mixer.mb_Flags);
    const uint32_t all =
        kMixerBankBits[0] | kMixerBankBits[1] | kMixerBankBits[2] | kMixerBankBits[3];
    // A first track of 0 belongs to bank 0, so a higher bank's bit beside it is replaced as well.
    if ((flags & all) == 0 || p->pi_FirstMixerTrack == 0) {
        ClearFlagBits(p->pi_Mixer.mb_Flags, all);
        SetFlagBits(p->pi_Mixer.mb_Flags, kMixerBankBits[0]);
        p->pi_FirstMixerTrack = 0;
    }
}

bool MixerWindowState::SelectBank(int32_t bank) {
    ProjektInfo* p = projekt_;
    if (p == nullptr || bank < 0 || bank > 3) {
        return false;
    }
    // A higher bank needs a track of its own: with 16 tracks bank 1 opens and bank 2 is refused.
    if (bank > 0 && p->pi_TrackCount <= 8 * bank) {
        return false;
    }
    if (ShownBank() == bank && p->pi_FirstMixerTrack == 8 * bank) {
        return false;
    }
    const uint32_t all =
        kMixerBankBits[0] | kMixerBankBits[1] | kMixerBankBits[2] | kMixerBankBits[3];
    ClearFlagBits(p->pi_Mixer.mb_Flags, all);
    SetFlagBits(p->pi_Mixer.mb_Flags, kMixerBankBits[bank]);
    // Must be set before the refresh, which picks the strips from it; the labels then read those
    // strips.
    p->pi_FirstMixerTrack = 8 * bank;
    RefreshShownStrips();
    for (int k = 0; k < 8; ++k) {
        labels_[k] = FaderLabel(StripFaderDb(ControlValue(kMixerStripFaders[k])));
        // Otherwise peaks of the former bank's tracks would show on the new ones until they
        // decayed.
        meters_[k].level = 0;
    }
    return true;
}

// Strip controls are answered from ShownStrips before the block is checked, so they work without
// one. An unknown id gives 0.
int32_t MixerWindowState::ControlValue(int32_t id) const {
    const MixerBlock* mb = Block();
    if (int32_t k = IndexOf(kMixerStripFaders, id); k >= 0) {
        return ShownStrips[k] != nullptr ? static_cast<int32_t>(ShownStrips[k]->cs_FaderPos) : 60;
    }
    if (int32_t k = IndexOf(kMixerSendKnobs, id); k >= 0) {
        return ShownStrips[k] != nullptr ? static_cast<int32_t>(ShownStrips[k]->cs_Send0 * 50) : 0;
    }
    if (int32_t k = IndexOf(kMixerPanKnobs, id); k >= 0) {
        return ShownStrips[k] != nullptr ? static_cast<int32_t>(ShownStrips[k]->cs_Pan * 50)
                                         : ResetValue(id);
    }
    if (mb == nullptr) {
        return ResetValue(id);
    }
    if (id == kMixerMasterLeft) {
        return static_cast<int32_t>(mb->mb_FaderL);
    }
    if (id == kMixerMasterRight) {
        return static_cast<int32_t>(mb->mb_FaderR);
    }
    if (int32_t b = EqIndex(id); b >= 0) {
        // Inverse of the step in OnFaderChange: half a dB per position around 25, so 3 dB gives
        // 31.
        return static_cast<int32_t>(mb->mb_EqBands[b].gainDb * 2 + 25);
    }
    if (id == kMixerReturnKnob) {
        return static_cast<int32_t>(mb->mb_Return0 * 50);
    }
    return 0;
}

int32_t MixerWindowState::ResetValue(int32_t id) const {
    if (IndexOf(kMixerStripFaders, id) >= 0) {
        return 60;
    }
    if (id == kMixerMasterLeft || id == kMixerMasterRight || id == kMixerReturnKnob) {
        return 50;
    }
    if (EqIndex(id) >= 0) {
        return 25;
    }
    if (int32_t k = IndexOf(kMixerPanKnobs, id); k >= 0) {
        // Without mono output, neighbouring strips reset to hard left and hard right as a pair.
        return centrePans_ ? 50 : (k % 2 == 0 ? 0 : 100);
    }
    return 0;
}

void MixerWindowState::ApplyStripFader(int32_t k, int32_t p) {
    const double db = StripFaderDb(p);
    // The label follows the control even when there is no strip to write to.
    labels_[k] = FaderLabel(db);
    ChannelStrip* strip = ShownStrips[k];
    if (strip == nullptr) {
        return;
    }
    // Position 0 needs a true zero; its -100 dB would still leave a gain of 0.00001.
    const auto gain = static_cast<float>(p <= 0 ? 0.0 : std::pow(10.0, db / 20.0));
    EngineEditLock lock;
    strip->cs_FaderPos = static_cast<float>(p);
    strip->cs_Gain = gain;
    if (IsArrangement(projekt_)) {
        if (SampleInfo* t = TrackAt(projekt_, projekt_->pi_FirstMixerTrack + k)) {
            // The renderer adds the 32768 back. Position 30 is -10 dB, a gain of 0.3162, stored as
            // 20724 - 32768 = -12044.
            t->si_Volume = static_cast<int32_t>(gain * 65536.0f) - 32768;
        }
    }
}

void MixerWindowState::ApplyMasterFader(int32_t side, int32_t p) {
    const double db = MasterFaderDb(p);
    labels_[8 + side] = FaderLabel(db);
    MixerBlock* mb = Block();
    if (mb == nullptr) {
        return;
    }
    // No zero case as for the strips: position 0 gives a gain of 0.01.
    const auto gain = static_cast<float>(std::pow(10.0, db / 20.0));
    EngineEditLock lock;
    if (side == 0) {
        mb->mb_GainL = gain;
        mb->mb_FaderL = static_cast<float>(p);
    } else {
        mb->mb_GainR = gain;
        mb->mb_FaderR = static_cast<float>(p);
    }
}

void MixerWindowState::ApplyPan(int32_t k, int32_t v) {
    ChannelStrip* strip = ShownStrips[k];
    if (strip == nullptr) {
        return;
    }
    EngineEditLock lock;
    // The knob's 0 to 100 becomes 0 to 2 in the strip and about -32768 to 32767 in the track; 50
    // gives 1 and 0. RefreshShownStrips rebuilds the strip's value from the track's, so both are
    // written together.
    strip->cs_Pan = static_cast<float>(v * 0.02);
    if (IsArrangement(projekt_)) {
        if (SampleInfo* t = TrackAt(projekt_, projekt_->pi_FirstMixerTrack + k)) {
            // Hard right is the largest pan the balance law takes.
            t->si_Pan = std::min(static_cast<int32_t>(v * 655.36) - 32768, 32767);
        }
    }
}

void MixerWindowState::ApplySend(int32_t k, int32_t v) {
    ChannelStrip* strip = ShownStrips[k];
    if (strip == nullptr) {
        return;
    }
    EngineEditLock lock;
    strip->cs_Send0 = static_cast<float>(v * 0.02);
    if (IsArrangement(projekt_)) {
        if (SampleInfo* t = TrackAt(projekt_, projekt_->pi_FirstMixerTrack + k)) {
            // The track's copy is scaled so that 100 is 32768: a knob at 50 stores 1 in the strip
            // and 16384 here.
            t->si_Send0 = static_cast<int32_t>(v * 327.68);
        }
    }
}

std::vector<LinkedMove> MixerWindowState::OnFaderChange(int32_t id, int32_t value,
                                                        int32_t previous) {
    std::vector<LinkedMove> moves;
    // A Shift double click passes -2, so it does not count as a drag here and is handled with the
    // pans alone.
    const bool shift = previous >= 0;
    if (int32_t k = IndexOf(kMixerStripFaders, id); k >= 0) {
        ApplyStripFader(k, value);
        if (shift) {
            // Flipping the lowest bit pairs strips 0 and 1, 2 and 3, and so on. The partner moves
            // by the same distance: from 40 to 35 here takes a partner at 50 to 45.
            const int32_t partner = k ^ 1;
            const int32_t moved =
                std::clamp(ControlValue(kMixerStripFaders[partner]) + value - previous, 0, 60);
            moves.push_back({kMixerStripFaders[partner], moved});
        }
        if (projekt_ != nullptr) {
            CurrentServices().DrawVideoPreview(projekt_, std::min(projekt_->pi_MarkedRange.mr_Start,
                                                                  projekt_->pi_MarkedRange.mr_End));
        }
    } else if (id == kMixerMasterLeft || id == kMixerMasterRight) {
        const int32_t side = id == kMixerMasterLeft ? 0 : 1;
        ApplyMasterFader(side, value);
        if (shift) {
            const int32_t other = side == 0 ? kMixerMasterRight : kMixerMasterLeft;
            moves.push_back({other, std::clamp(ControlValue(other) + value - previous, 0, 60)});
        }
    } else if (int32_t b = EqIndex(id); b >= 0) {
        MixerBlock* mb = Block();
        if (mb != nullptr) {
            {
                // The inner scope releases the lock before the equaliser design below takes it.
                EngineEditLock lock;
                mb->mb_EqBands[b].gainDb = static_cast<float>((value - 25) * 0.5);
            }
            // The design takes the lock to install the stages.
            LoadMasterEqualizerStages(mb);
        }
    } else if (int32_t k = IndexOf(kMixerSendKnobs, id); k >= 0) {
        ApplySend(k, value);
    } else if (int32_t k = IndexOf(kMixerPanKnobs, id); k >= 0) {
        // Pans link to the next knob, not to the pair as faders do, so the last strip has no
        // partner.
        const int32_t before = k < 7 ? ControlValue(kMixerPanKnobs[k + 1]) : 0;
        ApplyPan(k, value);
        // A Shift double click mirrors the neighbour: 0 here sends 100 there.
        if (k < 7 && previous == -2) {
            moves.push_back({kMixerPanKnobs[k + 1], 100 - value});
        } else if (k < 7 && shift) {
            // A Shift drag turns the neighbour the opposite way: 40 to 45 here takes 60 to 55
            // there.
            moves.push_back(
                {kMixerPanKnobs[k + 1], std::clamp(before - (value - previous), 0, 100)});
        }
    } else if (id == kMixerReturnKnob) {
        MixerBlock* mb = Block();
        if (mb != nullptr) {
            EngineEditLock lock;
            mb->mb_Return0 = static_cast<float>(value * 0.02);
            // The zero case avoids the logarithm of 0; position 50 is a factor of 1, or 0 dB.
            mb->mb_Return0Db =
                value == 0 ? -100.0f : static_cast<float>(20.0 * std::log10(mb->mb_Return0));
        }
    }
    return moves;
}

void MixerWindowState::SetMeterLevel(int32_t track, int32_t left, int32_t right) {
    if (!IsArrangement(projekt_)) {
        return;
    }
    // Track -1 is the master pair. Levels are kept as a running maximum, so a short peak lasts
    // until DecayMeters lowers it.
    if (track == -1) {
        meters_[8].level = std::max(meters_[8].level, left);
        meters_[9].level = std::max(meters_[9].level, right);
        return;
    }
    // Levels of tracks outside the shown bank are dropped.
    const int32_t strip = track - projekt_->pi_FirstMixerTrack;
    if (strip < 0 || strip >= 8) {
        return;
    }
    const SampleInfo* t = TrackAt(projekt_, track);
    // One strip has one bar: a stereo track shows its louder side, any other the left value.
    const int32_t v = t != nullptr && t->si_Channels == 2 ? std::max(left, right) : left;
    meters_[strip].level = std::max(meters_[strip].level, v);
}

void MixerWindowState::DecayMeters() {
    if (projekt_ == nullptr) {
        return;
    }
    for (int k = 0; k < 10; ++k) {
        // While recording, a target track's meter is left alone here and keeps its level.
        if (k < 8 && Recording().RecordActive) {
            const SampleInfo* t = TrackAt(projekt_, projekt_->pi_FirstMixerTrack + k);
            if (t != nullptr && (ReadFlagWord(t->si_TrackFlags) & kRecordTargetTrack)) {
                continue;
            }
        }
        // The cut to an integer lets the level reach 0: a level of 1 becomes 0.7 and then 0.
        meters_[k].level = static_cast<int32_t>(meters_[k].level * meters_[k].decay);
    }
}

void MixerWindowState::ResetMeters(bool) {
    for (int k = 0; k < 10; ++k) {
        meters_[k].decay = kMeterDecay;
        // The decay factor is restored in any case, but levels are cleared for an arrangement
        // alone.
        if (IsArrangement(projekt_)) {
            meters_[k].level = 0;
        }
    }
}
