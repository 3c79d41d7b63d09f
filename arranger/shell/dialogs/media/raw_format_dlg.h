#pragma once

// The format of a file read as headerless sample data (template 156): three
// radio groups for the sample format, the channels and the storage.

#include <cstdint>

#include "platform/ui/dialogs/dialog.h"

struct RawFormatChoice;

class CRawFormatDlg : public platform::Dialog {
public:
    explicit CRawFormatDlg(platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int m_Format = 0;   // 16-bit LE, 16-bit BE, 8-bit 0..255, 8-bit -128..127
    int m_Channels = 0; // mono, stereo
    int m_Storage = 0;  // HD, RAM
};

// Runs the dialog over the proposed choice; true with the confirmed one.
bool RunRawFormatChoice(RawFormatChoice& choice);
