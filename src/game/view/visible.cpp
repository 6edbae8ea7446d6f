// The plain visible: rectangle, sector mask and hidden flag (see visible.h).
#include "game/view/visible.h"

#include "game/view/view.h"

DM_DEFINE_CLASS(CZNVisible)

VisibleDrawParams g_defaultDrawParams = [] {
  VisibleDrawParams p;
  p.Reset();
  return p;
}();

CZNVisible::CZNVisible() { m_params.Reset(); }

void CZNVisible::SetHidden(int32_t hidden) {
  // Compares truth values, so a call with 2 while 1 is stored counts as no change and leaves the 1
  // in place.
  if ((hidden != 0) == (m_hidden != 0)) return;
  // Goes to the view directly because MarkDirty does nothing while hidden, and the area needs
  // repainting both when hiding and when showing again.
  if (g_view) g_view->InvalidateRect(m_rect);
  m_hidden = hidden;
}

bool CZNVisible::OnViewChanged() {
  m_sectorMask = g_view ? g_view->CellMask(m_rect) : 0;
  return true;
}

uint32_t CZNVisible::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_rect.Set(left, top, right, bottom);
  m_sectorMask = g_view ? g_view->CellMask(m_rect) : 0;
  return m_sectorMask;
}

void CZNVisible::MarkDirty() {
  if (!m_hidden && g_view) g_view->InvalidateRect(m_rect);
}
