// The native boxes the developer windows (script editor, dialog editor)
// show: plain messages and the Yes/No/Cancel question before dropping
// unsaved edits. The question goes through a function the editor installs
// (its platform box with the headless answer queue).
#pragma once

#include <cstdint>

enum EditorToolsAnswer : int32_t { kEditorAnswerYes = 1, kEditorAnswerNo = 2, kEditorAnswerCancel = 3 };

typedef int32_t (*EditorToolsAskFn)(const char* caption, const char* text);
// Null restores the stand-in.
void SetEditorToolsAsk(EditorToolsAskFn fn);
int32_t EditorToolsAsk(const char* caption, const char* text);
void EditorToolsShowMessage(const char* caption, const char* text);
