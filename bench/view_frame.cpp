// The map view's per-frame bookkeeping: marking 500 sprite-sized rectangles
// dirty and taking the dirty rectangles out (goal: 50 us or less), and
// re-sorting 500 draw items after they moved (goal: 50 us or less).
// The view with what stands on the map: a full 1024 x 768 frame of 500
// two-layer object visuals, 100 decorations and the health bars drawn
// through CZNView::Draw (goal: 4 ms or less on one core); PickObjectAt over
// 500 visuals on a hit (goal: 50 us); a streaming step of a 16384 map with
// 5000 objects (goal: 0.3 ms); RebuildPassability of a whole 16384 map
// (goal: 0.5 s).
// Whole frames of the game map window (CZNGameWnd::Update over a textured,
// relief terrain with its cache, drawing the dirty rectangles and presenting
// through the headless main window): a typical frame of play (300 units, 60
// of them walking, 12 decor animations; goal 1 ms), a 64-pixel scroll
// (goal 2.5 ms), a jump that re-renders the whole cache (goal 14 ms), and a
// full frame from a valid cache (500 two-layer units, 100 decorations,
// bars; goal 4 ms) beside its yardstick in the same run: the same 500 units
// blitted directly + the cache blit + the whole present (goal: the frame at
// most 1.5 times the yardstick). The typical frame again with the fog of
// war over it (goal: at most 1.3 times the typical frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/gameplay/player.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/draw_item.h"
#include "game/view/view.h"
#include "game/view/visible.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/visual_owner.h"
#include "game/map/terrain.h"
#include "game/view/game_wnd.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_type.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "gfx/system.h"
#include "os/display.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"

namespace {

class BenchVisible : public CZNVisible {
 public:
  void Draw(CDC*, CZNDrawItem*) override {}
  CZNDrawItem item;
};

std::vector<TRect> SpriteRects(int32_t count) {
  std::vector<TRect> rects;
  uint32_t seed = 5;
  for (int32_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t x = int32_t((seed >> 8) % 1000), y = int32_t((seed >> 18) % 600);
    rects.push_back(TRect{x, y, x + 47, y + 63});
  }
  return rects;
}

void BM_MarkAndTakeDirtyRects(benchmark::State& state) {
  ZBinTable table;
  table.startDepths = {0};
  table.sortFlags = {1};
  g_zbinTable = new ZBinTable(table);
  auto view = std::make_unique<CZNView>();
  view->SetScrollBoundsFromRect(TRect{0, 0, 4095, 4095});
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  const std::vector<TRect> rects = SpriteRects(500);
  std::vector<TRect> out(512);
  for (auto _ : state) {
    for (const TRect& r : rects) view->InvalidateRect(r);
    benchmark::DoNotOptimize(view->GetDirtyRects(out.data(), 512));
  }
  state.SetItemsProcessed(state.iterations() * 500);
}

void BM_ResortMovedItems(benchmark::State& state) {
  ZBinSet bins;
  ZBinTable table;
  table.startDepths = {0, 1000};
  table.sortFlags = {1, 0};
  bins.CopyFrom(table);
  std::vector<std::unique_ptr<BenchVisible>> items;
  const std::vector<TRect> rects = SpriteRects(500);
  for (const TRect& r : rects) {
    items.push_back(std::make_unique<BenchVisible>());
    items.back()->SetPosition(r.left, r.top);
    items.back()->item.Insert(&bins, items.back().get(), 100, 0);
  }
  int32_t step = 0;
  for (auto _ : state) {
    // Every item walks a few pixels, as units do between frames.
    step ^= 1;
    for (auto& v : items) {
      v->item.y += step ? 3 : -3;
      v->item.x += step ? -2 : 2;
      v->item.Resort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 500);
}

// --- The view with visuals ------------------------------------------------

CZNRLEImage* Sprite(int32_t w, int32_t h, uint32_t colour) {
  CBitmap b;
  b.Create(static_cast<int16_t>(w), static_cast<int16_t>(h), PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t dx = x - w / 2, dy = y - h / 2;
      const bool inside = dx * dx * 4 * h * h + dy * dy * 4 * w * w < w * w * h * h;
      b.SetPixel(x, y, inside ? colour + uint32_t((x ^ y) & 7) : 0x7C1F);
    }
  auto* image = new CZNRLEImage;
  CBitmap* sources[] = {&b};
  image->CreateFromBitmaps(sources, 1, 1, 1, ZN_KIND_HICOLOR);
  return image;
}

// A body and a shadow layer, as units have.
std::unique_ptr<CZNEntity> TwoLayerEntity() {
  auto e = std::make_unique<CZNEntity>();
  e->images[0] = Sprite(48, 64, 0x0210);
  e->images[1] = Sprite(40, 16, 0x0000);
  e->imageCount = 2;
  e->variations = 1;
  e->layerCount = 2;
  e->layers[0] = TZNEntityLayer{{}, 0, 100, -24, -60, 0, 0, 100};
  e->layers[1] = TZNEntityLayer{{}, 1, 90, -20, -8, 0, 0, 100};
  e->stateCount = 1;
  e->Finish("bench.ent.xml");
  return e;
}

class BenchOwner : public MapSlotObj, public CZNVisualOwner {
 public:
  BenchOwner(CZNEntity* e, int32_t px, int32_t py) : entity(e) {
    dwFlags = kMapObjUnit;
    SetPos(px, py);
  }
  CZNVisualOwner* AsVisualOwner() override { return this; }
  MapSlotObj* GetSlotObj() override { return this; }
  CZNEntity* GetEntity() const override { return entity; }
  TPoint GetSmoothPos() const override { return GetPos(); }
  void UpdateVisual() override {
    if (auto* v = dynamic_cast<CZNVisibleObj*>(visual)) {
      const TPoint s = MapToScreen(GetPos());
      v->SetAnim(0, 0, &s);
      v->SetBar(0x03E0, 20, -70);
    }
  }
  void SetPosFromView() override {
    if (visual || !entity) return;
    auto* v = new CZNVisibleObj(this);
    v->Start();
  }
  int32_t GetClassRadius() override { return 16; }
  int32_t GetSelectionRadius() override { return 20; }
  int32_t GetHidesUnits() override { return 0; }
  bool IsUnit() override { return true; }
  CZNEntity* entity;
};

struct ViewScene {
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  std::unique_ptr<CZNEntity> unit = TwoLayerEntity();
  std::unique_ptr<CZNEntity> tree = TwoLayerEntity();
  std::vector<std::unique_ptr<BenchOwner>> owners;
  CZNMap* map = nullptr;
  CZNView* view = nullptr;

  ViewScene(uint32_t mapSize, int32_t objects, bool withEntity) {
    InstallRleBlitters();
    InstallRleBlendBlitters();
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
    map = new CZNMap(mapSize, mapSize);
    SetCurrentMap(map);
    ZBinTable table;
    table.startDepths = {0};
    table.sortFlags = {1};
    g_zbinTable = new ZBinTable(table);
    g_decorTypes.entities[1] = tree.get();
    uint32_t seed = 11;
    for (int32_t i = 0; i < objects; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int32_t x = 64 + int32_t((seed >> 4) % (mapSize - 128));
      seed = seed * 1103515245u + 12345u;
      const int32_t y = 64 + int32_t((seed >> 4) % (mapSize - 128));
      owners.push_back(std::make_unique<BenchOwner>(withEntity ? unit.get() : nullptr, x, y));
    }
    view = new CZNView;
  }
  ~ViewScene() {
    DestroyMapView();
    owners.clear();
    g_decorTypes.entities[1] = nullptr;
    SetCurrentMap(nullptr);
    map->KillAllThreads();
    delete map;
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
};

void BM_FullFrameWithVisuals(benchmark::State& state) {
  // 500 units within the first screen, 100 decorations among them.
  ViewScene scene(4096, 0, true);
  uint32_t seed = 3;
  for (int32_t i = 0; i < 500; ++i) {
    seed = seed * 1103515245u + 12345u;
    scene.owners.push_back(std::make_unique<BenchOwner>(scene.unit.get(), 40 + int32_t((seed >> 4) % 980),
                                                        100 + int32_t((seed >> 14) % 980)));
  }
  for (int32_t i = 0; i < 100; ++i) scene.map->decor.SetAt(64 * (i % 16), 128 + 64 * (i / 16), 1);
  scene.view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  scene.view->CreateLayers();
  g_healthBarMode = 1;
  CBitmap frame;
  frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0);
  std::vector<CZNDrawItem*> items;
  const TRect all{0, 0, 1023, 767};
  for (auto _ : state) {
    CMemoryDC dc(&frame);
    scene.view->CollectDrawItems(&items, true);
    scene.view->Draw(&dc, all, items.data(), static_cast<int32_t>(items.size()));
  }
  g_healthBarMode = 0;
  state.SetItemsProcessed(state.iterations());
}

void BM_PickObjectAt(benchmark::State& state) {
  ViewScene scene(4096, 0, true);
  uint32_t seed = 9;
  for (int32_t i = 0; i < 500; ++i) {
    seed = seed * 1103515245u + 12345u;
    scene.owners.push_back(std::make_unique<BenchOwner>(scene.unit.get(), 40 + int32_t((seed >> 4) % 980),
                                                        100 + int32_t((seed >> 14) % 980)));
  }
  scene.view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  const TPoint at = MapToScreen(scene.owners[250]->GetPos());
  const TPoint hit{at.x, at.y - 30};
  for (auto _ : state) benchmark::DoNotOptimize(scene.view->PickObjectAt(hit, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}

void BM_StreamingStep(benchmark::State& state) {
  ViewScene scene(16384, 5000, true);
  scene.view->SetViewport(TRect{4000, 3000, 5023, 3767}, nullptr);
  // The streaming of a 64-pixel scroll alone (the terrain cache's strip is
  // the scroll frame's business).
  const TRect a{4000, 3000, 5023, 3767}, b{4064, 3000, 5087, 3767};
  int32_t step = 0;
  for (auto _ : state) {
    step ^= 1;
    scene.view->UpdateVisualsForViewport(step ? a : b, step ? b : a);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RebuildPassability16384(benchmark::State& state) {
  ViewScene scene(16384, 0, false);
  for (int32_t i = 0; i < 4000; ++i) scene.map->decor.SetAt(64 * (i % 250), 64 * (i / 16), 1);
  scene.tree->footprint = new ZNGrid16x1(2048, 2048);
  scene.tree->footprint->SetAt(1008, 1024, 1);
  for (auto _ : state) RebuildPassability(0, 0, 16383, 16383);
  state.SetItemsProcessed(state.iterations());
}


// --- Whole frames of the game map window ----------------------------------

// A sheet of `rows` frames of a blob sprite (one column).
CZNRLEImage* SpriteRows(int32_t w, int32_t h, int32_t rows, uint32_t colour) {
  CBitmap b;
  b.Create(static_cast<int16_t>(w), static_cast<int16_t>(h * rows), PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < h * rows; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t dx = x - w / 2, dy = y % h - h / 2, grow = y / h;
      const int32_t rw = w - 2 * grow;
      const bool inside = dx * dx * 4 * h * h + dy * dy * 4 * rw * rw < rw * rw * h * h;
      b.SetPixel(x, y, inside && !(x == 0 && y == 0) ? colour + uint32_t((x ^ y) & 7) : 0x7C1F);
    }
  auto* image = new CZNRLEImage;
  CBitmap* sources[] = {&b};
  image->CreateFromBitmaps(sources, 1, 1, rows, ZN_KIND_HICOLOR);
  return image;
}

// A tree: trunk and canopy, whose canopy sways (animation 0, 4 x 100 ms).
std::unique_ptr<CZNEntity> SwayingTree() {
  auto e = std::make_unique<CZNEntity>();
  e->images[0] = SpriteRows(56, 72, 4, 0x0140);
  e->images[1] = SpriteRows(48, 16, 1, 0x0000);
  e->imageCount = 2;
  e->variations = 1;
  e->layerCount = 2;
  e->layers[0] = TZNEntityLayer{{}, 0, 100, -28, -70, 0, 0, 100};
  e->layers[1] = TZNEntityLayer{{}, 1, 90, -24, -8, 0, 0, 100};
  e->stateCount = 1;
  auto* a = new CZNAnim;
  a->frames = 4;
  for (int32_t i = 0; i < 4; ++i) a->frameDuration[i] = 100;
  a->startState = 0;
  a->endState = 0;
  for (int32_t l = 0; l < 32; ++l) a->replaceImage[l] = -1;
  a->replaceImage[0] = 0;
  a->replaceOffset[0][0] = -28;
  a->replaceOffset[0][1] = -70;
  e->anims[0] = a;
  e->animCount = 1;
  e->Finish("tree.ent.xml");
  return e;
}

// The game's window system over the headless video backend, a 4096 map with
// a relief terrain of two textured types, its view and the map window.
struct WindowScene {
  CMessageQueue queue{CMessageQueue::kCapacity, CMessageQueue::kFilters};
  COSSystem* system = nullptr;
  COSWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  std::unique_ptr<CZNEntity> unit = TwoLayerEntity();
  std::unique_ptr<CZNEntity> tree = SwayingTree();
  std::vector<std::unique_ptr<BenchOwner>> owners;
  CZNMap* map = nullptr;
  CZNView* view = nullptr;
  CZNGameWnd* wnd = nullptr;
  uint32_t now = 0;

  WindowScene() {
    if (!os::VideoInit(os::VideoBackend::Headless)) {
      os::VideoShutdown();
      os::VideoInit(os::VideoBackend::Headless);
    }
    InstallRleBlitters();
    InstallRleBlendBlitters();
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
    system = new COSSystem(&queue);
    main = KindOf<COSWindow>(system->CreateMainWindow());
    main->SetFullScreenFlag(false);
    main->SetArea(TShortRect{0, 0, 1023, 767}, 1);
    main->Create();
    main->SetPixelType(PIXEL_TYPE_555);
    desktop = new CDesktop(main);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    BuildTerrain();
    ZBinTable table;
    table.startDepths = {0};
    table.sortFlags = {1};
    g_zbinTable = new ZBinTable(table);
    g_decorTypes.entities[1] = tree.get();
    for (int32_t& p : g_decorTypes.phases[1]) p = 0;
  }
  ~WindowScene() {
    delete wnd;
    DestroyMapView();
    owners.clear();
    g_decorTypes = DecorTypeTables();
    g_decorAnimCount = 0;
    g_healthBarMode = 0;
    delete system;  // the desktop and its windows with it
    SetCurrentMap(nullptr);
    map->KillAllThreads();
    delete map;
    FreeGameTerrainTypes();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
  void BuildTerrain() {
    auto texture = [](uint16_t base) {
      auto* b = new CBitmap;
      b->Create(64, 64, PIXEL_TYPE_555, nullptr, 1, 0);
      for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) b->SetPixel(x, y, base + uint32_t(((x * 7) ^ (y * 3)) & 15));
      return b;
    };
    g_terrainTypes[0].SetTexture(texture(0x0200));
    g_terrainTypes[1].SetTexture(texture(0x2940));
    g_terrainTypeCount = 2;
    CZNTerrain* t = map->terrain;
    for (uint32_t c = 0; c < 128; ++c)
      for (uint32_t r = 0; r < 128; ++r) {
        t->heights.Set(c, r, (c * 13 + r * 7) % 60);
        t->light.Set(c, r, 12 + (c + r) % 8);
      }
    // Types and transitions are kept per 64-unit cell.
    for (uint32_t c = 0; c < 64; ++c)
      for (uint32_t r = 0; r < 64; ++r) t->types.Set(c, r, ((c / 3) ^ (r / 2)) & 1);
    t->masks = new TransitionMasks;
    TerrainMask half;
    half.width = 64;
    half.height = 45;
    half.pixels.resize(64 * 45);
    for (int32_t i = 0; i < 64 * 45; ++i) half.pixels[i] = static_cast<uint8_t>((i % 64) * 4);
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) t->masks->SetSource(row, column, half);
    t->masks->Finish();
  }
  // `count` units spread over the screen of the viewport at (0, 0).
  void AddUnits(int32_t count, uint32_t seed) {
    for (int32_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      owners.push_back(std::make_unique<BenchOwner>(unit.get(), 40 + int32_t((seed >> 4) % 980),
                                                    120 + int32_t((seed >> 14) % 1000)));
    }
  }
  // Decorations in cells of the first screen.
  void AddDecorations(int32_t count) {
    for (int32_t i = 0; i < count; ++i) map->decor.SetAt(32 + 96 * (i % 10), 160 + 96 * (i / 10), 1);
  }
  // Opens the view and the map window on the viewport (objects and
  // decorations stream in) and draws the first frame.
  void Show(const TRect& viewport) {
    view = new CZNView;
    view->SetViewport(viewport, nullptr);
    wnd = new CZNGameWnd(desktop, view, TShortRect{0, 0, 1023, 767});
    view->InvalidateRect(view->GetViewport());
    wnd->Update();
  }
  void Step(uint32_t ms) {
    now += ms;
    local.RunUntil(now);
    real.RunUntil(now);
  }
};

// The pixels of a presented rectangle (0 for an empty one).
double Area(const TRect& r) { return r.IsEmpty() ? 0.0 : double(r.right - r.left + 1) * (r.bottom - r.top + 1); }

// A typical frame of play: 300 units of which 60 walk 2 pixels a frame,
// 12 decorations playing their animation, bars on; only what changed is
// drawn and presented.
void BM_GameWndTypicalFrame(benchmark::State& state) {
  WindowScene scene;
  g_healthBarMode = 1;
  scene.AddUnits(300, 21);
  scene.AddDecorations(12);
  scene.Show(TRect{0, 0, 1023, 767});
  int32_t frame = 0;
  double presented = 0;
  for (auto _ : state) {
    const int32_t step = (frame++ / 20) % 2 ? -2 : 2;
    for (int32_t i = 0; i < 60; ++i) {
      BenchOwner* o = scene.owners[size_t(i) * 5].get();
      o->x += step;
      if (auto* v = o->visual) {
        const TPoint s = MapToScreen(o->GetPos());
        v->SetAnim(0, 0, &s);
      }
    }
    scene.Step(16);
    scene.wnd->Update();
    presented += Area(scene.wnd->GetPresented());
  }
  state.counters["decor_anims"] = g_decorAnimCount;
  state.counters["presented_px"] = benchmark::Counter(presented, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}

// The same typical frame with the fog of war over the view: goal at most
// 1.3 times BM_GameWndTypicalFrame in the same run. The fog would hide
// units on unseen ground, leaving less to draw than the plain frame has;
// these objects keep their unit visuals but not the unit flag that the fog
// hides by, so the same sprites walk and are drawn under the fog.
// Arg 0: no player, the whole view explored but unseen, every drawn pixel
// darkened (the worst case). Arg 1: the local player's 24 scouts (sight
// 300) see the left half of the view, as a player's own army does; the
// rest is darkened.
void BM_GameWndTypicalFrameWithFog(benchmark::State& state) {
  // The game (for the local player) before the scene, which then puts its
  // own thread managers in place.
  std::unique_ptr<CZNBasicGame> game;
  if (state.range(0)) {
    game = std::make_unique<CZNBasicGame>();
    g_shell.game = game.get();
    game->GetPlayer(0)->SetID(0);
    game->SetLocalPlayer(0);
  }
  WindowScene scene;
  std::vector<std::unique_ptr<CZNScriptObj>> scouts;
  if (game) {
    scene.map->exploration->ExploreAll();
    for (int32_t i = 0; i < 24; ++i) {
      auto o = std::make_unique<CZNScriptObj>();
      o->dwFlags = 1 | kMapObjUnit;
      o->health = o->maxhealth = 100;
      o->sight = 300;
      o->MapSlotObj::SetPos(64 + 150 * (i % 4), 64 + 250 * (i / 4));
      scouts.push_back(std::move(o));
    }
  }
  g_healthBarMode = 1;
  scene.AddUnits(300, 21);
  scene.AddDecorations(12);
  scene.Show(TRect{0, 0, 1023, 767});
  for (auto& o : scene.owners) o->dwFlags &= ~kMapObjUnit;
  CZNFog fog(&scene.real);
  fog.OnViewChanged();
  fog.Start();
  scene.view->InvalidateRect(scene.view->GetViewport());
  scene.wnd->Update();
  int32_t frame = 0;
  double presented = 0;
  for (auto _ : state) {
    const int32_t step = (frame++ / 20) % 2 ? -2 : 2;
    for (int32_t i = 0; i < 60; ++i) {
      BenchOwner* o = scene.owners[size_t(i) * 5].get();
      o->x += step;
      if (auto* v = o->visual) {
        const TPoint s = MapToScreen(o->GetPos());
        v->SetAnim(0, 0, &s);
      }
    }
    scene.Step(16);
    scene.wnd->Update();
    presented += Area(scene.wnd->GetPresented());
  }
  state.counters["presented_px"] = benchmark::Counter(presented, benchmark::Counter::kAvgIterations);
  int32_t shown = 0;
  for (auto& o : scene.owners)
    if (o->visual && !o->visual->IsHidden()) ++shown;
  state.counters["shown"] = shown;
  state.counters["seen_at_100_300"] = fog.Sample(100, 300 * 256 / 181) >= CZNFog::kHideBelow;
  state.SetItemsProcessed(state.iterations());
  for (auto& o : scouts) o->RemoveFromMap();
  scouts.clear();
  g_shell.game = nullptr;
}

// A 64-pixel scroll: the kept pixels move in the frame, the cache renders
// the exposed strip, streaming runs and the strip is drawn and presented.
void BM_GameWndScroll64(benchmark::State& state) {
  WindowScene scene;
  g_healthBarMode = 1;
  scene.AddUnits(300, 23);
  scene.AddDecorations(60);
  scene.Show(TRect{256, 0, 1279, 767});
  int32_t frame = 0;
  for (auto _ : state) {
    const int32_t dx = (frame++ / 8) % 2 ? -64 : 64;
    TRect v = scene.view->GetViewport();
    v.OffsetBy(dx, 0);
    scene.view->SetViewport(v, scene.main->GetBackBuffer());
    scene.wnd->Update();
  }
  state.SetItemsProcessed(state.iterations());
}

// A jump between two places that share nothing: the whole cache is
// rendered again, the visuals stream out and in, the whole window drawn.
void BM_GameWndJump(benchmark::State& state) {
  WindowScene scene;
  g_healthBarMode = 1;
  scene.AddUnits(300, 25);
  scene.AddDecorations(60);
  scene.Show(TRect{0, 0, 1023, 767});
  const TRect a{0, 0, 1023, 767}, b{2048, 1400, 3071, 2167};
  int32_t frame = 0;
  for (auto _ : state) {
    scene.view->SetViewport(frame++ % 2 ? a : b, scene.main->GetBackBuffer());
    scene.wnd->Update();
  }
  state.SetItemsProcessed(state.iterations());
}

// The full frame from a valid cache: 500 two-layer units, 100 decorations,
// bars, the whole window drawn and presented.
void BM_GameWndFullFrame(benchmark::State& state) {
  WindowScene scene;
  g_healthBarMode = 1;
  scene.AddUnits(500, 27);
  scene.AddDecorations(100);
  scene.Show(TRect{0, 0, 1023, 767});
  for (auto _ : state) {
    scene.view->InvalidateRect(scene.view->GetViewport());
    scene.wnd->Update();
  }
  state.SetItemsProcessed(state.iterations());
}

// Its yardstick: the same 500 units' two layers blitted directly, the
// cache blit and the whole present, with nothing of the view in between.
void BM_GameWndFullFrameYardstick(benchmark::State& state) {
  WindowScene scene;
  scene.AddUnits(500, 27);
  scene.Show(TRect{0, 0, 1023, 767});
  const TShortRect whole{0, 0, 1023, 767};
  for (auto _ : state) {
    CDC* dc = scene.main->BeginDraw(true);
    scene.map->terrain->Draw(dc);
    for (const auto& o : scene.owners) {
      const TPoint s = MapToScreen(o->GetPos());
      for (int32_t l = 0; l < 2; ++l) {
        const TZNEntityLayer& layer = scene.unit->layers[l];
        CZNImage* image = scene.unit->images[layer.image];
        image->SetFrame(0, 0);
        image->BlitFrame(dc, s.x + layer.offsetX, s.y + layer.offsetY, nullptr);
      }
    }
    scene.main->EndDraw(dc, &whole, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FullFrameWithVisuals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickObjectAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildPassability16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkAndTakeDirtyRects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResortMovedItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameWndTypicalFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameWndTypicalFrameWithFog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameWndScroll64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameWndJump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameWndFullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameWndFullFrameYardstick)->Unit(benchmark::kMillisecond);
