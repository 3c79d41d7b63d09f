/*
 * Turns a string-table entry into a tool tip: the entry is split at its newlines, the first part
 * goes to the status field and the second into the request's buffer.
 */
#include "arranger/shell/controls/tool_tip_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arranger/shell/controls/control_host.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"

using namespace platform;

int NextTextLine(const char* text, char* out, size_t outSize, int position) {
    const int len = static_cast<int>(std::strlen(text));
    int start = position < 0 ? 0 : position + 1;
    // Passing back the returned end skips the newline: for "Play\nStart", -1 copies "Play" and
    // returns 4, and 4 then starts at 5. The clamp keeps a position at the terminator from reading
    // past it.
    if (start > len)
        start = len;
    int end = start;
    while (end < len && text[end] != '\n')
        ++end;
    if (out && outSize) {
        size_t n = std::min<size_t>(static_cast<size_t>(end - start), outSize - 1);
        std::memcpy(out, text + start, n);
        out[n] = 0;
    }
    // This is the line's end in the text even when the copy was cut, so the next call still finds
    // the next line.
    return end;
}

ToolTipTexts SplitToolTipText(const std::string& text) {
    ToolTipTexts t;
    char prompt[512], tip[80];
    const int end = NextTextLine(text.c_str(), prompt, sizeof prompt, -1);
    t.prompt = prompt;
    if (end < static_cast<int>(text.size())) {
        NextTextLine(text.c_str(), tip, sizeof tip, end);
        t.tip = tip;
    }
    return t;
}

void SetToolTipText(ToolTipRequest& request, const std::string& text) {
    std::snprintf(request.text, sizeof request.text, "%s", text.c_str());
}

int AnswerToolTipFromStrings(ToolTipRequest& request) {
    if (!(request.flags & TTF_IDISHWND) || request.hdr.from == nullptr)
        return 0;
    const int id = request.hdr.from->id();
    if (id == 0)
        return 0;
    const ToolTipTexts t = SplitToolTipText(ResourceString(id));
    TheControlHost().ShowStatusText(t.prompt.c_str());
    SetToolTipText(request, t.tip);
    return 1;
}
