// Fuzz entry point for the entity file reader: arbitrary bytes are read as an
// ".ent.xml" file beside a small image and a pass file, and the entity's
// points, bounds and images are walked.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/view/entity.h"
#include "game/view/entity_cache.h"
#include "gfx/bitmap.h"
#include "sprites/zn_image.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

// Builds the fixtures once per process; each input then replaces only f.ent.xml. The image and
// pass file stay in img, where an input can name them.
void SetUpFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_entity_" + std::to_string(::getpid()));
  fs::create_directories(dir / "img");
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  CBitmap b;
  b.Create(24, 24, PIXEL_TYPE_555, nullptr, 1, 0);
  // Pixel values run from 0 to 23 * 3 + 23 = 92, so the image is not one flat colour.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) b.SetPixel(x, y, uint32_t(x * 3 + y));
  SaveBitmapFile("img/a.bmp", &b, 1);
  std::ofstream("img/p.grid", std::ios::binary) << "DIRG";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SetUpFolder();
  {
    // The inner scope closes the stream, so all bytes are written before the load opens the file.
    std::ofstream out("f.ent.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CZNEntity* entity = nullptr;
  // A null result means no error; the entity is tested as well before it is walked.
  if (EntityReallyLoad("f.ent.xml", &entity) == nullptr && entity) {
    TPoint points[64];
    // All 16 values are tried whatever the entity holds, with 64 passed as the size of the buffer.
    for (int32_t t = 0; t < 16; ++t) entity->GetPoints(t, points, 64);
    for (int32_t l = 0; l < entity->layerCount; ++l) {
      if (CZNImage* image = entity->ImageAt(entity->layers[l].image)) {
        TRect r;
        // The column is the last one but the row lies past the end: 4 columns and 2 rows ask for
        // column 3, row 5.
        image->SetFrame(image->GetColumns() - 1, image->GetRows() + 3);
        image->GetFrameRect(&r);
        image->IsTransparentAt(0, 0);
      }
    }
    for (int32_t s = 0; s < entity->stateCount; ++s) entity->AnimAt(entity->states[s].animIndex);
    // The loaded entity belongs to this function, so it is deleted before the next input.
    delete entity;
  }
  return 0;
}
