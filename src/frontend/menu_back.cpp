/*
 * Keeps a menu's background frame, title and bullets together and sets the bullets beside the
 * title's text. The control registry reaches it through two hooks: one creates the control, the
 * other hands it its parts, fits it to the frame and places the bullets. PlaceBullets measures the
 * current title, so it has to run again after the title changes.
 */
#include "frontend/menu_back.h"

#include "game/hud/game_control_registry.h"
#include "game/hud/info_controls.h"
#include "gfx/bitmap.h"
#include "ui/text_w.h"

const char CZNUIMenuBack::s_className[] = "CZNUIMenuBack";

CZNUIMenuBack::CZNUIMenuBack(CWindow* parent)
    : CUIControl(parent, nullptr, kUiVisible | kUiInactive, 0, 0, nullptr) {}

void CZNUIMenuBack::SetParts(const ZNMenuBackParts& parts) {
  m_darkFrame = parts.darkFrame;
  m_frame = parts.frame;
  m_text = parts.text;
  m_left = parts.left;
  m_right = parts.right;
  m_bulletYPos = parts.bulletYPos;
  m_bulletTextDist = parts.bulletTextDist;
}

namespace {

// Rectangles include their right and bottom edges, hence the 1s: a 16 wide image at left 134 ends
// at 149. Without an image the icon keeps its size.
void PlaceIcon(CZNUIIcon* icon, int32_t left, int32_t top) {
  CBitmap* image = icon->GetImage();
  const TShortRect old = icon->Rect();
  const int32_t w = image ? image->GetWidth() : old.right - old.left + 1;
  const int32_t h = image ? image->GetHeight() : old.bottom - old.top + 1;
  const TShortRect r{static_cast<int16_t>(left), static_cast<int16_t>(top),
                     static_cast<int16_t>(left + w - 1), static_cast<int16_t>(top + h - 1)};
  icon->SetRect(r, true, false);
  icon->SetAnchorRect(r);
}

}  // namespace

void CZNUIMenuBack::PlaceBullets() {
  if (!m_text) return;
  const TShortRect t = m_text->Rect();
  // The title is laid out centred in its rectangle: its first character
  // starts half the text's width left of the centre.
  int32_t x0 = 0, x1 = 0;
  m_text->GetCharPos(0, &x0, nullptr, nullptr);
  m_text->GetCharPos(m_text->GetLength(), &x1, nullptr, nullptr);
  // For a title from 100 to 299 the centre is 200; a text 80 wide then runs from 160 to 240. With
  // distance 10, a 16 wide left bullet starts at 134 and the right one at 250.
  const int32_t first = (t.left + t.right + 1) / 2 - (x1 - x0) / 2;
  const int32_t after = first + (x1 - x0);
  const int32_t top = t.top + static_cast<int32_t>(m_bulletYPos);
  const int32_t dist = static_cast<int32_t>(m_bulletTextDist);
  if (m_left) {
    const int32_t w = m_left->GetImage() ? m_left->GetImage()->GetWidth()
                                         : m_left->Rect().right - m_left->Rect().left + 1;
    PlaceIcon(m_left, first - dist - w, top);
  }
  if (m_right) PlaceIcon(m_right, after + dist, top);
}

namespace {

CUIControl* CreateMenuBack(CWindow* parent) { return new CZNUIMenuBack(parent); }

void ArrangeMenuBack(CUIControl* control, const ZNMenuBackParts& parts) {
  auto* back = KindOf<CZNUIMenuBack>(control);
  if (!back) return;
  back->SetParts(parts);
  if (parts.frame) {
    back->SetRect(parts.frame->Rect(), false, false);
    back->SetAnchorRect(parts.frame->Rect());
  }
  back->PlaceBullets();
}

}  // namespace

void RegisterMenuBack() {
  // Static, so the address handed over stays valid after this function returns.
  static const ZNMenuBackHooks hooks{CreateMenuBack, ArrangeMenuBack};
  SetZNMenuBackHooks(&hooks);
}
