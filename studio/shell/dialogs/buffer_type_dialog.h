#pragma once

#include "platform/audio/audio_format.h"
#include "platform/ui/dialogs/dialog.h"

namespace studio {

class CSoundEngine;

// The output buffer-type dialog (template 102): the sixteen PCM formats of
// 8,000 to 44,100 Hz, 8 or 16 bits, mono or stereo, for the format the
// device plays the output in (the engine's primary format). Apply, OK and
// a double click set the selected one; OK then closes in any case.
class CDSBufferTypeDlg : public platform::Dialog {
public:
    CDSBufferTypeDlg(CSoundEngine* engine, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The list entry of a format (-1 for none of the sixteen) and the
    // format of an entry: index = rate index x 4 + (16-bit ? 2 : 0) +
    // (stereo ? 1 : 0).
    static int FormatIndex(const platform::WaveFormat& format);
    static platform::WaveFormat FormatOfIndex(int index);
    static const char* FormatText(int index);

private:
    // Sets the selected format; a refused one is said in a message box.
    void Apply();
    CSoundEngine* engine_;
};

} // namespace studio
