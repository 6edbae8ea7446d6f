/*
 * Runs the adventure integrity test into a dialog that stays hidden until the result is known.
 * RunIntegrityTestWindow builds the window, passes it to the test as the sink's `user`, and then
 * either deletes it, when nothing was counted, or makes it modal. From then on the window owns
 * itself: a button notification reaches OnMessage, and Close undoes the modal state and deletes
 * it. One global pointer tracks the current window, so a new run can close the previous report
 * first.
 */
#include "editor/integrity/test_window.h"

#include <cstring>

#include "editor/editor_key_filter.h"
#include "editor/integrity/integrity_checks.h"
#include "editor/integrity/adventure_integrity.h"
#include "foundation/log.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/message_box.h"

namespace {

constexpr uint32_t kReportListId = 0x6000;
constexpr uint32_t kTestAnywayId = 0x5001;
constexpr uint32_t kCloseId = 0x5002;
constexpr uint32_t kVisible = 0x2;
constexpr uint32_t kModal = 0x400;

CIntegrityTestWnd* g_testWindow = nullptr;

// Row texts are allocated with new[] in ReportToTestWindow and belong to the list once inserted,
// so they are released here with delete[].
void FreeLine(CUISList*, UIListItem* item) {
  delete[] item->text;
  item->text = nullptr;
}

}  // namespace

// While the report is open the editor's window keys rest, so its list and
// buttons get the keyboard.
CIntegrityTestWnd::CIntegrityTestWnd(CWindow* parent) : CUITemplateDlg(parent) {
  g_testWindow = this;
  SetEditorKeyFilterDisabled(true);
}

CIntegrityTestWnd::~CIntegrityTestWnd() {
  // Clears the pointer only if it still names this window, so a window registered later is not
  // forgotten.
  if (g_testWindow == this) g_testWindow = nullptr;
  SetEditorKeyFilterDisabled(false);
}

void CIntegrityTestWnd::OnCreate() {
  CUITemplateDlg::OnCreate();
  m_list = FindChildAs<CUISList>(kReportListId);
}

int32_t CIntegrityTestWnd::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify && (msg->param1 == kTestAnywayId || msg->param1 == kCloseId)) {
    // Close deletes this object, so nothing may touch a member after the call.
    Close(msg->param1 == kTestAnywayId);
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

std::vector<std::string> CIntegrityTestWnd::GetLines() const {
  std::vector<std::string> lines;
  if (!m_list) return lines;
  for (uint32_t i = 0; const UIListItem* item = m_list->GetItem(i); ++i) lines.push_back(item->text ? item->text : "");
  return lines;
}

// The desktop has to drop its modal and focus pointers to the window before the delete. After
// `delete this` only the parameter and a free function are used. Callers must treat their pointer
// as dead.
void CIntegrityTestWnd::Close(bool testPlay) {
  ModifyStyle(0, kVisible | kModal, false);
  g_uiModalMessageBox = 0;
  if (CDesktop* desktop = GetAppDesktop()) {
    desktop->SetModalWindow(nullptr);
    if (desktop->GetFocus() == this) desktop->SetFocus(nullptr);
  }
  Invalidate(nullptr, true);
  delete this;
  if (testPlay) RequestTestPlayToggle();
}

CIntegrityTestWnd* GetIntegrityTestWindow() { return g_testWindow; }

void ReportToTestWindow(const char* message, const char*, int32_t severity, bool, void* user) {
  auto* window = static_cast<CIntegrityTestWnd*>(user);
  CUISList* list = window ? window->GetReportList() : nullptr;
  if (!list) return;
  const std::string line = IntegrityLine(message, severity);
  char* copy = new char[line.size() + 1];
  std::memcpy(copy, line.c_str(), line.size() + 1);
  // GetItem answers null past the last row, so the loop ends at the append position.
  uint32_t index = 0;
  while (list->GetItem(index)) ++index;
  // A non-null answer means the row was not taken, so the copy is still ours to free; otherwise
  // FreeLine does it later.
  if (list->InsertItem(copy, nullptr, 0, 0, index, false)) delete[] copy;
}

int32_t RunIntegrityTestWindow() {
  // The mode is tested before anything is closed, saved or created, so a refused call has no
  // effect.
  if (!IntegrityInEditorMode()) return 0;
  CDesktop* desktop = GetAppDesktop();
  // Passing false drops the old report without requesting a test play.
  if (g_testWindow) g_testWindow->Close(false);
  auto* window = new CIntegrityTestWnd(desktop);
  CursorManager::SetCursor("wait");
  SaveCurrentGameState();
  // A layout error is only logged. If no list is found, ReportToTestWindow drops its lines, but
  // the errors are still counted.
  if (const char* err = window->LoadLayout("EditorIni/TestWnd.ini", nullptr, nullptr, GameControlRegistry))
    GetLog()->Error("EditorIni/TestWnd.ini: %s", err);
  // OnCreate looks up the list among the loaded controls, so it must follow LoadLayout.
  window->OnCreate();
  window->SetRect(TShortRect{40, 50, 640, 650}, false, true);
  window->ModifyStyle(0, kVisible, false);
  if (desktop) desktop->BringToFront(window, false);
  if (CUISList* list = window->GetReportList()) {
    list->SetCallbacks(DrawItemIconAbove, MeasureItemIconAbove);
    // Set before the first line is reported, so that each row has its release function from the
    // start.
    list->SetFreeCallback(FreeLine);
  }
  int32_t count = 0;
  TestAdventureIntegrity(&count, ReportToTestWindow, window);
  // Uncounted warnings do not hold up the test play; their rows vanish with the window. A plain
  // delete is enough because the window was never made modal or focused.
  if (count == 0) {
    CursorManager::SetCursor("default");
    delete window;
    return 0;
  }
  g_uiModalMessageBox = 1;
  window->ModifyStyle(kVisible | kModal, 0, false);
  if (desktop) {
    desktop->SetModalWindow(window);
    desktop->SetFocus(window);
  }
  window->Invalidate(nullptr, true);
  CursorManager::SetCursor("default");
  return 1;
}
