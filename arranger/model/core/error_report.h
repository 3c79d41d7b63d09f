#pragma once

// Error reports of the data model: message boxes built from string ids, the
// skinned two- and three-button questions and the internal-error box for
// consistency faults. All of them go through the installed Services.

#include <cstdint>

class ReportSink;
namespace platform {
class ResourceScript;
}

// Texts that callers format from a string must fit in a buffer of this size.
inline constexpr int kResStringBufferSize = 360;

// Makes LoadResString read this script's string table (the program's own
// resources, or a language module while it is loaded); returns the previous
// one. The script must outlive its installation.
const platform::ResourceScript* InstallStringResources(const platform::ResourceScript* script);

// The text of a string id as Windows-1252 bytes, empty when the id has no
// text. The buffer is overwritten by the next call on the same thread: format
// it into a buffer of your own before loading the next string.
const char* LoadResString(uint32_t id);

// A message box with the text of a string id and the box style bits; returns
// the box's result. When no box can be shown, "Katastrophe: Kein Speicher"
// goes to the status field.
int32_t MessageBoxId(uint32_t id, uint32_t style);

// A message box (OK) with a ready text; when no box can be shown, the text
// goes to the status field.
int32_t MessageBoxStr(const char* text);

// A message box with a ready text and a help context id.
void MessageBoxStrHelp(const char* text, uint32_t helpId);

// Reports a consistency fault in a stop-style box naming the message, the
// reporting source file (e.g. "PRIM") and the line. The caller goes on with
// its failure value.
void InternalError(const char* message, const char* sourceFile, int32_t line);

// The two-button message dialog with text and captions from string ids;
// 1 when it ended with the first button (OK), else 0.
int32_t AskOkCancelId(uint32_t textId, uint32_t firstId, uint32_t secondId);

// The same with a ready text.
int32_t AskOkCancel(const char* text, uint32_t firstId, uint32_t secondId);

// The three-button message dialog with a ready text and captions from string
// ids: 1 first button, 2 second (cancel), 5 third.
int16_t AskThreeButtons(const char* text, uint32_t firstId, uint32_t secondId, uint32_t thirdId);

// The sink through which the shared modules of libs/ report in the arranger:
// their messages and faults reach the installed Services as the model's own.
ReportSink& ServicesReportSink();
