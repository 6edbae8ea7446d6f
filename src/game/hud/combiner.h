// CZNUICombiner lays two icon rows out in one area: when the dialog is
// created it finds the two rows by id and hides itself; on every update it
// splits its rectangle so that the icons of both rows continue one step
// apart across the two controls (the first row as wide as its icons need,
// the second the rest). With an empty first row the second takes the whole
// area; while its condition fails both rows get the whole area back. The
// rows are not owned. Main thread only.
#pragma once

#include <cstdint>

#include "game/hud/hud_condition.h"
#include "game/hud/info_controls.h"
#include "ui/control.h"

class CUITemplateReader;
class CZNUIQueueVisualization;

class CZNUICombiner : public CUIControl {
  DM_DECLARE_KIND(CZNUICombiner, CUIControl)

 public:
  CZNUICombiner(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);

  int32_t OnMessage(HeapMessage* msg) override;

  HudCondition& Condition() { return m_condition; }
  void SetIds(uint32_t first, uint32_t second) { m_firstId = first, m_secondId = second; }
  uint32_t FirstId() const { return m_firstId; }
  uint32_t SecondId() const { return m_secondId; }
  // The rows found when the dialog was created (null: none of that id or
  // not an icon row).
  CZNUIQueueVisualization* First() const { return m_first; }
  CZNUIQueueVisualization* Second() const { return m_second; }
  void SetRows(CZNUIQueueVisualization* first, CZNUIQueueVisualization* second) {
    m_first = first, m_second = second;
  }
  // Lays the rows out for a shown (true) or hidden condition.
  void Arrange(bool shown);
  // The first row's width for a icons of n over the layout (step and
  // remainder of IconRowLayout); n = 1 needs one icon's width.
  static int32_t FirstWidth(int32_t a, int32_t n, int32_t iconWidth, int32_t step, int32_t remainder);

 private:
  HudCondition m_condition;
  CZNUIQueueVisualization* m_first = nullptr;
  CZNUIQueueVisualization* m_second = nullptr;
  uint32_t m_firstId = 0;
  uint32_t m_secondId = 0;
};

const char* UILoadCombiner(CWindow** control, CWindow* parent, CUITemplateReader* reader);
