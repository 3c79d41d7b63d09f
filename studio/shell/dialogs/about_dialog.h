#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs/dialog.h"
#include "studio/lists/small_controls.h"

namespace studio {

// The studio's about box (template 1554): the product line, the free
// memory, the build and its date, and three link labels. While it opens it
// slows the message-and-timer thread down.
class CStudioAboutDlg : public platform::Dialog {
public:
    explicit CStudioAboutDlg(platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;

    // The free-memory line for kilobytes of free memory (0 when unknown).
    static std::string FreeRamText(int64_t kilobytes);

private:
    CHyperLink makerLink_, codecLink_, cddbLink_;
};

} // namespace studio
