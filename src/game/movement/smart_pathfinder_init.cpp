// The time-sliced smart pathfinder build and its script functions.
#include "game/movement/smart_pathfinder_init.h"

#include "foundation/log.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/smart_pathfinder.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"


namespace {

constexpr const char* kInitScript = "data/pathfinderinit.vs";
constexpr int32_t kInitSlot = 10;
constexpr int32_t kLinksPerQuantum = 10;

// The one build in progress, or null. The steps share it and run in this order: find areas, create
// the graph data, fill its grids, connect row by row, add shortcuts, publish. Each SPF step
// returns at once while it is null, so a script that goes on after a discard does no harm.
TSmartPathfinderInit* g_init = nullptr;

// Gives up a build whose graph the lookup values cannot hold.
void Abandon(const char* what) {
  GetLog()->Write("Smart pathfinder: %s, build abandoned; the tile pathfinder stays\n", what);
  // Frees the builder and the graph and clears g_init, so a caller must not touch either after
  // this returns.
  DiscardPathfinderInit();
}

}  // namespace

TSmartPathfinderInit* GetPathfinderInit() { return g_init; }

TSmartPathfinderInit* BeginPathfinderInit() {
  if (!g_init) {
    g_init = new TSmartPathfinderInit();
    g_init->pf = new CZNSmartPathfinder(false);
    g_init->builder = new TAreaBuilder();
  }
  return g_init;
}

void RunPathfinderInit() {
  if (g_init) return;
  CZNMap* map = GetCurrentMap();
  if (!g_scriptRegistry || !map) return;
  // Loading comes before any state is created: a script that fails to load leaves no build behind.
  if (const char* err = g_scriptRegistry->LoadScriptFile(kInitScript, kInitScript, "void", true)) {
    GetLog()->Write("%s: %s; the tile pathfinder stays\n", kInitScript, err);
    return;
  }
  // The state has to exist before the script starts, since its steps do nothing without it.
  BeginPathfinderInit();
  // The map's script slots reach slot 10.
  if (map->GetMaxScripts() <= kInitSlot) map->SetMaxScripts(kInitSlot + 1);
  // A nonzero result means the script did not start; nothing would drive the build, so it is
  // dropped.
  if (map->StartScript(kInitSlot, kInitScript, 0, 100, nullptr, 0)) DiscardPathfinderInit();
}

void DiscardPathfinderInit() {
  if (!g_init) return;
  delete g_init->builder;
  // After SPFDone the pathfinder belongs to g_pathfinder, and deleting it here would leave that
  // pointer dangling.
  if (g_init->pf != g_pathfinder) delete g_init->pf;
  delete g_init;
  g_init = nullptr;
}

// True asks the script for another call. False means either finished or given up; in the second
// case g_init is already null and the later steps fall through.
bool SPFFindAreasQuant() {
  if (!g_init) return false;
  if (g_init->builder->FindAreaStep()) return true;
  if (g_init->builder->abandoned()) Abandon("too many areas");
  return false;
}

void SPFInitData() {
  // A second call keeps the existing graph. The area search must have ended by now, because the
  // graph is sized from the builder's area count and centres.
  if (!g_init || g_init->pf->data) return;
  const TAreaBuilder& b = *g_init->builder;
  g_init->pf->data = new TSmartPathData(b.areaCount, b.grid, b.W, b.areaCenters, false);
}

void SPFInitDirectionData() {
  if (g_init && g_init->pf->data) g_init->pf->data->InitDirectionData(g_init->builder->grid);
}

void SPFInitPointToAreaData() {
  if (!g_init || !g_init->pf->data) return;
  if (!g_init->pf->data->InitPointToAreaData(g_init->builder->grid)) Abandon("too many complex blocks");
}

void SPFInitConnectData() {
  if (!g_init) return;
  const int32_t w = g_init->builder->W;
  g_init->left = 2;
  g_init->top = 2;
  // Rows and columns run from 2 to W - 3 inclusive, the cells that can join an area: for W = 64
  // that is 2 to 61.
  g_init->right = w - 3;
  g_init->bottom = w - 3;
  g_init->ly = 2;
}

bool SPFCalcConnectHighResQuant() {
  if (!g_init || !g_init->pf->data) return false;
  TSmartPathfinderInit& s = *g_init;
  s.pf->data->ConnectRow(s.ly, s.left, s.right, s.builder->grid);
  s.ly += 1;
  // One row is done per call. With W = 64 the 60th call handles row 61, moves ly to 62 and returns
  // false.
  return s.ly <= s.bottom;
}

void SPFIncreaseConnect() {
  if (!g_init || !g_init->pf->data) return;
  g_init->newLinks.clear();
  // Passing false only gathers the pairs, leaving the costly path searches to
  // SPFIncreaseConnectQuant in small portions.
  g_init->pf->data->CollectShortcuts(g_init->builder->areaCount, &g_init->newLinks, false);
  g_init->dwIdx = 0;
}

bool SPFIncreaseConnectQuant() {
  if (!g_init || !g_init->pf->data) return false;
  TSmartPathfinderInit& s = *g_init;
  // At most 10 pairs are handled per call, and dwIdx carries the position over. With 25 pairs the
  // calls return true, true, false; an empty list gives false at once.
  for (int32_t n = 0; n < kLinksPerQuantum && s.dwIdx < s.newLinks.size(); ++n, ++s.dwIdx) {
    const auto& p = s.newLinks[s.dwIdx];
    s.pf->data->AddLink(uint16_t(p.first), uint16_t(p.second));
  }
  return s.dwIdx < s.newLinks.size();
}

void SPFDone() {
  if (!g_init || !g_init->pf->data) return;
  CZNSmartPathfinder* pf = g_init->pf;
  if (g_pathfinder != pf) delete g_pathfinder;
  // Must precede the discard, which spares the pathfinder only when g_pathfinder already points to
  // it.
  g_pathfinder = pf;
  DiscardPathfinderInit();
}

// ---------------------------------------------------------------------------
// Persistence

void TAreaBuilder::Persist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  TPersistSection section(stream, "smartpathfinderinit");
  auto cellList = [&](std::vector<TPoint>* list, const char* tag, const char* item) {
    TPersistSection s(stream, tag);
    auto n = uint32_t(list->size());
    {
      TPersistXmlSection props(stream, "properties");
      stream->PersistDword(&n, "count");
    }
    if (loading) {
      // The count is checked at 8 bytes per point before the list is sized from it.
      stream->CheckCount(n, 8);
      list->assign(n, TPoint{});
    }
    for (TPoint& p : *list) {
      TPersistXmlSection obj(stream, "object");
      stream->PersistPoint(&p, item);
    }
  };
  cellList(&openTiles, "opentiles", "tile");
  stream->PersistLong(&scanX, "x");
  stream->PersistLong(&scanY, "y");
  stream->PersistLong(&areaCount, "areas");
  {
    TPersistSection g(stream, "smartpathgrid");
    // Read into a local so that W changes only once the size has been found to match the current
    // map's grid side.
    int32_t w = W;
    stream->PersistLong(&w, "size");
    if (loading) {
      if (w != SmartGridSide() || w < 6) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(uint32_t(w) * uint32_t(w), 4);
      W = w;
      grid.assign(size_t(W) * size_t(W), kNoCell);
    }
    stream->PersistMemory(grid.data(), uint32_t(grid.size() * 4), "data");
  }
  cellList(&areaCenters, "areacenters", "center");
  if (!loading) return;
  // Every value names an existing record.
  const bool countOk = areaCount >= 0 && areaCount <= kMaxSmartAreas && size_t(areaCount) == areaCenters.size();
  if (!countOk) throw CZNPersistException(ERR_INVALIDFORMAT);
  // The low 16 bits of a cell value are its area index: 0x00020005 names area 5 and needs an
  // areaCount of at least 6. Cells holding kNoCell are exempt.
  for (int32_t v : grid)
    if (v != kNoCell && int32_t(uint32_t(v) & 0xFFFF) >= areaCount) throw CZNPersistException(ERR_INVALIDFORMAT);
  for (const TPoint& c : openTiles)
    if (!Inside(c.x, c.y)) throw CZNPersistException(ERR_INVALIDFORMAT);
  for (const TPoint& c : areaCenters)
    if (!Inside(c.x, c.y)) throw CZNPersistException(ERR_INVALIDFORMAT);
  if (scanX < 3 || scanY < 3 || scanX > W + 3 || scanY > W + 3) throw CZNPersistException(ERR_INVALIDFORMAT);
}

void PersistPathfinderInit(CZNPersistStream* stream) {
  uint8_t delayed = g_init ? 1 : 0;
  stream->PersistByte(&delayed, "delayed");
  if (stream->IsLoading()) {
    if (delayed > 1) throw CZNPersistException(ERR_INVALIDFORMAT);
    // Loading replaces a running build even when the saved state holds none.
    DiscardPathfinderInit();
    if (!delayed) return;
    // BeginPathfinderInit is not used here: it would allocate a pathfinder and a builder that the
    // loaded ones then overwrite.
    g_init = new TSmartPathfinderInit();
  } else if (!delayed) {
    return;
  }
  TSmartPathfinderInit& s = *g_init;
  try {
    TPersistSection section(stream, "spfdelayed");
    CZNPersistent* got = PersistOwnedObject(stream, s.pf, "pf");
    if (stream->IsLoading()) {
      s.pf = KindOf<CZNSmartPathfinder>(got);
      if (!s.pf) {
        // s.pf is null after the failed cast, so the discard in the catch block could not free
        // this object.
        delete got;
        throw CZNPersistException(ERR_INVALIDFORMAT);
      }
      s.builder = new TAreaBuilder(0);
    }
    s.builder->Persist(stream);
    stream->PersistLong(&s.left, "left");
    stream->PersistLong(&s.top, "top");
    stream->PersistLong(&s.right, "right");
    stream->PersistLong(&s.bottom, "bottom");
    stream->PersistLong(&s.ly, "ly");
    auto n = uint32_t(s.newLinks.size());
    stream->PersistDword(&n, "linkssize");
    std::vector<int32_t> flat;
    if (stream->IsLoading()) {
      stream->CheckCount(n, 8);
      flat.assign(size_t(n) * 2, 0);
    } else {
      for (const auto& p : s.newLinks) {
        flat.push_back(p.first);
        flat.push_back(p.second);
      }
    }
    // Little-endian pairs of int32.
    std::vector<uint8_t> bytes(flat.size() * 4);
    for (size_t i = 0; i < flat.size(); ++i)
      for (int k = 0; k < 4; ++k) bytes[i * 4 + size_t(k)] = uint8_t(uint32_t(flat[i]) >> (8 * k));
    stream->PersistMemory(bytes.data(), uint32_t(bytes.size()), "newlinks");
    stream->PersistDword(&s.dwIdx, "dwidx");
    if (stream->IsLoading()) {
      s.newLinks.resize(n);
      const int32_t areas = s.builder->areaCount;
      for (size_t i = 0; i < n; ++i) {
        int32_t v[2];
        for (int j = 0; j < 2; ++j) {
          // The second value of pair 2 starts at byte (2 * 2 + 1) * 4 = 20.
          const uint8_t* b = &bytes[(i * 2 + size_t(j)) * 4];
          v[j] = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
          // Keeps both indices within the areas, so the later narrowing to uint16_t in
          // SPFIncreaseConnectQuant loses nothing.
          if (v[j] < 0 || v[j] >= areas) throw CZNPersistException(ERR_INVALIDFORMAT);
        }
        s.newLinks[i] = {v[0], v[1]};
      }
      const int32_t w = s.builder->W;
      // dwIdx may equal n, meaning all pairs are done, and ly may lie past the last row for the
      // same reason. The graph may still be absent if the save came before SPFInitData.
      if (s.dwIdx > n || s.ly < 0 || s.ly > w || s.left < 0 || s.right > w - 3 || s.bottom > w - 3 ||
          (s.pf->data && s.pf->data->areas.size() != size_t(areas)))
        throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  } catch (...) {
    // A failed load leaves no half-filled build, while a failed save keeps the running one
    // untouched.
    if (stream->IsLoading()) DiscardPathfinderInit();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Script functions

namespace {

// The step is a template argument, so each instantiation is a plain function usable as a script
// handler. The pushed bool is what a script loop tests to decide on another call.
template <bool (*Step)()>
int32_t BoolStep(ScriptStack* s, const uint8_t*) {
  s->PushBool(Step());
  return 0;
}
template <void (*Step)()>
int32_t VoidStep(ScriptStack*, const uint8_t*) {
  Step();
  return 0;
}

}  // namespace

// Returns 0 even when no build starts; a script load error shows up only in the log.
int32_t BuildSPFCommand(ScriptStack*, const uint8_t*) {
  RunPathfinderInit();
  return 0;
}

int32_t RegisterSmartPathfinderFunctions(ScriptHost* host) {
  const char* err = nullptr;
  auto add = [&](ScriptHandler h, const char* name, const char* signature) {
    // The first error is kept and stops the registrations after it, so the result is 1 if any one
    // failed.
    if (!err) err = host->RegisterFunctionBySignature(h, name, signature);
  };
  add(BoolStep<SPFFindAreasQuant>, "SPFFindAreas_Quant", "bool");
  add(VoidStep<SPFInitData>, "SPFInitData", "void");
  add(VoidStep<SPFInitDirectionData>, "SPFInitDirectionData", "void");
  add(VoidStep<SPFInitPointToAreaData>, "SPFInitPointToAreaData", "void");
  add(VoidStep<SPFInitConnectData>, "SPFInitConnectData", "void");
  add(BoolStep<SPFCalcConnectHighResQuant>, "SPFCalcConnectHighRes_Quant", "bool");
  add(VoidStep<SPFIncreaseConnect>, "SPFIncreaseConnect", "void");
  add(BoolStep<SPFIncreaseConnectQuant>, "SPFIncreaseConnect_Quant", "bool");
  add(VoidStep<SPFDone>, "SPFDone", "void");
  return err ? 1 : 0;
}
