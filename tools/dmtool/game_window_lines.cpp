/*
 * Reports the open windows of a game run by reading their state back from the live dialogs and
 * their child controls. Each window is fetched through its own getter and skipped when that gives
 * null, so the blocks are independent and come in a fixed order. Text goes through Quoted, which
 * keeps an entry with line breaks on one output line, and check boxes go through Checks.
 */
#include "game_window_lines.h"

#include <cstdio>
#include <string>

#include "game/hud/chat_wnd.h"
#include "game/hud/diplomacy_dlg.h"
#include "game/hud/end_multiplayer.h"
#include "game/hud/inn_map_wnd.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/text_w.h"

namespace {

// Newlines, quotes and backslashes are escaped, so the closing quote stays unambiguous: say "hi"
// becomes "say \"hi\"".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// Reads four buttons with consecutive ids from `first`. A missing button counts as unchecked, so
// the result is always four characters long.
std::string Checks(CUIDialog* dlg, int32_t first) {
  std::string out;
  for (int32_t k = 0; k < 4; ++k) {
    auto* b = dlg->FindChildAs<CUIButton>(static_cast<uint32_t>(first + k));
    out += b && b->GetCheck() ? '1' : '0';
  }
  return out;
}

}  // namespace

void PrintWindowLines() {
  if (CZNUIIngameChat* chat = GetChatWindow()) {
    std::printf("window CZNUIIngameChat\n");
    auto* combo = chat->FindChildAs<CUIComboBox>(0x2009);
    // Entry -1 also stands for a missing combo box.
    std::printf("chat-recipient %d entry %d\n", chat->GetRadioValue(0x20100), combo ? combo->GetCurSel() : -1);
    if (auto* field = chat->FindChildAs<CUITextW>(0x1004))
      std::printf("chat-line %s\n", Quoted(field->GetTextUtf8()).c_str());
  }
  // Outside the chat block, so the history is printed with the chat window closed too.
  const std::vector<std::string>& history = ChatHistory();
  for (size_t i = 0; i < history.size(); ++i) std::printf("chat-history %zu %s\n", i, Quoted(history[i]).c_str());
  if (CZNDiplomacyDlg* dlg = GetDiplomacyDialog()) {
    std::printf("window CZNDiplomacyDlg\n");
    const std::vector<int32_t>& rows = dlg->RowPlayers();
    for (size_t i = 0; i < rows.size(); ++i) {
      // Rows count from 1 because the button ids derive from the row: row 1 has own boxes 18 to 21
      // and theirs 22 to 25, and row 2 starts at 34.
      const int32_t r = static_cast<int32_t>(i) + 1;
      std::printf("diplomacy-row %d player %d own %s theirs %s\n", r, rows[i], Checks(dlg, 16 * r + 2).c_str(),
                  Checks(dlg, 16 * r + 6).c_str());
    }
  }
  if (CZNUITransportationMap* map = GetTransportationMap()) {
    std::printf("window CZNUITransportationMap\n");
    std::printf("innmap-status %s\n", Quoted(map->StatusText()).c_str());
    const std::vector<InnEntry>& inns = map->Inns();
    for (size_t i = 0; i < inns.size(); ++i) {
      const TShortRect r = map->MarkerRect(inns[i]);
      std::printf("innmap-inn %zu %s state %d marker %d,%d,%d,%d%s%s\n", i, inns[i].name.c_str(), inns[i].state, r.left,
                  r.top, r.right, r.bottom, static_cast<int32_t>(i) == map->ThisInn() ? " this" : "",
                  static_cast<int32_t>(i) == map->HoveredInn() ? " hovered" : "");
    }
  }
  if (GetEndMultiplayerDialog()) std::printf("window CZNUIEndMultiplayer\n");
}
