#include "game/map/map.h"


#include <algorithm>
#include <string>
#include <utility>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/map_game.h"
#include "game/map/map_objects.h"
#include "game/map/map_rules.h"
#include "game/map/area_shapes.h"
#include "game/map/exploration.h"
#include "game/map/height_edit.h"
#include "foundation/safe_write.h"
#include "game/map/terrain.h"
#include "game/map/game_paths.h"
#include "game/map/map_view.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "persist/persist_stream.h"

namespace {

CZNMap* g_currentMap = nullptr;

constexpr int32_t kSlot = 256;
constexpr int32_t kSlotColumns = 128;

}  // namespace

CZNMap* GetCurrentMap() { return g_currentMap; }
void SetCurrentMap(CZNMap* map) { g_currentMap = map; }

bool ValidMapSize(int32_t width, int32_t height) {
  auto ok = [](int32_t v) { return v >= 4096 && v <= 32768 && v % 4096 == 0; };
  return ok(width) && ok(height);
}

CZNMap::CZNMap(uint32_t width, uint32_t height)
    : CZNScriptable(GetGameThreadManager(0), false, false, true) {
  AllocThreadSlots();
  pass.Create(width, height);
  decor.Create(width, height);
  if (height == 0) height = width;
  rect.Set(0, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1);
  exploration = new CZNExploration(width, &rect);
  exploration->Start();
  feeder = NewMapFeeder();
  settlements.assign(10, nullptr);
  slotRows = height / kSlot;
  slots = new MapSlot[slotRows * kSlotColumns];
  slotSummary.Reset(slotRows);
  for (uint32_t i = 0; i < slotRows * kSlotColumns; ++i)
    slots[i].AttachSummary(&slotSummary, i / kSlotColumns, i % kSlotColumns);
  terrain = new CZNTerrain(rect.left, rect.top, rect.right, rect.bottom);
  terrain->Start();
}

CZNMap::~CZNMap() {
  DeleteConvRegistries();
  DeleteMapSequences(sequences);
  sequences = nullptr;
  KillAllThreads();
  if (g_currentMap == this) g_currentMap = nullptr;
  delete terrain;
  terrain = nullptr;
  DeleteSlots();
  DeleteSettlements();
  settlements.clear();
  delete exploration;
  exploration = nullptr;
  DeleteMapFeeder(feeder);
  feeder = nullptr;
}

void CZNMap::DeleteSlots() {
  // Objects are deleted while the map is still current, so their
  // destructors can unlink from cells that still exist.
  DeleteAllObjects();
  delete[] slots;
  slots = nullptr;
}

MapSlot* CZNMap::SlotAt(int32_t x, int32_t y) const {
  if (!slots || x < 0 || y < 0 || x >= kSlot * kSlotColumns) return nullptr;
  uint32_t row = static_cast<uint32_t>(y) / kSlot;
  if (row >= slotRows) return nullptr;
  return &slots[row * kSlotColumns + static_cast<uint32_t>(x) / kSlot];
}

void CZNMap::DeleteAllObjects() {
  if (!slots) return;
  for (uint32_t i = 0; i < slotRows * kSlotColumns; ++i) slots[i].DeleteObjects();
}

void CZNMap::Clear() {
  DeleteAllObjects();
  decor.Clear();
  DeleteSettlements();
  settlements.clear();
}

CZNSettlement* CZNMap::GetSettlement(int32_t id, int32_t player, CZNScriptClass* firstClass, int32_t maxpop,
                                     int32_t population, int32_t maxunits, int32_t food, int32_t gold,
                                     int32_t maxfood, int32_t maxgold, const std::string& name) {
  if (id < 0 || id >= kMaxSettlements) return nullptr;
  if (static_cast<size_t>(id) >= settlements.size()) settlements.resize(static_cast<size_t>(id) + 1, nullptr);
  CZNSettlement*& entry = settlements[static_cast<size_t>(id)];
  if (!entry) {
    entry = NewMapSettlement(id, player, firstClass, maxpop, population, maxunits, food, gold, maxfood, maxgold, name);
  }
  return entry;
}

void CZNMap::DeleteSettlement(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= settlements.size()) return;
  CZNSettlement* s = settlements[static_cast<size_t>(id)];
  settlements[static_cast<size_t>(id)] = nullptr;
  DeleteMapSettlement(s);
}

void CZNMap::DeleteSettlements() {
  for (size_t i = 0; i < settlements.size(); ++i) DeleteSettlement(static_cast<int32_t>(i));
}

int32_t CZNMap::GetHeight(const TPoint& p) const { return terrain ? terrain->GetHeight(p.x, p.y) : 0; }

namespace {

// The shared cell scan of the four queries. `classify` gives 0, 1 or 2 for
// a cell rectangle; `inside` tests one object of an overlapping cell;
// `visit` handles each object that passes the class mask and returns false
// to stop the scan.
template <class Classify, class Inside, class Visit>
void ScanCells(const CZNMap& map, TRect bound, uint32_t classMask, Classify classify, Inside inside,
               Visit visit) {
  bound.IntersectWith(map.rect);
  if (bound.IsEmpty()) return;
  int32_t r0 = bound.top / kSlot, r1 = bound.bottom / kSlot;
  int32_t c0 = bound.left / kSlot, c1 = bound.right / kSlot;
  if (r1 >= static_cast<int32_t>(map.slotRows)) r1 = static_cast<int32_t>(map.slotRows) - 1;
  if (c1 >= kSlotColumns) c1 = kSlotColumns - 1;
  for (int32_t row = r0; row <= r1; ++row) {
    const MapSlot* rowCells = map.slots + row * kSlotColumns;
    const bool go = ForEachCellSharing(map.slotSummary, rowCells, static_cast<uint32_t>(row), c0, c1, classMask,
                                       [&](int32_t col) {
      const MapSlot& cell = rowCells[col];
      const TRect rc{col * kSlot, row * kSlot, col * kSlot + kSlot, row * kSlot + kSlot};
      int32_t how = classify(rc);
      if (how == 0) return true;
      for (MapSlotObj* o = cell.first; o;) {
        MapSlotObj* next = o->next;
        if ((how == 2 || inside(o)) && (o->dwFlags & classMask)) {
          if (!visit(o)) return false;
        }
        o = next;
      }
      return true;
    });
    if (!go) return;
  }
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The cell scan for circles: per row, the columns whose cells meet the
// circle and those lying inside it follow from the row's nearest and
// farthest vertical distance, so cells are not classified one by one.
// Cells are still visited row by row and left to right, and an object is
// taken exactly when TCircleArea's tests take it.
// `walkCell(cell, inside)` walks one cell met by the circle (`inside`: the
// whole cell lies in it) and returns false to stop the scan.
template <class WalkCell>
void ScanCircleCells(const CZNMap& map, const TCircleArea& c, uint32_t classMask, WalkCell walkCell) {
  TRect bound = c.GetBoundRect();
  bound.IntersectWith(map.rect);
  if (bound.IsEmpty() || c.radius < 0) return;
  int32_t r0 = bound.top / kSlot, r1 = bound.bottom / kSlot;
  int32_t c0 = bound.left / kSlot, c1 = bound.right / kSlot;
  if (r1 >= static_cast<int32_t>(map.slotRows)) r1 = static_cast<int32_t>(map.slotRows) - 1;
  if (c1 >= kSlotColumns) c1 = kSlotColumns - 1;
  // The squared radius as TCircleArea's own tests take it (held at
  // INT32_MAX for radii above 46340), so that whole cells are taken exactly
  // where every point of them passes TestPoint. It fits 32 bits, whose
  // exact root starts from a table: several times quicker than the
  // bit-by-bit 64-bit one.
  const int64_t r2 = c.radiusSquared;
  auto isqrt = [](int64_t v) -> int64_t { return v <= 0 ? 0 : IntSqrt(static_cast<uint32_t>(v)); };
  for (int32_t row = r0; row <= r1; ++row) {
    // A row none of whose cells in the range shares a bit with the mask has
    // nothing to visit: its widths are not worked out.
    SlotColumns any = map.slotSummary.Columns(static_cast<uint32_t>(row), classMask);
    any.Clip(c0, c1);
    if (any.Empty()) continue;
    const int64_t y0 = int64_t(row) * kSlot, y1 = y0 + kSlot;
    const int64_t nearY = c.y < y0 ? y0 - c.y : c.y > y1 ? c.y - y1 : 0;
    if (nearY * nearY > r2) continue;
    const int64_t farY = std::max(c.y - y0 < 0 ? y0 - c.y : c.y - y0, c.y - y1 < 0 ? y1 - c.y : c.y - y1);
    const int64_t wn = isqrt(r2 - nearY * nearY);
    int64_t colA = std::max<int64_t>(c0, FloorDiv(c.x - wn - 1, kSlot));
    int64_t colB = std::min<int64_t>(c1, FloorDiv(c.x + wn, kSlot));
    int64_t inA = 1, inB = 0;
    if (farY * farY <= r2) {
      const int64_t wf = isqrt(r2 - farY * farY);
      inA = FloorDiv(c.x - wf + kSlot - 1, kSlot);
      inB = FloorDiv(c.x + wf - kSlot, kSlot);
    }
    const MapSlot* rowCells = map.slots + row * kSlotColumns;
    const bool go = ForEachCellSharing(map.slotSummary, rowCells, static_cast<uint32_t>(row), static_cast<int32_t>(colA),
                                       static_cast<int32_t>(colB), classMask, [&](int32_t col) {
      return walkCell(rowCells[col], col >= inA && col <= inB);
    });
    if (!go) return;
  }
}

// Each object of the circle's cells that passes the class mask, in list
// order; the visitor may take the object it is given off the map.
template <class Visit>
void ScanCircle(const CZNMap& map, const TCircleArea& c, uint32_t classMask, Visit visit) {
  ScanCircleCells(map, c, classMask, [&](const MapSlot& cell, bool inside) {
    for (MapSlotObj* o = cell.first; o;) {
      MapSlotObj* next = o->next;
      if ((inside || c.TestPoint(o->GetPos()) == 2) && (o->dwFlags & classMask)) {
        if (!visit(o)) return false;
      }
      o = next;
    }
    return true;
  });
}

// ScanCircle read from the cells' entry arrays (the same objects in the
// same order, with copies of their positions and flag words): no object is
// read. The visitor gets the entry and must leave the cells unchanged.
template <class Visit>
void ScanCircleEntries(const CZNMap& map, const TCircleArea& c, uint32_t classMask, Visit visit) {
  ScanCircleCells(map, c, classMask, [&](const MapSlot& cell, bool inside) {
    const SlotListEntry* e = cell.Entries();
    const uint32_t n = cell.EntryCount();
    for (uint32_t i = 0; i < n; ++i)
      if ((e[i].flags & classMask) && (inside || c.TestPoint(TPoint{e[i].x, e[i].y}) == 2) && !visit(e[i]))
        return false;
    return true;
  });
}

}  // namespace

void CZNMap::ForEachObjInCircle(MapObjList* list, const TPoint& centre, int32_t radius,
                                uint32_t classMask, MapAcceptFn accept, uintptr_t param,
                                int32_t player) const {
  list->clear();
  ObjFilter filter;
  filter.Init(player, classMask);
  TCircleArea circle(centre.x, centre.y, radius);
  if (!accept) {
    // Nothing runs between the entries: the objects stay unread (a
    // settlement counting its soldiers in a crowd).
    ScanCircleEntries(*this, circle, classMask, [&](const SlotListEntry& e) {
      if (!(e.flags & kMapObjHidden) || (e.flags & filter.seeMask & 0xFFFF) != 0) list->push_back(e.obj);
      return true;
    });
    return;
  }
  ScanCircle(*this, circle, classMask, [&](MapSlotObj* o) {
    if (PlayerMaskAccepts(filter, o) && accept(o, param)) list->push_back(o);
    return true;
  });
}

void CZNMap::ForEachObjInRect(MapObjList* list, const TRect& area, uint32_t classMask,
                              MapAcceptFn accept, uintptr_t param, int32_t player) const {
  list->clear();
  ObjFilter filter;
  filter.Init(player, classMask);
  TRectArea shape(area);
  ScanCells(
      *this, area, classMask, [&](const TRect& rc) { return shape.TestRect(rc); },
      [&](MapSlotObj* o) {
        return o->x >= area.left && o->x <= area.right && o->y >= area.top && o->y <= area.bottom;
      },
      [&](MapSlotObj* o) {
        if (PlayerMaskAccepts(filter, o) && (!accept || accept(o, param))) list->push_back(o);
        return true;
      });
}

MapSlotObj* CZNMap::FindObjInCircle(const TPoint& centre, int32_t radius, uint32_t classMask,
                                    MapCompareFn compare, uintptr_t param, int32_t player) const {
  ObjFilter filter;
  filter.Init(player, classMask);
  TCircleArea circle(centre.x, centre.y, radius);
  MapSlotObj* best = nullptr;
  ScanCircle(*this, circle, classMask, [&](MapSlotObj* o) {
        if (!PlayerMaskAccepts(filter, o)) return true;
        if (!best) {
          best = o;
          return compare != nullptr;
        }
        int32_t verdict = compare(o, best, param);
        if (verdict == 1) best = o;
        if (verdict == kFindStop) {
          best = o;
          return false;
        }
        return true;
  });
  return best;
}

void CZNMap::IsPointInSight(const TCircleArea& circle, SightQuery* q) const {
  ScanCircle(*this, circle, q->classMask, [&](MapSlotObj* o) {
    if (!o->SeesPoint(q->x, q->y)) return true;
    q->found = 1;
    return false;
  });
}

namespace {

template <class Grid>
const char* WriteGridFile(const char* path, const Grid& grid) {
  return WriteFileReplacing(path, [&](CFile* f) { return grid.Write(f); });
}

// Reads a grid file into a scratch grid and takes it only when it has the
// map's size, so a refused file leaves the grid as it was.
template <class Grid>
const char* ReadGridFile(const char* path, Grid* grid, uint32_t width, uint32_t height) {
  const char* err = ERR_FILE;
  CFile* file = FileOpen(path, FILE_MODE_READ, &err);
  if (!file) return err ? err : ERR_FILE;
  Grid scratch;
  err = scratch.Read(file);
  delete file;
  if (err) return err;
  if (scratch.width != width || scratch.height != height) return ERR_INVALIDFORMAT;
  return grid->CopyFrom(scratch);
}

std::string Join(const char* base, const char* suffix) { return std::string(base ? base : "") + suffix; }

}  // namespace

const char* CZNMap::SaveGrids(const char* base) const {
  if (const char* e = WriteGridFile(Join(base, ".terrain.grid").c_str(), terrain->types)) return e;
  if (const char* e = WriteGridFile(Join(base, ".height.grid").c_str(), terrain->heights)) return e;
  if (const char* e = WriteGridFile(Join(base, ".light.grid").c_str(), terrain->light)) return e;
  if (const char* e = WriteGridFile(Join(base, ".trans.grid").c_str(), terrain->transitions)) return e;
  if (const char* e = WriteGridFile(Join(base, ".decor.grid").c_str(), decor)) return e;
  return WriteGridFile(Join(base, ".pass.grid").c_str(), pass);
}

const char* CZNMap::LoadGrids(const char* base) {
  const uint32_t w = static_cast<uint32_t>(Width()), h = static_cast<uint32_t>(Height());
  if (const char* e = ReadGridFile(Join(base, ".light.grid").c_str(), &terrain->light, w, h)) {
    ComputeLight(terrain->heights, &terrain->light, rect.left, rect.top, rect.right, rect.bottom);
    return e;
  }
  if (const char* e = ReadGridFile(Join(base, ".terrain.grid").c_str(), &terrain->types, w, h)) return e;
  if (const char* e = ReadGridFile(Join(base, ".height.grid").c_str(), &terrain->heights, w, h)) return e;
  if (const char* e = ReadGridFile(Join(base, ".trans.grid").c_str(), &terrain->transitions, w, h)) return e;
  if (const char* e = ReadGridFile(Join(base, ".decor.grid").c_str(), &decor, w, h)) return e;
  if (const char* e = ReadGridFile(Join(base, ".pass.grid").c_str(), &pass, w, h)) return e;
  // With a map view, its terrain and the decor visuals around it follow.
  RefreshViewAfterGridLoad();
  return nullptr;
}

const char* CZNMap::WriteTerrainGrid(const char* fileName) const {
  const char* name = fileName && *fileName ? fileName : "exported.map.terrain.grid";
  return WriteGridFile(name, terrain->types);
}

const char* CZNMap::ReadPassGrid(const char* fileName) {
  return ReadGridFile(fileName, &pass, static_cast<uint32_t>(Width()), static_cast<uint32_t>(Height()));
}

const char* CZNMap::WritePassGrid(const char* fileName) const { return WriteGridFile(fileName, pass); }

const char* CZNMap::CompileVictoryScript(const std::string& condition, const std::string& threshold) {
  if (condition.empty() || !g_scriptRegistry) return nullptr;
  if (const char* err = CheckGamePath(condition.c_str())) {
    GetLog()->Error("Victory condition %s refused", condition.c_str());
    return err;
  }
  const std::string file = "data/GameScripts/" + condition + ".vs";
  // The compile note goes to the script log stream when there is one.
  if (CFile* log = GetScriptHost() ? GetScriptHost()->GetStatsFile() : nullptr) {
    const std::string note = "\r\nNow compiling '" + file + "'...\r\n";
    log->Write(note.data(), static_cast<uint32_t>(note.size()), nullptr);
  }
  if (const char* err = g_scriptRegistry->LoadScriptFile(file.c_str(), file.c_str(), "void, int player, str param", false)) {
    GetLog()->Error("Error compiling victory condition script %s", file.c_str());
    return err;
  }
  if (GetMaxScripts() < 11) SetMaxScripts(11);
  for (int32_t i = 0; i < 8; ++i) {
    const ScriptArg args[2] = {ScriptArg::Int(i + 1), ScriptArg::Text(threshold.c_str())};
    if (const char* err = StartScript(i, file.c_str(), 0, 3333, args, 2)) return err;
  }
  return nullptr;
}

void CZNMap::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "Map");
  CZNScriptable::Persist(stream);
  const uint32_t w = static_cast<uint32_t>(Width()), h = static_cast<uint32_t>(Height());
  if (stream->IsLoading()) {
    delete exploration;
    exploration = new CZNExploration(w, &rect);
  }
  exploration->Persist(stream);
  stream->PersistObjectRef(*terrain, "terrain");
  stream->PersistObjectRef(pass, "pass");
  stream->PersistObjectRef(decor, "decor");
  if (stream->IsLoading() && (pass.width != w || pass.height != h || decor.width != w || decor.height != h)) {
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  // The conversation registries are not saved: loading makes new ones,
  // filled from the folders only while a saved state is being restored on
  // a map that was not generated. The sequence manager: "seqmgr" (1 when
  // there is one), then its state.
  if (stream->IsLoading()) {
    DeleteConvRegistries();
    if (RestoringSavedStateOfAuthoredMap()) {
      if (const char* err = CreateConvRegistries("CurrentGame/conversations", "CurrentMap/conversations"))
        throw CZNPersistException(err);
    } else {
      CreateConvRegistries(nullptr, nullptr);
    }
  }
  {
    int32_t present = sequences ? 1 : 0;
    stream->PersistInt(&present, "seqmgr");
    if (stream->IsLoading()) {
      if (present != 0 && present != 1) throw CZNPersistException(ERR_INVALIDFORMAT);
      DeleteMapSequences(sequences);
      sequences = present ? NewMapSequencesForLoading() : nullptr;
    }
    if (sequences) PersistMapSequences(stream, sequences);
  }
  if (stream->IsLoading()) {
    DeleteAllObjects();
    DeleteSettlements();
  }
  uint32_t cells = slotRows * kSlotColumns;
  if (stream->IsLoading() && GetPersistLoadVersion() <= 112 && slotRows > 0 &&
      static_cast<uint32_t>(rect.bottom / kSlot) < slotRows) {
    cells = static_cast<uint32_t>(rect.bottom / kSlot) * kSlotColumns;
  }
  for (uint32_t i = 0; i < cells; ++i) stream->PersistObjectRef(slots[i], "slot");
  {
    TPersistXmlSection s(stream, "Settlements");
    uint32_t count = static_cast<uint32_t>(settlements.size());
    stream->PersistDword(&count, "count");
    if (stream->IsLoading()) {
      // Settlement entries are object pointers of at least two bytes each.
      stream->CheckCount(count, 2);
      if (count > static_cast<uint32_t>(kMaxSettlements)) throw CZNPersistException(ERR_INVALIDFORMAT);
      settlements.assign(count, nullptr);
    }
    for (uint32_t i = 0; i < count; ++i) PersistMapSettlement(stream, &settlements[i], i);
  }
  PersistMapFeeder(feeder, stream);
}
