// CZNUIHolder: the upper bar's row of who is inside or under the
// selection, as groups.
//
// What it shows (CollectHolderContents): for one selected object, the army
// of a hero or the units of the holder of a building or ship; for a mixed
// selection (two or more script classes), the selected objects and the
// armies of the selected heroes. Each object counts in one group:
//   - a hero in the group of its own (key: the hero's handle);
//   - a unit of a hero's army in that hero's group, unless only one hero is
//     selected (its army is then what is shown, by class);
//   - any other object, or a unit whose hero is gone, in the group of its
//     script class and owner (key: 0x80000000 | class ordinal << 5 |
//     owner + 1; the ordinal is the panel's own numbering of the classes it
//     met, never an address).
// A group is a row item (QueueVisualizationItem) whose words hold the key,
// the flags (bit 0 marked, bit 1 hero group, bit 2 the hero itself is
// counted), the pick count (how many units a click selects, 0x10000 all)
// and the owner. Groups survive the periodic refresh (0x17050001) so that
// marks stay; a selection change (0x17050002) rebuilds them.
//
// Clicks mark groups (Ctrl raises the pick count by one); the marked groups
// become the controller's selection at once, or when Shift is released.
// Shift with a right click on a hero group orders the marked units (the
// selection when none is marked) to attach to that hero through the
// "attach" command, then brings the old selection back. The hover puts a
// one-line description into the game's help line.
//
// The panel reads game state; it changes it only through the controller's
// selection and queued commands. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/hud/queue_row.h"

class CBitmap;
class CZNHero;
class CZNImage;
class CZNScriptClass;
class CZNScriptObj;

// Bits of a holder group's flags (row item word 1).
enum : uint32_t {
  kHolderMarked = 0x1,
  kHolderHeroGroup = 0x2,
  kHolderHeroCounted = 0x4,
};
// The pick count that stands for all units of a group.
constexpr uint32_t kHolderPickAll = 0x10000;
// Row item words of a holder group.
enum : int32_t { kHolderWordKey = 0, kHolderWordFlags = 1, kHolderWordPick = 2, kHolderWordOwner = 3 };

struct HolderGroup {
  uint32_t key = 0;
  uint16_t hero = 0xFFFF;                     // the hero of a hero group
  const CZNScriptClass* scriptClass = nullptr;  // the class of a class group
};

class CZNUIHolder : public CZNUIQueueVisualization {
  DM_DECLARE_KIND(CZNUIHolder, CZNUIQueueVisualization)

 public:
  CZNUIHolder(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Deletes the back image and gives the frames back (resource cache).
  ~CZNUIHolder() override;

  // 0x17050001 periodic refresh, 0x17050002 selection change.
  int32_t OnMessage(HeapMessage* msg) override;
  // Releasing Shift applies the marked groups.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  const char* GetHelpText() override { return m_help.c_str(); }
  const char* RowType() const override { return "Holder"; }
  void DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) override;
  void OnItemClick(int32_t index, int32_t kind) override;
  // The group's class id, or the hero's class id for a hero group.
  std::string DescribeItem(int32_t index) const override;

  // The objects the panel shows into `out`; false when there is nothing.
  bool CollectHolderContents(std::vector<uint16_t>* out) const;
  // The marked groups become the controller's selection; marks and pick
  // counts are reset.
  void ApplyHolderSelection();
  // The refresh (rebuild: the selection changed).
  void Refresh(bool rebuild);
  // The hover text of item `index` (-1: empty) into the help text and the
  // game's help line.
  void SetHoverText(int32_t index);

  HudCondition& Condition() { return m_condition; }
  void SetBackImage(CZNImage* image);
  // Resource-cache bitmaps, given back by the destructor.
  void SetFrames(CBitmap* selected, CBitmap* unselected);
  CBitmap* SelectedFrame() const { return m_selFrame; }
  CBitmap* UnselectedFrame() const { return m_noSelFrame; }
  const HolderGroup* FindGroup(uint32_t key) const;
  size_t GroupCount() const { return m_groups.size(); }
  const std::string& HelpText() const { return m_help; }

  // The key of the class group of an object's class and owner.
  uint32_t ClassKey(const CZNScriptClass* scriptClass, int32_t owner);

 private:
  void Clear();
  // The group an object counts in (creating it when `create`), or null.
  QueueVisualizationItem* GroupItemOf(CZNScriptObj* object, bool singleHero, bool create);
  int32_t IndexOfKey(uint32_t key) const;
  void SetHelp(const std::string& text);
  // Shift+right click on hero group `index`: the marked units attach.
  void AttachToHero(int32_t index);
  bool Commandable() const;

  HudCondition m_condition;
  CZNImage* m_back = nullptr;
  CBitmap* m_selFrame = nullptr;
  CBitmap* m_noSelFrame = nullptr;
  std::string m_help;
  std::unordered_map<uint32_t, HolderGroup> m_groups;
  std::vector<const CZNScriptClass*> m_classOrdinals;
};

// The "UIHolder" row of the game control type registry.
const char* UILoadUIHolder(CWindow** control, CWindow* parent, CUITemplateReader* reader);
