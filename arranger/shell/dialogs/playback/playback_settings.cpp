/*
 * Holds the arithmetic and rules behind the playback dialogs: inverted scroll bars, rate
 * conversion and parsing, project changes, device capabilities and channel device choices. The
 * dialogs pass in values or a project and show what comes back; nothing is remembered here between
 * calls. Functions taking a project accept null and then change nothing.
 */
#include "arranger/shell/dialogs/playback/playback_settings.h"

#include <cstdlib>

#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "platform/audio/audio_format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"

void InitInvertedScroll(platform::ScrollBarControl* bar, int32_t max, int32_t value) {
    if (bar != nullptr) {
        bar->setScrollRange(0, max, false);
        bar->setScrollPos(max - value);
    }
}

void SetInvertedScrollPos(platform::ScrollBarControl* bar, int32_t max, int32_t value) {
    if (bar != nullptr) {
        bar->setScrollPos(max - value);
    }
}

// Returns the new value and moves the bar to match. Up means a larger value, so SB_LINEUP adds 1
// although the bar position falls by 1.
int32_t TrackInvertedScroll(int32_t code, int32_t thumb, platform::ScrollBarControl* bar,
                            int32_t max, int32_t value) {
    switch (code) {
    case platform::SB_THUMBTRACK:
    case platform::SB_THUMBPOSITION:
        if (bar != nullptr) {
            bar->setScrollPos(thumb);
        }
        return max - thumb;
    case platform::SB_LINEUP:
        value = value < max ? value + 1 : value;
        break;
    case platform::SB_LINEDOWN:
        value = value > 0 ? value - 1 : value;
        break;
    // A page moves only if all 10 steps fit: with max 21000, 20990 goes to 21000 but 20991 stays.
    // Downwards, 10 goes to 0 and 9 stays.
    case platform::SB_PAGEUP:
        value = value <= max - 10 ? value + 10 : value;
        break;
    case platform::SB_PAGEDOWN:
        value = value > 9 ? value - 10 : value;
        break;
    case platform::SB_TOP:
        value = max;
        break;
    case platform::SB_BOTTOM:
        value = 0;
        break;
    // Other codes, such as the end of a scroll, leave both bar and value alone.
    default:
        return value;
    }
    SetInvertedScrollPos(bar, max, value);
    return value;
}

// One step is 2 Hz: 0 is 6000 Hz and 21000 is 48000 Hz.
int32_t RateFromSlider(int32_t value) {
    return 2 * value + 6000;
}

int32_t SliderFromRate(int32_t rate) {
    // The division drops an odd Hz: 11025 gives 2512, which converts back to 11024.
    return (rate - 6000) / 2;
}

int32_t RateChoiceIndex(int32_t rate) {
    for (int32_t i = 0; i < 5; ++i) {
        if (kRateChoices[i] == rate) {
            return i;
        }
    }
    return -1;
}

std::optional<int32_t> ParseTypedRate(const std::string& text) {
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long rate = std::strtol(text.c_str(), &end, 10);
    // Text without digits, or with anything after them, is refused along with rates out of range.
    if (end == text.c_str() || *end != '\0' || rate < 5000 || rate > 48000) {
        return std::nullopt;
    }
    return static_cast<int32_t>(rate);
}

void ApplyProjectRate(ProjektInfo* p, int32_t rate) {
    if (p == nullptr) {
        return;
    }
    SetSampleRate(p, rate);
    CurrentServices().UpdateProjectInfoText(p);
    // The grid is redone only while it depends on the rate. At 44100 Hz and tempo 120 a beat is
    // 44100 * 60 / 120 = 22050 samples; the tempo test also keeps the division from zero.
    if (p->pi_SnapOn && p->pi_CursorStripRaised && p->pi_SnapMode == 3 && p->pi_Tempo > 0) {
        p->pi_SamplesPerBeat = rate * 60.0 / p->pi_Tempo;
        p->pi_GridOffset = 0;
        CurrentServices().RedrawArrangement(p);
    }
}

void ApplyMixShift(ProjektInfo* p, int32_t shift) {
    if (p != nullptr && shift >= 0 && shift <= 2) {
        p->pi_FormatCode = shift;
    }
}

bool TogglePlaySession(ProjektInfo* p, bool boxChecked, bool playing) {
    // boxChecked is the state before the click, so its opposite is the new one, returned even if
    // the flag stays unchanged.
    const bool now = !boxChecked;
    if (p != nullptr && !playing) {
        p->pi_Flags2 = now ? p->pi_Flags2 | PI2_PLAY_SESSION : p->pi_Flags2 & ~PI2_PLAY_SESSION;
    }
    return now;
}

PlaybackCapsView DescribePlaybackCaps(const platform::AudioDeviceCaps& caps) {
    PlaybackCapsView v{};
    v.name = caps.name;
    // High byte is the major number, low byte the minor, both in decimal: 0x0512 reads "5.18".
    v.version = std::to_string((caps.driverVersion >> 8) & 0xFF) + "." +
                std::to_string(caps.driverVersion & 0xFF);
    v.manufacturer = std::to_string(caps.manufacturerId);
    v.product = std::to_string(caps.productId);
    // The standard format bits run 8-bit mono, 8-bit stereo, 16-bit mono,
    // 16-bit stereo for 11.025, 22.05 and 44.1 kHz.
    for (int i = 0; i < 12; ++i) {
        v.formats[i] = (caps.formats >> i) & 1u;
    }
    // Support bits: pitch 0x1, playback rate 0x2, volume 0x4, left/right
    // volume 0x8, synchronous 0x10.
    for (int i = 0; i < 5; ++i) {
        v.support[i] = (caps.support >> i) & 1u;
    }
    return v;
}

void ChooseChannelDevice(int32_t (&devices)[10], int32_t box, int32_t choice) {
    int32_t index = -1;
    for (int32_t i = 0; i < 10; ++i) {
        if (kChannelDeviceBoxes[i] == box) {
            index = i;
        }
    }
    // An id outside the table changes nothing.
    if (index < 0) {
        return;
    }
    devices[index] = choice;
    // Entries 1 and 2 are boxes 239 and 240. If 240 holds 3 and 3 is chosen in 239, 240 moves to
    // 0; if both would be 0, 240 moves to 1.
    if (index == 1 || index == 2) {
        const int32_t other = index == 1 ? 2 : 1;
        if (devices[other] == choice) {
            devices[other] = choice == 0 ? 1 : 0;
        }
    }
}

bool ChannelDeviceBoxEnabled(const ProjektInfo* p, int32_t box) {
    if (p == nullptr || p->pi_MixerRow == nullptr) {
        return false;
    }
    const MixerChannelRow& row = *p->pi_MixerRow;
    int32_t group = 0;
    if (box == 239 || box == 240) {
        group = 1;
    } else if (box >= 241 && box <= 243) {
        group = 2;
    } else if (box >= 244 && box <= 248) {
        group = 3;
    }
    // Box 238 is in group 0 and needs only a mixer row; the others follow the level flag of their
    // group.
    return group == 0 || row.mc_LevelFlags[group] != 0;
}
