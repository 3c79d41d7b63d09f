/*
 * Carries a message from its pieces to the user, and lays out the text that the results window
 * scrolls through. DeliverCdrMessage chooses the way: the one sink in gSink takes the text, or a
 * box shows it while gSink is empty. ResultPane stands apart from that path: AddParagraph stacks
 * measured lines in content coordinates and grows the extents, and the scroll methods move offsets
 * that Clamp holds within the limits. Until SetClientSize runs the client size is 0, so those
 * limits equal the full extents.
 */
#include "studio/cd/cdr/results.h"

#include <algorithm>

#include "platform/ui/core/messages/messages.h"
#include "resources/studio/cdr_ids.h"

namespace studio {
namespace {

constexpr uint32_t kTaskModal = 0x2000;
constexpr int kParagraphGap = 4;

CdrMessageSink gSink;

} // namespace

std::string JoinMsgPieces(const MsgStruct& message) {
    std::string out;
    for (int32_t p = 0; p < message.count; ++p) {
        const char* text = message.pieces[p].text;
        if (text == nullptr)
            continue;
        bool whole = true;
        for (; *text != '\0'; ++text) {
            if (*text == '\r')
                continue;
            // A line feed counts as two, so its pair is never split: with 1,022 characters in out
            // it no longer fits, while an ordinary character still does.
            const size_t need = *text == '\n' ? 2 : 1;
            if (out.size() + need > kResultTextMax) {
                whole = false;
                break;
            }
            if (*text == '\n')
                out += "\r\n";
            else
                out += *text;
        }
        if (!whole)
            break;
    }
    return out;
}

void SetCdrMessageSink(CdrMessageSink sink) {
    gSink = std::move(sink);
}

int ShowCdrMessageBox(int32_t type, const std::string& text) {
    static const struct {
        int title;
        uint32_t icon;
    } kTypes[] = {{IDS_CDR_NOTICE, 0x40},
                  {IDS_CDR_WARNING, 0x30},
                  {IDS_CDR_ERROR, 0x10},
                  {IDS_CDR_FATAL, 0x10}};
    // The type indexes kTypes directly, so this test has to come before the lookup.
    if (type < 0 || type > 3)
        return 1;
    MsgBoxRes(kTypes[type].icon | kTaskModal, kTypes[type].title, IDS_CDR_READY_TEXT, 1,
              {MsgArg::Str(text)});
    return 1;
}

int DeliverCdrMessage(int32_t type, const std::string& text) {
    return gSink ? gSink(type, text) : ShowCdrMessageBox(type, text);
}

void ResultPane::AddParagraph(const std::string& text, int font, const Measure& measure) {
    ResultParagraph p;
    const int top = paragraphs_.empty() ? kMargin : paragraphs_.back().rect.bottom + kParagraphGap;
    p.rect = {kMargin, top, kMargin, top};
    size_t from = 0;
    // The test includes the end of the text, so "a\n" gives the lines "a" and "", and empty text
    // gives one empty line. The step past the end then stops the loop.
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const Size size = measure(line, font);
        ResultLine l{line,
                     font,
                     {kMargin, p.rect.bottom, kMargin + size.width, p.rect.bottom + size.height}};
        p.rect.right = std::max(p.rect.right, l.rect.right);
        p.rect.bottom = l.rect.bottom;
        p.lines.push_back(std::move(l));
        from = end + 1;
    }
    extentW_ = std::max(extentW_, p.rect.right + kMargin);
    // Paragraphs only stack downward, so the newest bottom sets the height, while the width needs
    // the maximum over all of them.
    extentH_ = p.rect.bottom + kMargin;
    paragraphs_.push_back(std::move(p));
}

void ResultPane::Clear() {
    paragraphs_.clear();
    x_ = y_ = 0;
    extentW_ = extentH_ = 0;
}

void ResultPane::SetClientSize(int width, int height) {
    clientW_ = std::max(width, 0);
    clientH_ = std::max(height, 0);
    // A larger client lowers the limits: with extent 500 and offset 300, a height of 350 pulls the
    // offset back to 150.
    Clamp();
}

void ResultPane::Clamp() {
    x_ = std::clamp(x_, 0, maxX());
    y_ = std::clamp(y_, 0, maxY());
}

namespace {

// The offset a scroll code asks for: lines go to the given targets, pages
// by the client size, the thumb where it is, and the ends.
int ScrollTarget(int at, int code, int thumb, int lineUp, int lineDown, int page, int last) {
    switch (code) {
    case platform::SB_LINEUP:
        return lineUp;
    case platform::SB_LINEDOWN:
        return lineDown;
    case platform::SB_PAGEUP:
        return at - page;
    case platform::SB_PAGEDOWN:
        return at + page;
    case platform::SB_THUMBPOSITION:
    case platform::SB_THUMBTRACK:
        return thumb;
    case platform::SB_TOP:
        return 0;
    case platform::SB_BOTTOM:
        return last;
    default:
        return at;
    }
}

} // namespace

bool ResultPane::HScroll(int code, int thumb) {
    const int before = x_;
    x_ =
        ScrollTarget(x_, code, thumb, x_ - kHorizontalLine, x_ + kHorizontalLine, clientW_, maxX());
    Clamp();
    return x_ != before;
}

bool ResultPane::VScroll(int code, int thumb) {
    const int before = y_;
    // A line is a paragraph: up to the top of the one above the first that
    // shows, down to the top of the next one.
    int up = 0, down = maxY();
    // No break here: the last paragraph that starts above the offset has to win. With tops 4, 28
    // and 52 and an offset of 30, up becomes 24 and down 48. Both loops rely on the paragraphs
    // being in top order.
    for (const ResultParagraph& p : paragraphs_)
        if (p.rect.top - kMargin < y_)
            up = p.rect.top - kMargin;
    for (const ResultParagraph& p : paragraphs_) {
        if (p.rect.top - kMargin > y_) {
            down = p.rect.top - kMargin;
            break;
        }
    }
    y_ = ScrollTarget(y_, code, thumb, up, down, clientH_, maxY());
    Clamp();
    return y_ != before;
}

} // namespace studio
