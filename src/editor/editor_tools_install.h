// Start-up of the editor's developer tools: the choose dialog behind the
// debug commands' and the environment listing's hooks, the translation
// export behind "GenTransGame". The editor's start-up (InstallEditor) calls
// it once.
//
// The three script API routines of these tools (the script editor, the
// dialog editor, the choose and list functions) are
// RegisterScriptEditorFunctions, RegisterDialogEditorFunctions and
// RegisterChooseFunctions (script_edit_wnd.h, dialog_editor_dlg.h,
// choose_dlg.h); their rows are listed by the matching Get...Rows.
#pragma once

void InstallEditorTools();
