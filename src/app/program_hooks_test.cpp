// The program as ./run.sh builds it: with its own hook set installed, no row
// of the script API tables is left on a stand-in handler and no debug
// command on an empty hook (which would answer "'NAME' is not available
// yet").
#include "program_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/choose_dlg.h"
#include "editor/dialog_editor_dlg.h"
#include "editor/script_edit_wnd.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/debug_functions.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/misc_functions.h"
#include "game/scriptapi/script_api_table.h"

namespace {

TEST(ProgramHooks, NothingIsLeftOnAStandIn) {
  InstallProgramHooks();
  std::vector<std::string> missing;
  const ScriptApiRow* (*const tables[])(size_t*) = {
      GetObjectTypeRows,    GetQueryFunctionRows,        GetObjListMethodRows,       GetGameFunctionRows,
      GetMiscFunctionRows,  GetDebugCommandRows,         GetDebugFunctionRows,       GetChooseFunctionRows,
      GetScriptEditorFunctionRows, GetDialogEditorFunctionRows,
  };
  size_t rows = 0;
  for (auto table : tables) {
    size_t count = 0;
    const ScriptApiRow* row = table(&count);
    rows += count;
    for (size_t i = 0; i < count; ++i) {
      const bool filled = row[i].kind == ScriptApiRowKind::kCall ? row[i].call != nullptr : row[i].handler != nullptr;
      if (!filled) missing.push_back(std::string("script function ") + row[i].name);
    }
  }
  EXPECT_GE(rows, 424u) << "every table is listed";
  for (const std::string& commands : DebugCommandsWithoutHooks()) missing.push_back("debug command " + commands);
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
