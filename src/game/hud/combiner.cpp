// The combiner of two icon rows (see the header).
#include "game/hud/combiner.h"

#include "foundation/message_heap.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/queue_row.h"
#include "ui/template_reader.h"

const char CZNUICombiner::s_className[] = "CZNUICombiner";

namespace {

// Either message makes the combiner test its condition and lay the rows out again.
constexpr uint32_t kPanelUpdate = 0x17050001;
constexpr uint32_t kPanelSelection = 0x17050002;

// Lets Arrange leave rows alone that already fill the area while the condition fails.
bool SameRect(const TShortRect& a, const TShortRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TShortRect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return TShortRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                    static_cast<int16_t>(bottom)};
}

}  // namespace

// The combiner draws nothing: it is transparent, so it never hides the rows
// it lays out, even when its panel shows every control again.
CZNUICombiner::CZNUICombiner(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style | kUiTransparent, id, 0, nullptr) {}

// The first row needs one icon width, a - 1 steps and its share of the remainder. With a = 3, n =
// 5, icon width 32, step 36 and remainder 6 the share is 2 * 6 / 4 = 3, so the width is 32 + 3 +
// 72 = 107.
int32_t CZNUICombiner::FirstWidth(int32_t a, int32_t n, int32_t iconWidth, int32_t step, int32_t remainder) {
  // One icon in all has no steps to share out: it needs one icon's width.
  const int32_t share = n > 1 ? (a - 1) * remainder / (n - 1) : 0;
  return iconWidth + share + (a - 1) * step;
}

// Does nothing until both rows are known.
void CZNUICombiner::Arrange(bool shown) {
  if (!m_first || !m_second) return;
  const TShortRect& r = Rect();
  if (!shown) {
    for (CZNUIQueueVisualization* row : {m_first, m_second})
      if (!SameRect(row->Rect(), r)) row->SetRect(r, true, false);
    return;
  }
  const int32_t a = m_first->ItemCount();
  if (a <= 0) {
    m_first->SetRect(MakeRect(r.left, r.top, r.left, r.top), true, false);
    m_second->SetRect(r, true, false);
    return;
  }
  // The layout is computed for the icons of both rows together, with the first row's icon width
  // and spacing limits, so one step serves both.
  const int32_t n = a + m_second->ItemCount();
  int32_t spacing, step, remainder;
  IconRowLayout(r, n, m_first->iconWidth, m_first->minSpacing, m_first->maxSpacing, &spacing, &step, &remainder);
  const int32_t w = FirstWidth(a, n, m_first->iconWidth, step, remainder);
  m_first->SetRect(MakeRect(r.left, r.top, r.left + w, r.bottom), true, false);
  // Continuing the example from left 0, with icons 32 wide in both rows: the first row's last icon
  // starts at 107 - 32 = 75, and the second row at 107 + 36 - 32 = 111, exactly one step later.
  m_second->SetRect(MakeRect(r.left + w + step - m_second->iconWidth, r.top, r.right, r.bottom), true, false);
}

int32_t CZNUICombiner::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgParentCreated) {
    CUIControl* first = nullptr;
    CUIControl* second = nullptr;
    // The query carries the address of a local pointer for the answer, which is read right below;
    // if no control answers, it stays null.
    Notify(m_firstId, kUiMsgControlQuery, reinterpret_cast<uintptr_t>(&first), 0, -1);
    Notify(m_secondId, kUiMsgControlQuery, reinterpret_cast<uintptr_t>(&second), 0, -1);
    // Only icon rows can be combined; anything else leaves nothing to lay out.
    m_first = KindOf<CZNUIQueueVisualization>(first);
    m_second = KindOf<CZNUIQueueVisualization>(second);
    ModifyStyle(kUiInactive, kUiVisible, true);
  } else if (msg->id == kPanelUpdate || msg->id == kPanelSelection) {
    Arrange(m_condition.Test());
  }
  return CUIControl::OnMessage(msg);
}

// An existing control is configured in place; a new one needs a parent. The ids stay 0 when the
// template names none.
const char* UILoadCombiner(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUICombiner(parent, nullptr, kUiVisible, 0);
  }
  if (CZNUICombiner* combiner = KindOf<CZNUICombiner>(*control)) {
    uint32_t first = 0, second = 0;
    reader->GetIdRef("Id1", &first);
    reader->GetIdRef("Id2", &second);
    combiner->SetIds(first, second);
    ReadHudCondition(reader, &combiner->Condition());
  }
  return UILoadControl(control, parent, reader);
}
