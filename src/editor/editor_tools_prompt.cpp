#include "editor/editor_tools_prompt.h"

#include "foundation/log.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/app_main.h"
#include "game/map/game_paths.h"
#include "game/shell/shell_services.h"

namespace {

// Without the editor's Yes/No/Cancel box (a program or test that did not
// install the editor) the question is logged and answered Cancel, so no edit
// is ever dropped unasked.
int32_t AskCancel(const char* caption, const char* text) {
  GetLog()->Error("[%s] %s: no question box, answered Cancel", caption, text);
  return kEditorAnswerCancel;
}

EditorToolsAskFn g_ask = AskCancel;

}  // namespace

void SetEditorToolsAsk(EditorToolsAskFn fn) { g_ask = fn ? fn : AskCancel; }

int32_t EditorToolsAsk(const char* caption, const char* text) { return g_ask(caption, text); }

void EditorToolsShowMessage(const char* caption, const char* text) { ShellShowMessageBox(caption, text, 0); }

CDesktop* DeveloperWindowDesktop(const char* folder) {
  if (!DeveloperCommandsAllowed()) return nullptr;
  if (folder && CheckGamePath(folder)) return nullptr;
  return GetAppDesktop();
}
