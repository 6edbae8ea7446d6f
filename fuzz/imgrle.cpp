// Fuzz entry point for game image files: arbitrary bytes are read as an
// "IMGRLE" or "IMGBMP" image (the 6-byte magic first). An image that loads
// has every frame drawn in its kind, with and without draw parameters and
// through the palette shader cache, and is hit-tested; a loaded RLE image
// is saved, and the saved bytes must load and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"

namespace {

// A growing memory file for the save.
class CGrowFile : public CFile {
 public:
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    bytes.append(static_cast<const char*>(buffer), count);
    if (countOut) *countOut = count;
    return nullptr;
  }
  uint32_t Tell() override { return static_cast<uint32_t>(bytes.size()); }
  std::string bytes;
};

void DrawAll(CZNImage* image) {
  CBitmap surface;
  if (surface.Create(48, 40, PIXEL_TYPE_555, nullptr, 1, 0)) return;
  CMemoryDC dc(&surface);
  dc.SetClipRect(TShortRect{2, 1, 40, 33});
  ImageDrawParams params;
  params.ops.Add(SHADER_OP_PLAYER_RAMP, 1);
  params.ops.Add(SHADER_OP_LIGHTEN, 30);
  params.ops.Add(SHADER_OP_GREY_TINT, 13);
  const int32_t frames = image->GetColumns() * image->GetRows();
  for (int32_t f = 0; f < frames && f < 64; ++f) {
    image->SetFrame(f % image->GetColumns(), f / image->GetColumns());
    image->BlitFrame(&dc, -3, 4, nullptr);
    params.opacity = uint8_t(f * 37);
    params.blendMode = uint8_t(f * 53);
    image->BlitFrame(&dc, 20, -5, &params);
    image->BlitFrameToBitmap(&surface, 1, 1, &params);
    image->IsTransparentAt(f, f / 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static bool installed = false;
  if (!installed) {
    InstallRleBlitters();
    InstallRleBlendBlitters();
    installed = true;
  }
  std::vector<uint8_t> input(data, data + size);
  CBufFile file(input.data(), static_cast<int32_t>(input.size()));
  char magic[6];
  uint32_t got = 0;
  if (file.Read(magic, 6, &got) || got != 6) return 0;
  CZNImage* image = nullptr;
  if (std::memcmp(magic, "IMGRLE", 6) == 0) {
    image = new CZNRLEImage;
  } else if (std::memcmp(magic, "IMGBMP", 6) == 0) {
    image = new CZNBmpImage;
  } else {
    return 0;
  }
  CPaletteShaderCache cache;
  g_paletteShaderCache = &cache;
  if (!image->Load(&file, false)) {
    DrawAll(image);
    if (KindOf<CZNRLEImage>(image)) {
      CGrowFile first;
      if (image->Save(&first, false)) std::abort();
      if (first.bytes.size() < 7) std::abort();
      CBufFile again(first.bytes.data() + 6, static_cast<int32_t>(first.bytes.size() - 6));
      CZNRLEImage back;
      if (back.Load(&again, false)) std::abort();
      CGrowFile second;
      if (back.Save(&second, false) || second.bytes != first.bytes) std::abort();
    }
  }
  g_paletteShaderCache = nullptr;
  delete image;
  return 0;
}
