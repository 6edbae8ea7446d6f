// Fuzz entry: the editor's terrain undo buffer driven by arbitrary bytes.
// Each 8-byte step is a push of a rectangle (any size, also past the map's
// edges or reversed) for any grid flags, followed by a brush-like change of
// the cells, or an undo or redo of one record or a whole group, with a
// memory limit from the first byte. After every step the memory in use is
// the sum of both lists' snapshot sizes, the counts agree with the lists,
// and every record lies inside the map; at the end undoing everything and
// redoing everything again must give back the grids of the last push.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/tools/edit_undo.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "persist/thread_manager.h"

namespace {

struct World {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  World() { SetGameThreadManagers(&sync, &real, &local); }
};

void Check(const CZNEditUndo& undo, const CZNMap& map) {
  int64_t sum = 0;
  for (const TZNUndoRecord* r : undo.UndoList()) {
    sum += r->GetSize();
    if (r->left < 0 || r->top < 0 || r->right > map.rect.right || r->bottom > map.rect.bottom) __builtin_trap();
  }
  for (const TZNUndoRecord* r : undo.RedoList()) sum += r->GetSize();
  if (sum != undo.GetMemoryInUse()) __builtin_trap();
  if (undo.GetRecordCount() != static_cast<int32_t>(undo.UndoList().size())) __builtin_trap();
  if (undo.GetUndoneCount() != static_cast<int32_t>(undo.RedoList().size())) __builtin_trap();
  if (undo.GetUndoneCount() > undo.GetRecordCount()) __builtin_trap();
}

std::vector<uint32_t> Words(const CZNMap& m) {
  std::vector<uint32_t> out;
  auto add = [&](const auto& g) { out.insert(out.end(), g.data, g.data + g.GetDataSize() / 4); };
  add(m.terrain->types);
  add(m.terrain->heights);
  add(m.decor);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static World world;
  CZNMap* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  {
    CZNEditUndo undo(int32_t(data[0]) * 512);
    for (size_t n = 1; n + 8 <= size; n += 8) {
      const uint8_t* s = data + n;
      const int32_t x = (int32_t(s[1]) << 5) - 512, y = (int32_t(s[2]) << 5) - 512;
      const int32_t w = (int32_t(s[3]) << 4) - 256, h = (int32_t(s[4]) << 4) - 256;
      switch (s[0] % 4) {
        case 0:
        case 1: {
          undo.Push(x, y, x + w, y + h, s[0] & 4, (s[5] & 15) | 1);
          for (int32_t cy = std::max(y, 0); cy <= std::min(y + h, 4095); cy += 32)
            for (int32_t cx = std::max(x, 0); cx <= std::min(x + w, 4095); cx += 32) {
              map->terrain->types.SetAt(cx, cy, s[6]);
              map->terrain->heights.SetAt(cx, cy, s[7]);
              map->decor.SetAt(cx, cy, s[6] ^ s[7]);
            }
          break;
        }
        case 2: undo.Undo(s[1] & 1); break;
        default: undo.Redo(s[1] & 1); break;
      }
      Check(undo, *map);
    }
    // Whatever was undone comes back: redo everything, undo everything,
    // redo everything again.
    while (undo.Redo(1)) {}
    const std::vector<uint32_t> end = Words(*map);
    while (undo.Undo(1)) {}
    while (undo.Redo(1)) {}
    Check(undo, *map);
    if (Words(*map) != end) __builtin_trap();
  }
  SetCurrentMap(nullptr);
  delete map;
  return 0;
}
