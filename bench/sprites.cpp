// Sprite drawing through the game-image path (CZNRLEImage::BlitFrame into a
// 1024 x 768 555 back buffer): sprites per second for 64 x 64 frames of each
// kind, and whole scenes of 500 sprites of a mix of kinds in milliseconds
// (the goal: under 4 ms per scene on one core). The same scene drawn as
// entity visuals through the map view's Draw (draw items in their bin,
// sector tests, per-layer parameters) should cost at most 1.25 times the
// direct blits.
//
// The frames are blob-shaped (about two thirds opaque, with holes and a
// ragged edge), like unit and building sprites.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/view/entity.h"
#include "game/view/view.h"
#include "game/view/visible_entity.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/rle_block.h"
#include "sprites/rle_pack.h"
#include "sprites/zn_image.h"

namespace {

constexpr int16_t kWidth = 1024;
constexpr int16_t kHeight = 768;
constexpr int16_t kFrame = 64;
constexpr int32_t kFrames = 8;  // 8 x 1 frames per sheet

uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// True for the opaque pixels of frame f: a ragged ellipse with holes.
bool Opaque(int32_t f, int32_t x, int32_t y, uint32_t noise) {
  const int32_t dx = x - 32, dy = y - 34;
  const int32_t rx = 22 + f % 5, ry = 27 - f % 3;
  const int32_t d = dx * dx * ry * ry + dy * dy * rx * rx;
  const int32_t limit = rx * rx * ry * ry;
  if (d > limit + static_cast<int32_t>(noise % 3) * limit / 10) return false;
  return (noise % 23) != 0;  // small holes
}

// A 24-bit sheet of kFrames frames, key black, for the creation code.
std::unique_ptr<CBitmap> Sheet(uint32_t seed, bool greys) {
  auto sheet = std::make_unique<CBitmap>();
  sheet->Create(kFrame * kFrames, kFrame, PIXEL_TYPE_24, nullptr, 1, 0);
  uint32_t state = seed;
  for (int32_t f = 0; f < kFrames; ++f) {
    for (int32_t y = 0; y < kFrame; ++y) {
      for (int32_t x = 0; x < kFrame; ++x) {
        const uint32_t noise = Next(&state);
        uint32_t c = 0;
        if (Opaque(f, x, y, noise)) {
          const uint32_t shade = 40 + (x * 3 + y * 2 + f * 9) % 200;
          c = greys ? shade * 0x010101 : (shade << 16) | (((shade * 3) & 0xFF) << 8) | ((x * 4) & 0xFF) | 0x080808;
        }
        sheet->SetPixel(f * kFrame + x, y, c);
      }
    }
  }
  return sheet;
}

std::unique_ptr<CBitmap> To555(CBitmap* rgb) {
  auto out = std::make_unique<CBitmap>();
  out->Create(rgb->GetWidth(), rgb->GetHeight(), PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < rgb->GetHeight(); ++y)
    for (int32_t x = 0; x < rgb->GetWidth(); ++x) {
      const uint32_t p = static_cast<uint32_t>(rgb->GetPixel(x, y));
      out->SetPixel(x, y, ((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31));
    }
  return out;
}

// One sprite kind: the image and its draw parameters.
struct SpriteKind {
  std::unique_ptr<CZNRLEImage> image;
  ImageDrawParams params;
  bool useParams = false;
};

// The kinds of the mix, in the order of kKindNames.
const char* const kKindNames[] = {"copy555", "palette8", "player", "shadow", "lighten", "translucent"};
constexpr int32_t kKinds = 6;

struct Scene {
  std::vector<SpriteKind> kinds;
  std::unique_ptr<CBitmap> backBuffer;
  std::unique_ptr<CPaletteShaderCache> cache;
};

std::unique_ptr<CZNRLEImage> Create(std::vector<CBitmap*> sources, int32_t kind) {
  auto image = std::make_unique<CZNRLEImage>();
  if (image->CreateFromBitmaps(sources.data(), static_cast<int32_t>(sources.size()), kFrames, 1, kind)) {
    return nullptr;
  }
  return image;
}

const uint16_t* Ramp(int32_t) {
  static uint16_t ramp[64];
  for (int32_t i = 0; i < 64; ++i) ramp[i] = static_cast<uint16_t>(((i / 8) * 4) << 10 | (i % 8) * 4);
  return ramp;
}

Scene* GetScene() {
  static Scene* scene = nullptr;
  if (scene) return scene;
  scene = new Scene;
  OpenRLEPack();  // installs the blitters
  scene->cache = std::make_unique<CPaletteShaderCache>();
  g_paletteShaderCache = scene->cache.get();
  g_playerRampProvider = Ramp;
  auto rgb = Sheet(1, false);
  auto hi = To555(rgb.get());
  auto red = Sheet(2, true), green = Sheet(2, true), blue = Sheet(2, true);
  // Half of each player sprite differs between the variants: the team colour.
  for (int32_t y = 0; y < kFrame; ++y)
    for (int32_t x = 0; x < kFrame * kFrames; ++x)
      if (red->GetPixel(x, y) != 0 && (x % kFrame) > 32) {
        red->SetPixel(x, y, 0xE01010);
        green->SetPixel(x, y, 0x10E010);
        blue->SetPixel(x, y, 0x1010E0);
      }
  scene->kinds.resize(kKinds);
  scene->kinds[0].image = Create({hi.get()}, ZN_KIND_HICOLOR);
  scene->kinds[1].image = Create({rgb.get()}, ZN_KIND_INDEXED);
  scene->kinds[2].image = Create({red.get(), blue.get(), green.get()}, ZN_KIND_PLAYER);
  scene->kinds[2].params.ops.Add(SHADER_OP_PLAYER_RAMP, 2);
  scene->kinds[2].useParams = true;
  scene->kinds[3].image = Create({hi.get()}, ZN_KIND_SHADOW);
  scene->kinds[4].image = Create({hi.get()}, ZN_KIND_BLEND);
  scene->kinds[4].params.blendMode = 60;
  scene->kinds[4].useParams = true;
  scene->kinds[5].image = Create({rgb.get()}, ZN_KIND_INDEXED);
  scene->kinds[5].params.opacity = 50;
  scene->kinds[5].useParams = true;
  scene->backBuffer = std::make_unique<CBitmap>();
  scene->backBuffer->Create(kWidth, kHeight, PIXEL_TYPE_555, nullptr, 1, 0);
  return scene;
}

// Sprite positions, partly off the edges (clipped) as in a scrolled view.
struct Placement {
  int32_t x, y, kind, frame;
};

std::vector<Placement> Placements(int32_t count, uint32_t seed, int32_t onlyKind) {
  std::vector<Placement> out;
  uint32_t state = seed;
  for (int32_t i = 0; i < count; ++i) {
    Placement p;
    p.x = static_cast<int32_t>(Next(&state) % (kWidth + kFrame)) - kFrame / 2;
    p.y = static_cast<int32_t>(Next(&state) % (kHeight + kFrame)) - kFrame / 2;
    p.kind = onlyKind >= 0 ? onlyKind : i % kKinds;
    p.frame = static_cast<int32_t>(Next(&state) % kFrames);
    out.push_back(p);
  }
  return out;
}

void Draw(Scene* scene, CDC* dc, const std::vector<Placement>& placements) {
  for (const Placement& p : placements) {
    SpriteKind& k = scene->kinds[p.kind];
    k.image->SetFrame(p.frame, 0);
    k.image->BlitFrame(dc, p.x, p.y, k.useParams ? &k.params : nullptr);
  }
}

void BM_Sprites(benchmark::State& state) {
  Scene* scene = GetScene();
  const int32_t kind = static_cast<int32_t>(state.range(0));
  if (!scene->kinds[kind].image) {
    state.SkipWithError("image creation failed");
    return;
  }
  state.SetLabel(kKindNames[kind]);
  const auto placements = Placements(256, 7, kind);
  CMemoryDC dc(scene->backBuffer.get());
  for (auto _ : state) {
    Draw(scene, &dc, placements);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(placements.size()));
}
BENCHMARK(BM_Sprites)->DenseRange(0, kKinds - 1);

// The mix of every kind, in sprites per second.
void BM_SpritesMix(benchmark::State& state) {
  Scene* scene = GetScene();
  const auto placements = Placements(600, 9, -1);
  CMemoryDC dc(scene->backBuffer.get());
  for (auto _ : state) {
    Draw(scene, &dc, placements);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(placements.size()));
}
BENCHMARK(BM_SpritesMix);

// One full 1024 x 768 scene of 500 sprites of the mix, in milliseconds.
void BM_Scene500(benchmark::State& state) {
  Scene* scene = GetScene();
  const auto placements = Placements(500, 11, -1);
  CMemoryDC dc(scene->backBuffer.get());
  for (auto _ : state) {
    Draw(scene, &dc, placements);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(placements.size()));
}
BENCHMARK(BM_Scene500)->Unit(benchmark::kMillisecond);

// The same 500 sprites as entity visuals drawn through CZNView::Draw.
void BM_Scene500AsVisuals(benchmark::State& state) {
  Scene* scene = GetScene();
  const auto placements = Placements(500, 11, -1);
  ZBinTable table;
  table.startDepths = {0};
  table.sortFlags = {1};
  g_zbinTable = new ZBinTable(table);
  auto view = std::make_unique<CZNView>();
  view->SetScrollBounds(TRect{-100, -100, 4000, 4000});
  view->SetViewport(TRect{0, 0, kWidth - 1, kHeight - 1}, nullptr);
  // One entity per kind over the scene's image (the entities never own it:
  // they live as long as the scene).
  static std::vector<CZNEntity*> entities;
  if (entities.empty())
    for (int32_t k = 0; k < kKinds; ++k) {
      auto* e = new CZNEntity;
      e->images[0] = scene->kinds[k].image.get();
      e->imageCount = 1;
      e->variations = kFrames;
      e->layerCount = 1;
      e->layers[0].image = 0;
      e->layers[0].percent = static_cast<uint8_t>(k == 4 ? 60 : 100);
      e->stateCount = 1;
      entities.push_back(e);
    }
  std::vector<std::unique_ptr<CZNVisibleEntity>> visuals;
  for (const Placement& p : placements) {
    visuals.push_back(std::make_unique<CZNVisibleEntity>(entities[p.kind], nullptr));
    CZNVisibleEntity* v = visuals.back().get();
    if (p.kind == 2) v->GetDrawParams()->image.ops.Add(SHADER_OP_PLAYER_RAMP, 2);
    if (p.kind == 5) v->SetOpacity(50);
    const TPoint at{p.x, p.y};
    v->SetAnim(0, p.frame, &at);
  }
  std::vector<CZNDrawItem*> items;
  view->CollectDrawItems(&items, true);
  const TRect all{0, 0, kWidth - 1, kHeight - 1};
  CMemoryDC dc(scene->backBuffer.get());
  for (auto _ : state) {
    view->Draw(&dc, all, items.data(), static_cast<int32_t>(items.size()));
    benchmark::ClobberMemory();
  }
  visuals.clear();
  view.reset();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(placements.size()));
}
BENCHMARK(BM_Scene500AsVisuals)->Unit(benchmark::kMillisecond);

}  // namespace
