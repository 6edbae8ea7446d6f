/*
 * Holds the one hook table and reads editor mode from g_shell.
 */
#include "game/shell/editor_hooks.h"

#include "game/shell/game_loop.h"

namespace {
EditorHooks g_editorHooks;
}  // namespace

EditorHooks& GetEditorHooks() { return g_editorHooks; }
bool IsEditorModeActive() { return g_shell.editor; }
