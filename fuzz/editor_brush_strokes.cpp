// Fuzz entry: strokes of the decoration, height and terrain brushes on a
// 4096 x 4096 map (made once), driven by arbitrary bytes. Each 6-byte step picks a
// brush (decorations, one decoration, delete, raise or lower, smooth, set
// height, a terrain layer, water, a terrain group), its size and amount, a
// press point anywhere (also off the map) and a drag of a few steps. After
// the strokes, undoing everything must give back the grids as they were
// before the first stroke, and redoing everything the grids after the last.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/tools/decor_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/height_tool.h"
#include "editor/tools/terrain_tool.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "persist/thread_manager.h"

namespace {

std::vector<uint32_t> Words(const CZNMap& m);

// The map is made once (a map and the passability of all of it cost more
// than most inputs): every input starts from it as it was made, since
// undoing all of an input's strokes gives back its grids, which is checked.
struct World {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNMap* map = nullptr;
  std::vector<uint32_t> start;
  World() {
    SetGameThreadManagers(&sync, &real, &local);
    const int32_t types[16] = {1, 1, 1, 1, 2, 2, 3, 5, 6, 6, 5, 3, 4, 4, 7, 7};
    for (int32_t i = 0; i < 16; ++i) g_terrainTypes[i].type = types[i];
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    // A lake fringed with shore, so that the water rules have work.
    for (uint32_t y = 18; y <= 32; ++y)
      for (uint32_t x = 18; x <= 32; ++x) map->terrain->types.Set(x, y, (x < 20 || x > 30 || y < 20 || y > 30) ? 12 : 13);
    RebuildPassability(0, 0, 4095, 4095);
    start = Words(*map);
    light = Raw(map->terrain->light);
    transitions = Raw(map->terrain->transitions);
    SetCurrentMap(nullptr);
  }
  template <class Grid>
  static std::vector<uint8_t> Raw(const Grid& g) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(g.data);
    return std::vector<uint8_t>(bytes, bytes + g.GetDataSize());
  }
  // The grids that the checked ones derive (light from heights, transitions
  // from types) are put back as made, whatever the undo left in them.
  void RestoreDerived() {
    std::memcpy(map->terrain->light.data, light.data(), light.size());
    std::memcpy(map->terrain->transitions.data, transitions.data(), transitions.size());
  }
  std::vector<uint8_t> light, transitions;
};

std::vector<uint32_t> Words(const CZNMap& m) {
  std::vector<uint32_t> out;
  auto add = [&](const auto& g) { out.insert(out.end(), g.data, g.data + g.GetDataSize() / 4); };
  add(m.terrain->types);
  add(m.terrain->heights);
  add(m.decor);
  add(m.pass);
  return out;
}

CZNBrushToolWnd* MakeBrush(uint8_t kind, uint8_t amount) {
  switch (kind % 9) {
    case 0: {
      auto* t = new CZNDecorToolWnd({2, 3});
      t->SetDensity(amount % 101);
      return t;
    }
    case 1: return new CZNDecorToolWnd({4});
    case 2: return new CZNDecorToolWnd({});
    case 3:
      CZNHeightToolWnd::s_amount = int32_t(amount % 201) - 100;
      return new CZNHeightToolWnd(kHeightRaise);
    case 4: return new CZNHeightToolWnd(kHeightSmooth);
    case 5:
      CZNHeightToolWnd::s_amount = amount % 101;
      return new CZNHeightToolWnd(kHeightSet);
    case 6: return new CZNTerrainToolWnd({int32_t(amount % 16)});
    case 7: return new CZNTerrainToolWnd({13});
    default: return new CZNTerrainToolWnd({0, 1, 2, 3});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 600) return 0;
  static World world;
  CZNMap* map = world.map;
  SetCurrentMap(map);
  auto* undo = new CZNEditUndo(64 << 20);
  SetEditUndo(undo);
  const std::vector<uint32_t>& start = world.start;
  for (size_t n = 0; n + 6 <= size; n += 6) {
    const uint8_t* s = data + n;
    std::unique_ptr<CZNBrushToolWnd> tool(MakeBrush(s[0], s[1]));
    tool->SetBrushSize(s[0] / 9 % 5);
    int32_t x = (int32_t(s[2]) << 4) - 64, y = (int32_t(s[3]) << 4) - 64;
    TPoint v = MapToScreen(TPoint{std::clamp(x, 0, 4095), std::clamp(y, 0, 4095)});
    v.x += x < 0 ? x : 0;  // presses may lie off the map
    tool->OnLeftDown(v.x, v.y);
    for (int32_t step = 0; step < (s[4] & 3); ++step) {
      x += int32_t(s[5] & 15) * 16 - 120;
      y += int32_t(s[5] >> 4) * 16 - 120;
      v = MapToScreen(TPoint{std::clamp(x, 0, 4095), std::clamp(y, 0, 4095)});
      tool->OnLeftDrag(v.x, v.y);
    }
    tool->OnLeftUp(v.x, v.y);
  }
  const std::vector<uint32_t> end = Words(*map);
  while (undo->Undo(1)) {}
  if (Words(*map) != start) __builtin_trap();
  while (undo->Redo(1)) {}
  if (Words(*map) != end) __builtin_trap();
  // Back to the map as it was made, for the next input.
  while (undo->Undo(1)) {}
  if (Words(*map) != start) __builtin_trap();
  world.RestoreDerived();
  SetEditUndo(nullptr);
  delete undo;
  SetCurrentMap(nullptr);
  return 0;
}
