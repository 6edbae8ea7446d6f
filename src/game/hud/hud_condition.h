// HudCondition: whether a control of the upper bar is shown for the current
// selection, and the lookups the selection info controls share.
//
// The test reads the bar class (the script class whose commands the command
// bar shows: UserInput::GetBarClass), the first selected object and the
// local player. A control states
//  - an interface mask: interface flags the bar class must all have (-1:
//    none required);
//  - a relation mask: diplomacy bits of which the selected object's owner
//    must grant one toward the local player (0x80000000 ShowAll: always);
//  - a value index: when not -1, the relation flags of the bar class's value
//    entry at that index replace the relation mask.
// A selected building of a settlement that cannot be captured passes the
// relation part whatever the mask. Main thread only.
#pragma once

#include <cstdint>

class CUIControl;
class CZNPlayer;
class CZNScriptClass;
class CZNScriptObj;
class UserInput;
struct HeapMessage;

// Interface flags of a script class (its key "interface").
enum : uint32_t {
  kHudHolder = 0x1,
  kHudQueue = 0x2,
  kHudItems = 0x4,
  kHudThumbnail = 0x10,
  kHudHealth = 0x20,
  kHudArmyHealth = 0x40,
  kHudEmpty = 0x80,
};

// Relation bits of a condition (diplomacy bits, Show keys of templates).
enum : uint32_t {
  kHudShowCeaseFire = 0x1,
  kHudShowSupport = 0x4,
  kHudShowCover = 0x8,
  kHudShowVision = 0x10,
  kHudShowControl = 0x20,
  kHudShowAll = 0x80000000u,
};

// What a test reads of the running game, gathered once per test.
struct HudView {
  UserInput* input = nullptr;            // null: no controller, nothing shows
  const CZNScriptClass* barClass = nullptr;  // null: nothing shows
  CZNScriptObj* first = nullptr;         // the first selected object, or null
  CZNPlayer* local = nullptr;            // the local player record, or null
};

// The running game's view: GetUserInput(), its bar class, its first
// selected object, the game's local player.
HudView CurrentHudView();

struct HudCondition {
  uint32_t relationMask = kHudShowAll;
  int32_t valueIndex = -1;
  uint32_t interfaceMask = 0xFFFFFFFFu;

  // Relation mask ShowAll, value index -1, interface mask -1.
  void Init();
  // True when the control is to be shown for the current selection.
  bool Test() const;
  bool TestWith(const HudView& view) const;
};

// The relation part of the test for a mask.
bool HudConditionRelationTest(uint32_t mask);
bool HudConditionRelationTest(const HudView& view, uint32_t mask);

// The value lookup of the info controls: from the bar class up its parent
// chain, the first class whose entry at `index` was set at run time (state 2,
// a watch of the script debugging tools) and has a script; else the bar
// class itself. Null for a null class or an index outside 0..3.
const CZNScriptClass* HudValueClass(const CZNScriptClass* barClass, int32_t index);

// The OnMessage shared by Icon, InfobarIcon, InfobarText and Thumbnail: on
// 0x17050001 and 0x17050002 the control invalidates itself. Answers true
// when it did (the caller still hands the message to its base).
bool HudInvalidateOnUpdate(CUIControl* control, const HeapMessage* msg);
