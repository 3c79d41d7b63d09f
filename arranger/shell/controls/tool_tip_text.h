#pragma once

// The texts of the arranger's tool tips: a string-table entry holds a
// prompt for the status field, a newline and the short tip.

#include <cstddef>
#include <string>

#include "platform/ui/controls/tool_tips.h"

// Copies the next newline-separated line of a text into out: a negative
// position starts at the beginning, otherwise one character after the
// position. Returns the position of the end of the copied line.
int NextTextLine(const char* text, char* out, size_t outSize, int position);

struct ToolTipTexts {
    std::string prompt; // up to the first newline
    std::string tip;    // from there to the next newline, at most 79 characters
};
ToolTipTexts SplitToolTipText(const std::string& text);

// Answers a tip request from the string-table entry of the tool's control
// id: the prompt goes to the frame's status field, the tip into the
// request. 0 (no text) for a request that does not name its tool by window
// or a tool with id 0.
int AnswerToolTipFromStrings(platform::ToolTipRequest& request);
// Copies a text into the request's buffer, cut to fit.
void SetToolTipText(platform::ToolTipRequest& request, const std::string& text);
