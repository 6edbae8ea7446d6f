// The object properties dialog: owner, names, health, settlement, level,
// flags, wagon load, picture, inventory, carried items and groups of one or
// several objects placed on the map.
//
// A dialog opened from the map, a group or the items locator lives in a
// floating frame of its own (CObjPropsFrame), cascaded over the map; the
// named-units branch docks one in an explorer window instead. The dialog
// keeps only handles: every edit is written into the objects at once, and a
// deleted object simply drops out of what the pages show. Pages exist as the
// layout section has their tab buttons (0x30000 + page); the section is
// chosen by the kind of the objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/explorer.h"

class CZNScriptObj;
class CZNSettlement;

// Controls, the page in the top byte.
enum : uint32_t {
  kObjPropsText = 0x1000002,
  kObjPropsOwner = 0x1000004,
  kObjPropsName = 0x1000007,
  kObjPropsHealth = 0x100000A,
  kObjPropsOpenSelected = 0x100000C,
  kObjPropsSelectAll = 0x100000D,
  kObjPropsUserName = 0x1000033,
  kObjPropsInn = 0x1000036,
  kObjPropsSelectListed = 0x1000037,
  kObjPropsGroupName = 0x2000001,
  kObjPropsGroupAdd = 0x2000002,
  kObjPropsGroupList = 0x2000004,
  kObjPropsGroupRemove = 0x2000005,
  kObjPropsSettlementName = 0x3000003,
  kObjPropsSettlementOwner = 0x3000005,
  kObjPropsGold = 0x3000008,
  kObjPropsFood = 0x300000B,
  kObjPropsPopulation = 0x3000011,
  kObjPropsMaxPopulation = 0x3000014,
  kObjPropsUnitHealth = 0x4000003,
  kObjPropsFlagA = 0x4000006,
  kObjPropsFlagB = 0x4000008,
  kObjPropsFlagC = 0x400000A,
  kObjPropsLevel = 0x400000B,
  kObjPropsWagonAmount = 0x400001B,
  kObjPropsUnitFlagSet = 0x400001F,
  kObjPropsUnitFlagClear = 0x4000021,
  kObjPropsWagonGold = 0x4020021,
  kObjPropsWagonFood = 0x4020022,
  kObjPropsImage = 0x5000003,
  kObjPropsClass = 0x500000C,
  kObjPropsSlot0 = 0x6000001,
  kObjPropsItems = 0x7000002,
  kObjPropsItemRemove = 0x7000003,
  kObjPropsItemCarrier = 0x7000004,
};

extern const char kObjPropsLayout[];  // "EditorIni/AdvObjProps.ini"

class CObjPropsDlg : public CUIAdvObjListPanel {
 public:
  DM_DECLARE_CLASS(CObjPropsDlg, CUIAdvObjListPanel)

  // Keeps the handles whose objects are CZNScriptObjs, in the given order.
  CObjPropsDlg(CWindow* parent, CBrowseable* owner, const std::vector<uint16_t>& handles);
  // The trimmed names and a pending inventory go to the objects first.
  ~CObjPropsDlg() override;

  void OnChange(const std::string& text) override;
  void Refresh() override;
  // Rebuilds the first unit's inventory from the slot boxes when a choice
  // is pending; otherwise only clears the dirty flag.
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;

  void RefreshObjPropsGeneral();
  void RefreshObjPropsGroups();
  void RefreshObjPropsSettlement();
  void RefreshObjPropsUnit();
  void RefreshObjPropsClass();
  void RefreshObjPropsInventory();
  void RefreshObjPropsItems();

  void SetObjectNameFromDlg(const std::string& text);
  void SetObjectUserNameFromDlg(const std::string& text);
  // which 0 gold, 1 food; clamped to 0 and the store's maximum.
  void SetSettlementResource(int32_t which, int32_t amount);
  // Leading blanks (codes up to 32) and ideographic spaces leave the name
  // fields, which then go to the objects.
  void ApplyTrimmedNames();

  bool HasPage(int32_t page);
  bool InventoryPending() const { return m_inventoryPending; }

 private:
  CZNScriptObj* First() const;
  std::vector<CZNScriptObj*> LiveObjects() const;
  CZNSettlement* FirstSettlement() const;
  void RefreshPages(uint32_t mask);
  void RebuildInventory();
  bool OnClick(uint32_t id);
  void OnSelection(uint32_t id, int32_t index);
  void OnText(uint32_t id);
  void OnFlagClick(uint32_t id, uint32_t bit);
  void AddToGroup(bool add);
  bool m_inventoryPending = false;
  bool m_closing = false;
};

// The floating frame of a dialog opened from the map.
class CObjPropsFrame : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CObjPropsFrame, CUITemplateDlg)
  explicit CObjPropsFrame(CWindow* parent);
  ~CObjPropsFrame() override;
  int32_t OnMessage(HeapMessage* msg) override;
  CObjPropsDlg* GetDlg() const;
};

// Opens a dialog in a new frame for the handles that name CZNScriptObjs
// (no dialog, no error, when none does); an open dialog of the same objects
// is brought to the front instead. `parent` is unused (every dialog gets a
// frame); `page` 1..7 is shown first. The layout's error name when the
// dialog cannot be built (the frame goes too), else null.
const char* OpenObjPropsDlg(const std::vector<uint16_t>& handles, CWindow* parent, int32_t page);
// Same handles, each matched once, in any order.
bool SameObjectSet(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b);
// The section of "EditorIni/AdvObjProps.ini" for these objects, or null.
const char* ChooseObjPropsSection(const std::vector<uint16_t>& handles);

// The open frames, in opening order.
const std::vector<CObjPropsFrame*>& ObjPropsFrames();
void ShowAllObjPropsFrames();
void HideAllObjPropsFrames();
void CloseAllObjPropsFrames();
// The cascade offset of the next frame (0, 20, ... 140, then 0 again).
int32_t ObjPropsCascadeOffset();
void ResetObjPropsCascade();

// Leading characters of code 32 or less and leading U+3000 removed.
std::string TrimLeadingBlanks(const std::string& utf8);
// health * 100 / maxhealth, 0 for a maximum of 0.
int32_t HealthPercent(int32_t health, int32_t maxhealth);

// Where the properties command finds the objects selected on the map: the
// map tools' selection tool fills it; null while there is none.
typedef std::vector<uint16_t> (*ObjPropsSelectionSource)();
void SetObjPropsSelectionSource(ObjPropsSelectionSource source);
// The editor's properties command: a dialog for the selected objects.
void OpenSelectionObjProps();
// Registers the named-units and groups branches of the explorer.
void InstallObjectPanels();
