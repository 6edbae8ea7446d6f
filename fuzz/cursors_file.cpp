// Fuzz entry point: any bytes read as "data/cursors.xml" by the cursor
// manager, with two small cursor pictures in memory beside it (a "file"
// attribute may also name the list itself, which is then read as a
// picture). Whatever the list, Load answers "INVALIDFORMAT" exactly when no
// "default" cursor was read, and applying any name afterwards leaves the
// default or the named cursor current.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/cursor_manager.h"
#include "mem_files.h"

namespace {

void PutPicture(const char* path, int32_t w, int32_t h, int16_t pixelType) {
  CBitmap b;
  if (b.Create(w, h, pixelType, nullptr, 1, 0)) std::abort();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, uint32_t(x * 7 + y * 3) & 0x7FFF);
  if (SaveBitmapFile(path, &b, 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = [] {
    fuzz::MemFiles* f = fuzz::MountMemFiles();
    PutPicture("data/cursors/arrow.bmp", 16, 16, PIXEL_TYPE_555);
    PutPicture("data/cursors/wide.bmp", 33, 5, PIXEL_TYPE_24);
    return f;
  }();
  if (size > (1u << 16)) return 0;
  files->Put("data/cursors.xml", std::string(reinterpret_cast<const char*>(data), size));
  CursorManager manager(nullptr, nullptr);
  const char* error = manager.Load("data/cursors.xml");
  if ((error != nullptr) != (manager.Find("default") == nullptr)) std::abort();
  for (const char* name : {"wait", "target", "", "default", "nothing"}) {
    const char* applied = manager.ApplyCursor(name);
    if (!applied && manager.GetCurrent() != manager.Find(name)) std::abort();
    if (applied && manager.Find("default") && manager.GetCurrent() != manager.Find("default")) std::abort();
  }
  return 0;
}
