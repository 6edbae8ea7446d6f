// The editor's trees. Items (CBrowseable) are plain objects, not windows:
// each carries a tree node that the toolkit's tree control links, draws and
// hit-tests, and the browser (CUITreeBrowser) translates between nodes and
// items. The rule everything else leans on: selecting an item closes the
// panel of the item selected before and opens the panel of the new one, so
// each item decides what its panel is.
//
// Items are owned by the global list of editor tree items
// (RegisterEditorTreeItem), never by a tree: taking an item out of a tree
// leaves it alive, and a browser that goes only clears its items' browser
// pointers.
//
// Item paths are arrays of 1-based child positions from the top level down,
// ended by 0; top-level items count as children of a temporary root.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "ui/dialog.h"
#include "ui/tree.h"

class CBrowser;
class CUITreeBrowser;
class CUIBrowseablePanel;
class CWideFont;

// Abstract item.
class CBrowseable : public CObject {
  DM_DECLARE_CLASS(CBrowseable, CObject)

 public:
  ~CBrowseable() override = default;

  virtual CBrowser* GetBrowser() = 0;
  virtual CBrowseable* GetParent() = 0;
  virtual CBrowseable* GetFirstChild() = 0;
  virtual CBrowseable* GetNextSibling() = 0;
  virtual bool HasChildren() { return GetFirstChild() != nullptr; }
  virtual bool CanExpand() { return false; }
  // Asked to create children on demand before the tree expands a childless item.
  virtual void Expand() {}
  // Told when the tree collapses the item.
  virtual void Collapse() {}
  virtual void OpenPanel() {}
  virtual void ClosePanel() {}
  // Writes the path down to this item and then the position of `child`
  // among its children (0, the terminator, for a null child), advancing
  // the cursor. False, without writing, when `child` is not a child here.
  virtual bool GetPath(int32_t** cursor, CBrowseable* child) = 0;
  // The inverse of GetPath, from this item down; null past the children.
  virtual CBrowseable* FindByPath(const int32_t* path, bool expand) = 0;
  // Told when a panel of the item goes with its window rather than
  // through ClosePanel, so that the item forgets it.
  virtual void OnPanelDestroyed(CUIBrowseablePanel*) {}
};

// Abstract browser. Not a CObject itself: the tree browser is one through
// its window side.
class CBrowser {
 public:
  static const char s_className[];  // "CBrowser"
  virtual ~CBrowser() = default;
  virtual CBrowseable* GetRootItem() = 0;
  virtual CBrowseable* FindItemByPath(const int32_t*, bool) { return nullptr; }
  virtual CBrowseable* GetSelectedItem() { return nullptr; }
  virtual void InsertItem(CBrowseable*, CBrowseable*, uint32_t) {}
  virtual void RemoveItem(CBrowseable*) {}
  virtual void Refresh() {}
  virtual void GetItemPath(int32_t**, CBrowseable*) {}
  // The tree control behind the browser, when it is one.
  virtual CUITreeBrowser* AsTreeBrowser() { return nullptr; }
};

// Insertion modes of CBrowser::InsertItem.
enum : uint32_t {
  kInsertBefore = 0,
  kInsertAfter = 1,
  kInsertFirstChild = 2,
  kInsertLastChild = 3,
};

// The concrete tree item.
class CUITreeBrowseable : public CBrowseable {
  DM_DECLARE_CLASS(CUITreeBrowseable, CBrowseable)

 public:
  // With `translate`, the caption shown is its "editortree" translation.
  CUITreeBrowseable(const char* caption, bool translate);
  ~CUITreeBrowseable() override;

  CBrowser* GetBrowser() override { return m_browser; }
  CBrowseable* GetParent() override { return FromNode(m_node.parent); }
  CBrowseable* GetFirstChild() override { return FromNode(m_node.firstChild); }
  CBrowseable* GetNextSibling() override { return FromNode(m_node.next); }
  bool CanExpand() override { return m_node.firstChild != nullptr; }
  bool GetPath(int32_t** cursor, CBrowseable* child) override;
  CBrowseable* FindByPath(const int32_t* path, bool expand) override;

  void SetBrowser(CBrowser* browser) { m_browser = browser; }
  const char* GetCaption() const { return m_node.caption; }
  // Replaces the caption (null clears it); the tree is not redrawn here.
  void SetCaption(const char* caption);
  UITreeItem* Node() { return &m_node; }
  // The item that owns a node, or null.
  static CUITreeBrowseable* FromNode(UITreeItem* node) {
    return node ? reinterpret_cast<CUITreeBrowseable*>(node->owner[0]) : nullptr;
  }

 private:
  UITreeItem m_node;
  CBrowser* m_browser = nullptr;
  std::string m_caption;
};

// An item whose panel is a template dialog docked in the tree's dialog.
class CUIPanelBrowseable : public CUITreeBrowseable {
 public:
  // The layout path keeps at most 127 characters.
  CUIPanelBrowseable(const char* caption, const char* layout, bool translate);
  ~CUIPanelBrowseable() override;

  void OpenPanel() override;
  void ClosePanel() override;
  void OnPanelDestroyed(CUIBrowseablePanel* panel) override {
    if (m_panel == panel) m_panel = nullptr;
  }
  CUIBrowseablePanel* GetPanel() const { return m_panel; }
  const char* GetLayout() const { return m_layout; }

 protected:
  char m_layout[128] = {};
  CUIBrowseablePanel* m_panel = nullptr;
};

// The panel window of a CUIPanelBrowseable: a template dialog that stands in
// its parent in place of a placeholder control and follows the parent's
// size changes by that placeholder's alignment weights.
class CUIBrowseablePanel : public CUITemplateDlg {
 public:
  // Sees every message first; answering true consumes it.
  typedef bool (*MessageHook)(CUIBrowseablePanel* panel, HeapMessage* msg);

  CUIBrowseablePanel(CWindow* parent, CBrowseable* owner, uint32_t placeholderId, uint32_t style);
  ~CUIBrowseablePanel() override;

  // Takes the rectangle, reference rectangle and weights of the parent's
  // child `id`; "Unknown error" when the parent has none.
  const char* DockAt(uint32_t id);
  // Loads the layout (the game's control types), then docks.
  const char* Create(const char* layout);

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // Runs the edits that wait to be written back (nothing here).
  virtual void ApplyPending() {}
  // Takes the panel off at once (hidden, its item forgotten) and deletes it
  // from the message queue, after whatever handler closed it has returned:
  // a panel may close itself from its own control handler. Without a queue
  // it is deleted at once.
  void CloseLater();
  int16_t MinWidth() const { return m_minW; }
  int16_t MinHeight() const { return m_minH; }
  int16_t MaxWidth() const { return m_maxW; }
  int16_t MaxHeight() const { return m_maxH; }
  CBrowseable* GetOwner() const { return m_owner; }
  // Hands the panel to another item (a panel that moves through the items
  // of its branch without closing).
  void SetOwner(CBrowseable* owner) { m_owner = owner; }
  uint32_t GetPlaceholderId() const { return m_placeholderId; }
  const char* GetCreateError() const { return m_createError; }
  void SetMessageHook(MessageHook hook) { m_hook = hook; }

 protected:
  // Leaves every list and window role the panel had; it stays a hidden
  // child until it is deleted.
  virtual void Retire();

 private:
  CBrowseable* m_owner;
  uint32_t m_placeholderId;
  MessageHook m_hook = nullptr;
  const char* m_createError = nullptr;
  TShortRect m_anchor{1, 1, 0, 0};
  int16_t m_hAlign[3] = {0, 0, 1};
  int16_t m_vAlign[3] = {0, 0, 1};
};

// The tree control that shows items.
class CUITreeBrowser : public CCommonTreeBox, public CBrowser {
 public:
  static const char s_className[];  // "CUITreeBrowser"
  const char* GetClassName() const override { return s_className; }
  void* IsKindOf(const char* name) override;

  CUITreeBrowser(CWindow* parent, const TShortRect* rect, uint32_t style);
  ~CUITreeBrowser() override;

  CBrowseable* GetRootItem() override;
  CBrowseable* FindItemByPath(const int32_t* path, bool expand) override;
  CBrowseable* GetSelectedItem() override;
  void InsertItem(CBrowseable* item, CBrowseable* relative, uint32_t mode) override;
  void RemoveItem(CBrowseable* item) override;
  void GetItemPath(int32_t** cursor, CBrowseable* item) override;
  CUITreeBrowser* AsTreeBrowser() override { return this; }
  UITreeItem* GetRoots() const { return m_roots; }

  // Sets the item's browser; recursive: also every following sibling and
  // all their descendants. A null item means the root item.
  void SetItemBrowser(CBrowser* browser, CBrowseable* item, bool recursive);
  // Moves the selection without closing or opening any panel (panels use it
  // to highlight an item they just made).
  void SelectItemOnly(UITreeItem* node) { CCommonTreeBox::SelectItem(node); }
  // Captions from the selected item up to its top-level item, top-level
  // first, joined by "/"; empty without a selection.
  std::string GetSelectionPath();

  // The tree's selection, closing the old item's panel after the selection
  // moved and then opening the new one's.
  void SelectItem(UITreeItem* node) override;
  void ExpandItem(UITreeItem* node, bool animate, bool redraw) override;
  void CollapseItem(UITreeItem* node, bool animate, bool redraw) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The tree's set-up, then every item of the tree gets this browser. A
  // vertical scroll bar, when given, scrolls the rows (not owned).
  const char* InitTree(CWideFont* font, UITreeItem* roots, CBitmap* buttons, int32_t keyColor,
                       int16_t rowHeight, int16_t indent, int16_t frames, CUIScroll* vbar = nullptr);
  // Row height, indentation, left margin and arrows key colour after set-up.
  void SetPresentation(int16_t rowHeight, int16_t indent, int16_t leftMargin, int32_t keyColor);
  int16_t GetRowHeight() const { return m_rowHeight; }
  int16_t GetIndent() const { return m_indent; }
  int16_t GetLeftMargin() const { return m_xOffset; }
  int32_t GetKeyColor() const { return m_key; }
  void SetFrameColors(uint32_t outer, uint32_t inner) { m_frame[0] = outer, m_frame[1] = inner; }
  const uint32_t* GetFrameColors() const { return m_frame; }
  void Paint(CDC* dc, const TShortRect& clip) override;
  // The font and arrows image taken from the resource cache for this tree;
  // given back by the release callback when the control goes.
  void HoldResources(CObject* font, CObject* arrows) { m_heldFont = font, m_heldArrows = arrows; }
  void ReleaseResources();

 private:
  CObject* m_heldFont = nullptr;
  CObject* m_heldArrows = nullptr;
  uint32_t m_frame[2] = {0xA4A4A4, 0};
};

// Loads the dialog's layout, replaces its placeholder 0x100FA by a tree
// browser showing `root` and its siblings, runs the dialog's OnCreate and
// gives it `rect`. Returns the dialog.
CUITemplateDlg* SetupTreeBrowserDialog(CUITemplateDlg* dialog, const TShortRect& rect,
                                       CUITreeBrowser** browser, const char* layout,
                                       CBrowseable* root);

// Appends the item to the global list and returns it; null is not listed.
CBrowseable* RegisterEditorTreeItem(CBrowseable* item);
// Deletes every listed item and empties the list.
void DeleteEditorTreeItems();
size_t EditorTreeItemCount();
