// Fuzz entry point for the zoom map's whole-map picture: the bytes give the
// map's terrain types, heights and light, the scroll bounds (and so the
// zoom and the picture's size) and the sizes of the terrain tiles and
// transition masks written for the run, some of them missing or of the
// wrong depth. The picture must have the size the bounds give, or the
// builder must refuse the bounds; nothing may read or write outside a
// buffer.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/terrain_type.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"

namespace {

std::filesystem::path g_folder;
std::filesystem::path g_started;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

void SetUpFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_zoompic_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  g_started = fs::current_path();
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
}

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Next() { return at < size ? data[at++] : 0; }
};

void WriteImage(const std::string& path, int32_t w, int32_t h, int16_t type, uint32_t seed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  CBitmap b;
  if (b.Create(static_cast<int16_t>(w), static_cast<int16_t>(h), type, nullptr, 1, 0)) return;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, seed * 2654435761u + uint32_t(x * 31 + y * 17));
  SaveBitmapFile(path.c_str(), &b, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpFolder();
  std::error_code ec;
  std::filesystem::current_path(g_folder, ec);
  std::filesystem::remove_all("assets", ec);
  Bytes in{data, size};
  const int32_t mapSize = (in.Next() & 1) ? 4096 : 2048;
  // Scroll bounds at least 32768 wide give zooms of 32 and more and small
  // pictures, so that inputs run fast; their height is anything, even
  // less than nothing.
  TRect bounds;
  bounds.left = int32_t(in.Next()) * 8 - 512;
  bounds.top = int32_t(in.Next()) * 8 - 512;
  bounds.right = bounds.left + 32767 + int32_t(in.Next() << 8 | in.Next()) * 4;
  bounds.bottom = bounds.top + int32_t(in.Next() << 8 | in.Next()) * 2 - 64;
  // The two maps live across inputs (every grid is rewritten below).
  static CZNMap small(2048, 2048), large(4096, 4096);
  CZNMap& map = mapSize == 4096 ? large : small;
  CZNTerrainType types[4];
  for (int32_t t = 0; t < 4; ++t) types[t].imageName = "assets/terrain/t" + std::to_string(t) + ".bmp";
  const ZoomPictureSizes s = ZoomPictureSizesFor(map, bounds);
  const uint32_t images = in.Next();
  for (int32_t t = 0; t < 4; ++t) {
    if (!(images >> t & 1)) continue;
    const int16_t type = (images >> (4 + t) & 1) ? PIXEL_TYPE_24 : PIXEL_TYPE_555;
    WriteImage("assets/minimap/zoom" + std::to_string(s.zoom) + "/terrain/t" + std::to_string(t) + ".bmp",
               1 + in.Next() % 40, 1 + in.Next() % 40, type, in.Next());
  }
  for (int32_t m = 1 + in.Next() % 14, n = 0; n < 3; ++n, m = 1 + (m + 5) % 14)
    WriteImage(ZoomMaskFileName(s.zoom, in.Next() & 1, m), 1 + in.Next() % 20, 1 + in.Next() % 20,
               (in.Next() & 1) ? PIXEL_TYPE_8 : PIXEL_TYPE_24, in.Next());
  // The rest of the bytes fill the grids, repeated.
  CZNTerrain& terrain = *map.terrain;
  const size_t start = in.at;
  const size_t left = size > start ? size - start : 0;
  auto fill = [&](auto& grid, uint32_t mask, uint32_t salt) {
    if (!left) {
      grid.Clear();
      return;
    }
    for (uint32_t y = 0; y < grid.CellsY(); ++y)
      for (uint32_t x = 0; x < grid.CellsX(); ++x)
        grid.Set(x, y, (data[start + (y * grid.CellsX() + x + salt) % left] + salt) & mask);
  };
  fill(terrain.types, 3, 0);
  fill(terrain.heights, 0xFF, 7);
  fill(terrain.light, 0xFF, 13);
  ZoomPictureInput input;
  input.map = &map;
  input.terrainTypes = types;
  input.terrainTypeCount = 4;
  input.scrollBounds = bounds;
  input.icons = false;
  CBitmap* raw = nullptr;
  const char* err = MakeZoomMapPicture(input, &raw);
  std::unique_ptr<CBitmap> picture(raw);
  if (err && picture) std::abort();
  if (!err && (!picture || picture->GetWidth() != s.finalWidth || picture->GetHeight() != s.finalHeight)) std::abort();
  std::filesystem::current_path(g_started, ec);
  return 0;
}
