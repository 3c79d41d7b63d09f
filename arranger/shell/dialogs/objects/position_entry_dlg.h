#pragma once

// The marked range of a project typed in four notations at once: samples,
// milliseconds, time code and bars, for its start, end and length. A field
// the user changed is read when it loses the focus and applies at once.

#include <cstdint>
#include <string>

#include "platform/ui/dialogs/dialog.h"

struct ProjektInfo;

class CPositionEntryDlg : public platform::Dialog {
public:
    explicit CPositionEntryDlg(platform::Window* parent);

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int32_t m_Length = 0;
    int32_t m_Start = 0;
    int32_t m_End = 0;
    ProjektInfo* m_Projekt = nullptr;

    // Reads one field (as its losing the focus does).
    void FieldLeft(int id);

private:
    enum Row { kStartRow, kEndRow, kLengthRow };
    void ShowRow(Row row);
    void ApplyStart(int32_t start);
    void ApplyEnd(int32_t end);
    void ApplyLength(int32_t length);
    // The marked range becomes [start, end], drawn again; the changed row
    // and the one it moves are shown.
    void SetRange(int32_t start, int32_t end, Row changed);

    std::string shown_[3][4];
};

// Runs the dialog over the project's marked range.
void RunPositionEntryDlg(ProjektInfo* projekt);
