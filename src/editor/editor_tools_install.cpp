/*
 * Fills the hooks through which debug commands reach the choose dialog and translation export.
 */
#include "editor/editor_tools_install.h"

#include "editor/choose_dlg.h"
#include "editor/translation_export.h"
#include "game/scriptapi/debug_commands.h"

void InstallEditorTools() {
  InstallChooseDialogHooks();
  GetDebugCommandHooks().exportTranslations = ExportTranslationTables;
}
