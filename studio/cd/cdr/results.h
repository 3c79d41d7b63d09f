#pragma once

// What the recording layer says reaches the studio through one callback:
// its pieces are joined into one text and handed to the message sink (the
// write log or a box), and the results window keeps it as a paragraph.
// This is the part without windows: the joining, the sink and the
// paragraphs with their scrolling.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/cd/cdr/messages.h"

namespace studio {

inline constexpr size_t kResultTextMax = 1023;

// The pieces in order: CR dropped, LF written as CR LF, at most 1,023
// characters; a character that does not fit ends its piece, and a piece
// cut short ends the joining.
std::string JoinMsgPieces(const MsgStruct& message);

// Where the messages go. Without a sink each becomes a box.
using CdrMessageSink = std::function<int(int32_t type, const std::string& text)>;
void SetCdrMessageSink(CdrMessageSink sink);
// The box of a message with no log open: task-modal, the title and icon
// of its type (0 notice, 1 warning, 2 error, 3 fatal); other types show
// nothing. 1.
int ShowCdrMessageBox(int32_t type, const std::string& text);
// Hands the text to the sink, or shows its box.
int DeliverCdrMessage(int32_t type, const std::string& text);

struct ResultRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ResultRect&) const = default;
};

// Font 0 is the plain text, 1 the bold one of errors.
struct ResultLine {
    std::string text;
    int font = 0;
    ResultRect rect;
};

struct ResultParagraph {
    ResultRect rect;
    std::vector<ResultLine> lines;
};

// The paragraphs of the results window in content coordinates, with the
// window's scroll offsets and bars.
class ResultPane {
public:
    static constexpr int kMargin = 4;
    static constexpr int kHorizontalLine = 2;

    struct Size {
        int width = 0, height = 0;
    };
    using Measure = std::function<Size(const std::string& text, int font)>;

    // One paragraph below the others, one line per text line.
    void AddParagraph(const std::string& text, int font, const Measure& measure);
    void Clear();
    const std::vector<ResultParagraph>& paragraphs() const { return paragraphs_; }
    bool empty() const { return paragraphs_.empty(); }

    void SetClientSize(int width, int height);
    // Scroll codes of the window's bars; false when the offset stayed.
    bool HScroll(int code, int thumb);
    bool VScroll(int code, int thumb);

    int x() const { return x_; }
    int y() const { return y_; }
    int extentWidth() const { return extentW_; }
    int extentHeight() const { return extentH_; }
    int clientWidth() const { return clientW_; }
    int clientHeight() const { return clientH_; }
    // A bar whose content fits is disabled.
    bool hEnabled() const { return extentW_ > clientW_; }
    bool vEnabled() const { return extentH_ > clientH_; }
    int maxX() const { return extentW_ > clientW_ ? extentW_ - clientW_ : 0; }
    int maxY() const { return extentH_ > clientH_ ? extentH_ - clientH_ : 0; }

private:
    void Clamp();

    std::vector<ResultParagraph> paragraphs_;
    int x_ = 0, y_ = 0;
    int extentW_ = 0, extentH_ = 0;
    int clientW_ = 0, clientH_ = 0;
};

} // namespace studio
