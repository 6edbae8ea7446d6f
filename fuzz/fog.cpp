// Fuzz entry: the fog of war over random views, terrain heights, sight
// objects and exploration. The bytes choose the map size, the viewport,
// the two modes, up to 64 sight-giving units (position, sight, owner),
// heights and explored circles, then a sequence of steps: scrolls and
// resizes of the view, ticks of the fade, computations, draws into a frame
// and samples at arbitrary map points. Nothing may read or write outside a
// buffer, whatever the rectangles.
//
// The game, the two maps (4096 and 8192 units a side), the depth table and
// the frame are made once. Every input starts from them as made: the
// heights it set are put back, its exploration is made anew (as loading a
// map does), its units are deleted, and the terrain's cached picture and
// the view go with the input.
//
// The terrain's own picture is not drawn: every viewport change made the
// view's terrain cache render up to 2048 x 1200 pixels, two thirds of the
// time of an input, while the fog reads only the terrain's heights (the
// picture is the terrain_render entry's subject). The maps' light grids are
// empty, which leaves the cache blank.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/draw_item.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint32_t U8() { return n ? (--n, *p++) : 0; }
  uint32_t U16() { return U8() | (U8() << 8); }
  int32_t S16() { return static_cast<int16_t>(U16()); }
};

struct World {
  CZNBasicGame* game = nullptr;
  CZNMap* maps[2] = {};
  std::vector<uint8_t> heights[2];  // each map's height grid as made
  CBitmap frame;
  World() {
    ResetHandles();
    game = new CZNBasicGame();
    g_shell.game = game;
    for (int32_t n = 0; n < 4; ++n) game->GetPlayer(n)->SetID(n);
    game->SetLocalPlayer(0);
    for (int32_t i = 0; i < 2; ++i) {
      CZNMap* map = maps[i] = new CZNMap(i ? 8192 : 4096, i ? 8192 : 4096);
      map->terrain->light.CopyFrom(ZNGrid32x8());  // no light: the terrain cache stays blank
      const ZNGrid32x8& h = map->terrain->heights;
      const auto* bytes = reinterpret_cast<const uint8_t*>(h.data);
      heights[i].assign(bytes, bytes + h.GetDataSize());
    }
    ZBinTable table;
    table.startDepths = {0};
    table.sortFlags = {1};
    g_zbinTable = new ZBinTable(table);
    frame.Create(640, 480, PIXEL_TYPE_555, nullptr, 1, 0);
  }
  // Puts an input's map back as made.
  void Restore(int32_t i) {
    CZNMap* map = maps[i];
    std::memcpy(map->terrain->heights.data, heights[i].data(), heights[i].size());
    map->terrain->FreeRendering();
    delete map->exploration;
    map->exploration = new CZNExploration(uint32_t(map->Width()), &map->rect);
    map->exploration->Start();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static World world;
  Bytes in{data, size};
  const int32_t which = (in.U8() & 1) ? 1 : 0;
  const uint32_t mapSize = which ? 8192 : 4096;
  CZNMap* map = world.maps[which];
  SetCurrentMap(map);
  CBitmap& frame = world.frame;
  auto* view = new CZNView;
  view->SetScrollBoundsFromRect(map->rect);
  const uint32_t modes = in.U8();
  for (uint32_t k = in.U8() & 31; k > 0; --k)
    if (map->terrain) map->terrain->heights.Set(in.U8() & 127, in.U8() & 127, in.U8());
  for (uint32_t k = in.U8() & 15; k > 0; --k)
    map->exploration->ExploreArea(int32_t(in.U16() % mapSize), int32_t(in.U16() % mapSize), int32_t(in.U16() & 2047),
                                  in.U8() & 0xF);
  std::vector<CZNScriptObj*> units;
  for (uint32_t k = in.U8() & 63; k > 0; --k) {
    auto* o = new CZNScriptObj();
    const int32_t player = int32_t(in.U8() & 3);
    o->dwFlags = (1u << player) | kMapObjUnit | ((in.U8() & 1) ? uint32_t(kMapObjHidden) : 0u);
    o->health = o->maxhealth = 10;
    o->sight = int32_t(in.U16() & 4095);
    o->MapSlotObj::SetPos(int32_t(in.U16() % mapSize), int32_t(in.U16() % mapSize));
    units.push_back(o);
  }
  view->SetViewport(TRect{in.S16(), in.S16(), in.S16(), in.S16()}, nullptr);
  auto* fog = new CZNFog(world.game->GetRealTimeThreadManager());
  if (!(modes & 1)) fog->VisibleOff();
  if (!(modes & 2)) fog->ExplVisibleOff();
  fog->OnViewChanged();
  for (uint32_t step = 0; step < 24 && in.n; ++step) {
    switch (in.U8() % 6) {
      case 0: {
        TRect r = view->GetViewport();
        r.OffsetBy(in.S16() % 2048, in.S16() % 2048);
        view->SetViewport(r, nullptr);
        break;
      }
      case 1: {
        const int32_t l = in.S16(), t = in.S16();
        view->SetViewport(TRect{l, t, l + int32_t(in.U16() % 2048), t + int32_t(in.U16() % 1200)}, nullptr);
        break;
      }
      case 2:
        fog->Tick();
        break;
      case 3: {
        const TRect r = fog->GetFogRect();
        fog->ComputeRect(r.left + in.S16(), r.top + in.S16(), r.right + in.S16(), r.bottom + in.S16(), in.U8() & 1);
        break;
      }
      case 4: {
        CMemoryDC dc(&frame);
        const TRect v = view->GetViewport();
        dc.OffsetOrigin(static_cast<int16_t>(-v.left), static_cast<int16_t>(-v.top));
        TShortRect clip;
        clip.Set(static_cast<int16_t>(v.left + in.S16() % 700), static_cast<int16_t>(v.top + in.S16() % 500),
                 static_cast<int16_t>(v.left + int32_t(in.U16() % 700)), static_cast<int16_t>(v.top + int32_t(in.U16() % 500)));
        dc.SetClipRect(clip);
        fog->Draw(&dc, nullptr);
        break;
      }
      default:
        (void)fog->Sample(in.S16() * 4, in.S16() * 4);
        for (CZNScriptObj* o : units) {
          if (!o->visual) new CZNVisibleObj(o);
          (void)fog->IsObjShown(o->visual);
        }
        fog->UpdateObjVisibility();
        break;
    }
  }
  delete fog;
  for (CZNScriptObj* o : units) {
    o->RemoveFromMap();
    delete o;
  }
  DestroyMapView();
  world.Restore(which);
  SetCurrentMap(nullptr);
  return 0;
}
