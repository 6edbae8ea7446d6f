// Visibles: anything drawn on the map view.
//
// A visible has a screen rectangle (inclusive, screen space of view.h), the
// 8 x 4 sector mask of that rectangle over the viewport, a hidden flag, a
// screen position and the parameters its images are drawn with. It owns its
// draw items (draw_item.h) and draws one of them when the view asks
// (Draw). Owners mark the old and the new rectangle dirty when something
// changes; a hidden visible is neither drawn nor marked.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/object.h"
#include "sprites/zn_image.h"

class CDC;
class CZNDrawItem;

// The parameters a visible's images are drawn with: palette operations, the
// layer percent and the effective opacity (ImageDrawParams' blend mode and
// opacity), and one further value (0).
struct VisibleDrawParams {
  ImageDrawParams image;
  int32_t value = 0;

  // No operations, percent 0, opacity 100, value 0.
  void Reset() {
    image = ImageDrawParams();
    image.blendMode = 0;
    image.opacity = 100;
    value = 0;
  }
};

// The shared default parameters (reset at start-up and by every entity
// visual's construction).
extern VisibleDrawParams g_defaultDrawParams;

class CZNVisible : public CObject {
  DM_DECLARE_CLASS(CZNVisible, CObject)

 public:
  // rect (0, 0, -1, -1), mask 0, shown, at (0, 0), parameters empty with
  // opacity 100.
  CZNVisible();
  ~CZNVisible() override = default;
  CZNVisible(const CZNVisible&) = delete;
  CZNVisible& operator=(const CZNVisible&) = delete;

  // Draws one of the visible's items; the context's origin maps screen
  // space to the frame.
  virtual void Draw(CDC* dc, CZNDrawItem* item) = 0;
  // When the flag changes: marks rect dirty (also when becoming hidden) and
  // stores it.
  virtual void SetHidden(int32_t hidden);
  // Recomputes the sector mask for a new viewport. True: the view may delete
  // the visible when its extent leaves the viewport.
  virtual bool OnViewChanged();
  // True (the default) when the view deletes the visible with itself; a
  // visible owned elsewhere answers false and only has its items unlinked.
  virtual bool DeletedWithView() const { return true; }

  // Stores rect and answers its new sector mask.
  uint32_t SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Marks rect dirty in the view unless hidden.
  void MarkDirty();

  const TRect& GetRect() const { return m_rect; }
  const TRect& GetExtent() const { return m_extent; }
  uint32_t GetSectorMask() const { return m_sectorMask; }
  int32_t IsHidden() const { return m_hidden; }
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  void SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
  }
  VisibleDrawParams* GetDrawParams() { return &m_params; }

 protected:
  TRect m_rect{0, 0, -1, -1};
  TRect m_extent{0, 0, -1, -1};
  uint32_t m_sectorMask = 0;
  int32_t m_hidden = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  VisibleDrawParams m_params;
};
