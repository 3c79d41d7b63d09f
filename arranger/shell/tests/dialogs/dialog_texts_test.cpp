/*
 * Measures the texts of dialog templates against the pixel sizes of their controls, for three
 * resource scripts. The last test walks through the controls of each template and asks Misfit for
 * a reason; an empty answer means that the text fits or that the control is of a kind not
 * measured. Sizes come from dialog units, which depend on the dialog font, so the first test pins
 * that font's average letter width.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/profile/folders.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"

namespace {

using namespace platform;

// Drops an '&' and copies the character after it unexamined, so "&Open" gives "Open" and "A && B"
// gives "A & B". A final '&' has nothing to mark and stays.
std::string WithoutMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// Why a control's text does not fit it, or empty. Buttons are measured as
// real controls draw them; group titles and statics as they are painted.
std::string Misfit(const DialogControl& c) {
    if (c.text.empty() || c.textId || c.width == 0 || c.height == 0)
        return {};
    const Rect r = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
    const std::string text = WithoutMnemonic(c.text);
    Canvas none;
    if (c.className == "Button") {
        const uint32_t type = c.style & BS_TYPEMASK;
        // An owner-drawn button paints itself, so its text says nothing about the room it needs.
        if (type == BS_OWNERDRAW)
            return {};
        if (type == BS_GROUPBOX) {
            // The title stands 8 pixels in.
            const int need = 8 + none.textExtent(text).cx;
            return need > r.width() ? "needs " + std::to_string(need) + " pixels" : "";
        }
        // Takes c.text with its '&' still in, unlike the group titles and statics, which are
        // measured without it.
        const TextFit fit = MeasureButtonText(c.style, c.text, {r.width(), r.height()});
        return fit.need > fit.room ? "needs " + std::to_string(fit.need) + " of " +
                                         std::to_string(fit.room) + " pixels"
                                   : "";
    }
    if (c.className != "Static")
        return {};
    std::vector<std::string> lines = WrapText(nullptr, text, r.width());
    for (const std::string& line : lines)
        if (none.textExtent(line).cx > r.width())
            return "a line needs " + std::to_string(none.textExtent(line).cx) + " pixels";
    // A single line may fill a short control; more lines must fit.
    const int height = static_cast<int>(lines.size()) * TextLineHeight(nullptr);
    // Two pixels of overhang are allowed: three lines of 13 pixels need 39 and pass in a control
    // 37 high, but not in one 36 high.
    if (lines.size() > 1 && height > r.height() + 2)
        return std::to_string(lines.size()) + " lines need " + std::to_string(height) +
               " pixels of height";
    return {};
}

TEST(DialogTexts, TheDialogFontHasTheAverageWidthOfTheBaseUnits) {
    EnsureUiApplication();
    Canvas none;
    const int letters = none.textExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
    // A 26th of the 52 letters' width is twice the average, and the 1 added before halving rounds
    // it: 312 pixels give 12, then 13 / 2 = 6.
    EXPECT_EQ((letters / 26 + 1) / 2, 6);
}

TEST(DialogTexts, EveryTextFitsItsControlInEveryTemplateAndLanguage) {
    EnsureUiApplication();
    const char* const scripts[] = {"arranger/Briv40.rc", "arranger/english/Briv40.rc",
                                   "studio/Tracvel.rc"};
    for (const char* script : scripts) {
        const std::string path = ResourceFolder(script);
        ResourceModule module;
        ResourceError err;
        ASSERT_TRUE(module.load(path, &err)) << path << ": " << err.text();
        int checked = 0;
        for (const DialogTemplate& t : module.script().dialogs()) {
            for (const DialogControl& c : t.controls) {
                ++checked;
                const std::string why = Misfit(c);
                // An EXPECT lets the loop go on, so one run reports all misfits.
                EXPECT_TRUE(why.empty())
                    << script << " template "
                    << (t.name.isNumber() ? std::to_string(t.name.id) : t.name.name) << " control "
                    << c.id << " \"" << c.text << "\": " << why;
            }
        }
        // Guards against a script that loads but yields hardly any controls, which would otherwise
        // pass without a check.
        EXPECT_GT(checked, 20) << script;
    }
}

} // namespace
