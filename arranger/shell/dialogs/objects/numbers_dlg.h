#pragma once

// The two number-entry dialogs of the effect commands: one value (template
// 199) or two tempi (template 1681), each accepted only inside the caller's
// range.

#include <cstdint>

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

class CNumbersDlg : public CBackgroundDlg {
public:
    explicit CNumbersDlg(platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string m_Caption;
    std::string m_Label;
    double m_Value = 0.0;

private:
    CRepeatButton ok_, cancel_;
};

class CNumbersExDlg : public CBackgroundDlg {
public:
    explicit CNumbersExDlg(platform::Window* parent);

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string m_Caption;
    double m_First = 0.0;
    double m_Second = 0.0;

private:
    CRepeatButton ok_, cancel_;
};

// 1 after OK with the value inside [minimum, maximum], 0 after cancel (the
// value unchanged). A value outside the range shows message 320 and the
// dialog runs again.
int RunNumbersDlg(float& value, uint32_t captionId, const char* label, float minimum,
                  float maximum);
int RunNumbersExDlg(float& first, float& second, uint32_t captionId, float minimum, float maximum);
