// The selection's name and health on the upper bar:
//  - CZNUISelectionName: the name of one object (a hero with the size of his
//    army), or for a group "current/count name", where count is the number
//    selected at the last selection change and name the classes' plural
//    display name ("Units" or "Buildings" without a common class);
//  - CZNUISelectionHealthText: "health/maxhealth" of one object (empty for
//    a hero who leads an army, and for groups);
//  - CZNUISelectionHealth: a bar over the selection's summed health (or, in
//    army mode, over a selected hero's army): the full colour up to the
//    level, the gradient image centred on the level, the empty colour after.
// All three hide while their HudCondition fails. They read the controller's
// current selection; the stored name and count change only on a selection
// change (0x17050002 with p1 = 0), the bar's total also when a unit joins
// or leaves a selected hero's army (0x17050005 / 0x17050006, p1 the unit's
// handle, resolved on delivery). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hud/hud_condition.h"
#include "game/hud/info_controls.h"
#include "ui/text_w.h"

class CBitmap;
class CUITemplateReader;
class CWideFont;
class CZNScriptObj;

// Window messages a selected hero's army sends to the upper bar.
constexpr uint32_t kHudMsgArmyJoined = 0x17050005;
constexpr uint32_t kHudMsgArmyLeft = 0x17050006;

// The army of a hero object: its unit handles in joining order. False when
// the object is no hero (flag 0x1000000). A lookup set here (tests, tools)
// replaces the game's heroes (CZNHero); null restores them.
typedef bool (*HudArmyLookup)(const CZNScriptObj* object, std::vector<uint16_t>* army);
void SetHudArmyLookup(HudArmyLookup lookup);
bool HudArmyOf(const CZNScriptObj* object, std::vector<uint16_t>* army);

class CZNUISelectionName : public CUITextW {
  DM_DECLARE_KIND(CZNUISelectionName, CUITextW)

 public:
  // Style 0x33 from its loader; text colour white.
  CZNUISelectionName(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;

  HudCondition& Condition() { return m_condition; }
  const std::string& StoredName() const { return m_name; }
  int32_t StoredCount() const { return m_count; }
  // The text for the controller's current selection (step 2 of the update).
  std::string BuildText() const;
  // Stores the count and, for more than one object, the name (step 1).
  void StoreSelection();

 private:
  HudCondition m_condition;
  std::string m_name;
  int32_t m_count = 0;
};

class CZNUISelectionHealthText : public CUITextW {
  DM_DECLARE_KIND(CZNUISelectionHealthText, CUITextW)

 public:
  CZNUISelectionHealthText(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;

  HudCondition& Condition() { return m_condition; }
  // "H/M" of one selected object that leads no army, else empty.
  static std::string BuildText();

 private:
  HudCondition m_condition;
  int32_t m_count = 0;
};

class CZNUISelectionHealth : public CUIControl {
  DM_DECLARE_KIND(CZNUISelectionHealth, CUIControl)

 public:
  CZNUISelectionHealth(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives back the gradient image and the font (resource cache).
  ~CZNUISelectionHealth() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;

  HudCondition& Condition() { return m_condition; }
  void SetGradient(CBitmap* gradient);
  CBitmap* GetGradient() const { return m_gradient; }
  void SetFont(CWideFont* font);
  void SetArmyMode(bool on) { m_armyMode = on ? 1 : 0; }
  bool ArmyMode() const { return m_armyMode != 0; }
  uint32_t Total() const { return m_total; }
  // The summed health the bar shows now (army members in army mode).
  uint32_t Current() const;
  // Recomputes the total for the current selection (selection change).
  void ResetTotal();
  // The level's x: left + V * width / max(T, 1) - gradient width / 2,
  // formed in 64 bits.
  static int32_t LevelX(const TShortRect& rect, uint32_t current, uint32_t total, int32_t gradientWidth);

 private:
  HudCondition m_condition;
  CBitmap* m_gradient = nullptr;
  uint32_t m_total = 0;
  int32_t m_armyMode = 0;
  CWideFont* m_font = nullptr;
};

const char* UILoadSelectionName(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadSelectionHealthText(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadSelectionHealth(CWindow** control, CWindow* parent, CUITemplateReader* reader);
