// The front end's menu background frame (control type "ZNMenuBack"): a frame
// with a title text and two bullet images beside the title.
#pragma once

#include <cstdint>

#include "ui/control.h"

class CUITextW;
class CZNUIIcon;
struct ZNMenuBackParts;

class CZNUIMenuBack : public CUIControl {
 public:
  DM_DECLARE_CLASS(CZNUIMenuBack, CUIControl)

  explicit CZNUIMenuBack(CWindow* parent);

  void SetParts(const ZNMenuBackParts& parts);
  // The left bullet's right edge at the title's first character minus the
  // bullet-text distance, the right bullet's left edge after the title's
  // last character plus that distance; both tops at the title's top plus the
  // bullet y offset; each keeps its image's size.
  void PlaceBullets();
  CWindow* Frame() const { return m_frame; }
  CUITextW* Title() const { return m_text; }
  CZNUIIcon* LeftBullet() const { return m_left; }
  CZNUIIcon* RightBullet() const { return m_right; }

 private:
  CWindow* m_darkFrame = nullptr;
  CWindow* m_frame = nullptr;
  CUITextW* m_text = nullptr;
  CZNUIIcon* m_left = nullptr;
  CZNUIIcon* m_right = nullptr;
  uint32_t m_bulletYPos = 0;
  uint32_t m_bulletTextDist = 0;
};

// Registers the control with the game control registry's "ZNMenuBack" row.
void RegisterMenuBack();
