/*
 * Checks how recorder messages are put together and shown. Pieces are joined into one text with
 * Windows line ends and a length limit; a message goes to a box or, when a sink is set, to the
 * sink instead; and the result pane lays out its paragraphs and scrolls them. The delivery test
 * changes the program-wide shell and sink, so it has to put both back. The pane tests pass in
 * their own text measure, which makes the expected pixel positions plain arithmetic.
 */
#include "studio/cd/cdr/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/core/messages/messages.h"
#include "studio/cd/tests/cd_test_support.h"

namespace {

using studio::ResultRect;

// The message pieces hold bare pointers into the strings, so the strings have to live until
// JoinMsgPieces has returned; as a parameter taken by value they do.
std::string Join(std::vector<std::string> pieces) {
    std::vector<studio::MsgPiece> p;
    for (const std::string& s : pieces)
        p.push_back({0, s.c_str()});
    const studio::MsgStruct m{0, static_cast<int32_t>(p.size()), p.data()};
    return studio::JoinMsgPieces(m);
}

TEST(ResultTexts, PiecesJoinWithWindowsLineEnds) {
    const std::string big(2000, 'x');
    const struct {
        std::vector<std::string> pieces;
        std::string text;
    } cases[] = {
        {{"A\nB", "C"},
         "A\r\nB"
         "C"},
        {{"one\r\ntwo\r\n"}, "one\r\ntwo\r\n"},
        {{"\r\r\n"}, "\r\n"},
        {{big, "dropped"}, std::string(1023, 'x')},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Join(c.pieces), c.text);

    // A line end that no longer fits ends the piece and the joining.
    EXPECT_EQ(Join({std::string(1022, 'y') + "\nz", "w"}), std::string(1022, 'y'));
    // 1,021 characters and a two-byte line end fill the 1,023 exactly, so the line end fits and
    // the w after it does not.
    EXPECT_EQ(Join({std::string(1021, 'y') + "\n", "w"}), std::string(1021, 'y') + "\r\n" + "");
}

class ResultSink : public cdtest::CdTest {};

TEST_F(ResultSink, WithoutALogEveryTypeIsABoxOfItsTitle) {
    const struct {
        int32_t type;
        std::string title;
        uint32_t icon;
    } cases[] = {{0, "Avis", 0x40},
                 {1, "Avertissement", 0x30},
                 {2, "Erreur", 0x10},
                 {3, "ERREUR FATALE", 0x10}};
    struct TitleShell : cdtest::AnswerShell {
        std::vector<std::pair<std::string, uint32_t>> boxes;
        int MessageBoxStyled(const std::string& text, const std::string& title,
                             uint32_t style) override {
            boxes.emplace_back(title, style);
            return AnswerShell::MessageBoxStyled(text, title, style);
        }
    } titled;
    studio::SetStudioShell(&titled);
    for (const auto& c : cases) {
        titled.boxes.clear();
        titled.texts.clear();
        EXPECT_EQ(studio::DeliverCdrMessage(c.type, "Le texte 100 %"), 1);
        ASSERT_EQ(titled.boxes.size(), 1u) << c.type;
        EXPECT_EQ(titled.boxes[0].first, c.title);
        EXPECT_EQ(titled.boxes[0].second, c.icon | 0x2000u) << "task-modal";
        EXPECT_EQ(titled.texts[0], "Le texte 100 %");
    }
    // A type past the four in the table still returns 1 but shows no box.
    titled.boxes.clear();
    EXPECT_EQ(studio::DeliverCdrMessage(4, "nothing"), 1);
    EXPECT_TRUE(titled.boxes.empty());

    std::vector<std::string> logged;
    studio::SetCdrMessageSink([&](int32_t type, const std::string& text) {
        logged.push_back(std::to_string(type) + " " + text);
        return 1;
    });
    studio::DeliverCdrMessage(2, "into the log");
    // The sink holds a reference to logged and the shell pointer leads to titled, both locals, so
    // the two are reset before the test returns.
    studio::SetCdrMessageSink({});
    EXPECT_EQ(logged, std::vector<std::string>{"2 into the log"});
    EXPECT_TRUE(titled.boxes.empty());
    studio::SetStudioShell(&shell);
}

// Every character 6 pixels wide, lines 10 high (bold 12).
studio::ResultPane::Size Measure(const std::string& text, int font) {
    return {static_cast<int>(text.size()) * 6, font == 1 ? 12 : 10};
}

TEST(ResultPane, ParagraphsStackTheirLines) {
    studio::ResultPane pane;
    pane.AddParagraph("Ecriture sur piste 1\r\nDurée", 0, Measure);
    pane.AddParagraph("Erreur", 1, Measure);
    ASSERT_EQ(pane.paragraphs().size(), 2u);
    const auto& first = pane.paragraphs()[0];
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].text, "Ecriture sur piste 1");
    // Twenty characters of 6 pixels are 120 wide, from the margin of 4 to 124.
    EXPECT_EQ(first.lines[0].rect, (ResultRect{4, 4, 124, 14}));
    EXPECT_EQ(first.lines[1].text, "Dur\xC3\xA9"
                                   "e");
    EXPECT_EQ(first.lines[1].rect.top, 14);
    EXPECT_EQ(first.rect, (ResultRect{4, 4, 124, 24}));
    const auto& second = pane.paragraphs()[1];
    EXPECT_EQ(second.lines[0].font, 1);
    // The gap between paragraphs is 4: the first ends at 24, this one starts at 28 and ends 12
    // lower. The extent adds the same margin, giving 128 by 44.
    EXPECT_EQ(second.rect, (ResultRect{4, 28, 40, 40}));
    EXPECT_EQ(pane.extentWidth(), 128);
    EXPECT_EQ(pane.extentHeight(), 44);

    pane.Clear();
    EXPECT_TRUE(pane.empty());
    EXPECT_EQ(pane.extentHeight(), 0);
}

TEST(ResultPane, ScrollingStaysInsideTheExtent) {
    studio::ResultPane pane;
    for (int i = 0; i < 10; ++i)
        pane.AddParagraph(std::string(50, 'a') + "\nb", 0, Measure); // 300 x 20 each
    // Paragraph tops 4, 28, 52 ...; extent 308 x 244.
    pane.SetClientSize(100, 60);
    EXPECT_TRUE(pane.hEnabled());
    EXPECT_TRUE(pane.vEnabled());
    EXPECT_EQ(pane.maxX(), 208);
    EXPECT_EQ(pane.maxY(), 184);

    using namespace platform;
    // The steps run one after another, each from where the last one stopped. Sideways a line is 2
    // pixels and a page the client width of 100. Downwards a line goes to the next paragraph, 24
    // pixels apart, so a line up from 30 lands on 24; a page is the client height of 60. Results
    // stay between 0 and 208 or 184.
    const struct {
        bool vertical;
        int code, thumb, at;
    } steps[] = {
        {false, SB_LINEDOWN, 0, 2},       {false, SB_PAGEDOWN, 0, 102},
        {false, SB_THUMBTRACK, 500, 208}, {false, SB_LINEDOWN, 0, 208},
        {false, SB_PAGEUP, 0, 108},       {false, SB_TOP, 0, 0},
        {false, SB_LINEUP, 0, 0},         {false, SB_BOTTOM, 0, 208},
        {true, SB_LINEDOWN, 0, 24},       {true, SB_LINEDOWN, 0, 48},
        {true, SB_LINEUP, 0, 24},         {true, SB_PAGEDOWN, 0, 84},
        {true, SB_THUMBPOSITION, 30, 30}, {true, SB_LINEUP, 0, 24},
        {true, SB_BOTTOM, 0, 184},        {true, SB_LINEDOWN, 0, 184},
        {true, SB_PAGEUP, 0, 124},        {true, SB_TOP, 0, 0},
        {true, SB_THUMBTRACK, -5, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.vertical << " " << s.code);
        s.vertical ? pane.VScroll(s.code, s.thumb) : pane.HScroll(s.code, s.thumb);
        EXPECT_EQ(s.vertical ? pane.y() : pane.x(), s.at);
    }

    // A window grown past the content disables its bars and scrolls back.
    pane.VScroll(SB_BOTTOM, 0);
    // Until here x stands at 208 from the last sideways step and y at 184, so the larger window
    // has both to bring back.
    pane.SetClientSize(400, 300);
    EXPECT_FALSE(pane.hEnabled());
    EXPECT_FALSE(pane.vEnabled());
    EXPECT_EQ(pane.x(), 0);
    EXPECT_EQ(pane.y(), 0);
}

} // namespace
