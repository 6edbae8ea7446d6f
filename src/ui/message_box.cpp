// The modal message box and its nested loop.
#include "ui/message_box.h"

#include <algorithm>

#include "foundation/log.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "os/display.h"
#include "os/events.h"
#include "os/time.h"
#include "ui/control.h"
#include "ui/text_w.h"

int32_t g_uiModalMessageBox = 0;
const char CUIMessageBox::s_className[] = "CUIMessageBox";

CUIMessageBox::CUIMessageBox(CWindow* parent, UIMessageBoxKeyFn keys)
    : CUITemplateDlg(parent), m_keys(keys) {}

int32_t CUIMessageBox::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) m_result = static_cast<int32_t>(msg->param1);
  return CUITemplateDlg::OnMessage(msg);
}

void CUIMessageBox::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (code == kUiKeyUp && m_result == -1 && m_keys) {
    const int32_t r = m_keys(static_cast<uint32_t>(value1 & 0xFFFF), value2);
    if (r != -1) {
      m_result = r;
      return;
    }
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}

void CUIMessageBox::OnCreate() {
  ModifyStyle(kUiModal, 0, false);
  CUITemplateDlg::OnCreate();
}

namespace {

constexpr uint32_t kFrameMs = 1000 / 60;
// The longest sleep without a cause: the idle callback's beat (a caller's
// network poll runs at least this often).
constexpr uint32_t kIdleWaitMs = 100;

// Sleeps, as the main loop does between its passes, until the box's loop has
// something to do: an input event, the next window message falling due, a
// repaint, or the idle beat; and never runs two passes within one frame.
// Only the operating system's event source can be waited on; other systems
// (the toolkit's test host) pump at once.
void WaitBeforeNextPass(CSystem* system, CDesktop* desktop, uint32_t lastPass) {
  if (!KindOf<COSSystem>(system)) return;
  const uint32_t now = os::TickCountMs();
  const uint32_t sinceLast = now - lastPass;
  const uint32_t minWait = sinceLast < kFrameMs ? kFrameMs - sinceLast : 0;
  uint32_t wait = os::IsHeadless() ? 0 : kIdleWaitMs;
  if (desktop->GetDirtyCount() > 0) wait = 0;
  if (CMessageHeap* queue = system->GetQueue(); queue && queue->GetCount() > 0) {
    const int32_t until = static_cast<int32_t>(queue->NextTime() - system->GetTime());
    wait = std::min(wait, until <= 0 ? 0u : static_cast<uint32_t>(until));
  }
  wait = std::max(wait, minWait);
  if (wait > 0 && os::WaitForEvent(wait)) os::SleepUntilTick(lastPass + kFrameMs);
}

}  // namespace

int32_t RunModalMessageBox(CDesktop* desktop, const char* templatePath, const char* text,
                           uint32_t textId, UIMessageBoxIdleFn idle, void* idleContext,
                           const UIControlType* registry, UIMessageBoxKeyFn keys) {
  if (!desktop) return -1;
  auto* box = new CUIMessageBox(desktop, keys);
  if (const char* err = box->LoadLayout(templatePath, nullptr, nullptr, registry)) {
    // Nothing could end a box without controls: give up at once.
    GetLog()->Error("Message box %s: %s", templatePath ? templatePath : "(none)", err);
    delete box;
    return -1;
  }
  ArrangeTitleOrnaments(box, kUiIdTitle, kUiIdLeftOrnament, kUiIdRightOrnament);
  box->OnCreate();
  const TShortRect d = desktop->Rect(), b = box->Rect();
  const int32_t dx = (d.left + d.right) / 2 - (b.left + b.right) / 2;
  const int32_t dy = (d.top + d.bottom) / 2 - (b.top + b.bottom) / 2;
  box->SetRect({static_cast<int16_t>(b.left + dx), static_cast<int16_t>(b.top + dy),
                static_cast<int16_t>(b.right + dx), static_cast<int16_t>(b.bottom + dy)},
               true, true);
  if (CUITextW* field = box->FindChildAs<CUITextW>(textId)) field->SetText(text, true);
  const int32_t savedFlag = g_uiModalMessageBox;
  g_uiModalMessageBox = 1;
  box->ModifyStyle(kUiVisible | kUiModal, 0, true);
  desktop->BringToFront(box, true);
  desktop->SetModalWindow(box);
  desktop->SetFocus(box);
  desktop->ModifyStyle(0, kDsPaintSuspended, false);
  // The box may be deleted by what the loop dispatches (its parent going
  // away): the watcher tells.
  int32_t alive = 1;
  box->SetWatcher(&alive);
  CSystem* system = desktop->GetSystem();
  uint32_t lastPass = os::TickCountMs() - kFrameMs;
  while (alive && box->GetResult() == -1 && system) {
    if (idle) idle(idleContext);
    if (!alive || box->GetResult() != -1) break;
    WaitBeforeNextPass(system, desktop, lastPass);
    lastPass = os::TickCountMs();
    if (!system->Pump()) break;
  }
  int32_t result = -1;
  if (alive) {
    result = box->GetResult();
    box->SetWatcher(nullptr);
    box->ModifyStyle(0, kUiVisible, true);
    box->Invalidate(nullptr, true);
    if (desktop->GetModalWindow() == box) desktop->SetModalWindow(nullptr);
    delete box;
  }
  g_uiModalMessageBox = savedFlag;
  return result;
}
