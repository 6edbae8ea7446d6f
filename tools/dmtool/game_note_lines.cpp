/*
 * Prints the quest log's notes, then the application desktop's open windows, as plain text lines.
 * PrintNoteLines walks the desktop's children, skips those that are neither known windows nor
 * shown modal dialogs, and passes the notes window to PrintNotesWindow. Without a desktop the
 * output ends after the notes.
 */
#include "game_note_lines.h"

#include <cstdio>
#include <string>

#include "game/gameplay/quest_log.h"
#include "game/hud/notes_dlg.h"
#include "game/hud/statistics_screen.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/dialog.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// Escapes line feeds, quotes and backslashes so that a text stays on one output line: a"b becomes
// "a\"b". Other bytes pass unchanged.
std::string GameNoteLinesQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// The name of an in-game window: template dialogs all answer "CUIDialog".
const char* WindowName(CWindow* w) {
  // The caller's w is never null, so a window that does not exist (null) cannot match here.
  if (w == GetNotesDlg()) return "CZNNotesDlg";
  if (w == g_statisticsScreen) return "CZNUIStatistics";
  return w->GetClassName();
}

void PrintNotesWindow(CZNNotesDlg* dlg) {
  if (auto* list = dlg->FindChildAs<CUISList>(0x1002)) {
    for (uint32_t i = 0; i < list->GetCount(); ++i) {
      const UIListItem* item = list->GetItem(i);
      // A null title prints as "". The temporary string lives until printf returns, which keeps
      // c_str() valid.
      std::printf("notes-item %u %s other %d selected %d\n", i, GameNoteLinesQuoted(item->text ? item->text : "").c_str(),
                  item->userData ? 1 : 0, (item->flags & 1) ? 1 : 0);
    }
  }
  if (auto* details = dlg->FindChildAs<CUITextW>(0x1003))
    std::printf("notes-details %s\n", GameNoteLinesQuoted(details->GetTextUtf8()).c_str());
}

}  // namespace

void PrintNoteLines() {
  if (g_questLog)
    for (const auto& [id, note] : g_questLog->notes)
      std::printf("note %s map %s at %d,%d key %d\n", id.c_str(), note.mapname.empty() ? "-" : note.mapname.c_str(),
                  note.x, note.y, note.key);
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return;
  for (CWindow* w = desktop->FirstChild(); w; w = w->Next()) {
    // Open windows: the known in-game windows and every shown modal dialog
    // (the bars and the zoom map are dialogs too, but neither).
    const bool known = w == GetNotesDlg() || w == g_statisticsScreen;
    // The bits are tested separately because one combined mask would accept either bit alone.
    const bool modal = w->IsKindOf(CUIDialog::s_className) && (w->GetStyle() & kUiModal) &&
                       (w->GetStyle() & kUiVisible);
    if (!known && !modal) continue;
    std::printf("window %s\n", WindowName(w));
    if (w == GetNotesDlg()) PrintNotesWindow(GetNotesDlg());
  }
}
