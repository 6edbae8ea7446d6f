/*
 * Ties together three things: items that each embed a tree node, the tree box that links and draws
 * those nodes, and the panel shown for the selected item. Selecting a node closes the previous
 * item's panel and opens the new one's, which docks on a placeholder in the dialog that holds the
 * tree. Items keep a pointer to their browser and panels one to their item, so each link is cut
 * when either side goes. Panels are normally deleted by a message posted to themselves.
 * SetupTreeBrowserDialog assembles the dialog, and registered items stay in a shared list until
 * DeleteEditorTreeItems.
 */
#include "editor/tree_browser.h"

#include <cstring>
#include <vector>

#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/scroll.h"

DM_DEFINE_CLASS(CBrowseable)
DM_DEFINE_CLASS(CUITreeBrowseable)
const char CBrowser::s_className[] = "CBrowser";
const char CUITreeBrowser::s_className[] = "CUITreeBrowser";

namespace {

constexpr uint32_t kTreePlaceholderId = 0x100FA;
// The layout's vertical scroll bar of the tree, when it has one (one of the
// controls 0x4002 - 0x4004 that hide with the tree when its window folds).
constexpr uint32_t kTreeScrollId = 0x4004;
constexpr uint32_t kPanelPlaceholderId = 0x1007F;
constexpr uint32_t kTreeBrowserStyle = 0x30000003;
constexpr uint32_t kPanelStyle = 3;  // transparent and visible
// Mouse presses on the panel, and the same codes passed up from its controls.
constexpr uint32_t kPressLeft = 273, kPressRight = 289;
// Posted by a panel to itself: delete the panel.
constexpr uint32_t kPanelDeleteLater = 0x1B001401;

// The list is created on the first call, so items can be registered during static initialisation,
// whatever order the globals are built in.
std::vector<CBrowseable*>& EditorTreeItems() {
  static std::vector<CBrowseable*> items;
  return items;
}

CUITreeBrowseable* AsTreeItem(CBrowseable* item) {
  return item ? KindOf<CUITreeBrowseable>(item) : nullptr;
}

// Gives one part of a size change by weight: 50 with weight 1 of 2 is 25, and 5 gives 2, as
// division drops the fraction. Weights that add up to 0 take no share.
int32_t Share(int32_t delta, int32_t weight, int32_t sum) { return sum ? delta * weight / sum : 0; }

// A root above the top-level items for the path operations; its node's
// first child is the first top-level node, and while it lives every
// top-level node points at it.
class TemporaryRoot {
 public:
  // Top-level nodes normally have a null parent; they point at this root only for the length of
  // one path operation.
  explicit TemporaryRoot(UITreeItem* roots) : m_roots(roots) {
    m_root.Node()->firstChild = roots;
    for (UITreeItem* n = roots; n; n = n->next) n->parent = m_root.Node();
  }
  // The root is a local object, so the top-level nodes must let go of it before it disappears.
  // Other code, such as GetSelectionPath, climbs until it meets a null parent.
  ~TemporaryRoot() {
    for (UITreeItem* n = m_roots; n; n = n->next) n->parent = nullptr;
    m_root.Node()->firstChild = nullptr;
  }
  CUITreeBrowseable* Item() { return &m_root; }

 private:
  UITreeItem* m_roots;
  CUITreeBrowseable m_root{nullptr, false};
};

}  // namespace

// ---- items ----

CUITreeBrowseable::CUITreeBrowseable(const char* caption, bool translate) {
  // Stores this item's address in its node, so the item must stay where it is in memory for as
  // long as the node is used.
  m_node.owner[0] = reinterpret_cast<uintptr_t>(this);
  // The translated text need only last until SetCaption returns, since that keeps its own copy.
  SetCaption(caption && translate && g_gameTranslation
                 ? g_gameTranslation->Translate(caption, "editortree").c_str()
                 : caption);
}

CUITreeBrowseable::~CUITreeBrowseable() = default;

// The node borrows the string's buffer, so it has to be set again whenever the string changes. A
// null caption stays null in the node, while the string becomes empty.
void CUITreeBrowseable::SetCaption(const char* caption) {
  m_caption = caption ? caption : "";
  m_node.caption = caption ? m_caption.c_str() : nullptr;
}

// Climbs to the topmost item first, so the numbers come out from the top down. Positions count
// from 1 and the item itself writes the closing 0: the second child of the first top-level item
// gives 1, 2, 0. The caller's array needs one place per level plus one for the 0, and the cursor
// ends up behind it.
bool CUITreeBrowseable::GetPath(int32_t** cursor, CBrowseable* child) {
  if (CBrowseable* parent = GetParent())
    if (!parent->GetPath(cursor, this)) return false;
  int32_t position = 0;
  if (child) {
    int32_t n = 1;
    for (CBrowseable* c = GetFirstChild(); c; c = c->GetNextSibling(), ++n)
      if (c == child) {
        position = n;
        break;
      }
    // The child isn't linked under this parent, so there is no valid position to write.
    if (position == 0) return false;
  }
  *(*cursor)++ = position;
  return true;
}

// Walks a path as GetPath writes it, one number per level: 0 ends at this item and n goes on into
// the nth child. A number beyond the last child gives null.
CBrowseable* CUITreeBrowseable::FindByPath(const int32_t* path, bool expand) {
  if (*path == 0) return this;
  // Children may not be created until an item is expanded, so an empty item is given the chance
  // before its children are counted.
  if (expand && !HasChildren()) Expand();
  if (*path < 0) return nullptr;
  CBrowseable* child = GetFirstChild();
  for (int32_t n = 1; child && n < *path; ++n) child = child->GetNextSibling();
  return child ? child->FindByPath(path + 1, expand) : nullptr;
}

CUIPanelBrowseable::CUIPanelBrowseable(const char* caption, const char* layout, bool translate)
    : CUITreeBrowseable(caption, translate) {
  if (layout) {
    std::strncpy(m_layout, layout, sizeof m_layout - 1);
    // strncpy leaves no terminator when the name fills the buffer, so one is set here; longer
    // names are cut off.
    m_layout[sizeof m_layout - 1] = 0;
  }
}

// The panel points back at this item, so the link must be cut before the item is gone.
CUIPanelBrowseable::~CUIPanelBrowseable() { ClosePanel(); }

// The panel is created as a child of the window around the tree, not of the tree itself, because
// its placeholder is looked up there. An item outside a tree, or a tree without a parent, opens
// nothing.
void CUIPanelBrowseable::OpenPanel() {
  CUITreeBrowser* tree = GetBrowser() ? GetBrowser()->AsTreeBrowser() : nullptr;
  CWindow* holder = tree ? tree->Parent() : nullptr;
  if (!holder) return;
  ClosePanel();
  m_panel = new CUIBrowseablePanel(holder, this, kPanelPlaceholderId, kPanelStyle);
  m_panel->Create(m_layout);
}

void CUIPanelBrowseable::ClosePanel() {
  // The member is cleared before the call, because CloseLater reports back to this item through
  // OnPanelDestroyed.
  CUIBrowseablePanel* panel = m_panel;
  m_panel = nullptr;
  if (panel) panel->CloseLater();
}

// ---- panel ----

CUIBrowseablePanel::CUIBrowseablePanel(CWindow* parent, CBrowseable* owner, uint32_t placeholderId,
                                       uint32_t style)
    : CUITemplateDlg(parent), m_owner(owner), m_placeholderId(placeholderId) {
  SetStyle(style, false);
}

// A panel deleted with its window (the explorer closing) leaves no dangling
// pointer in its item.
CUIBrowseablePanel::~CUIBrowseablePanel() {
  if (m_owner) m_owner->OnPanelDestroyed(this);
}

// Hides the panel and cuts it off from its item and hook. It may still receive messages until the
// posted deletion arrives, and by then the item may no longer exist.
void CUIBrowseablePanel::Retire() {
  ModifyStyle(0, kUiVisible, true);
  m_owner = nullptr;
  m_hook = nullptr;
}

void CUIBrowseablePanel::CloseLater() {
  // The item must be told before Retire clears the pointer to it. The destructor then finds no
  // owner and doesn't report a second time.
  if (m_owner) m_owner->OnPanelDestroyed(this);
  Retire();
  // Posting answers null both when it queued the message and when there is
  // no queue to take it: the queue is looked at first, so that a panel
  // closed from its own handler goes only after that handler returned.
  CDesktop* desktop = Desktop();
  const bool queued = CDesktop::IsLive(desktop) && desktop->GetMainWindow() && desktop->GetQueue() &&
                      PostWindowMessage(this, kPanelDeleteLater, 0, 0, 0) == nullptr;
  // Here the panel is gone as soon as the call returns, so a caller must not touch it after
  // CloseLater.
  if (!queued) delete this;
}

// Takes over the placeholder's place, and its alignment weights if it is a control. The anchor
// rectangle stored here is what later parent resizes are worked out from.
const char* CUIBrowseablePanel::DockAt(uint32_t id) {
  CWindow* place = Parent() ? Parent()->FindChild(static_cast<int32_t>(id)) : nullptr;
  CUIControl* control = place ? KindOf<CUIControl>(place) : nullptr;
  // The search runs among the parent's children, this panel included, so it might find itself.
  if (!place || place == this) return ERR_UNKNOWN;
  SetRect(place->Rect(), true, true);
  if (control) {
    m_anchor = control->GetAnchorRect();
    std::memcpy(m_hAlign, control->GetHAlign(), sizeof m_hAlign);
    std::memcpy(m_vAlign, control->GetVAlign(), sizeof m_vAlign);
  } else {
    m_anchor = place->Rect();
  }
  return nullptr;
}

// OnCreate returns nothing, so the outcome of docking comes back through m_createError.
const char* CUIBrowseablePanel::Create(const char* layout) {
  if (const char* err = LoadLayout(layout, nullptr, nullptr, GameControlRegistry)) {
    m_createError = err;
    return err;
  }
  OnCreate();
  return m_createError;
}

void CUIBrowseablePanel::OnCreate() {
  CUITemplateDlg::OnCreate();
  m_createError = DockAt(m_placeholderId);
}

int32_t CUIBrowseablePanel::OnMessage(HeapMessage* msg) {
  // Handled ahead of the hook, so that a hook can't swallow the deletion. No member may be used
  // after the delete.
  if (msg->id == kPanelDeleteLater) {
    delete this;
    return 0;
  }
  if (m_hook && m_hook(this, msg)) return 1;
  switch (msg->id) {
    case kUiMsgControlQuery:
      // Answered as a control answers it, but the asker's slot is typed
      // CUIControl* and a panel is a dialog: it is left as it is rather than
      // filled with a pointer of another type.
      return 1;
    case kUiMsgParentResized: {
      const auto* n = reinterpret_cast<const TShortRect*>(msg->param1);
      const auto* l = reinterpret_cast<const TShortRect*>(msg->param2);
      if (!n || !l) return 0;
      // The change is measured between the two rectangles in the message and split by the three
      // weights: space before, own size, space after. If the parent grows by 100 and the weights
      // are 1, 2, 1, the left edge moves by 25 and the right edge by 75, leaving 25 behind it.
      const int32_t dW = (n->right - n->left) - (l->right - l->left);
      const int32_t dH = (n->bottom - n->top) - (l->bottom - l->top);
      const int32_t sumH = m_hAlign[0] + m_hAlign[1] + m_hAlign[2];
      const int32_t sumV = m_vAlign[0] + m_vAlign[1] + m_vAlign[2];
      const int32_t dx = (n->left - l->left) + Share(dW, m_hAlign[0], sumH);
      const int32_t dy = (n->top - l->top) + Share(dH, m_vAlign[0], sumV);
      // Starts from the stored anchor and not from the current rectangle, so rounding doesn't
      // build up over repeated resizes.
      const TShortRect& o = m_anchor;
      SetRect({static_cast<int16_t>(o.left + dx), static_cast<int16_t>(o.top + dy),
               static_cast<int16_t>(o.right + dx + Share(dW, m_hAlign[1], sumH)),
               static_cast<int16_t>(o.bottom + dy + Share(dH, m_vAlign[1], sumV))},
              false, true);
      return 1;
    }
    case kUiMsgParentCreated:
    case kUiMsgResizeFinished:
      for (CWindow* c = FirstChild(); c;) {
        // The next sibling is read first, because a child may remove itself while handling the
        // message.
        CWindow* next = c->Next();
        // Each child gets its own copy, so changes it makes to the message don't reach its
        // siblings.
        HeapMessage copy = *msg;
        c->OnMessage(&copy);
        c = next;
      }
      return 0;
    default:
      return CUITemplateDlg::OnMessage(msg);
  }
}

// A press on the panel or on one of its controls also brings the window around it to the front.
void CUIBrowseablePanel::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kPressLeft || code == kPressRight || code == kPressLeft + kUiPassedOn ||
      code == kPressRight + kUiPassedOn) {
    CWindow* holder = Parent();
    if (holder && holder->Parent()) holder->Parent()->BringToFront(holder, true);
  }
  CUIDialog::OnMouseNotify(code, point);
}

// ---- browser ----

void* CUITreeBrowser::IsKindOf(const char* name) {
  // Names are compared by address, so the class's own s_className has to be passed. The CBrowser
  // answer needs its own cast, because that base can lie at another address within the object.
  if (name == s_className) return static_cast<void*>(this);
  if (name == CBrowser::s_className) return static_cast<void*>(static_cast<CBrowser*>(this));
  return CCommonTreeBox::IsKindOf(name);
}

CUITreeBrowser::CUITreeBrowser(CWindow* parent, const TShortRect* rect, uint32_t style)
    : CCommonTreeBox(parent, rect, style, 0, 0) {}

CUITreeBrowser::~CUITreeBrowser() {
  // Runs while this is still a complete tree browser; the release callback looks the control up by
  // that class and would no longer find it from a base destructor.
  RunRelease();
  // The tree doesn't delete its items, so they must not keep a pointer to it.
  if (m_roots) SetItemBrowser(nullptr, nullptr, true);
}

CBrowseable* CUITreeBrowser::GetRootItem() { return CUITreeBrowseable::FromNode(m_roots); }

CBrowseable* CUITreeBrowser::GetSelectedItem() { return CUITreeBrowseable::FromNode(m_selected); }

CBrowseable* CUITreeBrowser::FindItemByPath(const int32_t* path, bool expand) {
  if (!path || *path == 0 || !m_roots) return nullptr;
  // Lets the first number of a path choose among the top-level items in the same way as later
  // numbers choose among children.
  TemporaryRoot root(m_roots);
  CBrowseable* found = root.Item()->FindByPath(path, expand);
  return found == root.Item() ? nullptr : found;
}

void CUITreeBrowser::GetItemPath(int32_t** cursor, CBrowseable* item) {
  if (!cursor || !item || !m_roots) return;
  TemporaryRoot root(m_roots);
  item->GetPath(cursor, nullptr);
}

// A null item means the first top-level one. The recursive form covers the item, the siblings
// after it and everything below them, so it reaches further than one subtree.
void CUITreeBrowser::SetItemBrowser(CBrowser* browser, CBrowseable* item, bool recursive) {
  CUITreeBrowseable* tree = AsTreeItem(item ? item : GetRootItem());
  if (!tree) return;
  if (!recursive) {
    tree->SetBrowser(browser);
    return;
  }
  for (; tree; tree = AsTreeItem(tree->GetNextSibling())) {
    tree->SetBrowser(browser);
    if (CBrowseable* child = tree->GetFirstChild()) SetItemBrowser(browser, child, true);
  }
}

void CUITreeBrowser::InsertItem(CBrowseable* item, CBrowseable* relative, uint32_t mode) {
  CUITreeBrowseable* node = AsTreeItem(item);
  if (!node) return;
  node->SetBrowser(this);
  // Overwrites the node's earlier flags: an item that can expand starts out collapsed.
  node->Node()->flags = node->CanExpand() ? kTreeCollapsed : 0;
  CUITreeBrowseable* rel = AsTreeItem(relative);
  UITreeItem* relNode = rel ? rel->Node() : nullptr;
  if (mode == kInsertLastChild && rel && rel->Node()->firstChild) {
    UITreeItem* last = rel->Node()->firstChild;
    while (last->next) last = last->next;
    LinkItem(node->Node(), last, kTreeLinkAfter);
    return;
  }
  // The parent has no children yet, so first and last child are the same place.
  if (mode == kInsertLastChild) mode = kInsertFirstChild;
  uint32_t where = mode;
  switch (mode) {
    case kInsertBefore:
      where = kTreeLinkBefore;
      break;
    case kInsertAfter:
      where = kTreeLinkAfter;
      break;
    case kInsertFirstChild:
      where = kTreeLinkChild;
      // The parent has just gained a child, so it is marked as collapsed unless it is already
      // open.
      if (relNode && !(relNode->flags & kTreeExpanded)) relNode->flags |= kTreeCollapsed;
      break;
    default:
      break;
  }
  LinkItem(node->Node(), relNode, where);
}

void CUITreeBrowser::RemoveItem(CBrowseable* item) {
  CUITreeBrowseable* tree = AsTreeItem(item);
  if (!tree || !IsInTree(tree->Node())) return;
  UITreeItem* node = tree->Node();
  if (Expanded(node)) tree->Collapse();
  // Read before unlinking, while the node still knows its parent.
  CBrowseable* parent = tree->GetParent();
  // The selection inside the removed subtree, the item itself or one of its
  // descendants: its panel must not outlive the selection.
  UITreeItem* selected = nullptr;
  // Climbs from the selected node; meeting the removed node on the way means the selection lies
  // inside it. This too depends on the parent links being intact.
  for (UITreeItem* p = m_selected; p; p = p->parent)
    if (p == node) selected = m_selected;
  if (UnlinkItem(node)) return;
  if (selected && (selected->flags & kTreeSelected)) {
    if (CUITreeBrowseable* item = CUITreeBrowseable::FromNode(selected)) item->ClosePanel();
    selected->flags &= ~kTreeSelected;
  }
  tree->SetBrowser(nullptr);
  // A parent with nothing left to expand loses both marks.
  if (CUITreeBrowseable* p = AsTreeItem(parent))
    if (!p->CanExpand()) p->Node()->flags &= ~(kTreeExpanded | kTreeCollapsed);
  Invalidate(nullptr, true);
}

std::string CUITreeBrowser::GetSelectionPath() {
  std::string path;
  for (UITreeItem* n = m_selected; n; n = n->parent) {
    const std::string caption = n->caption ? n->caption : "";
    // Built from the selected node upwards, with each parent put in front. Testing the node as
    // well as the empty string keeps the slash for an empty caption: an unnamed child of "A" gives
    // "A/".
    path = path.empty() && n == m_selected ? caption : caption + "/" + path;
  }
  return path;
}

void CUITreeBrowser::SelectItem(UITreeItem* node) {
  // Read before the base class moves the selection. Selecting the same item again closes its panel
  // and opens a new one, and a null node only closes.
  CBrowseable* before = GetSelectedItem();
  CCommonTreeBox::SelectItem(node);
  if (before) before->ClosePanel();
  if (CBrowseable* now = CUITreeBrowseable::FromNode(node)) now->OpenPanel();
}

void CUITreeBrowser::ExpandItem(UITreeItem* node, bool animate, bool redraw) {
  CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node);
  // Items can fill in their children here, just before the base class opens the row.
  if (item && !item->HasChildren()) item->Expand();
  CCommonTreeBox::ExpandItem(node, animate, redraw);
}

void CUITreeBrowser::CollapseItem(UITreeItem* node, bool animate, bool redraw) {
  if (CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node)) item->Collapse();
  CCommonTreeBox::CollapseItem(node, animate, redraw);
}

void CUITreeBrowser::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kUiLDown) {
    UITreeItem* node = ItemFromPoint(point);
    // Acts on the whole row of an item that has child nodes, not just its button. The press then
    // goes on to the base class as usual.
    if (node && node->firstChild) {
      if (node->flags & kTreeExpanded) CollapseItem(node, false, true);
      else ExpandItem(node, false, true);
    }
  }
  CCommonTreeBox::OnMouseNotify(code, point);
}

const char* CUITreeBrowser::InitTree(CWideFont* font, UITreeItem* roots, CBitmap* buttons,
                                     int32_t keyColor, int16_t rowHeight, int16_t indent,
                                     int16_t frames, CUIScroll* vbar) {
  const char* err = Init(font, roots, buttons, keyColor, rowHeight, indent, frames, 0, vbar, nullptr, 0);
  // Comes after Init because the walk starts from the tree's root nodes.
  SetItemBrowser(this, nullptr, true);
  return err;
}

void CUITreeBrowser::SetPresentation(int16_t rowHeight, int16_t indent, int16_t leftMargin,
                                     int32_t keyColor) {
  if (rowHeight > 0) m_rowHeight = rowHeight;
  m_indent = indent;
  m_xOffset = leftMargin;
  m_key = keyColor;
  // Rectangle edges are inclusive, hence the + 1. The row count is rounded up so that a partly
  // visible row counts: a height of 100 with rows of 18 gives 6.
  const int32_t height = Rect().bottom - Rect().top + 1;
  m_rowsInView = (height + m_rowHeight - 1) / m_rowHeight;
  UpdateScrollBars();
  Invalidate(nullptr, true);
}

void CUITreeBrowser::Paint(CDC* dc, const TShortRect& clip) {
  // The base class paints first, so the frame lies on top of the rows.
  CCommonTreeBox::Paint(dc, clip);
  uint32_t pixels[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    TColor c{};
    // Frame colours are kept as 0xRRGGBB and turned into pixel values of the target at each paint.
    c.red = static_cast<uint8_t>(m_frame[i] >> 16);
    c.green = static_cast<uint8_t>(m_frame[i] >> 8);
    c.blue = static_cast<uint8_t>(m_frame[i]);
    dc->ColorFromRGB(c, &pixels[i]);
  }
  dc->Draw3DRect(Rect(), pixels[0], pixels[1]);
}

// ---- dialog set-up and the item list ----

void CUITreeBrowser::ReleaseResources() {
  if (!g_resourceLocator) return;
  if (m_heldArrows) g_resourceLocator->Unload(RES_TYPE_BITMAP, &m_heldArrows);
  if (m_heldFont) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &m_heldFont);
  // Cleared so that a second call has nothing left to unload.
  m_heldArrows = m_heldFont = nullptr;
}

CUITemplateDlg* SetupTreeBrowserDialog(CUITemplateDlg* dialog, const TShortRect& rect,
                                       CUITreeBrowser** browser, const char* layout,
                                       CBrowseable* root) {
  dialog->LoadLayout(layout, nullptr, nullptr, GameControlRegistry);
  CWindow* place = dialog->FindChild(static_cast<int32_t>(kTreePlaceholderId));
  CUIControl* placeholder = place ? KindOf<CUIControl>(place) : nullptr;
  CObject* arrows = nullptr;
  CObject* font = nullptr;
  if (g_resourceLocator) {
    g_resourceLocator->Load(RES_TYPE_BITMAP, "EditorRes/TreeArrows.bmp", &arrows, 0);
    g_resourceLocator->Load(RES_TYPE_WIDE_FONT, "fonts/DejaVuSans13b.apf", &font, 0);
  }
  // Without a placeholder the area is empty: with inclusive edges, left 1 and right 0 make a width
  // of 0.
  const TShortRect area = place ? place->Rect() : TShortRect{1, 1, 0, 0};
  CUITreeBrowser* tree = new CUITreeBrowser(dialog, &area, kTreeBrowserStyle);
  *browser = tree;
  // The tree takes over the placeholder's id, target and alignment, so the rest of the layout
  // finds it under the same number. Both carry the id until the placeholder is deleted below.
  tree->SetId(kTreePlaceholderId);
  if (placeholder) {
    tree->SetTargetId(placeholder->GetTargetId());
    const int16_t* h = placeholder->GetHAlign();
    const int16_t* v = placeholder->GetVAlign();
    tree->SetHAlign(h[0], h[1], h[2]);
    tree->SetVAlign(v[0], v[1], v[2]);
  }
  tree->SetFrameColors(0xA4A4A4, 0x000000);
  CUITreeBrowseable* rootItem = AsTreeItem(root);
  // A tree longer than its window scrolls by the layout's bar: without one
  // the rows below the window could not be reached.
  auto* bar = KindOf<CUIScroll>(dialog->FindChild(static_cast<int32_t>(kTreeScrollId)));
  tree->InitTree(font ? KindOf<CWideFont>(font) : nullptr, rootItem ? rootItem->Node() : nullptr,
                 arrows ? KindOf<CBitmap>(arrows) : nullptr, -1, 16, 8, 2, bar);
  // The tree keeps both resources for its lifetime, and the callback set next unloads them when it
  // is released.
  tree->HoldResources(font, arrows);
  tree->SetReleaseCallback([](CUIControl* control) {
    if (CUITreeBrowser* t = KindOf<CUITreeBrowser>(control)) t->ReleaseResources();
  });
  // Replaces the row height of 16 and indent of 8 given to InitTree with 18 and 11, and works out
  // the visible rows again.
  tree->SetPresentation(18, 8 + 3, 2, -1);
  tree->SetTextOffsets(4, 2);
  // Only now, because its rectangle, target and alignment were read above. Deleting null does
  // nothing.
  delete place;
  dialog->OnCreate();
  dialog->SetRect(rect, true, true);
  return dialog;
}

// Hands the item over to the list, which deletes it later, so an item must be registered once
// only. Null is returned but not stored.
CBrowseable* RegisterEditorTreeItem(CBrowseable* item) {
  if (item) EditorTreeItems().push_back(item);
  return item;
}

void DeleteEditorTreeItems() {
  std::vector<CBrowseable*> items;
  // The shared list is emptied before the first delete, so a destructor that looks at it finds no
  // half-deleted items.
  items.swap(EditorTreeItems());
  for (CBrowseable* item : items) delete item;
}

size_t EditorTreeItemCount() { return EditorTreeItems().size(); }
