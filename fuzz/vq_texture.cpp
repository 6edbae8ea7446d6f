// Fuzz entry point for VQ terrain textures: arbitrary bytes are read as a VQ
// file and, when accepted, rendered as the texture of a small terrain with
// relief and light.
#include <cstdint>
#include <vector>

#include "foundation/file.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "sprites/color_routines.h"
#include "sprites/vq_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<int32_t>(bytes.size()));
  VQImage* image = nullptr;
  if (ReadVQImage(&file, &image) != nullptr) {
    if (image) FreeVQImage(image);
    delete image;
    return 0;
  }
  ArrayTerrainCells cells(256, 256);
  for (int32_t r = 0; r < cells.vertexRows; ++r)
    for (int32_t c = 0; c < cells.vertexColumns; ++c) {
      cells.SetHeight(c, r, static_cast<uint8_t>((c * 37 + r * 11) % 90));
      cells.SetLight(c, r, static_cast<uint8_t>((c + r * 5) % 32));
    }
  cells.SetType(1, 1, 1);
  CZNTerrainType types[CZNTerrainType::kTableSize];
  types[0].frames = 1 + (size % 3);
  types[0].SetTexture(image);
  types[0].currentFrame = 2;
  TransitionMasks masks;
  ShadeTables shades;
  shades.Build();
  TerrainRenderer renderer(&cells, types, &masks, &shades);
  const TRect rect{0, 0, 127, 95};
  std::vector<uint16_t> out(128 * 96);
  renderer.RenderRect(out.data(), 128, rect, 0, 0, 127, 95);
  return 0;
}
