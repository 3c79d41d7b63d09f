/*
 * Keeps two list choices and two numbers in globals and lets a dialog edit them. The constructor
 * copies the numbers into members for the data exchange, and onInitDialog fills the lists and
 * selects the stored choices. From then on onMessage writes each change it is notified of straight
 * to the globals, so nothing waits for the dialog to be confirmed.
 */
#include "arranger/shell/dialogs/objects/object_options_dlg.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "arranger/model/core/error_report.h"
#include "platform/ui/controls/controls.h"
#include "resources/arranger/resource.h"

using namespace platform;

int ObjectOptionFirstChoice = 0;
int ObjectOptionSecondChoice = 0;
int ObjectOptionFirstNumber = 0;
int ObjectOptionSecondNumber = 0;

namespace {

constexpr int kFirstChoice = 178, kSecondChoice = 179, kFirstNumber = 180, kSecondNumber = 181;
// Nine digits fit an int whatever they are: 999999999 is below 2147483647, while a tenth digit
// could pass it.
constexpr int kMaxDigits = 9;

} // namespace

// A sign or leading blank uses up one of the nine characters: "-123456789" is cut to "-12345678"
// before it is converted. Conversion stops at the first character that is no digit, so "12a" gives
// 12.
int ReadOptionNumber(const std::string& text) {
    return static_cast<int>(std::strtol(text.substr(0, kMaxDigits).c_str(), nullptr, 10));
}

CObjectOptionsDlg::CObjectOptionsDlg(Window* parent)
    : Dialog(IDD_OBJECT_OPTIONS, parent), m_FirstNumber(ObjectOptionFirstNumber),
      m_SecondNumber(ObjectOptionSecondNumber) {}

void CObjectOptionsDlg::doDataExchange(DataExchange& dx) {
    ddxInt(dx, kFirstNumber, m_FirstNumber, -999999999, 999999999);
    ddxInt(dx, kSecondNumber, m_SecondNumber, -999999999, 999999999);
}

bool CObjectOptionsDlg::onInitDialog() {
    Dialog::onInitDialog();
    for (int id : {kFirstNumber, kSecondNumber})
        if (auto* edit = dynamic_cast<EditControl*>(getItem(id)))
            edit->setLimitText(kMaxDigits);
    const struct {
        int id;
        uint32_t items;
        int chosen;
    } lists[] = {{kFirstChoice, IDS_OBJECT_OPTION_ITEMS_1, ObjectOptionFirstChoice},
                 {kSecondChoice, IDS_OBJECT_OPTION_ITEMS_2, ObjectOptionSecondChoice}};
    for (const auto& l : lists) {
        auto* combo = dynamic_cast<ComboBoxControl*>(getItem(l.id));
        if (combo == nullptr)
            continue;
        // The resource string holds one item per line. The stored choice is only an index, so
        // reordering those lines would change what a kept choice means.
        std::istringstream items(LoadResString(l.items));
        for (std::string item; std::getline(items, item);)
            combo->addString(item);
        combo->setCurSel(l.chosen);
    }
    return true;
}

LResult CObjectOptionsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        if (code == CBN_SELENDOK && (id == kFirstChoice || id == kSecondChoice)) {
            auto* combo = dynamic_cast<ComboBoxControl*>(getItem(id));
            const int index =
                combo ? static_cast<int>(LoWord(static_cast<uintptr_t>(combo->getCurSel()))) : 0;
            (id == kFirstChoice ? ObjectOptionFirstChoice : ObjectOptionSecondChoice) = index;
            return 0;
        }
        if (code == EN_CHANGE && (id == kFirstNumber || id == kSecondNumber)) {
            // The member is set along with the global so that a later data exchange works with the
            // same number.
            const int value = ReadOptionNumber(getItemText(id));
            if (id == kFirstNumber)
                ObjectOptionFirstNumber = m_FirstNumber = value;
            else
                ObjectOptionSecondNumber = m_SecondNumber = value;
            return 0;
        }
        // Command 3 has no action here.
        if (id == 3 && code == BN_CLICKED)
            return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}
