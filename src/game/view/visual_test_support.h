// Test helpers for visuals: entities and images built in code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/view/entity.h"
#include "gfx/bitmap.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"

namespace visualtest {

constexpr uint32_t kKey = 0x7C1F;  // the transparent colour (pixel (0, 0))

// A high-colour RLE image of columns x rows cells of w x h pixels. Inside
// each cell the pixels of `opaque` (cell-relative rectangle) are drawn in
// `colour`, the rest is the key.
inline CZNRLEImage* MakeImage(int32_t w, int32_t h, int32_t columns, int32_t rows,
                              const TRect& opaque, uint32_t colour = 0x03E0) {
  InstallRleBlitters();
  InstallRleBlendBlitters();
  CBitmap bitmap;
  EXPECT_EQ(bitmap.Create(static_cast<int16_t>(w * columns), static_cast<int16_t>(h * rows),
                          PIXEL_TYPE_555, nullptr, 1, 0),
            nullptr);
  for (int32_t y = 0; y < h * rows; ++y)
    for (int32_t x = 0; x < w * columns; ++x) {
      const int32_t cx = x % w, cy = y % h;
      const bool set = cx >= opaque.left && cx <= opaque.right && cy >= opaque.top &&
                       cy <= opaque.bottom && !(x == 0 && y == 0);
      bitmap.SetPixel(x, y, set ? colour : kKey);
    }
  auto* image = new CZNRLEImage;
  CBitmap* sources[] = {&bitmap};
  EXPECT_EQ(image->CreateFromBitmaps(sources, 1, columns, rows, ZN_KIND_HICOLOR), nullptr);
  return image;
}

// An entity with one layer drawing `image` at `offset` and depth z, one
// state, and optionally animation 0 with the given frame durations (start
// and end state 0, layer 0 replaced by the same image).
inline std::unique_ptr<CZNEntity> MakeEntity(CZNImage* image, TPoint offset, int32_t z,
                                             const std::vector<int32_t>& durations = {}) {
  auto e = std::make_unique<CZNEntity>();
  e->images[0] = image;
  e->imageCount = 1;
  e->variations = 1;
  e->layerCount = 1;
  e->layers[0].image = 0;
  e->layers[0].z = z;
  e->layers[0].offsetX = offset.x;
  e->layers[0].offsetY = offset.y;
  e->stateCount = 1;
  if (!durations.empty()) {
    auto* a = new CZNAnim;
    a->frames = static_cast<int32_t>(durations.size());
    for (size_t i = 0; i < durations.size(); ++i) a->frameDuration[i] = durations[i];
    a->startState = 0;
    a->endState = 0;
    a->replaceImage[0] = 0;
    a->replaceOffset[0][0] = offset.x;
    a->replaceOffset[0][1] = offset.y;
    e->anims[0] = a;
    e->animCount = 1;
  }
  e->Finish("test.ent.xml");
  return e;
}

}  // namespace visualtest

#include <functional>

#include "game/map/map_slot.h"
#include "game/view/visual_owner.h"

namespace visualtest {

// A map object as the view sees it, with settable class values.
class TestOwner : public MapSlotObj, public CZNVisualOwner {
 public:
  TestOwner(CZNEntity* e, int32_t px, int32_t py, uint32_t flags) : entity(e) {
    dwFlags = flags;
    SetPos(px, py);
  }
  CZNVisualOwner* AsVisualOwner() override { return this; }
  MapSlotObj* GetSlotObj() override { return this; }
  CZNEntity* GetEntity() const override { return entity; }
  TPoint GetSmoothPos() const override { return GetPos(); }
  void UpdateVisual() override {
    ++updates;
    if (onUpdate) onUpdate(this);
  }
  void SetPosFromView() override {
    ++viewSetPos;
    if (onSetPos) onSetPos(this);
  }
  int32_t GetClassRadius() override { return radius; }
  int32_t GetSelectionRadius() override { return selectionRadius; }
  int32_t GetHidesUnits() override { return hidesUnits; }
  bool IsUnit() override { return (dwFlags & kMapObjUnit) != 0; }
  uint32_t GetUnitFlags() override { return unitFlags; }
  bool GetPathDestination(TPoint* out) override {
    if (!hasDestination) return false;
    *out = destination;
    return true;
  }

  CZNEntity* entity;
  int32_t radius = 20;
  int32_t selectionRadius = 16;
  int32_t hidesUnits = 0;
  uint32_t unitFlags = 0;
  bool hasDestination = false;
  TPoint destination{0, 0};
  int32_t updates = 0;
  int32_t viewSetPos = 0;
  std::function<void(TestOwner*)> onUpdate, onSetPos;
};

}  // namespace visualtest
