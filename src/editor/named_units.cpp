/*
 * Fills the "Named units" branch from the name registry and keeps its captions in step when a unit
 * is renamed. An item stores its unit's handle as id text, and that handle is the link between
 * tree and map: opening an item parses it back, and renaming looks items up by it. Captions may
 * therefore change, repeat or become "Unnamed" without losing the unit.
 */
#include "editor/named_units.h"

#include <string>

#include "editor/edit_game.h"
#include "editor/obj_props.h"
#include "editor/obj_props_support.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "persist/object_handles.h"

const char kNamedUnitsPath[] = "CurMap/NamedUnits";

namespace {

std::string CaptionOf(const std::string& name) { return name.empty() ? objprops::Tr("Unnamed", "") : name; }

// Null unless the handle leads to a script object that carries the unit flag, so other named
// objects never get an item.
CZNScriptObj* UnitOf(uint16_t handle) {
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
  return o && (o->dwFlags & kMapObjUnit) ? o : nullptr;
}

}  // namespace

CUIAdvNamedUnitBrowseable::CUIAdvNamedUnitBrowseable(const char* caption, uint16_t handle)
    : CUIAdvBrowseable(caption, "", nullptr, true) {
  SetIdNumber(handle);
}

void CUIAdvNamedUnitBrowseable::OpenPanel() {
  const uint16_t handle = ParseHandleText(GetIdText());
  CUITreeBrowser* tree = GetBrowser() ? GetBrowser()->AsTreeBrowser() : nullptr;
  CWindow* holder = tree ? tree->Parent() : nullptr;
  // An item outside a tree has no window to dock the dialog in.
  if (!holder) return;
  // The old panel is closed first, because m_panel is overwritten below.
  if (m_panel) ClosePanel();
  // The map view goes to the unit as for every object item.
  if (CZNScriptObj* unit = UnitOf(handle))
    if (CZNEditGame* game = GetEditGame()) game->CenterViewOnObject(unit);
  auto* dlg = new CObjPropsDlg(holder, this, {handle});
  m_panel = dlg;
  // LoadLayout returns null on success, and OnCreate runs only then.
  if (dlg->LoadLayout(kObjPropsLayout, "AdvUnitProps", nullptr, GameControlRegistry) == nullptr) dlg->OnCreate();
}

CBrowseable* MakeNamedUnitItem(uint16_t handle) {
  CZNScriptObj* unit = UnitOf(handle);
  if (!unit) return nullptr;
  return RegisterEditorTreeItem(new CUIAdvNamedUnitBrowseable(CaptionOf(unit->GetName()).c_str(), handle));
}

void BuildNamedUnitsBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvBrowseable("Named units", "", "NamedUnits", false);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  if (NameRegistry* registry = GetNamedObjectsRegistry()) {
    for (const auto& [name, query] : registry->Entries()) {
      // A name stands for a query that may hold several objects; the first handle alone decides.
      // Handles 12 and 15 under one name give a single item for 12.
      if (!query || query->GetResult().handles.empty()) continue;
      const uint16_t handle = query->GetResult().handles.front();
      if (!UnitOf(handle)) continue;
      auto* item = new CUIAdvNamedUnitBrowseable(CaptionOf(name).c_str(), handle);
      RegisterEditorTreeItem(item);
      browser->InsertItem(item, node, kInsertLastChild);
    }
  }
  SortExplorerItemChildren(node, false);
}

// A unit that already had a name is expected to have an item, which is just recaptioned. One
// without a name may need a new item. Null counts as an empty name.
void RenameNamedUnit(CZNScriptObj* object, const char* name) {
  if (!object) return;
  const std::string text = name ? name : "";
  if (!object->GetName().empty()) {
    RenameExplorerItemById(kNamedUnitsPath, object->handle, CaptionOf(text).c_str());
    object->SetName(text.c_str());
  } else {
    // The name is set before any item is made, because MakeNamedUnitItem reads the caption from
    // the unit.
    object->SetName(text.c_str());
    // An item kept from an earlier name (now "Unnamed") is renamed rather
    // than added twice.
    bool present = false;
    VisitExplorerItems(FormatItemPath(kNamedUnitsPath, object->handle).c_str(), [&present](CBrowseable*) {
      present = true;
      return 0;
    });
    if (present) {
      RenameExplorerItemById(kNamedUnitsPath, object->handle, CaptionOf(text).c_str());
    } else {
      const uint16_t handle = object->handle;
      InsertExplorerItem(kNamedUnitsPath, [handle](CBrowseable*) { return MakeNamedUnitItem(handle); }, 1);
    }
  }
  SortExplorerItemsByPath(kNamedUnitsPath, false);
}
