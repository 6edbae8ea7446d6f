// The explorer's "Item types" folder: one entry per item type the edited
// adventure uses and a last "New item type" entry. The panel edits a type's
// fields and compiles its use script. A standard type is never changed: its
// first edit makes a customized copy in the custom list that replaces it
// for this adventure, and the items on the map move over to the copy.
//
// Kinds: 0 standard, 1 customized (a custom type replacing the standard
// type of its id), 2 custom (its own; number 0 is "New item type"). An
// entry's id text is "%citemtype%u" ('s' for kind 0, 'c' otherwise) with
// the type's number in its list.
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"

class CZNItemType;

enum : uint32_t {
  kItemId = 0x1000600,
  kItemDescription = 0x1000602,
  kItemImage = 0x1000603,
  kItemSound = 0x1000402,
  kItemImportant = 0x1000605,
  kItemRestore = 0x1000606,
  kItemDelete = 0x1000607,
  kItemCustomBack = 0x1000501,
  kItemStandardBack = 0x1000800,
  kItemBonusAttack = 0x2000608,
  kItemBonusMaxAttack = 0x2000658,
  kItemBonusSlash = 0x2000609,
  kItemBonusPierce = 0x200060B,
  kItemBonusLevel = 0x200060E,
  kItemBonusExperience = 0x2000611,
  kItemBonusHealth = 0x2000614,
  kItemUseCount = 0x3000802,
  kItemUseScript = 0x3000805,
  kItemCaret = 0x3000901,
  kItemSignature = 0x3000905,
  kItemCompile = 0x300080A,
  kItemCompileResult = 0x300080C,
  kItemTargetNoneRadio = 0x302080E,
  kItemTargetLocationRadio = 0x302080F,
  kItemTargetObjectRadio = 0x3020811,
};

extern const char kItemTypesPath[];  // "items"

std::string FormatItemTypeId(int32_t kind, uint32_t number);
// " (Standard)", " (Customized)", " (Custom)", translated.
std::string ItemKindLabel(int32_t kind);

class CUIAdvItemTypeBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvItemTypeBrowseable(const std::string& caption, uint32_t number, int32_t kind);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  // Retargets the entry: id text, number and kind.
  void SetType(uint32_t number, int32_t kind);
  uint32_t GetNumber() const { return m_number; }
  int32_t GetKind() const { return m_kind; }

 private:
  uint32_t m_number;
  int32_t m_kind;
};

class CUIAdvItemTypePanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvItemTypePanel(CWindow* parent, CBrowseable* owner, uint32_t number, int32_t kind);
  // Remembers its page for the next item type panel of the window.
  ~CUIAdvItemTypePanel() override;
  // Opens on the page the window's last item type panel showed.
  void OnCreate() override;
  void Refresh() override;
  const char* Apply() override;
  void OnChange(const std::string& text) override;
  int32_t OnMessage(HeapMessage* msg) override;
  // The compile shortcut selects the use script's page and compiles.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;

  // The panel's type in its list, or null (deleted, or "New item type").
  CZNItemType* GetType() const;
  void CustomizeItemType();
  void CreateCustomItemType();
  // A customized type gives way to the standard type of its id; refused
  // (false) when the standard list has none.
  bool RestoreStandardItemType();
  // Removes the type, and every item of it from every carrier on the map.
  void DeleteItemType();
  // Null when the use script compiles, else the shown message.
  const char* CompileItemScript();
  void UpdateItemTypeButtons();
  uint32_t GetNumber() const { return m_number; }
  int32_t GetKind() const { return m_kind; }

 protected:
  void Retire() override;

 private:
  void KeepPage();
  bool IsNewEntry() const { return m_kind == 2 && m_number == 0; }
  std::string OwnId() const { return FormatItemTypeId(m_kind, m_number); }
  void ShowCaret();
  void ShowSignature(int32_t target);
  void AfterEdit();
  uint32_t m_number;
  int32_t m_kind;
  std::string m_compileMessage;
};

void BuildItemTypesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
