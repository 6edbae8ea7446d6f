// The native boxes the developer windows (script editor, dialog editor)
// show: plain messages and the Yes/No/Cancel question before dropping
// unsaved edits. The question goes through a function the editor installs
// (its platform box with the headless answer queue).
#pragma once

#include <cstdint>

enum EditorToolsAnswer : int32_t { kEditorAnswerYes = 1, kEditorAnswerNo = 2, kEditorAnswerCancel = 3 };

typedef int32_t (*EditorToolsAskFn)(const char* caption, const char* text);
// Null restores the default, which logs the question and answers Cancel.
void SetEditorToolsAsk(EditorToolsAskFn fn);
int32_t EditorToolsAsk(const char* caption, const char* text);
void EditorToolsShowMessage(const char* caption, const char* text);

// Whether a developer window that writes files may open on `folder` (null:
// its default): only with the developer settings and a folder inside the
// game. The desktop it opens on, or null.
class CDesktop;
CDesktop* DeveloperWindowDesktop(const char* folder);

// A developer window W(desktop, folder) on that desktop, or null when it may
// not open or its creation failed (it is then deleted).
template <class W>
W* OpenDeveloperWindow(const char* folder) {
  CDesktop* desktop = DeveloperWindowDesktop(folder);
  if (!desktop) return nullptr;
  auto* window = new W(desktop, folder);
  if (!window->Created()) {
    delete window;
    return nullptr;
  }
  return window;
}
