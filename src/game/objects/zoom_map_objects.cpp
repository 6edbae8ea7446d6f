// The objects' side of the zoom map (view/zoom_map.h): the object walk that
// makes the dots, the settlements' supply routes and the settlement icons.
// They read the units, buildings and settlements, which stand above the
// view. Reads game state only; main thread only.
#include "game/view/zoom_map.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/map/class_props.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_game.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/warehouse.h"
#include "game/view/bitmap_lock.h"
#include "game/view/map_window_input.h"
#include "game/view/view_game.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/cursor_manager.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "sprites/zn_image.h"

namespace {

// Two bits of dwFlags. An object with either bit set gets no dot, neither in the walk with fog nor
// in the one without it.
constexpr uint32_t kNeverOnZoomMap = 0x8040000;

CZNPlayer* LocalPlayer() { return GetGameLocalPlayer(); }

MapControls* Input() { return GetMapControls(); }

// The settlement a settlement's store sends its wagons to, or null.
CZNSettlement* LinkedSettlement(const CZNSettlement* s) {
  // The store is found through its handle at each call, and a missing store, target or target
  // settlement gives null, which CollectZoomMapRoutes takes as no route.
  auto* store = KindOf<CZNWarehouse>(GetObjectByHandle(s->warehouse));
  CZNWarehouse* target = store ? store->GetSupplyTarget() : nullptr;
  return target ? target->GetSettlement() : nullptr;
}

// Only the low 16 flag bits count here, so a match in the higher bits cannot make an object
// allied. Without a local player nothing is allied.
bool Allied(const MapSlotObj* o, const CZNPlayer* local) {
  return local && (o->dwFlags & PlayerSeeFlags(local) & 0xFFFF) != 0;
}

// CZNExploration::IsExplored's answer, with the partly explored cell's
// detail grid found by its key: the zoom map asks for every 32 units of
// every column twice a second.
bool Explored(const CZNMap& map, const TPoint& p, int32_t player) {
  // Without exploration data, or for a player outside 0..7, the whole map counts as explored.
  const CZNExploration* e = map.exploration;
  if (!e || player < 0 || player > 7) return true;
  const uint32_t state = e->GetState(p.x, p.y, player);
  // States 0 and 3 settle the whole cell, as unexplored and explored. Any other state needs the
  // detail grid, read at the position within the cell, and a cell whose grid is not found counts
  // as unexplored.
  if (state == 0 || state == 3) return state == 3;
  const ZNGrid32x4* detail = e->FindDetail(p.x, p.y, player);
  return detail && detail->GetAt(static_cast<uint32_t>(p.x % CZNExploration::kCell),
                                 static_cast<uint32_t>(p.y % CZNExploration::kCell)) != 0;
}

// The object walk's state: the watch list and the set of objects seen only
// by sight (owned here, never written into the objects).
struct DotWalk {
  const CZNMap& map;
  const ZoomMapScale& scale;
  const CZNPlayer* local;
  int32_t player;
  int32_t season;
  MapControls* input;
  std::vector<ZoomMapDot>* out;
  // Handles of allied objects with a sight above 0. SeeFrom resolves each one again and skips
  // those that are gone or off the map.
  std::vector<uint16_t> watch;
  // An entry is erased at the moment its dot is made, so a unit seen by several watchers is
  // plotted once.
  std::set<uint16_t> sightOnly;

  uint16_t Colour(CZNMapObj* o) const {
    bool selected = input && input->IsSelected(o->handle);
    // A unit that follows a hero also shows as selected when its hero is.
    if (!selected && input && (o->dwFlags & kMapObjUnit))
      if (auto* u = dynamic_cast<CZNUnit*>(o); u && u->hero != 0xFFFF) selected = input->IsSelected(u->hero);
    if (selected) return ZoomMapSelectedColour(season);
    auto* so = dynamic_cast<CZNScriptObj*>(o);
    // Objects without an owner, or that are no script objects, start from colour 0. The lightening
    // is applied to them as well.
    const uint16_t owner = so && so->GetOwner() ? static_cast<uint16_t>(PlayerColour(so->GetOwner()) & 0x7FFF) : 0;
    return LightenZoomMapColour(owner);
  }
  void Plot(CZNMapObj* o, bool diamond) {
    const TPoint z = scale.MapToZoom(o->GetPos());
    out->push_back(ZoomMapDot{o->handle, z.x, z.y, Colour(o), static_cast<uint8_t>(diamond ? 1 : 0)});
  }
  static bool IsCatapult(const CZNMapObj* o) { return dynamic_cast<const CZNCatapult*>(o) != nullptr; }
  static int32_t Sight(const CZNMapObj* o) {
    auto* so = dynamic_cast<const CZNScriptObj*>(o);
    return so ? so->sight : 0;
  }
  // Sorts one object: plotted at once, kept as a watcher, put aside in sightOnly, or ignored. It
  // has to run over the whole list before the first SeeFrom, because a watcher may come earlier in
  // the list than the units it sees.
  void Visit(CZNMapObj* o) {
    if (o->dwFlags & kNeverOnZoomMap) return;
    const bool allied = Allied(o, local);
    if (o->dwFlags & kMapObjUnit) {
      auto* so = dynamic_cast<CZNScriptObj*>(o);
      auto* u = dynamic_cast<CZNUnit*>(o);
      if ((so && so->IsDead()) || (u && u->TestUnitFlags(kUnitMinimap))) return;
      if (allied) {
        Plot(o, false);
        if (Sight(o) > 0) watch.push_back(o->handle);
        return;
      }
      // This test stands after the allied branch, so hidden units of the local side keep their
      // dots while all others lose theirs.
      if (o->dwFlags & kMapObjHidden) return;
      const CZNScriptClass* cls = o->GetScriptClass();
      // The marker of an unset property is ruled out by itself, so that a class which never set it
      // is not taken for an always visible one.
      if (cls && ScriptClassInt(cls, kClassPropAlwaysVisibleOnMinimap) > 0 &&
          ScriptClassInt(cls, kClassPropAlwaysVisibleOnMinimap) != kClassUnsetInt) {
        if (Explored(map, o->GetPos(), player)) Plot(o, false);
        return;
      }
      // Not decided yet: the unit gets a dot only if a watcher's circle or the army pass at the
      // end of CollectZoomMapDots reaches it.
      sightOnly.insert(o->handle);
      return;
    }
    if (o->dwFlags & kMapObjBuilding) {
      // With fog on, the only buildings that get a dot are allied catapults, drawn as diamonds.
      // Other allied buildings still serve as watchers.
      if (IsCatapult(o) && allied) Plot(o, true);
      if (allied && Sight(o) > 0) watch.push_back(o->handle);
    }
  }
  void SeeFrom(uint16_t handle) {
    auto* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
    if (!o || !o->IsOnMap()) return;
    MapObjList list;
    map.ForEachObjInCircle(&list, o->GetPos(), Sight(o), 0xFFFFFFFFu, nullptr, 0, player);
    for (MapSlotObj* s : list) {
      auto* seen = dynamic_cast<CZNMapObj*>(s);
      // The erase is both the test and the mark. If two watchers see unit 12, the first erase
      // returns 1 and the dot is made, the second returns 0 and the unit is passed over.
      if (!seen || !sightOnly.erase(seen->handle)) continue;
      Plot(seen, false);
    }
  }
};

}  // namespace

// Fills the list anew on each call. Without fog one pass plots every unit and building that is
// explored and not ruled out. With fog, Visit sorts the objects first, then the watchers and
// finally the army lists turn sight-only units into dots.
void CollectZoomMapDots(const CZNMap& map, const ZoomMapScale& scale, int32_t localPlayer, bool fogOn,
                        std::vector<ZoomMapDot>* out) {
  out->clear();
  const CZNPlayer* local = GetGamePlayer(localPlayer);
  DotWalk walk{map, scale, local, localPlayer, GetGameSeason(), Input(), out, {}, {}};
  MapObjList list;
  if (!fogOn) {
    map.ForEachObjInRect(&list, map.rect, kMapObjUnit | kMapObjBuilding, nullptr, 0, localPlayer);
    for (MapSlotObj* s : list) {
      auto* o = dynamic_cast<CZNMapObj*>(s);
      if (!o || (o->dwFlags & kNeverOnZoomMap) || !(o->dwFlags & (kMapObjUnit | kMapObjBuilding))) continue;
      auto* so = dynamic_cast<CZNScriptObj*>(o);
      auto* u = dynamic_cast<CZNUnit*>(o);
      if ((so && so->IsDead()) || (u && u->TestUnitFlags(kUnitMinimap))) continue;
      if ((o->dwFlags & kMapObjHidden) && !Allied(o, local)) continue;
      if (!Explored(map, o->GetPos(), localPlayer)) continue;
      walk.Plot(o, DotWalk::IsCatapult(o));
    }
    return;
  }
  map.ForEachObjInRect(&list, map.rect, 0xFFFFFFFFu, nullptr, 0, localPlayer);
  for (MapSlotObj* s : list)
    if (auto* o = dynamic_cast<CZNMapObj*>(s)) walk.Visit(o);
  // Stops as soon as no unit is waiting, which saves the remaining circle queries.
  for (size_t i = 0; i < walk.watch.size() && !walk.sightOnly.empty(); ++i) walk.SeeFrom(walk.watch[i]);
  // Then the army units of the local player and of every player sharing
  // its view with it that still carry the sight-only mark.
  const AIArmyUnitsFn forEachArmyUnit = GetAIArmyUnitsHook();
  if (!forEachArmyUnit || !HasRunningGame() || walk.sightOnly.empty()) return;
  for (int32_t p = 0; p < 16; ++p) {
    const CZNPlayer* other = GetGamePlayer(p);
    const bool shares = p == localPlayer || (other && localPlayer >= 0 && localPlayer < 16 &&
                                             PlayerSharesViewWith(other, localPlayer));
    if (!shares) continue;
    // The callback captures nothing and gets the walk through the context pointer. The walk lives
    // on this stack frame, so the hook must make its calls before it returns.
    forEachArmyUnit(
        p,
        [](uint16_t handle, void* context) {
          auto* w = static_cast<DotWalk*>(context);
          // Only units still waiting pass. Those already plotted, and those Visit turned away as
          // hidden or dead, are not in the set.
          if (w->sightOnly.erase(handle) == 0) return;
          if (auto* o = KindOf<CZNMapObj>(GetObjectByHandle(handle)); o && o->IsOnMap()) w->Plot(o, false);
        },
        &walk);
  }
}

void CollectZoomMapRoutes(const CZNMap& map, const CZNPlayer* local, std::vector<ZoomMapRoute>* out) {
  out->clear();
  for (CZNSettlement* s : map.settlements) {
    // A settlement without an owner has no relation to test and shows no route.
    if (!s || !s->player || !(PlayerRelation(s->player, PlayerNumber(local)) & 0x20)) continue;
    CZNSettlement* target = LinkedSettlement(s);
    if (!target || target == s) continue;
    const int32_t targetOwner = target->player ? PlayerNumber(target->player) : -1;
    // An unowned target gives -1 and is dropped before its number can be used in the relation
    // test.
    if (targetOwner < 0 || !(PlayerRelation(s->player, targetOwner) & 1)) continue;
    out->push_back(ZoomMapRoute{s->GetPos(), target->GetPos()});
  }
}

// The outline icon of a settlement.

CZNZoomMapOutlineIcon::CZNZoomMapOutlineIcon(CZNSettlement* s)
    : CUIControl(GetZoomMap(), nullptr, kUiVisible, 0, 0, nullptr), settlementHandle(s ? s->handle : 0xFFFF) {
  CZNBuilding* central = s ? s->GetCentralBuilding() : nullptr;
  const CZNEntity* entity = central ? central->GetEntity() : nullptr;
  // Both outlines belong to the icon and are deleted in its destructor. Either may be null, and
  // the painting and hit test allow for that.
  colourOutline = LoadEntityOutline(entity, "color");
  blackOutline = LoadEntityOutline(entity, "black");
  owner = s && s->player ? PlayerNumber(s->player) : -1;
  const uint32_t c = s && s->player ? PlayerColour(s->player) : 0;
  // Widens the 5-bit channels to 8 bits and swaps their order: red moves from the top bits to the
  // low byte, as Blend555 expects. Pure red 0x7C00 becomes 0x0000FF, and a channel of 16 becomes
  // 16 * 255 / 31 = 131.
  outlineColour = ((c >> 10) & 31) * 255 / 31 | (((c >> 5) & 31) * 255 / 31) << 8 | ((c & 31) * 255 / 31) << 16;
  CBitmap* any = colourOutline ? colourOutline : blackOutline;
  const int32_t w = any ? any->GetWidth() : 1, h = any ? any->GetHeight() : 1;
  if (GetZoomMap() && s) {
    const TPoint z = GetZoomMap()->GetScale().MapToZoom(s->GetPos());
    const TShortPoint o = GetZoomMap()->GetImageOrigin();
    centre = TShortPoint{static_cast<int16_t>(z.x + o.x), static_cast<int16_t>(z.y + o.y)};
  }
  // Right and bottom are inclusive, hence the - 1. With centre.x 100 and a width of 5 the icon
  // covers 98 to 102, with a width of 4 it covers 98 to 101.
  rect = TShortRect{static_cast<int16_t>(centre.x - w / 2), static_cast<int16_t>(centre.y - h / 2),
                    static_cast<int16_t>(centre.x - w / 2 + w - 1), static_cast<int16_t>(centre.y - h / 2 + h - 1)};
  SetRect(rect, true, false);
  UpdateVisibility();
  // Starts the timer chain, which OnMessage keeps going by posting the message again.
  PostWindowMessage(this, kZoomMapOutlineTimerMsg, 0, 0, 200);
}

// Icons keep the handle and not a pointer, so every user looks the settlement up afresh and must
// be ready for null.
CZNSettlement* CZNZoomMapOutlineIcon::Settlement() const { return GetSettlementByHandle(settlementHandle); }
CZNSettlement* CZNSettlementIcon::Settlement() const { return GetSettlementByHandle(settlementHandle); }

CZNZoomMapOutlineIcon::~CZNZoomMapOutlineIcon() {
  delete colourOutline;
  delete blackOutline;
}

namespace {

// Moves each channel of dst towards bgr by w / 4096, where w must lie in 0..4096. A red of 10
// going to 31 with w 2048 gives 10 + 21 * 2048 / 4096 = 20, and w 4096 gives the target exactly.
uint16_t Blend555(uint16_t dst, uint32_t bgr, int32_t w) {
  const int32_t r = (dst >> 10) & 31, g = (dst >> 5) & 31, b = dst & 31;
  const int32_t tr = (bgr & 0xFF) >> 3, tg = ((bgr >> 8) & 0xFF) >> 3, tb = ((bgr >> 16) & 0xFF) >> 3;
  const int32_t nr = r + (tr - r) * w / 4096, ng = g + (tg - g) * w / 4096, nb = b + (tb - b) * w / 4096;
  return static_cast<uint16_t>((nr << 10) | (ng << 5) | nb);
}

void TintThrough(CDC* dc, CBitmap* outline, const TShortRect& at, uint32_t bgr) {
  // The pixels are read below as 16-bit values, so a bitmap of another depth is not drawn.
  if (!outline || outline->GetBitsPerPixel() != 16) return;
  BitmapLock lock(outline);
  if (!lock.ok()) return;
  for (int32_t y = 0; y < outline->GetHeight(); ++y)
    for (int32_t x = 0; x < outline->GetWidth(); ++x) {
      // The outline's pixels are blend weights, not colours. Larger values are cut to 4096, since
      // beyond that Blend555 would overshoot the target and spill into the neighbouring channel.
      const int32_t w = std::min<int32_t>(*static_cast<uint16_t*>(outline->PixelAddress(x, y)), 4096);
      if (w <= 0) continue;
      const int32_t px = at.left + x, py = at.top + y;
      const int32_t old = dc->GetPixel(px, py);
      if (old < 0) continue;
      dc->SetPixel(px, py, Blend555(static_cast<uint16_t>(old), bgr, w));
    }
}

}  // namespace

void CZNZoomMapOutlineIcon::Paint(CDC* dc, const TShortRect&) {
  TintThrough(dc, colourOutline, Rect(), outlineColour);
  // Drawn second, so it lies over the owner's colour. Selection wins over hovering: white when
  // selected, grey when only hovered, black otherwise.
  TintThrough(dc, blackOutline, Rect(), selected ? 0xFFFFFF : hovered ? 0x606060 : 0);
}

// A point hits when its row has outline pixels on both sides of it or right under it, so the
// inside of the outline counts too. With pixels at 3 and 9 in the row, x 6 hits and x 2 misses, as
// nothing lies to its left.
bool CZNZoomMapOutlineIcon::HitTest(TShortPoint p) {
  if (!CUIControl::HitTest(p)) return false;
  CBitmap* b = blackOutline ? blackOutline : colourOutline;
  if (!b || (b->GetPixelType() != PIXEL_TYPE_555 && b->GetPixelType() != PIXEL_TYPE_565)) return false;
  const int32_t x = p.x - Rect().left, y = p.y - Rect().top;
  if (y < 0 || y >= b->GetHeight()) return false;
  bool left = false, right = false;
  for (int32_t i = 0; i < b->GetWidth(); ++i) {
    if (b->GetPixel(i, y) <= 0) continue;
    if (i <= x) left = true;
    if (i >= x) right = true;
  }
  return left && right;
}

void CZNZoomMapOutlineIcon::UpdateVisibility() {
  CZNSettlement* settlement = Settlement();
  CZNMap* map = GetCurrentMap();
  CZNPlayer* local = LocalPlayer();
  // Without a local player or exploration data the icon shows whenever its settlement exists.
  const bool visible = settlement && map &&
                       (!local || !map->exploration ||
                        map->exploration->IsExplored(settlement->GetPos(), PlayerNumber(local)));
  // The style is touched only on a change, since this runs at every timer message.
  if (visible != HasStyle(kWsVisible)) ModifyStyle(visible ? uint32_t(kWsVisible) : 0u, visible ? 0u : uint32_t(kWsVisible), true);
}

int32_t CZNZoomMapOutlineIcon::OnMessage(HeapMessage* msg) {
  if (msg->id != kZoomMapOutlineTimerMsg) return CUIControl::OnMessage(msg);
  UpdateVisibility();
  CZNSettlement* settlement = Settlement();
  MapControls* input = Input();
  CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  // Only the first selected object is compared, so a central building further down the selection
  // does not light the icon.
  const int32_t now = central && input && input->GetFirstSelected() == central ? 1 : 0;
  if (now != selected) {
    selected = now;
    CUIControl::Invalidate(nullptr, true);
  }
  // Repeated at each timer message, so the hover stays reported while the mouse rests on the
  // outline without moving.
  if (hovered && input && central) input->OnHover(settlement->GetPos(), central, false);
  // Each message is posted for one round. Leaving before this line would end the updates of
  // visibility and selection for good.
  PostWindowMessage(this, kZoomMapOutlineTimerMsg, 0, 0, 200);
  return 0;
}

void CZNZoomMapOutlineIcon::OnMouseNotify(uint32_t code, TShortPoint point) {
  CZNZoomMap* zoom = GetZoomMap();
  CZNSettlement* settlement = Settlement();
  CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  switch (code) {
    case kMouseEnter:
      // Paired with the Resume in kMouseLeave. Entering does not set hovered yet: the icon's
      // rectangle is larger than its outline, so the mouse moves decide.
      if (zoom) zoom->Suspend();
      return;
    case kMouseLeave:
      CursorManager::SetCursor("default");
      hovered = 0;
      if (zoom) zoom->Resume();
      CUIControl::Invalidate(nullptr, true);
      return;
    case kUiMouseMove: {
      const int32_t now = HitTest(point) ? 1 : 0;
      if (now != hovered) {
        hovered = now;
        CUIControl::Invalidate(nullptr, true);
      }
      return;
    }
    case kZoomMapLDownMsg:
    case kZoomMapLDown2Msg:
    case kZoomMapRDownMsg:
      // Both left button messages are passed on as kZoomMapLDownMsg. Without a central building
      // the click still carries the settlement's place, with 0xFFFF as the object.
      if (zoom && settlement)
        zoom->OnPictureClick(code == kZoomMapRDownMsg ? kZoomMapRDownMsg : kZoomMapLDownMsg, settlement->GetPos(),
                             central ? central->handle : 0xFFFF);
      return;
    default:
      CUIControl::OnMouseNotify(code, point);
  }
}

// The settlement icon of settlements without an outline.

CZNSettlementIcon::CZNSettlementIcon(CZNSettlement* s, int32_t x, int32_t y, CZNImage* img)
    : CZNZoomMapIcon(x, y, img, 0), settlementHandle(s ? s->handle : 0xFFFF) {
  UpdateState();
  PostWindowMessage(this, kSettlementIconTimerMsg, 0, 0, 100);
}

CZNSettlementIcon::~CZNSettlementIcon() {
  // Clears the settlement's pointer only if it still names this icon, so that another icon stored
  // there meanwhile is not lost.
  if (CZNSettlement* s = Settlement(); s && s->iconWindow == static_cast<CWindow*>(this)) s->iconWindow = nullptr;
}

void CZNSettlementIcon::UpdateState() {
  CZNSettlement* settlement = Settlement();
  CZNMap* map = GetCurrentMap();
  CZNPlayer* local = LocalPlayer();
  CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  // Unlike the outline icon, this one needs the central building and tests exploration at that
  // building's place.
  const bool visible = central && map &&
                       (!local || !map->exploration ||
                        map->exploration->IsExplored(central->GetPos(), PlayerNumber(local)));
  if (visible != HasStyle(kWsVisible)) ModifyStyle(visible ? uint32_t(kWsVisible) : 0u, visible ? 0u : uint32_t(kWsVisible), true);
  MapControls* input = Input();
  const int32_t now = central && input && input->GetFirstSelected() == central ? 1 : 0;
  if (now != highlighted) {
    highlighted = now;
    CUIControl::Invalidate(nullptr, true);
  }
}

int32_t CZNSettlementIcon::OnMessage(HeapMessage* msg) {
  if (msg->id != kSettlementIconTimerMsg) return CZNZoomMapIcon::OnMessage(msg);
  UpdateState();
  PostWindowMessage(this, kSettlementIconTimerMsg, 0, 0, 100);
  return 0;
}

void CZNSettlementIcon::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kZoomMapLDownMsg || code == kZoomMapLDown2Msg || code == kZoomMapRDownMsg) {
    CZNSettlement* settlement = Settlement();
    CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
    if (GetZoomMap() && central)
      GetZoomMap()->OnPictureClick(code == kZoomMapRDownMsg ? kZoomMapRDownMsg : kZoomMapLDownMsg, central->GetPos(),
                                central->handle);
    // A left click may change the selection, so the highlight is brought up to date now and not at
    // the next timer message.
    if (code != kZoomMapRDownMsg) UpdateState();
    return;
  }
  CZNZoomMapIcon::OnMouseNotify(code, point);
}

void CZNSettlementIcon::Paint(CDC* dc, const TShortRect& clip) {
  if (!image) return;
  image->SetFrame(frameColumn, frameRow);
  ImageDrawParams params;
  params.opacity = 100;
  CZNSettlement* settlement = Settlement();
  const int32_t owner = settlement && settlement->player ? PlayerNumber(settlement->player) : -1;
  // Owner numbers are shifted by one: player 0 passes 1. A settlement without an owner adds no
  // operation.
  if (owner >= 0) params.ops.Add(0, static_cast<uint32_t>(owner + 1));
  image->BlitFrame(dc, Rect().left + 5, Rect().top + 5, &params);
  if (highlighted) dc->DrawRect(Rect(), 0x7FFF, 0xFFFF);
  (void)clip;
}

// Null does not always mean that no icon was made. For the kinds "black" and "color" an outline
// icon is created with the zoom map as its parent and null is returned, so the caller gets no
// pointer to it; RefreshZoomMapOutlineIcons finds it among the zoom map's children.
CWindow* CreateSettlementZoomIcon(CZNSettlement* settlement) {
  if (!GetZoomMap() || !settlement) return nullptr;
  CZNBuilding* central = settlement->GetCentralBuilding();
  const CZNScriptClass* cls = central ? central->GetScriptClass() : nullptr;
  const std::string kind = cls ? ScriptClassText(cls, kClassPropMinimapIconType) : std::string();
  if (kind == "black" || kind == "color") {
    new CZNZoomMapOutlineIcon(settlement);
    return nullptr;
  }
  // The plain icon needs the settlement's own image and a central building, whose position places
  // it.
  if (!settlement->iconImage || !central) return nullptr;
  return new CZNSettlementIcon(settlement, central->x, central->y, settlement->iconImage);
}

// --- The current zoom map ---
void RefreshZoomMapOutlineIcons() {
  if (!GetZoomMap()) return;
  // The child list holds other windows as well, so each child is tested by type.
  for (CWindow* w = GetZoomMap()->FirstChild(); w; w = w->Next())
    if (auto* icon = dynamic_cast<CZNZoomMapOutlineIcon*>(w)) icon->UpdateVisibility();
}
