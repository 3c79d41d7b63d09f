#pragma once

// What the playback settings dialogs change, apart from the dialogs: the
// inverted slider of the rate (and of some thirty other dialogs), the rate
// from the radio group, the edit and the slider, the mix shift, the
// play-session flag, the capabilities of the play device and the rule of
// the channel device choices. The dialogs (playback_dlg.h) show these and
// hand them the user's changes.
//
// Threads: GUI thread.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class ScrollBarControl;
struct AudioDeviceCaps;
} // namespace platform

struct ProjektInfo;

// The inverted scroll bar: position max - value, so the top is the largest
// value. The bar may be null (the value is still worked out).
void InitInvertedScroll(platform::ScrollBarControl* bar, int32_t max, int32_t value);
void SetInvertedScrollPos(platform::ScrollBarControl* bar, int32_t max, int32_t value);
int32_t TrackInvertedScroll(int32_t code, int32_t thumb, platform::ScrollBarControl* bar,
                            int32_t max, int32_t value);

// Dialog 114's rate controls.
inline constexpr int32_t kRateSliderMax = 21000;
inline constexpr int32_t kRateChoices[5] = {48000, 44100, 32000, 22050, 11025};
int32_t RateFromSlider(int32_t value);
int32_t SliderFromRate(int32_t rate);
// The radio button index of a rate, -1 for another.
int32_t RateChoiceIndex(int32_t rate);
// A typed rate takes effect only when the whole text reads as 5000 to
// 48000, so that the digits typed on the way do not set 4, 44, 441 Hz.
std::optional<int32_t> ParseTypedRate(const std::string& text);
// The project's rate (nothing without a project), its information text
// and, with snapping to a bar ruler in mode 3, samples per beat from the
// tempo and the grid offset 0.
void ApplyProjectRate(ProjektInfo* projekt, int32_t rate);

// Mix shift 0, 1, 2 of the current project (pi_FormatCode).
void ApplyMixShift(ProjektInfo* projekt, int32_t shift);

// Box 707: a click toggles the project's play-session flag only with a
// project and nothing playing; the box itself follows the click always.
// Returns the box's new state.
bool TogglePlaySession(ProjektInfo* projekt, bool boxChecked, bool playing);

// The twelve format boxes of dialog 146 in template order (125..128,
// 129..132, 148, 149, 135, 136) and the five support boxes (214, 216, 218,
// 219, 217) from a device's capabilities.
struct PlaybackCapsView {
    std::string name;
    std::string version;
    std::string manufacturer;
    std::string product;
    bool formats[12];
    bool support[5];
};
PlaybackCapsView DescribePlaybackCaps(const platform::AudioDeviceCaps& caps);

// Boxes 239 and 240 of dialog 154 always differ: choosing in one what the
// other holds moves the other to 1 when the choice was 0, else to 0.
void ChooseChannelDevice(int32_t (&devices)[10], int32_t box, int32_t choice);
// The ten boxes of dialog 154 in the order of pi_ChannelDevices.
inline constexpr int32_t kChannelDeviceBoxes[10] = {238, 239, 240, 241, 242,
                                                    243, 244, 245, 246, 248};
// Whether the mixer-channel row has the group of a box (1, 2 or 3 output
// pairs by its level flags).
bool ChannelDeviceBoxEnabled(const ProjektInfo* projekt, int32_t box);
