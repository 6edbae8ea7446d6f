// Squads: membership, strength bookkeeping, the look thread and the common
// command. The zone notifications go through squad_hooks.h.
#include "ai/squad.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "ai/ai.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad_hooks.h"
#include "foundation/int_math.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/movement/path_scan.h"
#include "game/objects/cmd.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(TZNSquad)

namespace {

int32_t g_lookInterval = 1000;

CZNScriptObj* ScriptObjOf(uint16_t handle) {
  return handle == 0xFFFF ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}

CZNUnit* UnitOf(uint16_t handle) { return handle == 0xFFFF ? nullptr : KindOf<CZNUnit>(GetObjectByHandle(handle)); }

ThreadManager* GameSyncManager() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncThreadManager() : nullptr;
}

CZNPlayer* PlayerOf(uint16_t squadRef) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetPlayer(squadRef & 15) : nullptr;
}

int64_t SquadSq(int64_t v) { return v * v; }

// A member of the look: its position and sight read once.
struct LookMember {
  CZNScriptObj* obj;
  TPoint pos;
  int32_t sight;
};

// The look's sight circles: a point is inside when it lies in the bounding
// rectangle and within some circle's radius.
struct SightCircles {
  struct Circle {
    int32_t x, y, radius;
    int64_t radius2;
  };
  std::vector<Circle> circles;
  TRect bounds{0, 0, -1, -1};

  void Clear() {
    circles.clear();
    bounds = TRect{0, 0, -1, -1};
  }
  void Add(TPoint centre, int32_t radius) {
    if (radius < 0) radius = 0;
    circles.push_back({centre.x, centre.y, radius, SquadSq(radius)});
    const TRect box{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    if (bounds.right < bounds.left) {
      bounds = box;
    } else {
      bounds.left = std::min(bounds.left, box.left);
      bounds.top = std::min(bounds.top, box.top);
      bounds.right = std::max(bounds.right, box.right);
      bounds.bottom = std::max(bounds.bottom, box.bottom);
    }
  }
  bool Contains(int32_t px, int32_t py) const {
    if (px < bounds.left || px > bounds.right || py < bounds.top || py > bounds.bottom) return false;
    for (const Circle& c : circles)
      if (SquadSq(px - c.x) + SquadSq(py - c.y) <= c.radius2) return true;
    return false;
  }
};

// A circle as it meets one row of slot cells (y0..y0 + 255): the squared
// vertical distances from its centre to the nearest and the farthest point
// of the row.
struct RowCircle {
  int32_t x, y;
  int64_t radius2, near2, far2;
};

// How the circles meet one cell of a row (the square x0..x0 + 255): whether
// some circle covers the whole cell (a disc is convex, so covering its four
// corners is enough), and otherwise the circles that reach into it (its
// nearest point within the radius), kept in `reaching`. A point of the cell
// is in SightCircles::Contains exactly when it is in one of those circles.
bool CellCovered(const std::vector<RowCircle>& row, int32_t x0, std::vector<RowCircle>* reaching) {
  reaching->clear();
  const int64_t x1 = int64_t(x0) + 255;
  for (const RowCircle& c : row) {
    const int64_t nx = c.x < x0 ? x0 - c.x : (c.x > x1 ? c.x - x1 : 0);
    if (nx * nx + c.near2 > c.radius2) continue;
    const int64_t fx = std::max<int64_t>(c.x - x0, x1 - c.x);
    if (fx * fx + c.far2 <= c.radius2) return true;
    reaching->push_back(c);
  }
  return false;
}

// An object of a cell that a player's squads count when their circles hold
// it: its position, object and kind as the cell's entry had them.
struct LookRecord {
  int32_t x, y;
  MapSlotObj* obj;
  SlotKind kind;
};

// One cell's counted objects for one player (records start..start + count
// of the player's pool), valid while the cell's version and the player's
// masks stay those it was made with.
// All bytes zero is an empty listing.
struct CellListing {
  uint64_t version;  // no cell ever has version 0
  uint32_t mask, enemies, seen;
  uint32_t start, count;
};

// A player's listings of every cell of the map, all empty at first, kept
// by rows of cells: a row's block is made (zeroed) when a look first
// enters the row, so that a game touches the memory of the rows its squads
// look into only (filling a large map's listings at the first look cost
// each player a hundred fresh pages).
class CellListings {
 public:
  static constexpr size_t kRowCells = 128;

  size_t size() const { return m_size; }
  // The listings of row `row` (row * kRowCells < size()).
  CellListing* Row(size_t row) {
    std::unique_ptr<CellListing[]>& block = m_rows[row];
    if (!block) block.reset(new CellListing[kRowCells]());
    return block.get();
  }
  // `n` empty listings (a whole number of rows).
  void Reset(size_t n) {
    const size_t rows = (n + kRowCells - 1) / kRowCells;
    if (rows == m_rows.size()) {
      for (std::unique_ptr<CellListing[]>& block : m_rows)
        if (block) std::fill_n(block.get(), kRowCells, CellListing{});
    } else {
      m_rows.clear();
      m_rows.resize(rows);
    }
    m_size = n;
  }

 private:
  std::vector<std::unique_ptr<CellListing[]>> m_rows;
  size_t m_size = 0;
};
static_assert(128 % CellListings::kRowCells == 0, "a map row of cells spans whole listing rows");

// A player's cell listings. The squads of one player look at the same
// game times, one after another, with the cells mostly unchanged between
// them; each cell's entries are then filtered once for all of them, and
// every look reads only the objects that can count.
struct PlayerListings {
  const CZNMap* map = nullptr;
  CellListings cells;
  std::vector<LookRecord> pool;  // records of stale listings stay until a reset
};

// Records a player's pool may hold before its listings start over.
constexpr size_t kListingPoolLimit = size_t{1} << 15;

// Buffers every look reuses: looks run one at a time on the game thread.
struct LookScratch {
  std::vector<LookMember> members;
  SightCircles circles;
  std::vector<RowCircle> row;
  std::vector<RowCircle> reaching;
  std::vector<uint32_t> inside;  // pool records inside the circles
  PlayerListings listings[16];
};

LookScratch& Scratch() {
  thread_local LookScratch scratch;
  return scratch;
}

void PersistHandleList(CZNPersistStream* s, ObjList* list, const char* name) {
  TPersistSection section(s, name);
  uint32_t count = static_cast<uint32_t>(list->handles.size());
  {
    TPersistXmlSection properties(s, "properties");
    s->PersistDword(&count, "count");
  }
  if (s->IsLoading()) {
    s->CheckCount(count, 2);
    list->handles.clear();
    for (uint32_t i = 0; i < count; ++i) {
      TPersistXmlSection object(s, "object");
      uint16_t h = 0xFFFF;
      s->PersistHandle(&h, "Unit");
      list->handles.push_back(h);
    }
  } else {
    for (uint16_t& h : list->handles) {
      TPersistXmlSection object(s, "object");
      s->PersistHandle(&h, "Unit");
    }
  }
}

}  // namespace

int32_t SquadLookInterval() { return g_lookInterval; }

bool SightCircleInside(TPoint refPos, int32_t refSight, TPoint pos, int32_t sight) {
  // refSight >= floor(sqrt(d2)) + sight, with k = refSight - sight: the
  // root is at most k exactly when d2 < (k + 1)^2.
  const int64_t k = int64_t{refSight} - sight;
  if (k < 0) return false;
  const uint64_t d2 = static_cast<uint64_t>(SquadSq(int64_t{refPos.x} - pos.x) + SquadSq(int64_t{refPos.y} - pos.y));
  const unsigned __int128 limit = static_cast<unsigned __int128>(k + 1) * static_cast<unsigned __int128>(k + 1);
  return d2 < limit;
}

TZNSquad::TZNSquad() {
  Units.owned = 1;
  Enemies.owned = 1;
}

TZNSquad::TZNSquad(uint16_t ref, ThreadManager* manager)
    : CZNThreadable(manager ? manager : GameSyncManager(), false, true), id(ref) {
  Units.owned = 1;
  Enemies.owned = 1;
  int32_t ivl = 0;
  // The key has no default; a missing or useless value keeps one look a second.
  if (g_constIni && !g_constIni->GetInt("GamePlay", "SquadLookIvl", &ivl) && ivl > 0) g_lookInterval = ivl;
  AllocThreadSlots();
}

TZNSquad::~TZNSquad() = default;

void TZNSquad::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "squad");
  CZNThreadable::Persist(s);
  s->PersistLong(&eval, "eval");
  s->PersistWord(&SrcGAIKA, "SrcGAIKA");
  s->PersistWord(&GAIKAIn, "GAIKAIn");
  s->PersistWord(&DestGAIKA, "DestGAIKA");
  s->PersistWord(reinterpret_cast<uint16_t*>(&order), "order");
  s->PersistWord(&state, "state");
  s->PersistWord(&flags, "flags");
  s->PersistWord(&id, "id");
  s->PersistLong(&LastFight, "LastFight");
  PersistHandleList(s, &Units, "Units");
  PersistHandleList(s, &Enemies, "Enemies");
  if (s->IsLoading()) LastAttacker = 0xFFFF;
}

void TZNSquad::OnThread(ThreadRecord* record) {
  if (record->threadId != kSquadLookThread) {
    GetLog()->Write("Invalid thread ID: %d", static_cast<int32_t>(record->threadId));
    return;
  }
  Look();
  RescheduleThread(record, static_cast<uint32_t>(g_lookInterval));
}

bool TZNSquad::AddUnit(uint16_t handle) {
  CZNUnit* unit = UnitOf(handle);
  if (unit && unit->squad != 0) {
    if (TZNSquad* old = GetSquadByRef(unit->squad)) {
      unit->squad = 0;
      old->RemoveUnit(handle);
    }
  }
  if (unit) unit->squad = id;
  if (Units.Contains(handle)) return false;
  eval += EvalUnitStrength(unit) & 0xFFFF;
  Units.handles.push_back(handle);
  if (g_globalAI && Units.handles.size() == 1) {
    Schedule(kSquadLookThread, 0);
    if (const uint16_t zone = g_globalAI->GetObjectGAIKA(unit)) AIOnSquadZoneChanged(id, 0, zone);
  }
  UpdateMemberSizes();
  return true;
}

bool TZNSquad::RemoveUnit(uint16_t handle) {
  const bool wasLeader = !Units.handles.empty() && Units.handles.front() == handle && ScriptObjOf(handle);
  const uint16_t oldIn = GAIKAIn;
  CZNUnit* unit = UnitOf(handle);
  const int32_t strength = EvalUnitStrength(unit);
  if (!Units.RemoveFirst(handle)) return false;
  if (unit) unit->squadSize = 0;
  if (Units.handles.empty())
    eval = 0;
  else
    eval -= strength & 0xFFFF;
  UpdateMemberSizes();
  if (eval == 0) {
    FreeSquad(true);
    return true;
  }
  if (g_globalAI && wasLeader) {
    CZNScriptObj* leader = ScriptObjOf(Units.handles.front());
    if (leader) {
      const uint16_t zone = g_globalAI->GetObjectGAIKA(leader);
      if (zone != oldIn) AIOnSquadZoneChanged(id, oldIn, zone);
      return true;
    }
    FreeSquad(false);
    return false;
  }
  return true;
}

// The squad leaves its order and its zones (all but SrcGAIKA); a free squad
// also loses its threads.
void TZNSquad::FreeSquad(bool killThreads) {
  if (killThreads) KillAllThreads();
  AIRemoveSquadOrder(id);
  AIOnSquadZoneChanged(id, GAIKAIn, 0);
  if (DestGAIKA != 0) {
    AIOnSquadDestChanged(id, DestGAIKA, 0);
    DestGAIKA = 0;
  }
}

void TZNSquad::UpdateMemberSizes() {
  const CZNPlayer* owner = PlayerOf(id);
  const int32_t size = owner && owner->control != 0 ? static_cast<int32_t>(Units.handles.size()) : 0;
  for (uint16_t h : Units.handles)
    if (CZNUnit* u = UnitOf(h)) u->squadSize = size;
}

CZNScriptObj* TZNSquad::GetLeader() const {
  return Units.handles.empty() ? nullptr : ScriptObjOf(Units.handles.front());
}

uint16_t TZNSquad::GetOrderDest() const {
  if (order < 0) return 0;
  const CZNAI* ai = GetPlayerAI(id & 15);
  const CExecutionAI* queue = ai ? ai->GetExecution() : nullptr;
  return queue ? queue->GetOrderDest(order) : 0;
}

uint16_t TZNSquad::GetAIDest() const {
  const uint16_t dest = GetOrderDest();
  return dest ? dest : DestGAIKA;
}

void TZNSquad::Look() {
  // 1, 2: the members whose circles add to the sight of the squad.
  LookScratch& scratch = Scratch();
  std::vector<LookMember>& copy = scratch.members;
  copy.clear();
  size_t refAt = 0;
  for (uint16_t h : Units.handles) {
    CZNScriptObj* m = ScriptObjOf(h);
    if (!m || m->IsDead()) continue;
    const LookMember member{m, m->GetEffectivePos(), m->sight};
    if (copy.empty() || member.sight > copy[refAt].sight) {
      refAt = copy.size();
    } else if (SightCircleInside(copy[refAt].pos, copy[refAt].sight, member.pos, member.sight)) {
      continue;
    }
    copy.push_back(member);
  }
  SightCircles& circles = scratch.circles;
  circles.Clear();
  for (size_t i = 0; i < copy.size(); ++i) {
    if (i < refAt && SightCircleInside(copy[refAt].pos, copy[refAt].sight, copy[i].pos, copy[i].sight)) continue;
    circles.Add(copy[i].pos, copy[i].sight);
  }
  Enemies.handles.clear();
  CZNMap* map = GetCurrentMap();
  const CZNPlayer* owner = PlayerOf(id);
  if (!map || !owner || circles.circles.empty() || !map->slots) return;
  const uint32_t mask = ~owner->seeflags | owner->enemyflags;
  const uint32_t enemies = owner->enemyflags & 0xFFFF;
  TRect r = circles.bounds;
  r.left = std::max(r.left, map->rect.left);
  r.top = std::max(r.top, map->rect.top);
  r.right = std::min(r.right, map->rect.right);
  r.bottom = std::min(r.bottom, map->rect.bottom);
  if (r.left > r.right || r.top > r.bottom) return;
  const int32_t lastRow = std::min<int32_t>(r.bottom >> 8, static_cast<int32_t>(map->slotRows) - 1);
  const int32_t lastCol = std::min<int32_t>(r.right >> 8, 127);
  // An object counts when it is a unit or building of an enemy, seen, and
  // inside a circle. Positions and flag words are read from the cells'
  // entry arrays (list order), and the object only for its death.
  const uint32_t seen = owner->seeflags & 0xFFFF;
  auto counts = [&](uint32_t f) {
    return (f & mask) != 0 && (f & (kMapObjUnit | kMapObjBuilding)) != 0 && (f & enemies) != 0 &&
           (!(f & kMapObjHidden) || (f & seen) != 0);
  };
  PlayerListings& listings = scratch.listings[id & 15];
  const size_t cellCount = size_t{map->slotRows} * 128;
  if (listings.map != map || listings.cells.size() != cellCount || listings.pool.size() > kListingPoolLimit) {
    listings.map = map;
    listings.cells.Reset(cellCount);
    listings.pool.clear();
  }
  std::vector<LookRecord>& pool = listings.pool;
  // The cell's objects that count for this player: those of an enemy, a
  // unit or building, seen; a destination lock is no script object, so
  // never an enemy (and its flag word stays unread).
  auto listing = [&](const MapSlot& cell, CellListing& l) -> const CellListing& {
    if (l.version == cell.Version() && l.mask == mask && l.enemies == enemies && l.seen == seen) return l;
    l.version = cell.Version();
    l.mask = mask;
    l.enemies = enemies;
    l.seen = seen;
    l.start = static_cast<uint32_t>(pool.size());
    const SlotListEntry* e = cell.Entries();
    const uint32_t n = cell.EntryCount();
    pool.resize(pool.size() + n);
    LookRecord* out = pool.data() + l.start;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const SlotListEntry& entry = e[i];
      out[kept] = LookRecord{entry.x, entry.y, entry.obj, entry.kind};
      kept += static_cast<uint32_t>((entry.kind != SlotKind::kLock) & counts(entry.flags));
    }
    pool.resize(l.start + kept);
    l.count = kept;
    return l;
  };
  auto add = [&](const LookRecord& e) {
    // Most of what a squad sees are units, whose type the slot listing
    // knows at a glance; anything else takes the checked cast.
    CZNScriptObj* obj = nullptr;
    if (e.kind == SlotKind::kUnit) {
      obj = static_cast<CZNUnit*>(e.obj);
    } else {
      if (e.kind == SlotKind::kUnknown) obj = SlotObjAsUnit(e.obj);
      if (!obj) obj = dynamic_cast<CZNScriptObj*>(e.obj);
    }
    if (obj && !obj->IsDead()) Enemies.handles.push_back(obj->handle);
  };
  std::vector<RowCircle>& rowCircles = scratch.row;
  std::vector<RowCircle>& reaching = scratch.reaching;
  std::vector<uint32_t>& inside = scratch.inside;
  inside.clear();
  for (int32_t row = r.top >> 8; row <= lastRow; ++row) {
    const int32_t y0 = row << 8;
    // The circles that reach into the row, with their vertical parts.
    rowCircles.clear();
    CellListing* rowListings = nullptr;
    const int64_t y1 = int64_t{y0} + 255;
    for (const SightCircles::Circle& c : circles.circles) {
      const int64_t ny = c.y < y0 ? y0 - c.y : (c.y > y1 ? c.y - y1 : 0);
      if (ny * ny > c.radius2) continue;
      const int64_t fy = std::max<int64_t>(c.y - y0, y1 - c.y);
      rowCircles.push_back({c.x, c.y, c.radius2, ny * ny, fy * fy});
    }
    for (int32_t col = r.left >> 8; col <= lastCol; ++col) {
      const size_t index = static_cast<size_t>(row) * 128 + static_cast<size_t>(col);
      const MapSlot& cell = map->slots[index];
      // The cell's union of flags rules out most cells (those of the
      // squad's own crowd) before anything else is read.
      const uint32_t u = cell.flagUnion;
      if (!(u & mask) || !(u & (kMapObjUnit | kMapObjBuilding)) || !(u & enemies)) continue;
      const int32_t x0 = col << 8;
      const bool covered = CellCovered(rowCircles, x0, &reaching);
      if (!covered && reaching.empty()) continue;
      if (!rowListings) rowListings = listings.cells.Row(static_cast<size_t>(row));
      const CellListing& l = listing(cell, rowListings[col]);
      const LookRecord* e = pool.data() + l.start;
      const uint32_t n = l.count;
      // Which records lie in the circles, decided without branching on
      // each (in a crowd the answers alternate unpredictably): every record
      // is written to the list and kept by advancing past it.
      const bool fewReaching = reaching.size() <= 6;
      const size_t base = inside.size();
      inside.resize(base + n);
      uint32_t* out = inside.data() + base;
      size_t kept = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const LookRecord& entry = e[i];
        const int32_t px = entry.x, py = entry.y;
        bool in;
        if (static_cast<uint64_t>(int64_t{px} - x0) > 255 || static_cast<uint64_t>(int64_t{py} - y0) > 255) {
          in = circles.Contains(px, py);  // not where its cell is: the plain test
        } else if (covered) {
          in = true;
        } else {
          // A few circles are all tested without branching; past that the
          // walk stops at the first that holds the point.
          in = false;
          if (fewReaching) {
            for (const RowCircle& c : reaching) in |= SquadSq(px - c.x) + SquadSq(py - c.y) <= c.radius2;
          } else {
            for (const RowCircle& c : reaching)
              if (SquadSq(px - c.x) + SquadSq(py - c.y) <= c.radius2) {
                in = true;
                break;
              }
          }
        }
        out[kept] = l.start + i;
        kept += static_cast<size_t>(in);
      }
      inside.resize(base + kept);
    }
  }
  // The objects are read only now, all cells' in one stream (list order):
  // each unit's health is requested a few objects ahead, so the reads
  // overlap instead of waiting one by one. Nothing changes the cells while
  // a look runs.
  constexpr size_t kAhead = 8;
  auto request = [&](uint32_t at) {
    const LookRecord& entry = pool[at];
    if (entry.kind == SlotKind::kUnit) __builtin_prefetch(&static_cast<CZNUnit*>(entry.obj)->health);
  };
  for (size_t j = 0; j < std::min(kAhead, inside.size()); ++j) request(inside[j]);
  for (size_t j = 0; j < inside.size(); ++j) {
    if (j + kAhead < inside.size()) request(inside[j + kAhead]);
    add(pool[inside[j]]);
  }
}

void TZNSquad::CommandUnits(uint16_t newState, uint16_t setFlags, uint16_t clearFlags, const char* command,
                            int32_t argKind, TPoint point, uint16_t target) {
  if (flags & SF_NOAI) return;
  state = newState;
  const uint16_t newFlags = static_cast<uint16_t>((flags | setFlags) & ~clearFlags);
  flags = newFlags | SF_LOCK;
  // The walk works on a copy: a command may change the membership.
  const std::vector<uint16_t> members(Units.handles.begin(), Units.handles.end());
  for (uint16_t h : members) {
    CZNScriptObj* m = ScriptObjOf(h);
    if (!m) continue;
    m->ClearCommands(false);
    CmdArgs args;
    args.pt = point;
    args.target = target;
    // Queued at the back with the running order aborted, so it starts at once.
    if (CZNCmd* cmd = CreateCommand(m, command, argKind, args)) {
      if (!m->GiveCommand(cmd, true)) delete cmd;
    }
    if (m->dwFlags & kMapObjHero) break;
  }
  flags = newFlags;
}

TZNSquad* GetAISquad(int32_t player, int32_t index) {
  if (player < 0 || player >= 16) return nullptr;
  CZNArmy* army = GetPlayerArmy(player);
  return army ? army->GetSquad(index) : nullptr;
}

TZNSquad* GetSquadByRef(uint32_t squadRef) {
  squadRef &= 0xFFFF;
  return squadRef ? GetAISquad(static_cast<int32_t>(squadRef & 15), static_cast<int32_t>(squadRef >> 4)) : nullptr;
}

TZNSquad* GetUnitSquad(const CZNUnit* unit) { return unit ? GetSquadByRef(unit->squad) : nullptr; }

bool FillUnitSquadView(const CZNUnit* unit, AIUnitSquadView* out) {
  TZNSquad* squad = GetUnitSquad(unit);
  if (!squad || !out) return false;
  out->enemies = &squad->Enemies;
  out->flags = squad->flags;
  out->members = static_cast<int32_t>(squad->Units.handles.size());
  return true;
}
