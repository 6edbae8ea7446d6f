/*
 * Carries out what four kinds of building do beyond the common building, mostly by overriding its
 * methods and then passing on to the base. Copies go through one helper, and the tribute commands
 * of outposts and some town halls share one rule read from the settlement and its store. Persist
 * serves both saving and loading; after a load a town hall rechecks its inn number and a teleport
 * rereads its vector. Map attributes take a separate path, LoadProperties and SaveProperties,
 * where teleports find each other by settlement.
 */
#include "game/objects/building_kinds.h"

#include <algorithm>
#include <new>

#include "foundation/log.h"
#include "game/gameplay/notifications.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/cmd.h"
#include "game/objects/inn.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNBarrack)
DM_DEFINE_CLASS(CZNOutpost)
DM_DEFINE_CLASS(CZNTownHall)
DM_DEFINE_CLASS(CZNTeleport)

namespace {

// Init runs before CopyTo, so whatever the copy carries over replaces what Init set. Init is
// virtual: outside the editor a cloned outpost schedules its own tower thread.
template <class T>
CZNMapObj* CloneAs(CZNBuilding* self, CZNScriptClass* c) {
  T* b = new (std::nothrow) T(c);
  if (!b) return nullptr;
  b->Init();
  self->CopyTo(b);
  return b;
}

// Takes an optional minus and digits only. On anything else it returns false and leaves *out
// alone, so callers preset their default.
bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  int64_t v = 0;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Capping at every step keeps the product inside 64 bits. The cap is one above the largest
    // int32 so the minimum stays reachable: "-99999999999" gives -2147483648, "99999999999" gives
    // 2147483647.
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), 0x80000000LL);
  }
  v = negative ? -v : std::min<int64_t>(v, 0x7FFFFFFF);
  *out = static_cast<int32_t>(v);
  return true;
}

bool LocalOwns(const CZNScriptObj* o) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  return local && o->GetOwner() == local;
}

}  // namespace

// --- Tribute ---

int32_t TributeRule(const CZNBuilding* b, int32_t id) {
  const TUCmdInfo* d = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(id) : nullptr;
  if (!d || (d->GetName() != "tribute" && d->GetName() != "stoptribute")) return -1;
  CZNSettlement* s = b->GetSettlement();
  CZNWarehouse* w = b->GetStore();
  bool pays = false;
  if (s && w) {
    CZNWarehouse* target = w->GetSupplyTarget();
    CZNSettlement* ts = target ? target->GetSettlement() : nullptr;
    if (ts) {
      const int32_t mine = s->GetPlayerNumber(), theirs = ts->GetPlayerNumber();
      const CZNPlayer* tp = ts->GetPlayer();
      // Equal owner numbers pass at once; otherwise the receiving owner's relation toward this
      // owner decides, and the range check guards the index.
      pays = mine == theirs || (tp && mine >= 0 && mine < 16 && (tp->relations[mine] & kRelShareSupport));
    }
  }
  // A building without a settlement, store or supply target counts as not paying: "tribute" gives
  // 1, "stoptribute" 0.
  if (d->GetName() == "tribute") return pays ? 0 : 1;
  return pays ? 1 : 0;
}

// --- Barrack ---

CZNMapObj* CZNBarrack::Clone() { return CloneAs<CZNBarrack>(this, m_class); }

// The building is written before the section opens, whereas town hall and teleport nest it inside
// theirs. Saves depend on this order.
void CZNBarrack::Persist(CZNPersistStream* stream) {
  PersistBuilding(stream);
  TPersistSection section(stream, "barrack");
}

// Speaks up only for slot 0, after time 0 and on the local player's barrack; a killed script
// counts like a finished one.
void CZNBarrack::OnScriptFinished(int32_t slot, bool killed) {
  CZNScriptObj::OnScriptFinished(slot, killed);
  if (slot != 0 || GetNow() == 0 || !LocalOwns(this)) return;
  const CZNCmd* front = GetCommand(0);
  if (front && front->method == "idle") ShowUserNotification("train completed", "", x, y);
}

// --- Outpost ---

void CZNOutpost::Init() {
  CZNBuilding::Init();
  // A thread, not a direct call: creators may set owner and position only after Init, as
  // PlaceFakeTowers does, and the towers need both.
  if (!g_shell.editor) Schedule(kThreadOutpostPlaceTowers, 0);
}

void CZNOutpost::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNOutpost> kThreads[] = {{kThreadOutpostPlaceTowers, &CZNOutpost::PlaceTowersThread}};
  if (!DispatchThread(this, record, kThreads, OtherThreads::PassOn)) CZNBuilding::OnThread(record);
}

uint32_t CZNOutpost::GetThreadCount() { return CZNBuilding::GetThreadCount() + 1; }

CZNMapObj* CZNOutpost::Clone() { return CloneAs<CZNOutpost>(this, m_class); }

bool CZNOutpost::IsCommandEnabled(int32_t id) const {
  // Only 0 settles the matter; 1 and -1 both leave the answer to the building, which can still
  // refuse.
  const int32_t rule = TributeRule(this, id);
  if (rule == 0) return false;
  return CZNBuilding::IsCommandEnabled(id);
}

void CZNOutpost::PlaceTowersThread(ThreadRecord*) { PlaceFakeTowers(); }

void CZNOutpost::PlaceFakeTowers() {
  CZNMap* map = GetCurrentMap();
  const CZNEntity* e = GetEntity();
  if (!map || !e || g_shell.editor || !g_scRegistry) return;
  int32_t right = 0, bottom = 0;
  MapScreenBounds(&right, &bottom);
  const TPoint at{std::clamp(x, map->rect.left, map->rect.right), std::clamp(y, map->rect.top, map->rect.bottom)};
  const TPoint base = MapToScreen(at);
  for (int32_t i = 0; i < e->pointCount && i < CZNEntity::kMaxPoints; ++i) {
    const TZNEntityPoint& ep = e->points[i];
    if (ep.type != kPointFakeTower) continue;
    // Points beyond the screen rectangle are pulled to its edge, not dropped: base.x 100 with ep.x
    // -150 gives 0.
    const TPoint s{std::clamp(base.x + ep.x, 0, right), std::clamp(base.y + ep.y, 0, bottom)};
    const TPoint p = ScreenToMap(s);
    if (p.x < map->rect.left || p.y < map->rect.top || p.x > map->rect.right || p.y > map->rect.bottom) continue;
    CZNScriptClass* c = g_scRegistry->FindClass("FakeTower");
    if (!c) return;
    auto* tower = new (std::nothrow) CZNBuilding(c);
    if (!tower) return;
    tower->Init();
    // The owner is set before the tower joins the settlement, because SetPlayer on a member would
    // change the owner of the whole settlement.
    tower->SetPlayer(GetPlayerNumber());
    tower->SetPos(p, true, true);
    if (CZNSettlement* st = GetSettlement()) st->AddBuilding(tower->handle);
  }
}

// --- Town hall ---

CZNMapObj* CZNTownHall::Clone() { return CloneAs<CZNTownHall>(this, m_class); }

void CZNTownHall::Persist(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "townhall");
    PersistBuilding(stream);
    stream->PersistLong(&data, "data");
    stream->PersistLong(&busy, "busy");
  }
  // Waits until the building and data are loaded, since the check compares them with the inn's
  // record.
  if (stream->IsLoading()) CheckInn();
}

void CZNTownHall::CheckInn() {
  if (!IsOfClass(m_class, "Inn") || data == -1) return;
  const std::string path = GetInnPath(data);
  std::string folder;
  if (CZNBasicGame* game = GetGame()) {
    folder = game->GetMapName();
    // Keeps the last path component, so "Maps/Foo" becomes "Foo"; without a game the folder stays
    // empty.
    const size_t cut = folder.find_last_of("/\\");
    if (cut != std::string::npos) folder = folder.substr(cut + 1);
  }
  if (path.empty() || ReadInnName(path) != GetName() || ReadInnMapFolder(path) != folder) data = -1;
}

void CZNTownHall::LoadProperties(const PropertyList& attributes) {
  CZNBuilding::LoadProperties(attributes);
  // A missing or malformed attribute thus leaves -1, which CheckInn takes as no inn.
  data = -1;
  static const char* const kKeys[] = {"data"};
  WalkProperties(attributes, kKeys, 1, [&](size_t, const std::string&, const std::string& value) {
    int32_t v = -1;
    if (ParseInt(value, &v)) data = v;
  });
}

const char* CZNTownHall::SaveProperties(XmlOut* out) {
  out->Raw("\r\n").Attr(1, "data", data);
  if (out->Error()) return out->Error();
  return CZNBuilding::SaveProperties(out);
}

bool CZNTownHall::IsCommandEnabled(int32_t id) const {
  // Once broken, or for other classes, the tribute rule is skipped and the building's rule alone
  // decides.
  if (damagestate != kDamageBroken && (IsOfClass(m_class, "BaseVillage") || IsOfClass(m_class, "BaseShipyard")))
    if (TributeRule(this, id) == 0) return false;
  return CZNBuilding::IsCommandEnabled(id);
}

// --- Teleport ---

CZNTeleport::CZNTeleport(CZNScriptClass* c, ThreadManager* manager) : CZNBuilding(c, manager) { ReadExitVector(); }

void CZNTeleport::ReadExitVector() {
  exitVector = TPoint{m_class ? m_class->GetInt(kClassPropExitVectorX) : 0,
                      m_class ? m_class->GetInt(kClassPropExitVectorY) : 0};
}

void CZNTeleport::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Teleport");
  PersistBuilding(stream);
  stream->PersistWord(&destination, "destination");
  // The vector is not saved; it comes from the class, so the building must be loaded first.
  if (stream->IsLoading()) ReadExitVector();
}

void CZNTeleport::LinkWith(CZNTeleport* other) {
  if (!other) return;
  destination = other->handle;
  other->destination = handle;
}

void CZNTeleport::LoadProperties(const PropertyList& attributes) {
  CZNBuilding::LoadProperties(attributes);
  bool found = false;
  int32_t index = -1;
  static const char* const kKeys[] = {"destination_set"};
  WalkProperties(attributes, kKeys, 1, [&](size_t, const std::string&, const std::string& value) {
    found = true;
    ParseInt(value, &index);
  });
  if (!found) {
    GetLog()->Error("Incorrect teleport dest");
    return;
  }
  // The first teleport of a pair may find no settlement yet and stays unlinked without an error;
  // when the second loads, LinkWith sets both ends. The front entry of the settlement's list must
  // be the teleport.
  CZNSettlement* s = GetSettlementById(index);
  if (!s || s->buildinglist.handles.empty()) return;
  if (auto* t = KindOf<CZNTeleport>(GetObjectByHandle(s->buildinglist.handles.front()))) LinkWith(t);
}

const char* CZNTeleport::SaveProperties(XmlOut* out) {
  // Writes the destination's settlement id instead of its handle, matching the lookup in
  // LoadProperties. If no destination resolves, the attribute is left out.
  if (const auto* t = KindOf<CZNTeleport>(GetObjectByHandle(destination))) {
    if (const CZNSettlement* s = t->GetSettlement()) {
      out->Raw("\r\n").Attr(1, "destination_set", s->id);
      if (out->Error()) return out->Error();
    }
  }
  return CZNBuilding::SaveProperties(out);
}
