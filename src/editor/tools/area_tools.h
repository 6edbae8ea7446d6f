// The area tools of the palette's "Area" folder: "Place circular area" and
// "Place rectangular area" drop a new adventure area at a click and hand
// over to "Edit areas" with it selected; "Edit areas" picks, moves, resizes
// and deletes areas (the pointer logic is AreaEditState's) and opens an
// area's explorer item. Both draw every area of the map darkened and
// outlined.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/tools/tool_wnd.h"

class AreaEditState;
class CBrowseable;
class CUITreeBrowser;
class CZNArea;

// The window message that hands a newly placed area (its handle in the
// first parameter) to the edit tool; the area may be gone when it arrives.
constexpr uint32_t kPlacedAreaMsg = 0x1923254D;

class CZNPlaceAreaToolWnd : public CZNToolWnd {
  DM_DECLARE_CLASS(CZNPlaceAreaToolWnd, CZNToolWnd)

 public:
  explicit CZNPlaceAreaToolWnd(bool circular, CWindow* parent = nullptr);
  ~CZNPlaceAreaToolWnd() override;

  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t, uintptr_t, uintptr_t) override {}
  void DrawOnMap(CDC* dc) override;
  void UpdateStatusText() override {}
  void ReadSettings(CUIBrowseablePanel*) override {}
  void WriteSettings(CUIBrowseablePanel*) override {}
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t, int32_t) override {}
  void OnLeftUp(int32_t, int32_t) override {}
  void OnRightDown(int32_t, int32_t) override {}
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t, int32_t) override {}
  void OnLeftDoubleClick(int32_t, int32_t) override {}
  void OnRightDoubleClick(int32_t, int32_t) override {}

  bool IsCircular() const { return m_circular; }
  TPoint PointerMapPoint() const { return m_point; }
  // The area the last click placed, or null (also when it is gone).
  CZNArea* LastPlaced() const;

 private:
  void InvalidateCursor() const;
  bool m_circular;
  TPoint m_point{0, 0};
  uint16_t m_placed = 0xFFFF;
};

class CZNEditAreaToolWnd : public CZNToolWnd {
  DM_DECLARE_CLASS(CZNEditAreaToolWnd, CZNToolWnd)

 public:
  explicit CZNEditAreaToolWnd(CWindow* parent = nullptr);
  ~CZNEditAreaToolWnd() override;

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void DrawOnMap(CDC* dc) override;
  void UpdateStatusText() override {}
  void ReadSettings(CUIBrowseablePanel*) override {}
  void WriteSettings(CUIBrowseablePanel*) override {}
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnLeftUp(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t, int32_t) override {}
  void OnLeftDoubleClick(int32_t, int32_t) override {}
  void OnRightDoubleClick(int32_t, int32_t) override {}

  void SelectArea(CZNArea* area);
  // The "delobjects" key: the selected area goes; false without one.
  bool DeleteSelectedArea();
  AreaEditState& State() { return *m_state; }

 private:
  std::unique_ptr<AreaEditState> m_state;
};

// The edit tool constructed last while it exists, else null.
CZNEditAreaToolWnd* GetEditAreaTool();
// Makes "Edit areas" the current tool (through the palette when there is
// one) and answers it.
CZNEditAreaToolWnd* ActivateEditAreaTool();
// The palette's three area items under the "Area" folder.
void AddAreaToolItems(CBrowseable* areaFolder, CUITreeBrowser* tree);
// Registers the palette items and the area panel's hooks.
void InstallAreaTools();
