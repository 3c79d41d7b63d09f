/*
 * Checks the choice between the program's French and English texts and keeps the two resource
 * scripts in step. The first test runs ChooseLanguage under different locales and stored values;
 * the next ones load both scripts side by side and compare ids, menus and dialog texts; the last
 * one switches the set and loads strings through it. Environment variables and the chosen set are
 * shared by the whole process, so the tests put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/rc/resource_script.h"
#include "resources/studio/encode_ids.h"
#include "resources/studio/options_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/studio_settings.h"

namespace studio {
namespace {

// LC_MESSAGES set for one case; LC_ALL out of the way; both put back.
class MessagesLocale {
public:
    // Copies the old values before changing them, because the pointer from getenv may not survive
    // a later setenv. LC_ALL has to go, since it would override LC_MESSAGES.
    explicit MessagesLocale(const char* value) {
        for (int i = 0; i < 2; ++i) {
            const char* old = std::getenv(kNames[i]);
            had_[i] = old != nullptr;
            saved_[i] = old ? old : "";
        }
        unsetenv("LC_ALL");
        setenv("LC_MESSAGES", value, 1);
    }
    ~MessagesLocale() {
        for (int i = 0; i < 2; ++i) {
            // A variable that was not set is removed again instead of being left empty, which is
            // not the same thing.
            if (had_[i])
                setenv(kNames[i], saved_[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[2] = {"LC_ALL", "LC_MESSAGES"};
    bool had_[2] = {};
    std::string saved_[2];
};

TEST(StudioLanguage, AFirstStartTakesEnglishUnlessTheDesktopSpeaksFrenchOrGerman) {
    // Any language but French and German leads to English, the "C" locale included. The region
    // does not matter: de_CH counts as German.
    const struct {
        const char* locale;
        const char* stored; // nullptr: no key yet
        bool english;
        const char* afterwards;
    } cases[] = {
        {"en_US.UTF-8", nullptr, true, "1"},
        {"fr_FR.UTF-8", nullptr, false, "0"},
        {"de_CH.UTF-8", nullptr, false, "0"},
        {"C", nullptr, true, "1"},
        {"es_ES.UTF-8", nullptr, true, "1"},
        // A stored choice stands, whatever the desktop speaks now.
        {"en_US.UTF-8", "0", false, "0"},
        {"fr_FR.UTF-8", "1", true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + (c.stored ? c.stored : "-"));
        MessagesLocale locale(c.locale);
        // A new profile for each case, so that a choice written by one is not found as stored by
        // the next.
        platform::IniFile ini;
        if (c.stored)
            ini.setString("Options", "EnglishTexts", c.stored);
        EXPECT_EQ(ChooseLanguage(ini), c.english);
        // The choice is also written down: after a first start the key exists, and a key that was
        // there keeps its value.
        EXPECT_EQ(ini.get("Options", "EnglishTexts"), c.afterwards);
    }
}

struct Scripts {
    platform::ResourceScript own, english;
    // Uses EXPECT because a fatal gtest assertion returns from its function, which a constructor
    // does not allow.
    Scripts() {
        EXPECT_TRUE(own.load(platform::ResourceFolder("studio") + "/Tracvel.rc"));
        EXPECT_TRUE(english.load(platform::ResourceFolder("studio") + "/english/Tracvel.rc"));
    }
};

// Lists an item before the items under it: 1 holding 2 and 3, followed by 4, gives 1, 2, 3, 4. The
// order counts in the comparison, the depth is not recorded.
void MenuCommands(const std::vector<platform::MenuItem>& items, std::vector<int>& out) {
    for (const platform::MenuItem& i : items) {
        out.push_back(i.id);
        MenuCommands(i.items, out);
    }
}

// Goes through the program's own script and looks each entry up in the English one, so an entry
// that stands only in the English script is not reported. Strings are checked for presence,
// dialogs for the same controls in the same order, menus for the same sequence of commands.
TEST(StudioLanguage, TheEnglishSetHoldsEveryStringDialogAndMenu) {
    Scripts s;
    for (const auto& [id, text] : s.own.strings())
        EXPECT_NE(s.english.string(id), nullptr) << "string " << id << " " << text;
    for (const platform::DialogTemplate& d : s.own.dialogs()) {
        const platform::DialogTemplate* e = s.english.dialog(d.name.id);
        ASSERT_NE(e, nullptr) << "dialog " << d.name.id;
        // Equal counts are required first, because the loop below indexes both lists together.
        ASSERT_EQ(e->controls.size(), d.controls.size()) << "dialog " << d.name.id;
        for (size_t i = 0; i < d.controls.size(); ++i)
            EXPECT_EQ(e->controls[i].id, d.controls[i].id) << "dialog " << d.name.id;
    }
    for (const platform::MenuResource& m : s.own.menus()) {
        const platform::MenuResource* e = s.english.menu(m.name.id);
        ASSERT_NE(e, nullptr) << "menu " << m.name.id;
        std::vector<int> a, b;
        MenuCommands(m.items, a);
        MenuCommands(e->items, b);
        EXPECT_EQ(a, b) << "menu " << m.name.id;
    }
}

// The texts of a dialog, caption first.
std::vector<std::string> DialogTexts(const platform::ResourceScript& script, int id) {
    // An unknown id gives an empty list; a dialog without controls still gives one text, its
    // caption.
    const platform::DialogTemplate* d = script.dialog(id);
    std::vector<std::string> texts;
    if (!d)
        return texts;
    texts.push_back(d->caption);
    for (const platform::DialogControl& c : d->controls)
        texts.push_back(c.text);
    return texts;
}

// The options page and the buffer-type dialog speak one language in each
// set; the words the program gives in French are written as French writes
// them.
TEST(StudioLanguage, TheOptionsDialogsSpeakOneLanguage) {
    Scripts s;
    // Texts that may be the same in both sets. A new control whose text reads alike in both
    // languages has to be added here.
    const std::set<std::string> shared{"",
                                       "Slider1",
                                       "100000",
                                       "+",
                                       "-",
                                       "OK",
                                       "44,1 kHz Stereo",
                                       "22,05 kHz Stereo",
                                       "22,05 kHz Mono"};
    for (int id : {IDD_OPTIONS_DS, IDD_DS_BUFFER_TYPE}) {
        const std::vector<std::string> french = DialogTexts(s.own, id);
        const std::vector<std::string> english = DialogTexts(s.english, id);
        ASSERT_EQ(french.size(), english.size());
        for (size_t i = 0; i < french.size(); ++i) {
            if (!shared.count(french[i])) {
                EXPECT_NE(french[i], english[i]) << "dialog " << id << " text " << i;
            }
        }
    }
    // The literals are split after \xE9 because a hex escape takes in all hex digits that follow:
    // the "fa" of "faut" and the "b" of "but" would become part of it. The byte is an e with acute
    // accent in the Windows Western code page.
    const struct {
        int dialog, control;
        const char* french;
        const char* english;
    } words[] = {{IDD_OPTIONS_DS, IDC_DS_DEFAULTS,
                  "D\xE9"
                  "faut",
                  "Default"},
                 {IDD_ENCODER, 1,
                  "D\xE9"
                  "but",
                  "Start"}};
    for (const auto& w : words) {
        for (const auto& [script, text] :
             {std::pair{&s.own, w.french}, std::pair{&s.english, w.english}}) {
            const platform::DialogTemplate* d = script->dialog(w.dialog);
            ASSERT_NE(d, nullptr);
            // Stays empty if the dialog has no such control, and the comparison then fails.
            std::string shown;
            for (const platform::DialogControl& c : d->controls)
                if (c.id == w.control)
                    shown = c.text;
            EXPECT_EQ(shown, text);
        }
    }
}

// The strings the program loads come from the chosen set.
TEST(StudioLanguage, TheChosenSetGivesTheTextsAndButtons) {
    const struct {
        bool english;
        const char* quit;
        const char* yes;
        const char* running;
    } cases[] = {
        {false,
         "\xCA"
         "tes-vous s\xFBr de quitter Tracvel ?",
         "Oui", "Tracvel est d\xE9j\xE0 lanc\xE9"},
        {true, "Do you really want to quit Tracvel?", "Yes", "Tracvel is already running"}};
    for (const auto& c : cases) {
        // Comes before the load, because the script path that is asked for next depends on the
        // chosen set. Strings already loaded are replaced by loading again.
        UseEnglishTexts(c.english);
        ASSERT_TRUE(LoadStudioStrings(StudioResourceScriptPath()));
        EXPECT_STREQ(LoadResString(IDS_QUIT_QUESTION), c.quit);
        EXPECT_STREQ(LoadResString(IDS_BUTTON_YES), c.yes);
        EXPECT_STREQ(LoadResString(IDS_ALREADY_RUNNING), c.running);
    }
    // Back to French, so that tests run later in this process do not find English texts.
    UseEnglishTexts(false);
    ASSERT_TRUE(LoadStudioStrings(StudioResourceScriptPath()));
}

} // namespace
} // namespace studio
