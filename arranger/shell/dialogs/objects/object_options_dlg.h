#pragma once

// The object option dialog: two choices and two numbers that stay from one
// opening to the next. Each change is kept as it is made, whichever button
// ends the dialog.

#include "platform/ui/dialogs/dialog.h"

extern int ObjectOptionFirstChoice;
extern int ObjectOptionSecondChoice;
extern int ObjectOptionFirstNumber;
extern int ObjectOptionSecondNumber;

class CObjectOptionsDlg : public platform::Dialog {
public:
    explicit CObjectOptionsDlg(platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int m_FirstNumber = 0;
    int m_SecondNumber = 0;
};

// The leading digits of at most nine characters of the text, as a decimal
// number; 0 when there are none.
int ReadOptionNumber(const std::string& text);
