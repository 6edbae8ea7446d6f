// The items of the map tools tree. Each kind opens its settings panel and
// makes its tool current; the brush kinds store their panel's values when
// the panel closes. Clone makes an item of the same kind (not inserted),
// which the tree builder uses for the folders it creates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/tree_browser.h"

class CZNScriptClass;
class CZNToolWnd;

class CZNToolItem : public CUIPanelBrowseable {
 public:
  // `caption` is the English caption (shown translated).
  CZNToolItem(const char* caption, const char* layout);
  // An item of the same kind with that caption, or null for kinds without
  // a clone.
  virtual CZNToolItem* Clone(const char* caption) = 0;
  const std::string& EnglishCaption() const { return m_english; }
  // The other item's open settings panel becomes this item's; the other
  // keeps none.
  void TakePanelFrom(CZNToolItem* other);

 private:
  std::string m_english;
};

class CZNPlaceObjItem : public CZNToolItem {
 public:
  CZNPlaceObjItem(const char* caption, const char* layout, CZNScriptClass* scriptClass = nullptr)
      : CZNToolItem(caption, layout), m_class(scriptClass) {}
  void OpenPanel() override;
  CZNToolItem* Clone(const char* caption) override;
  void SetClass(CZNScriptClass* scriptClass) { m_class = scriptClass; }
  CZNScriptClass* GetClass() const { return m_class; }

 private:
  CZNScriptClass* m_class;
};

// Items with a list of up to 80 ids (decoration ids, terrain layers).
class CZNIdListItem : public CZNToolItem {
 public:
  static constexpr size_t kMaxIds = 80;
  using CZNToolItem::CZNToolItem;
  // Appends unless the list is full; false when it was.
  bool AddId(int32_t id);
  const std::vector<int32_t>& Ids() const { return m_ids; }

 protected:
  std::vector<int32_t> m_ids;
};

class CZNDecorItem : public CZNIdListItem {
 public:
  explicit CZNDecorItem(const char* caption) : CZNIdListItem(caption, "EditorIni/DecorSettings.ini") {}
  void OpenPanel() override;
  void ClosePanel() override;
  CZNToolItem* Clone(const char* caption) override { return new CZNDecorItem(caption); }
};

class CZNDecorDeleteItem : public CZNToolItem {
 public:
  explicit CZNDecorDeleteItem(const char* caption) : CZNToolItem(caption, "EditorIni/DecorDelete.ini") {}
  void OpenPanel() override;
  void ClosePanel() override;
  CZNToolItem* Clone(const char* caption) override;
};

class CZNTerrainItem : public CZNIdListItem {
 public:
  explicit CZNTerrainItem(const char* caption) : CZNIdListItem(caption, "EditorIni/TerrainSettings.ini") {}
  void OpenPanel() override;
  void ClosePanel() override;
  CZNToolItem* Clone(const char* caption) override { return new CZNTerrainItem(caption); }
};

class CZNHeightItem : public CZNToolItem {
 public:
  // Mode 1 raise or lower, 3 smooth, 4 set height.
  CZNHeightItem(const char* caption, int32_t mode);
  void OpenPanel() override;
  CZNToolItem* Clone(const char* caption) override { return new CZNHeightItem(caption, m_mode); }
  int32_t GetMode() const { return m_mode; }

 private:
  int32_t m_mode;
};

class CZNDefaultToolItem : public CZNToolItem {
 public:
  explicit CZNDefaultToolItem(const char* caption) : CZNToolItem(caption, "EditorIni/DefaultTool.ini") {}
  void OpenPanel() override;
  CZNToolItem* Clone(const char* caption) override { return new CZNDefaultToolItem(caption); }
};

class CZNDefenceItem : public CZNToolItem {
 public:
  explicit CZNDefenceItem(const char* wallSet)
      : CZNToolItem(wallSet, "EditorIni/PlaceDefence.ini"), m_wallSet(wallSet) {}
  void OpenPanel() override;
  CZNToolItem* Clone(const char* caption) override { return new CZNDefenceItem(caption); }
  const std::string& GetWallSet() const { return m_wallSet; }

 private:
  std::string m_wallSet;
};

// A folder item with only a panel ("Height", "Area").
class CZNFolderItem : public CZNToolItem {
 public:
  explicit CZNFolderItem(const char* caption) : CZNToolItem(caption, "") {}
  CZNToolItem* Clone(const char*) override { return nullptr; }
};

// Makers of the brush tools the tree's items start; a null member leaves
// its item opening only its panel. Filled by the brush tools at start-up.
struct BrushToolFactories {
  // Decorations of the ids (none: the tool deletes decorations).
  CZNToolWnd* (*decoration)(const std::vector<int32_t>& ids) = nullptr;
  // Terrain painting with the layers.
  CZNToolWnd* (*terrain)(const std::vector<int32_t>& layers) = nullptr;
  // Heights: mode 1 raise or lower, 3 smooth, 4 set height.
  CZNToolWnd* (*height)(int32_t mode) = nullptr;
};
BrushToolFactories& GetBrushToolFactories();

// The brush size index of a panel's selector (control 16), the fifth size
// (index 4) stored as 5; -1 without the control.
int32_t ReadBrushSizeControl(CUIBrowseablePanel* panel);
// Shows a stored size in the selector (clamped to its choices).
void WriteBrushSizeControl(CUIBrowseablePanel* panel, int32_t size);
