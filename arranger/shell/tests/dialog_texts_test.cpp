/*
 * Measures whether the texts of the dialog templates in three resource scripts fit their controls.
 * Misfit turns a control's dialog units into pixels, measures the text according to the kind of
 * control and returns a reason, or an empty string when it fits. The result depends on the font,
 * so one test pins the average letter width of the dialog font, and ButtonFont takes the button
 * font from a real control.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <string>
#include <vector>

#include "platform/profile/folders.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/core/codepage.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/resources.h"

namespace {

using namespace platform;

std::string WithoutMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A single & marks the access key and takes no room, so it is skipped and the next
        // character is copied as it is. "&Open" gives "Open", "A && B" gives "A & B", and an & at
        // the very end stays.
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

QString Q(const std::string& text) {
    return QString::fromUtf8(Utf8FromCp1252(WithoutMnemonic(text)));
}

// Why a control's text does not fit it, or empty. Buttons and boxes are
// measured as the controls draw them: in the dialog font, with the style's
// indicator and margins.
std::string Misfit(const DialogControl& c, const QFont& font) {
    // Without text or without an area there is nothing to measure, and a control with a textId is
    // passed over too.
    if (c.text.empty() || c.textId || c.width == 0 || c.height == 0)
        return {};
    const Rect r = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
    const std::string cls = c.className;
    // The button kinds are numbers in the low bits, not separate flags, so the style has to be
    // masked before it is compared.
    const uint32_t type = c.style & BS_TYPEMASK;
    if (cls == "Button" &&
        (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_CHECKBOX ||
         type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)) {
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        QRadioButton rb(Q(c.text));
        QCheckBox cb(Q(c.text));
        QAbstractButton& b = radio ? static_cast<QAbstractButton&>(rb) : cb;
        b.setFont(font);
        QStyleOptionButton o;
        o.initFrom(&b);
        o.rect = QRect(0, 0, r.width(), r.height());
        o.text = b.text();
        // The style's contents rectangle is what remains beside the radio or check indicator.
        // Comparing with the full control width would pass texts that run out at the right.
        const QRect label = b.style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &o, &b);
        const int need = QFontMetrics(font).horizontalAdvance(b.text());
        if (need > label.width())
            return "needs " + std::to_string(need) + " of " + std::to_string(label.width()) +
                   " pixels";
    } else if (cls == "Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
        QPushButton b(Q(c.text));
        b.setFont(font);
        QStyleOptionButton o;
        o.initFrom(&b);
        o.rect = QRect(0, 0, r.width(), r.height());
        o.text = b.text();
        const int room = b.style()->subElementRect(QStyle::SE_PushButtonContents, &o, &b).width();
        const int need = QFontMetrics(font).horizontalAdvance(b.text());
        if (need > room)
            return "needs " + std::to_string(need) + " of " + std::to_string(room) + " pixels";
    } else if (cls == "Button" && type == BS_GROUPBOX) {
        // The title stands 8 pixels in.
        const int need = 8 + QFontMetrics(font).horizontalAdvance(Q(c.text));
        if (need > r.width())
            return "needs " + std::to_string(need) + " pixels";
    } else if (cls == "Static") {
        const std::string text = WithoutMnemonic(c.text);
        std::vector<std::string> lines = WrapText(nullptr, text, r.width());
        // More than one line may exceed the control by 2 pixels. Two lines of 13 pixels need 26,
        // which passes in a control 24 high and fails in one 23 high.
        const int height = static_cast<int>(lines.size()) * TextLineHeight(nullptr);
        // Wrapping cannot shorten a single long word, so each resulting line is still checked
        // against the width.
        for (const std::string& line : lines) {
            Canvas none;
            if (none.textExtent(line).cx > r.width())
                return "a line needs " + std::to_string(none.textExtent(line).cx) + " pixels";
        }
        // A single line may fill a short control; more lines must fit.
        if (lines.size() > 1 && height > r.height() + 2)
            return std::to_string(lines.size()) + " lines need " + std::to_string(height) +
                   " pixels of height";
    }
    return {};
}

TEST(DialogTexts, TheDialogFontHasTheAverageWidthOfTheBaseUnits) {
    EnsureUiApplication();
    QFontMetrics m(DefaultGuiFont().qfont());
    // The mean of the 52 letters is rounded in whole numbers. A result of 6 needs letters / 26 to
    // be 11 or 12, that is a total of 286 to 337 pixels.
    const int letters = m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ((letters / 26 + 1) / 2, 6);
}

// The font the platform's buttons draw in, taken from a real one.
QFont ButtonFont() {
    Window parent;
    EXPECT_TRUE(parent.create("", WS_POPUP, Rect{0, 0, 100, 40}, nullptr));
    std::unique_ptr<Window> button = MakeControl("Button");
    EXPECT_TRUE(button->create("Stereo", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                               Rect{0, 0, 52, 16}, &parent, 296));
    // The window may wrap the actual button, so the font is taken from the button found inside its
    // widget.
    auto* inner = button->widget() ? button->widget()->findChild<QAbstractButton*>() : nullptr;
    EXPECT_NE(inner, nullptr);
    // The font is returned by value and outlives the two windows. If no button was found, the
    // failure is already recorded and a default font avoids following a null pointer.
    return inner ? inner->font() : QFont();
}

TEST(DialogTexts, EveryTextFitsItsControlInEveryTemplateAndLanguage) {
    // Qt needs its application object before fonts or widgets are used, so this comes ahead of
    // ButtonFont.
    EnsureUiApplication();
    const QFont font = ButtonFont();
    const char* const scripts[] = {"arranger/Briv40.rc", "arranger/english/Briv40.rc",
                                   "studio/Tracvel.rc"};
    for (const char* script : scripts) {
        const std::string path = ResourceFolder(script);
        ResourceModule module;
        ResourceError err;
        // Stops at a script that does not load, since its dialogs could not be walked.
        ASSERT_TRUE(module.load(path, &err)) << path << ": " << err.text();
        int checked = 0;
        for (const DialogTemplate& t : module.script().dialogs()) {
            for (const DialogControl& c : t.controls) {
                ++checked;
                const std::string why = Misfit(c, font);
                EXPECT_TRUE(why.empty())
                    << script << " template "
                    << (t.name.isNumber() ? std::to_string(t.name.id) : t.name.name) << " control "
                    << c.id << " \"" << c.text << "\": " << why;
            }
        }
        // A script that loads without dialogs would pass the loops without testing anything.
        // Demanding more than 20 controls rules that out.
        EXPECT_GT(checked, 20) << script;
    }
}

} // namespace
