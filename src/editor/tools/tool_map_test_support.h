// A fixture of the map tool tests: a flat 4096 x 4096 current map (screen y
// = map y * 181 / 256) with the file service and thread managers of the map
// tests, and areas made on it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/tools/area_fill.h"
#include "game/map/map_test_support.h"
#include "game/objects/area.h"
#include "persist/object_handles.h"

namespace toolstest {

class ToolMapTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    ResetHandles();
    map = NewMap(4096, 4096);
  }
  void TearDown() override {
    ClearAreaList();
    MapTest::TearDown();  // the map deletes the objects standing on it
  }
  CZNArea* Circle(int32_t x, int32_t y, int32_t r) {
    auto* a = new CZNArea(nullptr);
    a->SetCircle(x, y, r);
    return a;
  }
  CZNArea* Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    auto* a = new CZNArea(nullptr);
    TRect rect;
    rect.Set(l, t, r, b);
    a->SetRect(rect);
    return a;
  }
  CZNMap* map = nullptr;
};

}  // namespace toolstest
