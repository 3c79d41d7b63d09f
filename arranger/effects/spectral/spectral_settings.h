#pragma once

// What the spectral editor's advanced settings write: each control one
// field of the parameters, at once, and whether the editor must analyse
// again or only redraw.

#include <cstdint>
#include <string>

enum class SpectralSettingEffect { None, Redraw, Reanalyse };

struct SpectralSettingResult {
    SpectralSettingEffect effect = SpectralSettingEffect::None;
    // The edit's text must become "%d" of value (the number was limited).
    bool corrected = false;
    int32_t value = 0;
};

// An edit (336, 337, 346, 347, 365) whose text changed: at most 10
// characters read as a decimal number, 0 when it is none.
SpectralSettingResult ApplySpectralSettingText(int32_t id, const std::string& text);
// A radio button clicked, or a list (350, 351) whose selection became index.
SpectralSettingEffect ApplySpectralSettingChoice(int32_t id, int32_t index = 0);
// The buttons that show the current values (check marks to set).
bool SpectralSettingChecked(int32_t id);
