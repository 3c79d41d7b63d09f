/*
 * Checks how message texts are loaded by id, filled with arguments and delivered. A list of
 * descriptors at the head of a text, closed by %z, tells what kind each argument is, and path
 * arguments are shortened on the way in. The finished text goes to the registered callbacks, or to
 * a message box of the studio shell when there are none. Shell, callbacks and parsed descriptors
 * are shared state outside the tests, so the fixture installs a recording shell and empties the
 * callback list after each test.
 */
#include "studio/cd/cdr/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/studio/cdr_ids.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace {

using studio::MsgArg;

// Records styled boxes only, the kind these tests expect. Their answer is a fixed 4, different
// from the 1 of the other boxes, so a test can see that MsgBoxRes hands the shell's answer back.
class BoxShell : public studio::StudioShell {
public:
    struct Box {
        std::string text, title;
        uint32_t style;
    };
    std::vector<Box> boxes;
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int, const std::string&) override { return 1; }
    int MessageBoxStr(const std::string&) override { return 1; }
    int MessageBoxStyled(const std::string& text, const std::string& title,
                         uint32_t style) override {
        boxes.push_back({text, title, style});
        return 4;
    }
    void InternalError(const std::string&, const char*, int) override {}
};

// Shared by both callbacks, so its order shows which one was called first. It outlives a test and
// has to be cleared before use.
std::vector<std::string> gHeard;
// Notes the message type as well as the text; Second leaves the type out. Both return 0, and a
// message still travels on to the next callback.
int32_t First(const studio::MsgStruct* m) {
    gHeard.push_back("first " + std::to_string(m->type) + " " + m->pieces[0].text);
    return 0;
}
int32_t Second(const studio::MsgStruct* m) {
    gHeard.push_back("second " + std::string(m->pieces[0].text));
    return 0;
}

class MessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(
            studio::LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
    }
    void SetUp() override { studio::SetStudioShell(&shell); }
    void TearDown() override {
        studio::SetStudioShell(nullptr);
        // Each call with null removes one callback and returns 0 once none is left. Without this
        // loop the ten entries of the last test would stay registered for whatever runs next.
        while (studio::MsgRegisterCallback(nullptr, nullptr) != 0) {
        }
    }
    BoxShell shell;
};

TEST_F(MessagesTest, TextsFormatWithTheirArguments) {
    const std::string line12 = "Ligne 12 de la Table d'allocation (TOC):\n\n";
    struct Case {
        const char* name;
        int id;
        // How many strings from the table make up the text; with 2 they are joined before the
        // result is compared.
        int strings;
        studio::MsgArgs args;
        std::string want;
    };
    const Case cases[] = {
        {"number",
         IDS_TOC_BAD_TOKENS,
         1,
         {MsgArg::Num(12)},
         line12 + "Jetons non conformes ou inconnus en fin de ligne. Veuillez v\xE9rifier cette "
                  "ligne ou g\xE9n\xE9rer \xE0 nouveau la TOC."},
        {"token",
         IDS_TOC_MISSING_TOKEN,
         2,
         {MsgArg::Num(12), MsgArg::Str("AT")},
         line12 + "Le jeton 'AT' est manquant. Veuillez v\xE9rifier cette ligne ou g\xE9n\xE9rer "
                  "\xE0 nouveau la TOC."},
        {"joined, whole past 256 characters",
         IDS_TOC_BAD_ISRC,
         2,
         {MsgArg::Num(12)},
         line12 +
             "ISRC non conforme ou manquant. Le code ISRC doit contenir 12 caract\xE8res. Les "
             "5 premiers caract\xE8res doivent \xEAtre des lettres majuscules ou des chiffres "
             "et les 7 derniers caract\xE8res doivent \xEAtre des chiffres.Veuillez v\xE9rifier "
             "cette ligne ou g\xE9n\xE9rer \xE0 nouveau la TOC."},
        {"no descriptors", IDS_CDR_NOTICE, 1, {}, "Avis"},
        {"string object", IDS_TOC_BAD_VERSION, 1, {}, "Cette version de TOC n'est pas correcte."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(studio::MsgLoadString(c.id, c.strings, c.args), c.want) << c.name;

    const std::string program = "Kelvor Tracvel";
    // The name passed last fills the place of an object argument. Searching backwards from
    // position 0 makes this a test of the beginning only.
    EXPECT_EQ(studio::MsgLoadString(IDS_CDR_NO_MEMORY, 1, {}, &program).rfind(program, 0), 0u);
    char small[10];
    EXPECT_EQ(studio::MsgFormatResString(small, sizeof small, IDS_CDR_NOTICE, 1, {}), 4);
    // The size includes the terminating zero, so 4 leaves room for "Lig", and the result is the 3
    // characters written.
    EXPECT_EQ(studio::MsgFormatResString(small, 4, IDS_TOC_BAD_TOKENS, 1, {MsgArg::Num(1)}), 3);
    EXPECT_STREQ(small, "Lig");
    // Zero strings must still write an empty text; otherwise "Lig" from the call before would
    // remain in the buffer.
    EXPECT_EQ(studio::MsgFormatResString(small, sizeof small, IDS_CDR_NOTICE, 0, {}), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(MessagesTest, PathsAreShortenedToTheirWidth) {
    const std::string path = "C:\\Musique\\Albums 2026\\Etes\\chanson-01.wav";
    ASSERT_EQ(path.size(), 42u);
    // The width counts the terminating zero, leaving 31 characters. The drive, the dots and the
    // last two parts take 26; keeping "Albums 2026\" as well would take 38, so that folder is
    // dropped.
    const std::string cut = studio::MsgShortenPath(path, 32);
    EXPECT_EQ(cut.rfind("C:\\...\\", 0), 0u) << cut;
    EXPECT_LE(cut.size(), 31u);
    EXPECT_EQ(cut, "C:\\...\\Etes\\chanson-01.wav");
    // A width too small for any shortened form gives an empty text, not a piece of the path.
    EXPECT_EQ(studio::MsgShortenPath(path, 6), "");
    EXPECT_EQ(studio::MsgShortenPath("C:\\a.wav", 32), "C:\\a.wav");
    // Both separators count; without a drive the text starts with the dots.
    EXPECT_EQ(studio::MsgShortenPath("/home/user/music/tracks/01.wav", 16), ".../01.wav");
    // The same path goes through a whole message here and must be cut exactly as in the direct
    // call with width 32.
    const std::string shown =
        studio::MsgLoadString(IDS_TOC_FILE_OVERLAPS, 1, {MsgArg::Num(3), MsgArg::Str(path)});
    EXPECT_NE(shown.find("Le fichier C:\\...\\Etes\\chanson-01.wav se superpose"),
              std::string::npos)
        << shown;
}

TEST_F(MessagesTest, AMalformedListPrintsTheTextAsItStands) {
    // In turn: an unknown letter, an unsupported prefix, too many descriptors, an overlong width
    // and no list at all. Each must be refused with the text untouched.
    for (std::string text : {std::string("%q%zHello"), std::string("%ls%zHello"),
                             std::string("%u%u%u%u%u%u%u%u%u%u%u%zHello"),
                             std::string("%12345678901234u%zHello"), std::string("Hello")}) {
        const std::string before = text;
        EXPECT_FALSE(studio::MsgParseDescriptors(text)) << before;
        EXPECT_EQ(text, before);
        // The kinds belong to the last parse, so a refused list must leave none behind for the
        // formatter to use.
        EXPECT_EQ(studio::MsgArgKind(0), 0);
    }
    // Three descriptors before the %z: a number, a path of width 32 and an object. Index 3 lies
    // past the list and reads as 0, the same answer as for no descriptor.
    std::string good = "%u%.32p%N%zText";
    EXPECT_TRUE(studio::MsgParseDescriptors(good));
    EXPECT_EQ(studio::MsgArgKind(0), studio::kMsgPlain);
    EXPECT_EQ(studio::MsgArgKind(1), studio::kMsgPath);
    EXPECT_EQ(studio::MsgArgKind(2), studio::kMsgObject);
    EXPECT_EQ(studio::MsgArgKind(3), 0);
    EXPECT_EQ(good.substr(good.size() - 4), "Text");
}

TEST_F(MessagesTest, BoxesTakeTheirTitleAndTheProgramsName) {
    // Arguments are the style, the title's id, then the text's id with its string count. The style
    // must reach the shell unchanged.
    EXPECT_EQ(studio::MsgBoxRes(0x15, IDS_CDR_ERROR, IDS_TOC_BAD_NUMBER, 2, {MsgArg::Num(7)}), 4);
    EXPECT_EQ(
        studio::MsgBoxRes(0x40, IDS_CDR_TITLE, IDS_CDR_READY_TEXT, 1, {MsgArg::Str("Pr\xEAt")}), 4);
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0].title, "Erreur");
    EXPECT_EQ(shell.boxes[0].style, 0x15u);
    EXPECT_EQ(shell.boxes[0].text.rfind("Ligne 7 ", 0), 0u);
    // This title id resolves to the program's name, where the first box took an ordinary string.
    EXPECT_EQ(shell.boxes[1].title, "Kelvor Tracvel");
    EXPECT_EQ(shell.boxes[1].text, "Pr\xEAt");
}

TEST_F(MessagesTest, CallbacksRegisterInFrontAndHearEveryMessage) {
    gHeard.clear();
    EXPECT_NE(studio::MsgRegisterCallback(First, "first"), 0);
    EXPECT_NE(studio::MsgRegisterCallback(Second, "second"), 0);
    studio::MsgPrint(2, IDS_CDR_READY_TEXT, 1, {MsgArg::Str("one")});
    EXPECT_EQ(gHeard, (std::vector<std::string>{"second one", "first 2 one"}));
    EXPECT_TRUE(shell.boxes.empty()) << "registered callbacks take the messages";

    // Null removes the newest entry, here Second, so the next message reaches First alone.
    EXPECT_NE(studio::MsgRegisterCallback(nullptr, nullptr), 0);
    gHeard.clear();
    studio::MsgPrint(0, IDS_CDR_READY_TEXT, 1, {MsgArg::Str("two")});
    EXPECT_EQ(gHeard, (std::vector<std::string>{"first 0 two"}));
    EXPECT_NE(studio::MsgRegisterCallback(nullptr, nullptr), 0);
    EXPECT_EQ(studio::MsgRegisterCallback(nullptr, nullptr), 0) << "nothing left to unregister";

    // With the list empty again, the same kind of call falls back to a box, whose title follows
    // from the message type.
    studio::MsgPrint(1, IDS_CDR_READY_TEXT, 1, {MsgArg::Str("boxed")});
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].title, "Avertissement");

    // There is room for ten callbacks. The same function may be entered repeatedly and takes a
    // place each time; the eleventh is refused with 0.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(studio::MsgRegisterCallback(First, "n"), 0) << i;
    EXPECT_EQ(studio::MsgRegisterCallback(First, "eleventh"), 0);
}

} // namespace
