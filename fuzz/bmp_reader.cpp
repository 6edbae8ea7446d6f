// Fuzz entry point for the BMP reader: arbitrary bytes are read as a BMP file
// from memory. A bitmap that reads is drawn into a 555 surface (a plain blit,
// a keyed blit and a tiled fill) and written back; what is written must read
// back to the same pixels, so the reader and the writer check each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

void Draw(CBitmap* bitmap) {
  CBitmap surface;
  if (surface.Create(64, 48, PIXEL_TYPE_555, nullptr, -1, 0)) return;
  CMemoryDC dc(&surface);
  dc.OffsetOrigin(3, -2);
  dc.Blit(bitmap, -5, -7, bitmap->GetWidth(), bitmap->GetHeight(), 1, 0, -1, nullptr);
  dc.Blit(bitmap, 10, 10, 40, 40, -3, 2, bitmap->GetPixel(0, 0), PixelMapAuto());
  dc.TileBlit(TShortPoint{0, 0}, TShortPoint{40, 30}, bitmap, TShortRect{0, 0, 5, 4}, -1, nullptr,
              2, 1);
}

bool SamePixels(CBitmap* a, CBitmap* b) {
  if (a->GetByteSize() != b->GetByteSize() || a->GetPitch() != b->GetPitch()) return false;
  ScopedMemLock la(a->GetPixelBlock());
  ScopedMemLock lb(b->GetPixelBlock());
  return la && lb && std::memcmp(la.As<void>(), lb.As<void>(), a->GetByteSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> input(data, data + size);
  CBufFile file(input.data(), static_cast<int32_t>(input.size()));
  const char* err = nullptr;
  CBitmap* bitmap = ReadBitmap(&file, &err, false);
  if ((bitmap == nullptr) != (err != nullptr)) std::abort();
  if (!bitmap) return 0;
  Draw(bitmap);
  std::vector<uint8_t> output(54 + 4 * 256 + bitmap->GetByteSize());
  CBufFile out(output.data(), static_cast<int32_t>(output.size()));
  if (WriteBitmap(&out, bitmap, 0)) std::abort();
  CBufFile again(output.data(), static_cast<int32_t>(out.Tell()));
  CBitmap* back = ReadBitmap(&again, &err, false);
  if (!back || !SamePixels(bitmap, back)) std::abort();
  delete back;
  delete bitmap;
  return 0;
}
