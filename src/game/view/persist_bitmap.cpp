// Bitmap persistence (see persist_bitmap.h).
#include "game/view/persist_bitmap.h"

#include "foundation/mem_handle.h"
#include "gfx/bitmap.h"
#include "persist/persist_stream.h"

// One routine serves both directions: on saving, the three locals carry the bitmap's own values
// out; on loading, the stream replaces them and the bitmap is created from them. Only then is the
// pixel block locked, since Create is what supplies it for a load.
void PersistBitmap(CBitmap* bitmap, CZNPersistStream* stream) {
  int32_t width = bitmap->GetWidth();
  int32_t height = bitmap->GetHeight();
  int32_t pixelType = bitmap->GetPixelType();
  stream->PersistLong(&width, "width");
  stream->PersistLong(&height, "height");
  stream->PersistInt(&pixelType, "pixeltype");
  const int32_t bits = BitsPerPixelOfType(static_cast<int16_t>(pixelType));
  if (stream->IsLoading()) {
    if (width < 1 || width > 32767 || height < 1 || height > 32767 || bits == 0 ||
        pixelType == PIXEL_TYPE_4444)
      throw CZNPersistException(ERR_INVALIDFORMAT);
    // Comes before Create, so a stream too short for the claimed rows is refused before the pixels
    // are allocated.
    stream->CheckCount(static_cast<uint32_t>(height),
                       static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) / 8);
    if (const char* err = bitmap->Create(static_cast<int16_t>(width), static_cast<int16_t>(height),
                                         static_cast<int16_t>(pixelType), nullptr, 1, 0))
      throw CZNPersistException(err);
  }
  if (!bitmap->GetPixelBlock()) throw CZNPersistException(ERR_BADPARAMS);
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) throw CZNPersistException(ERR_LOCKFAIL);
  // Row length without padding: 5 pixels at 24 bits give 15 bytes.
  const uint32_t rowBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) / 8;
  for (int32_t y = 0; y < height; ++y) stream->PersistMemory(bitmap->PixelAddress(0, y), rowBytes, "data");
}
