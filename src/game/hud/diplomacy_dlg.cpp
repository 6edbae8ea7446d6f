/*
 * Builds and runs the dialog in which the local player edits relations; g_diplomacy holds the open
 * instance. OpenDiplomacyDialog creates it, loads the layout and calls Build, which picks the
 * players, trims the unused rows and fills the buttons. Edits live in the buttons alone until
 * OnMessage receives OK; Apply then compares them with the player's current relation words and
 * queues a command for each difference. Closing deletes the object and its destructor clears
 * g_diplomacy, so a kept pointer is stale after either button.
 */
#include "game/hud/diplomacy_dlg.h"

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "game/gameplay/player.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/quick_save.h"
#include "game/hud/hover_description.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/view/game_wnd.h"
#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/text_w.h"

const char CZNDiplomacyDlg::s_className[] = "CZNDiplomacyDlg";

namespace {

constexpr uint32_t kIdOk = 4096;
constexpr uint32_t kIdCancel = 4097;
constexpr uint32_t kIdAllied = 4106;
constexpr uint32_t kIdBottomFirst = 4096, kIdBottomLast = 4107;
constexpr uint32_t kIdStretch[] = {4352, 4353};
constexpr uint32_t kDiplomacyDlgIdDescription = 0x1007F;
constexpr uint32_t kDiplomacyDlgIdLeftOrnament = 30190;
constexpr uint32_t kDiplomacyDlgIdRightOrnament = 30191;

// The four relation bits in the order of a row's stance buttons.
constexpr int32_t kStanceBits[4] = {kRelCeaseFire, kRelShareView, kRelShareSupport, kRelShareControl};

CZNDiplomacyDlg* g_diplomacy = nullptr;

// Rows count from 1: row 2, control 3 gives id 35. The highest, row 7 control 10, is 122, well
// below the bottom controls.
uint32_t RowId(int32_t row, int32_t k) { return static_cast<uint32_t>(16 * row + k); }

// A stance button is checked when its relation bit is clear.
void SetStance(CUIDialog* dlg, int32_t row, int32_t first, int32_t word) {
  // The parameter first is 2 for the own column and 6 for the other player's. A word holding only
  // kRelCeaseFire unchecks the first button and checks the other three.
  for (int32_t k = 0; k < 4; ++k)
    if (auto* b = dlg->FindChildAs<CUIButton>(RowId(row, first + k))) b->SetCheck((word & kStanceBits[k]) ? 0 : 1, true);
}

// Equal offsets move a control, while a zero top offset stretches it. Null is accepted because
// callers pass FindChild results unchecked.
void MoveBy(CWindow* w, int32_t dTop, int32_t dBottom) {
  if (!w) return;
  const TShortRect r = w->Rect();
  w->SetRect(TShortRect{r.left, static_cast<int16_t>(r.top + dTop), r.right, static_cast<int16_t>(r.bottom + dBottom)},
             true, true);
}

// Widens 5-5-5 to 8-8-8. Multiplying before dividing maps 31 exactly to 255, so 0x7C00 becomes
// 0xFF0000; 16 becomes 131.
uint32_t Color888(uint32_t c555) {
  const uint32_t r = (c555 >> 10) & 31, g = (c555 >> 5) & 31, b = c555 & 31;
  return (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
}

}  // namespace

std::vector<int32_t> DiplomacyRowPlayers() {
  std::vector<int32_t> rows;
  CZNBasicGame* game = GetGame();
  const TZNBasicGameSettings* settings = g_shell.settings;
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!game || !settings || !local) return rows;
  // The scan stops at the seventh match: with 1 to 10 taking part and 2 local, the rows are 1, 3,
  // 4, 5, 6, 7, 8.
  for (int32_t n = 0; n < 16 && rows.size() < size_t(CZNDiplomacyDlg::kMaxRows); ++n)
    if (n != local->ID() && settings->playerdata[n].real != 0) rows.push_back(n);
  return rows;
}

CZNDiplomacyDlg* GetDiplomacyDialog() { return g_diplomacy; }

CZNDiplomacyDlg::CZNDiplomacyDlg(CWindow* parent) : CUITemplateDlg(parent) {}

CZNDiplomacyDlg::~CZNDiplomacyDlg() {
  UnbindHoverDescription(this);
  if (g_diplomacy == this) g_diplomacy = nullptr;
  CZNBasicGame* game = GetGame();
  // Focus goes back to the map only if the dialog itself still holds it; focus held by another
  // window is left alone.
  if (Desktop() && game && game->GetMapWindow() && Desktop()->GetFocus() == this)
    Desktop()->SetFocus(game->GetMapWindow());
}

int32_t CZNDiplomacyDlg::Build() {
  BindHoverDescription(this, kDiplomacyDlgIdDescription, kDiplomacyDlgIdLeftOrnament, kDiplomacyDlgIdRightOrnament);
  CUITemplateDlg::OnCreate();
  m_rows = DiplomacyRowPlayers();
  const int32_t rows = static_cast<int32_t>(m_rows.size());
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  // Returning here, before focus is taken or a control is altered, makes the opener close the
  // dialog.
  if (rows == 0 || !local) return 0;
  if (Desktop()) Desktop()->SetFocus(this);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t k = 6; k <= 9; ++k) ModifyChildStyle(RowId(r, k), kUiDisabled, 0, true);
  for (int32_t r = rows + 1; r <= kMaxRows; ++r)
    for (int32_t k = 0; k <= 10; ++k) ModifyChildStyle(RowId(r, k), 0, kUiVisible, true);

  // The height changes by d and the shortened dialog is centred on its
  // parent. Moving a dialog with its children lays them out again from the
  // template, so the dialog goes to its final place at full height first;
  // then it is shortened and the bottom controls follow, children untouched.
  const int32_t d = rows * kRowHeight - kMaxRows * kRowHeight;
  TShortRect final = Rect();
  final.bottom = static_cast<int16_t>(final.bottom + d);
  if (CWindow* parent = Parent()) {
    const TShortRect p = parent->Rect();
    final.CenterOn(TShortPoint{static_cast<int16_t>((p.left + p.right) / 2), static_cast<int16_t>((p.top + p.bottom) / 2)});
  }
  // Subtracting d restores the full height, so only the position changes in this step.
  SetRect(TShortRect{final.left, final.top, final.right, static_cast<int16_t>(final.bottom - d)}, true, true);
  if (d != 0) {
    SetRect(final, true, false);
    for (uint32_t id = kIdBottomFirst; id <= kIdBottomLast; ++id) MoveBy(FindChild(static_cast<int32_t>(id)), d, d);
    for (uint32_t id : kIdStretch) MoveBy(FindChild(static_cast<int32_t>(id)), 0, d);
  }

  for (int32_t r = 1; r <= rows; ++r) {
    const CZNPlayer* p = game->GetPlayer(m_rows[static_cast<size_t>(r - 1)]);
    if (!p) continue;
    if (auto* box = FindChildAs<CUIBkgnd>(RowId(r, 0))) {
      const uint32_t fill = Color888(p->color);
      box->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
      box->Invalidate(nullptr, true);
    }
    if (auto* name = FindChildAs<CUITextW>(RowId(r, 1))) name->SetText(p->playername.c_str(), true);
    // Relations are indexed by the other player's number; the mask keeps the index within 0 to 15.
    SetStance(this, r, 2, local->relations[p->ID() & 15]);
  }
  if (auto* allied = FindChildAs<CUIButton>(kIdAllied)) allied->SetCheck(local->allied ? 1 : 0, true);
  RefreshOthers();
  return rows;
}

// Touches only the other players' column, so unsaved clicks in the own column survive a refresh
// while the dialog is open.
void CZNDiplomacyDlg::RefreshOthers() {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local) return;
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (const CZNPlayer* p = game->GetPlayer(m_rows[i]))
      SetStance(this, static_cast<int32_t>(i) + 1, 6, p->relations[local->ID() & 15]);
}

void CZNDiplomacyDlg::Apply() {
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local) return;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const int32_t row = static_cast<int32_t>(i) + 1;
    // The word is rebuilt from nothing: an unchecked button sets its bit, a checked or absent one
    // leaves it clear. The command carries this whole word, not just the bits that differ.
    int32_t word = 0;
    for (int32_t k = 0; k < 4; ++k) {
      auto* b = FindChildAs<CUIButton>(RowId(row, 2 + k));
      if (b && b->GetCheck() == 0) word |= kStanceBits[k];
    }
    if (word == local->relations[m_rows[i] & 15]) continue;
    auto* change = new CZNDiplomacyChange();
    change->SetPlayer(local);
    change->player1 = local->ID();
    change->player2 = m_rows[i];
    change->relations = word;
    game->QueueCommand(change);
  }
  if (auto* allied = FindChildAs<CUIButton>(kIdAllied)) {
    const int32_t want = allied->GetCheck() ? 1 : 0;
    // Both sides are reduced to 0 or 1, so another non-zero allied value does not count as a
    // change.
    if (want != (local->allied ? 1 : 0)) {
      auto* change = new CZNDiplomacyChange();
      change->SetPlayer(local);
      change->player1 = local->ID();
      // No row has player number -1, which sets the allied command apart from a relation change.
      change->player2 = -1;
      change->allied = want;
      game->QueueCommand(change);
    }
  }
}

int32_t CZNDiplomacyDlg::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id == kIdOk || id == kIdCancel) {
      if (id == kIdOk) Apply();
      // This deletes the dialog, so Apply must have read the buttons already, and nothing after it
      // may touch a member or call the base class.
      CloseDiplomacyDialog();
      return 0;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNDiplomacyDlg::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

void OpenDiplomacyDialog() {
  // Counted before the checks below, so a request that opens nothing still counts.
  ++GetGameScreenRequests().diplomacy;
  CZNBasicGame* game = GetGame();
  CDesktop* desktop = GetAppDesktop();
  if (!game || !desktop || game->IsAdventure() || g_diplomacy) return;
  auto* dlg = new CZNDiplomacyDlg(desktop);
  if (const char* err = dlg->LoadLayout("menuini/Diplomacy.ini", nullptr, nullptr, GameControlRegistry))
    GetLog()->Error("menuini/Diplomacy.ini: %s", err);
  // Must be set before Build, because CloseDiplomacyDialog finds the dialog through this pointer
  // when there are no rows.
  g_diplomacy = dlg;
  if (dlg->Build() == 0) CloseDiplomacyDialog();
}

void RefreshDiplomacyDialog() {
  if (g_diplomacy) g_diplomacy->RefreshOthers();
}

void CloseDiplomacyDialog() {
  // The local copy is needed because the destructor resets g_diplomacy. A second call finds null
  // and does nothing.
  CZNDiplomacyDlg* dlg = g_diplomacy;
  if (!dlg) return;
  dlg->Invalidate(nullptr, true);
  delete dlg;
}
