// Fuzz entry point for the terrain renderer. An input that starts with '<'
// holds a terrains file up to its first zero byte (read with the textures
// "a.bmp" and "b.vq" beside it); the rest of the bytes (or all of them)
// choose the types' transition rows, transition terrains and animation when
// there is no terrains file, the mask pixels, and the type, height and light
// grids of a small map, which is then rendered into a small cache at an
// offset also taken from the bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "sprites/vq_image.h"

#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

// A folder with two textures for terrains files to name.
void SetUpFolder() {
  if (!g_folder.empty()) return;
  namespace fs = std::filesystem;
  g_folder = fs::temp_directory_path() / ("dm_fuzz_terrain_" + std::to_string(::getpid()));
  fs::create_directories(g_folder / "assets" / "terrain");
  fs::current_path(g_folder);
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  CBitmap b;
  b.Create(16, 24, PIXEL_TYPE_555, nullptr, 1, 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 16; ++x) b.SetPixel(x, y, uint32_t(x * 1000 + y) & 0x7FFF);
  SaveBitmapFile("assets/terrain/a.bmp", &b, 1);
  const uint16_t codebook[8] = {1, 2, 3, 4, 0x7C00, 0x03E0, 0x001F, 0x7FFF};
  const uint8_t indices[8] = {0, 1, 1, 0, 1, 1, 0, 0};
  std::string bytes;
  std::vector<uint8_t> buffer(256);
  CBufFile file(buffer.data(), 256);
  WriteVQImage(&file, 8, 4, codebook, 2, indices, 0);
  std::ofstream("assets/terrain/b.vq", std::ios::binary)
      .write(reinterpret_cast<const char*>(buffer.data()), file.Tell());
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return size ? data[at++ % size] : 0; }
};

// Fills and finishes the 4 x 16 transition masks: sizes and pixels from the
// bytes, or a fixed pattern without them.
void FillMasks(TransitionMasks* masks, Reader* in) {
  auto next = [in](uint8_t fixed) { return in ? in->Next() : fixed; };
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 0; column < 16; ++column) {
      TerrainMask m;
      m.width = 64 + (next(1) % 3 == 0);
      m.height = 44 + next(static_cast<uint8_t>(row)) % 3;
      m.pixels.resize(size_t(m.width) * m.height);
      const uint8_t base = next(static_cast<uint8_t>(column * 16)), slope = next(static_cast<uint8_t>(row + 1));
      for (size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<uint8_t>(base + slope * i);
      masks->SetSource(row, column, m);
    }
  masks->Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CZNTerrainType types[CZNTerrainType::kTableSize];
  const bool fromFile = size && data[0] == '<';
  if (fromFile) {
    SetUpFolder();
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t xmlSize = end ? size_t(end - data) : size;
    std::ofstream("assets/terrain/terrains.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(xmlSize));
    int32_t count = 0;
    LoadTerrainTypes("assets/terrain/terrains.xml", types, &count);
    const size_t used = end ? xmlSize + 1 : xmlSize;
    data += used;
    size -= used;
  }
  Reader in{data, size};
  for (int32_t t = 0; t < CZNTerrainType::kTableSize && !fromFile; ++t) {
    types[t].transition = static_cast<int8_t>(in.Next());
    types[t].transitionTerrain = static_cast<int8_t>(in.Next());
    types[t].animateTransition = in.Next() & 1;
    if (t % 3 != 2) {
      auto* texture = new CBitmap;
      const int16_t w = static_cast<int16_t>(1 + in.Next() % 80), h = static_cast<int16_t>(1 + in.Next() % 80);
      texture->Create(w, h, PIXEL_TYPE_555, nullptr, (t & 1) ? 1 : -1, 0);
      for (int16_t y = 0; y < h; ++y)
        for (int16_t x = 0; x < w; ++x) texture->SetPixel(x, y, uint32_t(x * 31 + y * t) & 0x7FFF);
      types[t].frames = 1 + in.Next() % 4;
      types[t].SetTexture(texture);
      types[t].currentFrame = in.Next() % 5;
    }
  }
  // Finishing 64 masks costs most of an input, so one input in eight
  // takes its masks from the bytes and the others reuse masks made once.
  static TransitionMasks* fixedMasks = [] {
    auto* m = new TransitionMasks;
    FillMasks(m, nullptr);
    return m;
  }();
  TransitionMasks ownMasks;
  TransitionMasks* masks = fixedMasks;
  if (in.Next() % 8 == 0) {
    FillMasks(&ownMasks, &in);
    masks = &ownMasks;
  }
  const int32_t width = 64 * (1 + in.Next() % 6), height = 64 * (1 + in.Next() % 6);
  ArrayTerrainCells cells(width, height);
  for (auto& v : cells.types) v = in.Next();
  for (auto& v : cells.heights) v = in.Next();
  for (auto& v : cells.light) v = in.Next();
  static ShadeTables* shades = [] {
    auto* tables = new ShadeTables;
    tables->Build();
    return tables;
  }();
  TerrainRenderer renderer(&cells, types, masks, shades);
  renderer.SetAnimationStep(in.Next());
  const int32_t left = static_cast<int8_t>(in.Next()) * 2, top = static_cast<int8_t>(in.Next()) * 2;
  const TRect cache{left, top, left + 95, top + 71};
  std::vector<uint16_t> out(96 * 72);
  renderer.RenderRect(out.data(), 96, cache, left - 7, top + 3, left + 200, top + 60);
  return 0;
}
