/*
 * Fills and draws the row of carried items, turns clicks and drags on it into player commands, and
 * decides what a dropped item does on the map. The selection is read anew on each update or
 * refresh message, and rows and drags keep 16-bit object handles that are looked up again at every
 * use, so an object that has gone shows up as null. Using an item goes through the controller's
 * pending command, while a drop goes from CreateDrag through ItemDropTarget and
 * MakeItemDropCommand to the game's command queue. The glow runs beside this on messages the
 * control posts to itself, and its state lives outside the rows so that it survives their
 * rebuilding.
 */
#include "game/hud/inventory_panel.h"

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/interface_events.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/help.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/panel_text.h"
#include "game/hud/user_input.h"
#include "game/map/projection.h"
#include "game/objects/item_holder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/view/game_wnd.h"
#include "game/view/highlights.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "ui/template_reader.h"

const char CZNUIInventory::s_className[] = "CZNUIInventory";

namespace {

// Rows and drags hold handles as 32-bit values. Anything above 0xFFFF is refused before the
// narrowing, since 0x10005 would otherwise find object 5. An object of another kind also gives
// null.
CZNScriptObj* InventoryObjectOf(uint32_t handle) {
  return handle > 0xFFFF ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(static_cast<uint16_t>(handle)));
}
CZNItem* ItemOf(uint32_t handle) {
  return handle > 0xFFFF ? nullptr : KindOf<CZNItem>(GetObjectByHandle(static_cast<uint16_t>(handle)));
}

// Unload wants the address of a CObject pointer, hence the local copy; the caller's own pointer is
// not cleared and must not be used for drawing afterwards.
void GiveBack(CBitmap* bitmap) {
  CObject* object = bitmap;
  if (object && g_resourceLocator) g_resourceLocator->Unload(RES_TYPE_BITMAP, &object);
}

CZNPlayer* LocalPlayer() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetLocalPlayer() : nullptr;
}

// The object's owner grants `bits` to the local player (its own objects
// always do).
bool OwnerGrants(const CZNScriptObj* object, uint32_t bits) {
  // One matching bit of `bits` is enough. The relation is read from the owner's side, indexed by
  // the local player's id, so the id must be within 0..15; without an owner or a local player the
  // answer is no.
  const CZNPlayer* local = LocalPlayer();
  const CZNPlayer* owner = object ? object->GetOwner() : nullptr;
  if (!local || !owner) return false;
  if (owner == local) return true;
  return local->id >= 0 && local->id < 16 && (static_cast<uint32_t>(owner->relations[local->id]) & bits) != 0;
}

bool IsLivingUnit(const CZNScriptObj* o) { return o && (o->dwFlags & kMapObjUnit) && !o->IsDead(); }

CBitmap* TypeBitmap(const CZNItem* item) {
  return item && item->type && item->type->bitmap ? item->type->bitmap->bitmap : nullptr;
}

// Clicks and hovering count only while the local player plays a live game.
bool AcceptsInput() {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = LocalPlayer();
  return game && !game->IsReplayPlayback() && local && local->status == kPlayerPlaying;
}

}  // namespace

CZNUIInventory::CZNUIInventory(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CZNUIQueueVisualization(parent, rect, style, id) {
  m_condition.Init();
}

CZNUIInventory::~CZNUIInventory() {
  GiveBack(m_back);
  GiveBack(m_glow);
}

void CZNUIInventory::SetBackImages(CBitmap* back, CBitmap* glow) {
  // An image that is set again is still in use, so it is not given back here.
  if (back != m_back) GiveBack(m_back);
  if (glow != m_glow) GiveBack(m_glow);
  m_back = back;
  m_glow = glow;
}

uint32_t CZNUIInventory::Now() const {
  CDesktop* d = Desktop();
  return d ? d->GetTime() : 0;
}

// --- The row ---

void CZNUIInventory::Refresh() {
  ClearItems();
  UserInput* input = GetUserInput();
  if (!input || !m_condition.Test()) {
    SetStyle(GetStyle() | kUiInactive, true);
    Invalidate(nullptr, true);
    return;
  }
  SetStyle(GetStyle() & ~kUiInactive, true);
  for (uint16_t h : input->current.handles) {
    const CZNScriptObj* o = InventoryObjectOf(h);
    // A selected object may be gone by now; its handle is skipped and the rest of the selection
    // still counts.
    if (!o) continue;
    for (int32_t i = 0; i < o->GetItemCount(); ++i) {
      const CZNItem* item = o->GetItem(static_cast<uint32_t>(i));
      if (!item) continue;
      QueueVisualizationItem row;
      row.icon = TypeBitmap(item);
      row.transparent = 1;
      row.value = 0;
      row.maximum = 0;
      // A usecount of 0 is passed on as -1 and any other count unchanged, so the row never carries
      // the number 0.
      row.number = item->usecount == 0 ? -1 : item->usecount;
      row.words[0] = item->handle;
      row.words[1] = (item->handle == m_glowItem && m_glowPhase == 1) ? 1 : 0;
      AddItem(row);
    }
  }
  Invalidate(nullptr, true);
}

CBitmap* CZNUIInventory::BackgroundOf(const QueueVisualizationItem& item) const {
  return item.words[1] == 1 ? m_glow : m_back;
}

void CZNUIInventory::DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) {
  // The background has to go down before the base class draws the item, or it would cover the
  // icon. An image that failed to load is simply left out.
  if (CBitmap* back = BackgroundOf(item); back && dc)
    dc->Blit(back, x, Rect().top, back->GetWidth(), back->GetHeight(), 0, 0, back->GetPixel(0, 0), nullptr);
  CZNUIQueueVisualization::DrawItem(dc, item, x);
}

// --- Glow ---

void CZNUIInventory::StartItemGlow(uint16_t item) {
  m_glowItem = item;
  m_glowStart = Now();
  // The phase starts at 0 and the message is posted without delay, so handling it flips the phase
  // to 1 and the glow image comes up first.
  m_glowPhase = 0;
  PostWindowMessage(this, kInventoryGlowMessage, 0, 0, 0);
}

// Changes only the rows of the glowing item in place, without reading the selection again. If the
// item has left the row, nothing matches and only the redraw happens.
void CZNUIInventory::ApplyGlowPhase() {
  for (int32_t i = 0; i < ItemCount(); ++i) {
    QueueVisualizationItem* row = ItemAt(i);
    if (row->words[0] == m_glowItem) row->words[1] = m_glowPhase == 1 ? 1 : 0;
  }
  Invalidate(nullptr, true);
}

int32_t CZNUIInventory::OnMessage(HeapMessage* msg) {
  if (msg->id == kPanelMsgUpdate || msg->id == kPanelMsgRefresh) {
    Refresh();
  } else if (msg->id == kInventoryGlowMessage) {
    // Each message flips the phase and posts the next one until the period is over. With an
    // interval of 100 and a period of 250, handled on time, the phase is 1 at 0 ms, 0 at 100 and 1
    // at 200; at 300 the period has passed, so the phase is set to 0 and nothing more is posted. A
    // period of 0 ends the glow at its first message.
    m_glowPhase ^= 1;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (static_cast<uint32_t>(Now() - m_glowStart) < glowPeriod) {
      PostWindowMessage(this, kInventoryGlowMessage, 0, 0, glowInterval);
    } else {
      // A finished glow leaves the back image, whatever the count of flips.
      m_glowPhase = 0;
    }
    ApplyGlowPhase();
    return 1;
  }
  return CZNUIQueueVisualization::OnMessage(msg);
}

// --- Clicks and hover ---

void CZNUIInventory::OnItemClick(int32_t index, int32_t kind) {
  // When input is not accepted, not even the hover text changes.
  if (!AcceptsInput()) return;
  UserInput* input = GetUserInput();
  const QueueVisualizationItem* row = ItemAt(index);
  // Using an item needs a commandable selection whose first object is a unit; the other selected
  // objects are not examined. The item is looked up again because it may have gone since the row
  // was built.
  if ((kind == kRowClickCtrl || kind == kRowDoubleClick) && row && input && input->current.IsCommandable()) {
    CZNItem* item = ItemOf(row->words[0]);
    const CZNScriptObj* first = KindOf<CZNScriptObj>(input->GetFirstSelected());
    if (item && item->type && item->type->IsUsable() && first && (first->dwFlags & kMapObjUnit)) {
      auto* use = new CZNCmdUseItem();
      use->SetPlayer(LocalPlayer());
      use->item = static_cast<uint16_t>(item->handle);
      input->SetPendingCommand(use);
    }
  } else if (kind == kRowRightClick) {
    const char* topic = g_constIni ? g_constIni->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
    auto* panel = KindOf<CZNInterfaceWnd>(Parent());
    // The delay is the parent panel's, so the help opens only in a row that sits directly in a
    // CZNInterfaceWnd. It does not depend on an item being under the pointer.
    if (topic && *topic && panel && panel->IsHelpReady()) OpenHelp(topic);
  }
  SetHoverText(index);
}

// A negative index, an empty place or a vanished item gives the empty text, which clears the help
// line. The result is kept in m_help because GetHelpText returns a pointer into it.
void CZNUIInventory::SetHoverText(int32_t index) {
  std::string text;
  const QueueVisualizationItem* row = index >= 0 ? ItemAt(index) : nullptr;
  if (const CZNItem* item = row ? ItemOf(row->words[0]) : nullptr; item && item->type) {
    char buffer[256];
    HudFormat(buffer, sizeof buffer, "%s1\n%s2", item->type->id.c_str(), item->type->description.c_str());
    text = buffer;
  }
  m_help = HudHelpText(text);
  if (CZNTextLine* line = GetGameHelpLine())
    if (m_help != line->GetText()) line->SetText(m_help.c_str());
}

std::string CZNUIInventory::DescribeItem(int32_t index) const {
  const QueueVisualizationItem* row = ItemAt(index);
  const CZNItem* item = row ? ItemOf(row->words[0]) : nullptr;
  return item && item->type ? item->type->id : std::string("-");
}

// --- Dragging out of the row ---

CDragSource* CZNUIInventory::RouteToChildAt(TShortPoint point) {
  (void)point;
  // The whole control is one drag source, so the point does not matter. Null while the relation
  // test fails means that no drag can start from the row.
  return HudConditionRelationTest(m_condition.relationMask) ? this : nullptr;
}

// Null refuses the drag. The rights are checked on the first selected object, while the carrier
// sent along is the item's own owner, which may be another object of the selection.
CDDObject* CZNUIInventory::CreateDrag(TShortPoint pressPoint) {
  UserInput* input = GetUserInput();
  const CZNScriptObj* first = input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
  const CZNScriptClass* c = first ? first->GetScriptClass() : nullptr;
  if (!c || c->GetInt(kClassPropItemManage) == 0) return nullptr;
  if (!OwnerGrants(first, kHudShowControl)) return nullptr;
  const QueueVisualizationItem* row = ItemAt(HitIndex(pressPoint));
  const CZNItem* item = row ? ItemOf(row->words[0]) : nullptr;
  if (!item || !item->type || item->type->cursed != 0) return nullptr;
  CBitmap* picture = TypeBitmap(item);
  // The picture record is a member because the drag object keeps a pointer to it, so it has to
  // outlive this call. The hot spot is the middle of the picture: 20 for a width of 41.
  m_dragImage.bitmap = picture;
  m_dragImage.hotSpotX = picture ? static_cast<int16_t>(picture->GetWidth() / 2) : 0;
  m_dragImage.hotSpotY = picture ? static_cast<int16_t>(picture->GetHeight() / 2) : 0;
  m_dragImage.transparentColor = picture ? picture->GetPixel(0, 0) : 0xFFFFFFFFu;
  // 0xFFFF stands for an item without an owner.
  const uint16_t carrier = item->owner ? static_cast<uint16_t>(item->owner->handle) : uint16_t(0xFFFF);
  auto* drag = new CDDObject(kItemDragType, item->handle, carrier);
  drag->image = picture ? &m_dragImage : nullptr;
  return drag;
}

void CZNUIInventory::OnDropDone(CDDObject* object) { RedrawDragArea(object); }
void CZNUIInventory::OnDropCancelled(CDDObject* object) { RedrawDragArea(object); }

void CZNUIInventory::RedrawDragArea(CDDObject* object) {
  CDesktop* desktop = Desktop();
  if (!desktop || !object || !object->image || !object->image->bitmap) return;
  const CCursor* image = object->image;
  // The area is rebuilt from the drag's last point and the hot spot, with inclusive edges: x 100,
  // hot spot 20 and width 41 give 80 to 120.
  const int16_t left = static_cast<int16_t>(object->currentPoint.x - image->hotSpotX);
  const int16_t top = static_cast<int16_t>(object->currentPoint.y - image->hotSpotY);
  const TShortRect area{left, top, static_cast<int16_t>(left + image->bitmap->GetWidth() - 1),
                        static_cast<int16_t>(top + image->bitmap->GetHeight() - 1)};
  desktop->Invalidate(&area, true);
}

// --- The map's drop target ---

const char kItemDragType[] = "Item";

// Builds the command or returns null to refuse; the caller owns the result. An item in a holder
// can only go to a unit the local player controls. An item carried by anything else goes to a
// living unit whose owner grants cease-fire, into a holder, or to the ground when the target is
// neither.
CZNCmdGiveItem* MakeItemDropCommand(uint16_t giver, uint16_t itemHandle, uint16_t target, const TPoint& mapPoint) {
  CZNScriptObj* g = InventoryObjectOf(giver);
  const CZNItem* item = ItemOf(itemHandle);
  CZNScriptObj* t = target == 0xFFFF ? nullptr : InventoryObjectOf(target);
  CZNScriptObj* unit = t && (t->dwFlags & kMapObjUnit) ? t : nullptr;
  const bool holderTarget = t && KindOf<CZNItemHolder>(t);
  // The giver may have died or disappeared while the item was being dragged.
  if (!g || g->IsDead()) return nullptr;
  auto make = [&](uint16_t taker) {
    auto* command = new CZNCmdGiveItem();
    command->SetPlayer(LocalPlayer());
    command->giver = giver;
    command->item = itemHandle;
    command->taker = taker;
    // The map point matters only for the ground; with a taker, dest keeps its initial value.
    if (taker == 0xFFFF) command->dest = mapPoint;
    return command;
  };
  if (KindOf<CZNItemHolder>(g)) {
    // The item lies on the map: a unit the local player commands takes it.
    if (unit && OwnerGrants(unit, kHudShowControl)) return make(static_cast<uint16_t>(unit->handle));
    return nullptr;
  }
  if (unit) {
    if (unit->IsDead() || !OwnerGrants(unit, kHudShowCeaseFire)) return nullptr;
  } else if (!holderTarget) {
    return make(0xFFFF);
  }
  // The item may have changed hands during the drag, so it must still belong to the giver.
  // Dropping it back on its own carrier is refused too.
  if (!item || item->owner != g || t == g) return nullptr;
  return make(static_cast<uint16_t>(t->handle));
}

namespace {

// The map window's point of a desktop point, the screen point of the view
// and the object there (null for none).
CZNScriptObj* ObjectAtDesktopPoint(TShortPoint point, TPoint* mapPoint) {
  CZNBasicGame* game = GetGame();
  CZNGameWnd* window = game ? game->GetMapWindow() : nullptr;
  UserInput* input = GetUserInput();
  *mapPoint = TPoint{0, 0};
  if (!window || !g_view) return nullptr;
  // The view counts from the map window's corner, so the window's origin is taken off first: with
  // its top at 80, a desktop y of 200 becomes 120.
  const TPoint screen =
      g_view->ViewToScreen(TPoint{point.x - window->Rect().left, point.y - window->Rect().top});
  *mapPoint = ScreenToMap(screen);
  return input ? input->FindTargetObject(screen) : nullptr;
}

void ShowOnHelpLine(const char* text) {
  if (CZNTextLine* line = GetGameHelpLine()) line->SetText(PanelTranslation()->Translate(text).c_str());
}

}  // namespace

// Gives feedback only and queues nothing; Drop works out the target again from its own point.
int32_t ItemDropTarget::DragOver(CDDObject* object) {
  if (!object || object->GetType() != kItemDragType) return 0;
  TPoint mapPoint;
  CZNScriptObj* o = ObjectAtDesktopPoint(object->currentPoint, &mapPoint);
  const bool unit = IsLivingUnit(o) && OwnerGrants(o, kHudShowCeaseFire);
  if (unit || KindOf<CZNItemHolder>(o)) {
    // Highlights an object once when the pointer comes onto it, not on every move across it.
    if (o->handle != m_hovered) AddSelectionHighlight(o);
    m_hovered = static_cast<uint16_t>(o->handle);
    ShowOnHelpLine(unit ? "Give item to this unit" : "Put item in holder");
    return 1;
  }
  // Forgetting the object lets it be highlighted again when the pointer returns.
  m_hovered = 0xFFFF;
  ShowOnHelpLine("Drop item on the ground");
  return 0;
}

int32_t ItemDropTarget::Drop(CDDObject* object) {
  m_hovered = 0xFFFF;
  if (!object || object->GetType() != kItemDragType) return 0;
  TPoint mapPoint;
  CZNScriptObj* o = ObjectAtDesktopPoint(object->currentPoint, &mapPoint);
  CZNCmdGiveItem* command =
      MakeItemDropCommand(static_cast<uint16_t>(object->GetData2()), static_cast<uint16_t>(object->GetData1()),
                          o ? static_cast<uint16_t>(o->handle) : uint16_t(0xFFFF), mapPoint);
  CZNBasicGame* game = GetGame();
  if (!command || !game) {
    // Without a game nobody takes the command over, so it is deleted here; for a refused drop this
    // deletes null, which does nothing.
    delete command;
    return 0;
  }
  game->QueueCommand(command);
  return 1;
}

ItemDropTarget* GetItemDropTarget() {
  static ItemDropTarget target;
  return &target;
}

// False means that there is no upper bar, or that it has no inventory control under
// kInventoryControlId, so nothing glows.
bool GlowUsedItem(uint16_t item) {
  UserInput* input = GetUserInput();
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  auto* inventory = bar ? KindOf<CZNUIInventory>(bar->FindChild(static_cast<int32_t>(kInventoryControlId))) : nullptr;
  if (!inventory) return false;
  inventory->StartItemGlow(item);
  return true;
}

// --- Loader ---

const char* UILoadUIInventory(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  // A control handed in is filled as it is; only when there is none is one created, and only then
  // is the parent required.
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIInventory(parent, nullptr, kUiVisible, 0);
  }
  if (auto* inventory = KindOf<CZNUIInventory>(*control)) {
    int16_t x, y;
    CBitmap* back = reader->GetImage("BackImage", &x, &y);
    CBitmap* glow = reader->GetImage("BackGlowImage", &x, &y);
    inventory->SetBackImages(back, glow);
    // A missing image is logged but does not stop the loading; that background is then not drawn.
    if (!back) GetLog()->Error("'BackImage' key not found or has invalid value while loading a 'UIInventory' control!");
    if (!glow)
      GetLog()->Error("'BackGlowImage' key not found or has invalid value while loading a 'UIInventory' control!");
    reader->GetUInt("GlowInterval", &inventory->glowInterval);
    reader->GetUInt("GlowPeriod", &inventory->glowPeriod);
    ReadHudCondition(reader, &inventory->Condition());
  }
  // The queue loader reads the rest into the same control, which is set by now, and its result
  // becomes the result of the whole load.
  return UILoadQueueVisualization(control, parent, reader);
}
