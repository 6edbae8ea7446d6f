// Explorer windows: a tree of everything an adventure or scenario holds
// besides the terrain on the left, the property panel of the selected item
// on the right.
//
// Panels tell each other about edits with short change texts (a word such
// as "GameProps" or a decimal object handle). A panel collects the texts of
// its edits and, on its apply tick (a posted window message, so headless
// runs step it exactly), writes its controls back once and then hands each
// distinct text once to every other open panel. Typing into a field thus
// rewrites the data at most once per interval.
//
// Several explorer windows can be open over the same data; the path
// operations (items found by id texts joined with "/") act on all of them
// so that their trees stay alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/tree_browser.h"

class CUIAdvPropertyPanel;
class CUIAdvExplorerDlg;

// Every explorer item. Items of map objects carry their handle as id text;
// branch items a fixed word ("CurMap", "players" ...).
class CUIAdvBrowseable : public CUIPanelBrowseable {
 public:
  DM_DECLARE_CLASS(CUIAdvBrowseable, CUIPanelBrowseable)

  CUIAdvBrowseable(const char* caption, const char* layout, const char* idText, bool noTranslate);
  ~CUIAdvBrowseable() override;

  const char* GetIdText() const { return m_hasId ? m_id.c_str() : nullptr; }
  void SetIdText(const char* text);
  void SetIdNumber(uint16_t number);

  // The panel class's panel (CreatePanel), then its layout and OnCreate.
  void OpenPanel() override;
  // For items of one map object: centres the map view on it, then opens.
  void OpenObjectPanel();
  // Pending edits are applied and sent before the panel goes.
  void ClosePanel() override;
  // The item's panel object, or null for items that open nothing.
  virtual CUIAdvPropertyPanel* CreatePanel(CWindow*) { return nullptr; }

 private:
  std::string m_id;
  bool m_hasId = false;
};

class CUIAdvPropertyPanel : public CUIBrowseablePanel {
 public:
  CUIAdvPropertyPanel(CWindow* parent, CBrowseable* owner, uint32_t interval);
  ~CUIAdvPropertyPanel() override;

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  virtual const char* NotifyChange(const std::string& text);
  virtual void OnChange(const std::string& text) = 0;
  // Fills the controls from the data; ends by discarding the control events
  // that filling produced.
  virtual void Refresh();
  // Writes the controls back; an error name or null.
  virtual const char* Apply();

  const char* NotifyChangeF(const char* format, ...);
  void DiscardControlEvents();
  void ApplyNow() { ApplyStep(); }
  void ApplyPending() override { ApplyStep(); }
  // The apply step: Apply, then each pending text to every other panel.
  void ApplyStep();
  bool IsDirty() const { return m_dirty != 0; }
  uint32_t GetInterval() const { return m_interval; }
  const std::vector<std::string>& Pending() const { return m_pending; }

 protected:
  void Retire() override;

 private:
  void LeaveLists();
  std::vector<std::string> m_pending;
  uint32_t m_interval;
  uint32_t m_dirty = 0;
};

constexpr uint32_t kExplorerApplyTick = 0x1B0013FF;

// Every live panel, in creation order.
const std::vector<CUIAdvPropertyPanel*>& OpenPropertyPanels();
// Marks the adventure modified and hands the text to every other panel.
void BroadcastChange(CUIAdvPropertyPanel* sender, const std::string& text);
// Hands the text to every open panel, the sender's included.
void BroadcastToPropertyDialogs(const std::string& text);
// The apply step of every dirty panel, in list order (before a save and
// before the integrity test, which reaches it as ApplyAllPropertyDialogs).
void ApplyAllExplorerPanels();

// Decimal digits only (empty included) below 65536.
bool IsHandleText(const char* text);
// The handle of a handle text, 0xFFFF for any other text.
uint16_t ParseHandleText(const char* text);

// A panel over a list of map object handles.
class CUIAdvObjListPanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvObjListPanel(CWindow* parent, CBrowseable* owner, uint16_t handle);
  CUIAdvObjListPanel(CWindow* parent, CBrowseable* owner, const std::vector<uint16_t>& handles,
                     int32_t value1, int32_t value2);

  void OnChange(const std::string& text) override;
  virtual void OnObjectChanged(uint16_t) {}
  void NotifyObjectChanged(uint16_t handle);
  void NotifyAllObjectsChanged();
  bool ContainsObject(uint16_t handle) const;
  const std::vector<uint16_t>& Objects() const { return m_objects; }

 private:
  std::vector<uint16_t> m_objects;
  int32_t m_values[2] = {0, 0};
};

// An item whose panel's buttons empty a whole branch.
class CUIAdvDeleteAllBrowseable : public CUIAdvBrowseable {
 public:
  typedef void (*Action)(CUIAdvBrowseable* item);
  CUIAdvDeleteAllBrowseable(const char* caption, const char* idText, Action action);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  Action GetAction() const { return m_action; }

 private:
  Action m_action;
};

// The explorer window base.
class CUIAdvPropertyDlg : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CUIAdvPropertyDlg, CUITemplateDlg)

  CUIAdvPropertyDlg(CWindow* parent, CUIAdvPropertyPanel* panel, int32_t rootKind);
  ~CUIAdvPropertyDlg() override;

  virtual void SetPanel(CUIAdvPropertyPanel* panel) { m_panel = panel; }
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  CUIAdvPropertyPanel* GetPanel() const { return m_panel; }
  int32_t GetRootKind() const { return m_rootKind; }

 protected:
  CUIAdvPropertyPanel* m_panel;
  int32_t m_rootKind;
};

class CUIAdvExplorerDlg : public CUIAdvPropertyDlg {
 public:
  DM_DECLARE_CLASS(CUIAdvExplorerDlg, CUIAdvPropertyDlg)

  CUIAdvExplorerDlg(CWindow* parent, int32_t rootKind);

  void SetPanel(CUIAdvPropertyPanel* panel) override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Normal (0: tree and panel) or compact (1: the panel alone).
  void TogglePanel(bool compact);
  void UpdateSizeLimits();
  bool IsCompact() const { return m_compact; }
  CUITreeBrowser* GetBrowser() const { return m_browser; }
  void SetBrowser(CUITreeBrowser* browser) { m_browser = browser; }

 private:
  bool m_compact = false;
  CUITreeBrowser* m_browser = nullptr;
};

// Every live explorer window, in creation order.
const std::vector<CUIAdvPropertyDlg*>& OpenExplorerDlgs();

// The page an explorer window last showed in a panel of one kind (the
// panel's layout file names the kind), so that the next item of that kind
// opens on it; `fallback` when the window remembers none. Windows closed
// since are forgotten.
uint32_t RememberedPanelPage(const CWindow* window, const char* kind, uint32_t fallback);
void RememberPanelPage(const CWindow* window, const char* kind, uint32_t page);

// One builder per branch, in the order the tree is built; an empty entry is
// a branch that this build does not have, and the others keep their order.
enum ExplorerBranch : int32_t {
  kBranchItemTypes,
  kBranchMapNotes,
  kBranchMapConversations,
  kBranchMapSequences,
  kBranchGroups,
  kBranchNamedUnits,
  kBranchSettlements,
  kBranchItemsLocator,
  kBranchAreas,
  kBranchPlayersDiplomacy,
  kBranchPlayers,
  kBranchGameNotes,
  kBranchGameConversations,
  kBranchGameSequences,
  kBranchCount
};
// Inserts the branch under `parent` (the root or the map item) as its first child.
typedef void (*ExplorerBranchBuilder)(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
void SetExplorerBranchBuilder(ExplorerBranch branch, ExplorerBranchBuilder builder);
// The root item's and the map item's makers (a fresh registered item each).
typedef CUIAdvBrowseable* (*ExplorerItemMaker)(int32_t rootKind);
void SetExplorerRootMaker(ExplorerItemMaker maker);
void SetExplorerMapItemMaker(ExplorerItemMaker maker);

void BuildCurMapTree(CUITreeBrowser* browser, int32_t rootKind);
CUIAdvExplorerDlg* CreateExplorerDlg(int32_t x, int32_t y, const char* layout, int32_t rootKind,
                                     CUITreeBrowser** browser);
// (-1, -1): the cascade position.
CUIAdvExplorerDlg* OpenExplorerDlg(int32_t x, int32_t y);
void CloseAllExplorerDlgs();
void ShowAllExplorerDlgs();
void HideAllExplorerDlgs();
// Starts the cascade again at (20, 20) (a new editor session).
void ResetExplorerCascade();

// --- Item paths, over every open explorer window ---
CBrowseable* FindExplorerItem(CBrowser* browser, const char* path);
void RemoveExplorerItem(const char* path, bool selectParent);
void RemoveExplorerItemById(const char* path, uint16_t id, bool selectParent);
// One new registered item per window from the factory (null: nothing).
// Mode 1 last child, 2 first child, 3 before the last child.
typedef std::function<CBrowseable*(CBrowseable* parent)> ExplorerItemFactory;
void InsertExplorerItem(const char* path, const ExplorerItemFactory& factory, int32_t mode);
void RenameExplorerItem(const char* path, const char* caption);
void RenameExplorerItemById(const char* path, uint16_t id, const char* caption);
// Stops after the first visitor call that answers 0.
typedef std::function<int32_t(CBrowseable* item)> ExplorerVisitor;
void VisitExplorerItems(const char* path, const ExplorerVisitor& visitor);
std::string FormatItemPath(const char* path, uint16_t id);
void SelectExplorerItem(const char* path);
void SortExplorerItemChildren(CBrowseable* item, bool keepLast);
void SortExplorerItemsByPath(const char* path, bool keepLast);
void ClearExplorerTree(CUITreeBrowser* browser);
