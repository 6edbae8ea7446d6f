/*
 * Keeps the explorer's branch of areas in step with the areas of the map, and runs the panel that
 * edits one area. Creating or deleting an area updates the tree item, the area list and the game's
 * modified flag together. Items and panels store a handle and resolve it at each use, so an area
 * that has gone shows up as null. The panel reaches the edit tool only through the hooks, and each
 * one is tested before it is called because it may be unset.
 */
#include "editor/tools/areas_branch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "editor/panel_fields.h"
#include "editor/edit_game.h"
#include "editor/tools/area_fill.h"
#include "editor/tools/area_geometry.h"
#include "editor/tree_browser.h"
#include "game/map/map.h"
#include "game/objects/area.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "foundation/translation_table.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// The last part matches the "Areas" given to the node in BuildAreasBranch. Items below it are
// addressed by area handle.
const char kAreasPath[] = "CurMap/Areas";

void Hide(CWindow* panel, uint32_t id) {
  if (CWindow* w = panel->FindChild(static_cast<int32_t>(id))) w->SetStyle(w->GetStyle() & ~kUiVisible, true);
}

CZNArea* AreaOf(uint16_t handle) { return KindOf<CZNArea>(GetObjectByHandle(handle)); }

// The caption of an area: its name, or the "Unnamed" text.
std::string AreasBranchCaptionOf(const CZNArea* area) {
  const std::string name = area->GetName();
  return name.empty() ? UnnamedAreaText() : name;
}

// True when another object holds the name in the named-object registry.
bool NameTakenByOther(const CZNArea* area, const std::string& name) {
  // An empty name never clashes, and neither does the name the area already has.
  if (name.empty() || area->GetName() == name) return false;
  NameRegistry* registry = GetNamedObjectsRegistry();
  CZNAQuery* found = nullptr;
  // Find answers null on success, so a clash needs both a null result and an object in found.
  // Without a registry no name counts as taken.
  return registry && registry->Find(name, &found) == nullptr && found;
}

void AreasBranchShowStatus(const char* text) {
  if (AreaToolHooks& hooks = GetAreaToolHooks(); hooks.showStatus) hooks.showStatus(text);
}

void MarkAreaDirty(const CZNArea* area) {
  if (g_view && area) g_view->InvalidateRect(AreaScreenBox(area));
}

}  // namespace

// One instance for the whole program, made on the first call and handed out by reference, so
// whoever fills the hooks changes them for all callers.
AreaToolHooks& GetAreaToolHooks() {
  static AreaToolHooks hooks;
  return hooks;
}

std::string UnnamedAreaText() {
  return g_gameTranslation ? g_gameTranslation->Translate("Unnamed", "advarea") : std::string("Unnamed");
}

// Both edges belong to the square, so its side is 2r units. For cx = 1000 and r = 300 the side is
// 600, left is 1000 - 299 = 701 and right is 701 + 599 = 1300. CircleOfRect turns that back into
// centre 1000 and radius 300, so switching shape back and forth does not shift or shrink such an
// area.
TRect SquareOfCircle(int32_t cx, int32_t cy, int32_t r) {
  const int32_t side = 2 * r;
  TRect out;
  out.left = cx - (side - 1) / 2;
  out.top = cy - (side - 1) / 2;
  out.right = out.left + side - 1;
  out.bottom = out.top + side - 1;
  return out;
}

// The radius comes from the width alone, so a rectangle that is not square loses its height: one
// from 801 to 1200 across gives centre 1000 and radius 200, however tall it is.
void CircleOfRect(const TRect& rect, int32_t* cx, int32_t* cy, int32_t* r) {
  *cx = (rect.left + rect.right) / 2;
  *cy = (rect.top + rect.bottom) / 2;
  *r = (rect.right - rect.left + 1) / 2;
}

// ---- items ----

CUIAdvAreaBrowseable::CUIAdvAreaBrowseable(CZNArea* area, const char* caption)
    : CUIAdvBrowseable(caption, "EditorIni/AdvArea.ini", nullptr, true),
      m_handle(area ? static_cast<uint16_t>(area->handle) : kNoHandle) {
  // The handle doubles as the item's id, which is how renaming, selecting and removing find the
  // item again.
  SetIdNumber(m_handle);
}

CZNArea* CUIAdvAreaBrowseable::Area() const { return AreaOf(m_handle); }

CUIAdvPropertyPanel* CUIAdvAreaBrowseable::CreatePanel(CWindow* parent) {
  // An item can outlast its area; it then opens no panel.
  if (!Area()) return nullptr;
  return new CUIAdvAreaPanel(parent, this, m_handle);
}

void BuildAreasBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvBrowseable("Area properties", "", "Areas", false);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  RebuildAreaList();
  for (CZNArea* area : GetAreaList()) {
    // This stores the placeholder as the real name of the area, not just as a caption.
    // OnAreaCreated differs: it leaves the name empty and puts the text on the item only.
    if (area->GetName().empty()) area->SetName(UnnamedAreaText().c_str());
    auto* item = new CUIAdvAreaBrowseable(area, AreasBranchCaptionOf(area).c_str());
    RegisterEditorTreeItem(item);
    browser->InsertItem(item, node, kInsertFirstChild);
  }
  SortExplorerItemChildren(node, false);
}

void OnAreaCreated(CZNArea* area) {
  if (!area) return;
  area->SetName("");
  const std::string caption = UnnamedAreaText();
  InsertExplorerItem(
      kAreasPath,
      [area, &caption](CBrowseable*) -> CBrowseable* {
        return RegisterEditorTreeItem(new CUIAdvAreaBrowseable(area, caption.c_str()));
      },
      2);
  SortExplorerItemsByPath(kAreasPath, false);
}

void OnAreaDeleted(CZNArea* area) {
  // Reads the handle from the area, so it has to be called before the area is deleted.
  if (area) RemoveExplorerItemById(kAreasPath, static_cast<uint16_t>(area->handle), true);
}

void SelectAreaItem(CZNArea* area) {
  if (area) SelectExplorerItem(FormatItemPath(kAreasPath, static_cast<uint16_t>(area->handle)).c_str());
}

void ShapeNewArea(CZNArea* area, const TPoint& m, bool circular) {
  if (!area) return;
  if (circular) {
    area->SetCircle(m.x, m.y, 300);
  } else {
    TRect r;
    // Must agree with the cursor that the placing tool draws, or the preview would show a
    // different area from the one created. Nothing is clipped to the map here.
    r.Set(m.x - 199, m.y - 199, m.x + 200, m.y + 200);
    area->SetRect(r);
  }
}

// A given create function replaces the script registry as the source of the object. When neither
// yields an area the result is null, and the tree, the list and the modified flag stay as they
// were.
CZNArea* PlaceAdventureArea(const TPoint& m, bool circular, CZNArea* (*create)()) {
  CZNArea* area = nullptr;
  if (create) {
    area = create();
  } else if (g_scRegistry) {
    CZNScriptable* made = nullptr;
    // A null result means success here.
    if (g_scRegistry->CreateInstance("AdvArea", &made) == nullptr) {
      area = KindOf<CZNArea>(made);
      // An instance of another kind has no owner yet, so it is deleted here.
      if (!area) delete made;
    }
  }
  if (!area) return nullptr;
  if (CZNBasicGame* game = GetGame(); game && game->GetLocalPlayer()) area->SetPlayer(game->GetLocalPlayer()->ID());
  area->SetPos(m, true, true);
  ShapeNewArea(area, m, circular);
  // Done after positioning and shaping and before the loop, so the repaint below covers the new
  // area too.
  RebuildAreaList();
  if (g_view)
    for (const CZNArea* a : GetAreaList()) g_view->InvalidateRect(AreaScreenBox(a));
  OnAreaCreated(area);
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
  return area;
}

bool DeleteSelectedArea(AreaEditState* state) {
  CZNArea* area = state ? state->TakeSelectedArea() : nullptr;
  if (!area) return false;
  // The order matters: the tree item is found by the area's handle, so it goes while the area
  // exists, and the list is rebuilt after the delete so that it holds no pointer to it.
  OnAreaDeleted(area);
  delete area;
  RebuildAreaList();
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
  return true;
}

void InstallAreasBranch() { SetExplorerBranchBuilder(kBranchAreas, BuildAreasBranch); }

// ---- panel ----

CUIAdvAreaPanel::CUIAdvAreaPanel(CWindow* parent, CBrowseable* owner, uint16_t area)
    : CUIAdvObjListPanel(parent, owner, area), m_area(area) {
  AreaToolHooks& hooks = GetAreaToolHooks();
  // Opening an area's panel makes "Edit areas" current with the area.
  if (hooks.activateEditTool && !(hooks.editToolCurrent && hooks.editToolCurrent())) hooks.activateEditTool();
  // The area may be null if it has gone; the hook that InstallAreaTools sets ignores that.
  if (hooks.selectInEditTool) hooks.selectInEditTool(Area());
}

CZNArea* CUIAdvAreaPanel::Area() const { return AreaOf(m_area); }

void CUIAdvAreaPanel::OnCreate() {
  if (CUIComboBox* maps = panelfields::Child<CUIComboBox>(this, kAreaNextMap)) {
    if (CUISList* list = maps->GetList()) {
      // The entries are strdup copies, so the list needs a callback that frees them.
      list->SetFreeCallback(panelfields::FreeItemText);
      list->DeleteItems(0, list->GetCount(), true);
      if (CZNEditGame* game = GetEditGame()) {
        for (const auto& entry : game->EditMapList()) {
          char* copy = strdup(entry.second.c_str());
          // A non-zero result means the list did not take the copy, so it is freed here; otherwise
          // it belongs to the list.
          if (list->InsertItem(copy, nullptr, 0, 0, list->GetCount(), true)) std::free(copy);
        }
      }
    }
    maps->SetCurSel(0, true);
  }
  Refresh();
  CUIAdvObjListPanel::OnCreate();
}

void CUIAdvAreaPanel::Refresh() {
  // When the area has gone, the fields keep their last contents and only the base part is
  // refreshed.
  if (CZNArea* area = Area()) {
    panelfields::SetText(this, kAreaName, area->GetName());
    const TPoint c = area->GetCenter();
    char buffer[32];
    // Two 32-bit numbers, a comma and the terminator need at most 24 characters, so 32 are enough.
    std::snprintf(buffer, sizeof buffer, "%d,%d", c.x, c.y);
    panelfields::SetText(this, kAreaCentre, buffer);
    for (uint32_t id : {kAreaNextMap, kAreaExitField, kAreaExitBack, kAreaExitField2, kAreaExitField3}) Hide(this, id);
    if (CUIButton* b = panelfields::Child<CUIButton>(this, kAreaCircular)) b->SetCheck(area->IsCircular() ? 1 : 0, true);
    if (CUIButton* b = panelfields::Child<CUIButton>(this, kAreaRectangular)) b->SetCheck(area->IsCircular() ? 0 : 1, true);
  }
  CUIAdvObjListPanel::Refresh();
}

void CUIAdvAreaPanel::RenameItem(const std::string& text) {
  // Changes the caption in the tree, not the name of the area; Apply does that. The branch is
  // sorted again because the new text may belong elsewhere.
  RenameExplorerItemById(kAreasPath, m_area, text.empty() ? UnnamedAreaText().c_str() : text.c_str());
  SortExplorerItemsByPath(kAreasPath, false);
}

const char* CUIAdvAreaPanel::Apply() {
  CUIAdvObjListPanel::Apply();
  CZNArea* area = Area();
  if (!area) return nullptr;
  CUITextW* field = panelfields::Child<CUITextW>(this, kAreaName);
  if (field) {
    std::string name = field->GetTextUtf8();
    if (name.size() > 1024) name.resize(1024);
    // A refused name ends Apply at once, so a shape change made in the same panel is not carried
    // out either.
    if (NameTakenByOther(area, name)) {
      // The registered name goes back where the refused one was typed.
      const std::string kept = area->GetName();
      field->SetText(kept.c_str(), true);
      RenameItem(kept);
      // Drops the pending events, so that putting the old text back is not taken for typing by
      // OnMessage.
      DiscardControlEvents();
      AreasBranchShowStatus(ERR_WHATAMESS);
      return ERR_WHATAMESS;
    }
    area->SetName(name.c_str());
  }
  const CUIButton* circle = panelfields::Child<CUIButton>(this, kAreaCircular);
  // Without the button the present shape counts as the wanted one, and nothing is converted.
  const bool circular = circle ? circle->GetCheck() != 0 : area->IsCircular();
  if (circular != area->IsCircular()) {
    AreaToolHooks& hooks = GetAreaToolHooks();
    // Marked before and after the change, because the old and the new outline can cover different
    // parts of the screen.
    MarkAreaDirty(area);
    if (area->IsCircular()) {
      const TCircleArea& c = area->Circle();
      area->SetRect(SquareOfCircle(c.x, c.y, c.radius));
    } else {
      int32_t cx = 0, cy = 0, r = 0;
      CircleOfRect(area->GetBoundingRect(), &cx, &cy, &r);
      area->SetCircle(cx, cy, r);
    }
    MarkAreaDirty(area);
    if (hooks.areaReshaped && hooks.editToolCurrent && hooks.editToolCurrent()) hooks.areaReshaped(area);
  }
  return nullptr;
}

void CUIAdvAreaPanel::OnObjectChanged(uint16_t handle) {
  if (handle == m_area) Refresh();
}

void CUIAdvAreaPanel::DeleteArea() {
  // The handle, area and owner are copied to locals because the code after ClosePanel may not use
  // members.
  const uint16_t handle = m_area;
  CZNArea* area = Area();
  CBrowseable* owner = GetOwner();
  // Closing applies and retires this panel; it is deleted from the queue
  // after this handler returns, so nothing below touches its members.
  if (owner) owner->ClosePanel();
  AreaToolHooks& hooks = GetAreaToolHooks();
  // This route deletes whatever the edit tool has selected, and the constructor of the panel
  // selected this area there. The rest of the function serves the case where that tool is not
  // current.
  if (hooks.deleteSelectedArea && hooks.editToolCurrent && hooks.editToolCurrent()) {
    hooks.deleteSelectedArea();
    return;
  }
  RemoveExplorerItemById(kAreasPath, handle, true);
  if (area) {
    // Repainting needs the outline, and the list must not keep a dangling pointer, so both steps
    // come before the delete. If the area had already gone, only its tree item is removed.
    MarkAreaDirty(area);
    RemoveFromAreaList(area);
    delete area;
    if (CZNEditGame* game = GetEditGame()) game->SetModified();
  }
}

int32_t CUIAdvAreaPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged) {
    const uint32_t id = panelfields::SenderId(msg);
    if (id == kAreaName || id == kAreaExitField) NotifyObjectChanged(m_area);
    if (id == kAreaName) {
      std::string text = panelfields::Child<CUITextW>(this, kAreaName) ? panelfields::Child<CUITextW>(this, kAreaName)->GetTextUtf8() : "";
      // While the user types, only the tree caption follows, cut to 255 bytes; the area gets its
      // name in Apply, which allows 1024.
      if (text.size() > 255) text.resize(255);
      RenameItem(text);
    }
    return 0;
  }
  if (msg->id == kComboMsgSelection && panelfields::SenderId(msg) == kAreaNextMap) {
    NotifyObjectChanged(m_area);
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    switch (msg->param1) {
      case kAreaCircular:
      case kAreaRectangular: {
        // The base class handles the click first, and only then are others told of the change.
        const int32_t result = CUIAdvObjListPanel::OnMessage(msg);
        NotifyObjectChanged(m_area);
        return result;
      }
      case kAreaCentreView:
        if (CZNArea* area = Area(); area && g_view) {
          const TPoint c = area->GetCenter();
          const CZNMap* map = GetCurrentMap();
          // Converts the map's y to the view's scale and subtracts the terrain height: y = 1024 at
          // height 10 gives 724 - 10 = 714. Without a map the height counts as 0.
          g_view->CenterOn(c.x, c.y * 181 / 256 - (map ? map->GetHeight(c) : 0), nullptr);
        }
        return 0;
      case kAreaDelete:
        DeleteArea();
        // Returns at once, without the base call at the end, as the panel has been closed by now.
        return 0;
      default:
        break;
    }
  }
  return CUIAdvObjListPanel::OnMessage(msg);
}
