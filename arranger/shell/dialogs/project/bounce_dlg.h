#pragma once

// The bounce dialog (template 129): the marked range or the whole
// arrangement, the kept option 204 and, for rows of left-right pairs, the
// separate left and right tracks; after OK the arrangement is bounced.

#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;

inline constexpr int IDD_BOUNCE = 129;
inline constexpr int IDC_BOUNCE_RANGE = 155;
inline constexpr int IDC_BOUNCE_WHOLE = 156;
inline constexpr int IDC_BOUNCE_OPTION = 204;
inline constexpr int IDC_BOUNCE_SEPARATE = 271;

class CBounceDlg : public CPaintedDlg {
public:
    CBounceDlg(ProjektInfo* arrangement, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;

    int whole = 0;
    int option = 0;
    int separate = 0;

private:
    ProjektInfo* arrangement_;
};

// 1 when the arrangement was bounced.
int32_t RunBounceDlg(ProjektInfo* arrangement);
